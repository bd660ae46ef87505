/*
 * Reads and writes a photo's navigation prior as flag-prefixed items of the scene file's binary
 * record, and turns its yaw into a horizontal heading. read and write walk the same fields in the
 * same order, each flag first and its value only when the flag is set, so the two must always
 * change together. The record version decides whether anything is stored at all and whether
 * orientation is three doubles or the yaw alone.
 */
#include "camera/NavigationReading.h"

#include "camera/RecordFields.h"
#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"

#include <cmath>
#include <cstdint>

namespace {

using namespace record_fields;

// Record versions that changed this record.
constexpr int firstVersionWithNavigation = 3;
// From this version on roll, pitch and yaw are stored; below it only the yaw, so read gives roll
// and pitch 0 and write drops them.
constexpr int firstVersionWithRollAndPitch = 9;

}  // namespace

Eigen::Vector3d NavigationReading::getHeadingDirection() const {
  // Converts the compass yaw (clockwise from north, degrees) to a counter-clockwise angle from the
  // x axis in radians: yaw 180 gives a = -90 deg, so the heading is about (0, -1, 0), south.
  const double a = (90.0 - orientationReading.z()) * 3.141592653589793 / 180.0;
  return Eigen::Vector3d(std::cos(a), std::sin(a), 0.0);
}

bool NavigationReading::read(BufferedFileReader& reader, int version) {
  if (version < firstVersionWithNavigation) return true;
  bool ok = true;
  // Each flag decides whether its value follows, so read consumes exactly what write produced for
  // the same version; ok &= keeps reading after a short item.
  ok &= readFlag(reader, hasGpsReading);
  if (hasGpsReading) ok &= reader.readVec3d(gpsReading);
  ok &= readFlag(reader, hasAccuracy);
  if (hasAccuracy) ok &= reader.readVec3d(accuracy);
  ok &= readFlag(reader, hasInitRotation);
  if (hasInitRotation) ok &= reader.readMatrix3x3(initRotation);
  ok &= readFlag(reader, hasSpeed);
  if (hasSpeed) ok &= readDouble(reader, speed);
  ok &= readFlag(reader, hasOrientationReading);
  if (hasOrientationReading) {
    if (version >= firstVersionWithRollAndPitch) {
      ok &= reader.readVec3d(orientationReading);
    } else {
      // Older records hold the yaw only; roll and pitch are set to 0 rather than kept from before.
      double yaw = 0;
      ok &= readDouble(reader, yaw);
      orientationReading = Eigen::Vector3d(0, 0, yaw);
    }
  }
  ok &= readFlag(reader, hasEllipsoidElevation);
  if (hasEllipsoidElevation) ok &= readDouble(reader, ellipsoidElevation);
  ok &= readFlag(reader, hasGpsUtcTime);
  if (hasGpsUtcTime) ok &= readDateTime(reader, gpsUtcTime);
  return ok;
}

void NavigationReading::write(BufferedFileWriter& writer, int version) const {
  if (version < firstVersionWithNavigation) return;
  writeFlag(writer, hasGpsReading);
  if (hasGpsReading) writer.writeVec3d(gpsReading);
  writeFlag(writer, hasAccuracy);
  if (hasAccuracy) writer.writeVec3d(accuracy);
  writeFlag(writer, hasInitRotation);
  if (hasInitRotation) writer.writeMatrix3x3(initRotation);
  writeFlag(writer, hasSpeed);
  if (hasSpeed) writer.write8(speed);
  writeFlag(writer, hasOrientationReading);
  if (hasOrientationReading) {
    if (version >= firstVersionWithRollAndPitch)
      writer.writeVec3d(orientationReading);
    else
      writer.write8(orientationReading.z());
  }
  writeFlag(writer, hasEllipsoidElevation);
  if (hasEllipsoidElevation) writer.write8(ellipsoidElevation);
  writeFlag(writer, hasGpsUtcTime);
  if (hasGpsUtcTime) writeDateTime(writer, gpsUtcTime);
}

/*
 * Builds intrinsics groups, picks which of their two intrinsics to hand out, and moves groups to
 * and from scene-file records whose layout depends on the container version. read and write walk
 * the same fields in the same order, and each field is gated by the version that introduced it, so
 * a record written at version v reads back at v. findIntrinsicsGroup matches a group by exact name
 * and approximately equal current intrinsics.
 */
#include "camera/CameraIntrinsics.h"

#include "camera/RecordFields.h"
#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"

#include <cstdint>

namespace {

using namespace record_fields;

// Record versions that changed this record.
constexpr int firstVersionWithGpsOffset = 8;
constexpr int firstVersionWithRollPitchYawOffset = 9;
constexpr int firstVersionWithKeepAspect = 10;

}  // namespace

CameraIntrinsics::CameraIntrinsics(int width, int height)
    : intrinsics(width, height), initIntrinsics(width, height) {}

CameraIntrinsics::CameraIntrinsics(const QString& groupName, const Intrinsics& current, const Intrinsics& initial)
    : name(groupName), intrinsics(current), initIntrinsics(initial) {}

// Any kind other than 0 and 1, negative values included, gives the form derived from the current
// intrinsics.
Intrinsics CameraIntrinsics::getIntrinsics(int kind) const {
  if (kind == 0) return initIntrinsics;
  if (kind == 1) return intrinsics;
  return intrinsics.fromSimple();
}

// Both are scaled so that Original and Refined stay in the same pixel units after the photos are
// resized.
void CameraIntrinsics::scale(double factor) {
  intrinsics.scale(factor);
  initIntrinsics.scale(factor);
}

bool CameraIntrinsics::read(BufferedFileReader& reader, int version) {
  // ok is combined with &= instead of returning early, so every later item of the version is still
  // read after one comes up short.
  bool ok = reader.readQString(name);
  if (version >= firstVersionWithIntrinsics) {
    ok &= initIntrinsics.read(reader, version);
    ok &= intrinsics.read(reader, version);
  }
  if (version >= firstVersionWithGpsOffset) {
    ok &= readFlag(reader, hasGpsOffset);
    // The vector follows only when its flag is set; when the flag is clear, gpsOffset keeps
    // whatever value it held before.
    if (hasGpsOffset) ok &= reader.readVec3d(gpsOffset);
  }
  if (version >= firstVersionWithRollPitchYawOffset) {
    ok &= readFlag(reader, hasRollPitchYawOffset);
    if (hasRollPitchYawOffset) ok &= reader.readVec3d(rollPitchYawOffset);
  }
  if (version >= firstVersionWithKeepAspect) {
    ok &= readFlag(reader, keepPixelAspectOfOne);
  } else if (version >= firstVersionWithGpsOffset) {
    // Records of these versions had offsets but no aspect flag, and their
    // groups kept fx and fy apart.
    keepPixelAspectOfOne = false;
  }
  return ok;
}

void CameraIntrinsics::write(BufferedFileWriter& writer, int version) const {
  writer.writeQString(name);
  if (version >= firstVersionWithIntrinsics) {
    initIntrinsics.write(writer, version);
    intrinsics.write(writer, version);
  }
  if (version >= firstVersionWithGpsOffset) {
    writeFlag(writer, hasGpsOffset);
    if (hasGpsOffset) writer.writeVec3d(gpsOffset);
  }
  if (version >= firstVersionWithRollPitchYawOffset) {
    writeFlag(writer, hasRollPitchYawOffset);
    if (hasRollPitchYawOffset) writer.writeVec3d(rollPitchYawOffset);
  }
  // Below version 10 the flag is not written; reading such a record sets it to false (versions 8
  // and 9) or leaves it as it was (older ones).
  if (version >= firstVersionWithKeepAspect) writeFlag(writer, keepPixelAspectOfOne);
}

int findIntrinsicsGroup(const std::vector<CameraIntrinsics>& groups, const Intrinsics& intrinsics,
                        const QString& name) {
  // The scan runs in group order, so with two matches the lower index wins; both the exact name
  // and the 0.1 tolerance must hold.
  for (size_t i = 0; i < groups.size(); ++i)
    if (groups[i].name == name && groups[i].intrinsics.approxEqual(intrinsics, 0.1)) return static_cast<int>(i);
  return -1;
}

/*
 * Implements the pose algebra on R and t (centre, view matrices, relative and composed poses) and
 * the versioned scene-file record. read and write mirror each other item by item under the same
 * version checks, so a record must be read with the version it was written with. Optional values
 * follow their flag byte only when the flag is set. The position-data helpers copy or clear the
 * priors, navigation and label and leave the pose and image fields alone.
 */
#include "camera/SceneCamera.h"

#include "camera/RecordFields.h"
#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"
#include "core/StringConversions.h"

#include <QString>

#include <Eigen/LU>

#include <cstdint>

namespace {

using namespace record_fields;

// Record versions that changed this record.
constexpr int firstVersionWithCameras = 3;
constexpr int firstVersionWithLabel = 4;
constexpr int firstVersionWithCameraTime = 7;
// The refined location (v 8) sits before the camera time (v 7) in the record, and read and write
// must both keep that order.
constexpr int firstVersionWithRefinedLocation = 8;

}  // namespace

// Solves R C + t = 0 using R^T as the inverse of R, so R must be a rotation.
Eigen::Vector3d SceneCamera::getCentre() const { return -(rotation.transpose() * translation); }

// t is derived from the current R, so set the rotation before the centre.
void SceneCamera::setCentre(const Eigen::Vector3d& centre) { translation = -(rotation * centre); }

void SceneCamera::setRotation(const double* columnMajorValues) {
  // The nine values are read column by column, so pose[0..2] become R's first column.
  rotation = Eigen::Map<const Eigen::Matrix3d>(columnMajorValues);
}

void SceneCamera::setPose(const CameraPose12& pose) {
  setRotation(pose.data());
  translation = Eigen::Vector3d(pose[9], pose[10], pose[11]);
  estimated = true;
}

Eigen::Vector3d SceneCamera::getRayDirection(const Eigen::Vector2d& normalisedPoint) const {
  // The y sign flips an image y that points up into the camera's y that points down; (0.1, 0.2)
  // becomes R^T (0.1, -0.2, 1).
  return rotation.transpose() * Eigen::Vector3d(normalisedPoint.x(), -normalisedPoint.y(), 1.0);
}

Eigen::Matrix4d SceneCamera::getWorldToCameraMatrix() const {
  Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
  m.block<3, 3>(0, 0) = rotation;
  m.block<3, 1>(0, 3) = translation;
  return m;
}

Eigen::Matrix4d SceneCamera::getCameraToWorldMatrix() const { return getWorldToCameraMatrix().inverse(); }

ProjectionMatrix3x4 SceneCamera::getProjectionMatrix(const Eigen::Matrix3d& k) const {
  ProjectionMatrix3x4 rt;
  rt.leftCols<3>() = rotation;
  rt.col(3) = translation;
  return k * rt;
}

Eigen::Matrix4d SceneCamera::getGlViewMatrix() const {
  Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
  // Negating R and t negates every camera coordinate, so a point in front of the camera (c.z > 0)
  // gets a view z below 0, which the projection turns into w = -depth.
  m.block<3, 3>(0, 0) = -rotation;
  m.block<3, 1>(0, 3) = -translation;
  return m;
}

void SceneCamera::clearPositionData() {
  initLocationEstimate.setZero();
  hasInitLocationEstimate = false;
  refinedLocation.setZero();
  hasRefinedLocation = false;
  navigation = NavigationReading();
  label.clear();
}

void SceneCamera::copyPositionData(const SceneCamera& other) {
  navigation = other.navigation;
  initLocationEstimate = other.initLocationEstimate;
  hasInitLocationEstimate = other.hasInitLocationEstimate;
  refinedLocation = other.refinedLocation;
  hasRefinedLocation = other.hasRefinedLocation;
  label = other.label;
}

bool SceneCamera::read(BufferedFileReader& reader, int version) {
  // Records older than v 3 carry no camera, so nothing is read and every field keeps its value.
  if (version < firstVersionWithCameras) return true;
  bool ok = reader.readPath(imagePath);
  if (version >= firstVersionWithLabel) ok &= reader.readString(label);
  ok &= readInt(reader, intrinsicsGroup);
  ok &= readInt(reader, imageType);
  ok &= reader.readInt2(imageWidth, imageHeight);
  // If the flag byte is missing, readFlag leaves estimated false, so no R and t are read.
  ok &= readFlag(reader, estimated);
  // When the flag is clear, rotation and translation keep whatever values they already held.
  if (estimated) {
    ok &= reader.readMatrix3x3(rotation);
    ok &= reader.readVec3d(translation);
  }
  ok &= readFlag(reader, hasInitLocationEstimate);
  if (hasInitLocationEstimate) ok &= reader.readVec3d(initLocationEstimate);
  if (version >= firstVersionWithRefinedLocation) {
    ok &= readFlag(reader, hasRefinedLocation);
    if (hasRefinedLocation) ok &= reader.readVec3d(refinedLocation);
  }
  if (version >= firstVersionWithCameraTime) {
    ok &= readFlag(reader, hasCameraTime);
    if (hasCameraTime) ok &= readDateTime(reader, cameraTime);
  }
  // The navigation reading is the last item and reads its own version-dependent fields.
  ok &= navigation.read(reader, version);
  return ok;
}

void SceneCamera::write(BufferedFileWriter& writer, int version) const {
  if (version < firstVersionWithCameras) return;
  writer.writePath(imagePath);
  if (version >= firstVersionWithLabel) writer.writeString(label);
  writer.writeInt(intrinsicsGroup);
  writer.writeInt(imageType);
  writer.writeInt2(imageWidth, imageHeight);
  writeFlag(writer, estimated);
  // This must match the flag written just before, or read would take the next item for R and t.
  if (estimated) {
    writer.writeMatrix3x3(rotation);
    writer.writeVec3d(translation);
  }
  writeFlag(writer, hasInitLocationEstimate);
  if (hasInitLocationEstimate) writer.writeVec3d(initLocationEstimate);
  if (version >= firstVersionWithRefinedLocation) {
    writeFlag(writer, hasRefinedLocation);
    if (hasRefinedLocation) writer.writeVec3d(refinedLocation);
  }
  if (version >= firstVersionWithCameraTime) {
    writeFlag(writer, hasCameraTime);
    if (hasCameraTime) writeDateTime(writer, cameraTime);
  }
  navigation.write(writer, version);
}

BPath underscoredPhotoName(const SceneCamera& camera) {
  QString name = pathToQString(camera.imagePath);
  // The whole path is converted, so spaces in directory names become underscores too: "my
  // photo.jpg" becomes "my_photo.jpg".
  name.replace(QLatin1Char(' '), QLatin1Char('_'));
  return qStringToPath(name);
}

SceneCamera relativeCameraPose(const SceneCamera& a, const SceneCamera& b) {
  SceneCamera relative;
  relative.rotation = a.rotation.transpose() * b.rotation;
  // The centre difference stays in world axes; it is not rotated into A's frame.
  relative.setCentre(b.getCentre() - a.getCentre());
  return relative;
}

SceneCamera composeCameraPoses(const SceneCamera& x, const SceneCamera& y) {
  SceneCamera composed;
  composed.rotation = y.rotation * x.rotation;
  // Example: x = relativeCameraPose(A, B), y = A gives the rotation R_A R_A^T R_B = R_B and the
  // centre (C_B - C_A) + C_A = C_B.
  composed.setCentre(x.getCentre() + y.getCentre());
  return composed;
}

void SceneCamera::setImportedNavigationReading(const GpsFix& fix) {
  navigation = fix.reading;
  // Without a frame position, any earlier estimate and its flag stay as they were.
  if (fix.hasFramePosition) {
    initLocationEstimate = fix.framePosition;
    hasInitLocationEstimate = true;
  }
  // An empty fix label keeps the current label.
  if (!fix.label.empty()) label = fix.label;
}

/*
 * Computes text fingerprints of scene parts by feeding values into a FingerprintBytes in a fixed
 * order and returning its fingerprint. The order of the calls matters, so reordering them changes
 * every fingerprint. addAll feeds each coefficient of an Eigen object, and addIntrinsics feeds
 * nine doubles and then the size. The camera fingerprint covers the offset, each estimated camera
 * and every intrinsics group. The tie point fingerprint covers the count, then each point's
 * position and colour.
 */
#include "batch/SceneFingerprints.h"

#include "camera/CameraIntrinsics.h"
#include "camera/SceneCamera.h"
#include "camera/TiePoint.h"
#include "core/MadeFrom.h"
#include "scene/Scene.h"

namespace {

template <typename Matrix>
void addAll(FingerprintBytes& bytes, const Matrix& values) {
  // Walks the coefficients through data() in storage order, so any dense Eigen object with
  // contiguous storage works.
  for (Eigen::Index i = 0; i < values.size(); ++i) bytes.add(values.data()[i]);
}

void addIntrinsics(FingerprintBytes& text, const Intrinsics& intrinsics) {
  for (double value : {intrinsics.focalX, intrinsics.focalY, intrinsics.skew, intrinsics.principalX,
                       intrinsics.principalY, intrinsics.k1, intrinsics.k2, intrinsics.p1, intrinsics.p2})
    text.add(value);
  text.add(intrinsics.width);
  text.add(intrinsics.height);
}

}  // namespace

std::string camerasFingerprint(const Scene& scene) {
  FingerprintBytes text;
  addAll(text, scene.offset());
  for (const SceneCamera& camera : scene.cameras()) {
    // Unestimated cameras add nothing, so changing one leaves the fingerprint as it was.
    if (!camera.estimated) continue;
    text.add(camera.imagePath.generic_string());
    text.add(camera.intrinsicsGroup);
    text.add(camera.imageType);
    text.add(camera.imageWidth);
    text.add(camera.imageHeight);
    addAll(text, camera.rotation);
    addAll(text, camera.translation);
  }
  // Every group is added, including groups used by no estimated camera.
  for (const CameraIntrinsics& group : scene.intrinsicsGroups()) addIntrinsics(text, group.intrinsics);
  return text.fingerprint();
}

std::string intrinsicsFingerprint(const CameraIntrinsics& group) {
  FingerprintBytes text;
  addIntrinsics(text, group.intrinsics);
  return text.fingerprint();
}

std::string tiePointsFingerprint(const Scene& scene) {
  FingerprintBytes text;
  // The count is added first, so an empty list still adds this one value.
  text.add(int(scene.tiePoints().size()));
  for (const TiePoint& point : scene.tiePoints()) {
    addAll(text, point.position);
    // Each channel is added as an int.
    for (uint8_t channel : point.colour) text.add(int(channel));
  }
  return text.fingerprint();
}

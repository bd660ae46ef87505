#include "batch/SceneFingerprints.h"

#include "camera/CameraIntrinsics.h"
#include "camera/SceneCamera.h"
#include "core/MadeFrom.h"
#include "scene/Scene.h"

#include <cstring>

namespace {

// Values go in as their exact bytes: no formatting, no locale, no rounding.
class FingerprintText {
 public:
  void add(double value) { addBytes(&value, sizeof value); }
  void add(int value) { addBytes(&value, sizeof value); }
  void add(const std::string& text) {
    add(static_cast<int>(text.size()));
    text_ += text;
  }
  template <typename Matrix>
  void addAll(const Matrix& values) {
    for (Eigen::Index i = 0; i < values.size(); ++i) add(values.data()[i]);
  }
  std::string fingerprint() const { return fingerprintOfText(text_); }

 private:
  void addBytes(const void* bytes, size_t count) { text_.append(static_cast<const char*>(bytes), count); }
  std::string text_;
};

void addIntrinsics(FingerprintText& text, const Intrinsics& intrinsics) {
  for (double value : {intrinsics.focalX, intrinsics.focalY, intrinsics.skew, intrinsics.principalX,
                       intrinsics.principalY, intrinsics.k1, intrinsics.k2, intrinsics.p1, intrinsics.p2})
    text.add(value);
  text.add(intrinsics.width);
  text.add(intrinsics.height);
}

}  // namespace

std::string camerasFingerprint(const Scene& scene) {
  FingerprintText text;
  text.addAll(scene.offset());
  for (const SceneCamera& camera : scene.cameras()) {
    if (!camera.estimated) continue;
    text.add(camera.imagePath.generic_string());
    text.add(camera.intrinsicsGroup);
    text.add(camera.imageType);
    text.add(camera.imageWidth);
    text.add(camera.imageHeight);
    text.addAll(camera.rotation);
    text.addAll(camera.translation);
  }
  for (const CameraIntrinsics& group : scene.intrinsicsGroups()) addIntrinsics(text, group.intrinsics);
  return text.fingerprint();
}

std::string intrinsicsFingerprint(const CameraIntrinsics& group) {
  FingerprintText text;
  addIntrinsics(text, group.intrinsics);
  return text.fingerprint();
}

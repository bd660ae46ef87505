#include "core/BufferedFileWriter.h"
#include "scene/Scene.h"

#include <locale>
#include <sstream>

namespace {

// A matrix as Eigen writes it to a stream of that precision: one line per
// row, coefficients right-aligned to the widest one, no final line end.
template <class Matrix>
std::string eigenRows(const Matrix& matrix, int precision) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(precision);
  text << matrix;
  return text.str();
}

}  // namespace

bool Scene::exportBundlerFile(const BPath& path, const Eigen::Vector3d* shift, bool camerasOnly,
                              bool withDistortion) const {
  constexpr int kPrecision = 18;
  BufferedFileWriter out(path);
  if (out.hasError()) return false;
  out.numberStream().precision(kPrecision);
  std::vector<size_t> cameraNumber;
  makeEstimatedCameraIndexMap(cameraNumber);

  out << "# Bundle file v0.3\n";
  out << getNumEstimatedCameras() << " " << (camerasOnly ? size_t(0) : tiePoints_.size()) << "\n";
  // Bundler's cameras look along -z with y up: our y and z negated.
  const Eigen::Matrix3d flip = Eigen::Vector3d(1, -1, -1).asDiagonal();
  for (const SceneCamera& camera : cameras_) {
    if (!camera.estimated) continue;
    const Intrinsics& lens = intrinsics_[size_t(camera.intrinsicsGroup)].intrinsics;
    out << (lens.focalX + lens.focalY) / 2;
    if (withDistortion)
      out << " " << lens.k1 << " " << lens.k2 << "\n";
    else
      out << " 0.0 0.0\n";
    Eigen::Vector3d translation = camera.translation;
    if (shift) translation = -camera.rotation * (camera.getCentre() + *shift);
    out << eigenRows(flip * camera.rotation, kPrecision) << "\n";
    out << eigenRows((flip * translation).transpose(), kPrecision) << "\n";
  }
  if (camerasOnly) return out.close();

  for (const TiePoint& point : tiePoints_) {
    const Eigen::Vector3d position = shift ? Eigen::Vector3d(point.position + *shift) : point.position;
    out << eigenRows(position.transpose(), kPrecision) << "\n";
    out << int(point.colour[0]) << " " << int(point.colour[1]) << " " << int(point.colour[2]) << "\n";
    // A view of a camera that is not estimated has no camera in the file.
    size_t viewCount = 0;
    for (const TiePointView& view : point.views)
      if (view.camera < cameras_.size() && cameras_[view.camera].estimated) ++viewCount;
    out << viewCount;
    for (const TiePointView& view : point.views) {
      if (view.camera >= cameras_.size() || !cameras_[view.camera].estimated) continue;
      const SceneCamera& camera = cameras_[view.camera];
      out << " " << cameraNumber[view.camera] << " " << view.feature << " "
          << view.imagePoint.x() - camera.imageWidth / 2.0 << " " << camera.imageHeight / 2.0 - view.imagePoint.y();
    }
    out << "\n";
  }
  return out.close();
}

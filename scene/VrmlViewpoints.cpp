#include "core/BufferedFileWriter.h"
#include "scene/Scene.h"

#include <Eigen/Geometry>

#include <cmath>

namespace {

// VRML strings escape '"' and '\' with a backslash.
std::string vrmlString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

bool Scene::exportVrmlViewpoints(const BPath& path) const {
  BufferedFileWriter out(path);
  if (out.hasError()) return false;
  out.numberStream().precision(20);
  out << "#VRML V2.0 utf8\n\n";
  const Eigen::Matrix3d flip = Eigen::Vector3d(1, -1, -1).asDiagonal();
  for (const SceneCamera& camera : cameras_) {
    if (!camera.estimated) continue;
    const Eigen::Vector3d centre = camera.getCentre();
    // diag(1, -1, -1) R maps world directions into the viewpoint's frame
    // (looking along -z, y up); the orientation field is the rotation that
    // takes the default view into the camera's, its transpose.
    const Eigen::Quaterniond rotation(Eigen::Matrix3d((flip * camera.rotation).transpose()));
    Eigen::Vector3d axis(1, 0, 0);
    double angle = 0;
    if (rotation.vec().squaredNorm() >= 1e-24) {
      axis = rotation.vec().normalized();
      angle = 2 * std::atan2(rotation.vec().norm(), rotation.w());
    }
    const Intrinsics& lens = intrinsics_[size_t(camera.intrinsicsGroup)].intrinsics;
    const double fieldOfView = 2 * std::atan((camera.imageWidth / 2.0) / ((lens.focalX + lens.focalY) / 2));
    out << "DEF " << camera.imagePath.stem().string() << " Viewpoint {\n";
    out << "  position " << centre.x() << " " << centre.y() << " " << centre.z() << "\n";
    out << "  orientation " << axis.x() << " " << axis.y() << " " << axis.z() << " " << angle << "\n";
    out << "  fieldOfView " << fieldOfView << "\n";
    out << "  description " << vrmlString(camera.imagePath.filename().string()) << "\n";
    out << "}\n\n";
  }
  return out.close();
}

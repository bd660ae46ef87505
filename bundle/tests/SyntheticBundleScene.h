#pragma once
// Synthetic aerial scenes for the bundle adjuster tests: cameras on a grid
// above a ground with relief, looking down with small tilts, and the exact
// projections of ground points into the cameras that see them.

#include "bundle/V3DLensDistortion.h"
#include "camera/V3DCameraMatrix.h"

#include <Eigen/Geometry>

#include <random>
#include <vector>

namespace bundle_test {

struct SceneIntrinsics {
  double fx = 1000, fy = 1000, skew = 0, cx = 600, cy = 450;  // pixels
  V3D::LensDistortion distortion;
  int width = 1200, height = 900;

  V3D::Mat3 K() const {
    V3D::Mat3 k;
    k << fx, skew, cx, 0, fy, cy, 0, 0, 1;
    return k;
  }
  // K divided by fx.
  V3D::Mat3 normalisedK() const { return K() / fx; }
};

inline V3D::Vec2 projectPixel(const V3D::CameraMatrix& camera, const SceneIntrinsics& in, const V3D::Vec3& point) {
  const V3D::Vec3 xx = camera.transformPointIntoCameraSpace(point);
  const V3D::Vec2 d = in.distortion(xx.x() / xx.z(), xx.y() / xx.z());
  return V3D::Vec2(in.fx * d.x() + in.skew * d.y() + in.cx, in.fy * d.y() + in.cy);
}

// A camera at `centre` looking down (camera z towards -world z), tilted by
// small random angles.
inline V3D::CameraMatrix lookingDown(const V3D::Vec3& centre, std::mt19937& rng, double tiltRad) {
  std::uniform_real_distribution<double> u(-1, 1);
  V3D::Mat3 down;
  down << 1, 0, 0, 0, -1, 0, 0, 0, -1;  // x right, y and z flipped: looks along -Z
  // Named draws (and braced lists below): the operands of one expression
  // would be drawn in a compiler's own order, giving other scenes with clang.
  const double aroundX = tiltRad * u(rng), aroundY = tiltRad * u(rng), aroundZ = 3 * tiltRad * u(rng);
  const V3D::Mat3 tilt = (Eigen::AngleAxisd(aroundX, Eigen::Vector3d::UnitX()) *
                          Eigen::AngleAxisd(aroundY, Eigen::Vector3d::UnitY()) *
                          Eigen::AngleAxisd(aroundZ, Eigen::Vector3d::UnitZ()))
                             .toRotationMatrix();
  V3D::CameraMatrix camera;
  camera.setRotationMatrix(tilt * down);
  camera.setTranslationVector(-(camera.rotation() * centre));
  return camera;
}

// Ground points with relief inside [-extentX, extentX] x [-extentY, extentY].
inline std::vector<V3D::Vec3> groundPoints(int count, double extentX, double extentY, double reliefM,
                                           std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<V3D::Vec3> points;
  for (int i = 0; i < count; ++i) {
    const double x = extentX * u(rng), y = extentY * u(rng);
    points.emplace_back(x, y, reliefM * std::sin(x / 17.0) * std::cos(y / 23.0) + 0.3 * reliefM * u(rng));
  }
  return points;
}

// Rotates a camera by a small random rotation and moves its centre.
inline void perturbPose(V3D::CameraMatrix& camera, double angleRad, double offsetM, std::mt19937& rng) {
  std::normal_distribution<double> n(0, 1);
  const V3D::Vec3 centre = camera.cameraCenter() + offsetM * V3D::Vec3{n(rng), n(rng), n(rng)};
  const V3D::Mat3 r =
      Eigen::AngleAxisd(angleRad, V3D::Vec3{n(rng), n(rng), n(rng)}.normalized()).toRotationMatrix() *
      camera.rotation();
  camera.setRotationMatrix(r);
  camera.setTranslationVector(-(r * centre));
}

}  // namespace bundle_test

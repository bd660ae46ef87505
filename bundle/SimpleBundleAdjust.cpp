/*
 * Refines a two-view reconstruction with CommonInternalsGpsZBundleOptimizer in mode 3, with the
 * height term off. All quantities are normalised: K is divided by its own fx, each image point by
 * the focal length of its camera, and the inlier threshold becomes 2/f1. Both cameras are
 * converted into the optimizer's camera form, and each 3D point gets one measurement per camera.
 * After minimize, K is scaled back by f1, and the intrinsics, both poses and the points are copied
 * out to the caller.
 */
#include "bundle/SimpleBundleAdjust.h"

#include "bundle/GpsZBundleOptimizer.h"
#include "camera/Intrinsics.h"
#include "camera/SceneCamera.h"
#include "camera/V3DCameraConversion.h"
#include "core/Log.h"

namespace {

// The bundle mode of calibration model 3: focal length, principal point, k1, k2.
constexpr int kFocalCentreRadialMode = 3;

// K divided by fx, so that its (0, 0) entry is 1.
V3D::Mat3 normalisedK(const Intrinsics& intrinsics) {
  // Worked example: fx 1000 and principalX 640 give the entry 0.64.
  const double fx = intrinsics.focalX;
  V3D::Mat3 k;
  k << 1, intrinsics.skew / fx, intrinsics.principalX / fx, 0, intrinsics.focalY / fx, intrinsics.principalY / fx, 0,
      0, 1;
  return k;
}

}  // namespace

bool simpleBundleAdjust(const std::vector<V3D::Vec2>& points1, const std::vector<V3D::Vec2>& points2,
                        Intrinsics& intrinsics1, const Intrinsics& intrinsics2, SceneCamera& camera1,
                        SceneCamera& camera2, std::vector<V3D::Vec3>& points3d, int maxIterations) {
  if (points1.size() != points2.size()) {
    LOG_ERROR("simpleBundleAdjust: Point arrays need to be the same size. " << points1.size() << " != "
                                                                           << points2.size());
    return false;
  }
  const double f1 = intrinsics1.focalX;
  const double f2 = intrinsics2.focalX;
  // Two pixels in camera 1's normalised units; for example, f1 = 800 gives 0.0025.
  const double inlierThreshold = 2.0 / f1;
  V3D::LensDistortion distortion{intrinsics1.k1, intrinsics1.k2, intrinsics1.p1, intrinsics1.p2};
  V3D::Mat3 k1 = normalisedK(intrinsics1);
  const V3D::Mat3 k2 = normalisedK(intrinsics2);

  std::vector<V3D::CameraMatrix> cameras(2);
  toV3DCameraMatrix(camera1, k1, cameras[0]);
  toV3DCameraMatrix(camera2, k2, cameras[1]);

  const size_t n = points1.size();
  std::vector<V3D::Vec3> points;
  std::vector<V3D::Vec2> measurements;
  std::vector<int> cameraOfMeasurement, pointOfMeasurement;
  points.reserve(n);
  measurements.reserve(2 * n);
  cameraOfMeasurement.reserve(2 * n);
  pointOfMeasurement.reserve(2 * n);
  // Only the first usable index pairs become points, and any later points3d entries stay
  // unchanged.
  const size_t usable = std::min(n, points3d.size());  // the caller passes equal lengths
  for (size_t i = 0; i < usable; ++i) {
    points.push_back(points3d[i]);
    measurements.push_back(points1[i] / f1);
    cameraOfMeasurement.push_back(0);
    pointOfMeasurement.push_back(int(i));
    measurements.push_back(points2[i] / f2);
    cameraOfMeasurement.push_back(1);
    pointOfMeasurement.push_back(int(i));
  }

  // With useGpsHeight false, no measurement counts as a height row, so this empty list is never
  // indexed.
  const std::vector<double> noGpsHeights;
  V3D::CommonInternalsGpsZBundleOptimizer optimizer(
      kFocalCentreRadialMode, inlierThreshold, k1, distortion, cameras, points, measurements, cameraOfMeasurement,
      pointOfMeasurement, /*fixedCameraCount=*/0, /*fixedPointCount=*/0, /*byCenter=*/true, /*useGpsHeight=*/false,
      /*fixedPointWeight=*/1.0, noGpsHeights, /*gpsHeightWeight=*/0.005);
  // This assigns a namespace-level setting, so it stays 0 after the function returns.
  V3D::optimizerLogLevel = 0;
  optimizer.gradientStopThreshold = 1e-14;
  optimizer.stepStopThreshold = 1e-14;
  optimizer.iterationLimit = maxIterations;
  optimizer.minimize();

  // Multiplying by f1 returns K to pixels. For example, a normalised fx of 1.01 with f1 800 gives
  // 808. Only the top two rows are read.
  const V3D::Mat3 kPixels = k1 * f1;
  intrinsics1.focalX = kPixels(0, 0);
  intrinsics1.skew = kPixels(0, 1);
  intrinsics1.principalX = kPixels(0, 2);
  intrinsics1.focalY = kPixels(1, 1);
  intrinsics1.principalY = kPixels(1, 2);
  intrinsics1.k1 = distortion.k1;
  intrinsics1.k2 = distortion.k2;
  intrinsics1.p1 = distortion.p1;
  intrinsics1.p2 = distortion.p2;
  camera1.rotation = cameras[0].rotation();
  camera1.translation = cameras[0].translation();
  camera2.rotation = cameras[1].rotation();
  camera2.translation = cameras[1].translation();
  for (size_t i = 0; i < usable; ++i) points3d[i] = points[i];
  return true;
}

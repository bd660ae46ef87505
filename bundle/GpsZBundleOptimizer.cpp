/*
 * Supplies the per-measurement callbacks of the sparse Levenberg-Marquardt engine for bundle
 * adjustment with one shared set of intrinsics and an optional camera-height term. The base class
 * keeps references to the caller's cameras, points and measurements. It also weights residuals,
 * applies camera and point deltas, and snapshots the poses. The derived class adds the residuals,
 * the Jacobian blocks and the update of K and distortion, and extends the snapshot to cover them.
 * restoreParameters always returns to what the last saveParameters stored, so a snapshot must
 * exist before any restore.
 */
#include "bundle/GpsZBundleOptimizer.h"

namespace V3D {

// Each mode adds columns to the previous one: 1 is fx; 2 adds cx and cy; 3 adds k1 and k2; 4 adds
// p1 and p2. Any other mode, -1 and 0 included, gives an empty shared block.
int gpsZSharedBlockSize(int mode) {
  switch (mode) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 5;
    case 4: return 7;
    default: return 0;
  }
}

// The residual has 3 components with the height term on, so every image measurement also carries a
// third component, which is kept at zero. Without the term it has 2.
GpsZBundleOptimizerBase::GpsZBundleOptimizerBase(double inlierThreshold, std::vector<CameraMatrix>& cameras,
                                                 std::vector<Vec3>& points, const std::vector<Vec2>& measurements,
                                                 const std::vector<int>& cameraOfMeasurement,
                                                 const std::vector<int>& pointOfMeasurement,
                                                 int extraCameraParameters, int sharedBlockSize, int fixedCameraCount,
                                                 int fixedPointCount, bool byCenter, bool useGpsHeight,
                                                 double fixedPointWeight)
    : SparseLevenbergOptimizer(useGpsHeight ? 3 : 2, int(cameras.size()), 6 + extraCameraParameters,
                               int(points.size()), 3, sharedBlockSize, cameraOfMeasurement, pointOfMeasurement),
      cameras_(cameras),
      points_(points),
      measurements_(measurements),
      saved_(cameras.size(), points.size()),
      inlierThreshold_(inlierThreshold),
      parameterLength_(parameterLength(cameras, points, fixedCameraCount, fixedPointCount)),
      useGpsHeight_(useGpsHeight),
      byCenter_(byCenter),
      fixedPointWeight_(fixedPointWeight) {
  // These are engine fields rather than base-constructor arguments, so they are set after
  // construction. A shared count of 0 leaves every intrinsic free.
  this->fixedCameraCount = fixedCameraCount;
  this->fixedPointCount = fixedPointCount;
  this->fixedSharedCount = 0;
}

void GpsZBundleOptimizerBase::computeWeights(const VectorArray& residuals, DenseVector& weights) {
  for (int k = 0; k < measurementCount; ++k) {
    if (isGpsHeightMeasurement(k)) {
      weights[k] = 1.0;
    } else {
      const DenseVector& e = residuals[k];
      // Only the two image components enter the length, so the zeroed third component never
      // changes the weight.
      weights[k] = robustWeight(inlierThreshold_, std::sqrt(e[0] * e[0] + e[1] * e[1]));
    }
    // This runs after both branches, so a fixed point's weight replaces the robust weight and the
    // height weight of 1 alike.
    if (pointOfMeasurement[k] < fixedPointCount) weights[k] = fixedPointWeight_;
  }
}

void GpsZBundleOptimizerBase::applyCameraUpdates(const VectorArray& deltas) {
  updateCamerasInParallel(cameras_, deltas, fixedCameraCount, byCenter_);
}

void GpsZBundleOptimizerBase::applyPointUpdates(const VectorArray& deltas) {
  updatePoints(points_, deltas, fixedPointCount);
}

void GpsZBundleOptimizerBase::saveParameters() { saved_.save(cameras_, points_, fixedCameraCount); }

void GpsZBundleOptimizerBase::restoreParameters() { saved_.restore(cameras_, points_, fixedCameraCount); }

CommonInternalsGpsZBundleOptimizer::CommonInternalsGpsZBundleOptimizer(
    int mode, double inlierThreshold, Mat3& K, LensDistortion& distortion, std::vector<CameraMatrix>& cameras,
    std::vector<Vec3>& points, const std::vector<Vec2>& measurements, const std::vector<int>& cameraOfMeasurement,
    const std::vector<int>& pointOfMeasurement, int fixedCameraCount, int fixedPointCount, bool byCenter,
    bool useGpsHeight, double fixedPointWeight, const std::vector<double>& gpsHeights, double gpsHeightWeight)
    : GpsZBundleOptimizerBase(inlierThreshold, cameras, points, measurements, cameraOfMeasurement,
                              pointOfMeasurement, 0, gpsZSharedBlockSize(mode), fixedCameraCount, fixedPointCount,
                              byCenter, useGpsHeight, fixedPointWeight),
      mode_(mode),
      K_(K),
      distortion_(distortion),
      savedDistortion_{},
      aspect_(K(1, 1) / K(0, 0)),
      gpsHeights_(gpsHeights),
      gpsHeightWeight_(gpsHeightWeight) {}

Vec2 CommonInternalsGpsZBundleOptimizer::projectPoint(const Vec3& point, int camera) const {
  const Vec3 xx = cameras_[camera].transformPointIntoCameraSpace(point);
  return projectCameraPoint(xx, distortion_, K_(0, 0), K_(0, 1), K_(1, 1), K_(0, 2), K_(1, 2)).pixel;
}

void CommonInternalsGpsZBundleOptimizer::computeResiduals(VectorArray& residuals) {
  // Height rows sit at the end. For example, 10 image measurements and 3 cameras give
  // measurementCount 13 and firstHeight 10, so k = 12 belongs to camera 2.
  const int firstHeight = measurementCount - cameraCount;
  for (int k = 0; k < measurementCount; ++k) {
    DenseVector& e = residuals[k];
    if (isGpsHeightMeasurement(k)) {
      const int c = k - firstHeight;
      e[0] = 0;
      e[1] = 0;
      // Worked example: a centre at z 105, a GPS height of 100 and a weight of 0.005 give a
      // residual of 0.025.
      e[2] = (cameras_[c].cameraCenter().z() - gpsHeights_[c]) * gpsHeightWeight_;
      continue;
    }
    const Vec2 pixel = projectPoint(points_[pointOfMeasurement[k]], cameraOfMeasurement[k]);
    e[0] = pixel.x() - measurements_[k].x();
    e[1] = pixel.y() - measurements_[k].y();
    if (useGpsHeight_) e[2] = 0;
  }
}

void CommonInternalsGpsZBundleOptimizer::computeJacobianBlocks(DenseMatrix& ak, DenseMatrix& bk, DenseMatrix& ck,
                                                               int camera, int point, int k) {
  // Only some entries are written below, so the rest must start at zero. A height row leaves bk
  // and ck entirely zero.
  setAllEntries(ak, 0.0);
  setAllEntries(bk, 0.0);
  setAllEntries(ck, 0.0);
  if (isGpsHeightMeasurement(k)) {
    ak(2, 2) = gpsHeightWeight_;  // d C_z / d centre z
    return;
  }
  // The last flag is true only in mode -1.
  const PoseDerivatives pose = poseDerivatives(cameras_[camera], points_[point], byCenter_, mode_ == -1);
  const double fx = K_(0, 0);
  const double skew = K_(0, 1);
  // fy is rebuilt from the fixed aspect rather than read from K_(1,1). This matches
  // applySharedUpdates, which keeps K_(1,1) at aspect times fx.
  const double fy = aspect_ * fx;
  const Projection p = projectCameraPoint(pose.cameraPoint, distortion_, fx, skew, fy, K_(0, 2), K_(1, 2));
  const Eigen::Matrix<double, 2, 3> P = projectionJacobian(pose.cameraPoint, p, distortion_, fx, skew, fy);
  // Chain rule: the 2x3 derivative of the projection with respect to the camera-space point, times
  // that point's derivatives with respect to the pose and the world point.
  const Eigen::Matrix<double, 2, 6> cameraRows = P * pose.wrtCamera;
  const Eigen::Matrix<double, 2, 3> pointRows = P * pose.wrtPoint;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 6; ++c) ak(r, c) = cameraRows(r, c);
    for (int c = 0; c < 3; ++c) bk(r, c) = pointRows(r, c);
  }

  // Intrinsics: u = fx xd + skew yd + cx, v = aspect fx yd + cy; the
  // distortion enters through (xd, yd).
  const double x = p.x, y = p.y, r2 = p.r2;
  auto setDistortionColumn = [&](int column, double dxd, double dyd) {
    ck(0, column) = fx * dxd + skew * dyd;
    ck(1, column) = fy * dyd;
  };
  // The fallthrough makes each mode fill its own columns plus those of every lower mode; for
  // example, mode 3 fills columns 0 to 4. The column order is the delta order used by
  // applySharedUpdates.
  switch (mode_) {
    case 4:
      // From the distortion formula, d(xd, yd)/dp1 = (2xy, r2 + 2y^2) and d(xd, yd)/dp2 = (r2 +
      // 2x^2, 2xy).
      setDistortionColumn(5, 2 * x * y, r2 + 2 * y * y);
      setDistortionColumn(6, r2 + 2 * x * x, 2 * x * y);
      [[fallthrough]];
    case 3:
      // The derivatives with respect to k1 and k2 are the point scaled by r2 and by r2 squared.
      setDistortionColumn(3, x * r2, y * r2);
      setDistortionColumn(4, x * r2 * r2, y * r2 * r2);
      [[fallthrough]];
    case 2:
      // u and v depend on cx and cy with slope 1.
      ck(0, 1) = 1;
      ck(1, 2) = 1;
      [[fallthrough]];
    case 1:
      // u = fx xd + skew yd + cx gives du/dfx = xd, because the skew does not scale with fx. v =
      // aspect fx yd gives dv/dfx = aspect yd.
      ck(0, 0) = p.distorted.x();
      ck(1, 0) = aspect_ * p.distorted.y();
      break;
    default:
      break;
  }
}

void CommonInternalsGpsZBundleOptimizer::applySharedUpdates(const DenseVector& d) {
  switch (mode_) {
    case 4:
      distortion_.p1 += d[5];
      distortion_.p2 += d[6];
      [[fallthrough]];
    case 3:
      distortion_.k1 += d[3];
      distortion_.k2 += d[4];
      [[fallthrough]];
    case 2:
      K_(0, 2) += d[1];
      K_(1, 2) += d[2];
      [[fallthrough]];
    case 1:
      K_(0, 0) += d[0];
      // fy is reset after every fx change so that the construction-time ratio holds. For example,
      // aspect 1.02 and fx moving from 1.0 to 1.01 give fy 1.0302.
      K_(1, 1) = aspect_ * K_(0, 0);
      break;
    default:
      break;
  }
}

// K_ and distortion_ are references to the caller's objects, so the snapshot is taken into
// separate members.
void CommonInternalsGpsZBundleOptimizer::saveParameters() {
  GpsZBundleOptimizerBase::saveParameters();
  savedK_ = K_;
  savedDistortion_ = distortion_;
}

void CommonInternalsGpsZBundleOptimizer::restoreParameters() {
  GpsZBundleOptimizerBase::restoreParameters();
  // This writes through the references, so the caller's K and distortion return to their last
  // saved values too.
  K_ = savedK_;
  distortion_ = savedDistortion_;
}

}  // namespace V3D

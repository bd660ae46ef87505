/*
 * Implements the hooks the sparse Levenberg-Marquardt engine calls for the GPS-constrained bundle
 * adjuster. The base class owns references to the cameras and points and supplies the weights,
 * camera and point updates, and step save and restore. Its parameter norm is computed once at
 * construction and never refreshed. The derived class adds per-group intrinsics and distortion as
 * the shared block. It computes image and GPS residuals, the camera, point and shared Jacobian
 * blocks for each measurement, and the matching shared updates. Its save and restore wrap the base
 * ones and also copy the intrinsics.
 */
#include "bundle/Gps3DBundleOptimizer.h"

namespace V3D {

// Each mode adds two parameters on top of the previous one, matching the fallthrough cases in the
// Jacobian and the update code.
int gps3DParametersPerGroup(int mode) {
  switch (mode) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 6;
    case 4: return 8;
    default: return 0;
  }
}

// Measurement dimension is 5 with GPS (two image rows, three GPS rows) and 2 without. The point
// block is 3.
Gps3DBundleNOptimizerBase::Gps3DBundleNOptimizerBase(
    double imageInlierThreshold, double gpsInlierThreshold, std::vector<CameraMatrix>& cameras,
    std::vector<Vec3>& points, const std::vector<Vec2>& measurements, const std::vector<float>& scales,
    const std::vector<int>& cameraOfMeasurement, const std::vector<int>& pointOfMeasurement,
    int extraCameraParameters, int sharedBlockSize, int fixedCameraCount, int fixedPointCount, bool byCenter,
    bool useGps, double fixedPointWeight)
    : SparseLevenbergOptimizer(useGps ? 5 : 2, int(cameras.size()), 6 + extraCameraParameters, int(points.size()), 3,
                               sharedBlockSize, cameraOfMeasurement, pointOfMeasurement),
      cameras_(cameras),
      points_(points),
      measurements_(measurements),
      scales_(scales),
      saved_(cameras.size(), points.size()),
      imageInlierThreshold_(imageInlierThreshold),
      gpsInlierThreshold_(gpsInlierThreshold),
      parameterLength_(parameterLength(cameras, points, fixedCameraCount, fixedPointCount)),
      useGps_(useGps),
      byCenter_(byCenter),
      fixedPointWeight_(fixedPointWeight) {
  this->fixedCameraCount = fixedCameraCount;
  this->fixedPointCount = fixedPointCount;
  // No shared parameter is fixed, so every group column stays free.
  this->fixedSharedCount = 0;
}

void Gps3DBundleNOptimizerBase::computeWeights(const VectorArray& residuals, DenseVector& weights) {
  for (int k = 0; k < measurementCount; ++k) {
    const DenseVector& e = residuals[k];
    if (isGpsMeasurement(k)) {
      // Only rows 2-4 count for a GPS measurement. For example, threshold 1 and offset (3, 0, 4)
      // give e = 5 and weight sqrt(1/5).
      weights[k] = robustWeight(gpsInlierThreshold_, std::sqrt(e[2] * e[2] + e[3] * e[3] + e[4] * e[4]));
    } else if (pointOfMeasurement[k] < fixedPointCount) {
      weights[k] = fixedPointWeight_;
    } else {
      weights[k] = robustWeight(imageInlierThreshold_, std::sqrt(e[0] * e[0] + e[1] * e[1]));
    }
  }
}

void Gps3DBundleNOptimizerBase::applyCameraUpdates(const VectorArray& deltas) {
  updateCamerasInParallel(cameras_, deltas, fixedCameraCount, byCenter_);
}

void Gps3DBundleNOptimizerBase::applyPointUpdates(const VectorArray& deltas) {
  updatePoints(points_, deltas, fixedPointCount);
}

void Gps3DBundleNOptimizerBase::saveParameters() { saved_.save(cameras_, points_, fixedCameraCount); }

void Gps3DBundleNOptimizerBase::restoreParameters() { saved_.restore(cameras_, points_, fixedCameraCount); }

CommonInternalsGps3DBundleNOptimizer2::CommonInternalsGps3DBundleNOptimizer2(
    int mode, double imageInlierThreshold, double gpsInlierThreshold, std::vector<Mat3>& Ks,
    const std::vector<bool>& keepAspect, std::vector<LensDistortion>& distortions, std::vector<CameraMatrix>& cameras,
    std::vector<Vec3>& points, const std::vector<Vec2>& measurements, const std::vector<float>& scales,
    const std::vector<int>& cameraOfMeasurement, const std::vector<int>& pointOfMeasurement,
    const std::vector<int>& cameraGroups, int fixedCameraCount, int fixedPointCount, bool byCenter, bool useGps,
    const std::vector<Vec3>& gpsPositions, const std::vector<Vec3>& gpsDeviations, double fixedPointWeight)
    : Gps3DBundleNOptimizerBase(imageInlierThreshold, gpsInlierThreshold, cameras, points, measurements, scales,
                                cameraOfMeasurement, pointOfMeasurement, 0,
                                gps3DParametersPerGroup(mode) * int(Ks.size()), fixedCameraCount, fixedPointCount,
                                byCenter, useGps, fixedPointWeight),
      mode_(mode),
      parametersPerGroup_(gps3DParametersPerGroup(mode)),
      Ks_(Ks),
      keepAspect_(keepAspect),
      distortions_(distortions),
      cameraGroups_(cameraGroups),
      gpsPositions_(gpsPositions),
      gpsDeviations_(gpsDeviations) {
  aspects_.reserve(Ks.size());
  // The aspect is fy/fx of the initial K and stays fixed. For example, fx = 1000 and fy = 1010
  // give 1.01.
  for (const Mat3& k : Ks) aspects_.push_back(k(1, 1) / k(0, 0));
}

Vec2 CommonInternalsGps3DBundleNOptimizer2::projectPoint(const Vec3& point, int camera) const {
  const int g = cameraGroups_[camera];
  const Mat3& K = Ks_[g];
  const Vec3 xx = cameras_[camera].transformPointIntoCameraSpace(point);
  return projectCameraPoint(xx, distortions_[g], K(0, 0), K(0, 1), K(1, 1), K(0, 2), K(1, 2)).pixel;
}

void CommonInternalsGps3DBundleNOptimizer2::computeResiduals(VectorArray& residuals) {
  // GPS measurements are the last cameraCount entries, so c is the camera index within that
  // trailing block.
  const int firstGps = measurementCount - cameraCount;
  for (int k = 0; k < measurementCount; ++k) {
    DenseVector& e = residuals[k];
    if (isGpsMeasurement(k)) {
      const int c = k - firstGps;
      // The offset is divided per axis. For example, centre x 10, GPS x 7 and deviation 1.5 give
      // e[2] = 2.
      const Vec3 offset = (cameras_[c].cameraCenter() - gpsPositions_[c]).cwiseQuotient(gpsDeviations_[c]);
      e[0] = 0;
      e[1] = 0;
      e[2] = offset.x();
      e[3] = offset.y();
      e[4] = offset.z();
      continue;
    }
    const Vec2 pixel = projectPoint(points_[pointOfMeasurement[k]], cameraOfMeasurement[k]);
    const double scale = scales_[k];
    e[0] = (pixel.x() - measurements_[k].x()) / scale;
    e[1] = (pixel.y() - measurements_[k].y()) / scale;
    // Rows 2-4 exist only when GPS is on, so they are written only then.
    if (useGps_) e[2] = e[3] = e[4] = 0;
  }
}

void CommonInternalsGps3DBundleNOptimizer2::computeJacobianBlocks(DenseMatrix& ak, DenseMatrix& bk, DenseMatrix& ck,
                                                                  int camera, int point, int k) {
  // Only some entries are set below, so every block is cleared first so that stale values never
  // remain.
  setAllEntries(ak, 0.0);
  setAllEntries(bk, 0.0);
  setAllEntries(ck, 0.0);
  if (isGpsMeasurement(k)) {
    // d (C - G) ./ S / d centre; not divided by a scale.
    const Vec3& deviation = gpsDeviations_[k - (measurementCount - cameraCount)];
    ak(2, 0) = 1 / deviation.x();
    ak(3, 1) = 1 / deviation.y();
    ak(4, 2) = 1 / deviation.z();
    return;
  }
  const int g = cameraGroups_[camera];
  const Mat3& K = Ks_[g];
  const LensDistortion& distortion = distortions_[g];
  const bool tied = keepAspect_[g];
  const double fx = K(0, 0);
  const double skew = K(0, 1);
  // A tied group recomputes fy from fx. This agrees with K(1,1) because applySharedUpdates keeps
  // K(1,1) = aspect * K(0,0).
  const double fy = tied ? fx * aspects_[g] : K(1, 1);

  // Mode -1 zeroes the position columns, so cameras can only rotate.
  const PoseDerivatives pose = poseDerivatives(cameras_[camera], points_[point], byCenter_, mode_ == -1);
  const Projection p = projectCameraPoint(pose.cameraPoint, distortion, fx, skew, fy, K(0, 2), K(1, 2));
  const Eigen::Matrix<double, 2, 3> P = projectionJacobian(pose.cameraPoint, p, distortion, fx, skew, fy);
  // Chain rule: pixel derivatives equal P times d XX / d camera, and P times R for the point. Both
  // are then divided by the measurement scale, as the residual is.
  const Eigen::Matrix<double, 2, 6> cameraRows = P * pose.wrtCamera;
  const Eigen::Matrix<double, 2, 3> pointRows = P * pose.wrtPoint;
  const double invScale = 1.0 / double(scales_[k]);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 6; ++c) ak(r, c) = cameraRows(r, c) * invScale;
    for (int c = 0; c < 3; ++c) bk(r, c) = pointRows(r, c) * invScale;
  }

  // u = fx xd + skew yd + cx, v = fy yd + cy, (xd, yd) distorted.
  const int X = g * parametersPerGroup_;
  const double x = p.x, y = p.y, r2 = p.r2;
  auto setDistortionColumn = [&](int column, double dxd, double dyd) {
    ck(0, column) = (fx * dxd + skew * dyd) * invScale;
    ck(1, column) = fy * dyd * invScale;
  };
  switch (mode_) {
    case 4:
      // These are the derivatives of (xd, yd) with respect to p1 and p2. Each is mapped to pixels
      // through fx, skew and fy by setDistortionColumn.
      setDistortionColumn(X + 6, 2 * x * y, r2 + 2 * y * y);
      setDistortionColumn(X + 7, r2 + 2 * x * x, 2 * x * y);
      [[fallthrough]];
    case 3:
      // These are d(xd, yd) / dk1 = (x r2, y r2) and / dk2 = (x r2^2, y r2^2).
      setDistortionColumn(X + 4, x * r2, y * r2);
      setDistortionColumn(X + 5, x * r2 * r2, y * r2 * r2);
      [[fallthrough]];
    case 2:
      // cx and cy shift u and v one to one.
      ck(0, X + 2) = invScale;
      ck(1, X + 3) = invScale;
      [[fallthrough]];
    case 1:
      ck(0, X) = p.distorted.x() * invScale;
      if (tied) {
        // Here v = aspect * fx * yd, so the fy column X + 1 stays zero and fx carries v's
        // derivative.
        ck(1, X) = aspects_[g] * p.distorted.y() * invScale;  // fy = aspect fx
      } else {
        ck(1, X + 1) = p.distorted.y() * invScale;
      }
      break;
    default:
      // Mode 0, mode -1 and other values have no shared columns, so ck stays zero.
      break;
  }
}

void CommonInternalsGps3DBundleNOptimizer2::applySharedUpdates(const DenseVector& d) {
  for (size_t g = 0; g < Ks_.size(); ++g) {
    const int b = int(g) * parametersPerGroup_;
    Mat3& K = Ks_[g];
    LensDistortion& distortion = distortions_[g];
    switch (mode_) {
      case 4:
        distortion.p1 += d[b + 6];
        distortion.p2 += d[b + 7];
        [[fallthrough]];
      case 3:
        distortion.k1 += d[b + 4];
        distortion.k2 += d[b + 5];
        [[fallthrough]];
      case 2:
        K(0, 2) += d[b + 2];
        K(1, 2) += d[b + 3];
        [[fallthrough]];
      case 1:
        K(0, 0) += d[b];
        if (keepAspect_[g]) {
          // The fy delta d[b + 1] is ignored, and fy follows the new fx. For example, fx 1000 + 5
          // with aspect 1.01 gives fy 1015.05.
          K(1, 1) = aspects_[g] * K(0, 0);
        } else {
          K(1, 1) += d[b + 1];
        }
        break;
      default:
        break;
    }
  }
}

// Whole K and distortion lists are copied, because every group may change in one step.
void CommonInternalsGps3DBundleNOptimizer2::saveParameters() {
  Gps3DBundleNOptimizerBase::saveParameters();
  savedKs_ = Ks_;
  savedDistortions_ = distortions_;
}

void CommonInternalsGps3DBundleNOptimizer2::restoreParameters() {
  Gps3DBundleNOptimizerBase::restoreParameters();
  // The base call restores the poses and points, and these lines restore the intrinsics saved
  // alongside them.
  Ks_ = savedKs_;
  distortions_ = savedDistortions_;
}

}  // namespace V3D

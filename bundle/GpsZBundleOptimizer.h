#pragma once
// Bundle adjuster for pinhole cameras sharing one set of intrinsics, with an
// optional pull of every camera centre's height towards a GPS height.
//
// Blocks handed to the sparse Levenberg-Marquardt engine: a camera is 6
// parameters (position, incremental rotation; the position is the centre or
// the translation, by the by-centre flag), a point 3, and the shared block
// holds the intrinsics of the mode:
//   mode 1: fx | 2: fx, cx, cy | 3: + k1, k2 | 4: + p1, p2 | 0, other: none |
//   -1: none, and the camera positions are held.
// fy follows fx through the aspect fy / fx taken at construction; the skew is
// never adjusted but does take part in the projection and its derivatives.
//
// Measurements are 2-vectors in the units of the projection with the shared K
// (the caller may normalise both by a focal length). With the GPS-height term
// on, the last n_c measurements (n_c = camera count) are one height
// measurement per camera, measurement n_m - n_c + i for camera i: residual
// (0, 0, (C_z - gpsHeight_i) * gpsHeightWeight). Every measurement, a height
// one included, must name a valid camera and point (the engine's pattern).
//
// Robust weights: 1 for a residual shorter than the inlier threshold, else
// sqrt(threshold / e); height measurements 1; any measurement on a fixed point
// (index below fixedPointCount) takes the fixed-point weight instead.
//
// Every reference argument must outlive the optimizer; cameras, points, K and
// the distortion are changed in place and hold the result after minimize().
// Only the camera update runs on the parallel-for pool; everything else runs
// on the thread that calls minimize().

#include "bundle/BundleCameraUpdates.h"
#include "bundle/V3DSparseLevenbergOptimizer.h"

#include <vector>

namespace V3D {

// Shared-block size of an intrinsics mode (mode 1: 1, 2: 3, 3: 5, 4: 7, else 0).
int gpsZSharedBlockSize(int mode);

class GpsZBundleOptimizerBase : public SparseLevenbergOptimizer {
 public:
  GpsZBundleOptimizerBase(double inlierThreshold, std::vector<CameraMatrix>& cameras, std::vector<Vec3>& points,
                          const std::vector<Vec2>& measurements, const std::vector<int>& cameraOfMeasurement,
                          const std::vector<int>& pointOfMeasurement, int extraCameraParameters, int sharedBlockSize,
                          int fixedCameraCount, int fixedPointCount, bool byCenter, bool useGpsHeight,
                          double fixedPointWeight);

 protected:
  bool isGpsHeightMeasurement(int k) const { return useGpsHeight_ && k >= measurementCount - cameraCount; }

  void computeWeights(const VectorArray& residuals, DenseVector& weights) override;
  double parameterNorm() override { return parameterLength_; }
  void applyCameraUpdates(const VectorArray& deltas) override;
  void applyPointUpdates(const VectorArray& deltas) override;
  void applySharedUpdates(const DenseVector&) override {}
  void saveParameters() override;
  void restoreParameters() override;

  std::vector<CameraMatrix>& cameras_;
  std::vector<Vec3>& points_;
  const std::vector<Vec2>& measurements_;
  SavedPoses saved_;
  double inlierThreshold_;
  double parameterLength_;
  bool useGpsHeight_;
  bool byCenter_;
  double fixedPointWeight_;
};

class CommonInternalsGpsZBundleOptimizer : public GpsZBundleOptimizerBase {
 public:
  CommonInternalsGpsZBundleOptimizer(int mode, double inlierThreshold, Mat3& K, LensDistortion& distortion,
                                     std::vector<CameraMatrix>& cameras, std::vector<Vec3>& points,
                                     const std::vector<Vec2>& measurements, const std::vector<int>& cameraOfMeasurement,
                                     const std::vector<int>& pointOfMeasurement, int fixedCameraCount,
                                     int fixedPointCount, bool byCenter, bool useGpsHeight, double fixedPointWeight,
                                     const std::vector<double>& gpsHeights, double gpsHeightWeight);

  // Pixel position of a world point in camera i with the shared K and distortion.
  Vec2 projectPoint(const Vec3& point, int camera) const;

 protected:
  void computeResiduals(VectorArray& residuals) override;
  void computeJacobianBlocks(DenseMatrix& ak, DenseMatrix& bk, DenseMatrix& ck, int camera, int point,
                             int k) override;
  void applySharedUpdates(const DenseVector& delta) override;
  void saveParameters() override;
  void restoreParameters() override;

  int mode_;
  Mat3& K_;
  LensDistortion& distortion_;
  Mat3 savedK_ = Mat3::Zero();
  LensDistortion savedDistortion_;
  double aspect_;
  const std::vector<double>& gpsHeights_;
  double gpsHeightWeight_;
};

}  // namespace V3D

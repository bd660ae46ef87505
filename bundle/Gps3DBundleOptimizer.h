#pragma once
// The bundle adjuster of the structure-from-motion scene: pinhole cameras in
// intrinsics groups, 3D points, per-measurement scales and an optional pull
// of every camera centre towards a 3D GPS position.
//
// Blocks handed to the sparse Levenberg-Marquardt engine: a camera is 6
// parameters (position, incremental rotation; see GpsZBundleOptimizer.h), a
// point 3, and the shared block holds the parameters of every group side by
// side, group g from column g * parametersPerGroup:
//   mode 1: fx, fy | 2: + cx, cy | 3: + k1, k2 | 4: + p1, p2 |
//   0, other: none | -1: none, and the camera positions are held.
// A group with its keep-aspect flag set ties fy to fx through the aspect
// taken at construction: its fy column stays zero and its fy delta is
// ignored. The skew is never adjusted but takes part in the derivatives.
//
// Image measurement k (camera i of group g, point j, scale s_k): residual
// ((u - m0) / s_k, (v - m1) / s_k), followed by three zeros with the GPS term.
// With the GPS term on, the last n_c measurements are one GPS measurement per
// camera c: residual (0, 0, (C - G) ./ S) with G the GPS position and S its
// standard deviations; scales never divide GPS rows. The point index of a GPS
// measurement only has to be valid.
//
// Weights: GPS measurements are robust with the GPS threshold on the length
// of their three rows; image measurements on a fixed point take the
// fixed-point weight; other image measurements are robust with the image
// threshold (in the units of the scaled residual).
//
// Every list argument is held by reference and must outlive the optimizer;
// cameras, points, K list and distortion list hold the result after
// minimize(). Only the camera update runs on the parallel-for pool.

#include "bundle/BundleCameraUpdates.h"
#include "bundle/V3DSparseLevenbergOptimizer.h"

#include <vector>

namespace V3D {

// Shared parameters of one intrinsics group (mode 1: 2, 2: 4, 3: 6, 4: 8, else 0).
int gps3DParametersPerGroup(int mode);

class Gps3DBundleNOptimizerBase : public SparseLevenbergOptimizer {
 public:
  Gps3DBundleNOptimizerBase(double imageInlierThreshold, double gpsInlierThreshold, std::vector<CameraMatrix>& cameras,
                            std::vector<Vec3>& points, const std::vector<Vec2>& measurements,
                            const std::vector<float>& scales, const std::vector<int>& cameraOfMeasurement,
                            const std::vector<int>& pointOfMeasurement, int extraCameraParameters,
                            int sharedBlockSize, int fixedCameraCount, int fixedPointCount, bool byCenter,
                            bool useGps, double fixedPointWeight);

 protected:
  bool isGpsMeasurement(int k) const { return useGps_ && k >= measurementCount - cameraCount; }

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
  const std::vector<float>& scales_;
  SavedPoses saved_;
  double imageInlierThreshold_;
  double gpsInlierThreshold_;
  double parameterLength_;
  bool useGps_;
  bool byCenter_;
  double fixedPointWeight_;
};

class CommonInternalsGps3DBundleNOptimizer2 : public Gps3DBundleNOptimizerBase {
 public:
  CommonInternalsGps3DBundleNOptimizer2(int mode, double imageInlierThreshold, double gpsInlierThreshold,
                                        std::vector<Mat3>& Ks, const std::vector<bool>& keepAspect,
                                        std::vector<LensDistortion>& distortions, std::vector<CameraMatrix>& cameras,
                                        std::vector<Vec3>& points, const std::vector<Vec2>& measurements,
                                        const std::vector<float>& scales, const std::vector<int>& cameraOfMeasurement,
                                        const std::vector<int>& pointOfMeasurement,
                                        const std::vector<int>& cameraGroups, int fixedCameraCount,
                                        int fixedPointCount, bool byCenter, bool useGps,
                                        const std::vector<Vec3>& gpsPositions, const std::vector<Vec3>& gpsDeviations,
                                        double fixedPointWeight);

  // Pixel position of a world point in camera i with its group's K and distortion.
  Vec2 projectPoint(const Vec3& point, int camera) const;

 protected:
  void computeResiduals(VectorArray& residuals) override;
  void computeJacobianBlocks(DenseMatrix& ak, DenseMatrix& bk, DenseMatrix& ck, int camera, int point,
                             int k) override;
  void applySharedUpdates(const DenseVector& delta) override;
  void saveParameters() override;
  void restoreParameters() override;

  int mode_;
  int parametersPerGroup_;
  std::vector<Mat3>& Ks_;
  const std::vector<bool>& keepAspect_;
  std::vector<LensDistortion>& distortions_;
  std::vector<Mat3> savedKs_;
  std::vector<LensDistortion> savedDistortions_;
  std::vector<double> aspects_;
  const std::vector<int>& cameraGroups_;
  const std::vector<Vec3>& gpsPositions_;
  const std::vector<Vec3>& gpsDeviations_;
};

}  // namespace V3D

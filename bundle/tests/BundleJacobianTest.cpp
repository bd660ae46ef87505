// Analytic Jacobian blocks of the GPS-constrained optimizers against central
// differences of their residuals, over every parameter block and mode.

#include "bundle/Gps3DBundleOptimizer.h"
#include "bundle/GpsZBundleOptimizer.h"
#include "SyntheticBundleScene.h"

#include <gtest/gtest.h>

namespace {

using namespace V3D;

// Opens the protected engine slots of an optimizer for the test.
template <class Optimizer>
class JacobianProbe : public Optimizer {
 public:
  using Optimizer::Optimizer;
  using Optimizer::applyCameraUpdates;
  using Optimizer::applyPointUpdates;
  using Optimizer::applySharedUpdates;
  using Optimizer::computeJacobianBlocks;
  using Optimizer::computeResiduals;
  using Optimizer::computeWeights;
  using Optimizer::restoreParameters;
  using Optimizer::saveParameters;
};

// Measurement k pairs camera cams[k] with point pts[k]; the tests append extra GPS or height
// measurements to these same three parallel lists.
struct Scene {
  std::vector<CameraMatrix> cameras;
  std::vector<Vec3> points;
  std::vector<Vec2> measurements;
  std::vector<int> cams, pts;
};

// Three cameras seeing four points (all pairs), in normalised units.
Scene smallScene(unsigned seed) {
  // A fixed seed gives each test the same scene on every run, so a failure can be reproduced.
  std::mt19937 rng(seed);
  Scene s;
  for (int i = 0; i < 3; ++i)
    s.cameras.push_back(bundle_test::lookingDown(Vec3(10.0 * i - 10, 3.0 * i, 80), rng, 0.1));
  s.points = bundle_test::groundPoints(4, 20, 20, 5, rng);
  std::uniform_real_distribution<double> u(-0.05, 0.05);
  // Every camera sees every point, in camera-major order, so measurement k belongs to camera k / 4
  // and point k % 4.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) {
      s.cams.push_back(i);
      s.pts.push_back(j);
      // The measurements are random values in ±0.05 rather than projections, so the residuals at
      // which the derivatives are taken are not zero.
      s.measurements.push_back(Vec2{u(rng), u(rng)});
    }
  return s;
}

// Compares every block of every measurement with central differences of
// computeResiduals, perturbing one parameter at a time through the update
// slots and restoring it through save/restore.
template <class P>
void expectJacobiansMatch(P& probe, int measurementSize, int sharedSize, bool skipPositionColumns,
                          const std::vector<int>& rowsToCheck) {
  // The count includes any GPS or height measurements the caller appended to the scene.
  const int m = probe.measurementCount;
  VectorArray plus(m, measurementSize), minus(m, measurementSize);
  // The camera blocks have 6 columns and the point blocks 3, one of each per measurement.
  MatrixBlockArray a(m, measurementSize, 6), b(m, measurementSize, 3);
  std::vector<DenseMatrix> shared;
  for (int k = 0; k < m; ++k) {
    DenseMatrix ck(measurementSize, sharedSize);
    DenseMatrix& ak = a[k];
    DenseMatrix& bk = b[k];
    // The analytic blocks are taken once, at the unperturbed parameters, before any of the loops
    // below move them.
    probe.computeJacobianBlocks(ak, bk, ck, probe.cameraOfMeasurement[k], probe.pointOfMeasurement[k], k);
    shared.push_back(ck);
  }
  // With a central difference the truncation error is of order h squared, about 1e-10, well under
  // the 1e-6 tolerance.
  const double h = 1e-5;  // large enough for a central difference of the rotation
  // The caller must already have filled minus at -h and applied +h; compare fills plus itself. The
  // tolerance is absolute 1e-6 below |numeric| = 1 and relative above it.
  auto compare = [&](const char* block, int index, int column, auto analytic) {
    probe.computeResiduals(plus);  // filled by the caller's perturbation
    for (int k = 0; k < m; ++k)
      for (int r : rowsToCheck) {
        // For example, plus - minus = 3e-5 gives 3e-5 / 2e-5 = 1.5.
        const double numeric = (plus[k][r] - minus[k][r]) / (2 * h);
        const double value = analytic(k, r);
        EXPECT_NEAR(value, numeric, 1e-6 * std::max(1.0, std::fabs(numeric)))
            << block << " " << index << " column " << column << " measurement " << k << " row " << r;
      }
  };

  VectorArray cameraDeltas(probe.cameraCount, 6), pointDeltas(probe.pointCount, 3);
  DenseVector sharedDelta(sharedSize);
  // Each update slot applies its whole delta array, so the delta left over from the previous
  // column must be cleared first.
  auto zeroDeltas = [&] {
    setAllEntries(sharedDelta, 0.0);
    for (int i = 0; i < probe.cameraCount; ++i) setAllEntries(cameraDeltas[i], 0.0);
    for (int j = 0; j < probe.pointCount; ++j) setAllEntries(pointDeltas[j], 0.0);
  };
  // With skipPositionColumns, as the callers set it for mode -1, only columns 3 to 5 of each
  // camera block are checked.
  for (int i = 0; i < probe.cameraCount; ++i)
    for (int col = skipPositionColumns ? 3 : 0; col < 6; ++col) {
      // The first restore returns to the base before +h is applied, so +h is not added on top of
      // -h. The second restore leaves the base for the next column.
      probe.saveParameters();
      zeroDeltas();
      cameraDeltas[i][col] = -h;
      probe.applyCameraUpdates(cameraDeltas);
      probe.computeResiduals(minus);
      probe.restoreParameters();
      cameraDeltas[i][col] = h;
      probe.applyCameraUpdates(cameraDeltas);
      // Measurements of other cameras must not change, so their expected derivative is zero.
      compare("camera", i, col, [&](int k, int r) { return probe.cameraOfMeasurement[k] == i ? a[k](r, col) : 0.0; });
      probe.restoreParameters();
    }
  for (int j = 0; j < probe.pointCount; ++j)
    for (int col = 0; col < 3; ++col) {
      probe.saveParameters();
      zeroDeltas();
      pointDeltas[j][col] = -h;
      probe.applyPointUpdates(pointDeltas);
      probe.computeResiduals(minus);
      probe.restoreParameters();
      pointDeltas[j][col] = h;
      probe.applyPointUpdates(pointDeltas);
      compare("point", j, col, [&](int k, int r) { return probe.pointOfMeasurement[k] == j ? b[k](r, col) : 0.0; });
      probe.restoreParameters();
    }
  for (int col = 0; col < sharedSize; ++col) {
    probe.saveParameters();
    zeroDeltas();
    sharedDelta[col] = -h;
    probe.applySharedUpdates(sharedDelta);
    probe.computeResiduals(minus);
    probe.restoreParameters();
    sharedDelta[col] = h;
    probe.applySharedUpdates(sharedDelta);
    // A shared parameter can move every measurement, so no block is masked to zero.
    compare("shared", 0, col, [&](int k, int r) { return shared[k](r, col); });
    probe.restoreParameters();
  }
}

TEST(GpsZBundleOptimizer, JacobiansMatchCentralDifferences) {
  for (int mode : {-1, 0, 1, 2, 3, 4}) {
    for (bool byCenter : {true, false}) {
      for (bool gpsHeight : {false, true}) {
        // With byCenter false, the gpsHeight case is skipped.
        if (gpsHeight && !byCenter) continue;  // height rows are centre derivatives
        SCOPED_TRACE(testing::Message() << "mode " << mode << " byCenter " << byCenter << " gps " << gpsHeight);
        Scene s = smallScene(17);
        std::vector<double> heights;
        if (gpsHeight) {
          for (int i = 0; i < 3; ++i) {
            // The heights sit -1, 0.5 and 2 off the true centre heights, so the height residuals
            // are not zero.
            heights.push_back(s.cameras[i].cameraCenter().z() + 1.5 * i - 1);
            // Each camera gets one height measurement, appended after the image measurements on
            // point 0 with a zero image value; its residual is checked in row 2.
            s.cams.push_back(i);
            s.pts.push_back(0);
            s.measurements.emplace_back(0, 0);
          }
        }
        Mat3 K;
        K << 1, 0.01, 0.02, 0, 1.07, -0.03, 0, 0, 1;  // skew and non-square pixels
        LensDistortion distortion{-0.08, 0.02, 0.003, -0.002};
        JacobianProbe<CommonInternalsGpsZBundleOptimizer> probe(mode, 0.01, K, distortion, s.cameras, s.points,
                                                        s.measurements, s.cams, s.pts, 0, 0, byCenter, gpsHeight, 1.0,
                                                        heights, 0.7);
        // With gpsHeight, measurementSize is 3 and row 2 is added to the rows that are checked.
        std::vector<int> rows = {0, 1};
        if (gpsHeight) rows.push_back(2);
        expectJacobiansMatch(probe, gpsHeight ? 3 : 2, gpsZSharedBlockSize(mode), mode == -1, rows);
      }
    }
  }
}

TEST(Gps3DBundleOptimizer, JacobiansMatchCentralDifferences) {
  for (int mode : {-1, 0, 1, 2, 3, 4}) {
    for (bool keepAspect : {false, true}) {
      for (bool gps : {false, true}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " keepAspect " << keepAspect << " gps " << gps);
        Scene s = smallScene(23);
        std::vector<float> scales;
        // Image measurements 0, 3, 6 and 9 get scale 2, so the scaled residual rows are checked
        // too.
        for (size_t k = 0; k < s.cams.size(); ++k) scales.push_back(k % 3 == 0 ? 2.0f : 1.0f);
        std::vector<Vec3> gpsPositions, gpsDeviations;
        for (int i = 0; i < 3; ++i) {
          // The GPS positions are offset by (0.5, -0.3, i) from the true centres, so the GPS
          // residuals are not zero.
          gpsPositions.push_back(s.cameras[i].cameraCenter() + Vec3(0.5, -0.3, 1.0 * i));
          gpsDeviations.emplace_back(0.5, 0.7, 1.5);
        }
        if (gps) {
          for (int i = 0; i < 3; ++i) {
            s.cams.push_back(i);
            s.pts.push_back(i);
            s.measurements.emplace_back(0, 0);
            scales.push_back(3.0f);  // must not divide GPS rows
          }
        }
        std::vector<Mat3> Ks(2);
        Ks[0] << 1, 0.01, 0.02, 0, 1.07, -0.03, 0, 0, 1;
        Ks[1] << 1, 0, -0.01, 0, 0.95, 0.02, 0, 0, 1;
        const std::vector<bool> keep = {keepAspect, keepAspect};
        std::vector<LensDistortion> distortions = {{-0.08, 0.02, 0.003, -0.002}, {0.05, -0.01, -0.001, 0.002}};
        // Camera 0 is in group 0 and cameras 1 and 2 are in group 1; the shared block is therefore
        // two groups' parameters wide.
        const std::vector<int> groups = {0, 1, 1};
        JacobianProbe<CommonInternalsGps3DBundleNOptimizer2> probe(mode, 0.01, 1.0, Ks, keep, distortions, s.cameras, s.points,
                                                           s.measurements, scales, s.cams, s.pts, groups, 0, 0, true,
                                                           gps, gpsPositions, gpsDeviations, 1.0);
        std::vector<int> rows = {0, 1};
        // The GPS residual uses rows 2 to 4 of a measurement of size 5.
        if (gps) rows.insert(rows.end(), {2, 3, 4});
        expectJacobiansMatch(probe, gps ? 5 : 2, gps3DParametersPerGroup(mode) * 2, mode == -1, rows);
      }
    }
  }
}

}  // namespace

/*
 * Tests the sparse Levenberg optimizer through a toy subclass. Its residuals, Jacobian blocks,
 * updates and save/restore are small closed forms that also count their calls. ToyProblem builds
 * exact observations from random true values, perturbs the starting values and fixes camera 0. The
 * tests then run minimize() and check the status, the call counts, the damping state and the
 * distance to the truth. The last two tests call the normal-equation setup directly. They compare
 * its permuted LDL factorisation with a dense solve and its block bookkeeping with hand-counted
 * patterns.
 */
#include "bundle/SuiteSparseLdl.h"
#include "bundle/V3DSparseLevenbergOptimizer.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using V3D::DenseMatrix;
using V3D::DenseVector;
using V3D::VectorArray;

// A small nonlinear problem with a known optimum and no gauge freedom.
// Camera c has (s, o), point j has x, the shared block is (h0, h1); every
// camera sees every point, and each observation has two rows:
//   e0 = s x + o + h0 x^2 - obs0,   e1 = o x + h1 - obs1.
// Camera 0 is the reference (s = 1, o = 0), held fixed by default.
struct ToyTruth {
  // True values: s and o for each camera, x for each point.
  std::vector<double> s, o, x;
  double h0 = 0.1, h1 = 0.3;
};

class ToyOptimizer : public V3D::SparseLevenbergOptimizer {
 public:
  // The sizes passed to the base match the toy: two residual rows, two parameters per camera, one
  // per point and two shared.
  ToyOptimizer(int cameras, int points, const std::vector<int>& cams, const std::vector<int>& pts)
      : SparseLevenbergOptimizer(2, cameras, 2, points, 1, 2, cams, pts) {}

  std::vector<double> s, o, x;
  double h[2] = {0, 0};
  std::vector<double> obs0, obs1;

  int residualCalls = 0, jacobianCalls = 0, saveCalls = 0, restoreCalls = 0, updateCalls = 0;
  int poisonTrials = 0;  // this many trial evaluations return NaN
  // Set by any apply*Updates call and cleared by the next residual evaluation, so only an
  // evaluation that follows an update can be poisoned. The first evaluation at the start never is.
  bool inTrial = false;

  // The tests treat the lowest-indexed cameras, points and shared parameters as the fixed ones and
  // set those to their true values.
  void setFixedCounts(int cameras, int points, int shared) {
    fixedCameraCount = cameras;
    fixedPointCount = points;
    fixedSharedCount = shared;
  }

 protected:
  void computeResiduals(VectorArray& residuals) override {
    ++residualCalls;
    const bool poison = inTrial && poisonTrials > 0;
    // Counts evaluations, not measurements: one poisoned trial uses up one unit.
    if (poison) --poisonTrials;
    inTrial = false;
    for (int k = 0; k < measurementCount; ++k) {
      const int c = cameraOfMeasurement[k], j = pointOfMeasurement[k];
      residuals[k][0] = s[c] * x[j] + o[c] + h[0] * x[j] * x[j] - obs0[k];
      residuals[k][1] = o[c] * x[j] + h[1] - obs1[k];
      // One NaN row is enough to make the squared residual norm non-finite.
      if (poison) residuals[k][0] = std::numeric_limits<double>::quiet_NaN();
    }
  }
  // Derivatives of e0 and e1: a holds them with respect to (s, o), b with respect to x, and c with
  // respect to (h0, h1). The unnamed index is unused.
  void computeJacobianBlocks(DenseMatrix& a, DenseMatrix& b, DenseMatrix& c, int cam, int pt, int) override {
    ++jacobianCalls;
    const double xj = x[pt];
    a(0, 0) = xj, a(0, 1) = 1, a(1, 0) = 0, a(1, 1) = xj;
    b(0, 0) = s[cam] + 2 * h[0] * xj, b(1, 0) = o[cam];
    c(0, 0) = xj * xj, c(0, 1) = 0, c(1, 0) = 0, c(1, 1) = 1;
  }
  // Euclidean norm over every parameter, fixed ones included.
  double parameterNorm() override {
    double sum = h[0] * h[0] + h[1] * h[1];
    for (size_t i = 0; i < s.size(); ++i) sum += s[i] * s[i] + o[i] * o[i];
    for (double v : x) sum += v * v;
    return std::sqrt(sum);
  }
  void applyCameraUpdates(const VectorArray& d) override {
    ++updateCalls;
    inTrial = true;
    // Adds to every camera, fixed ones included. The fixed-camera cases below reach 1e-8 only if
    // their entries in d are zero.
    for (int c = 0; c < cameraCount; ++c) s[c] += d[c][0], o[c] += d[c][1];
  }
  void applyPointUpdates(const VectorArray& d) override {
    ++updateCalls;
    inTrial = true;
    for (int j = 0; j < pointCount; ++j) x[j] += d[j][0];
  }
  void applySharedUpdates(const DenseVector& d) override {
    ++updateCalls;
    inTrial = true;
    h[0] += d[0], h[1] += d[1];
  }
  void saveParameters() override {
    ++saveCalls;
    // Four vectors: s, o, x and the two shared values.
    saved = {s, o, x, {h[0], h[1]}};
  }
  void restoreParameters() override {
    ++restoreCalls;
    // Relies on an earlier saveParameters call, since saved is empty until then.
    s = saved[0], o = saved[1], x = saved[2], h[0] = saved[3][0], h[1] = saved[3][1];
  }

 private:
  std::vector<std::vector<double>> saved;
};

struct ToyProblem {
  ToyTruth truth;
  std::vector<int> cams, pts;
  std::unique_ptr<ToyOptimizer> optimizer;

  // Camera 0's truth is s = 1, o = 0 and it is never perturbed. The comma operator sequences each
  // pair of draws left to right, so a seed always gives the same problem.
  ToyProblem(int cameras, int points, double perturbation, unsigned seed = 3) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int c = 0; c < cameras; ++c) {
      truth.s.push_back(c == 0 ? 1.0 : 1 + 0.2 * u(rng));
      truth.o.push_back(c == 0 ? 0.0 : 1 + 0.5 * u(rng));
    }
    for (int j = 0; j < points; ++j) truth.x.push_back(2 * u(rng));
    // Every camera sees every point: measurement k is camera k / points and point k % points.
    for (int c = 0; c < cameras; ++c)
      for (int j = 0; j < points; ++j) cams.push_back(c), pts.push_back(j);
    optimizer = std::make_unique<ToyOptimizer>(cameras, points, cams, pts);
    ToyOptimizer& t = *optimizer;
    for (size_t k = 0; k < cams.size(); ++k) {
      const double xj = truth.x[pts[k]];
      // Observations are computed from the truth, so all residuals are zero there.
      t.obs0.push_back(truth.s[cams[k]] * xj + truth.o[cams[k]] + truth.h0 * xj * xj);
      t.obs1.push_back(truth.o[cams[k]] * xj + truth.h1);
    }
    t.s = truth.s, t.o = truth.o, t.x = truth.x;
    t.h[0] = truth.h0, t.h[1] = truth.h1;
    for (int c = 1; c < cameras; ++c) t.s[c] += perturbation * u(rng), t.o[c] += perturbation * u(rng);
    for (double& v : t.x) v += perturbation * u(rng);
    // h0 gets a tenth of the perturbation because it multiplies x^2, with |x| up to 2.
    t.h[0] += perturbation * 0.1 * u(rng), t.h[1] += perturbation * u(rng);
    t.setFixedCounts(1, 0, 0);
  }

  // Largest absolute deviation over all parameters.
  double maxError() const {
    const ToyOptimizer& t = *optimizer;
    double e = std::max(std::fabs(t.h[0] - truth.h0), std::fabs(t.h[1] - truth.h1));
    for (size_t c = 0; c < truth.s.size(); ++c)
      e = std::max({e, std::fabs(t.s[c] - truth.s[c]), std::fabs(t.o[c] - truth.o[c])});
    for (size_t j = 0; j < truth.x.size(); ++j) e = std::max(e, std::fabs(t.x[j] - truth.x[j]));
    return e;
  }
};

TEST(SparseLevenbergOptimizer, DampingRules) {
  struct Case { double rho, factor; };
  // The factors fit max(1/3, 1 - (2 rho - 1)^3). For example, rho = 0.75 gives 1 - 0.5^3 = 0.875,
  // and rho = 0 gives 2. Each case also resets the growth to 2.
  const Case cases[] = {{1.0, 1.0 / 3}, {0.5, 1.0}, {0.75, 0.875}, {0.0, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rho);
    V3D::LevenbergOptimizerCommon common;
    common.lambda = 1;
    common.dampingGrowth = 16;
    common.lowerDamping(c.rho);
    EXPECT_DOUBLE_EQ(common.lambda, c.factor);
    EXPECT_EQ(common.dampingGrowth, 2.0);
  }
  V3D::LevenbergOptimizerCommon common;
  common.lambda = 1;
  // lambda is multiplied by the growth and the growth doubles: 1 becomes 2 with growth 4, then 8
  // with growth 8.
  common.raiseDamping();
  EXPECT_EQ(common.lambda, 2.0);
  EXPECT_EQ(common.dampingGrowth, 4.0);
  common.raiseDamping();
  EXPECT_EQ(common.lambda, 8.0);
  EXPECT_EQ(common.dampingGrowth, 8.0);
  common.lambda = 2e-10;
  // The expected 1e-10 rather than 2e-10/3 shows a floor on lambda.
  common.lowerDamping(1.0);
  EXPECT_EQ(common.lambda, 1e-10);
}

TEST(SparseLevenbergOptimizer, ReachesKnownOptimum) {
  struct Case { const char* name; int fixedCameras, fixedPoints, fixedShared; };
  const Case cases[] = {
      {"reference camera fixed", 1, 0, 0},
      {"two cameras and two points fixed", 2, 2, 0},
      {"first shared parameter fixed", 1, 0, 1},
      {"shared only", 5, 12, 0},  // every measurement on a fixed camera and a fixed point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToyProblem problem(5, 12, 0.2);
    ToyOptimizer& t = *problem.optimizer;
    // Replaces the single fixed camera set by ToyProblem.
    t.setFixedCounts(c.fixedCameras, c.fixedPoints, c.fixedShared);
    // Fixed parameters sit at their true values.
    for (int cam = 0; cam < c.fixedCameras; ++cam) t.s[cam] = problem.truth.s[cam], t.o[cam] = problem.truth.o[cam];
    for (int j = 0; j < c.fixedPoints; ++j) t.x[j] = problem.truth.x[j];
    // Only h0 is fixed when one shared parameter is.
    if (c.fixedShared > 0) t.h[0] = problem.truth.h0;
    t.iterationLimit = 100;
    t.minimize();
    // Exact data: the gradient vanishes, or the step does first.
    EXPECT_NE(t.resultStatus, V3D::LEVENBERG_OPTIMIZER_TIMEOUT);
    EXPECT_LT(t.currentIteration, 30);
    EXPECT_LT(problem.maxError(), 1e-8);
  }
}

TEST(SparseLevenbergOptimizer, StopsInTheGivenOrder) {
  {  // At the optimum: converged after one residual evaluation, nothing changed.
    // A perturbation of 0 starts at the exact optimum, so every residual is zero.
    ToyProblem problem(3, 6, 0.0);
    ToyOptimizer& t = *problem.optimizer;
    t.minimize();
    EXPECT_EQ(t.resultStatus, V3D::LEVENBERG_OPTIMIZER_CONVERGED);
    EXPECT_EQ(t.residualCalls, 1);
    EXPECT_EQ(t.saveCalls, 0);
    EXPECT_EQ(t.updateCalls, 0);
  }
  {  // A huge step threshold stops before any update.
    ToyProblem problem(3, 6, 0.1);
    ToyOptimizer& t = *problem.optimizer;
    const std::vector<double> before = t.x;
    // The first step is far below 1e6, so the run stops before saving or changing anything.
    t.stepStopThreshold = 1e6;
    t.minimize();
    EXPECT_EQ(t.resultStatus, V3D::LEVENBERG_OPTIMIZER_SMALL_UPDATE);
    EXPECT_EQ(t.saveCalls, 0);
    EXPECT_EQ(t.x, before);
  }
  {  // The iteration limit.
    ToyProblem problem(3, 6, 0.3);
    ToyOptimizer& t = *problem.optimizer;
    t.iterationLimit = 1;
    t.minimize();
    EXPECT_EQ(t.resultStatus, V3D::LEVENBERG_OPTIMIZER_TIMEOUT);
    EXPECT_EQ(t.currentIteration, 1);
  }
  {  // Limit 0: timeout without evaluating anything.
    ToyProblem problem(3, 6, 0.3);
    ToyOptimizer& t = *problem.optimizer;
    t.iterationLimit = 0;
    t.minimize();
    EXPECT_EQ(t.resultStatus, V3D::LEVENBERG_OPTIMIZER_TIMEOUT);
    EXPECT_EQ(t.residualCalls, 0);
    // The call must still build the column permutation although it evaluates nothing.
    EXPECT_FALSE(t.columnPermutation.empty());  // the structure is still built
  }
  {  // Nothing free: converged at once, no virtual operation called.
    ToyProblem problem(3, 6, 0.3);
    ToyOptimizer& t = *problem.optimizer;
    // All three cameras, all six points and both shared parameters are fixed.
    t.setFixedCounts(3, 6, 2);
    t.minimize();
    EXPECT_EQ(t.resultStatus, V3D::LEVENBERG_OPTIMIZER_CONVERGED);
    EXPECT_EQ(t.residualCalls + t.jacobianCalls + t.saveCalls, 0);
  }
}

TEST(SparseLevenbergOptimizer, TraceLines) {
  // optimizerLogLevel is global; the destructor sets it back to 0 when the test returns, also
  // after a failed ASSERT.
  struct LevelScope {
    ~LevelScope() { V3D::optimizerLogLevel = 0; }
  } restore;
  {  // Limit 0 at level 2: the LDL size line, no iteration line, the leaving line.
    ToyProblem problem(3, 6, 0.3);
    V3D::optimizerLogLevel = 2;
    problem.optimizer->iterationLimit = 0;
    // The optimizer's trace goes to stdout, which is captured up to GetCapturedStdout.
    testing::internal::CaptureStdout();
    problem.optimizer->minimize();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SparseLevenbergOptimizer: Nonzeros in LDL decomposition: "), std::string::npos);
    EXPECT_EQ(out.find("currentIteration"), std::string::npos);
    EXPECT_NE(out.find("Leaving SparseLevenbergOptimizer::minimize().\n"), std::string::npos);
  }
  {  // Level 1: the residual line of each evaluation, nothing of level 2.
    ToyProblem problem(3, 6, 0.3);
    V3D::optimizerLogLevel = 1;
    problem.optimizer->iterationLimit = 2;
    testing::internal::CaptureStdout();
    problem.optimizer->minimize();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SparseLevenbergOptimizer: |residual|^2 = "), std::string::npos);
    EXPECT_EQ(out.find("Leaving"), std::string::npos);
  }
  {  // Initial lambda: the factor times the largest diagonal entry of J^T J.
    ToyProblem problem(3, 6, 0.3);
    V3D::optimizerLogLevel = 2;
    problem.optimizer->iterationLimit = 1;
    // The factor is set explicitly so that the initial-lambda line is printed.
    problem.optimizer->initialDampingFactor = 1e-3;
    testing::internal::CaptureStdout();
    problem.optimizer->minimize();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SparseLevenbergOptimizer: initial lambda = "), std::string::npos);
    EXPECT_NE(out.find("; max diagonal element found at "), std::string::npos);
  }
}

TEST(SparseLevenbergOptimizer, RejectedStepRedampsWithoutReevaluation) {
  ToyProblem problem(4, 8, 0.2);
  ToyOptimizer& t = *problem.optimizer;
  // With a limit of 1 the only trial is the poisoned one. It is rejected, restored once and x ends
  // where it started.
  t.poisonTrials = 1;  // the first trial has non-finite residuals
  t.iterationLimit = 1;
  const std::vector<double> before = t.x;
  t.minimize();
  EXPECT_EQ(t.restoreCalls, 1);
  EXPECT_EQ(t.x, before);
  const double growth = t.dampingGrowth;
  // A single raiseDamping call takes the growth from 2 to 4.
  EXPECT_EQ(growth, 4.0);

  // Second iteration after the rejection: no derivative evaluation.
  ToyProblem again(4, 8, 0.2);
  ToyOptimizer& u = *again.optimizer;
  u.poisonTrials = 1;
  u.iterationLimit = 2;
  u.minimize();
  // One evaluation at the start plus one per trial, and no evaluation after the rejection.
  EXPECT_EQ(u.residualCalls, 3);  // derivatives once, two trials
  EXPECT_EQ(u.jacobianCalls, int(again.cams.size()));  // once, in the first iteration
  EXPECT_EQ(u.restoreCalls, 1);
  // One save before each of the two trials.
  EXPECT_EQ(u.saveCalls, 2);

  // And it still reaches the optimum.
  ToyProblem full(4, 8, 0.2);
  // Three rejected trials in a row still end at the exact optimum.
  full.optimizer->poisonTrials = 3;
  full.optimizer->iterationLimit = 100;
  full.optimizer->minimize();
  EXPECT_EQ(full.optimizer->resultStatus, V3D::LEVENBERG_OPTIMIZER_CONVERGED);
  EXPECT_LT(full.maxError(), 1e-8);
}

TEST(SparseLevenbergOptimizer, FailedFactorisationCountsAsRejection) {
  // A point that no measurement sees gives a zero column; with no damping the
  // pivot is exactly zero and every attempt fails.
  ToyProblem problem(3, 5, 0.2);
  std::vector<int> cams = problem.cams, pts = problem.pts;
  // Six points but the five-point measurement lists, so point 5 has no measurement and its column
  // is zero.
  ToyOptimizer t(3, 6, cams, pts);
  t.s = problem.optimizer->s, t.o = problem.optimizer->o, t.x = problem.optimizer->x;
  t.x.push_back(0.5);
  t.h[0] = problem.optimizer->h[0], t.h[1] = problem.optimizer->h[1];
  t.obs0 = problem.optimizer->obs0, t.obs1 = problem.optimizer->obs1;
  t.setFixedCounts(1, 0, 0);
  // A factor of 0 gives lambda 0, so the damping cannot lift the zero pivot.
  t.initialDampingFactor = 0;
  t.iterationLimit = 3;
  t.minimize();
  EXPECT_EQ(t.resultStatus, V3D::LEVENBERG_OPTIMIZER_TIMEOUT);
  EXPECT_EQ(t.residualCalls, 1);
  EXPECT_EQ(t.saveCalls, 0);
  EXPECT_EQ(t.restoreCalls, 0);
  // Three failed factorisations, one per iteration, each raise the damping: the growth goes 2, 4,
  // 8, 16. The absence of save and restore calls shows that nothing was tried.
  EXPECT_EQ(t.dampingGrowth, 16.0);
}

// Solves the structure of a random block problem with random block values and
// compares with a dense solve of the same unpermuted system.
TEST(SparseNormalEquations, OrderedFactorisationMatchesDenseSolve) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_int_distribution<int> pickCamera(0, 5), pickPoint(0, 29);
  std::vector<int> cams, pts;
  // Random pairs may repeat and may leave points unseen; the next loop adds one measurement for
  // each point.
  for (int k = 0; k < 120; ++k) cams.push_back(pickCamera(rng)), pts.push_back(pickPoint(rng));
  for (int j = 0; j < 30; ++j) cams.push_back(j % 6), pts.push_back(j);  // every point seen
  for (int fixedShared : {0, 1}) {
    SCOPED_TRACE(fixedShared);
    ToyOptimizer t(6, 30, cams, pts);
    // With one camera and two points fixed, 5 cameras and 28 points are free, which matches the
    // block array sizes below.
    t.setFixedCounts(1, 2, fixedShared);
    t.setupNormalEquations();
    std::vector<std::pair<int, int>> nonZeros;
    t.listNonZeroBlocks(nonZeros);
    const int n = t.columnCount();
    // The permutation has a trailing entry n that maps to itself, and so does its inverse.
    EXPECT_EQ(t.columnPermutation.back(), n);
    EXPECT_EQ(t.inversePermutation[n], n);

    // Random symmetric blocks with a dominant diagonal.
    const int a = 2, b = 1, freeShared = 2 - fixedShared;
    // One W block per free camera-point pair. z couples the free shared parameters with each
    // other, x couples cameras with them and y couples points with them.
    V3D::MatrixBlockArray uBlocks(5, a, a), vBlocks(28, b, b), wBlocks(uint32_t(t.blockPairs.size()), a, b);
    DenseMatrix z(freeShared, freeShared), x(5 * a, freeShared), y(28 * b, freeShared);
    auto symmetric = [&](DenseMatrix& m) {
      for (uint32_t r = 0; r < m.rows(); ++r)
        for (uint32_t c = r; c < m.cols(); ++c) m(r, c) = m(c, r) = (r == c ? 50 + u(rng) : u(rng));
    };
    auto random = [&](DenseMatrix& m) {
      for (uint32_t i = 0; i < m.rows() * m.cols(); ++i) m.data()[i] = u(rng);
    };
    for (int i = 0; i < 5; ++i) symmetric(uBlocks[i]);
    for (int j = 0; j < 28; ++j) symmetric(vBlocks[j]);
    for (uint32_t p = 0; p < wBlocks.count(); ++p) random(wBlocks[p]);
    symmetric(z);
    random(x);
    random(y);
    t.fillNormalEquations(uBlocks, vBlocks, wBlocks, z, x, y);

    // The dense system, from the unpermuted list and the written values.
    Eigen::MatrixXd dense = Eigen::MatrixXd::Zero(n, n);
    for (size_t e = 0; e < nonZeros.size(); ++e) {
      // destination[e] is the slot in values for the e-th unpermuted nonzero. The list holds one
      // triangle, so both mirror entries are written.
      const double value = t.normalMatrix.values[t.normalMatrix.destination[e]];
      dense(nonZeros[e].first, nonZeros[e].second) = value;
      dense(nonZeros[e].second, nonZeros[e].first) = value;
    }
    Eigen::VectorXd rhs = Eigen::VectorXd::Random(n);
    const Eigen::VectorXd expected = dense.ldlt().solve(rhs);

    // ldlColumnStarts[n] is the total nonzero count of L, which sizes its index and value arrays.
    std::vector<int> li(t.ldlColumnStarts[n]), pattern(n), flag(n);
    std::vector<double> lx(t.ldlColumnStarts[n]), d(n), work(n), xs(n);
    // SuiteSparse ldl_numeric returns n on success. It gets null permutation pointers because the
    // stored matrix is already in permuted order.
    ASSERT_EQ(ldl_numeric(n, t.normalMatrix.columnStarts.data(), t.normalMatrix.rowIndices.data(),
                          t.normalMatrix.values.data(), t.ldlColumnStarts.data(), t.ldlParent.data(),
                          t.ldlColumnCounts.data(), li.data(), lx.data(), d.data(), work.data(), pattern.data(),
                          flag.data(), nullptr, nullptr),
              n);
    // The right-hand side goes into permuted order before the L, D and L^T solves. The solution
    // comes out in the same order, so it is compared through the permutation.
    for (int p = 0; p < n; ++p) xs[p] = rhs[t.columnPermutation[p]];
    ldl_lsolve(n, xs.data(), t.ldlColumnStarts.data(), li.data(), lx.data());
    ldl_dsolve(n, xs.data(), d.data());
    ldl_ltsolve(n, xs.data(), t.ldlColumnStarts.data(), li.data(), lx.data());
    for (int p = 0; p < n; ++p) EXPECT_NEAR(xs[p], expected[t.columnPermutation[p]], 1e-10);
  }
}

TEST(SparseNormalEquations, BlockPairsAndPatternEdges) {
  // Measurements 0 and 2 share a pair; 1 has a fixed camera; 3 a fixed point.
  const std::vector<int> cams = {1, 0, 1, 2};
  const std::vector<int> pts = {1, 1, 1, 0};
  ToyOptimizer t(3, 2, cams, pts);
  t.setFixedCounts(1, 1, 2);
  t.setupNormalEquations();
  ASSERT_EQ(t.blockPairs.size(), 1u);
  EXPECT_EQ(t.blockPairs[0], std::make_pair(0, 0));
  EXPECT_EQ(t.blockPairIndex, (std::vector<int>{0, -1, 0, -1}));

  // One free camera of six parameters and nothing else: 21 stored entries.
  class OneCamera : public V3D::SparseLevenbergOptimizer {
   public:
    // One camera of six parameters and one point of three with no shared block. With the point
    // fixed, only the camera's six columns remain: 6 * 7 / 2 = 21 entries of one triangle. The
    // permutation is the identity plus the trailing entry 6.
    OneCamera(const std::vector<int>& c, const std::vector<int>& p) : SparseLevenbergOptimizer(2, 1, 6, 1, 3, 0, c, p) {
      fixedPointCount = 1;
    }
    void computeResiduals(VectorArray&) override {}
    void computeJacobianBlocks(DenseMatrix&, DenseMatrix&, DenseMatrix&, int, int, int) override {}
    double parameterNorm() override { return 0; }
    void applyCameraUpdates(const VectorArray&) override {}
    void applyPointUpdates(const VectorArray&) override {}
    void applySharedUpdates(const DenseVector&) override {}
    void saveParameters() override {}
    void restoreParameters() override {}
  };
  const std::vector<int> one = {0}, zero = {0};
  OneCamera single(one, zero);
  single.setupNormalEquations();
  EXPECT_EQ(single.normalMatrix.nonZeroCount(), 21);
  EXPECT_EQ(single.columnPermutation, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

}  // namespace

#pragma once
// Sparse Levenberg-Marquardt engine of the bundle adjuster.
//
// Parameters fall into camera blocks, point blocks and one shared block (the
// intrinsics); every measurement depends on one camera, one point and the
// shared block. A derived optimizer supplies residuals, weights, Jacobian
// blocks and the parameter updates through the virtual operations; minimize()
// forms the damped normal equations (J^T J + lambda diag) delta = J^T e over
// all free parameters, orders the block graph with COLAMD's symamd, factorises
// with LDL^T, judges the step by the gain ratio rho and adapts lambda:
// after a good step lambda *= max(1/3, 1 - (2 rho - 1)^3) (at least 1e-10);
// after a bad one lambda *= growth and growth doubles.
//
// The first fixedCameraCount cameras, fixedPointCount points and
// fixedSharedCount shared parameters are held; a derived optimizer sets these
// counts in its constructor.
//
// Stops: CONVERGED when the largest gradient entry falls below
// gradientStopThreshold (or nothing is free), SMALL_UPDATE when
// |delta| < stepStopThreshold (|params| + stepStopThreshold), TIMEOUT when
// iterationLimit iterations ran. On return the derived optimizer holds the
// last accepted parameters. A rejected step (rho <= 0 or not a number, which
// includes non-finite trial residuals, or a zero pivot in the factorisation)
// is undone and only re-damped and re-solved: no residuals or Jacobians are
// evaluated for the next attempt.
//
// With optimizerLogLevel >= 1 the engine prints its residual line and the LDL
// size line to standard output; with >= 2 its step-by-step trace.
//
// minimize() runs on the calling thread; the progress callback is called there
// at the start of every iteration.

#include "bundle/CompressedColumnMatrix.h"
#include "bundle/V3DDenseMatrix.h"

#include <functional>
#include <utility>
#include <vector>

namespace V3D {

enum {
  LEVENBERG_OPTIMIZER_TIMEOUT = 0,
  LEVENBERG_OPTIMIZER_SMALL_UPDATE = 1,
  LEVENBERG_OPTIMIZER_CONVERGED = 2,
};

// The status name the scene logs ("LEVENBERG_OPTIMIZER_CONVERGED", ...);
// empty for an unknown value.
const char* levenbergStatusName(int status);

// Process-wide trace level of the engine (0 at start-up); set before minimize.
extern int optimizerLogLevel;

class LevenbergOptimizerCommon {
 public:
  virtual ~LevenbergOptimizerCommon() = default;

  // lambda *= dampingGrowth; dampingGrowth *= 2.
  virtual void raiseDamping() {
    lambda *= dampingGrowth;
    dampingGrowth *= 2;
  }
  // r = 2 rho - 1; lambda *= max(1/3, 1 - r^3), at least 1e-10; growth = 2.
  virtual void lowerDamping(double rho);

  int resultStatus = LEVENBERG_OPTIMIZER_TIMEOUT;
  int currentIteration = 0;
  int iterationLimit = 50;
  double initialDampingFactor = 1e-3;
  double lambda = 1e-3;
  double gradientStopThreshold = 1e-10;
  double stepStopThreshold = 1e-10;
  double dampingGrowth = 2;
};

class SparseLevenbergOptimizer : public LevenbergOptimizerCommon {
 public:
  using ProgressCallback = std::function<void(int currentIteration, int iterationLimit)>;

  // cameraOfMeasurement and pointOfMeasurement are kept by reference and must
  // stay alive and unchanged while the optimizer exists; they must have the
  // same length, the measurement count.
  SparseLevenbergOptimizer(int measurementSize, int cameraCount, int cameraBlockSize, int pointCount,
                           int pointBlockSize, int sharedBlockSize, const std::vector<int>& cameraOfMeasurement,
                           const std::vector<int>& pointOfMeasurement);
  ~SparseLevenbergOptimizer() override = default;

  void minimize();

  ProgressCallback progressCallback;

  const int measurementCount;
  const int measurementSize;
  const int cameraCount;
  const int cameraBlockSize;
  const int pointCount;
  const int pointBlockSize;
  const int sharedBlockSize;
  int fixedCameraCount = 0;
  int fixedPointCount = 0;
  int fixedSharedCount = 0;
  const std::vector<int>& cameraOfMeasurement;
  const std::vector<int>& pointOfMeasurement;

  // Structure of the normal equations, rebuilt by setupNormalEquations().
  std::vector<std::pair<int, int>> blockPairs;  // (free camera, free point), first appearance
  std::vector<int> blockPairIndex;              // per measurement; -1 with a fixed camera or point
  std::vector<int> ldlColumnStarts;
  std::vector<int> ldlParent;
  std::vector<int> ldlColumnCounts;
  std::vector<int> columnPermutation;   // factorised position p holds column columnPermutation[p]
  std::vector<int> inversePermutation;
  CompressedColumnMatrix<double> normalMatrix;  // upper triangle of the permuted system

  // Builds every member above from the counts and the measurement lists.
  void setupNormalEquations();
  // The (row, col) pairs of the unpermuted upper triangle, in the fixed order
  // that fillNormalEquations writes.
  void listNonZeroBlocks(std::vector<std::pair<int, int>>& nonZeros) const;
  // Writes one iteration's blocks into normalMatrix.
  void fillNormalEquations(const MatrixBlockArray& u, const MatrixBlockArray& v, const MatrixBlockArray& w,
                           const DenseMatrix& z, const DenseMatrix& x, const DenseMatrix& y);
  // Weighted Jacobian blocks of every measurement; fixed parts are zero. A
  // measurement on a fixed camera and a fixed point is derived only for its
  // shared block (not at all when no shared parameter is free).
  void computeAllJacobians(const DenseVector& weights, MatrixBlockArray& ak, MatrixBlockArray& bk,
                           MatrixBlockArray& ck);

  int freeCameraCount() const { return cameraCount - fixedCameraCount; }
  int freePointCount() const { return pointCount - fixedPointCount; }
  int freeSharedCount() const { return sharedBlockSize - fixedSharedCount; }
  int columnCount() const {
    return freeCameraCount() * cameraBlockSize + freePointCount() * pointBlockSize + freeSharedCount();
  }

 protected:
  // Residual e_k of every measurement at the current parameters.
  virtual void computeResiduals(VectorArray& residuals) = 0;
  // One weight per measurement from the unweighted residuals (default 1). The
  // weight multiplies the residual and its Jacobian blocks.
  virtual void computeWeights(const VectorArray& residuals, DenseVector& weights);
  virtual void beginJacobians() {}
  // d e_k / d (camera, point, shared) in the increments' parameterisation.
  virtual void computeJacobianBlocks(DenseMatrix& ak, DenseMatrix& bk, DenseMatrix& ck, int camera, int point,
                                     int k) = 0;
  virtual double parameterNorm() = 0;
  virtual void applyCameraUpdates(const VectorArray& cameraDeltas) = 0;
  virtual void applyPointUpdates(const VectorArray& pointDeltas) = 0;
  virtual void applySharedUpdates(const DenseVector& sharedDelta) = 0;
  virtual void saveParameters() = 0;
  virtual void restoreParameters() = 0;
};

}  // namespace V3D

/*
 * Runs a sparse Levenberg-Marquardt minimisation over camera, point and shared parameter blocks
 * whose residuals, Jacobians and updates come from a derived optimizer. minimize() calls
 * setupNormalEquations once, which collects the coupled camera-point pairs, orders the block graph
 * with symamd, builds the permuted upper-triangle pattern from listNonZeroBlocks and runs the
 * symbolic LDL^T step. Each iteration accumulates the blocks of J^T J per measurement into u, v,
 * w, z, x and y. fillNormalEquations writes them through the pattern in exactly the order
 * listNonZeroBlocks produced. The numeric factorisation then yields a step that is kept or undone
 * by the gain ratio.
 */
#include "bundle/V3DSparseLevenbergOptimizer.h"

#include "bundle/SuiteSparseLdl.h"

#include <colamd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <unordered_map>

namespace V3D {

int optimizerLogLevel = 0;

const char* levenbergStatusName(int status) {
  switch (status) {
    case LEVENBERG_OPTIMIZER_TIMEOUT: return "LEVENBERG_OPTIMIZER_TIMEOUT";
    case LEVENBERG_OPTIMIZER_SMALL_UPDATE: return "LEVENBERG_OPTIMIZER_SMALL_UPDATE";
    case LEVENBERG_OPTIMIZER_CONVERGED: return "LEVENBERG_OPTIMIZER_CONVERGED";
    default: return "";
  }
}

// Worked values: rho = 1 gives r = 1, f = 0, so lambda shrinks by the 1/3 floor; rho = 0.5 gives f
// = 1, lambda unchanged; rho = 0.25 gives r = -0.5, f = 1.125, so lambda grows slightly although
// the step was accepted. Resetting dampingGrowth makes the next raiseDamping start doubling from 2
// again.
void LevenbergOptimizerCommon::lowerDamping(double rho) {
  // Nielsen's gain-ratio rule (Madsen, Nielsen, Tingleff: Methods for
  // non-linear least squares problems, 2004, eq. 2.21).
  const double r = 2 * rho - 1;
  const double f = 1 - r * r * r;
  lambda *= f > 1.0 / 3 ? f : 1.0 / 3;
  // The lower bound keeps a positive shift on the diagonal however many good steps follow.
  if (lambda < 1e-10) lambda = 1e-10;
  dampingGrowth = 2;
}

namespace {

// C (colsA x colsA) += A^T A for a row-major rows x colsA block.
inline void addAtA(const double* a, int rows, int colsA, double* c) {
  // The whole colsA x colsA square is accumulated, not only its upper triangle;
  // fillNormalEquations later reads only entries with r <= c. Zero entries of A are skipped
  // because they contribute nothing to their row of C.
  for (int k = 0; k < rows; ++k) {
    const double* row = a + k * colsA;
    for (int i = 0; i < colsA; ++i) {
      const double ai = row[i];
      if (ai == 0) continue;
      double* cRow = c + i * colsA;
      for (int j = 0; j < colsA; ++j) cRow[j] += ai * row[j];
    }
  }
}

// C (colsA x colsB) += A^T B.
inline void addAtB(const double* a, int rows, int colsA, const double* b, int colsB, double* c) {
  // C is row-major with stride colsB, which is the layout fillNormalEquations assumes when it
  // copies a w block element by element.
  for (int k = 0; k < rows; ++k) {
    const double* aRow = a + k * colsA;
    const double* bRow = b + k * colsB;
    for (int i = 0; i < colsA; ++i) {
      const double ai = aRow[i];
      if (ai == 0) continue;
      double* cRow = c + i * colsB;
      for (int j = 0; j < colsB; ++j) cRow[j] += ai * bRow[j];
    }
  }
}

// y (colsA) += A^T v.
inline void addAtv(const double* a, int rows, int colsA, const double* v, double* y) {
  for (int k = 0; k < rows; ++k) {
    const double* aRow = a + k * colsA;
    const double vk = v[k];
    for (int i = 0; i < colsA; ++i) y[i] += aRow[i] * vk;
  }
}

}  // namespace

// measurementCount is taken from the length of cameraOfMeasurement alone. The fixed counts start
// at 0 until a derived constructor sets them, and minimize reads them as they are at call time.
SparseLevenbergOptimizer::SparseLevenbergOptimizer(int measurementSize, int cameraCount, int cameraBlockSize,
                                                   int pointCount, int pointBlockSize, int sharedBlockSize,
                                                   const std::vector<int>& cameraOfMeasurement,
                                                   const std::vector<int>& pointOfMeasurement)
    : measurementCount(int(cameraOfMeasurement.size())),
      measurementSize(measurementSize),
      cameraCount(cameraCount),
      cameraBlockSize(cameraBlockSize),
      pointCount(pointCount),
      pointBlockSize(pointBlockSize),
      sharedBlockSize(sharedBlockSize),
      cameraOfMeasurement(cameraOfMeasurement),
      pointOfMeasurement(pointOfMeasurement) {}

// The default ignores the residuals, so every measurement keeps its full weight.
void SparseLevenbergOptimizer::computeWeights(const VectorArray&, DenseVector& weights) {
  setAllEntries(weights, 1.0);
}

// Pairs are unpermuted (row, col) with row <= col, listed in this order: upper triangles of each
// free camera block, then each free point block, then the shared block; full a x b blocks for each
// entry of blockPairs; and full camera-shared and point-shared strips. fillNormalEquations writes
// values by position in this list, so the two loops must stay in the same order.
void SparseLevenbergOptimizer::listNonZeroBlocks(std::vector<std::pair<int, int>>& nonZeros) const {
  const int a = cameraBlockSize;
  const int b = pointBlockSize;
  const int freeCameras = freeCameraCount();
  const int freePoints = freePointCount();
  const int freeShared = freeSharedCount();
  // Columns are laid out as free cameras, then free points, then free shared parameters. Example:
  // 2 free cameras with a = 6 and 3 free points with b = 3 give pointStart 12 and sharedStart 21.
  const int pointStart = freeCameras * a;
  const int sharedStart = pointStart + freePoints * b;
  nonZeros.clear();
  nonZeros.reserve(size_t(freeCameras) * a * (a + 1) / 2 + size_t(freePoints) * b * (b + 1) / 2 +
                   size_t(freeShared) * (freeShared + 1) / 2 + blockPairs.size() * a * b +
                   size_t(freeCameras * a + freePoints * b) * freeShared);
  for (int i = 0; i < freeCameras; ++i)
    for (int c = 0; c < a; ++c)
      for (int r = 0; r <= c; ++r) nonZeros.emplace_back(i * a + r, i * a + c);
  for (int j = 0; j < freePoints; ++j)
    for (int c = 0; c < b; ++c)
      for (int r = 0; r <= c; ++r) nonZeros.emplace_back(pointStart + j * b + r, pointStart + j * b + c);
  for (int c = 0; c < freeShared; ++c)
    for (int r = 0; r <= c; ++r) nonZeros.emplace_back(sharedStart + r, sharedStart + c);
  // blockPairs must already be filled, so this is only valid after the first part of
  // setupNormalEquations.
  for (const auto& [i, j] : blockPairs)
    for (int r = 0; r < a; ++r)
      for (int c = 0; c < b; ++c) nonZeros.emplace_back(i * a + r, pointStart + j * b + c);
  if (freeShared > 0) {
    for (int i = 0; i < freeCameras; ++i)
      for (int r = 0; r < a; ++r)
        for (int c = 0; c < freeShared; ++c) nonZeros.emplace_back(i * a + r, sharedStart + c);
    for (int j = 0; j < freePoints; ++j)
      for (int r = 0; r < b; ++r)
        for (int c = 0; c < freeShared; ++c) nonZeros.emplace_back(pointStart + j * b + r, sharedStart + c);
  }
}

void SparseLevenbergOptimizer::setupNormalEquations() {
  const int a = cameraBlockSize;
  const int b = pointBlockSize;
  const int freeCameras = freeCameraCount();
  const int freePoints = freePointCount();
  const int freeShared = freeSharedCount();
  const int n = columnCount();
  const int pointStart = freeCameras * a;
  const int sharedStart = pointStart + freePoints * b;

  // Camera-point blocks coupled by a measurement, in order of first appearance.
  blockPairs.clear();
  // A measurement keeps -1 when its camera or point is fixed; otherwise it holds the index of its
  // w block.
  blockPairIndex.assign(measurementCount, -1);
  std::unordered_map<long long, int> pairPosition;
  pairPosition.reserve(measurementCount);
  for (int k = 0; k < measurementCount; ++k) {
    // Fixed cameras and points are the leading indices, so subtracting the fixed count gives the
    // free index, which is negative for a fixed one.
    const int i = cameraOfMeasurement[k] - fixedCameraCount;
    const int j = pointOfMeasurement[k] - fixedPointCount;
    if (i < 0 || j < 0) continue;
    // The camera index goes into the high 32 bits and the point index into the low 32. The
    // unsigned cast keeps j from sign-extending over i.
    const long long key = (static_cast<long long>(i) << 32) | static_cast<unsigned>(j);
    // emplace leaves an existing entry alone, so repeated camera-point pairs map to the position
    // of their first appearance and share one w block.
    const auto [it, inserted] = pairPosition.emplace(key, int(blockPairs.size()));
    if (inserted) blockPairs.emplace_back(i, j);
    blockPairIndex[k] = it->second;
  }

  // Order the block graph (one node per free camera, free point and the shared
  // block): a fill-reducing order on blocks is as good as one on scalar
  // columns and smaller by the block sizes.
  const bool hasSharedNode = freeShared > 0;
  // Graph nodes are free cameras first, then free points, then one node for the shared block if
  // any of it is free.
  const int nodeCount = freeCameras + freePoints + (hasSharedNode ? 1 : 0);
  std::vector<std::pair<int, int>> edges;
  edges.reserve(blockPairs.size() + (hasSharedNode ? freeCameras + freePoints : 0));
  // Each edge puts the larger node index (the point node) as row and the smaller one (the camera)
  // as column.
  for (const auto& [i, j] : blockPairs) edges.emplace_back(freeCameras + j, i);
  if (hasSharedNode) {
    const int sharedNode = freeCameras + freePoints;
    // The shared node touches every free camera and free point, because every one of them has a
    // camera-shared or point-shared strip in the pattern.
    for (int g = 0; g < freeCameras + freePoints; ++g) edges.emplace_back(sharedNode, g);
  }
  // The extra entry is required by symamd's permutation output and is also filled by the identity
  // fallback.
  std::vector<int> blockOrder(nodeCount + 1);
  bool ordered = false;
  // With no edges, for example when no free camera sees a free point and nothing shared is free,
  // symamd is skipped and the identity order is used.
  if (!edges.empty()) {
    CompressedColumnMatrix<int> graph(nodeCount, nodeCount, edges);
    int stats[COLAMD_STATS];
    ordered = symamd(nodeCount, graph.rowIndices.data(), graph.columnStarts.data(), blockOrder.data(), nullptr,
                     stats, &calloc, &free) != 0;
    if (optimizerLogLevel >= 2) symamd_report(stats);
  }
  if (!ordered)  // no coupling, or symamd could not allocate its workspace
    for (int g = 0; g <= nodeCount; ++g) blockOrder[g] = g;

  columnPermutation.clear();
  columnPermutation.reserve(n + 1);
  // Each block node expands to its scalar columns in their original order, so the columns of one
  // block stay contiguous in the factorised system.
  for (int pos = 0; pos < nodeCount; ++pos) {
    const int g = blockOrder[pos];
    if (g < freeCameras) {
      for (int c = 0; c < a; ++c) columnPermutation.push_back(g * a + c);
    } else if (g < freeCameras + freePoints) {
      for (int c = 0; c < b; ++c) columnPermutation.push_back(pointStart + (g - freeCameras) * b + c);
    } else {
      for (int c = 0; c < freeShared; ++c) columnPermutation.push_back(sharedStart + c);
    }
  }
  // The trailing sentinel n maps to itself, giving both permutation arrays n + 1 entries.
  columnPermutation.push_back(n);
  inversePermutation.assign(n + 1, 0);
  // inversePermutation turns an unpermuted column into its factorised position.
  for (int p = 0; p <= n; ++p) inversePermutation[columnPermutation[p]] = p;

  std::vector<std::pair<int, int>> nonZeros;
  listNonZeroBlocks(nonZeros);
  // After permuting, a pair can land below the diagonal. Swapping to (min, max) keeps every entry
  // in the upper triangle that ldl_symbolic and ldl_numeric read.
  for (auto& [r, c] : nonZeros) {
    const int pr = inversePermutation[r];
    const int pc = inversePermutation[c];
    r = std::min(pr, pc);
    c = std::max(pr, pc);
  }
  // fillNormalEquations relies on destination[n] giving the value slot of the n-th pair passed
  // here, so the list order must not change between create and fill.
  normalMatrix.create(n, n, nonZeros);

  ldlColumnStarts.assign(n + 1, 0);
  ldlParent.assign(n, 0);
  ldlColumnCounts.assign(n, 0);
  std::vector<int> work(n);
  // The permutation arguments are null because the pattern is already permuted. ldlColumnStarts[n]
  // becomes the nonzero count of L, which minimize uses to size the numeric factor once.
  ldl_symbolic(n, normalMatrix.columnStarts.data(), normalMatrix.rowIndices.data(), ldlColumnStarts.data(),
               ldlParent.data(), ldlColumnCounts.data(), work.data(), nullptr, nullptr);
  if (optimizerLogLevel >= 1)
    std::cout << "SparseLevenbergOptimizer: Nonzeros in LDL decomposition: " << ldlColumnStarts[n] << std::endl;
}

void SparseLevenbergOptimizer::fillNormalEquations(const MatrixBlockArray& u, const MatrixBlockArray& v,
                                                   const MatrixBlockArray& w, const DenseMatrix& z,
                                                   const DenseMatrix& x, const DenseMatrix& y) {
  const int a = cameraBlockSize;
  const int b = pointBlockSize;
  const int freeCameras = freeCameraCount();
  const int freePoints = freePointCount();
  const int freeShared = freeSharedCount();
  const int* dest = normalMatrix.destination.data();
  double* values = normalMatrix.values.data();
  // n runs through the pattern in the order of listNonZeroBlocks and must end at its total size.
  // Any loop added here needs a matching loop there.
  size_t n = 0;
  for (int i = 0; i < freeCameras; ++i) {
    const DenseMatrix& ui = u[i];
    for (int c = 0; c < a; ++c)
      for (int r = 0; r <= c; ++r) values[dest[n++]] = ui(r, c);
  }
  for (int j = 0; j < freePoints; ++j) {
    const DenseMatrix& vj = v[j];
    for (int c = 0; c < b; ++c)
      for (int r = 0; r <= c; ++r) values[dest[n++]] = vj(r, c);
  }
  for (int c = 0; c < freeShared; ++c)
    for (int r = 0; r <= c; ++r) values[dest[n++]] = z(r, c);
  for (size_t p = 0; p < blockPairs.size(); ++p) {
    const double* wp = w[uint32_t(p)].data();
    // e runs row-major over the a x b block (r * b + c). This matches listNonZeroBlocks, where r
    // is the outer loop and c the inner one.
    for (int e = 0; e < a * b; ++e) values[dest[n++]] = wp[e];
  }
  if (freeShared > 0) {
    for (int row = 0; row < freeCameras * a; ++row)
      for (int c = 0; c < freeShared; ++c) values[dest[n++]] = x(row, c);
    for (int row = 0; row < freePoints * b; ++row)
      for (int c = 0; c < freeShared; ++c) values[dest[n++]] = y(row, c);
  }
}

void SparseLevenbergOptimizer::computeAllJacobians(const DenseVector& weights, MatrixBlockArray& ak,
                                                   MatrixBlockArray& bk, MatrixBlockArray& ck) {
  // When an array reports no views, these zero-column local matrices are passed instead, so
  // computeJacobianBlocks always receives a reference.
  DenseMatrix noCamera(measurementSize, 0), noPoint(measurementSize, 0), noShared(measurementSize, 0);
  for (int k = 0; k < measurementCount; ++k) {
    const int camera = cameraOfMeasurement[k];
    const int point = pointOfMeasurement[k];
    DenseMatrix& a = ak.hasViews() ? ak[k] : noCamera;
    DenseMatrix& b = bk.hasViews() ? bk[k] : noPoint;
    DenseMatrix& c = ck.hasViews() ? ck[k] : noShared;
    // A measurement on a fixed camera and a fixed point still depends on the
    // free shared parameters; only without them is there nothing to derive.
    if (camera < fixedCameraCount && point < fixedPointCount && freeSharedCount() == 0) {
      setAllEntries(a, 0.0);
      setAllEntries(b, 0.0);
      setAllEntries(c, 0.0);
      continue;
    }
    // Blocks of fixed cameras and points are zeroed after the call. The derived class therefore
    // need not know which parameters are held.
    computeJacobianBlocks(a, b, c, camera, point, k);
    if (camera < fixedCameraCount) setAllEntries(a, 0.0);
    if (point < fixedPointCount) setAllEntries(b, 0.0);
    // The first fixedSharedCount columns of the shared block are held, so their derivatives are
    // cleared.
    for (int r = 0; r < measurementSize; ++r)
      for (int s = 0; s < fixedSharedCount; ++s) c(r, s) = 0.0;
  }
  // Each Jacobian block is scaled by the same weight as its residual, so J^T J and the gradient
  // describe the weighted cost. Arrays whose parameters are all fixed are left unscaled.
  for (int k = 0; k < measurementCount; ++k) {
    if (freeCameraCount() > 0 && ak.hasViews()) multiplyEntries(weights[k], ak[k]);
    if (freePointCount() > 0 && bk.hasViews()) multiplyEntries(weights[k], bk[k]);
    if (freeSharedCount() > 0 && ck.hasViews()) multiplyEntries(weights[k], ck[k]);
  }
}

void SparseLevenbergOptimizer::minimize() {
  resultStatus = LEVENBERG_OPTIMIZER_TIMEOUT;
  const int freeCameras = freeCameraCount();
  const int freePoints = freePointCount();
  const int freeShared = freeSharedCount();
  // With nothing free, the call returns CONVERGED without evaluating any residual.
  if (freeCameras == 0 && freePoints == 0 && freeShared == 0) {
    resultStatus = LEVENBERG_OPTIMIZER_CONVERGED;
    return;
  }
  // The pattern, ordering and symbolic factor are rebuilt on every call, so changed fixed counts
  // take effect here.
  setupNormalEquations();

  const int a = cameraBlockSize;
  const int b = pointBlockSize;
  const int n = columnCount();
  const int pointStart = freeCameras * a;
  const int sharedStart = pointStart + freePoints * b;
  const int msize = measurementSize;

  DenseVector weights(measurementCount);
  MatrixBlockArray ak(measurementCount, msize, a);
  MatrixBlockArray bk(measurementCount, msize, b);
  // ck spans the whole shared block, including its fixed columns; only the free columns are copied
  // into the system later.
  MatrixBlockArray ck(measurementCount, msize, sharedBlockSize);
  MatrixBlockArray u(freeCameras, a, a);
  MatrixBlockArray v(freePoints, b, b);
  MatrixBlockArray w(uint32_t(blockPairs.size()), a, b);
  DenseMatrix z(freeShared, freeShared);
  DenseMatrix x(freeCameras * a, freeShared);
  DenseMatrix y(freePoints * b, freeShared);
  DenseMatrix zz(sharedBlockSize, sharedBlockSize);
  // One scratch block serves both the camera-shared and the point-shared products, so it has
  // max(a, b) rows.
  DenseMatrix cross(std::max(a, b), sharedBlockSize);
  VectorArray residuals(measurementCount, msize);
  VectorArray trialResiduals(measurementCount, msize);
  // These hold the undamped diagonals so that a rejected step can be re-damped from the original
  // values.
  std::vector<double> savedDiagU(size_t(freeCameras) * a), savedDiagV(size_t(freePoints) * b), savedDiagZ(freeShared);
  std::vector<double> g(n), delta(n), permuted(n);
  std::vector<double> sharedGradient(sharedBlockSize);
  // Deltas are sized for every camera and point; fixed ones receive zeros, so the apply calls see
  // the full index range.
  VectorArray cameraDeltas(cameraCount, a);
  VectorArray pointDeltas(pointCount, b);
  DenseVector sharedDelta(sharedBlockSize);
  setAllEntries(sharedDelta, 0.0);

  // The factor and the work arrays of the numeric step: the pattern is fixed
  // for the whole call, so they are allocated once.
  const int lNonZeros = ldlColumnStarts[n];
  std::vector<int> lRowIndices(lNonZeros), ldlPattern(n), ldlFlag(n);
  std::vector<double> lValues(lNonZeros), ldlD(n), ldlY(n);

  const double* res = residuals.data();
  double err = 0;
  currentIteration = 0;
  bool computeDerivatives = true;

  // With iterationLimit <= 0 the loop body never runs and the status stays TIMEOUT.
  while (iterationLimit > 0) {
    if (progressCallback) progressCallback(currentIteration, iterationLimit);
    if (optimizerLogLevel >= 2)
      std::cout << "SparseLevenbergOptimizer: currentIteration: " << currentIteration << std::endl;

    // After a rejected step this is false, and the previous residuals, gradient and blocks are
    // reused with a larger lambda.
    if (computeDerivatives) {
      computeResiduals(residuals);
      computeWeights(residuals, weights);
      for (int k = 0; k < measurementCount; ++k) multiplyEntries(weights[k], residuals[k]);
      err = 0;
      // err is the weighted squared residual norm, taken before the sign flip below.
      for (size_t e = 0, count = size_t(measurementCount) * msize; e < count; ++e) err += res[e] * res[e];
      if (optimizerLogLevel >= 1) std::cout << "SparseLevenbergOptimizer: |residual|^2 = " << err << std::endl;
      if (optimizerLogLevel >= 2) std::cout << "SparseLevenbergOptimizer: lambda = " << lambda << std::endl;
      // The residuals are negated in place, so g below becomes minus J^T r, and solving with it
      // gives the descent step directly.
      for (size_t e = 0, count = size_t(measurementCount) * msize; e < count; ++e) residuals.data()[e] = -res[e];

      beginJacobians();
      computeAllJacobians(weights, ak, bk, ck);

      // Gradient J^T e in the unpermuted column layout.
      std::fill(g.begin(), g.end(), 0.0);
      for (int k = 0; k < measurementCount; ++k) {
        const double* ek = res + size_t(k) * msize;
        const int i = cameraOfMeasurement[k] - fixedCameraCount;
        const int j = pointOfMeasurement[k] - fixedPointCount;
        if (freeCameras > 0 && i >= 0) addAtv(ak[k].data(), msize, a, ek, &g[size_t(i) * a]);
        if (freePoints > 0 && j >= 0) addAtv(bk[k].data(), msize, b, ek, &g[pointStart + size_t(j) * b]);
        if (freeShared > 0) {
          std::fill(sharedGradient.begin(), sharedGradient.end(), 0.0);
          addAtv(ck[k].data(), msize, sharedBlockSize, ek, sharedGradient.data());
          for (int c = 0; c < freeShared; ++c) g[sharedStart + c] += sharedGradient[fixedSharedCount + c];
        }
      }
      double gradientNorm = 0;
      for (double gi : g) gradientNorm = std::max(gradientNorm, std::fabs(gi));
      // The test uses the largest absolute gradient entry. It runs only when derivatives are
      // fresh, before any factorisation.
      if (gradientStopThreshold > gradientNorm) {
        resultStatus = LEVENBERG_OPTIMIZER_CONVERGED;
        break;
      }

      // Blocks of J^T J, accumulated per measurement without forming J.
      for (int i = 0; i < freeCameras; ++i) setAllEntries(u[i], 0.0);
      for (int j = 0; j < freePoints; ++j) setAllEntries(v[j], 0.0);
      for (size_t p = 0; p < blockPairs.size(); ++p) setAllEntries(w[uint32_t(p)], 0.0);
      if (freeShared > 0) {
        setAllEntries(zz, 0.0);
        setAllEntries(x, 0.0);
        setAllEntries(y, 0.0);
      }
      for (int k = 0; k < measurementCount; ++k) {
        const int i = cameraOfMeasurement[k] - fixedCameraCount;
        const int j = pointOfMeasurement[k] - fixedPointCount;
        // i >= 0 and j >= 0 exclude fixed cameras and points, whose blocks are not in the system.
        if (freeCameras > 0 && i >= 0) addAtA(ak[k].data(), msize, a, u[i].data());
        if (freePoints > 0 && j >= 0) addAtA(bk[k].data(), msize, b, v[j].data());
        if (freeCameras > 0 && freePoints > 0 && blockPairIndex[k] >= 0)
          addAtB(ak[k].data(), msize, a, bk[k].data(), b, w[blockPairIndex[k]].data());
        if (freeShared > 0) {
          // zz collects the full shared square; only its free lower-right part is copied into z
          // afterwards.
          addAtA(ck[k].data(), msize, sharedBlockSize, zz.data());
          if (freeCameras > 0 && i >= 0) {
            setAllEntries(cross, 0.0);
            addAtB(ak[k].data(), msize, a, ck[k].data(), sharedBlockSize, cross.data());
            // Shifting by fixedSharedCount keeps only the columns of free shared parameters.
            for (int r = 0; r < a; ++r)
              for (int c = 0; c < freeShared; ++c) x(i * a + r, c) += cross(r, fixedSharedCount + c);
          }
          if (freePoints > 0 && j >= 0) {
            setAllEntries(cross, 0.0);
            addAtB(bk[k].data(), msize, b, ck[k].data(), sharedBlockSize, cross.data());
            for (int r = 0; r < b; ++r)
              for (int c = 0; c < freeShared; ++c) y(j * b + r, c) += cross(r, fixedSharedCount + c);
          }
        }
      }
      for (int r = 0; r < freeShared; ++r)
        for (int c = 0; c < freeShared; ++c) z(r, c) = zz(fixedSharedCount + r, fixedSharedCount + c);

      // The initial lambda is initialDampingFactor times the largest undamped diagonal entry; for
      // example 1e-3 x 250 gives 0.25. The first iteration always has fresh derivatives, so this
      // always runs. The location fields only feed the log.
      if (currentIteration == 0) {
        double maxDiagonal = -1e30;
        char where = 'X';
        int block = -1, position = -1;
        for (int i = 0; i < freeCameras; ++i)
          for (int d = 0; d < a; ++d)
            if (u[i](d, d) > maxDiagonal) maxDiagonal = u[i](d, d), where = 'U', block = i, position = d;
        for (int j = 0; j < freePoints; ++j)
          for (int d = 0; d < b; ++d)
            if (v[j](d, d) > maxDiagonal) maxDiagonal = v[j](d, d), where = 'V', block = j, position = d;
        for (int d = 0; d < freeShared; ++d)
          if (z(d, d) > maxDiagonal) maxDiagonal = z(d, d), where = 'Z', block = 0, position = d;
        lambda = initialDampingFactor * maxDiagonal;
        if (optimizerLogLevel >= 2)
          std::cout << "SparseLevenbergOptimizer: initial lambda = " << lambda << "; max diagonal element found at "
                    << where << "[" << block << "][" << position << "]" << std::endl;
      }
    }

    // Damp the diagonal, keeping the undamped values for a re-damp.
    for (int i = 0; i < freeCameras; ++i)
      for (int d = 0; d < a; ++d) savedDiagU[size_t(i) * a + d] = u[i](d, d), u[i](d, d) += lambda;
    for (int j = 0; j < freePoints; ++j)
      for (int d = 0; d < b; ++d) savedDiagV[size_t(j) * b + d] = v[j](d, d), v[j](d, d) += lambda;
    for (int d = 0; d < freeShared; ++d) savedDiagZ[d] = z(d, d), z(d, d) += lambda;

    fillNormalEquations(u, v, w, z, x, y);

    // ldl_numeric returns n on success, otherwise the index of the first zero pivot; in that case
    // no step is tried and the step counts as rejected.
    const int factorised =
        ldl_numeric(n, normalMatrix.columnStarts.data(), normalMatrix.rowIndices.data(), normalMatrix.values.data(),
                    ldlColumnStarts.data(), ldlParent.data(), ldlColumnCounts.data(), lRowIndices.data(),
                    lValues.data(), ldlD.data(), ldlY.data(), ldlPattern.data(), ldlFlag.data(), nullptr, nullptr);
    bool accepted = false;
    bool updated = false;
    if (factorised == n) {
      // The gradient is gathered into factorised order, solved with L, D and L^T in place, and
      // scattered back to the unpermuted layout.
      for (int p = 0; p < n; ++p) permuted[p] = g[columnPermutation[p]];
      ldl_lsolve(n, permuted.data(), ldlColumnStarts.data(), lRowIndices.data(), lValues.data());
      ldl_dsolve(n, permuted.data(), ldlD.data());
      ldl_ltsolve(n, permuted.data(), ldlColumnStarts.data(), lRowIndices.data(), lValues.data());
      for (int p = 0; p < n; ++p) delta[columnPermutation[p]] = permuted[p];

      double dsq = 0;
      for (double d : delta) dsq += d * d;
      if (optimizerLogLevel >= 2) std::cout << "SparseLevenbergOptimizer: ||delta||^2 = " << dsq << std::endl;
      // Example: with threshold 1e-10 and parameter norm 100, a step shorter than about 1e-8 stops
      // the loop. The parameters stay at the last accepted values because no update has been
      // applied yet.
      if (std::sqrt(dsq) < stepStopThreshold * (parameterNorm() + stepStopThreshold)) {
        resultStatus = LEVENBERG_OPTIMIZER_SMALL_UPDATE;
        break;
      }

      for (int cam = 0; cam < cameraCount; ++cam) {
        double* dc = cameraDeltas[cam].data();
        const int i = cam - fixedCameraCount;
        for (int c = 0; c < a; ++c) dc[c] = i >= 0 ? delta[size_t(i) * a + c] : 0.0;
      }
      for (int pt = 0; pt < pointCount; ++pt) {
        double* dp = pointDeltas[pt].data();
        const int j = pt - fixedPointCount;
        for (int c = 0; c < b; ++c) dp[c] = j >= 0 ? delta[pointStart + size_t(j) * b + c] : 0.0;
      }
      // Held shared entries get zero, and free ones are read from the shared columns of delta.
      for (int c = 0; c < sharedBlockSize; ++c)
        sharedDelta[c] = c < fixedSharedCount ? 0.0 : delta[sharedStart + c - fixedSharedCount];

      // The save must precede the apply calls, since a rejection restores exactly this state.
      saveParameters();
      if (freeCameras > 0) applyCameraUpdates(cameraDeltas);
      if (freePoints > 0) applyPointUpdates(pointDeltas);
      if (freeShared > 0) applySharedUpdates(sharedDelta);
      updated = true;

      computeResiduals(trialResiduals);
      double newErr = 0;
      for (int k = 0; k < measurementCount; ++k) {
        const double* t = trialResiduals[k].data();
        // Trial residuals reuse the weights of the current point rather than recomputed ones, so
        // err and newErr are measured with the same weights.
        for (int r = 0; r < msize; ++r) newErr += (weights[k] * t[r]) * (weights[k] * t[r]);
      }
      if (optimizerLogLevel >= 2) std::cout << "SparseLevenbergOptimizer: |new residual|^2 = " << newErr << std::endl;

      // denom1 + denom2 = lambda |delta|^2 + g . delta, the reduction predicted by the damped
      // linear model.
      const double denom1 = lambda * dsq;
      double denom2 = 0;
      for (int c = 0; c < n; ++c) denom2 += g[c] * delta[c];
      const double rho = (err - newErr) / (denom2 + denom1);
      if (optimizerLogLevel >= 2)
        std::cout << "SparseLevenbergOptimizer: rho = " << rho << " denom1 = " << denom1 << " denom2 = " << denom2
                  << std::endl;
      // A rho that is not a number fails this test, so non-finite trial residuals lead to a
      // rejection.
      if (rho > 0) {
        if (optimizerLogLevel >= 2)
          std::cout << "SparseLevenbergOptimizer: Improved solution - decreasing lambda." << std::endl;
        lowerDamping(rho);
        computeDerivatives = true;
        accepted = true;
      }
    } else if (optimizerLogLevel >= 2) {
      std::cout << "SparseLevenbergOptimizer: LDL decomposition failed. Increasing lambda." << std::endl;
    }

    if (!accepted) {
      if (optimizerLogLevel >= 2)
        std::cout << "SparseLevenbergOptimizer: Inferior solution - increasing lambda." << std::endl;
      // Parameters are restored only if they were changed; a failed factorisation never applied
      // any update.
      if (updated) restoreParameters();
      raiseDamping();
      // The undamped diagonals come back so that the next pass adds only the raised lambda.
      for (int i = 0; i < freeCameras; ++i)
        for (int d = 0; d < a; ++d) u[i](d, d) = savedDiagU[size_t(i) * a + d];
      for (int j = 0; j < freePoints; ++j)
        for (int d = 0; d < b; ++d) v[j](d, d) = savedDiagV[size_t(j) * b + d];
      for (int d = 0; d < freeShared; ++d) z(d, d) = savedDiagZ[d];
      computeDerivatives = false;
    }

    // Every attempt counts toward the limit, whether it was accepted or rejected.
    ++currentIteration;
    if (currentIteration >= iterationLimit) break;
  }
  if (optimizerLogLevel >= 2) std::cout << "Leaving SparseLevenbergOptimizer::minimize()." << std::endl;
}

}  // namespace V3D

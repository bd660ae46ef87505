/*
 * Recomputes semi-global matching disparities with plain loops. Each row gets Birchfield–Tomasi
 * pixel costs over derivative and intensity planes, then horizontal and vertical box sums into
 * block costs. Four directional path costs per pass (plus a fifth, right to left, in single-pass
 * mode) accumulate into S. A winner-take-all choice then applies a uniqueness test, parabolic
 * subpixel refinement and a left-right check. Every addition saturates to 16 bits at its own step,
 * so regrouping a sum changes results near the limits.
 */
#include "general/tests/SgbmReference.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kMax = SHRT_MAX;

// Clamps into the short range: 40000 gives 32767, and -40000 gives -32768.
short sat(int value) { return short(std::clamp(value, int(SHRT_MIN), int(SHRT_MAX))); }

struct Params {
  int minD, D, maxD, SW2, SH2, cap, uniquenessRatio, P1, P2, lrDiff;
  bool twoPass;
};

// Fills in defaults: block size 5, uniqueness 10, P1 2, P2 5 and left-right tolerance 1 whenever
// the given value is out of range.
Params adjusted(const mycv::StereoSGBM& p) {
  Params a;
  a.minD = p.minDisparity;
  a.D = p.numDisparities;
  a.maxD = a.minD + a.D;
  const int blockSize = p.blockSize <= 0 ? 5 : p.blockSize;
  a.SW2 = a.SH2 = blockSize / 2;
  // Makes the cap odd and at least 15: 0 gives 15, 20 gives 21, 31 stays 31.
  a.cap = std::max(p.preFilterCap, 15) | 1;
  a.uniquenessRatio = p.uniquenessRatio < 0 ? 10 : p.uniquenessRatio;
  const long long p1 = p.P1 <= 0 ? 2 : p.P1;
  long long p2 = p.P2 <= 0 ? 5 : p.P2;
  // Keeps P2 strictly above P1 (P1 = P2 = 8 gives P2 = 9); long long keeps p1 + 1 from
  // overflowing.
  if (p2 <= p1) p2 = p1 + 1;
  a.P1 = sat(int(std::min<long long>(p1, SHRT_MAX)));
  a.P2 = sat(int(std::min<long long>(p2, SHRT_MAX)));
  a.lrDiff = p.maxLeftRightDiff <= 0 ? 1 : p.maxLeftRightDiff;
  a.twoPass = p.twoPass;
  return a;
}

// Shifts a clamped derivative into 0 to min(2 cap, 255). With cap 15: 0 gives 15, 100 gives 30,
// -100 gives 0.
int clipTable(int k, int cap) { return std::min(std::clamp(k, -cap, cap) + cap, 255); }

// Plane values of one image row: derivative planes 0...cn-1, intensities cn...2cn-1.
std::vector<std::vector<int>> rowPlanes(const cv::Mat& image, int y, int cap) {
  const int width = image.cols, cn = image.channels();
  // Neighbour rows clamp at the image edges, so row 0 uses itself as its upper row.
  const int above = std::max(y - 1, 0), below = std::min(y + 1, image.rows - 1);
  auto pixel = [&](int row, int x, int c) { return int(image.ptr<uchar>(row)[x * cn + c]); };
  std::vector<std::vector<int>> planes(size_t(2 * cn), std::vector<int>(size_t(width)));
  for (int c = 0; c < cn; ++c)
    for (int x = 0; x < width; ++x) {
      // The first and last columns hold clipTable(0), that is cap, in both the derivative plane
      // and the intensity plane.
      if (x == 0 || x == width - 1) {
        planes[size_t(c)][size_t(x)] = planes[size_t(cn + c)][size_t(x)] = clipTable(0, cap);
      } else {
        planes[size_t(cn + c)][size_t(x)] = pixel(y, x, c);
        // Horizontal difference with weights 1-2-1 over three rows; for 8-bit pixels it spans
        // ±1020.
        const int k = 2 * (pixel(y, x + 1, c) - pixel(y, x - 1, c)) + (pixel(above, x + 1, c) - pixel(above, x - 1, c)) +
                      (pixel(below, x + 1, c) - pixel(below, x - 1, c));
        planes[size_t(c)][size_t(x)] = clipTable(k, cap);
      }
    }
  return planes;
}

// Range of the value and its half-way averages with each neighbour, where an end neighbour counts
// as the value itself. Plane 10, 20, 40 at x = 1 gives 15 to 30.
void interval(const std::vector<int>& plane, int x, int& low, int& high) {
  const int width = int(plane.size());
  const int v = plane[size_t(x)];
  const int before = (v + (x > 0 ? plane[size_t(x - 1)] : v)) / 2;
  const int after = (v + (x < width - 1 ? plane[size_t(x + 1)] : v)) / 2;
  low = std::min({v, before, after});
  high = std::max({v, before, after});
}

// Path costs for one image row. A guard column sits at each side and a guard disparity at each
// end, so neighbour reads need no bounds checks.
struct PathRows {
  // Entry (x + 1, r, d + 1) for x in -1...width1, r in 0...3, d in -1...D.
  int width1, D;
  std::vector<short> L, minL;
  PathRows(int w, int d) : width1(w), D(d), L(size_t(w + 2) * 4 * size_t(d + 2), 0), minL(size_t(w + 2) * 4, 0) {}
  short* slot(int x, int r) { return &L[(size_t(x + 1) * 4 + size_t(r)) * size_t(D + 2) + 1]; }
  short& minOf(int x, int r) { return minL[size_t(x + 1) * 4 + size_t(r)]; }
  // Zeroed guard columns make every path enter from outside the image with cost 0 and minimum 0.
  void clearBorders() {
    for (int x : {-1, width1})
      for (int r = 0; r < 4; ++r) {
        std::fill(slot(x, r) - 1, slot(x, r) + D + 1, short(0));
        minOf(x, r) = 0;
      }
  }
};

// One path step into `out`; returns the minimum over d.
short pathStep(short* source, short sourceMin, const short* C, const Params& p, short* out) {
  // kMax guards survive sat(kMax + P1), so the d - 1 neighbour at d = 0 and the d + 1 neighbour at
  // D - 1 never win. This writes into the source's guard slots.
  source[-1] = source[p.D] = kMax;
  // best never exceeds delta, so out[d] never exceeds C[d], and path costs stay bounded along a
  // path.
  const int delta = sat(sourceMin + p.P2);
  short lowest = kMax;
  for (int d = 0; d < p.D; ++d) {
    const int best = std::min({int(source[d]), int(sat(source[d - 1] + p.P1)), int(sat(source[d + 1] + p.P1)), delta});
    out[d] = sat(sat(best - delta) + C[d]);
    lowest = std::min(lowest, out[d]);
  }
  return lowest;
}

}  // namespace

std::vector<short> referencePixelCosts(const cv::Mat& left, const cv::Mat& right, int y, int minD, int maxD,
                                       int preFilterCap) {
  const int width = left.cols, cn = left.channels(), D = maxD - minD;
  const int cap = preFilterCap;
  // With minD < 0, the last -minD columns are dropped: width 100 and minD -4 give columns 0 to 95.
  const int minX1 = std::max(-maxD, 0), maxX1 = width + std::min(minD, 0);
  const auto leftPlanes = rowPlanes(left, y, cap), rightPlanes = rowPlanes(right, y, cap);
  // The largest possible sum: each derivative plane gives at most min(2 cap, 255), and each
  // intensity plane gives at most 255 >> 2. Cap 15 with one channel gives 93; with three channels
  // it gives 279.
  const int mostCost = cn * (clipTable(1020, cap) - clipTable(-1020, cap) + 255 / 4);
  std::vector<short> cost(size_t(maxX1 - minX1) * size_t(D), 0);
  for (int c = 0; c < 2 * cn; ++c) {
    // Intensity planes count a quarter.
    const int shift = c < cn ? 0 : 2;
    for (int x = minX1; x < maxX1; ++x) {
      const int u = leftPlanes[size_t(c)][size_t(x)];
      int uLow, uHigh;
      interval(leftPlanes[size_t(c)], x, uLow, uHigh);
      for (int d = 0; d < D; ++d) {
        short& entry = cost[size_t(x - minX1) * size_t(D) + size_t(d)];
        const int xr = x - minD - d;
        // A right column left of the image gets mostCost. Each plane assigns it rather than adds,
        // so the entry ends at mostCost.
        if (xr < 0) {
          entry = short(mostCost);
          continue;
        }
        const int v = rightPlanes[size_t(c)][size_t(xr)];
        int vLow, vHigh;
        interval(rightPlanes[size_t(c)], xr, vLow, vHigh);
        // Symmetric form: the smaller of u's distance to v's interval and v's distance to u's
        // interval, 0 where they overlap.
        const int dissimilarity = std::min(std::max({0, u - vHigh, vLow - u}), std::max({0, v - uHigh, uLow - v}));
        entry = sat(entry + (dissimilarity >> shift));
      }
    }
  }
  return cost;
}

cv::Mat referenceDisparitySGBM(const cv::Mat& left, const cv::Mat& right, const mycv::StereoSGBM& params) {
  const Params p = adjusted(params);
  const int width = left.cols, height = left.rows, D = p.D;
  const int minX1 = std::max(-p.maxD, 0), maxX1 = width + std::min(p.minD, 0), width1 = maxX1 - minX1;
  // Disparities are in 1/16 pixel: minD 0 marks invalid pixels with -16.
  const short invalid = short((p.minD - 1) * 16);
  cv::Mat disp(left.size(), CV_16S, cv::Scalar::all(invalid));
  // No column has a full disparity range (for example, maxX1 ≤ 0), so every pixel stays invalid.
  if (minX1 >= maxX1) return disp;
  const size_t rowSize = size_t(width1) * size_t(D);

  // Block-row sums of every row that has pixel costs.
  std::vector<std::vector<short>> rowSums{size_t(height)};
  auto blockRowSums = [&](int k) {
    const std::vector<short> pixel = referencePixelCosts(left, right, k, p.minD, p.maxD, p.cap);
    std::vector<short>& sums = rowSums[size_t(k)];
    sums.assign(rowSize, 0);
    auto pix = [&](int x, int d) { return int(pixel[size_t(x) * size_t(D) + size_t(d)]); };
    for (int d = 0; d < D; ++d) {
      // Replicates column 0 to the left. With SW2 = 2: sums[0] = 3·p0 + p1 + p2.
      long long sum = (long long)pix(0, d) * (p.SW2 + 1);
      for (int x = 1; x <= p.SW2; ++x) sum += pix(std::min(x, width1 - 1), d);
      sums[size_t(d)] = sat(int(std::clamp<long long>(sum, SHRT_MIN, SHRT_MAX)));
    }
    // Sliding update, with the leaving and entering columns clamped: sums[1] = sums[0] - p0 + p3 =
    // 2·p0 + p1 + p2 + p3.
    for (int x = 1; x < width1; ++x)
      for (int d = 0; d < D; ++d)
        sums[size_t(x) * size_t(D) + size_t(d)] =
            sat(sat(sums[size_t(x - 1) * size_t(D) + size_t(d)] - pix(std::max(x - p.SW2 - 1, 0), d)) +
                pix(std::min(x + p.SW2, width1 - 1), d));
  };

  // Block costs of every row, as the one-pass row recursion leaves them.
  std::vector<std::vector<short>> C{size_t(height)};
  for (int k = 0; k <= std::min(p.SH2, height - 1); ++k) blockRowSums(k);
  C[0].assign(rowSize, 0);
  for (size_t i = 0; i < rowSize; ++i) {
    // Starts from P2 and counts row 0 SH2 + 1 times. With SH2 = 2: P2 + 3·r0 + r1 + r2.
    long long sum = p.P2;
    for (int k = 0; k <= std::min(p.SH2, height - 1); ++k)
      sum += (long long)rowSums[size_t(k)][i] * (k == 0 ? p.SH2 + 1 : 1);
    C[0][i] = sat(int(std::clamp<long long>(sum, SHRT_MIN, SHRT_MAX)));
  }
  for (int y = 1; y < height; ++y) {
    // A row whose window would run past the last image row keeps the row above's costs unchanged.
    C[size_t(y)] = C[size_t(y - 1)];
    const int k = y + p.SH2;
    if (k >= height) continue;
    blockRowSums(k);
    // The leaving row is clamped to 0, so y = 1 with SH2 = 2 gives P2 + 2·r0 + r1 + r2 + r3.
    const std::vector<short>& oldSums = rowSums[size_t(std::max(y - p.SH2 - 1, 0))];
    // The loop starts at D, so column 0 is never updated and keeps C[0]'s values in every row.
    for (size_t i = size_t(D); i < rowSize; ++i)
      C[size_t(y)][i] = sat(sat(C[size_t(y - 1)][i] - oldSums[i]) + rowSums[size_t(k)][i]);
  }

  std::vector<std::vector<short>> S(size_t(height), std::vector<short>(rowSize, 0));
  const int passes = p.twoPass ? 2 : 1;
  for (int pass = 1; pass <= passes; ++pass) {
    PathRows current(width1, D), previous(width1, D);
    // Pass 1 sweeps down and rightwards, pass 2 up and leftwards. S keeps the sum of both passes.
    const int dy = pass == 1 ? 1 : -1, dx = dy;
    for (int y = pass == 1 ? 0 : height - 1; y >= 0 && y < height; y += dy) {
      // previous is all zero for the first row; after that, the swap leaves the row just finished
      // in it.
      current.clearBorders();
      const std::vector<short>& Cy = C[size_t(y)];
      std::vector<short>& Sy = S[size_t(y)];
      for (int x = dx > 0 ? 0 : width1 - 1; x >= 0 && x < width1; x += dx) {
        const short* Cx = &Cy[size_t(x) * size_t(D)];
        // Lane 0 comes along the row from the sweep's side; lanes 1 to 3 come from the previous
        // row at x - 1, x and x + 1.
        short* sources[4] = {current.slot(x - dx, 0), previous.slot(x - 1, 1), previous.slot(x, 2),
                             previous.slot(x + 1, 3)};
        const short sourceMins[4] = {current.minOf(x - dx, 0), previous.minOf(x - 1, 1), previous.minOf(x, 2),
                                     previous.minOf(x + 1, 3)};
        for (int r = 0; r < 4; ++r)
          current.minOf(x, r) = pathStep(sources[r], sourceMins[r], Cx, p, current.slot(x, r));
        for (int d = 0; d < D; ++d) {
          // Saturates pairwise, lanes 0+1 and 2+3, then their sum.
          const int sum = sat(sat(current.slot(x, 0)[d] + current.slot(x, 1)[d]) +
                              sat(current.slot(x, 2)[d] + current.slot(x, 3)[d]));
          short& s = Sy[size_t(x) * size_t(D) + size_t(d)];
          s = sat(s + sum);
        }
      }
      if (pass == passes) {
        short* dispRow = disp.ptr<short>(y);
        std::vector<short> rightDisp(size_t(width), invalid), rightCost(size_t(width), kMax);
        // Right to left, so the fifth path needs only the column just done, and the right-view
        // record keeps the rightmost pixel on ties.
        for (int x = width1 - 1; x >= 0; --x) {
          short* Sx = &Sy[size_t(x) * size_t(D)];
          int minS = kMax, bestDisp = 0;
          if (!p.twoPass) {
            // The fifth path, from the right, then the 8-lane choice.
            current.minOf(x, 0) = pathStep(current.slot(x + 1, 0), current.minOf(x + 1, 0),
                                           &Cy[size_t(x) * size_t(D)], p, current.slot(x, 0));
            int laneMin[8], laneBest[8];
            std::fill(laneMin, laneMin + 8, kMax);
            std::fill(laneBest, laneBest + 8, 0);
            for (int d = 0; d < D; ++d) {
              Sx[d] = sat(Sx[d] + current.slot(x, 0)[d]);
              // A strict < keeps each lane's lowest d. The first lane holding the overall minimum
              // then wins: a tie between d = 9 (lane 1) and d = 2 (lane 2) picks 9.
              if (Sx[d] < laneMin[d % 8]) {
                laneMin[d % 8] = Sx[d];
                laneBest[d % 8] = d;
              }
            }
            minS = *std::min_element(laneMin, laneMin + 8);
            bestDisp = laneBest[std::find(laneMin, laneMin + 8, minS) - laneMin];
          } else {
            for (int d = 0; d < D; ++d)
              if (Sx[d] < minS) {
                minS = Sx[d];
                bestDisp = d;
              }
          }
          bool unique = true;
          for (int d = 0; d < D; ++d)
            if (std::abs(bestDisp - d) > 1 && Sx[d] * (100 - p.uniquenessRatio) < minS * 100) unique = false;
          if (!unique) {
            // Non-unique pixels get 32000 and take no part in the right-view record or subpixel
            // refinement.
            dispRow[x + minX1] = 32000;
            continue;
          }
          const int x2 = x + minX1 - bestDisp - p.minD;
          // Keeps, for each right-image column, the cheapest match. A minS equal to kMax is never
          // recorded.
          if (x2 >= 0 && x2 < width && rightCost[size_t(x2)] > minS) {
            rightCost[size_t(x2)] = short(minS);
            rightDisp[size_t(x2)] = short(bestDisp + p.minD);
          }
          int value = bestDisp * 16;
          if (0 < bestDisp && bestDisp < D - 1) {
            const int d = bestDisp;
            // Parabola vertex: S values 20, 10, 14 give den 14 and (96 + 14) / 28 = 3, so the
            // result is 16·d + 3. den is at least 1.
            const int den = std::max(Sx[d - 1] + Sx[d + 1] - 2 * Sx[d], 1);
            value = d * 16 + ((Sx[d - 1] - Sx[d + 1]) * 16 + den) / (den * 2);
          }
          dispRow[x + minX1] = short(value + p.minD * 16);
        }
        for (int x = minX1; x < maxX1; ++x) {
          const int v = dispRow[x];
          if (v == invalid) continue;
          // Checks the two whole disparities around v/16 (37 gives 2 and 3). The pixel is
          // invalidated only if both disagree by more than lrDiff with a recorded right disparity.
          const int low = int(std::floor(v / 16.0)), high = int(std::ceil(v / 16.0));
          const int xa = x - low, xb = x - high;
          const bool lowFails = xa >= 0 && xa < width && rightDisp[size_t(xa)] >= p.minD &&
                                std::abs(rightDisp[size_t(xa)] - low) > p.lrDiff;
          const bool highFails = xb >= 0 && xb < width && rightDisp[size_t(xb)] >= p.minD &&
                                 std::abs(rightDisp[size_t(xb)] - high) > p.lrDiff;
          if (lowFails && highFails) dispRow[x] = invalid;
        }
      }
      // The finished row becomes previous; current's stale contents are overwritten or cleared
      // before they are read.
      std::swap(current, previous);
    }
  }
  return disp;
}

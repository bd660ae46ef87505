#include "general/StereoSGBM.h"

#include "five-point-nister/CvErrors.h"
#include "general/FilterSpeckles.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mycv {
namespace {

constexpr CostType kMaxCost = SHRT_MAX;
constexpr int kDispShift = 4;
constexpr int kDispScale = 1 << kDispShift;
constexpr int kPathSlots = 8;  // path slots per column of a path-cost row; 4 are used
constexpr int kLanes = 8;      // 16-bit lanes of a 128-bit vector

// The disparity range must stay below the uniqueness marker (including the
// sub-pixel part of the largest disparity) and the invalid value
// (minD - 1) * 16 must fit 16 bits.
constexpr int kLowestMinDisparity = -2047;
constexpr int kHighestMaxDisparity = 2000;

// The parameters of one call after out-of-range values are replaced.
struct Settings {
  int minD = 0, D = 0, maxD = 0;
  int SW2 = 0, SH2 = 0;
  int cap = 0;
  int uniquenessRatio = 0;
  int maxLeftRightDiff = 0;
  CostType P1 = 0, P2 = 0;  // penalties above 32767 act as 32767 in 16-bit costs
};

Settings adjustedSettings(const StereoSGBM& params) {
  Settings s;
  s.minD = params.minDisparity;
  s.D = params.numDisparities;
  s.maxD = s.minD + s.D;
  const int blockSize = params.blockSize > 0 ? params.blockSize : 5;
  s.SW2 = s.SH2 = blockSize / 2;
  s.cap = std::max(params.preFilterCap, 15) | 1;
  s.uniquenessRatio = params.uniquenessRatio >= 0 ? params.uniquenessRatio : 10;
  const int64_t p1 = params.P1 > 0 ? params.P1 : 2;
  int64_t p2 = params.P2 > 0 ? params.P2 : 5;
  p2 = std::max(p2, p1 + 1);
  s.P1 = cv::saturate_cast<CostType>(p1);
  s.P2 = cv::saturate_cast<CostType>(p2);
  s.maxLeftRightDiff = params.maxLeftRightDiff > 0 ? params.maxLeftRightDiff : 1;
  return s;
}

// Sizes of one call with at least one column of costs: image, cost rows and
// the work buffer's arrays (in entries of their own type).
struct Geometry {
  int width = 0, height = 0, channels = 0;
  int minX1 = 0, maxX1 = 0, width1 = 0;
  int64_t NH = 0;              // rows of the block-row sum ring
  int D2 = 0;                  // entries of one path slot: D plus room for d = -1 and d = D
  size_t NRD2 = 0;             // entries of one column of a path-cost row
  size_t costRow = 0;          // width1 * D
  size_t costRows = 0;         // rows of C and S: the image height with two passes, else 1
  size_t pathRow = 0;          // entries of one path-cost row
  size_t minPathRow = 0;       // entries of one row of per-path minima
  size_t totalBytes = 0;
};

Geometry geometryOf(const cv::Mat& left, const Settings& s, bool twoPass) {
  Geometry g;
  g.width = left.cols;
  g.height = left.rows;
  g.channels = left.channels();
  g.minX1 = std::max(-s.maxD, 0);
  g.maxX1 = g.width + std::min(s.minD, 0);
  g.width1 = g.maxX1 - g.minX1;
  g.NH = 2 * int64_t(s.SH2) + 2;
  g.D2 = s.D + 16;
  g.NRD2 = size_t(kPathSlots) * size_t(g.D2);
  g.costRow = size_t(g.width1) * size_t(s.D);
  g.costRows = twoPass ? size_t(g.height) : 1;
  g.pathRow = (size_t(g.width1) + 2) * g.NRD2;
  g.minPathRow = (size_t(g.width1) + 2) * kPathSlots;
  const size_t costSize = g.costRow * g.costRows;
  g.totalBytes = 2 * (2 * (g.pathRow + g.minPathRow) + g.costRow * (2 * size_t(s.SH2) + 3) + 2 * costSize +
                      2 * size_t(g.width)) +
                 pixelCostWorkAreaBytes(g.width, g.channels) + 1024;
  return g;
}

// The arrays of the work buffer, in their order.
struct WorkArrays {
  CostType* C;            // block costs: one row, or one per image row with two passes
  CostType* S;            // path sums, the same size
  CostType* blockRows;    // NH rows of block-row sums (a ring indexed by image row)
  CostType* pixelCosts;   // pixel costs of one row
  CostType* Lr[2];        // path costs, current and previous row
  CostType* minLr[2];     // per-path minima over d, current and previous row
  CostType* rightCost;    // per right column: the smallest sum that chose it
  DispType* rightDisp;    // per right column: the disparity of that sum, px
  PixType* pixelWork;     // work area of calcPixelCostBT
};

WorkArrays layOut(cv::Mat& buffer, const Geometry& g) {
  if (buffer.empty() || !buffer.isContinuous() || buffer.total() * buffer.elemSize() < g.totalBytes) {
    if (g.totalBytes > size_t(INT_MAX))
      cv::error(cv::Error::StsNoMem, "the matcher's work buffer would exceed 2 GiB", "mycv::computeDisparitySGBM",
                kStereoSgbmUnit, __LINE__);
    buffer.release();
    buffer.create(1, int(g.totalBytes), CV_8U);
  }
  WorkArrays a;
  a.C = cv::alignPtr(reinterpret_cast<CostType*>(buffer.ptr()), 16);
  a.S = a.C + g.costRow * g.costRows;
  a.blockRows = a.S + g.costRow * g.costRows;
  a.pixelCosts = a.blockRows + g.costRow * size_t(g.NH);
  a.Lr[0] = a.pixelCosts + g.costRow;
  a.Lr[1] = a.Lr[0] + g.pathRow;
  a.minLr[0] = a.Lr[1] + g.pathRow;
  a.minLr[1] = a.minLr[0] + g.minPathRow;
  a.rightCost = a.minLr[1] + g.minPathRow;
  a.rightDisp = a.rightCost + g.width;
  a.pixelWork = reinterpret_cast<PixType*>(a.rightDisp + g.width);
  return a;
}

inline CostType* pathColumn(CostType* row, const Geometry& g, int x) { return row + 8 + size_t(x + 1) * g.NRD2; }
inline CostType* minColumn(CostType* row, int x) { return row + size_t(x + 1) * kPathSlots; }

// Block-row sums of one pixel-cost row: column 0 replicates the row's first
// column SW2 + 1 times (summed in 64 bits, then clipped to 16); the window
// of column x >= 1 is moved along with a subtraction before the addition, so
// that no step exceeds the final sum.
void firstBlockRowSum(const CostType* pixelCosts, CostType* sums, int width1, int D, int SW2) {
  for (int d = 0; d < D; ++d) {
    int64_t sum = int64_t(pixelCosts[d]) * (SW2 + 1);
    for (int x = 1; x <= SW2; ++x) sum += pixelCosts[size_t(std::min(x, width1 - 1)) * D + d];
    sums[d] = cv::saturate_cast<CostType>(sum);
  }
}

// Block-row sums of column x >= 1 from those of column x - 1.
inline void nextBlockRowSum(const CostType* pixelCosts, CostType* sums, int x, int width1, int D, int SW2) {
  const CostType* added = pixelCosts + size_t(std::min(x + SW2, width1 - 1)) * D;
  const CostType* removed = pixelCosts + size_t(std::max(x - SW2 - 1, 0)) * D;
  const CostType* before = sums + size_t(x - 1) * D;
  CostType* current = sums + size_t(x) * D;
  for (int d = 0; d < D; d += kLanes)
    cv::v_store_aligned(current + d, (cv::v_load_aligned(before + d) - cv::v_load_aligned(removed + d)) +
                                         cv::v_load_aligned(added + d));
}

void blockRowSums(const CostType* pixelCosts, CostType* sums, int width1, int D, int SW2) {
  firstBlockRowSum(pixelCosts, sums, width1, D, SW2);
  for (int x = 1; x < width1; ++x) nextBlockRowSum(pixelCosts, sums, x, width1, D, SW2);
}

// One step of a path: L(d) = C(d) + min(Ls(d), Ls(d - 1) + P1, Ls(d + 1) + P1, delta) - delta,
// delta = min over d of Ls + P2. Saturating; Ls(-1) and Ls(D) hold kMaxCost.
inline cv::v_int16x8 pathCost(const CostType* source, int d, const cv::v_int16x8& P1, const cv::v_int16x8& delta,
                              const cv::v_int16x8& C) {
  const cv::v_int16x8 neighbours = cv::v_min(cv::v_load(source + d - 1), cv::v_load(source + d + 1)) + P1;
  const cv::v_int16x8 best = cv::v_min(cv::v_min(cv::v_load_aligned(source + d), neighbours), delta);
  return (best - delta) + C;
}

// The entries d = -1 and d = D of every used slot of a path-cost row hold
// kMaxCost (a source's neighbours beyond the range). Path steps store only
// d = 0...D-1, so once set at the start of a pass they stay; setting them
// right before each use would make the following 16-byte loads wait for the
// 2-byte stores.
void closeSlots(CostType* row, const Geometry& g, int D) {
  for (int x = -1; x <= g.width1; ++x)
    for (int r = 0; r < 4; ++r) {
      CostType* slot = pathColumn(row, g, x) + r * g.D2;
      slot[-1] = slot[D] = kMaxCost;
    }
}

inline cv::v_int16x8 pathDelta(CostType sourceMin, CostType P2) {
  return cv::v_setall_s16(cv::saturate_cast<CostType>(int(sourceMin) + P2));
}

// Where the current row's block costs come from when pass 1 computes them
// column by column beside the paths (image rows below the first).
struct BlockCostUpdate {
  const CostType* pixelCosts;  // row k = y + SH2
  CostType* newSums;           // block-row sums of row k (column 0 done)
  const CostType* oldSums;     // block-row sums of row max(y - SH2 - 1, 0)
  const CostType* previousC;   // C of row y - 1 (the same row with one pass)
  int SW2;
};

// Paths from the four sources of one row (pass 1: left, upper left, above,
// upper right; pass 2: right, lower left, below, lower right) and their sum
// into S. With `update`, C(x) of columns x >= 1 is computed first.
template <bool kUpdate, bool kAccumulate>
void aggregateRow(const Geometry& g, const Settings& s, int dx, CostType* C, CostType* S, CostType* const Lr[2],
                  CostType* const minLr[2], const BlockCostUpdate* update) {
  const int D = s.D, D2 = g.D2, width1 = g.width1;
  const cv::v_int16x8 P1 = cv::v_setall_s16(s.P1);
  const int first = dx > 0 ? 0 : width1 - 1, end = dx > 0 ? width1 : -1;
  for (int x = first; x != end; x += dx) {
    CostType* Lcurrent = pathColumn(Lr[0], g, x);
    const CostType* source0 = pathColumn(Lr[0], g, x - dx);
    const CostType* source1 = pathColumn(Lr[1], g, x - 1) + D2;
    const CostType* source2 = pathColumn(Lr[1], g, x) + 2 * D2;
    const CostType* source3 = pathColumn(Lr[1], g, x + 1) + 3 * D2;
    const cv::v_int16x8 delta0 = pathDelta(minColumn(minLr[0], x - dx)[0], s.P2);
    const cv::v_int16x8 delta1 = pathDelta(minColumn(minLr[1], x - 1)[1], s.P2);
    const cv::v_int16x8 delta2 = pathDelta(minColumn(minLr[1], x)[2], s.P2);
    const cv::v_int16x8 delta3 = pathDelta(minColumn(minLr[1], x + 1)[3], s.P2);
    cv::v_int16x8 min0 = cv::v_setall_s16(kMaxCost), min1 = min0, min2 = min0, min3 = min0;
    CostType* Cx = C + size_t(x) * D;
    CostType* Sx = S + size_t(x) * D;
    if (kUpdate && x > 0) {
      // C(x) = Cprev(x) - sums(row y - SH2 - 1) + sums(row y + SH2), the subtraction first.
      nextBlockRowSum(update->pixelCosts, update->newSums, x, width1, D, update->SW2);
      const CostType* previous = update->previousC + size_t(x) * D;
      const CostType* added = update->newSums + size_t(x) * D;
      const CostType* removed = update->oldSums + size_t(x) * D;
      for (int d = 0; d < D; d += kLanes)
        cv::v_store_aligned(Cx + d, (cv::v_load_aligned(previous + d) - cv::v_load_aligned(removed + d)) +
                                        cv::v_load_aligned(added + d));
    }
    for (int d = 0; d < D; d += kLanes) {
      const cv::v_int16x8 cost = cv::v_load_aligned(Cx + d);
      const cv::v_int16x8 L0 = pathCost(source0, d, P1, delta0, cost);
      const cv::v_int16x8 L1 = pathCost(source1, d, P1, delta1, cost);
      const cv::v_int16x8 L2 = pathCost(source2, d, P1, delta2, cost);
      const cv::v_int16x8 L3 = pathCost(source3, d, P1, delta3, cost);
      cv::v_store_aligned(Lcurrent + d, L0);
      cv::v_store_aligned(Lcurrent + D2 + d, L1);
      cv::v_store_aligned(Lcurrent + 2 * D2 + d, L2);
      cv::v_store_aligned(Lcurrent + 3 * D2 + d, L3);
      min0 = cv::v_min(min0, L0);
      min1 = cv::v_min(min1, L1);
      min2 = cv::v_min(min2, L2);
      min3 = cv::v_min(min3, L3);
      const cv::v_int16x8 sum = (L0 + L1) + (L2 + L3);
      cv::v_store_aligned(Sx + d, kAccumulate ? cv::v_load_aligned(Sx + d) + sum : sum);
    }
    CostType* minCurrent = minColumn(minLr[0], x);
    minCurrent[0] = CostType(cv::v_reduce_min(min0));
    minCurrent[1] = CostType(cv::v_reduce_min(min1));
    minCurrent[2] = CostType(cv::v_reduce_min(min2));
    minCurrent[3] = CostType(cv::v_reduce_min(min3));
  }
}

// The running choice over d, 8 lanes at a time: each lane keeps the smallest
// sum of its residue d mod 8, the first d that reached it, and the second
// smallest sum of its residue (a tie counts twice).
struct LaneChoice {
  cv::v_int16x8 smallest = cv::v_setall_s16(kMaxCost);
  cv::v_int16x8 second = cv::v_setall_s16(kMaxCost);
  cv::v_int16x8 best = cv::v_setzero_s16();
  cv::v_int16x8 lanes{0, 1, 2, 3, 4, 5, 6, 7};

  void add(const cv::v_int16x8& sums) {
    // A lane's d only grows, so a new best is the larger one; a sum below
    // the smallest pushes the smallest to second place.
    best = cv::v_max(best, lanes & (sums < smallest));
    second = cv::v_min(second, cv::v_max(sums, smallest));
    smallest = cv::v_min(smallest, sums);
    lanes += cv::v_setall_s16(kLanes);
  }
};

struct Choice {
  int minS;
  int bestDisp;
  int rival;  // the smallest sum at a d with |bestDisp - d| > 1
};

// Among equal minima the lowest lane wins (one pass) or the smallest d (two
// passes). Each of bestDisp - 1 ... bestDisp + 1 lies in its own lane; where
// it holds that lane's smallest sum, the lane's second sum is the rival.
inline Choice choose(const LaneChoice& lanes, bool smallestDisparity) {
  Choice choice;
  choice.minS = cv::v_reduce_min(lanes.smallest);
  const cv::v_int16x8 holds = lanes.smallest == cv::v_setall_s16(CostType(choice.minS));
  if (smallestDisparity) {
    choice.bestDisp = cv::v_reduce_min(cv::v_select(holds, lanes.best, cv::v_setall_s16(SHRT_MAX)));
  } else {
    CostType best[kLanes];
    cv::v_store(best, lanes.best);
    const int mask = cv::v_signmask(holds);
    int lane = 0;
    while (!(mask & (1 << lane))) ++lane;
    choice.bestDisp = best[lane];
  }
  const cv::v_int16x8 nearBest = (lanes.best > cv::v_setall_s16(CostType(choice.bestDisp - 2))) &
                                 (cv::v_setall_s16(CostType(choice.bestDisp + 2)) > lanes.best);
  choice.rival = cv::v_reduce_min(cv::v_select(nearBest, lanes.second, lanes.smallest));
  return choice;
}

// The uniqueness test: true when some d with |bestDisp - d| > 1 has
// S(d) * (100 - ratio) < minS * 100. The product grows with S(d), so the
// rival decides; a ratio above 100 reverses that and needs the largest sum.
bool hasCloseRival(const CostType* S, int D, const Choice& choice, int uniquenessRatio) {
  if (uniquenessRatio == 0) return false;  // S(d) < minS never holds
  const int64_t factor = 100 - uniquenessRatio, bound = int64_t(choice.minS) * 100;
  if (factor > 0) return choice.rival * factor < bound;
  if (factor == 0) return bound > 0;  // D >= 16: such d exist
  int largest = SHRT_MIN;
  for (int d = 0; d < D; ++d)
    if (std::abs(d - choice.bestDisp) > 1) largest = std::max(largest, int(S[d]));
  return largest * factor < bound;
}

// Everything after the choice of one column: uniqueness, the right-image
// estimate and the sub-pixel value.
inline void storeChoice(const Geometry& g, const Settings& s, int x, const CostType* Sx, Choice choice,
                        DispType* disp, const WorkArrays& a) {
  const int D = s.D;
  if (hasCloseRival(Sx, D, choice, s.uniquenessRatio)) {
    disp[x + g.minX1] = kDisparityNotUnique;
    return;
  }
  const int d = choice.bestDisp;
  const int x2 = x + g.minX1 - d - s.minD;  // right column of the match
  if (x2 >= 0 && x2 < g.width && a.rightCost[x2] > choice.minS) {
    a.rightCost[x2] = CostType(choice.minS);
    a.rightDisp[x2] = DispType(d + s.minD);
  }
  int value = d * kDispScale;
  if (0 < d && d < D - 1) {
    // Vertex of the parabola through the sums at d - 1, d and d + 1.
    const int denominator = std::max(Sx[d - 1] + Sx[d + 1] - 2 * Sx[d], 1);
    value += ((Sx[d - 1] - Sx[d + 1]) * kDispScale + denominator) / (denominator * 2);
  }
  disp[x + g.minX1] = DispType(value + s.minD * kDispScale);
}

// Single pass: the fifth path, from the right, runs here column by column
// from the right end, and each column's choice follows at once.
void chooseWithRightPath(const Geometry& g, const Settings& s, const CostType* C, CostType* S,
                         CostType* const Lr[2], CostType* const minLr[2], DispType* disp, const WorkArrays& a) {
  const int D = s.D;
  const cv::v_int16x8 P1 = cv::v_setall_s16(s.P1);
  for (int x = g.width1 - 1; x >= 0; --x) {
    CostType* Lcurrent = pathColumn(Lr[0], g, x);
    const CostType* source = pathColumn(Lr[0], g, x + 1);
    const cv::v_int16x8 delta = pathDelta(minColumn(minLr[0], x + 1)[0], s.P2);
    const CostType* Cx = C + size_t(x) * D;
    CostType* Sx = S + size_t(x) * D;
    cv::v_int16x8 minL = cv::v_setall_s16(kMaxCost);
    LaneChoice lanes;
    for (int d = 0; d < D; d += kLanes) {
      const cv::v_int16x8 L = pathCost(source, d, P1, delta, cv::v_load_aligned(Cx + d));
      cv::v_store_aligned(Lcurrent + d, L);
      minL = cv::v_min(minL, L);
      const cv::v_int16x8 sum = cv::v_load_aligned(Sx + d) + L;
      cv::v_store_aligned(Sx + d, sum);
      lanes.add(sum);
    }
    minColumn(minLr[0], x)[0] = CostType(cv::v_reduce_min(minL));
    storeChoice(g, s, x, Sx, choose(lanes, false), disp, a);
  }
}

// Two passes: the choice from the finished sums, the smallest disparity
// winning among equal sums.
void chooseFromSums(const Geometry& g, const Settings& s, const CostType* S, DispType* disp, const WorkArrays& a) {
  const int D = s.D;
  for (int x = g.width1 - 1; x >= 0; --x) {
    const CostType* Sx = S + size_t(x) * D;
    LaneChoice lanes;
    for (int d = 0; d < D; d += kLanes) lanes.add(cv::v_load_aligned(Sx + d));
    storeChoice(g, s, x, Sx, choose(lanes, true), disp, a);
  }
}

// A pixel is invalidated when neither of the whole disparities around its
// value is confirmed by the right-image estimate at the column it points to.
void checkLeftRight(const Geometry& g, const Settings& s, DispType invalid, DispType* disp, const WorkArrays& a) {
  for (int x = g.minX1; x < g.maxX1; ++x) {
    const int value = disp[x];
    if (value == invalid) continue;
    const int low = value >> kDispShift, high = (value + kDispScale - 1) >> kDispShift;
    const int xa = x - low, xb = x - high;
    const bool lowFails = 0 <= xa && xa < g.width && a.rightDisp[xa] >= s.minD &&
                          std::abs(a.rightDisp[xa] - low) > s.maxLeftRightDiff;
    const bool highFails = 0 <= xb && xb < g.width && a.rightDisp[xb] >= s.minD &&
                           std::abs(a.rightDisp[xb] - high) > s.maxLeftRightDiff;
    if (lowFails && highFails) disp[x] = invalid;
  }
}

// C of image row 0: P2 plus the block-row sums of rows 0...SH2, row 0 counted
// SH2 + 1 times (summed in 64 bits, then clipped to 16).
void firstRowBlockCosts(const cv::Mat& left, const cv::Mat& right, const Geometry& g, const Settings& s,
                        const PixType* clipTable, const WorkArrays& a, CostType* C) {
  const int D = s.D;
  for (int k = 0; k <= std::min(s.SH2, g.height - 1); ++k) {
    calcPixelCostBT(left, right, k, s.minD, s.maxD, a.pixelCosts, a.pixelWork, clipTable, kClipTableOffset);
    blockRowSums(a.pixelCosts, a.blockRows + size_t(k % g.NH) * g.costRow, g.width1, D, s.SW2);
  }
  for (size_t i = 0; i < g.costRow; ++i) {
    int64_t sum = s.P2;
    for (int k = 0; k <= std::min(s.SH2, g.height - 1); ++k)
      sum += int64_t(a.blockRows[size_t(k % g.NH) * g.costRow + i]) * (k == 0 ? s.SH2 + 1 : 1);
    C[i] = cv::saturate_cast<CostType>(sum);
  }
}

}  // namespace

StereoSGBM::StereoSGBM()
    : minDisparity(0),
      numDisparities(0),
      blockSize(0),
      preFilterCap(0),
      uniquenessRatio(0),
      P1(0),
      P2(0),
      maxSpeckleSize(0),
      speckleRange(0),
      maxLeftRightDiff(0),
      twoPass(false) {}

StereoSGBM::~StereoSGBM() { buffer.release(); }

void StereoSGBM::operator()(cv::InputArray leftArray, cv::InputArray rightArray, cv::OutputArray dispArray) {
  const cv::Mat left = leftArray.getMat(), right = rightArray.getMat();
  PELIMBRA_CV_CHECK(left.size() == right.size() && left.type() == right.type() && left.depth() == CV_8U,
                    "left.size() == right.size() && left.type() == right.type() && "
                    "left.depth() == cv::DataType<PixType>::depth",
                    "mycv::StereoSGBM::operator ()", kStereoSgbmUnit);
  dispArray.create(left.size(), CV_16S);
  cv::Mat disp = dispArray.getMat();
  computeDisparitySGBM(left, right, disp, *this, buffer);
  if (maxSpeckleSize > 0)
    mycv::filterSpeckles(disp, (minDisparity - 1) * kDispScale, maxSpeckleSize, double(kDispScale) * speckleRange, buffer);
}

void computeDisparitySGBM(const cv::Mat& left, const cv::Mat& right, cv::Mat& disp, const StereoSGBM& params,
                          cv::Mat& buffer) {
  const int64_t maxD = int64_t(params.minDisparity) + int64_t(params.numDisparities);
  PELIMBRA_CV_CHECK(params.minDisparity >= kLowestMinDisparity && maxD <= kHighestMaxDisparity,
                    "minD >= -2047 && maxD <= 2000", "mycv::computeDisparitySGBM", kStereoSgbmUnit);
  const Settings s = adjustedSettings(params);
  disp.create(left.size(), CV_16S);
  const DispType invalid = DispType((s.minD - 1) * kDispScale);
  if (std::max(-s.maxD, 0) >= left.cols + std::min(s.minD, 0)) {  // no column has costs
    disp = cv::Scalar::all(invalid);
    return;
  }
  PELIMBRA_CV_CHECK(s.D % 16 == 0, "D % 16 == 0", "mycv::computeDisparitySGBM", kStereoSgbmUnit);
  PELIMBRA_CV_CHECK(s.D > 0, "D > 0", "mycv::computeDisparitySGBM", kStereoSgbmUnit);
  if (left.rows == 0) return;
  const Geometry g = geometryOf(left, s, params.twoPass);

  const WorkArrays a = layOut(buffer, g);
  PixType clipTable[kClipTableSize];
  fillClipTable(clipTable, s.cap);

  const int D = s.D;
  const int passes = params.twoPass ? 2 : 1;
  CostType* Lr[2] = {a.Lr[0], a.Lr[1]};
  CostType* minLr[2] = {a.minLr[0], a.minLr[1]};
  for (int pass = 1; pass <= passes; ++pass) {
    const int dy = pass == 1 ? 1 : -1;
    const int firstRow = pass == 1 ? 0 : g.height - 1, endRow = pass == 1 ? g.height : -1;
    std::memset(a.Lr[0], 0, 2 * g.pathRow * sizeof(CostType));
    std::memset(a.minLr[0], 0, 2 * g.minPathRow * sizeof(CostType));
    closeSlots(a.Lr[0], g, D);
    closeSlots(a.Lr[1], g, D);
    for (int y = firstRow; y != endRow; y += dy) {
      CostType* C = a.C + (params.twoPass ? size_t(y) * g.costRow : 0);
      CostType* S = a.S + (params.twoPass ? size_t(y) * g.costRow : 0);
      BlockCostUpdate update{};
      bool updateC = false;
      if (pass == 1) {
        const int k = y + s.SH2;
        if (y == 0) {
          firstRowBlockCosts(left, right, g, s, clipTable, a, C);
        } else {
          CostType* previousC = params.twoPass ? C - g.costRow : C;
          // Column 0 keeps row 0's block costs; rows past the last full
          // block keep those of the row before.
          if (params.twoPass) std::copy(previousC, previousC + (k < g.height ? D : g.costRow), C);
          if (k < g.height) {
            calcPixelCostBT(left, right, k, s.minD, s.maxD, a.pixelCosts, a.pixelWork, clipTable,
                            kClipTableOffset);
            CostType* newSums = a.blockRows + size_t(k % g.NH) * g.costRow;
            firstBlockRowSum(a.pixelCosts, newSums, g.width1, D, s.SW2);
            update = {a.pixelCosts, newSums, a.blockRows + size_t(std::max(y - s.SH2 - 1, 0) % g.NH) * g.costRow,
                      previousC, s.SW2};
            updateC = true;
          }
        }
      }
      // Border columns of the current row: path costs and minima of 0.
      // (Only d = 0...D-1 of the four slots in use are read.)
      for (int x : {-1, g.width1})
        for (int r = 0; r < 4; ++r) std::fill_n(pathColumn(Lr[0], g, x) + r * g.D2, D, CostType(0));
      std::fill(minColumn(minLr[0], -1), minColumn(minLr[0], 0), CostType(0));
      std::fill(minColumn(minLr[0], g.width1), minColumn(minLr[0], g.width1) + kPathSlots, CostType(0));

      if (pass == 1 && updateC)
        aggregateRow<true, false>(g, s, 1, C, S, Lr, minLr, &update);
      else if (pass == 1)
        aggregateRow<false, false>(g, s, 1, C, S, Lr, minLr, nullptr);
      else
        aggregateRow<false, true>(g, s, -1, C, S, Lr, minLr, nullptr);

      if (pass == passes) {
        DispType* dispRow = disp.ptr<DispType>(y);
        std::fill(dispRow, dispRow + g.width, invalid);
        std::fill(a.rightDisp, a.rightDisp + g.width, invalid);
        std::fill(a.rightCost, a.rightCost + g.width, kMaxCost);
        if (passes == 1)
          chooseWithRightPath(g, s, C, S, Lr, minLr, dispRow, a);
        else
          chooseFromSums(g, s, S, dispRow, a);
        checkLeftRight(g, s, invalid, dispRow, a);
      }
      std::swap(Lr[0], Lr[1]);
      std::swap(minLr[0], minLr[1]);
    }
  }
}

}  // namespace mycv

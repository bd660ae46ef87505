// SIFT scale space, extremum search, refinement and orientations (Lowe 2004,
// with the refinement and orientation details of Lowe's reference detector).

#include "features/SiftDetector.h"
#include "features/SiftMath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr int kBorder = 5;          // rows and columns not searched at each side
constexpr float kEdgeRatio = 10.0f; // principal curvature ratio of the edge test
constexpr int kMaxMoves = 5;        // refinement steps to a neighbouring sample

// Solves a x = b (3 x 3) by Gaussian elimination with partial pivoting.
// A singular system gives non-finite values, which the callers reject.
void solve3(double a[3][3], double b[3], double x[3]) {
  // Forward elimination. Each column swaps up the row with the largest magnitude, so every
  // multiplier f below has magnitude at most 1.
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (pivot != col) {
      for (int k = 0; k < 3; ++k) std::swap(a[col][k], a[pivot][k]);
      std::swap(b[col], b[pivot]);
    }
    for (int r = col + 1; r < 3; ++r) {
      const double f = a[r][col] / a[col][col];
      for (int k = col; k < 3; ++k) a[r][k] -= f * a[col][k];
      b[r] -= f * b[col];
    }
  }
  // Back substitution from the last row; x[k] for k > r is already solved when row r is reached.
  for (int r = 2; r >= 0; --r) {
    double sum = b[r];
    for (int k = r + 1; k < 3; ++k) sum -= a[r][k] * x[k];
    x[r] = sum / a[r][r];
  }
}

}  // namespace

// Pairs with std::aligned_alloc in newImage.
void SiftDetector::FreeAligned::operator()(void* p) const { std::free(p); }

SiftDetector::SiftDetector() = default;

SiftDetector::~SiftDetector() { cleanup(); }

// Negative sizes become 0. Example: height 5, width 10 gives stride 12, 60 floats and 256 bytes.
// That is below 2 MiB, so alignment is 128 and the rounded size stays 256.
SiftImage SiftDetector::newImage(int height, int width) {
  SiftImage image;
  image.height = std::max(height, 0);
  image.width = std::max(width, 0);
  // Room for rowStride x height floats plus 16 bytes. Sizes beyond what a
  // process can address are refused before the rounding below could wrap.
  constexpr size_t kHugePage = size_t(2) << 20;
  constexpr uint64_t kLargest = uint64_t(PTRDIFF_MAX) - kHugePage;
  // siftRowStride adds 3, which would overflow int for widths this close to INT_MAX.
  if (image.width > INT_MAX - 3) throw std::bad_alloc();
  image.rowStride = siftRowStride(image.width);
  const uint64_t floats = uint64_t(image.rowStride) * uint64_t(image.height);
  // Checked before the byte count is formed, so bytes + alignment - 1 below stays within size_t.
  if (floats > (kLargest - 16) / sizeof(float)) throw std::bad_alloc();
  const size_t bytes = size_t(floats) * sizeof(float) + 16;
  // Large images go on transparent huge pages: a 12-Mpixel photo's working
  // set is some 700 MB, and faulting it in 4 KiB pages costs more than a blur.
  const size_t alignment = bytes >= kHugePage ? kHugePage : 128;
  // std::aligned_alloc needs a size that is a multiple of the alignment.
  const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
  AlignedBuffer storage(static_cast<unsigned char*>(std::aligned_alloc(alignment, rounded)));
  if (!storage) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Advisory only: the result is ignored, and the memory keeps ordinary pages where huge pages are
  // unavailable.
  if (alignment == kHugePage) madvise(storage.get(), rounded, MADV_HUGEPAGE);
#endif
  // The detector keeps ownership; the returned SiftImage is only a view into this buffer.
  images_.push_back(std::move(storage));
  image.values = reinterpret_cast<float*>(images_.back().get());
  return image;
}

// Frees every image made by newImage, including the caller's input, and every record block. Lists
// returned by detect are therefore invalid after this call.
void SiftDetector::cleanup() {
  images_.clear();
  gaussians_.clear();
  differences_.clear();
  gradientMagnitude_ = SiftImage();
  gradientOrientation_ = SiftImage();
  // Swapping with an empty vector releases the capacity, which clear() would keep.
  std::vector<unsigned char>().swap(doneMap_);
  kernels_.clear();
  scratch_.clear();
  scratchBytes_.clear();
  std::vector<const float*>().swap(rowPointers_);
  // Pooled records point into the blocks freed below.
  pool_ = nullptr;
  recordBlocks_.clear();
  recordsLeftInBlock_ = 0;
}

// Mirrors the loop in detect. For 100 x 100, the sides 100, 50 and 25 pass and 12 does not, giving
// 3 octaves.
int SiftDetector::octaveCount(int height, int width) {
  int count = 0;
  while (height > 12 && width > 12) {
    ++count;
    height /= 2;
    width /= 2;
  }
  return count;
}

// With S = 3 the threshold is 0.04 / 3, about 0.0133. There are 6 Gaussian and 5 difference levels
// per octave.
KeypointRecord* SiftDetector::detect(const SiftImage& input) {
  const int S = levelsPerOctave_;
  peakThreshold_ = 0.04f / S;
  gaussians_.assign(S + 3, SiftImage());
  differences_.assign(S + 2, SiftImage());

  // The base: a copy of the input, whose assumed blur of 0.5 is raised to sigma0.
  SiftImage base = newImage(input.height, input.width);
  // Copies only the width of each row; the stride padding stays uninitialised.
  for (int r = 0; r < input.height; ++r)
    std::memcpy(base.row(r), input.row(r), size_t(input.width) * sizeof(float));
  float octaveFactor = 1.0f;
  constexpr float kInputSigma = 0.5f;
  // Blurs in place. With sigma0 = 1.6 the added blur is sqrt(2.56 - 0.25), about 1.52.
  blur(base, base, std::sqrt(baseSigma_ * baseSigma_ - kInputSigma * kInputSigma));

  // Working images at the first octave's size, reused by every octave.
  for (int i = 1; i < S + 3; ++i) gaussians_[i] = newImage(base.height, base.width);
  // gaussians_[0] gets no buffer because each octave sets it to its base.
  for (int i = 0; i < S + 2; ++i) differences_[i] = newImage(base.height, base.width);
  gradientMagnitude_ = newImage(base.height, base.width);
  gradientOrientation_ = newImage(base.height, base.width);
  // Sized for the first octave; smaller octaves use a prefix indexed with their own width.
  doneMap_.assign(size_t(base.height) * size_t(base.width), 0);

  KeypointRecord* list = nullptr;
  // Same stopping rule as octaveCount.
  while (base.height > 12 && base.width > 12) {
    processOctave(base, octaveFactor, list);
    // Must run before the next processOctave overwrites gaussians_. Level S carries twice the
    // octave's base blur, so after decimation the new base again has sigma0 in its own pixels.
    // Each halved image is a new allocation that stays in images_ until cleanup.
    base = halveImage(gaussians_[S]);
    octaveFactor *= 2.0f;
  }

  // Drops the views only; their storage is still held in images_.
  gaussians_.clear();
  differences_.clear();
  std::vector<unsigned char>().swap(doneMap_);
  return list;
}

// k = 2^(1/S) is about 1.26 for S = 3. Adding a blur of sigma * sqrt(k^2 - 1) to a blur of sigma
// gives sigma * k. Level 1 therefore has about 2.02 and level 2 about 2.54.
void SiftDetector::processOctave(const SiftImage& base, float octaveFactor, KeypointRecord*& list) {
  const int S = levelsPerOctave_;
  const float k = std::pow(2.0f, 1.0f / S);
  const float increment = std::sqrt(k * k - 1.0f);

  // Later octaves reuse the first octave's buffers at the base's size.
  auto fitTo = [&](SiftImage& image) {
    image.height = base.height;
    image.width = base.width;
    image.rowStride = base.rowStride;
  };
  for (int i = 1; i < S + 3; ++i) fitTo(gaussians_[i]);
  for (int i = 0; i < S + 2; ++i) fitTo(differences_[i]);
  fitTo(gradientMagnitude_);
  fitTo(gradientOrientation_);

  // A view of base, not a copy; base's storage must outlive this octave.
  gaussians_[0] = base;
  float sigma = baseSigma_;
  for (int i = 1; i < S + 3; ++i) {
    blur(gaussians_[i], gaussians_[i - 1], sigma * increment);
    // The less blurred minus the more blurred: bright blobs give positive peaks.
    for (int r = 0; r < base.height; ++r) {
      const float* __restrict less = gaussians_[i - 1].row(r);
      const float* __restrict more = gaussians_[i].row(r);
      float* __restrict out = differences_[i - 1].row(r);
      // differences_[i - 1] = gaussians_[i - 1] - gaussians_[i].
      for (int c = 0; c < base.width; ++c) out[c] = less[c] - more[c];
    }
    sigma *= k;
  }
  // Runs only after all S + 2 differences exist, since scale s compares against s - 1 and s + 1.
  findExtrema(octaveFactor, list);
}

// Odd sizes lose their last row or column; for example, 25 rows become 12.
SiftImage SiftDetector::halveImage(const SiftImage& image) {
  SiftImage half = newImage(image.height / 2, image.width / 2);
  for (int i = 0; i < half.height; ++i) {
    const float* __restrict in = image.row(2 * i);
    float* __restrict out = half.row(i);
    for (int j = 0; j < half.width; ++j) out[j] = in[2 * j];
  }
  return half;
}

void SiftDetector::computeGradients(const SiftImage& image, SiftImage& gradientMagnitude,
                                    SiftImage& gradientOrientation) {
  const int height = image.height;
  const int width = image.width;
  // Both the doubled border differences and the interior ones need at least two rows and two
  // columns.
  if (height < 2 || width < 2) return;
  for (int r = 0; r < height; ++r) {
    // Vertical difference: up minus down (y grows upwards); one-sided and
    // doubled in the first and last row. Interior differences are not halved.
    const float* above = image.row(r > 0 ? r - 1 : 0);
    const float* below = image.row(r < height - 1 ? r + 1 : height - 1);
    const float scaleY = (r == 0 || r == height - 1) ? 2.0f : 1.0f;
    const float* __restrict in = image.row(r);
    float* __restrict magnitude = gradientMagnitude.row(r);
    float* __restrict orientation = gradientOrientation.row(r);
    auto store = [&](int c, float dx) {
      const float dy = scaleY * (above[c] - below[c]);
      magnitude[c] = std::sqrt(dx * dx + dy * dy);
      orientation[c] = siftAtan2(dy, dx);
    };
    // The forward difference spans one pixel; doubling it matches the two-pixel span of the
    // central differences.
    store(0, 2.0f * (in[1] - in[0]));
    for (int c = 1; c < width - 1; ++c) {
      const float dx = in[c + 1] - in[c - 1];
      const float dy = scaleY * (above[c] - below[c]);
      magnitude[c] = std::sqrt(dx * dx + dy * dy);
      orientation[c] = siftAtan2(dy, dx);
    }
    store(width - 1, 2.0f * (in[width - 1] - in[width - 2]));
  }
}

void SiftDetector::findExtrema(float octaveFactor, KeypointRecord*& list) {
  const int S = levelsPerOctave_;
  const int height = differences_[0].height;
  const int width = differences_[0].width;
  // Clears only this octave's height x width prefix.
  std::fill(doneMap_.begin(), doneMap_.begin() + size_t(height) * size_t(width), 0);
  const float threshold = peakThresholdFactor_ * peakThreshold_;

  // Only scales 1..S have a difference level both below and above them. The gradients of
  // gaussians_[s] are rebuilt here and serve every keypoint found at scale s.
  for (int s = 1; s <= S; ++s) {
    computeGradients(gaussians_[s], gradientMagnitude_, gradientOrientation_);
    const SiftImage& below = differences_[s - 1];
    const SiftImage& here = differences_[s];
    const SiftImage& above = differences_[s + 1];
    for (int r = kBorder; r < height - kBorder; ++r) {
      const float* row = here.row(r);
      for (int c = kBorder; c < width - kBorder; ++c) {
        const float v = row[c];
        // Written as a negation so that a NaN is rejected too. The magnitude must strictly exceed
        // the threshold.
        if (!(std::fabs(v) > threshold)) continue;

        bool extremum = true;
        // All 27 samples, v included. Only strictly larger (or smaller) neighbours reject, so ties
        // pass and v never rejects itself.
        for (const SiftImage* image : {&here, &below, &above}) {
          for (int dr = -1; dr <= 1 && extremum; ++dr) {
            const float* p = image->row(r + dr) + c;
            if (v > 0) {
              extremum = !(p[-1] > v || p[0] > v || p[1] > v);
            } else {
              extremum = !(p[-1] < v || p[0] < v || p[1] < v);
            }
          }
          if (!extremum) break;
        }
        if (!extremum) continue;

        // Edge test: ratio of principal curvatures below kEdgeRatio.
        const float dxx = row[c - 1] - 2.0f * v + row[c + 1];
        const float dyy = here.at(r - 1, c) - 2.0f * v + here.at(r + 1, c);
        const float dxy = 0.25f * ((here.at(r + 1, c + 1) - here.at(r + 1, c - 1)) -
                                   (here.at(r - 1, c + 1) - here.at(r - 1, c - 1)));
        const float determinant = dxx * dyy - dxy * dxy;
        const float trace = dxx + dyy;
        // This equals trace^2 / determinant < 121 / 10 = 12.1. A negative determinant (a saddle)
        // never passes, since the right side cannot be negative.
        if (!(determinant * (kEdgeRatio + 1) * (kEdgeRatio + 1) > trace * trace * kEdgeRatio))
          continue;

        refineKeypoint(s, r, c, v, octaveFactor, list);
      }
    }
  }
}

void SiftDetector::refineKeypoint(int s, int r, int c, float peakValue, float octaveFactor,
                                  KeypointRecord*& list) {
  const SiftImage& lower = differences_[s - 1];
  const SiftImage& here = differences_[s];
  const SiftImage& upper = differences_[s + 1];
  const int height = here.height;
  const int width = here.width;

  double offset[3];  // scale, row, column
  double interpolated = 0;
  // Fits a quadratic to the 3 x 3 x 3 neighbourhood and solves H offset = -g. The sample moves
  // while the fit points more than 0.6 away, at most kMaxMoves times; the scale s never moves.
  for (int movesLeft = kMaxMoves;; --movesLeft) {
    const double d = here.at(r, c);
    double g[3] = {0.5 * (upper.at(r, c) - lower.at(r, c)),
                   0.5 * (here.at(r + 1, c) - here.at(r - 1, c)),
                   0.5 * (here.at(r, c + 1) - here.at(r, c - 1))};
    const double dss = lower.at(r, c) - 2.0 * d + upper.at(r, c);
    const double drr = here.at(r - 1, c) - 2.0 * d + here.at(r + 1, c);
    const double dcc = here.at(r, c - 1) - 2.0 * d + here.at(r, c + 1);
    const double dsr = 0.25 * ((upper.at(r + 1, c) - upper.at(r - 1, c)) -
                               (lower.at(r + 1, c) - lower.at(r - 1, c)));
    const double dsc = 0.25 * ((upper.at(r, c + 1) - upper.at(r, c - 1)) -
                               (lower.at(r, c + 1) - lower.at(r, c - 1)));
    const double drc = 0.25 * ((here.at(r + 1, c + 1) - here.at(r + 1, c - 1)) -
                               (here.at(r - 1, c + 1) - here.at(r - 1, c - 1)));
    double hessian[3][3] = {{dss, dsr, dsc}, {dsr, drr, drc}, {dsc, drc, dcc}};
    double minusG[3] = {-g[0], -g[1], -g[2]};
    solve3(hessian, minusG, offset);
    // Value of the quadratic at its vertex: D + 0.5 g . offset.
    interpolated = d + 0.5 * (g[0] * offset[0] + g[1] * offset[1] + g[2] * offset[2]);

    int newR = r;
    int newC = c;
    // These bounds keep r and c at least 3 from each edge, so the one-sample reads of the next fit
    // stay inside the image.
    if (offset[1] > 0.6 && r < height - 3) ++newR;
    if (offset[1] < -0.6 && r > 3) --newR;
    if (offset[2] > 0.6 && c < width - 3) ++newC;
    if (offset[2] < -0.6 && c > 3) --newC;
    if (movesLeft > 0 && (newR != r || newC != c)) {
      r = newR;
      c = newC;
      continue;
    }
    break;
  }

  const double threshold = double(peakThresholdFactor_ * peakThreshold_);
  // A non-finite offset from a singular Hessian fails these comparisons and is dropped, as is a
  // contrast below the threshold.
  if (!(std::fabs(offset[0]) <= 1.5 && std::fabs(offset[1]) <= 1.5 &&
        std::fabs(offset[2]) <= 1.5 && std::fabs(interpolated) >= threshold))
    return;

  // Indexed by the final sample, so extrema that converge to the same pixel in this octave, at any
  // scale, give only one keypoint.
  unsigned char& done = doneMap_[size_t(r) * size_t(width) + size_t(c)];
  if (done) return;
  done = 1;

  // In octave pixels. For s = 1 and offset 0 this is 1.6 * 2^(1/3), about 2.02.
  const float octaveSigma =
      baseSigma_ * std::pow(2.0f, float((s + offset[0]) / levelsPerOctave_));
  // peakValue is the unrefined sample value from findExtrema, not the interpolated one.
  assignOrientations(float(r + offset[1]), float(c + offset[2]), octaveSigma, peakValue,
                     octaveFactor, list);
}

// first keeps bin 0's old value, which bin 35 needs after bin 0 is overwritten. previous carries
// each bin's unsmoothed value forward to the next bin.
void smoothOrientationHistogram(float histogram[36]) {
  for (int pass = 0; pass < 6; ++pass) {
    const float first = histogram[0];
    float previous = histogram[35];
    for (int i = 0; i < 36; ++i) {
      const float current = histogram[i];
      const float next = i == 35 ? first : histogram[i + 1];
      histogram[i] = (previous + current + next) / 3.0f;
      previous = current;
    }
  }
}

int orientationPeaks(const float histogram[36], float anglesRad[36]) {
  float maximum = histogram[0];
  for (int i = 1; i < 36; ++i) maximum = std::max(maximum, histogram[i]);
  int count = 0;
  for (int j = 0; j < 36; ++j) {
    const float v = histogram[j];
    const float previous = histogram[(j + 35) % 36];
    const float next = histogram[(j + 1) % 36];
    // Strict comparisons exclude plateaus, so two peaks are never adjacent, which caps the count
    // at 18.
    if (v > previous && v > next && v >= 0.8f * maximum) {
      // Vertex of the parabola through the three bins; bin j covers
      // 2 pi j / 36 - pi .. 2 pi (j + 1) / 36 - pi.
      const float offset = 0.5f * (previous - next) / (previous - 2.0f * v + next);
      anglesRad[count++] = (float(j) + offset) * 0.17453294f - 3.0543263f;
    }
  }
  return count;
}

void SiftDetector::assignOrientations(float row, float col, float sigma, float peakValue,
                                      float octaveFactor, KeypointRecord*& list) {
  const SiftImage& magnitude = gradientMagnitude_;
  const SiftImage& orientation = gradientOrientation_;
  // Rounds to the nearest pixel; the coordinates here are non-negative.
  const int centreRow = int(row + 0.5f);
  const int centreCol = int(col + 0.5f);
  // Gaussian weighting of sigma 1.5 x the keypoint's sigma, cut at 3 of those sigmas.
  const int radius = int(sigma * 1.5f * 3.0f);
  // Equals 1 / (2 (1.5 sigma)^2).
  const float weightFactor = 1.0f / (4.5f * sigma * sigma);
  // Adding 0.5 keeps samples exactly radius away from the centre inside the circle.
  const float radiusSquared = float(radius * radius) + 0.5f;

  float histogram[36] = {};
  const int rowBegin = std::max(centreRow - radius, 0);
  // The window stops 3 short of the bottom and right edges.
  const int rowEnd = std::min(centreRow + radius, magnitude.height - 3);
  const int colBegin = std::max(centreCol - radius, 0);
  const int colEnd = std::min(centreCol + radius, magnitude.width - 3);
  if (rowBegin > rowEnd || colBegin > colEnd) return;
  // The Gaussian weight exp(-(dr^2 + dc^2) f) is the product of a row and a
  // column factor, so a window needs one exp per row and per column.
  float* columnWeights = scratch(2, size_t(colEnd - colBegin + 1) * sizeof(float));
  for (int c = colBegin; c <= colEnd; ++c) {
    const float dc = float(c) - col;
    columnWeights[c - colBegin] = std::exp(-dc * dc * weightFactor);
  }
  for (int r = rowBegin; r <= rowEnd; ++r) {
    const float* m = magnitude.row(r);
    const float* theta = orientation.row(r);
    const float dr = float(r) - row;
    const float rowWeight = std::exp(-dr * dr * weightFactor);
    for (int c = colBegin; c <= colEnd; ++c) {
      // Skips zero magnitudes and NaNs, which would add nothing or poison a bin.
      if (!(m[c] > 0.0f)) continue;
      const float dc = float(c) - col;
      const float distanceSquared = dr * dr + dc * dc;
      if (!(distanceSquared < radiusSquared)) continue;
      int bin = int(theta[c] * 5.729578f + 18.00573f);  // 36 (theta + pi + 0.001) / 2 pi
      // theta = pi gives 36, which is clamped into the last bin.
      bin = std::min(std::max(bin, 0), 35);
      histogram[bin] += rowWeight * columnWeights[c - colBegin] * m[c];
    }
  }
  smoothOrientationHistogram(histogram);
  float angles[36];
  const int count = orientationPeaks(histogram, angles);
  // Every peak yields its own keypoint, with the same position and scale.
  for (int i = 0; i < count; ++i)
    emitKeypoint(row, col, sigma, angles[i], peakValue, octaveFactor, list);
}

// Reuses released records first (last released, first out). Otherwise it carves records from
// 1024-record blocks, which are freed only by cleanup.
KeypointRecord* SiftDetector::takeRecord() {
  if (pool_) {
    KeypointRecord* record = pool_;
    pool_ = pool_->link;
    return record;
  }
  constexpr size_t kBlock = 1024;
  if (recordsLeftInBlock_ == 0) {
    recordBlocks_.emplace_back(new KeypointRecord[kBlock]);
    recordsLeftInBlock_ = kBlock;
  }
  // The first record of a fresh block is index 0, because the count starts at 1024.
  return &recordBlocks_.back()[kBlock - recordsLeftInBlock_--];
}

// Converts octave coordinates to input pixels: with octaveFactor 2, row 10.3 becomes 20.6.
// Prepending reverses the order of creation. The descriptor reads the current gradient images, so
// it has to run before the next scale recomputes them.
void SiftDetector::emitKeypoint(float row, float col, float sigma, float angle, float peakValue,
                                float octaveFactor, KeypointRecord*& list) {
  KeypointRecord* key = takeRecord();
  key->imageRow = row * octaveFactor;
  key->imageCol = col * octaveFactor;
  key->sigma = sigma * octaveFactor;
  key->angle = angle;
  key->peakValue = peakValue;
  key->link = list;
  list = key;
  computeDescriptor(*key, gradientMagnitude_, gradientOrientation_, sigma, row, col);
}

// Pushes each record onto the pool, which reverses their order there.
void SiftDetector::releaseKeypoints(KeypointRecord* head) {
  while (head) {
    KeypointRecord* next = head->link;
    head->link = pool_;
    pool_ = head;
    head = next;
  }
}

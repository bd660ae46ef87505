// Separable Gaussian blur of the SIFT detector and its kernel cache.
//
// Both passes run in one sweep over the image: each source row is convolved
// horizontally into a ring of n rows (n = kernel size), and as soon as the
// ring holds rows j - h .. j + h, output row j is the vertical convolution of
// those ring rows. The ring stays in cache, the image is read and written
// once, and source and destination may be the same image because row j is
// written only after source rows up to j + h have been read. Kernels are
// symmetric, so each pass adds mirrored samples first and multiplies once per
// tap pair; the sums equal the plain convolution up to rounding order.

#include "features/SiftDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kTile = 16;  // columns per register tile

// out[c] = k[0] p[c] + sum over d = 1..h of k[d] (p[c - d] + p[c + d]).
// p must be readable from -h to width - 1 + h.
void convolveRow(const float* __restrict p, float* __restrict out, int width,
                 const float* __restrict k, int h) {
  int c = 0;
  for (; c + kTile <= width; c += kTile) {
    float acc[kTile];
    for (int i = 0; i < kTile; ++i) acc[i] = k[0] * p[c + i];
    for (int d = 1; d <= h; ++d) {
      const float kd = k[d];
      const float* __restrict a = p + c - d;
      const float* __restrict b = p + c + d;
      for (int i = 0; i < kTile; ++i) acc[i] += kd * (a[i] + b[i]);
    }
    for (int i = 0; i < kTile; ++i) out[c + i] = acc[i];
  }
  for (; c < width; ++c) {
    float acc = k[0] * p[c];
    for (int d = 1; d <= h; ++d) acc += k[d] * (p[c - d] + p[c + d]);
    out[c] = acc;
  }
}

// out[c] = k[0] centre[c] + sum over d = 1..h of k[d] (up[d][c] + down[d][c]).
void convolveColumns(const float* __restrict centre, const float* const* __restrict up,
                     const float* const* __restrict down, float* __restrict out, int width,
                     const float* __restrict k, int h) {
  int c = 0;
  for (; c + kTile <= width; c += kTile) {
    float acc[kTile];
    for (int i = 0; i < kTile; ++i) acc[i] = k[0] * centre[c + i];
    for (int d = 1; d <= h; ++d) {
      const float kd = k[d];
      const float* __restrict a = up[d] + c;
      const float* __restrict b = down[d] + c;
      for (int i = 0; i < kTile; ++i) acc[i] += kd * (a[i] + b[i]);
    }
    for (int i = 0; i < kTile; ++i) out[c + i] = acc[i];
  }
  for (; c < width; ++c) {
    float acc = k[0] * centre[c];
    for (int d = 1; d <= h; ++d) acc += k[d] * (up[d][c] + down[d][c]);
    out[c] = acc;
  }
}

}  // namespace

const SiftDetector::Kernel& SiftDetector::kernelFor(float sigma) {
  for (const auto& entry : kernels_)
    if (std::fabs(entry.first - sigma) < 0.001f) return entry.second;

  int size = static_cast<int>(8.0f * sigma + 1.0f);
  if (size < 3) size = 3;
  if (size % 2 == 0) ++size;
  const int half = (size - 1) / 2;
  Kernel kernel;
  kernel.size = size;
  kernel.taps.assign(size + 8, 0.0f);
  std::vector<double> raw(size);
  double sum = 0;
  for (int t = 0; t < size; ++t) {
    raw[t] = std::exp(-double((t - half) * (t - half)) / (2.0 * double(sigma) * double(sigma)));
    sum += raw[t];
  }
  for (int t = 0; t < size; ++t) kernel.taps[t] = static_cast<float>(raw[t] / sum);
  return kernels_[sigma] = std::move(kernel);
}

float* SiftDetector::scratch(size_t index, size_t bytes) {
  constexpr size_t kMinimumBytes = 100000;
  if (scratch_.size() <= index) {
    scratch_.resize(index + 1);
    scratchBytes_.resize(index + 1, 0);
  }
  if (scratchBytes_[index] < bytes) {
    const size_t size = (std::max(bytes, kMinimumBytes) + 127) / 128 * 128;
    scratch_[index].reset(static_cast<unsigned char*>(std::aligned_alloc(128, size)));
    if (!scratch_[index]) {
      scratchBytes_[index] = 0;
      throw std::bad_alloc();
    }
    scratchBytes_[index] = size;
  }
  return reinterpret_cast<float*>(scratch_[index].get());
}

void SiftDetector::blur(SiftImage& destination, const SiftImage& source, float sigma) {
  const Kernel& kernel = kernelFor(sigma);
  const int height = source.height;
  const int width = source.width;
  if (height <= 0 || width <= 0) return;
  const int n = kernel.size;
  const int h = (n - 1) / 2;
  const float* k = kernel.taps.data() + h;  // k[d] = tap at distance d from the centre

  // Row line: h copies of the first pixel, the row, h copies of the last.
  // Rounded to whole 128-byte lines so that every ring row stays aligned.
  const size_t lineFloats = (size_t(width) + 2 * h + 31) / 32 * 32;
  const size_t ringStride = (size_t(width) + 31) / 32 * 32;
  float* line = scratch(0, lineFloats * sizeof(float));
  float* ring = scratch(1, ringStride * n * sizeof(float));
  rowPointers_.resize(2 * size_t(n) + 2);
  const float** up = rowPointers_.data();
  const float** down = up + n + 1;

  auto ringRow = [&](int r) { return ring + size_t(r % n) * ringStride; };
  auto emitRow = [&](int j) {
    for (int d = 1; d <= h; ++d) {
      up[d] = ringRow(std::max(j - d, 0));
      down[d] = ringRow(std::min(j + d, height - 1));
    }
    convolveColumns(ringRow(j), up, down, destination.row(j), width, k, h);
  };

  for (int r = 0; r < height; ++r) {
    const float* in = source.row(r);
    std::fill(line, line + h, in[0]);
    std::memcpy(line + h, in, size_t(width) * sizeof(float));
    std::fill(line + h + width, line + 2 * h + width, in[width - 1]);
    convolveRow(line + h, ringRow(r), width, k, h);
    if (r - h >= 0) emitRow(r - h);
  }
  for (int j = std::max(0, height - h); j < height; ++j) emitRow(j);
}

// The second pass over the bits of a block: every bit's pixels added to the
// block's sums, weighted by a blurred mark of where it is the chosen photo
// and scaled in brightness towards the reference of the whole area.

#include "products/OrthoBlending.h"

#include "camera/GeoImage.h"
#include "core/ParallelFor.h"
#include "core/SystemInfo.h"
#include "products/BandedGaussianBlur.h"
#include "products/BlockSteps.h"
#include "products/FillInBands.h"
#include "products/OrthoBlockCanvas.h"
#include "products/OrthoSampling.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// The floor of every weight: elsewhere the chosen photo outweighs the
// others 513 to 1.
constexpr float kMinimumWeight = 1.0f / 513.0f;
// The value of a weight cell before marking; only its sign matters once
// the floor is applied, but it is blurred with the marks.
constexpr float kUnmarkedWeight = -0.2f;
// The brightness comparison is made over about this many ground units.
constexpr double kBrightnessBlurGround = 25.0;

// Blurred grey thumbnail and blurred reference of one bit, both 8-bit.
struct BrightnessPair {
  cv::Mat thumbnailGrey;
  cv::Mat reference;
};

BrightnessPair brightnessPair(OrthoBlockCanvas& bit, const GeoImage& brightness) {
  BrightnessPair pair;
  if (bit.thumbnail.empty()) bit.loadThumbnail();
  if (bit.thumbnail.type() != CV_8UC3) return pair;
  const double t = bit.getThumbnailPixelSize();
  cv::cvtColor(bit.thumbnail, pair.thumbnailGrey, cv::COLOR_BGR2GRAY);
  pair.reference = cv::Mat::zeros(bit.thumbnail.size(), CV_8UC1);
  const bool referenceUsable = brightness.image.type() == CV_32FC1;
  for (int i = 0; i < bit.thumbnail.rows && referenceUsable; ++i) {
    const cv::Vec3b* pixels = bit.thumbnail.ptr<cv::Vec3b>(i);
    uchar* out = pair.reference.ptr<uchar>(i);
    for (int j = 0; j < bit.thumbnail.cols; ++j) {
      if (!pixels[j][0] && !pixels[j][1] && !pixels[j][2]) continue;
      const GeoCell cell = brightness.cellOf((j + 0.5) * t + bit.bounds.minX, (i + 0.5) * t + bit.bounds.minY);
      if (cell.col < 0 || cell.row < 0 || cell.col >= brightness.image.cols || cell.row >= brightness.image.rows)
        continue;
      const float value = brightness.image.at<float>(cell.row, cell.col);
      out[j] = value >= 255 ? 255 : value > 0 ? uchar(value) : 0;
    }
  }
  const double sigma = std::trunc(kBrightnessBlurGround / t);
  if (sigma >= 2) {
    cv::GaussianBlur(pair.thumbnailGrey, pair.thumbnailGrey, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    cv::GaussianBlur(pair.reference, pair.reference, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
  }
  return pair;
}

// Reference over thumbnail at thumbnail pixel position (tx, ty), in
// [0.5, 2]; 1 outside the thumbnail and where both are 0.
float gainAt(const BrightnessPair& pair, double tx, double ty) {
  const cv::Mat& grey = pair.thumbnailGrey;
  if (grey.empty() || !(std::floor(tx) >= 0 && std::floor(tx) < grey.cols && std::floor(ty) >= 0 &&
                        std::floor(ty) < grey.rows))
    return 1.0f;
  float gain = sampleGrayBilinear(pair.reference, tx, ty) / sampleGrayBilinear(grey, tx, ty);
  if (std::isnan(gain)) gain = 1.0f;
  return std::clamp(gain, 0.5f, 2.0f);
}

// The rectangle of the cells set to 1, empty when there is none.
cv::Rect markedRectangle(const cv::Mat& weights) {
  std::vector<int> firstColumn(size_t(weights.rows), -1), lastColumn(size_t(weights.rows), -1);
  parallelForRange(0, weights.rows, [&](int first, int end) {
    for (int r = first; r < end; ++r) {
      const float* row = weights.ptr<float>(r);
      for (int c = 0; c < weights.cols; ++c)
        if (row[c] == 1.0f) {
          if (firstColumn[size_t(r)] < 0) firstColumn[size_t(r)] = c;
          lastColumn[size_t(r)] = c;
        }
    }
  });
  int top = -1, bottom = -1, left = weights.cols, right = -1;
  for (int r = 0; r < weights.rows; ++r) {
    if (firstColumn[size_t(r)] < 0) continue;
    if (top < 0) top = r;
    bottom = r;
    left = std::min(left, firstColumn[size_t(r)]);
    right = std::max(right, lastColumn[size_t(r)]);
  }
  if (top < 0) return cv::Rect();
  return cv::Rect(left, top, right - left + 1, bottom - top + 1);
}

// Blurs the marked weights in place with a kernelSize Gaussian (sigma from
// the size) and a zero border outside the weights. Only the cells within
// half a kernel of a mark are blurred: every other cell sees nothing but
// unmarked cells (negative) and the zero border, so its blurred value is
// not positive and ends at the weight floor as the unmarked value does.
void blurMarks(cv::Mat& weights, int kernelSize) {
  const cv::Rect marked = markedRectangle(weights);
  if (marked.empty()) return;
  const int reach = kernelSize / 2;
  const cv::Rect reached = cv::Rect(marked.x - reach, marked.y - reach, marked.width + 2 * reach,
                                    marked.height + 2 * reach) &
                           cv::Rect(0, 0, weights.cols, weights.rows);
  // A view into the whole weights: the blur reads the cells around it and
  // takes the border only beyond the weights, so these cells get the
  // values of a blur of the whole.
  cv::Mat blurred;
  gaussianBlurInBands(weights(reached), blurred, kernelSize, 0, cv::BORDER_CONSTANT);
  blurred.copyTo(weights(reached));
}

}  // namespace

int blendKernelSize(double margin, double pixelSize) {
  const double halfKernel = std::trunc(margin / (2 * pixelSize));
  if (!(halfKernel >= 0 && halfKernel < 1e6)) return 0;
  return 2 * int(halfKernel) + 1;
}

void renderOrthoCamera(OrthoBlockCanvas& block, std::vector<OrthoBlockCanvas>& bits, const GeoImage& brightness,
                       int index, double margin, const unsigned char* colourRgb) {
  if (index < 0 || index >= int(bits.size())) return;
  OrthoBlockCanvas& bit = bits[size_t(index)];
  const double p = block.pixelSize;
  const int kernelSize = blendKernelSize(margin, p);
  if (kernelSize <= 0) return;
  const int border = kernelSize / 2;

  if (block.bounds.valid && !grownBy(bit.bounds, margin).intersects(block.bounds)) return;
  const Bounds common = bit.bounds.intersection(block.bounds);
  if (!common.valid) return;  // touches the block within the margin only: no block pixel to add to
  bit.loadImage();
  const Bounds area = block.worldFile.snapBounds(common);
  const Bounds region = block.worldFile.snapBounds(grownBy(common, margin));
  // The closest-camera pass readied the region already; a block rendered
  // without it gets its map cells (-1) and pixels readied here.
  block.reach(region);

  GeoImage weights;
  const double weightCells = (std::floor((region.maxX - region.minX) / p) + 1) *
                             (std::floor((region.maxY - region.minY) / p) + 1);
  if (!(weightCells > 0) || !fitsInHalfPhysicalMemory(2 * weightCells * sizeof(float)) ||
      !weights.create(region, p, p, CV_32FC1) || weights.nRows == 0 || weights.nCols == 0) {
    bit.releaseImage();
    return;
  }
  fillInBands(weights.image, cv::Scalar::all(kUnmarkedWeight));

  AddCameraRangeData marking;
  marking.bit = &bit;
  marking.region = region;
  marking.pixelSize = p;
  marking.closestCamera = &block.closestCamera;
  marking.cameraIndex = index;
  marking.border = border;
  marking.weights = &weights;
  const bool samePixelSize = bit.pixelSize == p;
  parallelForRange(0, weights.nRows, [&marking, samePixelSize](int first, int end) {
    if (samePixelSize)
      marking.processRange(first, end);
    else
      marking.processRangeResampled(first, end);
  });
  blurMarks(weights.image, kernelSize);

  const BrightnessPair pair = brightnessPair(bit, brightness);
  const double t = bit.getThumbnailPixelSize();

  // The area's points are block pixel centres, as are the weight cells'
  // centres: the cell of a point is found by its offset in whole pixels.
  const int rows = stepsBelow(area.minY, area.maxY + p / 2, p);
  const int columns = stepsBelow(area.minX, area.maxX + p / 2, p);
  const long weightColumnOffset = std::lround((area.minX - region.minX) / p);
  const long weightRowOffset = std::lround((area.minY - region.minY) / p);
  // Each walk row adds to one block row, so the rows may be added at once;
  // every block pixel still receives the bits in index order.
  parallelForRange(0, rows, [&](int first, int end) {
    for (int a = first; a < end; ++a) {
      const double y = area.minY + a * p;
      const long weightRow = weightRowOffset + a;
      if (weightRow < 0 || weightRow >= weights.image.rows) continue;
      const float* weightLine = weights.image.ptr<float>(int(weightRow));
      for (int i = 0; i < columns; ++i) {
        const double x = area.minX + i * p;
        int blockColumn = 0, blockRow = 0;
        if (!block.nearestPixel(x, y, blockColumn, blockRow)) continue;
        const cv::Vec3b sample = bit.sampleImage(x, y);
        const long weightColumn = weightColumnOffset + i;
        if ((!sample[0] && !sample[1] && !sample[2]) || weightColumn < 0 || weightColumn >= weights.image.cols)
          continue;
        float weight = weightLine[weightColumn];
        if (std::isnan(weight)) continue;
        if (weight <= kMinimumWeight) weight = kMinimumWeight;
        const float gain = gainAt(pair, (x - bit.bounds.minX) / t, (y - bit.bounds.minY) / t);
        const float red = colourRgb ? colourRgb[0] : sample[2];
        const float green = colourRgb ? colourRgb[1] : sample[1];
        const float blue = colourRgb ? colourRgb[2] : sample[0];
        block.accumulate(x, y, red * gain, green * gain, blue * gain, weight);
      }
    }
  });
  bit.releaseImage();
}

#pragma once
// Synthetic rectified stereo pairs with known disparity for the matcher's
// tests and benchmark: a smooth random texture as background, seen at a
// disparity that may vary over the image, and optional fronto-parallel boxes
// in front of it that hide background in one image (occlusions).
// Deterministic for a seed.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <functional>
#include <vector>

struct StereoPair {
  cv::Mat left, right;  // 8-bit, 1 or 3 channels
  cv::Mat truthPx;      // CV_32F: disparity of each left pixel, px (left x matches right x - truth)
  cv::Mat seen;         // CV_8U: 1 where the left pixel's partner lies in the right image, unoccluded
};

// A box in front of the background: left-image rectangle at a constant disparity.
struct StereoBox {
  cv::Rect leftRect;
  float disparityPx;
};

struct StereoPairOptions {
  cv::Size size{320, 240};
  int channels = 1;
  double textureSigmaPx = 1.2;  // blur of the noise the textures are made of
  double noiseLevels = 0.0;     // Gaussian noise added to each image, grey levels
  unsigned seed = 1;
  // Background disparity at a left pixel (x, y), px.
  std::function<float(int x, int y)> background = [](int, int) { return 8.0f; };
  std::vector<StereoBox> boxes;
};

// Texture of `channels` float planes spanning 0..255, blurred noise.
inline cv::Mat smoothTexture(cv::Size size, int channels, double sigmaPx, cv::RNG& rng) {
  cv::Mat noise(size, CV_32FC(channels));
  rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::Mat texture;
  cv::GaussianBlur(noise, texture, cv::Size(0, 0), sigmaPx);
  cv::normalize(texture.reshape(1), texture, 0, 255, cv::NORM_MINMAX);
  return texture.reshape(channels);
}

// Texture value at a fractional column (bilinear along the row; clamped).
inline void sampleRow(const cv::Mat& texture, int y, float x, int channels, float* out) {
  const float clamped = std::clamp(x, 0.0f, float(texture.cols - 1));
  const int x0 = std::min(int(clamped), texture.cols - 2 >= 0 ? texture.cols - 2 : 0);
  const int x1 = std::min(x0 + 1, texture.cols - 1);
  const float t = clamped - float(x0);
  const float* row = texture.ptr<float>(y);
  for (int c = 0; c < channels; ++c) out[c] = (1 - t) * row[x0 * channels + c] + t * row[x1 * channels + c];
}

inline StereoPair makeStereoPair(const StereoPairOptions& options) {
  const int width = options.size.width, height = options.size.height, cn = options.channels;
  cv::RNG rng(options.seed);
  // Background and box textures are laid out in right-image columns; the
  // background reaches `margin` columns left of the right image so that left
  // pixels whose partner is outside still see texture.
  float largest = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) largest = std::max(largest, options.background(x, y));
  for (const StereoBox& box : options.boxes) largest = std::max(largest, box.disparityPx);
  const int margin = int(largest) + 2;
  const cv::Mat background = smoothTexture(cv::Size(width + margin, height), cn, options.textureSigmaPx, rng);
  std::vector<cv::Mat> boxTextures;
  for (size_t i = 0; i < options.boxes.size(); ++i)
    boxTextures.push_back(smoothTexture(cv::Size(width + margin, height), cn, options.textureSigmaPx, rng));

  StereoPair pair;
  cv::Mat left(height, width, CV_32FC(cn)), right(height, width, CV_32FC(cn));
  pair.truthPx.create(height, width, CV_32F);
  pair.seen.create(height, width, CV_8U);
  // The front-most box covering a left pixel, or a right pixel (-1: none).
  auto boxAtLeft = [&](int x, int y) {
    int front = -1;
    for (int i = 0; i < int(options.boxes.size()); ++i)
      if (options.boxes[size_t(i)].leftRect.contains({x, y}) &&
          (front < 0 || options.boxes[size_t(i)].disparityPx > options.boxes[size_t(front)].disparityPx))
        front = i;
    return front;
  };
  auto boxAtRight = [&](float xr, int y) {
    int front = -1;
    for (int i = 0; i < int(options.boxes.size()); ++i) {
      const StereoBox& box = options.boxes[size_t(i)];
      const float x0 = float(box.leftRect.x) - box.disparityPx;
      if (y >= box.leftRect.y && y < box.leftRect.y + box.leftRect.height && xr >= x0 &&
          xr < x0 + float(box.leftRect.width) &&
          (front < 0 || box.disparityPx > options.boxes[size_t(front)].disparityPx))
        front = i;
    }
    return front;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int box = boxAtLeft(x, y);
      const float disparity = box >= 0 ? options.boxes[size_t(box)].disparityPx : options.background(x, y);
      const float xr = float(x) - disparity;
      const cv::Mat& texture = box >= 0 ? boxTextures[size_t(box)] : background;
      sampleRow(texture, y, xr + float(margin), cn, left.ptr<float>(y) + x * cn);
      pair.truthPx.at<float>(y, x) = disparity;
      pair.seen.at<uchar>(y, x) = xr >= 0 && xr <= float(width - 1) && boxAtRight(xr, y) == box ? 1 : 0;

      const int rightBox = boxAtRight(float(x), y);
      const cv::Mat& rightTexture = rightBox >= 0 ? boxTextures[size_t(rightBox)] : background;
      sampleRow(rightTexture, y, float(x + margin), cn, right.ptr<float>(y) + x * cn);
    }
  }
  if (options.noiseLevels > 0) {
    for (cv::Mat* image : {&left, &right}) {
      cv::Mat noise(image->size(), image->type());
      rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(options.noiseLevels));
      *image += noise;
    }
  }
  left.convertTo(pair.left, CV_8U);
  right.convertTo(pair.right, CV_8U);
  return pair;
}

// The smooth disparity field of the accuracy checks: between lowPx and highPx,
// one slow wave across the image.
inline std::function<float(int, int)> smoothDisparityField(cv::Size size, float lowPx, float highPx) {
  return [size, lowPx, highPx](int x, int y) {
    const double u = double(x) / size.width, v = double(y) / size.height;
    const double wave = 0.5 + 0.5 * std::sin(2 * CV_PI * (0.8 * u + 0.15)) * std::cos(2 * CV_PI * (0.6 * v - 0.1));
    return float(lowPx + (highPx - lowPx) * wave);
  };
}

// Quality of a disparity image (1/16 px) against the truth, over the pixels
// whose partner is seen: bad = not valid (below minD or the uniqueness marker)
// or more than 1 px off; mean error over the others.
struct DisparityQuality {
  double badRate = 0;
  double meanErrorPx = 0;
  int evaluated = 0;
};

inline DisparityQuality disparityQuality(const cv::Mat& disp16, const StereoPair& pair, int minDisparity,
                                         int notUnique = 32000) {
  DisparityQuality q;
  int bad = 0, good = 0;
  double errorSum = 0;
  for (int y = 0; y < disp16.rows; ++y)
    for (int x = 0; x < disp16.cols; ++x) {
      if (!pair.seen.at<uchar>(y, x)) continue;
      ++q.evaluated;
      const int value = disp16.at<short>(y, x);
      const double error = std::abs(value / 16.0 - pair.truthPx.at<float>(y, x));
      if (value < minDisparity * 16 || value >= notUnique || error > 1.0) {
        ++bad;
      } else {
        ++good;
        errorSum += error;
      }
    }
  q.badRate = q.evaluated > 0 ? double(bad) / q.evaluated : 0;
  q.meanErrorPx = good > 0 ? errorSum / good : 0;
  return q;
}

// Share of the pixels valid in both disparity images (1/16 px) on which they
// agree within 1 px.
inline double disparityAgreement(const cv::Mat& a, const cv::Mat& b, int minDisparity, int notUnique = 32000) {
  const auto valid = [minDisparity, notUnique](int v) { return v >= minDisparity * 16 && v < notUnique; };
  int both = 0, close = 0;
  for (int y = 0; y < a.rows; ++y)
    for (int x = 0; x < a.cols; ++x) {
      const int va = a.at<short>(y, x), vb = b.at<short>(y, x);
      if (!valid(va) || !valid(vb)) continue;
      ++both;
      if (std::abs(va - vb) <= 16) ++close;
    }
  return both > 0 ? double(close) / both : 0;
}

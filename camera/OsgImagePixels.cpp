/*
 * Reads, writes, clears and hole-fills byte textures. getPixel is the read path that
 * averageNeighbourPixels builds on, and setPixel is the write path that fillImageHoles uses.
 * fillImageHoles scans for alpha-0 pixels and collects their neighbour averages before writing any
 * of them, so each round sees only the image as it was before that round. clearImage writes rows
 * directly and marks the image dirty; setPixel does not.
 */
#include "camera/OsgImagePixels.h"

#include "core/Log.h"

#include <vector>

namespace {

// s is the column, bounded by s(); t is the row, bounded by t().
bool isInside(const osg::Image& image, int s, int t) { return s >= 0 && s < image.s() && t >= 0 && t < image.t(); }

bool isByteImage(const osg::Image& image) { return image.getDataType() == GL_UNSIGNED_BYTE; }

}  // namespace

bool getPixel(const osg::Image& image, int s, int t, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b,
              std::uint8_t& a) {
  // Returns false without touching the outputs, which averageNeighbourPixels relies on to skip
  // neighbours beyond the border.
  if (!isInside(image, s, t)) return false;
  const unsigned char* pixel = image.data(s, t);
  switch (image.getPixelFormat()) {
    case GL_RGBA:
      r = pixel[0], g = pixel[1], b = pixel[2], a = pixel[3];
      break;
    case GL_RGB:
      r = pixel[0], g = pixel[1], b = pixel[2], a = 255;
      break;
    default:
      break;
  }
  return true;
}

bool averageNeighbourPixels(const osg::Image& image, int s, int t, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b,
                            std::uint8_t& a) {
  // Sums are ints: eight neighbours of at most 255 give at most 2040. The later division
  // truncates, so neighbours 10 and 11 give 10.
  int sums[4] = {};
  int count = 0;
  for (int ds = -1; ds <= 1; ++ds) {
    for (int dt = -1; dt <= 1; ++dt) {
      if (ds == 0 && dt == 0) continue;
      std::uint8_t pr = 0, pg = 0, pb = 0, pa = 0;
      // Holes do not contribute. For a pixel format getPixel does not handle, pa stays 0, so that
      // neighbour is skipped too.
      if (!getPixel(image, s + ds, t + dt, pr, pg, pb, pa) || pa == 0) continue;
      sums[0] += pr, sums[1] += pg, sums[2] += pb, sums[3] += pa;
      ++count;
    }
  }
  if (count == 0) return false;
  r = static_cast<std::uint8_t>(sums[0] / count);
  g = static_cast<std::uint8_t>(sums[1] / count);
  b = static_cast<std::uint8_t>(sums[2] / count);
  a = static_cast<std::uint8_t>(sums[3] / count);
  return true;
}

void setPixel(osg::Image& image, int s, int t, int r, int g, int b, int a) {
  const GLenum format = image.getPixelFormat();
  // Both the data type and the format are checked before the bounds, so an unsupported image warns
  // even for a pixel outside it.
  if (!isByteImage(image) || (format != GL_RGBA && format != GL_RGB)) {
    LOG_WARN("setPixel: Format not supported");
    return;
  }
  if (!isInside(image, s, t)) return;
  unsigned char* pixel = image.data(s, t);
  pixel[0] = static_cast<unsigned char>(r);
  pixel[1] = static_cast<unsigned char>(g);
  pixel[2] = static_cast<unsigned char>(b);
  if (format == GL_RGBA) pixel[3] = static_cast<unsigned char>(a);
}

void clearImage(osg::Image* image, int r, int g, int b, int a) {
  if (!image) return;
  if (!isByteImage(*image)) {
    LOG_WARN("clearImage: Data type not implimented");
    return;
  }
  const GLenum format = image->getPixelFormat();
  if (format != GL_RGBA && format != GL_RGB) {
    LOG_WARN("clearImage: Format not implimented");
    return;
  }
  const unsigned char value[4] = {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                  static_cast<unsigned char>(b), static_cast<unsigned char>(a)};
  // RGB pixels are three bytes, so value[3] is never written to them.
  const int channels = format == GL_RGBA ? 4 : 3;
  for (int t = 0; t < image->t(); ++t) {
    // Each row's start is taken from data(0, t) rather than assumed to follow the previous row's
    // last pixel.
    unsigned char* pixel = image->data(0, t);
    for (int s = 0; s < image->s(); ++s, pixel += channels)
      for (int c = 0; c < channels; ++c) pixel[c] = value[c];
  }
  image->dirty();
}

void fillImageHoles(osg::Image& image) {
  if (image.getPixelFormat() != GL_RGBA || !isByteImage(image)) return;
  struct Fill {
    int s, t;
    std::uint8_t r, g, b;
  };
  constexpr int kMaxRounds = 16;
  std::vector<Fill> fills;
  // round counts only rounds that found fills. The loop ends when no hole has an opaque neighbour,
  // or at the limit.
  for (int round = 0;; ) {
    fills.clear();
    for (int t = 0; t < image.t(); ++t) {
      const unsigned char* pixel = image.data(0, t);
      for (int s = 0; s < image.s(); ++s, pixel += 4) {
        if (pixel[3] != 0) continue;
        std::uint8_t r = 0, g = 0, b = 0, a = 0;
        // Fills are gathered before any write so that a round's averages come from the image as it
        // was before the round; writing in place would let a fill feed its neighbours within the
        // same round.
        if (averageNeighbourPixels(image, s, t, r, g, b, a)) fills.push_back({s, t, r, g, b});
      }
    }
    if (fills.empty()) return;
    LOG_INFO("Fill round " << round << " has " << fills.size() << " pixels");
    if (++round == kMaxRounds) {
      // The last counted round is not applied: at most 15 rounds of fills.
      LOG_INFO("16 rounds reached. Stopping");
      return;
    }
    // Alpha 255 makes filled pixels opaque, so they become sources in the next round: a hole three
    // pixels from an opaque edge is filled in round 3.
    for (const Fill& fill : fills) setPixel(image, fill.s, fill.t, fill.r, fill.g, fill.b, 255);
  }
}

/*
 * Tests the osg::Image pixel helpers: single-pixel get and set, averaging the present neighbours
 * of a pixel, filling a whole image with one colour, and growing colours into transparent holes
 * round by round. Every image comes from makeImage, which zeroes all bytes, so RGBA images start
 * fully transparent. Warnings and progress lines are checked as text through LogCapture.
 */
#include "camera/OsgImagePixels.h"

#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>
#include <osg/ref_ptr>

namespace {

// Zeroing gives each test a known start: every channel 0, so RGBA pixels count as holes until set.
osg::ref_ptr<osg::Image> makeImage(int s, int t, GLenum format, GLenum type = GL_UNSIGNED_BYTE) {
  osg::ref_ptr<osg::Image> image = new osg::Image;
  image->allocateImage(s, t, 1, format, type);
  std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), 0);
  return image;
}

TEST(OsgImagePixels, GetAndSetPixels) {
  osg::ref_ptr<osg::Image> rgba = makeImage(3, 2, GL_RGBA);
  // (s, t) = (2, 1) is the last column of the second row of a 3x2 image.
  setPixel(*rgba, 2, 1, 1, 2, 3, 4);
  std::uint8_t r = 9, g = 9, b = 9, a = 9;
  ASSERT_TRUE(getPixel(*rgba, 2, 1, r, g, b, a));
  EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({1, 2, 3, 4}));
  // Coordinates outside 0..width-1 or 0..height-1 make getPixel return false.
  EXPECT_FALSE(getPixel(*rgba, -1, 0, r, g, b, a));
  EXPECT_FALSE(getPixel(*rgba, 3, 0, r, g, b, a));
  EXPECT_FALSE(getPixel(*rgba, 0, 2, r, g, b, a));

  osg::ref_ptr<osg::Image> rgb = makeImage(2, 2, GL_RGB);
  setPixel(*rgb, 1, 0, 5, 6, 7, 0);
  ASSERT_TRUE(getPixel(*rgb, 1, 0, r, g, b, a));
  // An RGB image has no alpha byte, so getPixel reports 255 whatever alpha was passed to setPixel.
  EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({5, 6, 7, 255}));

  LogCapture log;
  osg::ref_ptr<osg::Image> luminance = makeImage(2, 2, GL_LUMINANCE);
  setPixel(*luminance, 0, 0, 1, 1, 1, 1);
  EXPECT_TRUE(log.contains("WARN - setPixel: Format not supported"));
  r = 42;
  // An unsupported format still returns true from getPixel, so a caller cannot tell from the
  // result alone that nothing was read.
  EXPECT_TRUE(getPixel(*luminance, 0, 0, r, g, b, a));
  EXPECT_EQ(r, 42);  // other formats leave the outputs alone
  setPixel(*rgba, 5, 5, 1, 1, 1, 1);  // outside: ignored
}

TEST(OsgImagePixels, AverageOfOpaqueNeighbours) {
  osg::ref_ptr<osg::Image> image = makeImage(3, 3, GL_RGBA);
  setPixel(*image, 1, 0, 10, 20, 30, 255);
  setPixel(*image, 0, 1, 21, 41, 61, 101);
  setPixel(*image, 2, 2, 90, 90, 90, 255);  // not a neighbour of the corner
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  // Only the direct neighbours (1,0) and (0,1) count, and each channel is their mean rounded down:
  // (10+21)/2 = 15, (20+41)/2 = 30, (30+61)/2 = 45, (255+101)/2 = 178. Alpha 101 still counts as
  // present.
  ASSERT_TRUE(averageNeighbourPixels(*image, 0, 0, r, g, b, a));
  EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({15, 30, 45, 178}));
  osg::ref_ptr<osg::Image> holes = makeImage(2, 2, GL_RGBA);
  // With every neighbour transparent there is nothing to average, so the result is false.
  EXPECT_FALSE(averageNeighbourPixels(*holes, 0, 0, r, g, b, a));
}

TEST(OsgImagePixels, ClearImage) {
  // A null image is accepted and does nothing.
  clearImage(nullptr, 1, 2, 3, 4);
  osg::ref_ptr<osg::Image> rgba = makeImage(4, 3, GL_RGBA);
  const unsigned before = rgba->getModifiedCount();
  clearImage(rgba.get(), 1, 2, 3, 4);
  // clearImage bumps the modified count, so anything watching it sees that the contents changed.
  EXPECT_GT(rgba->getModifiedCount(), before);
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  ASSERT_TRUE(getPixel(*rgba, 3, 2, r, g, b, a));
  EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({1, 2, 3, 4}));
  osg::ref_ptr<osg::Image> rgb = makeImage(3, 3, GL_RGB);
  clearImage(rgb.get(), 7, 8, 9, 0);
  ASSERT_TRUE(getPixel(*rgb, 2, 2, r, g, b, a));
  EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({7, 8, 9, 255}));

  LogCapture log;
  clearImage(makeImage(2, 2, GL_LUMINANCE).get(), 1, 1, 1, 1);
  clearImage(makeImage(2, 2, GL_RGBA, GL_FLOAT).get(), 1, 1, 1, 1);
  // Each unsupported format or data type logs exactly one warning, in call order, with the text as
  // logged.
  EXPECT_EQ(log.lines(), QStringList({"WARN - clearImage: Format not implimented",
                                      "WARN - clearImage: Data type not implimented"}));
}

TEST(FillImageHoles, GrowsAtMostFifteenPixels) {
  // One opaque pixel at the left end of a 40-pixel row, so the colour can spread only rightward,
  // one pixel per round.
  osg::ref_ptr<osg::Image> strip = makeImage(40, 1, GL_RGBA);
  setPixel(*strip, 0, 0, 10, 20, 30, 255);
  LogCapture log;
  fillImageHoles(*strip);
  for (int s = 0; s < 40; ++s) {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    ASSERT_TRUE(getPixel(*strip, s, 0, r, g, b, a));
    SCOPED_TRACE(s);
    // Pixels 1 to 15 take the seed colour; from 16 on the strip stays transparent.
    if (s <= 15) {
      EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({10, 20, 30, 255}));
    } else {
      EXPECT_EQ(a, 0);
    }
  }
  QStringList expected;
  // One progress line per round from 0 to 15, each reporting one pixel, then the stop message once
  // the round limit is reached.
  for (int round = 0; round <= 15; ++round) expected << QString("INFO - Fill round %1 has 1 pixels").arg(round);
  expected << "INFO - 16 rounds reached. Stopping";
  EXPECT_EQ(log.lines(), expected);
}

TEST(FillImageHoles, AveragesFromTheImageBeforeTheRound) {
  // Two opaque pixels with a one-pixel gap: the gap takes their mean, and
  // the outer holes take the colour of their one opaque neighbour.
  osg::ref_ptr<osg::Image> strip = makeImage(5, 1, GL_RGBA);
  setPixel(*strip, 1, 0, 100, 0, 0, 255);
  setPixel(*strip, 3, 0, 0, 100, 0, 255);
  fillImageHoles(*strip);
  // Pixel 2 takes the mean of pixels 1 and 3, (50, 50, 0); each edge pixel copies its single
  // neighbour; all end with alpha 255.
  const int expected[5][3] = {{100, 0, 0}, {100, 0, 0}, {50, 50, 0}, {0, 100, 0}, {0, 100, 0}};
  for (int s = 0; s < 5; ++s) {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    getPixel(*strip, s, 0, r, g, b, a);
    EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({expected[s][0], expected[s][1], expected[s][2], 255}));
  }
  // Only RGBA images have holes.
  osg::ref_ptr<osg::Image> rgb = makeImage(3, 1, GL_RGB);
  LogCapture log;
  fillImageHoles(*rgb);
  // An RGB image runs no rounds at all, not even a progress line.
  EXPECT_TRUE(log.lines().isEmpty());
}

}  // namespace

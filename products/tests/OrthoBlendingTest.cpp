// Choosing the photo per block pixel and adding the bits with feathered
// weights and brightness gains.

#include "products/OrthoBlending.h"

#include "OrthoBitFixtures.h"
#include "camera/GeoImage.h"
#include "core/ParallelFor.h"
#include "core/testing/TempFolderTest.h"
#include "products/CombineOrthosData.h"
#include "products/OrthoBlockCanvas.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Bit pixels are 0.5 m, so a 64 x 40 bit covers 32 m x 20 m.
constexpr double kBitPixel = 0.5;

class OrthoBlendingTest : public TempFolderTest {
 protected:
  // A 64 x 40 bit of one colour (blue, green, red) from (x0, y0): 32 m x 20 m.
  BPath uniformBit(const std::string& name, const cv::Vec3b& colour, double x0 = 0, double y0 = 0,
                   double pixelSize = kBitPixel) {
    // cv::Mat takes rows first: 40 rows and 64 columns.
    return writeBit(path("bits"), name, cv::Mat(40, 64, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2])), x0, y0,
                    pixelSize);
  }
};

// A brightness reference of one value over a wide area.
GeoImage uniformReference(float value) {
  GeoImage reference;
  reference.create(-200, -200, 3.2, 3.2, 200, 200, CV_32FC1);
  reference.image.setTo(value);
  return reference;
}

// Fails the test when (x, y) lies outside the block.
cv::Vec3f blockPixelAt(const OrthoBlockCanvas& block, double x, double y) {
  int column = 0, row = 0;
  EXPECT_TRUE(block.nearestPixel(x, y, column, row));
  return block.image.at<cv::Vec3f>(row, column);
}

void expectNear(const cv::Vec3f& actual, const cv::Vec3f& expected, float tolerance) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << "channel " << k;
}

}  // namespace

TEST_F(OrthoBlendingTest, BlockThatNoBitReachesGetsNothing) {
  std::vector<OrthoBlockCanvas> bits = {bitCanvas(uniformBit("a", {90, 90, 90}), nadirCamera(16, 10, 100)),
                                        bitCanvas(uniformBit("b", {90, 90, 90}, 20, 0), nadirCamera(36, 10, 100))};
  OrthoBlockCanvas block;
  // 3 m east of the second bit: within the margin, beyond its data.
  ASSERT_TRUE(theBounds(block, makeBounds(55, 0, 80, 20), kBitPixel, 4));
  EXPECT_FALSE(blendBitsIntoBlock(block, bits, uniformReference(90), 4));
  // Repeats the per-bit calls directly to show that rendering a bit that covers nothing adds no
  // weight.
  for (int k = 0; k < 2; ++k) {
    EXPECT_FALSE(block.updateClosestCamera(bits, k));
    renderOrthoCamera(block, bits, uniformReference(90), k, 4, nullptr);
  }
  EXPECT_EQ(cv::countNonZero(block.weightSum), 0);
  EXPECT_EQ(cv::countNonZero(block.image.reshape(1)), 0);
  int chosen = 0;
  for (int row = 0; row < block.closestCamera.nRows; ++row)
    for (int column = 0; column < block.closestCamera.nCols; ++column) chosen += block.chosenBitAt(column, row) != -1;
  EXPECT_EQ(chosen, 0);
  // The bits' images and masks are never loaded from disk.
  EXPECT_TRUE(bits[0].image.empty() && bits[0].mask.empty() && bits[1].image.empty());
}

TEST_F(OrthoBlendingTest, NadirPhotosChooseTheNearerCameraAndTheFirstOnATie) {
  // Cameras 8 m either side of the column centre x = 15.75: that column is an
  // exact tie.
  std::vector<OrthoBlockCanvas> bits = {bitCanvas(uniformBit("a", {90, 90, 90}), nadirCamera(7.75, 10, 100)),
                                        bitCanvas(uniformBit("b", {90, 90, 90}), nadirCamera(23.75, 3, 100))};
  OrthoBlockCanvas block;
  // Column centres are (column + 0.5) * 0.5 m; column 31 has its centre at 15.75, 8 m from each
  // camera.
  ASSERT_TRUE(theBounds(block, makeBounds(0, 0, 32, 20), kBitPixel, 2));
  EXPECT_TRUE(block.updateClosestCamera(bits, 0));
  EXPECT_TRUE(block.updateClosestCamera(bits, 1));
  int mismatches = 0;
  for (int row = 0; row < block.nRows; ++row)
    for (int column = 0; column < block.nCols; ++column) {
      const double x = (column + 0.5) * kBitPixel, y = (row + 0.5) * kBitPixel;
      const double a = std::pow(x - 7.75, 2) + std::pow(y - 10, 2), b = std::pow(x - 23.75, 2) + std::pow(y - 3, 2);
      // Only a strictly smaller squared distance chooses the second camera, so a tie stays with
      // the first.
      const int expected = b < a ? 1 : 0;
      if (block.closestCamera.image.at<int>(row, column) != expected) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);
  // The column x = 15.75 at y = 6.5 is an exact tie (8^2 + 3.5^2 both).
  EXPECT_EQ(*block.closestCamera.cellPointer<int>(15.75, 6.5), 0);
  // The cells beyond the block's last pixels that the bits do not reach.
  EXPECT_EQ(block.chosenBitAt(block.nCols, block.nRows), -1);
}

TEST_F(OrthoBlendingTest, NeverChosenPhotoGivesItsColourTimesItsGain) {
  // The first bit covers the west half and is chosen there; the second
  // covers the whole block, but its mask is empty, so it is never chosen.
  const BPath west = writeBit(path("bits"), "west", cv::Mat(40, 32, CV_8UC3, cv::Scalar(50, 50, 50)), 0, 0, kBitPixel);
  const BPath whole = uniformBit("whole", {100, 100, 100});
  // An all-zero mask marks no data, so the "whole" bit is never chosen.
  ASSERT_TRUE(write1BitMaskImage(cv::Mat::zeros(40, 64, CV_8UC3), path("bits") / "mask" / "whole.tif"));
  std::vector<OrthoBlockCanvas> bits = {bitCanvas(west, nadirCamera(8, 10, 100)),
                                        bitCanvas(whole, nadirCamera(24, 10, 100))};
  OrthoBlockCanvas block;
  ASSERT_TRUE(theBounds(block, makeBounds(0, 0, 32, 20), kBitPixel, 2));
  // Reference 150: the west bit's gain 3 is limited to 2, the other's is 1.5.
  ASSERT_TRUE(blendBitsIntoBlock(block, bits, uniformReference(150), 2));
  EXPECT_EQ(cv::countNonZero(block.closestCamera.image == 1), 0);
  block.normaliseWeights();
  // Both points lie east of the west bit's 16 m edge, where only the gained "whole" bit
  // contributes.
  expectNear(blockPixelAt(block, 28.25, 10.25), cv::Vec3f(150, 150, 150), 1e-3f);
  expectNear(blockPixelAt(block, 16.25, 0.25), cv::Vec3f(150, 150, 150), 1e-3f);
  // Well inside the west half the chosen photo outweighs the other 513 to 1.
  expectNear(blockPixelAt(block, 6.25, 10.25), cv::Vec3f(1, 1, 1) * ((100 * 513 + 150) / 514.0f), 0.05f);
}

TEST(OrthoBlendingKernel, KernelAndBorderFollowTheMargin) {
  struct Case {
    double margin, pixelSize;
    int kernel;
  };
  // These values fit truncating margin / pixelSize and raising an even result by one: 250 becomes
  // 251, 83.3 becomes 83, and 1.5 becomes 1. A negative margin, a zero pixel size or NaN gives 0.
  const Case cases[] = {
      {25, 0.1, 251}, {25, 0.5, 51}, {25, 0.3, 83}, {0, 0.1, 1}, {0.15, 0.1, 1},
      {-1, 0.1, 0},   {25, 0, 0},    {std::numeric_limits<double>::quiet_NaN(), 0.1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.margin) + " at " + std::to_string(c.pixelSize));
    EXPECT_EQ(blendKernelSize(c.margin, c.pixelSize), c.kernel);
  }
  EXPECT_EQ(blendKernelSize(25, 0.1) / 2, 125);  // the border
}

TEST_F(OrthoBlendingTest, GainIsReferenceOverThumbnailWithinItsLimits) {
  struct Case {
    const char* name;
    cv::Vec3b colour;  // blue, green, red
    float reference;
    cv::Vec3f expected;
  };
  // 75 / 50 = 1.5, 150 / 50 = 3 limited to 2, and 10 / 50 = 0.2 raised to 0.5. The zero channels
  // of (4, 0, 0) come out as 1.
  const Case cases[] = {
      {"reference one and a half times brighter", {50, 50, 50}, 75, {75, 75, 75}},
      {"at least twice as bright: limited to 2", {50, 50, 50}, 150, {100, 100, 100}},
      {"far darker: limited to 0.5", {50, 50, 50}, 10, {25, 25, 25}},
      {"a zero thumbnail grey under a non-zero reference: 2", {4, 0, 0}, 100, {8, 1, 1}},
      {"both zero: 1", {4, 0, 0}, 0, {4, 1, 1}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OrthoBlockCanvas> bits = {
        bitCanvas(uniformBit("bit" + std::to_string(n++), c.colour), nadirCamera(16, 10, 100))};
    OrthoBlockCanvas block;
    ASSERT_TRUE(theBounds(block, makeBounds(0, 0, 32, 20), kBitPixel, 2));
    ASSERT_TRUE(blendBitsIntoBlock(block, bits, uniformReference(c.reference), 2));
    block.normaliseWeights();
    expectNear(blockPixelAt(block, 16.25, 10.25), c.expected, 1e-3f);
    expectNear(blockPixelAt(block, 0.25, 15.75), c.expected, 1e-3f);
    // Beyond the thumbnail (one row of 16 m for the 20 m bit) the gain is 1.
    const cv::Vec3f ungained(std::max<float>(c.colour[0], 1), std::max<float>(c.colour[1], 1),
                             std::max<float>(c.colour[2], 1));
    expectNear(blockPixelAt(block, 0.25, 19.75), ungained, 1e-3f);
    // After blending, the thumbnail stays loaded while the full image is released.
    EXPECT_FALSE(bits[0].thumbnail.empty());  // stays loaded
    EXPECT_TRUE(bits[0].image.empty());
  }
}

TEST_F(OrthoBlendingTest, GivenColourReplacesEverySampleScaledByTheGain) {
  std::vector<OrthoBlockCanvas> bits = {bitCanvas(uniformBit("grey", {100, 100, 100}), nadirCamera(16, 10, 100))};
  OrthoBlockCanvas block;
  ASSERT_TRUE(theBounds(block, makeBounds(0, 0, 32, 20), kBitPixel, 2));
  const unsigned char colourRgb[3] = {200, 100, 50};
  // The given colour is RGB; the block holds BGR. Gain 50 / 100 = 0.5 gives (25, 50, 100) under
  // the thumbnail.
  ASSERT_TRUE(blendBitsIntoBlock(block, bits, uniformReference(50), 2, colourRgb));  // gain 0.5
  block.normaliseWeights();
  // The thumbnail (16 m pixels) covers the bit's southern 16 m; beyond it
  // the gain is 1.
  int wrong = 0;
  for (int row = 0; row < block.nRows; ++row)
    for (int column = 0; column < block.nCols; ++column) {
      // Row 0 is the south edge. The thumbnail's single 16 m row covers block rows 0 to 31 at 0.5
      // m.
      const cv::Vec3f expected = row < 32 ? cv::Vec3f(25, 50, 100) : cv::Vec3f(50, 100, 200);
      if (cv::norm(block.image.at<cv::Vec3f>(row, column) - expected) > 1e-3) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(OrthoBlendingTest, WeightMarkingWalksTheBitOrResamplesIt) {
  struct Case {
    const char* name;
    double blockPixel;
    int border;
    int expectedMarks;
  };
  const Case cases[] = {
      // Bit pixels 2 .. 61 by 2 .. 37 are at least 2 pixels inside.
      {"same pixel size", 0.5, 2, 60 * 36},
      // 4 block pixels are 2 bit pixels: block centres with x in [1, 31)
      // and y in [1, 19).
      {"half the pixel size", 0.25, 4, 120 * 72},
  };
  const BPath tif = uniformBit("bit", {90, 90, 90});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrthoBlockCanvas bit = bitCanvas(tif, nadirCamera(16, 10, 100));
    ASSERT_TRUE(bit.loadImage());
    OrthoBlockCanvas block;
    ASSERT_TRUE(theBounds(block, makeBounds(0, 0, 32, 20), c.blockPixel, 0));
    block.closestCamera.image.setTo(0);
    // This cell belongs to another bit, so marking must leave its -0.2 and count one mark fewer.
    block.closestCamera.image.at<int>(5, 5) = 1;  // another bit's cell
    AddCameraRangeData marking;
    marking.bit = &bit;
    marking.region = block.worldFile.snapBounds(bit.bounds);
    marking.pixelSize = c.blockPixel;
    marking.closestCamera = &block.closestCamera;
    marking.cameraIndex = 0;
    marking.border = c.border;
    GeoImage weights;
    ASSERT_TRUE(weights.create(marking.region, c.blockPixel, c.blockPixel, CV_32FC1));
    weights.image.setTo(-0.2f);
    marking.weights = &weights;
    // The direct walk is used when the block and bit pixel sizes match; otherwise the bit is
    // resampled.
    if (c.blockPixel == bit.pixelSize)
      marking.processRange(0, weights.nRows);
    else
      marking.processRangeResampled(0, weights.nRows);
    EXPECT_EQ(cv::countNonZero(weights.image == 1.0f), c.expectedMarks - 1);
    EXPECT_EQ(weights.image.at<float>(5, 5), -0.2f);
  }
}

TEST_F(OrthoBlendingTest, BitOfAnotherPixelSizeIsResampledIntoTheBlock) {
  std::vector<OrthoBlockCanvas> bits = {bitCanvas(uniformBit("coarse", {100, 100, 100}), nadirCamera(16, 10, 100))};
  OrthoBlockCanvas block;
  // Block pixels of 0.25 m against bit pixels of 0.5 m: each block pixel is covered, and the
  // corners carry the bit's colour.
  ASSERT_TRUE(theBounds(block, makeBounds(0, 0, 32, 20), 0.25, 2));
  ASSERT_TRUE(blendBitsIntoBlock(block, bits, uniformReference(100), 2));
  block.normaliseWeights();
  EXPECT_EQ(cv::countNonZero(block.weightSum > 0), block.nCols * block.nRows);
  expectNear(blockPixelAt(block, 0.125, 0.125), cv::Vec3f(100, 100, 100), 1e-3f);
  expectNear(blockPixelAt(block, 31.875, 19.875), cv::Vec3f(100, 100, 100), 1e-3f);
}

// Several overlapping textured bits, blended with the given margin.
class OrthoBlendingThreads : public OrthoBlendingTest {
 protected:
  struct Made {
    OrthoBlockCanvas block;
    bool covered = false;
  };
  Made makeBlock(std::vector<OrthoBlockCanvas> bits, const GeoImage& reference) {
    Made made;
    // The block spans 60 m x 40 m with a 6 m margin. The margin is also passed as the blend
    // margin.
    EXPECT_TRUE(theBounds(made.block, makeBounds(10, 5, 70, 45), kBitPixel, 6));
    made.covered = blendBitsIntoBlock(made.block, bits, reference, 6);
    return made;
  }
};

TEST_F(OrthoBlendingThreads, BlockMadeOnAllThreadsEqualsTheOneMadeOnOne) {
  std::mt19937 random(7);
  std::vector<OrthoBlockCanvas> bits;
  for (int k = 0; k < 6; ++k) {
    cv::Mat image(80, 100, CV_8UC3);
    cv::randu(image, cv::Scalar(20, 20, 20), cv::Scalar(240, 240, 240));
    image(cv::Rect(0, 70, 30, 10)).setTo(cv::Scalar(0, 0, 0));  // a corner without data
    // Bits step 9 m east, and their y origin cycles through 0, 4.5 and 9 m, so they overlap.
    const double x0 = 5 + 9 * k, y0 = (k % 3) * 4.5;
    const BPath tif = writeBit(path("bits"), "bit" + std::to_string(k), image, x0, y0, kBitPixel);
    SceneCamera camera = nadirCamera(x0 + 25, y0 + 20, 100);
    // Each camera is tilted by 0.1 * k rad about x. The centre is set after the rotation, in the
    // same order as makeFootprintCamera.
    camera.rotation = Eigen::AngleAxisd(0.1 * k, Eigen::Vector3d::UnitX()).toRotationMatrix() * camera.rotation;
    camera.setCentre(Eigen::Vector3d(x0 + 25, y0 + 20, 100));
    bits.push_back(bitCanvas(tif, camera));
  }
  CombineOrthosData data;
  data.images = bits;
  // Builds the brightness reference over an area holding all six bits.
  ASSERT_TRUE(data.normaliseBrightness(makeBounds(0, 0, 110, 60), *data.brightnessImage));

  Made parallel = makeBlock(bits, *data.brightnessImage);
  Made inline_;
  {
    // Inside a chunk every parallel-for of the renderer runs on this thread.
    parallel_for_detail::ChunkScope oneThread;
    inline_ = makeBlock(bits, *data.brightnessImage);
  }
  ASSERT_TRUE(parallel.covered);
  ASSERT_TRUE(inline_.covered);
  // Compares raw bytes, which needs continuous buffers, so any difference in float order between
  // threads would show.
  const auto sameBytes = [](const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && a.isContinuous() && b.isContinuous() &&
           std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
  };
  EXPECT_TRUE(sameBytes(parallel.block.image, inline_.block.image));
  EXPECT_TRUE(sameBytes(parallel.block.weightSum, inline_.block.weightSum));
  EXPECT_TRUE(sameBytes(parallel.block.closestCamera.image, inline_.block.closestCamera.image));
  // More than 90% of the block is covered even with the black corners.
  EXPECT_GT(cv::countNonZero(parallel.block.weightSum), parallel.block.nCols * parallel.block.nRows * 9 / 10);
  int chosenBits = 0;
  for (int k = 0; k < 6; ++k) chosenBits += cv::countNonZero(parallel.block.closestCamera.image == k) > 0;
  // At least four of the six photos are chosen somewhere, so the comparison spans several bits.
  EXPECT_GE(chosenBits, 4);
}

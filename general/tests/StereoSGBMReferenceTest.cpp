// The vector form of the matcher against its plain-loop form, bit for bit.

#include "general/StereoSGBM.h"

#include "general/FilterSpeckles.h"
#include "general/tests/SgbmReference.h"
#include "general/tests/StereoPairScene.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Combination {
  cv::Size size;
  int channels = 1;
  int minDisparity = 0, numDisparities = 16, blockSize = 3;
  bool twoPass = false;
  int uniquenessRatio = 10;
  int maxSpeckleSize = 0;
  int P1 = 0, P2 = 0;
  bool smoothTexture = true;
};

std::ostream& operator<<(std::ostream& out, const Combination& c) {
  return out << c.size.width << " x " << c.size.height << " x " << c.channels << ", minD " << c.minDisparity
             << ", D " << c.numDisparities << ", block " << c.blockSize << (c.twoPass ? ", two passes" : ", one pass")
             << ", uniqueness " << c.uniquenessRatio << ", speckles " << c.maxSpeckleSize << ", P1 " << c.P1
             << ", P2 " << c.P2 << (c.smoothTexture ? ", smooth" : ", noise");
}

// A seeded sample of the combinations; the large sizes come up rarely.
std::vector<Combination> sampleCombinations(int count, unsigned seed) {
  // Each size is drawn with the weight at the same index, out of a total of 24. So 37 x 23 comes
  // up 5 times in 24 on average and 640 x 480 once.
  const cv::Size sizes[] = {{37, 23}, {64, 48}, {101, 77}, {160, 120}, {211, 97}, {320, 240}, {640, 480}};
  const int sizeWeights[] = {5, 5, 4, 4, 3, 2, 1};
  std::mt19937 rng(seed);
  std::discrete_distribution<int> sizeOf(std::begin(sizeWeights), std::end(sizeWeights));
  // Draws one of the listed values with equal chance. Every call takes numbers from the same
  // engine, so the order of the picks below fixes the whole sample for a seed, and adding or
  // reordering a pick changes every later combination.
  auto pick = [&rng](std::initializer_list<int> values) {
    return *(values.begin() + std::uniform_int_distribution<int>(0, int(values.size()) - 1)(rng));
  };
  std::vector<Combination> combinations;
  for (int i = 0; i < count; ++i) {
    Combination c;
    c.size = sizes[sizeOf(rng)];
    c.channels = pick({1, 3});
    c.minDisparity = pick({-16, 0, 5});
    c.numDisparities = pick({16, 48, 64});
    c.blockSize = pick({1, 3, 7});
    c.twoPass = pick({0, 1}) == 1;
    c.uniquenessRatio = pick({0, 10});
    c.maxSpeckleSize = pick({0, 40});
    // Penalties of two-camera stereo, small ones, and a P2 that drives the
    // block costs near saturation.
    const int area = c.channels * c.blockSize * c.blockSize;
    // area counts the terms of a block cost. Choice 0 gives P1 = 8 * area and P2 = 32 * area; 1
    // gives P1 3 and P2 10; 2 keeps P1 = 8 * area with P2 30000. Example: 3 channels with block 7
    // give area 147, so choice 0 means P1 1176 and P2 4704.
    const int penalties = pick({0, 1, 2});
    c.P1 = penalties == 1 ? 3 : 8 * area;
    c.P2 = penalties == 0 ? 32 * area : penalties == 1 ? 10 : 30000;
    c.smoothTexture = pick({0, 1}) == 1;
    combinations.push_back(c);
  }
  return combinations;
}

StereoPair pairFor(const Combination& c, unsigned seed) {
  StereoPairOptions options;
  options.size = c.size;
  options.channels = c.channels;
  options.seed = seed;
  options.noiseLevels = 2.0;
  options.textureSigmaPx = c.smoothTexture ? 1.2 : 0.3;
  // The arithmetic is integer: numDisparities 16, 48 and 64 give high = minDisparity + 12, 36 and
  // 48. Example: minDisparity -16 with 48 gives a background from -14 to 20 px, and the box sits
  // at 20.
  const float low = float(c.minDisparity + 2), high = float(c.minDisparity + c.numDisparities * 3 / 4);
  options.background = smoothDisparityField(c.size, low, high);
  options.boxes = {{cv::Rect(c.size.width / 3, c.size.height / 3, c.size.width / 4, c.size.height / 3), high}};
  return makeStereoPair(options);
}

mycv::StereoSGBM matcherFor(const Combination& c) {
  mycv::StereoSGBM matcher;
  matcher.minDisparity = c.minDisparity;
  matcher.numDisparities = c.numDisparities;
  matcher.blockSize = c.blockSize;
  matcher.P1 = c.P1;
  matcher.P2 = c.P2;
  matcher.preFilterCap = 31;
  matcher.uniquenessRatio = c.uniquenessRatio;
  matcher.maxSpeckleSize = c.maxSpeckleSize;
  matcher.speckleRange = 2;
  matcher.maxLeftRightDiff = 1;
  matcher.twoPass = c.twoPass;
  return matcher;
}

// The matcher's output (speckle filter included) equals the plain loops'.
void expectPlainLoopResult(const cv::Mat& left, const cv::Mat& right, const Combination& c) {
  mycv::StereoSGBM matcher = matcherFor(c);
  cv::Mat ours;
  matcher(left, right, ours);
  cv::Mat expected = referenceDisparitySGBM(left, right, matcher);
  // The expected image gets the filtering the matcher's output must already carry, with invalid
  // value (minDisparity - 1) * 16 and range 16 * speckleRange. Without it, a speckle size of 40
  // would show up as a difference.
  if (c.maxSpeckleSize > 0)
    mycv::filterSpeckles(expected, (c.minDisparity - 1) * 16, c.maxSpeckleSize, 16 * matcher.speckleRange);
  ASSERT_EQ(ours.type(), CV_16SC1);
  EXPECT_EQ(cv::countNonZero(ours != expected), 0);
}

TEST(StereoSGBMReference, VectorFormEqualsPlainLoopsBitForBit) {
  // Uses 28 combinations from a fixed seed. Each gets its own scene seed, 101 upward, so no two
  // share textures.
  const std::vector<Combination> combinations = sampleCombinations(28, 2024);
  unsigned seed = 100;
  for (const Combination& c : combinations) {
    SCOPED_TRACE(testing::Message() << c);
    const StereoPair pair = pairFor(c, ++seed);
    expectPlainLoopResult(pair.left, pair.right, c);
  }
}

// Cases the sample may miss: single-pixel blocks at the image's smallest
// sizes, blocks larger than the image, a right range reaching past the left
// edge in every column, and equal minima for the lane rule.
TEST(StereoSGBMReference, EdgeShapesEqualPlainLoops) {
  struct Case {
    const char* name;
    cv::Size size;
    int minD, D, blockSize;
    bool twoPass;
  };
  // Every case matches uniform noise images, reseeded at 9 per case, with P1 20 and P2 90. In the
  // range case, minD 20 on 12 columns sends every pixel left of x - 20 < 0. In the last case,
  // disparities -16 to -1 send left column x to right columns x + 1 to x + 16, which all lie
  // inside the 17 columns only for x = 0.
  const Case cases[] = {
      {"one row", {40, 1}, 0, 16, 3, false},
      {"one row, two passes", {40, 1}, 0, 16, 3, true},
      {"block taller than the image", {30, 4}, 0, 16, 11, false},
      {"block taller than the image, two passes", {30, 4}, 0, 16, 11, true},
      {"block wider than the costs", {20, 12}, -2, 16, 31, false},
      {"range left of the image everywhere", {12, 10}, 20, 16, 3, false},
      {"one column with costs", {17, 9}, -16, 16, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat left(c.size, CV_8UC1), right(c.size, CV_8UC1);
    cv::RNG rng(9);
    rng.fill(left, cv::RNG::UNIFORM, 0, 256);
    rng.fill(right, cv::RNG::UNIFORM, 0, 256);
    Combination combination;
    combination.minDisparity = c.minD;
    combination.numDisparities = c.D;
    combination.blockSize = c.blockSize;
    combination.twoPass = c.twoPass;
    combination.P1 = 20;
    combination.P2 = 90;
    expectPlainLoopResult(left, right, combination);
  }
  // Uniqueness ratios of 100 and above: every rival, or the largest, decides.
  for (int ratio : {99, 100, 150}) {
    for (bool twoPass : {false, true}) {
      SCOPED_TRACE(testing::Message() << "uniqueness " << ratio << (twoPass ? ", two passes" : ""));
      Combination combination;
      combination.size = {80, 40};
      combination.numDisparities = 32;
      combination.uniquenessRatio = ratio;
      combination.twoPass = twoPass;
      // P1 72 and P2 288 are 8 and 32 times the 9 terms of the default 3 x 3 one-channel block.
      combination.P1 = 72;
      combination.P2 = 288;
      const StereoPair pair = pairFor(combination, 77);
      expectPlainLoopResult(pair.left, pair.right, combination);
    }
  }
  // Periodic rows: equal sums every 4 disparities, so the lane rule decides.
  cv::Mat left(16, 64, CV_8UC1), right(16, 64, CV_8UC1);
  // Both images carry the same row pattern 0, 60, 120, 180, repeating every 4 columns, so any
  // shift by a multiple of 4 matches exactly.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) left.at<uchar>(y, x) = right.at<uchar>(y, x) = uchar((x % 4) * 60);
  for (bool twoPass : {false, true}) {
    SCOPED_TRACE(twoPass);
    Combination combination;
    // The disparities run from -32 to -1, and uniqueness 0 removes the rival test, leaving only
    // the tie rule to choose among the equal minima.
    combination.minDisparity = -32;
    combination.numDisparities = 32;
    combination.uniquenessRatio = 0;
    combination.twoPass = twoPass;
    combination.P1 = 20;
    combination.P2 = 90;
    expectPlainLoopResult(left, right, combination);
  }
}

}  // namespace

/*
 * Checks the matcher's behaviour around the core computation: the exact text, function and file of
 * its assertions, and the refusal of an oversized work buffer. It also covers the markers written
 * where no cost exists or no winner is unique, the speckle filter, the replacement of out-of-range
 * parameters, accuracy on synthetic scenes and against OpenCV's matcher, buffer reuse, and use
 * from two threads. Scenes come from makeStereoPair, matchers from smallMatcher or
 * twoCameraMatcher, and run calls operator() into a new output each time. Results are compared
 * exactly with same, or scored with disparityQuality and disparityAgreement.
 */
#include "general/StereoSGBM.h"

#include "general/FilterSpeckles.h"
#include "general/tests/StereoPairScene.h"
#include "general/tests/TwoCameraMatcher.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <functional>
#include <string>
#include <thread>

namespace {

// A small textured pair with a box in front (occlusions), one or three channels.
StereoPair boxPair(int channels = 1, unsigned seed = 3, cv::Size size = {96, 64}) {
  // The background is 6 px at the left edge and rises 0.02 px a column, reaching 7.9 px at column
  // 95 of the default width. A box at 14 px covers the middle third of the width and the middle
  // half of the height. Several checks below rely on every disparity lying in 6 to 14 px.
  StereoPairOptions options;
  options.size = size;
  options.channels = channels;
  options.seed = seed;
  options.noiseLevels = 1.0;
  options.background = [](int x, int) { return 6.0f + 0.02f * float(x); };
  options.boxes = {{cv::Rect(size.width / 3, size.height / 4, size.width / 3, size.height / 2), 14.0f}};
  return makeStereoPair(options);
}

// The penalties are 8 and 32 times the 25 terms of a 5 x 5 one-channel block. Fields not set here
// keep the constructor's values, which ConstructorZeroesEveryNumber shows are zero.
mycv::StereoSGBM smallMatcher(int minDisparity = 0, int numDisparities = 32) {
  mycv::StereoSGBM matcher;
  matcher.minDisparity = minDisparity;
  matcher.numDisparities = numDisparities;
  matcher.blockSize = 5;
  matcher.P1 = 8 * 25;
  matcher.P2 = 32 * 25;
  matcher.uniquenessRatio = 10;
  return matcher;
}

cv::Mat run(mycv::StereoSGBM& matcher, const cv::Mat& left, const cv::Mat& right) {
  cv::Mat disp;
  matcher(left, right, disp);
  return disp;
}

// Size and type are compared first, and && skips the element comparison, which needs matching
// matrices, whenever they differ.
bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

// A case with a nullptr text must not throw. Every other case must throw a cv::Exception with code
// StsAssert whose condition text, function name and file text equal the given ones exactly;
// returning normally is a failure.
TEST(StereoSGBMErrors, RaisesAssertionsWithTextFunctionAndUnit) {
  const StereoPair pair = boxPair();
  const StereoPair colour = boxPair(3);
  const char* operatorText =
      "left.size() == right.size() && left.type() == right.type() && left.depth() == cv::DataType<PixType>::depth";
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* text;  // nullptr: no error
    const char* function;
  };
  // Builds the call now but runs it later inside the loop. The lambda copies minD, D and the Mat
  // headers, so it outlives this expression.
  auto match = [&](int minD, int D, const cv::Mat& left, const cv::Mat& right) {
    return [=] {
      mycv::StereoSGBM matcher = smallMatcher(minD, D);
      cv::Mat disp;
      matcher(left, right, disp);
    };
  };
  cv::Mat left16;
  pair.left.convertTo(left16, CV_16U);
  // The boundary pairs: minD 1984 with D 16 ends at 2000 and passes, while 1985 ends at 2001 and
  // fails; -2047 passes and -2048 fails. In D overflows, 16 + INT_MAX - 15 lies past int's range
  // while INT_MAX - 15 is a multiple of 16, so only the range assertion can be the one raised.
  const Case cases[] = {
      {"D 48 runs", match(0, 48, pair.left, pair.right), nullptr, nullptr},
      {"D 40", match(0, 40, pair.left, pair.right), "D % 16 == 0", "mycv::computeDisparitySGBM"},
      {"D 0", match(0, 0, pair.left, pair.right), "D > 0", "mycv::computeDisparitySGBM"},
      {"D -16", match(8, -16, pair.left, pair.right), "D > 0", "mycv::computeDisparitySGBM"},
      {"sizes differ", match(0, 16, pair.left, pair.right(cv::Rect(0, 0, 95, 64))), operatorText,
       "mycv::StereoSGBM::operator ()"},
      {"types differ", match(0, 16, pair.left, colour.right), operatorText, "mycv::StereoSGBM::operator ()"},
      {"16-bit inputs", match(0, 16, left16, left16), operatorText, "mycv::StereoSGBM::operator ()"},
      {"range ends at 2000", match(1984, 16, pair.left, pair.right), nullptr, nullptr},
      {"range ends past 2000", match(1985, 16, pair.left, pair.right), "minD >= -2047 && maxD <= 2000",
       "mycv::computeDisparitySGBM"},
      {"range starts at -2047", match(-2047, 16, pair.left, pair.right), nullptr, nullptr},
      {"range starts below -2047", match(-2048, 16, pair.left, pair.right), "minD >= -2047 && maxD <= 2000",
       "mycv::computeDisparitySGBM"},
      {"D overflows", match(16, INT_MAX - 15, pair.left, pair.right), "minD >= -2047 && maxD <= 2000",
       "mycv::computeDisparitySGBM"},
      {"32-bit image to filterSpeckles",
       [] {
         cv::Mat image(8, 8, CV_32F, cv::Scalar(1));
         mycv::filterSpeckles(image, 0, 10, 1);
       },
       "img.type() == CV_8UC1 || img.type() == CV_16SC1", "mycv::filterSpeckles"},
      {"two-channel 16-bit image to filterSpeckles",
       [] {
         cv::Mat image(8, 8, CV_16SC2, cv::Scalar::all(1));
         mycv::filterSpeckles(image, 0, 10, 1);
       },
       "img.type() == CV_8UC1 || img.type() == CV_16SC1", "mycv::filterSpeckles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.text) {
      EXPECT_NO_THROW(c.call());
      continue;
    }
    try {
      c.call();
      ADD_FAILURE() << "no error raised";
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      EXPECT_EQ(e.err, c.text);
      EXPECT_EQ(e.func, c.function);
      // Every assertion, whether in the matcher or in filterSpeckles, reports this same file text.
      EXPECT_EQ(e.file, "general\\mystereosgbm");
    }
  }
}

// Two passes keep block costs and sums of every row: a pair whose work buffer
// would pass 2 GiB is refused before anything is allocated.
TEST(StereoSGBMErrors, RefusesAWorkBufferAbove2GiB) {
  const cv::Mat image(1100, 1000, CV_8UC1, cv::Scalar(9));
  mycv::StereoSGBM matcher = smallMatcher(0, 512);
  matcher.twoPass = true;
  cv::Mat disp;
  try {
    matcher(image, image, disp);
    ADD_FAILURE() << "no error raised";
  } catch (const cv::Exception& e) {
    // Code StsNoMem rather than StsAssert tells this refusal apart from the parameter checks.
    EXPECT_EQ(e.code, cv::Error::StsNoMem);
    EXPECT_EQ(e.file, "general\\mystereosgbm");
  }
  EXPECT_TRUE(matcher.buffer.empty());
}

// With minD = -width, the smallest disparity sends every column x to x + width, past the right
// image, so width + minD = 0 columns have costs. The output is then the invalid value everywhere:
// -97 * 16 = -1552 for width 96. The D 40 case shows the multiple-of-16 check is not reached, and
// the active speckle filter leaves the image unchanged.
TEST(StereoSGBMOutput, RangeWithoutColumnsIsInvalidEverywhereWithoutTheMultipleOf16Check) {
  const StereoPair pair = boxPair();
  const int width = pair.left.cols;
  struct Case {
    int minD, D;
  };
  for (const Case c : {Case{-width, 40}, Case{-width, 16}, Case{-width - 30, 16}}) {
    SCOPED_TRACE(c.minD);
    SCOPED_TRACE(c.D);
    mycv::StereoSGBM matcher = smallMatcher(c.minD, c.D);
    matcher.maxSpeckleSize = 100;
    matcher.speckleRange = 1;
    const cv::Mat disp = run(matcher, pair.left, pair.right);
    EXPECT_EQ(disp.type(), CV_16SC1);
    EXPECT_EQ(cv::countNonZero(disp != (c.minD - 1) * 16), 0);
  }
}

// The cases follow maxX1 = width + minD for a negative minD and minX1 = -(minD + D) when the whole
// range is negative. Outside those bounds every value must be (minD - 1) * 16. Inside, more than
// half the pixels must hold a real estimate whenever the range contains the scene's disparities.
TEST(StereoSGBMOutput, ColumnsWithoutCostsAreInvalid) {
  const StereoPair pair = boxPair();
  const int width = pair.left.cols;
  struct Case {
    int minD, D;
    int minX1, maxX1;
    bool holdsTruth;  // the scene's disparities (6 to 14 px) lie in the range
  };
  // minD 5 with D 16 covers 5 to 20 px and holds the truth. -48 with 16 covers -48 to -33 and
  // holds none of it, so there only the invalid border columns are checked.
  const Case cases[] = {
      {0, 32, 0, width, true},             // every column has costs
      {-16, 32, 0, width - 16, true},      // negative disparities: the right end has none
      {-48, 16, 32, width - 48, false},    // all negative: both ends
      {5, 16, 0, width, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minD);
    mycv::StereoSGBM matcher = smallMatcher(c.minD, c.D);
    const cv::Mat disp = run(matcher, pair.left, pair.right);
    const short invalid = short((c.minD - 1) * 16);
    int validInside = 0;
    for (int y = 0; y < disp.rows; ++y)
      for (int x = 0; x < width; ++x) {
        const short value = disp.at<short>(y, x);
        if (x < c.minX1 || x >= c.maxX1)
          ASSERT_EQ(value, invalid) << "column " << x;
        else if (value != invalid && value != mycv::kDisparityNotUnique)
          ++validInside;
      }
    if (c.holdsTruth) {
      EXPECT_GT(validInside, (c.maxX1 - c.minX1) * disp.rows / 2);
    }
  }
}

// Constant images whose intensities differ by 20: every disparity costs the
// same, so every sum over d is equal and positive. The first and last columns
// of the pixel planes hold the cap; a cap of 121 makes the right image's last
// columns cost as much as the others (its half-way value to 120 is 120).
TEST(StereoSGBMOutput, EqualSumsOverDisparityAreNotUnique) {
  const cv::Mat left(24, 80, CV_8UC1, cv::Scalar(100)), right(24, 80, CV_8UC1, cv::Scalar(120));
  struct Case {
    int uniquenessRatio;
    bool twoPass;
    short expected;  // in the columns with costs
  };
  // Ratios 1, 10 and 99 all reject a winner whose rivals cost the same. Ratio 0 skips that test,
  // so the first disparity, -16, which is -256 in 1/16 px, wins.
  const Case cases[] = {
      {1, false, mycv::kDisparityNotUnique}, {10, false, mycv::kDisparityNotUnique},
      {99, false, mycv::kDisparityNotUnique}, {10, true, mycv::kDisparityNotUnique},
      {0, false, -16 * 16},  // no rival test: the first disparity wins
      {0, true, -16 * 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uniquenessRatio);
    SCOPED_TRACE(c.twoPass);
    mycv::StereoSGBM matcher = smallMatcher(-16, 16);  // right pixels all inside the image
    matcher.uniquenessRatio = c.uniquenessRatio;
    matcher.twoPass = c.twoPass;
    matcher.preFilterCap = 121;
    const cv::Mat disp = run(matcher, left, right);
    // Columns 0 to 63 send every candidate to x + 1 to x + 16 inside the image. The last 16
    // columns pass column 79, have no costs, and hold the invalid -17 * 16 = -272.
    EXPECT_EQ(cv::countNonZero(disp.colRange(0, 80 - 16) != c.expected), 0);
    EXPECT_EQ(cv::countNonZero(disp.colRange(80 - 16, 80) != -17 * 16), 0);
  }
}

// A pair 2300 px wide: the same random texture in both images in its first
// 100 columns (disparity 0 at zero cost, so unique even at a uniqueness ratio
// of 99 %), constant with different intensities after them (never unique at
// 99 %). The left-right check reads the marker 32000 as 2000 px: it looks at
// column x - 2000, where only the textured columns hold an estimate (0 px).
TEST(StereoSGBMOutput, LeftRightCheckReadsTheMarkerAs2000Pixels) {
  const int width = 2300, height = 12;
  cv::Mat left(height, width, CV_8UC1, cv::Scalar(100)), right(height, width, CV_8UC1, cv::Scalar(120));
  cv::Mat texture(height, 100, CV_8UC1);
  cv::RNG(5).fill(texture, cv::RNG::UNIFORM, 0, 256);
  texture.copyTo(left.colRange(0, 100));
  texture.copyTo(right.colRange(0, 100));
  mycv::StereoSGBM matcher = smallMatcher(0, 16);
  matcher.uniquenessRatio = 99;
  const cv::Mat disp = run(matcher, left, right);
  // This is the invalid value for minDisparity 0. It appears where the check compares the textured
  // columns' estimate of 0 px with the marker read as 2000 px.
  const short invalid = -16;
  struct Span {
    int from, to;
    short expected;
  };
  // Columns 90 to 199 and 2090 to 2199 lie beside the texture's edge and are not checked.
  const Span spans[] = {
      {0, 90, 0},                                     // textured: disparity 0
      {200, 2000, mycv::kDisparityNotUnique},         // x - 2000 outside the image
      {2000, 2090, invalid},                          // x - 2000 holds the estimate 0 px
      {2200, width, mycv::kDisparityNotUnique},       // x - 2000 holds no estimate
  };
  for (const Span& span : spans)
    for (int y = 0; y < height; ++y)
      for (int x = span.from; x < span.to; ++x) ASSERT_EQ(disp.at<short>(y, x), span.expected) << x << ", " << y;
}

// Speckle sizes 0 and -5 must both leave operator()'s output equal to computeDisparitySGBM's,
// which applies no speckle filter here.
TEST(StereoSGBMOutput, SpeckleSizeZeroOrLessLeavesTheComputedOutput) {
  const StereoPair pair = boxPair();
  for (int speckleSize : {0, -5}) {
    SCOPED_TRACE(speckleSize);
    mycv::StereoSGBM matcher = smallMatcher();
    matcher.maxSpeckleSize = speckleSize;
    matcher.speckleRange = 1;
    cv::Mat computed, buffer;
    mycv::computeDisparitySGBM(pair.left, pair.right, computed, matcher, buffer);
    EXPECT_TRUE(same(run(matcher, pair.left, pair.right), computed));
  }
  // With speckles on, the output is the computed one after filterSpeckles.
  mycv::StereoSGBM matcher = smallMatcher();
  matcher.maxSpeckleSize = 30;
  matcher.speckleRange = 2;
  cv::Mat computed, buffer;
  mycv::computeDisparitySGBM(pair.left, pair.right, computed, matcher, buffer);
  const cv::Mat filtered = computed.clone();
  // The arguments mirror what operator() must apply: -16 is the invalid value for minDisparity 0,
  // 30 is the size, and 32 is 16 * speckleRange. EXPECT_FALSE shows the filter changes this image,
  // so the equality that follows is not trivially true.
  mycv::filterSpeckles(filtered, -16, 30, 32);
  EXPECT_FALSE(same(filtered, computed));
  EXPECT_TRUE(same(run(matcher, pair.left, pair.right), filtered));
}

// Out-of-range parameters compute as their replacements; a value that is not
// replaced changes the result (so the case can tell).
TEST(StereoSGBMParameters, OutOfRangeValuesAreReplaced) {
  const StereoPair pair = boxPair(1, 11);
  struct Case {
    const char* name;
    std::function<void(mycv::StereoSGBM&)> given, replacement, other;
  };
  // given holds the out-of-range value and replacement the value it must act as. other is a nearby
  // valid value that must give a different image, which shows the parameter reaches the result at
  // all. The penalty cases set both P1 and P2 so that only one of them is out of range.
  const Case cases[] = {
      {"blockSize 0 -> 5", [](auto& m) { m.blockSize = 0; }, [](auto& m) { m.blockSize = 5; },
       [](auto& m) { m.blockSize = 3; }},
      {"blockSize -3 -> 5", [](auto& m) { m.blockSize = -3; }, [](auto& m) { m.blockSize = 5; },
       [](auto& m) { m.blockSize = 7; }},
      {"preFilterCap 20 -> 21", [](auto& m) { m.preFilterCap = 20; }, [](auto& m) { m.preFilterCap = 21; },
       [](auto& m) { m.preFilterCap = 63; }},
      {"preFilterCap 8 -> 15", [](auto& m) { m.preFilterCap = 8; }, [](auto& m) { m.preFilterCap = 15; },
       [](auto& m) { m.preFilterCap = 63; }},
      {"uniquenessRatio -1 -> 10", [](auto& m) { m.uniquenessRatio = -1; }, [](auto& m) { m.uniquenessRatio = 10; },
       [](auto& m) { m.uniquenessRatio = 0; }},
      {"P1 0 -> 2", [](auto& m) { m.P1 = 0; m.P2 = 200; }, [](auto& m) { m.P1 = 2; m.P2 = 200; },
       [](auto& m) { m.P1 = 100; m.P2 = 200; }},
      {"P2 0 -> 5", [](auto& m) { m.P1 = 2; m.P2 = 0; }, [](auto& m) { m.P1 = 2; m.P2 = 5; },
       [](auto& m) { m.P1 = 2; m.P2 = 800; }},
      {"P2 <= P1 -> P1 + 1", [](auto& m) { m.P1 = 200; m.P2 = 150; }, [](auto& m) { m.P1 = 200; m.P2 = 201; },
       [](auto& m) { m.P1 = 200; m.P2 = 800; }},
      {"P2 == P1 -> P1 + 1", [](auto& m) { m.P1 = 200; m.P2 = 200; }, [](auto& m) { m.P1 = 200; m.P2 = 201; },
       [](auto& m) { m.P1 = 200; m.P2 = 800; }},
      {"maxLeftRightDiff 0 -> 1", [](auto& m) { m.maxLeftRightDiff = 0; }, [](auto& m) { m.maxLeftRightDiff = 1; },
       [](auto& m) { m.maxLeftRightDiff = 20; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mycv::StereoSGBM given = smallMatcher(), replacement = smallMatcher(), other = smallMatcher();
    c.given(given);
    c.replacement(replacement);
    c.other(other);
    const cv::Mat result = run(given, pair.left, pair.right);
    EXPECT_TRUE(same(result, run(replacement, pair.left, pair.right)));
    EXPECT_FALSE(same(result, run(other, pair.left, pair.right)));
  }
}

// A default-built matcher has every number zero, twoPass false and an empty buffer. smallMatcher
// and the error cases rely on this for the fields they leave alone.
TEST(StereoSGBMParameters, ConstructorZeroesEveryNumber) {
  const mycv::StereoSGBM matcher;
  for (int value : {matcher.minDisparity, matcher.numDisparities, matcher.blockSize, matcher.preFilterCap,
                    matcher.uniquenessRatio, matcher.P1, matcher.P2, matcher.maxSpeckleSize, matcher.speckleRange,
                    matcher.maxLeftRightDiff})
    EXPECT_EQ(value, 0);
  EXPECT_FALSE(matcher.twoPass);
  EXPECT_TRUE(matcher.buffer.empty());
}

// Scenes with known disparity: planes, a slanted surface, occluding boxes.
TEST(StereoSGBMAccuracy, RecoversKnownDisparities) {
  struct Case {
    const char* name;
    int channels;
    bool twoPass;
    std::function<float(int, int)> background;
    std::vector<StereoBox> boxes;
    double maxBadRate;
  };
  const cv::Size size(200, 150);
  // The steepest scene, the slanted plane, peaks at 4 + 0.08 * 199 + 0.03 * 149, about 24.4 px,
  // and the nearer box sits at 28 px; both lie inside the 32 disparities from 0. The occluding
  // scenes allow more bad pixels because they add occlusion edges.
  const Case cases[] = {
      {"fronto-parallel plane", 1, false, [](int, int) { return 12.0f; }, {}, 0.02},
      {"fronto-parallel plane, colour", 3, false, [](int, int) { return 12.0f; }, {}, 0.02},
      {"fractional disparity", 1, false, [](int, int) { return 9.4f; }, {}, 0.02},
      {"slanted plane", 1, false, [](int x, int y) { return 4.0f + 0.08f * float(x) + 0.03f * float(y); }, {}, 0.03},
      {"slanted plane, two passes", 1, true, [](int x, int) { return 4.0f + 0.08f * float(x); }, {}, 0.03},
      {"occluding boxes", 1, false, [](int, int) { return 6.0f; },
       {{cv::Rect(40, 30, 60, 50), 20.0f}, {cv::Rect(120, 80, 50, 50), 28.0f}}, 0.06},
      {"occluding boxes, colour, two passes", 3, true, [](int, int) { return 6.0f; },
       {{cv::Rect(40, 30, 60, 50), 20.0f}, {cv::Rect(120, 80, 50, 50), 28.0f}}, 0.06},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StereoPairOptions options;
    options.size = size;
    options.channels = c.channels;
    options.seed = 21;
    options.noiseLevels = 1.5;
    options.background = c.background;
    options.boxes = c.boxes;
    const StereoPair pair = makeStereoPair(options);
    mycv::StereoSGBM matcher = twoCameraMatcher(32);
    matcher.P1 *= c.channels;
    matcher.P2 *= c.channels;
    matcher.twoPass = c.twoPass;
    // With minDisparity 0, negative outputs, including the invalid -16, count as bad. The mean
    // error under 0.25 px is taken only over pixels within 1 px of the truth whose partner is
    // seen.
    const DisparityQuality quality = disparityQuality(run(matcher, pair.left, pair.right), pair, 0);
    EXPECT_LE(quality.badRate, c.maxBadRate);
    EXPECT_LT(quality.meanErrorPx, 0.25);
  }
}

// The two-camera settings on a pair warped with a smooth field of 20-100 px:
// against the truth, and against OpenCV's matcher with the same parameters.
TEST(StereoSGBMAccuracy, SmoothFieldWithTwoCameraSettingsMatchesTruthAndOpenCV) {
  StereoPairOptions options;
  options.size = {640, 480};
  options.seed = 8;
  options.noiseLevels = 2.0;
  options.background = smoothDisparityField(options.size, 20, 100);
  const StereoPair pair = makeStereoPair(options);
  mycv::StereoSGBM matcher = twoCameraMatcher(128);
  const cv::Mat ours = run(matcher, pair.left, pair.right);
  EXPECT_LE(disparityQuality(ours, pair, 0).badRate, 0.05);

  cv::Mat theirs;
  // OpenCV's matcher gets the same numbers with minDisparity 0 and MODE_SGBM. Agreement is counted
  // only where both outputs are valid, within 1 px, and must reach 95 %.
  cv::StereoSGBM::create(0, 128, matcher.blockSize, matcher.P1, matcher.P2, matcher.maxLeftRightDiff,
                         matcher.preFilterCap, matcher.uniquenessRatio, matcher.maxSpeckleSize, matcher.speckleRange,
                         cv::StereoSGBM::MODE_SGBM)
      ->compute(pair.left, pair.right, theirs);
  EXPECT_GE(disparityAgreement(ours, theirs, 0), 0.95);
}

// The used matcher first runs a 160 x 120 colour pair, then a 70 x 50 one. The small result must
// equal a fresh matcher's, so nothing left in the larger buffer reaches it, and the buffer must
// keep its address and size.
TEST(StereoSGBMBuffer, CallAfterALargerPairEqualsAFreshMatcher) {
  const StereoPair large = boxPair(3, 4, {160, 120});
  const StereoPair small = boxPair(3, 5, {70, 50});
  for (bool twoPass : {false, true}) {
    SCOPED_TRACE(twoPass);
    mycv::StereoSGBM used = smallMatcher(), fresh = smallMatcher();
    used.twoPass = fresh.twoPass = twoPass;
    used.maxSpeckleSize = fresh.maxSpeckleSize = 20;
    used.speckleRange = fresh.speckleRange = 1;
    run(used, large.left, large.right);
    const uchar* kept = used.buffer.data;
    const size_t keptBytes = used.buffer.total();
    EXPECT_TRUE(same(run(used, small.left, small.right), run(fresh, small.left, small.right)));
    EXPECT_EQ(used.buffer.data, kept);  // only grown, never shrunk
    EXPECT_EQ(used.buffer.total(), keptBytes);
  }
}

// Reference outputs come from separate matchers on this thread. Each thread then runs its own
// matcher three times in a row on its own pair, and all six results must equal the references. The
// two matchers differ in range, channel count and passes.
TEST(StereoSGBMThreads, TwoMatchersOnTwoThreadsGiveTheOneThreadResults) {
  const StereoPair first = boxPair(1, 6, {120, 90});
  const StereoPair second = boxPair(3, 7, {100, 80});
  mycv::StereoSGBM a = smallMatcher(), b = smallMatcher(-8, 48);
  b.twoPass = true;
  const cv::Mat expectedFirst = run(a, first.left, first.right);
  const cv::Mat expectedSecond = run(b, second.left, second.right);
  mycv::StereoSGBM threadA = smallMatcher(), threadB = smallMatcher(-8, 48);
  threadB.twoPass = true;
  cv::Mat resultFirst[3], resultSecond[3];
  std::thread one([&] {
    for (cv::Mat& result : resultFirst) result = run(threadA, first.left, first.right);
  });
  std::thread two([&] {
    for (cv::Mat& result : resultSecond) result = run(threadB, second.left, second.right);
  });
  one.join();
  two.join();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(same(resultFirst[i], expectedFirst));
    EXPECT_TRUE(same(resultSecond[i], expectedSecond));
  }
}

}  // namespace

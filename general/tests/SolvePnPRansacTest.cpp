#include "general/SolvePnPRansac.h"
#include "general/tests/PnpScene.h"

#include "core/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();

// The sample a fresh generator draws first over `count` correspondences.
std::vector<int> firstSample(int n, int count) {
  uint64_t state = 8347;
  auto next = [&state] {
    state = uint64_t(uint32_t(state)) * 4164903690u + (state >> 32);
    return uint32_t(state);
  };
  std::vector<int> mask(size_t(n), 0);
  std::fill(mask.begin(), mask.begin() + 4, 1);
  for (int i = 0; i < count; ++i) {
    const uint32_t a = next() % uint32_t(count), b = next() % uint32_t(count);
    std::swap(mask[a], mask[b]);
  }
  std::vector<int> sample;
  for (int i = 0; i < n; ++i)
    if (mask[size_t(i)]) sample.push_back(i);
  return sample;
}

TEST(SolvePnPRansac, FirstCallDrawsFromTheFixedGeneratorAndLaterCallsContinue) {
  MyCvPnpransac::restartSampleGenerator();
  const int n = 12;
  const std::vector<int> sample = firstSample(n, n);
  // Only the predicted sample is consistent; every other pixel is far off.
  // The points lie on a plane, where four of them determine the pose.
  PnpScene scene = makePnpScene(n, 4, true);
  for (int i = 0; i < n; ++i)
    if (!std::binary_search(sample.begin(), sample.end(), i))
      scene.imagePoints[size_t(i)] = cv::Point2f(float(37 * i % 600), float(53 * i % 400));

  cv::Mat rvec, tvec;
  std::vector<int> inliers;
  // One iteration is fewer than the pool's threads: one range on this thread.
  EXPECT_TRUE(MyCvSolvePnPRansac(scene.objectPoints, scene.imagePoints, scene.K, cv::Mat(), rvec, tvec, false, 1,
                                 2.0f, 0, inliers, false, kAll));
  EXPECT_EQ(inliers, sample);
  EXPECT_LT(cv::norm(cv::Vec3d(rvec) - scene.rvec), 1e-4);

  // The generator goes on: the same call now draws another sample.
  std::vector<int> again;
  MyCvSolvePnPRansac(scene.objectPoints, scene.imagePoints, scene.K, cv::Mat(), rvec, tvec, false, 1, 2.0f, 0, again,
                     false, kAll);
  EXPECT_NE(again, sample);
}

// Two successive calls from a restarted generator on a pool of `threads`.
struct TwoCalls {
  std::vector<double> poses;  // rvec and tvec of each call, in order
  std::vector<int> inliers[2];
};

TwoCalls runTwoCalls(const PnpScene& scene, size_t threads, int iterations, int stopInlierCount,
                     uint64_t samplePoolSize) {
  WorkerPool pool(threads);
  MyCvPnpransac::restartSampleGenerator();
  TwoCalls out;
  for (std::vector<int>& inliers : out.inliers) {
    cv::Mat rvec, tvec;
    MyCvSolvePnPRansacOnPool(pool, scene.objectPoints, scene.imagePoints, scene.K, cv::Mat(), rvec, tvec, false,
                             iterations, 2.0f, stopInlierCount, inliers, false, samplePoolSize);
    out.poses.insert(out.poses.end(), rvec.begin<double>(), rvec.end<double>());
    out.poses.insert(out.poses.end(), tvec.begin<double>(), tvec.end<double>());
  }
  return out;
}

TEST(SolvePnPRansac, TheWorkersChangeNeitherTheResultNorTheNextCall) {
  // Noisy pixels and outliers: every sample gives another pose, so the
  // winning sample shows in the last bit of the result. Without refinement
  // the result is that sample's four-point pose.
  struct Case {
    const char* name;
    int iterations;
    int stopInlierCount;
    uint64_t samplePoolSize;
    int copiesOfTheFirst;  // correspondences 1 .. this made equal to correspondence 0
  };
  const Case cases[] = {
      {"every iteration", 200, 0, kAll, 0},
      {"stopped early", 400, 200, kAll, 0},  // about 260 true inliers
      {"pool of 120", 150, 0, 120, 0},
      {"mostly degenerate samples", 150, 0, 40, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PnpScene scene = makePnpScene(400, 21, false, 0.7, 0.35);
    for (int i = 1; i <= c.copiesOfTheFirst; ++i) {
      scene.objectPoints[size_t(i)] = scene.objectPoints[0];
      scene.imagePoints[size_t(i)] = scene.imagePoints[0];
    }
    const TwoCalls one = runTwoCalls(scene, 1, c.iterations, c.stopInlierCount, c.samplePoolSize);
    ASSERT_GE(one.inliers[0].size(), 200u);
    for (const size_t threads : {2, 3, 8}) {
      SCOPED_TRACE(threads);
      for (int round = 0; round < 3; ++round) {  // and whatever the timing
        const TwoCalls many = runTwoCalls(scene, threads, c.iterations, c.stopInlierCount, c.samplePoolSize);
        EXPECT_EQ(many.poses, one.poses);
        EXPECT_EQ(many.inliers[0], one.inliers[0]);
        EXPECT_EQ(many.inliers[1], one.inliers[1]);
      }
    }
  }
}

// The generator's state taken and put back: the call after it draws what
// the call after the taking drew (noisy pixels with outliers, so that each
// sample gives another pose), whatever was drawn in between, and the
// generator then stands where it stood after that call.
TEST(SolvePnPRansac, AGeneratorStatePutBackDrawsTheSamplesThatFollowed) {
  const PnpScene scene = makePnpScene(400, 21, false, 0.7, 0.35);
  const auto call = [&scene] {
    cv::Mat rvec, tvec;
    std::vector<int> inliers;
    MyCvSolvePnPRansac(scene.objectPoints, scene.imagePoints, scene.K, cv::Mat(), rvec, tvec, false, 100, 2.0f, 0,
                       inliers, false, kAll);
    std::vector<double> pose(rvec.begin<double>(), rvec.end<double>());
    pose.insert(pose.end(), tvec.begin<double>(), tvec.end<double>());
    return pose;
  };
  struct Case { const char* name; int callsBefore; int callsBetween; };
  const Case cases[] = {{"at the start", 0, 1}, {"after two calls", 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MyCvPnpransac::restartSampleGenerator();
    for (int i = 0; i < c.callsBefore; ++i) call();
    const uint64_t taken = MyCvPnpransac::sampleGeneratorState();
    const std::vector<double> next = call();
    const uint64_t after = MyCvPnpransac::sampleGeneratorState();
    EXPECT_NE(after, taken);
    for (int i = 0; i < c.callsBetween; ++i) EXPECT_NE(call(), next);
    MyCvPnpransac::setSampleGeneratorState(taken);
    EXPECT_EQ(call(), next);
    EXPECT_EQ(MyCvPnpransac::sampleGeneratorState(), after);
  }
}

TEST(SolvePnPRansac, FindsTheInliersAmongManyOutliers) {
  const PnpScene scene = makePnpScene(1000, 7, false, 0.3, 0.4);
  cv::Mat rvec, tvec, inliers;
  ASSERT_TRUE(MyCvSolvePnPRansac(scene.objectPoints, scene.imagePoints, scene.K, cv::Mat(), rvec, tvec, false, 300,
                                 2.0f, 0, inliers, true, kAll));
  ASSERT_EQ(inliers.type(), CV_32S);
  const std::vector<int> found(inliers.begin<int>(), inliers.end<int>());
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  int trueInliers = 0, recovered = 0, wrong = 0;
  for (int i = 0; i < 1000; ++i) trueInliers += !scene.isOutlier[size_t(i)];
  for (int i : found) (scene.isOutlier[size_t(i)] ? wrong : recovered) += 1;
  EXPECT_GE(recovered, trueInliers * 98 / 100);
  EXPECT_LE(wrong, 10);  // a random pixel may land near its true projection
  EXPECT_LT(rotationErrorRad(cv::Vec3d(rvec), scene.rvec), 1e-3);
}

TEST(SolvePnPRansac, NonFiniteCorrespondencesAreNeitherSampledNorInliers) {
  // Noise-free points on a plane (four of them give the exact pose): every
  // finite correspondence is an inlier.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    int index;
    cv::Point3f object;  // added to the 3D point
    cv::Point2f image;   // added to the pixel
    uint64_t pool;
  };
  const Case cases[] = {
      {"NaN object point", 5, {nan, 0, 0}, {0, 0}, kAll},
      {"infinite object point", 0, {0, 0, -inf}, {0, 0}, kAll},
      {"NaN pixel", 17, {0, 0, 0}, {0, nan}, kAll},
      {"infinite pixel", 29, {0, 0, 0}, {inf, 0}, kAll},
      {"NaN among the first four, pool of four", 2, {0, nan, 0}, {0, 0}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PnpScene scene = makePnpScene(30, 6, true);
    scene.objectPoints[size_t(c.index)] += c.object;
    scene.imagePoints[size_t(c.index)] += c.image;
    cv::Mat rvec, tvec;
    std::vector<int> inliers;
    ASSERT_TRUE(MyCvSolvePnPRansac(scene.objectPoints, scene.imagePoints, scene.K, cv::Mat(), rvec, tvec, false, 20,
                                   2.0f, 0, inliers, true, c.pool));
    std::vector<int> expected;
    for (int i = 0; i < 30; ++i)
      if (i != c.index) expected.push_back(i);
    EXPECT_EQ(inliers, expected);
    EXPECT_LT(rotationErrorRad(cv::Vec3d(rvec), scene.rvec), 1e-4);
    EXPECT_LT(cv::norm(cv::Vec3d(tvec) - scene.tvec), 1e-3);
  }
}

TEST(SolvePnPRansac, SamplesComeOnlyFromThePool) {
  // Correspondences 0-199 are all wrong; the rest are exact.
  PnpScene scene = makePnpScene(1000, 12, false);
  for (int i = 0; i < 200; ++i) scene.imagePoints[size_t(i)] = cv::Point2f(float(i % 37) * 15, float(i % 23) * 20);
  struct Case { uint64_t pool; bool found; };
  const Case cases[] = {{200, false}, {kAll, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pool);
    cv::Mat rvec, tvec;
    std::vector<int> inliers;
    MyCvSolvePnPRansac(scene.objectPoints, scene.imagePoints, scene.K, cv::Mat(), rvec, tvec, false, 100, 2.0f, 0,
                       inliers, false, c.pool);
    EXPECT_EQ(inliers.size() >= 700, c.found) << inliers.size();
  }
}

TEST(SolvePnPRansac, NoPoseGivesZerosAndNoInliers) {
  const PnpScene scene = makePnpScene(20, 5, false);
  struct Case { const char* name; int count; int iterations; int nanPixels; };
  const Case cases[] = {{"three points", 3, 100, 0},
                        {"no iterations", 20, 0, 0},
                        {"negative iterations", 20, -5, 0},
                        {"three finite points", 20, 100, 17},
                        {"no finite point", 20, 100, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<cv::Point3f> object(scene.objectPoints.begin(), scene.objectPoints.begin() + c.count);
    std::vector<cv::Point2f> image(scene.imagePoints.begin(), scene.imagePoints.begin() + c.count);
    for (int i = 0; i < c.nanPixels; ++i) image[size_t(i)].x = std::numeric_limits<float>::quiet_NaN();
    cv::Mat rvec = (cv::Mat_<double>(3, 1) << 1, 2, 3), tvec = (cv::Mat_<double>(3, 1) << 4, 5, 6);
    cv::Mat inliers = cv::Mat::ones(3, 1, CV_32S);
    EXPECT_FALSE(MyCvSolvePnPRansac(object, image, scene.K, cv::Mat(), rvec, tvec, false, c.iterations, 2.0f, 0,
                                    inliers, false, kAll));
    EXPECT_EQ(cv::countNonZero(rvec), 0);
    EXPECT_EQ(cv::countNonZero(tvec), 0);
    EXPECT_TRUE(inliers.empty());
  }
}

TEST(SolvePnPRansac, ThresholdIsStrictAndPointsBehindTheCameraNeverCount) {
  // Pose 0 (camera at the origin looking along z), f = 100, principal point 0:
  // pixels are exact in float, and a start pose of 0 stays exact.
  const cv::Matx33d K(100, 0, 0, 0, 100, 0, 0, 0, 1);
  std::vector<cv::Point3f> object = {{1, 2, 4}, {-2, 1, 8}, {3, -1, 2}, {-1, -3, 4}, {2, 2, 16}};
  std::vector<cv::Point2f> image;
  for (const cv::Point3f& p : object) image.emplace_back(100 * p.x / p.z, 100 * p.y / p.z);
  image[4] += cv::Point2f(3, 4);  // exactly 5 pixels off
  object.emplace_back(-1, -2, -4);  // behind the camera, projecting onto its pixel exactly
  image.emplace_back(25, 50);

  struct Case { float threshold; std::vector<int> inliers; };
  const Case cases[] = {{5.0f, {0, 1, 2, 3}}, {5.01f, {0, 1, 2, 3, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    cv::Mat rvec = cv::Mat::zeros(3, 1, CV_64F), tvec = cv::Mat::zeros(3, 1, CV_64F);
    std::vector<int> inliers;
    // Pool size 4: every sample is the first four correspondences.
    EXPECT_TRUE(MyCvSolvePnPRansac(object, image, K, cv::Mat(), rvec, tvec, true, 3, c.threshold, 0, inliers, false,
                                   4));
    EXPECT_EQ(inliers, c.inliers);
  }
}

TEST(SolvePnPRansac, InputChecks) {
  const PnpScene scene = makePnpScene(10, 1, false);
  const std::vector<cv::Point3d> doubleObject(scene.objectPoints.begin(), scene.objectPoints.end());
  const std::vector<cv::Point2d> doubleImage(scene.imagePoints.begin(), scene.imagePoints.end());
  const std::vector<cv::Point2f> fewer(scene.imagePoints.begin(), scene.imagePoints.end() - 2);
  struct Case { const char* name; cv::Mat object, image; int line; };
  const Case cases[] = {
      {"double 3D points", cv::Mat(doubleObject), cv::Mat(scene.imagePoints), 476},
      {"4-column 3D points", cv::Mat(10, 4, CV_32F, cv::Scalar(1)), cv::Mat(scene.imagePoints), 477},
      {"double pixels", cv::Mat(scene.objectPoints), cv::Mat(doubleImage), 479},
      {"unequal counts", cv::Mat(scene.objectPoints), cv::Mat(fewer), 481},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      cv::Mat rvec, tvec;
      MyCvSolvePnPRansac(c.object, c.image, scene.K, cv::Mat(), rvec, tvec, false, 10, 2.0f, 0, cv::noArray(),
                         false, kAll);
      ADD_FAILURE() << "no error";
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      EXPECT_EQ(e.func, "MyCvSolvePnPRansac");
      EXPECT_EQ(e.file, "general\\myOpenCv");
      EXPECT_EQ(e.line, c.line);
    }
  }
}

TEST(SolvePnPRansac, WorkerErrorsReachTheCaller) {
  // A camera without intrinsics fails inside every sample; the error is raised
  // here after all workers have finished instead of being lost in the pool.
  const PnpScene scene = makePnpScene(50, 2, false);
  WorkerPool pool(3);
  try {
    cv::Mat rvec, tvec;
    MyCvSolvePnPRansacOnPool(pool, scene.objectPoints, scene.imagePoints, cv::Mat(), cv::Mat(), rvec, tvec, false, 30,
                             2.0f, 0, cv::noArray(), false, kAll);
    ADD_FAILURE() << "no error";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.func, "MyCvFindExtrinsicCameraParams2");
    EXPECT_EQ(e.line, 35);
  }
}

}  // namespace

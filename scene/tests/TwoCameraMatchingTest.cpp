/*
 * Tests how Scene turns the matches of one photo pair into tie points and a feature-to-tie-point
 * index, mostly on the three-photo SharedPointsTriple fixture. The main case table runs
 * findRobustInlierMatchesBetweenTwoCameras over sequences of pairs, carrying one index alongside
 * the scene from call to call. It then checks the view counts, the positions against the fixture's
 * ground points, the colours and the agreement between index and tie points. Other tests cover
 * copied view fields, a save and load round trip that must not change later colouring, the
 * per-match flags and pose of estimateTwoCameraGeometry, rejection of bad input without side
 * effects, and buildFeatureTiePointIndex.
 */
#include "scene/Scene.h"

#include "SharedPointsTriple.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "scene/TwoCameraGeometry.h"
#include "scene/testing/SyntheticScene.h"
#include "scene/testing/TiePointChecks.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Copies entries in the container's iteration order until `count` are taken; a count above the
// size copies all, and a count of zero gives an empty result.
PairMatches firstMatches(const PairMatches& matches, size_t count) {
  PairMatches result;
  for (const auto& entry : matches) {
    // The check comes before the insert, so `count` 0 never inserts anything.
    if (result.size() == count) break;
    result.insert(entry);
  }
  return result;
}

// Counts the tie points with exactly `views` views; the comparison adds 0 or 1 per point.
size_t countWithViews(const Scene& scene, size_t views) {
  size_t count = 0;
  for (const TiePoint& point : scene.tiePoints()) count += point.views.size() == views;
  return count;
}

// The matching examples on one table of three photos: which pairs run, and
// the tie points they leave.
TEST(TwoCameraMatching, MergesMatchesIntoTiePoints) {
  // One call on pair (a, b). `matches` builds its input from the fixture only after `prepare` has
  // run, and `result` is the return value the call must give.
  struct Run {
    size_t a, b;
    std::function<PairMatches(SharedPointsTriple&)> matches;
    bool result;
  };
  // `tiePointsWithViews` must name every view count present: their counts must sum to the scene's
  // total, so a kind left out fails the total check.
  struct Case {
    const char* name;
    std::function<void(SharedPointsTriple&)> prepare;
    std::vector<Run> runs;
    std::vector<std::pair<size_t, size_t>> tiePointsWithViews;  // (view count, how many tie points) of every kind
    std::function<void(SharedPointsTriple&, Scene&)> moreChecks;
  };
  // Returns a factory rather than the matches, so the pair is read from the triple at run time,
  // after `prepare` may have changed it.
  const auto all = [](size_t a, size_t b) { return [a, b](SharedPointsTriple& t) { return t.pairs[a][b]; }; };
  // The first `count` matches of pair (0, 1); the cases show 23 refused and 24 accepted, which is
  // the smallest pair the scene estimates.
  const auto first = [](size_t count) { return [count](SharedPointsTriple& t) { return firstMatches(t.pairs[0][1], count); }; };
  // Re-keys the (1, 2) matches by half of photo 1's list size. With 600 features, n is 300 and
  // feature 5 becomes 305, so the matches name the second copy and share no feature with the (0,
  // 1) tie points.
  const auto copiesOf1 = [](SharedPointsTriple& t) {  // (1, 2) matched from photo 1's copies
    PairMatches shifted;
    const size_t n = t.features[1]->size() / 2;
    for (const auto& [feature, match] : t.pairs[1][2]) shifted[feature + n] = match;
    return shifted;
  };
  // Built only to read the shared-point count for the expectations; every case builds its own
  // fresh triple.
  SharedPointsTriple probe;
  const size_t n = probe.sharedPoints;
  ASSERT_GT(n, 100u);

  // In the joining case, (0, 1) and (1', 2) make two separate sets of n two-view points. The (0,
  // 2) matches then link one point of each set into four views, leaving the other empty, hence n
  // points of 4 views and n of 0. Repeating (0, 1) adds no points.
  const Case cases[] = {
      {"23 matches are refused", nullptr, {{0, 1, first(23), false}}, {}, nullptr},
      {"24 matches are estimated", nullptr, {{0, 1, first(24), true}}, {{2, 24}}, nullptr},
      {"a consistent pair gives one tie point per match", nullptr, {{0, 1, all(0, 1), true}}, {{2, n}}, nullptr},
      {"(a, b) then (b, c) extends the tie points",
       nullptr,
       {{0, 1, all(0, 1), true}, {1, 2, all(1, 2), true}},
       {{3, n}},
       nullptr},
      {"(a, c) after (a, b) and (b', c) joins two tie points",
       [](SharedPointsTriple& t) { t.duplicatePhoto1(); },
       {{0, 1, all(0, 1), true}, {1, 2, copiesOf1, true}, {0, 2, all(0, 2), true}},
       {{4, n}, {0, n}},
       [n](SharedPointsTriple&, Scene& scene) {
         // The first of each joined pair survives, in the first pair's order.
         for (size_t i = 0; i < n; ++i) EXPECT_EQ(scene.tiePoints()[i].views.size(), 4u) << i;
       }},
      {"a match inside one tie point only re-triangulates it",
       nullptr,
       {{0, 1, all(0, 1), true}, {0, 1, all(0, 1), true}},
       {{2, n}},
       nullptr},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedPointsTriple triple;
    if (c.prepare) c.prepare(triple);
    // Each case starts from a scene with no tie points and an index of empty entries sized to the
    // feature lists.
    Scene scene = triple.emptyScene();
    FeatureTiePointIndex index;
    makeEmptyFeatureTiePointIndex(triple.features, index);
    for (const Run& run : c.runs) {
      // The matches are built before the positions are moved and the snapshots are taken, from the
      // triple as `prepare` left it.
      const PairMatches matches = run.matches(triple);
      // Before a repeated pair, every tie point is moved away: the run must
      // put each back.
      for (TiePoint& point : scene.tiePoints()) point.position = Eigen::Vector3d(7, 7, 7);
      // Snapshots for the refused case, which must leave the tie-point count and the index exactly
      // as they were.
      const size_t before = scene.tiePoints().size();
      const FeatureTiePointIndex indexBefore = index;
      // Starting at -1 makes an output the call never writes fail both branches below.
      int matchCount = -1, inlierCount = -1;
      ASSERT_EQ(scene.findRobustInlierMatchesBetweenTwoCameras(triple.features, matches, run.a, run.b, index,
                                                               &matchCount, &inlierCount),
                run.result);
      // On success both counts equal the number of matches given. On refusal both must be reset to
      // 0, not left at -1.
      if (run.result) {
        EXPECT_EQ(matchCount, int(matches.size()));
        EXPECT_EQ(inlierCount, int(matches.size()));  // noise-free: every match is kept
      } else {
        EXPECT_EQ(matchCount, 0);
        EXPECT_EQ(inlierCount, 0);
        EXPECT_EQ(scene.tiePoints().size(), before);
        EXPECT_EQ(index, indexBefore);
      }
    }
    // Summing the listed counts and comparing with the total catches any tie point of a view count
    // the case did not list.
    size_t expectedTotal = 0;
    for (const auto& [views, count] : c.tiePointsWithViews) {
      EXPECT_EQ(countWithViews(scene, views), count) << views << " views";
      expectedTotal += count;
    }
    EXPECT_EQ(scene.tiePoints().size(), expectedTotal);
    // The helper must report an empty mismatch message, i.e. every view in the tie points is
    // indexed and every index entry points back at a matching view.
    EXPECT_EQ(featureTiePointIndexMismatch(scene, index), "");
    EXPECT_FALSE(scene.isModified());  // the callers set it
    // No view may belong to a ground point other than its tie point's majority one, so no wrong
    // features were merged.
    EXPECT_EQ(measureTiePointPurity(triple.survey, scene).viewsOffMajority, 0u);
    for (const TiePoint& point : scene.tiePoints()) {
      // Tie points emptied by a join have no views and hence no ground point to compare with.
      if (point.views.empty()) continue;
      const size_t g = majorityGroundPoint(triple.survey, point);
      ASSERT_NE(g, invalidIndex);
      // Tie-point positions are stored relative to the scene offset; adding it back gives the
      // world position compared with the ground point.
      EXPECT_LT((point.position + scene.offset() - triple.survey.groundPoints[g]).norm(), 1e-5);
      // The colour is the mean of the views' (all one ground point's colour).
      EXPECT_EQ(point.colour, point.views.front().colour);
    }
    // Runs after the common checks, on the same triple and scene.
    if (c.moreChecks) c.moreChecks(triple, scene);
  }
}

// Tie point i comes from the i-th match in iteration order. Its view 0 is photo a's feature and
// view 1 is photo b's, and each view's fields come from its feature. Null count pointers are
// accepted.
TEST(TwoCameraMatching, ViewsCopyTheirFeatures) {
  SharedPointsTriple triple;
  Scene scene = triple.emptyScene();
  FeatureTiePointIndex index;
  makeEmptyFeatureTiePointIndex(triple.features, index);
  ASSERT_TRUE(scene.findRobustInlierMatchesBetweenTwoCameras(triple.features, triple.pairs[0][1], 0, 1, index,
                                                              nullptr, nullptr));
  // In match-number order: photo a's view first.
  size_t i = 0;
  for (const auto& [featureA, match] : triple.pairs[0][1]) {
    const TiePoint& point = scene.tiePoints()[i++];
    ASSERT_EQ(point.views.size(), 2u);
    // (camera, feature) of each view: photo 0 with the match's key, photo 1 with the matched
    // feature.
    const std::pair<size_t, size_t> expected[] = {{0, featureA}, {1, match.matched}};
    for (size_t v = 0; v < 2; ++v) {
      const TiePointView& view = point.views[v];
      const ImageFeature& feature = (*triple.features[expected[v].first])[expected[v].second];
      EXPECT_EQ(view.camera, expected[v].first);
      EXPECT_EQ(view.feature, expected[v].second);
      EXPECT_EQ(view.imagePoint, Eigen::Vector2d(feature.x, feature.y));
      EXPECT_EQ(view.colour[2], feature.color[2]);
      EXPECT_EQ(view.scale, feature.scale);
      EXPECT_EQ(view.orientation, feature.orientation);
      EXPECT_EQ(view.contrast, feature.contrast);
    }
  }
}

// The scene file keeps no view colours. A scene read back from it, whose
// tie points then take more views (a new photo's, or a joined point's),
// is coloured as the scene that was never saved, to the file's byte.
class TwoCameraMatchingOfASavedScene : public TempFolderTest {};

// Both cases save after the first runs, load, and then apply the same later runs to the in-memory
// scene and to the read-back one. The second case joins saved points, so the colour of a merged
// point must come out the same without stored view colours.
TEST_F(TwoCameraMatchingOfASavedScene, ColoursTiePointsAsTheSceneNeverSaved) {
  struct Run {
    size_t a, b;
    bool fromCopiesOf1;  // (1, 2) matched from photo 1's copies
  };
  struct Case {
    const char* name;
    bool duplicatePhoto1;
    std::vector<Run> beforeTheSave, afterIt;
  };
  const Case cases[] = {
      {"a new photo's views extend saved tie points", false, {{0, 1, false}}, {{1, 2, false}}},
      {"a match joins two saved tie points", true, {{0, 1, false}, {1, 2, true}}, {{0, 2, false}}},
  };
  // Same shift as in the case table: half of photo 1's list is added to each (1, 2) key so the
  // matches name photo 1's second copy.
  const auto matchesOf = [](const SharedPointsTriple& t, const Run& run) {
    if (!run.fromCopiesOf1) return t.pairs[run.a][run.b];
    PairMatches shifted;
    const size_t n = t.features[1]->size() / 2;
    for (const auto& [feature, match] : t.pairs[1][2]) shifted[feature + n] = match;
    return shifted;
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedPointsTriple triple;
    if (c.duplicatePhoto1) triple.duplicatePhoto1();
    // Starts from the fixture's scene with no tie points and an empty index; the runs before the
    // save build the tie points this case saves.
    Scene neverSaved = triple.emptyScene();
    FeatureTiePointIndex index;
    makeEmptyFeatureTiePointIndex(triple.features, index);
    for (const Run& run : c.beforeTheSave)
      ASSERT_TRUE(neverSaved.findRobustInlierMatchesBetweenTwoCameras(triple.features, matchesOf(triple, run), run.a,
                                                                      run.b, index, nullptr, nullptr));
    // Files go in the fixture's temporary folder; the image and project folders given to load are
    // paths in it too.
    ASSERT_TRUE(neverSaved.save(path("saved.MivuScene")));
    Scene readBack;
    ASSERT_TRUE(readBack.load(path("saved.MivuScene"), path("images"), path("project")));
    FeatureTiePointIndex readBackIndex;
    // The read-back index is rebuilt from the loaded tie points. It must equal the index carried
    // in memory, or the later runs would link different tie points in the two scenes.
    readBack.buildFeatureTiePointIndex(triple.features, readBackIndex);
    ASSERT_EQ(readBackIndex, index);

    // Each scene is matched with its own index, so the two indexes must stay equal for the results
    // to be comparable.
    for (const Run& run : c.afterIt) {
      ASSERT_TRUE(neverSaved.findRobustInlierMatchesBetweenTwoCameras(triple.features, matchesOf(triple, run), run.a,
                                                                      run.b, index, nullptr, nullptr));
      ASSERT_TRUE(readBack.findRobustInlierMatchesBetweenTwoCameras(triple.features, matchesOf(triple, run), run.a,
                                                                    run.b, readBackIndex, nullptr, nullptr));
    }
    // The fixture's ground points are coloured: a black view would show.
    const std::vector<TiePoint>& expected = neverSaved.tiePoints();
    // Guards against a vacuous pass: if every colour were black, lost view colours would go
    // unnoticed.
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](const TiePoint& point) {
      return point.colour[0] + point.colour[1] + point.colour[2] > 0;
    }));
    ASSERT_EQ(readBack.tiePoints().size(), expected.size());
    size_t otherColours = 0;
    // Counts the tie points whose colour differs; the comparison adds 0 or 1 per point.
    for (size_t i = 0; i < expected.size(); ++i) otherColours += readBack.tiePoints()[i].colour != expected[i].colour;
    EXPECT_EQ(otherColours, 0u) << "of " << expected.size() << " tie points";
    // Saving both scenes and comparing the files catches any other difference the colour check
    // does not cover.
    ASSERT_TRUE(neverSaved.save(path("neverSaved.MivuScene")));
    ASSERT_TRUE(readBack.save(path("readBack.MivuScene")));
    EXPECT_TRUE(readFileText(path("readBack.MivuScene")) == readFileText(path("neverSaved.MivuScene")));
  }
}

// The epipolar line of a normalised point of photo a in photo b, for the
// true relative pose (x_b = R x_a + t, E = [t]x R), as (a, b, c) with a^2 + b^2 = 1.
Eigen::Vector3d epipolarLine(const Scene& scene, size_t a, size_t b, const Eigen::Vector2d& pointA) {
  const SceneCamera& cameraA = scene.cameras()[a];
  const SceneCamera& cameraB = scene.cameras()[b];
  // With each camera mapping x = R X + t, x_b = R_b R_a^T (x_a - t_a) + t_b. So the relative
  // rotation is R_b R_a^T and the relative translation is t_b - R t_a.
  const Eigen::Matrix3d rotation = cameraB.rotation * cameraA.rotation.transpose();
  const Eigen::Vector3d t = cameraB.translation - rotation * cameraA.translation;
  Eigen::Matrix3d cross;
  // The skew matrix of t, so that cross * v equals t x v.
  cross << 0, -t.z(), t.y(), t.z(), 0, -t.x(), -t.y(), t.x(), 0;
  const Eigen::Vector3d line = cross * rotation * pointA.homogeneous();
  // Dividing by the length of (a, b) makes line · (x, y, 1) the signed distance of a normalised
  // point from the line.
  return line / line.head<2>().norm();
}

TEST(TwoCameraMatching, FlagsJudgeEveryMatchByItsRays) {
  // An exact pair with one match moved 1.7 tau off its epipolar line: its
  // Sampson distance (about 1.7 tau / sqrt 2) fails the RANSAC, but its ray
  // midpoint lies about 0.85 tau from either image point.
  SharedPointsTriple triple;
  const Scene scene = triple.emptyScene();
  const PairMatches& matches = triple.pairs[0][1];
  // Gives the pair's matches as normalised points with the pair's threshold tau, used below to
  // place the moved match.
  TwoCameraPoints points;
  ASSERT_TRUE(makeTwoCameraPoints(scene, triple.features, matches, 0, 1, points));
  // The middle match in iteration order is moved; `movedMatch` finds the same entry, so its photo
  // b feature can be edited.
  const size_t moved = matches.size() / 2;
  const auto movedMatch = std::next(matches.begin(), long(moved));
  const Eigen::Vector3d line = epipolarLine(scene, 0, 1, points.points1[moved]);
  // The fixture is exact, so the chosen match must lie on its epipolar line before it is moved.
  ASSERT_LT(std::abs(line.dot(points.points2[moved].homogeneous())), 1e-9);
  // Moving along the line's unit normal (a, b) puts the point exactly 1.7 tau from the line in
  // normalised coordinates.
  const Eigen::Vector2d off = points.points2[moved] + 1.7 * points.threshold * line.head<2>();
  const Intrinsics lens = scene.getCameraIntrinsics(1, true);
  // A copy of photo 1's list is edited and swapped into the triple, so the original list object is
  // left unchanged.
  auto featuresB = std::make_shared<ImageFeatures>(*triple.features[1]);
  ImageFeature& feature = (*featuresB)[movedMatch->second.matched];
  // The moved normalised point is projected to pixels with photo 1's lens, so the feature lies
  // where the scene's undistortion will put it back at `off`.
  const Eigen::Vector2d pixel = lens.project(off.homogeneous(), true);
  feature.x = pixel.x();
  feature.y = pixel.y();
  triple.features[1] = featuresB;

  CameraPose12 pose{};
  std::vector<uint8_t> flags;
  int ransacInliers = -1;
  // Flags come back one per match, in match order, with 1 marking a kept match.
  ASSERT_TRUE(scene.estimateTwoCameraGeometry(triple.features, matches, 0, 1, pose, flags, &ransacInliers));
  ASSERT_EQ(flags.size(), matches.size());
  EXPECT_EQ(ransacInliers, int(matches.size()) - 1);  // the RANSAC rejects the moved match ...
  EXPECT_EQ(flags[moved], 1);                          // ... the ray test keeps it
  // Every match is flagged, including the moved one that the RANSAC count left out.
  EXPECT_EQ(std::count(flags.begin(), flags.end(), uint8_t(1)), long(matches.size()));

  // The pose is b's relative to a: R column by column, then a unit t.
  const Eigen::Matrix3d trueRotation = scene.cameras()[1].rotation * scene.cameras()[0].rotation.transpose();
  const Eigen::Vector3d trueT =
      (scene.cameras()[1].translation - trueRotation * scene.cameras()[0].translation).normalized();
  // The pose holds 12 doubles: the first nine are R, read column-major by the default Eigen map,
  // and the last three are t.
  const Eigen::Map<const Eigen::Matrix3d> rotation(pose.data());
  const Eigen::Map<const Eigen::Vector3d> translation(pose.data() + 9);
  EXPECT_LT((rotation - trueRotation).norm(), 1e-6);
  EXPECT_LT((translation - trueT).norm(), 1e-6);
}

// A 3 x 10 block with half-pixel noise and a fifth of the matches wrong, so the flags can be
// scored against the survey's known true matches.
TEST(TwoCameraMatching, FlagsSeparateTrueFromWrongMatchesOverABlock) {
  // Pooled over every pair of 24 or more matches (the flags of a pair that
  // ends up refused are judged too).
  SyntheticSceneOptions options = flightBlockOptions(3, 10);
  options.noisePx = 0.5;
  options.wrongMatchShare = 0.2;
  const SyntheticScene survey = makeSyntheticScene(options);
  const Scene& scene = survey.trueScene;
  size_t trueMatches = 0, trueKept = 0, wrongMatches = 0, wrongKept = 0, pairs = 0;
  for (size_t a = 0; a < scene.cameras().size(); ++a) {
    for (size_t b = a + 1; b < scene.cameras().size(); ++b) {
      const PairMatches& matches = survey.matcher->getPairMatches(a, b);
      // Pairs under the scene's minimum are skipped, as the scene would refuse them before judging
      // any match.
      if (matches.size() < minTwoCameraInliers) continue;
      ++pairs;
      CameraPose12 pose{};
      std::vector<uint8_t> flags;
      // The flags are scored even when `estimated` is false; the index m below assumes one flag
      // per match in iteration order.
      const bool estimated = scene.estimateTwoCameraGeometry(survey.features, matches, a, b, pose, flags);
      size_t m = 0, pairTrue = 0;
      for (const auto& [feature, match] : matches) {
        const bool right = survey.isTrueMatch(a, feature, b, match.matched);
        pairTrue += right;
        (right ? trueMatches : wrongMatches) += 1;
        (right ? trueKept : wrongKept) += flags[m++];
      }
      // A pair fails only for want of true matches.
      if (pairTrue >= minTwoCameraInliers) {
        EXPECT_TRUE(estimated) << a << ", " << b;
      }
    }
  }
  // Printed for reference only; the limits follow.
  std::printf("%zu pairs: true matches kept %zu of %zu (%.2f %%), wrong ones kept %zu of %zu (%.2f %%)\n", pairs,
              trueKept, trueMatches, 100.0 * double(trueKept) / double(trueMatches), wrongKept, wrongMatches,
              100.0 * double(wrongKept) / double(wrongMatches));
  EXPECT_GT(pairs, 200u);
  // At least 99 % of true matches must be kept and at most 2 % of wrong ones.
  EXPECT_GE(double(trueKept), 0.99 * double(trueMatches));
  EXPECT_LE(double(wrongKept), 0.02 * double(wrongMatches));
}

// Bad input fails the pair with one ERROR and changes neither the scene nor
// the index.
TEST(TwoCameraMatching, BadInputChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(SharedPointsTriple&, PairMatches&, size_t& a, size_t& b, FeatureTiePointIndex&)> spoil;
    const char* error;
  };
  const Case cases[] = {
      {"photo without a feature list",
       [](SharedPointsTriple& t, PairMatches&, size_t&, size_t&, FeatureTiePointIndex&) { t.features[1] = nullptr; },
       "ERROR - Photo pair (0, 1): photo 1 has no feature list"},
      {"photo beyond the feature lists",
       [](SharedPointsTriple& t, PairMatches&, size_t&, size_t&, FeatureTiePointIndex&) { t.features.resize(1); },
       "ERROR - Photo pair (0, 1): photo 1 has no feature list"},
      {"photo that is not a camera",
       [](SharedPointsTriple& t, PairMatches&, size_t&, size_t& b, FeatureTiePointIndex& index) {
         // Camera 3 is given a feature list and an index row copied from photo 1, so only the
         // missing camera can fail the pair.
         b = 3;
         t.features.push_back(t.features[1]);
         index.push_back(index[1]);
       },
       "ERROR - Photo pair (0, 3): photo 3 is not a camera of the scene (3 cameras)"},
      {"match naming a feature beyond photo a's list",
       [](SharedPointsTriple& t, PairMatches& m, size_t&, size_t&, FeatureTiePointIndex&) {
         // A key equal to photo 0's list size is one past its last valid feature.
         m[t.features[0]->size()] = FeatureMatch{1.0f, 0};
       },
       "ERROR - Photo pair (0, 1): a match names feature "},
      {"match naming a feature beyond photo b's list",
       [](SharedPointsTriple& t, PairMatches& m, size_t&, size_t&, FeatureTiePointIndex&) {
         // The last match's partner is set five past the end of photo 1's list.
         m.rbegin()->second.matched = t.features[1]->size() + 5;
       },
       "ERROR - Photo pair (0, 1): a match names feature "},
      {"index that does not fit the feature lists",
       [](SharedPointsTriple&, PairMatches&, size_t&, size_t&, FeatureTiePointIndex& index) { index[1].pop_back(); },
       "ERROR - Photo pair (0, 1): the feature-to-tie-point index does not fit photo 1's "},
      {"index naming a tie point beyond the scene's",
       [](SharedPointsTriple&, PairMatches& m, size_t&, size_t&, FeatureTiePointIndex& index) { index[0][m.begin()->first] = 99; },
       "ERROR - Photo pair (0, 1): the feature-to-tie-point index names tie point 99 of 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedPointsTriple triple;
    // Five earlier tie points from the (0, 2) pair.
    Scene scene = triple.emptyScene();
    FeatureTiePointIndex index;
    makeEmptyFeatureTiePointIndex(triple.features, index);
    // Builds tie points from the first 30 (0, 2) matches. The lines below keep five of those with
    // two views or more and rebuild the index, so it matches exactly those five.
    ASSERT_TRUE(scene.findRobustInlierMatchesBetweenTwoCameras(triple.features, firstMatches(triple.pairs[0][2], 30),
                                                                0, 2, index, nullptr, nullptr));
    scene.removeTiePointsWithFewViews(2);
    scene.tiePoints().resize(5);
    scene.buildFeatureTiePointIndex(triple.features, index);
    const std::vector<TiePoint> pointsBefore = scene.tiePoints();

    PairMatches matches = triple.pairs[0][1];
    size_t a = 0, b = 1;
    c.spoil(triple, matches, a, b, index);
    const FeatureTiePointIndex indexBefore = index;
    LogCapture log;
    // Starting at -1 shows that each output, including the RANSAC inlier count, is reset to 0 on
    // failure.
    int matchCount = -1, inlierCount = -1, ransacInliers = -1;
    EXPECT_FALSE(scene.findRobustInlierMatchesBetweenTwoCameras(triple.features, matches, a, b, index, &matchCount,
                                                                &inlierCount, &ransacInliers));
    EXPECT_EQ(matchCount, 0);
    EXPECT_EQ(inlierCount, 0);
    EXPECT_EQ(ransacInliers, 0);
    EXPECT_TRUE(log.containsPart(c.error)) << log.lines().join("\n").toStdString();
    // Exactly one log line: a single ERROR and nothing else.
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_EQ(index, indexBefore);
    ASSERT_EQ(scene.tiePoints().size(), pointsBefore.size());
    for (size_t i = 0; i < pointsBefore.size(); ++i) {
      EXPECT_EQ(scene.tiePoints()[i].position, pointsBefore[i].position);
      EXPECT_EQ(scene.tiePoints()[i].views.size(), pointsBefore[i].views.size());
    }
  }
}

// Checks that the index gets a row per feature list, sized to that list, and an empty row for a
// null list. Views past their list or on a null list must be ignored, and a feature seen in two
// tie points must keep the later one.
TEST(TwoCameraMatching, BuildsTheIndexFromTheTiePoints) {
  SharedPointsTriple triple;
  Scene scene = triple.emptyScene();
  TiePointView inside, beyondFeatures, noList;
  inside.camera = 0;
  inside.feature = 3;
  beyondFeatures.camera = 1;
  beyondFeatures.feature = triple.features[1]->size();
  noList.camera = 2;
  noList.feature = 0;
  TiePoint first, second;
  first.views = {inside, beyondFeatures};
  second.views = {inside, noList};  // the last tie point wins feature 3 of photo 0
  scene.tiePoints() = {first, second};
  triple.features[2] = nullptr;

  FeatureTiePointIndex index;
  scene.buildFeatureTiePointIndex(triple.features, index);
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index[0].size(), triple.features[0]->size());
  EXPECT_EQ(index[1].size(), triple.features[1]->size());
  EXPECT_TRUE(index[2].empty());
  // Feature 3 of photo 0 belongs to tie point 1, the later of the two that claim it.
  EXPECT_EQ(index[0][3], 1u);
  size_t set = 0;
  for (const std::vector<size_t>& list : index)
    for (const size_t entry : list) set += entry != NoTiePoint;
  EXPECT_EQ(set, 1u);
}

}  // namespace

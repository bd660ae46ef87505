/*
 * Tests the synthetic survey generator that other scene tests build on. One seed must give
 * identical features, matches and saved scenes, and noise-free features must be the exact
 * distorted projections of the true tie points. The share of wrong matches must be as asked, and
 * flight blocks, the oblique arc, control points, lens groups and field-of-view limits must have
 * the geometry their options describe. Each test builds a survey with makeSyntheticScene and
 * checks it against the generator's kept truth: true centres, ground points,
 * feature-to-ground-point links and projectTrue.
 */
#include "scene/testing/SyntheticScene.h"

#include "core/Median.h"
#include "core/testing/TempFolderTest.h"

#include <Eigen/LU>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

class SyntheticSceneFiles : public TempFolderTest {
 protected:
  // Compares whole scenes through the text of their saved files. A save failure is flagged but
  // still returns whatever the file holds.
  std::string bytesOf(Scene scene, const char* name) {
    EXPECT_TRUE(scene.save(path(name)));
    return readFileText(path(name));
  }
};

// Features count as equal only when every field matches exactly, including the three colour bytes
// and the descriptor, in the same order.
bool sameFeatures(const ImageFeatures& a, const ImageFeatures& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const ImageFeature &x = a[i], &y = b[i];
    if (x.x != y.x || x.y != y.y || x.scale != y.scale || x.orientation != y.orientation ||
        x.contrast != y.contrast || std::memcmp(x.color, y.color, 3) != 0 || x.descriptor != y.descriptor)
      return false;
  }
  return true;
}

// Compares every ordered pair (r, c), so the mirrored lower half of the match table is checked
// too.
bool sameMatches(const FeatureMatcher& a, const FeatureMatcher& b) {
  if (a.getNumImages() != b.getNumImages()) return false;
  for (size_t r = 0; r < a.getNumImages(); ++r)
    for (size_t c = 0; c < a.getNumImages(); ++c)
      if (a.getPairMatches(r, c) != b.getPairMatches(r, c)) return false;
  return true;
}

TEST_F(SyntheticSceneFiles, OneSeedGivesTheSameSurvey) {
  const SyntheticSceneOptions options = withTypicalNoise(flightBlockOptions(3, 10));
  const SyntheticScene first = makeSyntheticScene(options);
  const SyntheticScene second = makeSyntheticScene(options);
  ASSERT_EQ(first.features.size(), 30u);
  for (size_t p = 0; p < first.features.size(); ++p) {
    EXPECT_TRUE(sameFeatures(*first.features[p], *second.features[p])) << p;
    EXPECT_EQ(first.featureGroundPoints[p], second.featureGroundPoints[p]);
  }
  EXPECT_TRUE(sameMatches(*first.matcher, *second.matcher));
  // Equal saved bytes for the true and the starting scenes show that poses, lenses, tie points and
  // priors all repeat with the seed.
  EXPECT_EQ(bytesOf(first.trueScene, "a.MivuScene"), bytesOf(second.trueScene, "b.MivuScene"));
  EXPECT_EQ(bytesOf(first.startingScene, "c.MivuScene"), bytesOf(second.startingScene, "d.MivuScene"));

  SyntheticSceneOptions other = options;
  other.seed = 2;
  const SyntheticScene third = makeSyntheticScene(other);
  EXPECT_FALSE(sameFeatures(*first.features[0], *third.features[0]));
  EXPECT_NE(bytesOf(first.trueScene, "a.MivuScene"), bytesOf(third.trueScene, "e.MivuScene"));
}

TEST(SyntheticScene, NoiseFreeFeaturesAreTheScenesDistortedProjections) {
  SyntheticSceneOptions options = flightBlockOptions(3, 10);
  // Distractors, a second lens with tangential distortion p1 and skew, and noise left off make any
  // mismatch come from the projection model alone.
  options.distractorShare = 0.1;
  options.groups = {syntheticIntrinsics(), syntheticIntrinsics(1020, 1000, 750, -0.08)};
  options.groups[1].p1 = 2e-4;
  options.groups[1].skew = 0.5;
  const SyntheticScene survey = makeSyntheticScene(options);
  const Scene& scene = survey.trueScene;
  size_t views = 0;
  double largest = 0;
  for (const TiePoint& point : scene.tiePoints()) {
    for (const TiePointView& view : point.views) {
      const ImageFeature& feature = (*survey.features[view.camera])[view.feature];
      const Eigen::Vector2d pixel = scene.projectPoint(int(view.camera), point.position, true);
      largest = std::max(largest, (pixel - Eigen::Vector2d(feature.x, feature.y)).norm());
      ++views;
    }
  }
  EXPECT_GT(views, 5000u);
  // Across more than 5000 views, the projected point with distortion must hit its feature within
  // 1e-9 px.
  EXPECT_LT(largest, 1e-9);
  // The lens distortion is really there: without it the pixels differ.
  const TiePoint& point = scene.tiePoints().front();
  const TiePointView& view = point.views.front();
  // Passing false drops the distortion. A gap above 0.01 px at the first view shows that the lens
  // really distorts.
  EXPECT_GT((scene.projectPoint(int(view.camera), point.position, false) - view.imagePoint).norm(), 0.01);
  // The generator's projection of the absolute ground points agrees too.
  for (size_t g = 0; g < survey.groundPoints.size(); g += 37) {
    const size_t t = survey.groundPointTiePoints[g];
    if (t == invalidIndex) continue;
    const TiePointView& v = scene.tiePoints()[t].views.back();
    EXPECT_LT((survey.projectTrue(v.camera, survey.groundPoints[g], true) - v.imagePoint).norm(), 1e-6);
  }
}

TEST(SyntheticScene, WrongMatchShareIsAsAsked) {
  for (const double share : {0.0, 0.05, 0.2, 0.4}) {
    SCOPED_TRACE(share);
    SyntheticSceneOptions options = withTypicalNoise(flightBlockOptions(3, 10));
    options.wrongMatchShare = share;
    const SyntheticScene survey = makeSyntheticScene(options);
    const FeatureMatcher& matcher = *survey.matcher;
    size_t matches = 0, wrong = 0;
    double trueDistance = 0, wrongDistance = 0;
    for (size_t a = 0; a < matcher.getNumImages(); ++a) {
      for (size_t b = a + 1; b < matcher.getNumImages(); ++b) {
        // Marks which features of photo b are already taken, so that one feature of b never pairs
        // with two features of a in the same pair.
        std::vector<char> partnerSeen(survey.features[b]->size(), 0);
        for (const auto& [feature, match] : matcher.getPairMatches(a, b)) {
          ++matches;
          EXPECT_FALSE(partnerSeen[match.matched]);  // no partner twice within a pair
          partnerSeen[match.matched] = 1;
          const bool right = survey.isTrueMatch(a, feature, b, match.matched);
          (right ? trueDistance : wrongDistance) += match.distance;
          wrong += !right;
          // The lower half mirrors the upper one.
          EXPECT_EQ(matcher.findMatch(a, b, match.matched).matched, feature);
        }
        EXPECT_EQ(matcher.getPairMatches(a, b).size(), matcher.getPairMatches(b, a).size());
      }
    }
    EXPECT_EQ(matches, survey.matchCount);
    EXPECT_EQ(wrong, survey.wrongMatchCount);
    EXPECT_GT(matches, 20000u);
    // The measured share must be within one percentage point: for 0.2 and 25000 matches, between
    // 4750 and 5250 wrong.
    EXPECT_NEAR(double(wrong) / double(matches), share, 0.01);
    if (wrong > 0) {
      // Wrong matches must have a mean descriptor distance more than 1.5 times that of true ones,
      // so a distance threshold can tell them apart.
      EXPECT_GT(wrongDistance / double(wrong), 1.5 * trueDistance / double(matches - wrong));
    }
  }
  // Within 1 % also on a small scene.
  SyntheticSceneOptions small = withTypicalNoise(smallSceneOptions(3));
  const SyntheticScene triple = makeSyntheticScene(small);
  EXPECT_NEAR(double(triple.wrongMatchCount) / double(triple.matchCount), 0.2, 0.01);
}

TEST(SyntheticScene, BlocksAndTheirTruth) {
  const SyntheticScene survey = makeSyntheticScene(withTypicalNoise(flightBlockOptions(3, 10)));
  const Scene& truth = survey.trueScene;
  const Scene& start = survey.startingScene;
  ASSERT_EQ(truth.cameras().size(), 30u);
  ASSERT_EQ(start.cameras().size(), 30u);
  // The truth has all 30 cameras estimated. The start has none and no tie points, which is where a
  // reconstruction would begin.
  EXPECT_EQ(truth.getNumEstimatedCameras(), 30u);
  EXPECT_EQ(start.getNumEstimatedCameras(), 0u);
  EXPECT_TRUE(start.tiePoints().empty());
  EXPECT_TRUE(truth.isSfmDone());
  EXPECT_FALSE(truth.isModified());
  EXPECT_EQ(truth.frame(), start.frame());
  EXPECT_EQ(truth.frame()->getName(), "UTM zone 60S");
  EXPECT_EQ(truth.offset(), start.offset());

  // The offset: floor(mean + 0.5) of the location estimates, z 0.
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (const SceneCamera& camera : start.cameras()) mean += camera.initLocationEstimate / 30.0;
  // floor(x + 0.5) rounds to the nearest metre: a mean x of 500123.6 gives 500124. The offset's z
  // is 0.
  EXPECT_EQ(truth.offset(), Eigen::Vector3d(std::floor(mean.x() + 0.5), std::floor(mean.y() + 0.5), 0));

  // Flight: 100 m above the mean terrain, 15 m base, 40 m between strips, strips alternate.
  const double groundZ = survey.options.originGeodetic.z();
  for (size_t i = 0; i < 30; ++i) {
    EXPECT_NEAR(survey.trueCentres[i].z(), groundZ + 100, 1e-9);
    EXPECT_LT((truth.getCameraCentre(int(i)) - survey.trueCentres[i]).norm(), 1e-6);
    // The camera looks down.
    EXPECT_GT(truth.cameras()[i].rotation.row(2).z(), -1.0001);
    EXPECT_LT(truth.cameras()[i].rotation.row(2).z(), -0.999);
  }
  EXPECT_NEAR((survey.trueCentres[1] - survey.trueCentres[0]).norm(), 15.0, 1e-9);
  EXPECT_NEAR(survey.trueCentres[10].y() - survey.trueCentres[9].y(), 40.0, 1e-9);
  // Photo 9 ends the first strip and photo 10 starts the second at the same x, 40 m over. So the
  // strips run in opposite directions, which the headings near 90 and 270 degrees confirm.
  EXPECT_NEAR(survey.trueCentres[10].x(), survey.trueCentres[9].x(), 1e-9);  // the turn
  EXPECT_NEAR(start.cameras()[0].navigation.orientationReading.z(), 90, 1.01);
  EXPECT_NEAR(start.cameras()[10].navigation.orientationReading.z(), 270, 1.01);

  // GPS priors in the UTM frame: readings and estimates agree, within the noise of the truth.
  double squared = 0;
  for (size_t i = 0; i < 30; ++i) {
    const SceneCamera& camera = start.cameras()[i];
    ASSERT_TRUE(camera.hasInitLocationEstimate && camera.navigation.hasGpsReading && camera.navigation.hasAccuracy);
    EXPECT_LT((survey.frame->toFrame(camera.navigation.gpsReading) - camera.initLocationEstimate).norm(), 1e-6);
    EXPECT_EQ(camera.navigation.accuracy, Eigen::Vector3d(2, 2, 2));
    squared += (camera.initLocationEstimate - survey.trueCentres[i]).squaredNorm();
    EXPECT_TRUE(camera.hasCameraTime);
    EXPECT_EQ(camera.cameraTime, camera.navigation.gpsUtcTime);
    EXPECT_EQ(camera.imageWidth, 1000);
  }
  // 30 cameras times 3 axes gives 90 squared errors. Their root mean should be near the 2 m
  // accuracy each prior states.
  EXPECT_NEAR(std::sqrt(squared / 90), 2.0, 0.6);
  // 29 intervals over 58 s means one photo every 2 s.
  EXPECT_EQ(start.cameras()[29].navigation.gpsUtcTime - start.cameras()[0].navigation.gpsUtcTime,
            boost::posix_time::seconds(58));

  // Features: about as many per photo as asked, a tenth of them distractors,
  // noise of 0.5 px per coordinate.
  double noise = 0;
  size_t observed = 0;
  for (size_t p = 0; p < 30; ++p) {
    const size_t count = survey.features[p]->size();
    const size_t distractors = size_t(std::count(survey.featureGroundPoints[p].begin(),
                                                 survey.featureGroundPoints[p].end(), invalidIndex));
    EXPECT_GT(count - distractors, 200u);
    EXPECT_LT(count - distractors, 400u);
    // A tenth of the ground features are distractors, within one: 300 ground features give 29 to
    // 31 distractors.
    EXPECT_NEAR(double(distractors), 0.1 * double(count - distractors), 1.0);
  }
  for (const TiePoint& point : truth.tiePoints()) {
    EXPECT_GE(point.views.size(), 2u);
    for (const TiePointView& view : point.views) {
      const Eigen::Vector2d ideal = truth.projectPoint(int(view.camera), point.position, true);
      noise += (view.imagePoint - ideal).squaredNorm();
      ++observed;
    }
  }
  // squaredNorm adds both coordinates, so dividing by 2 per view gives the per-coordinate noise,
  // expected at 0.5 px.
  EXPECT_NEAR(std::sqrt(noise / double(2 * observed)), 0.5, 0.02);
  for (size_t g = 0; g < survey.groundPoints.size(); ++g) {
    const size_t t = survey.groundPointTiePoints[g];
    if (t == invalidIndex) continue;
    // A tie point's position plus the scene offset must give back its absolute ground point. Every
    // view of it must link to that same ground point.
    EXPECT_LT((truth.tiePoints()[t].position + truth.offset() - survey.groundPoints[g]).norm(), 1e-6);
    for (const TiePointView& view : truth.tiePoints()[t].views)
      EXPECT_EQ(survey.featureGroundPoints[view.camera][view.feature], g);
    // Ground points lie within 10 m of the mean terrain height.
    EXPECT_LE(std::abs(survey.groundPoints[g].z() - groundZ), 10.0);
  }
}

// The oblique arc: photos 120 m above the valley floor on a circle of
// 330 m around its centre, looking at it 20 degrees below the horizon; the
// first four, close together, see mostly the bank under them, and share
// with the fifth (after a gap) only valley floor beyond 1.6 times their
// median depth.
TEST(SyntheticScene, TheObliqueArc) {
  const SyntheticScene survey = makeSyntheticScene(obliqueArcOptions());
  const Scene& truth = survey.trueScene;
  ASSERT_EQ(truth.cameras().size(), 17u);
  const double groundZ = survey.options.originGeodetic.z();
  // Flying 120 m high and looking 20 degrees down at the centre gives a radius of 120 / tan 20°,
  // about 329.7 m.
  const double radiusM = 120 / std::tan(20 * M_PI / 180);
  std::vector<double> stepsM;
  for (size_t i = 0; i < 17; ++i) {
    const Eigen::Vector3d& c = survey.trueCentres[i];
    EXPECT_NEAR(c.z(), groundZ + 120, 1e-9);
    // The axis points 20 degrees (within the 1 degree jitter) below the
    // horizon, at the arc's centre.
    const Eigen::Vector3d axis = truth.cameras()[i].rotation.row(2).transpose();
    // -axis.z is the sine of the angle below the horizon. 1.5 degrees of tolerance covers the
    // jitter.
    EXPECT_NEAR(std::asin(-axis.z()) * 180 / M_PI, 20, 1.5);
    if (i > 0) stepsM.push_back((c - survey.trueCentres[i - 1]).norm());
    EXPECT_FALSE(survey.startingScene.cameras()[i].navigation.hasOrientationReading);
  }
  // Chords of the steps flown along the arc.
  const auto chordM = [radiusM](double alongM) { return 2 * radiusM * std::sin(alongM / (2 * radiusM)); };
  const double flownM[] = {7, 12, 20, 280, 20};
  // A distance flown along the arc shows up as the chord between centres. The steps are 7, 12 and
  // 20 m, then the 280 m gap, then 20 m from step 4 on, which std::min gives. The 280 m step has a
  // chord of 659.4 * sin(0.4246), about 271.7 m.
  for (size_t i = 0; i < stepsM.size(); ++i) EXPECT_NEAR(stepsM[i], chordM(flownM[std::min<size_t>(i, 4)]), 1e-6) << i;
  // The centres lie on a circle of that radius (through photos 0, 8 and 16)
  // and every axis aims at its centre.
  const Eigen::Vector2d p0 = survey.trueCentres[0].head<2>(), p1 = survey.trueCentres[8].head<2>(),
                        p2 = survey.trueCentres[16].head<2>();
  Eigen::Matrix2d bisectors;
  bisectors << (p1 - p0).transpose(), (p2 - p1).transpose();
  // The arc's centre c is equidistant from p0, p1 and p2. This gives the rows (p1 - p0)·c = (|p1|²
  // - |p0|²)/2 and (p2 - p1)·c = (|p2|² - |p1|²)/2, solved with the inverse.
  const Eigen::Vector2d arcCentre =
      bisectors.inverse() * Eigen::Vector2d(0.5 * (p1.squaredNorm() - p0.squaredNorm()),
                                            0.5 * (p2.squaredNorm() - p1.squaredNorm()));
  for (size_t i = 0; i < 17; ++i) {
    const Eigen::Vector2d toCentre = arcCentre - survey.trueCentres[i].head<2>();
    EXPECT_NEAR(toCentre.norm(), radiusM, 1e-3);
    const Eigen::Vector2d axis = truth.cameras()[i].rotation.row(2).transpose().head<2>();
    // The horizontal part of each axis must point at the arc's centre within 1.5 degrees.
    EXPECT_GT(axis.normalized().dot(toCentre.normalized()), std::cos(1.5 * M_PI / 180)) << i;
  }

  // Per photo the depths of its tie points' views.
  std::vector<std::vector<double>> depths(17);
  const auto depthIn = [&truth](size_t camera, const Eigen::Vector3d& position) {
    const SceneCamera& c = truth.cameras()[camera];
    // Depth is z of the point in camera coordinates, rotation times position plus translation.
    return (c.rotation * position + c.translation).z();
  };
  for (const TiePoint& point : truth.tiePoints())
    for (const TiePointView& view : point.views) depths[view.camera].push_back(depthIn(view.camera, point.position));
  // The first four photos, on the bank, see mostly near ground, with a median depth between 100
  // and 150 m.
  for (size_t i = 0; i < 4; ++i) {
    const double middle = median(depths[i]);
    EXPECT_GT(middle, 100) << i;
    EXPECT_LT(middle, 150) << i;
  }
  // What photo 4 shares with each of the first four lies, but for a point
  // or two, beyond 1.6 times that photo's median depth, and there is plenty
  // of it.
  for (size_t i = 0; i < 4; ++i) {
    const double limit = 1.6 * median(depths[i]);
    size_t shared = 0, beyond = 0;
    for (const TiePoint& point : truth.tiePoints()) {
      const auto sees = [&point](size_t c) {
        return std::any_of(point.views.begin(), point.views.end(), [c](const TiePointView& v) { return v.camera == c; });
      };
      if (!sees(i) || !sees(4)) continue;
      ++shared;
      beyond += depthIn(i, point.position) > limit;
    }
    EXPECT_GT(shared, 60u) << i;
    // At most two shared points may be nearer than the limit, and more than 60 must be shared. So
    // photo 4 links to the first four only through the far valley floor.
    EXPECT_LE(shared - beyond, 2u) << i;
  }
}

TEST(SyntheticScene, ControlPointsWithMarks) {
  SyntheticSceneOptions options = flightBlockOptions(3, 10);
  options.controlPoints = 7;
  const SyntheticScene survey = makeSyntheticScene(options);
  ASSERT_EQ(survey.controlPoints.points.size(), 7u);
  for (const GroundControlPoint& point : survey.controlPoints.points) {
    SCOPED_TRACE(point.name);
    EXPECT_TRUE(point.active);
    EXPECT_GE(point.views.size(), 3u);
    for (const TiePointView& mark : point.views) {
      // Absolute positions carry about 1e-9 m of rounding at UTM magnitudes.
      EXPECT_LT((survey.projectTrue(mark.camera, point.position, true) - mark.imagePoint).norm(), 1e-7);
      EXPECT_LT((survey.trueScene.projectPoint(int(mark.camera), point.position - survey.trueScene.offset(), true) -
                 mark.imagePoint)
                    .norm(),
                1e-6);
    }
  }
  // Control points are named GCP1 to GCP7 in order.
  EXPECT_EQ(survey.controlPoints.points[0].name, "GCP1");
  EXPECT_TRUE(survey.controlPoints.contains("GCP7"));
}

TEST(SyntheticScene, SmallScenesGroupsAndInitialLenses) {
  SyntheticSceneOptions options = smallSceneOptions(3);
  options.groups = {syntheticIntrinsics(), syntheticIntrinsics(900, 800, 600, -0.1)};
  Intrinsics guess = syntheticIntrinsics(950, 1000, 750, 0.0);
  options.initialGroups = {guess, syntheticIntrinsics(850, 800, 600, 0.0)};
  const SyntheticScene survey = makeSyntheticScene(options);
  ASSERT_EQ(survey.trueScene.cameras().size(), 3u);
  EXPECT_EQ(survey.trueScene.cameras()[1].intrinsicsGroup, 1);
  // With two groups, the three cameras take groups 0, 1 and 0, and each camera takes its group's
  // image width.
  EXPECT_EQ(survey.trueScene.cameras()[2].intrinsicsGroup, 0);
  EXPECT_EQ(survey.trueScene.cameras()[1].imageWidth, 800);
  const CameraIntrinsics& trueGroup = survey.trueScene.intrinsicsGroups()[0];
  const CameraIntrinsics& startGroup = survey.startingScene.intrinsicsGroups()[0];
  EXPECT_EQ(trueGroup.intrinsics.focalX, 1000.0);
  EXPECT_EQ(trueGroup.initIntrinsics.focalX, 950.0);
  EXPECT_EQ(startGroup.intrinsics.focalX, 950.0);
  // The true scene keeps the true lens, 1000, and records the initial guess, 950, as
  // initIntrinsics. The starting scene holds only the guess.
  EXPECT_EQ(startGroup.initIntrinsics.focalX, 950.0);
  // Every pair of the triple overlaps (80 % forward overlap).
  for (size_t a = 0; a < 3; ++a)
    for (size_t b = a + 1; b < 3; ++b) EXPECT_GT(survey.matcher->getPairMatches(a, b).size(), 100u) << a << b;
  // Without noise and wrong matches every match is true.
  EXPECT_EQ(survey.wrongMatchCount, 0u);
}

// A lens's distortion polynomial folds back beyond some radius, so points far
// outside the field of view would land inside the frame: a photo shows only
// points whose undistorted projection lies near its frame, and about as many
// as the density asks.
TEST(SyntheticScene, PhotosShowOnlyPointsInTheirFieldOfView) {
  struct Case {
    const char* name;
    SyntheticSceneOptions options;
  };
  SyntheticSceneOptions strongBarrel = flightBlockOptions(3, 10);
  strongBarrel.groups = {syntheticIntrinsics(1000, 1000, 750, -0.3)};
  SyntheticSceneOptions wavyLens = flightBlockOptions(3, 10);
  wavyLens.groups = {syntheticIntrinsics(1000, 1000, 750, -0.3)};
  wavyLens.groups[0].k2 = 0.05;
  // A large block with the default lens and two strong barrel lenses, one with k2 added, are
  // checked for folding.
  const Case cases[] = {{"200 cameras, k1 -0.05", flightBlockOptions(10, 20)},
                        {"30 cameras, k1 -0.3", strongBarrel},
                        {"30 cameras, k1 -0.3, k2 0.05", wavyLens}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SyntheticScene survey = makeSyntheticScene(c.options);
    const Intrinsics& lens = c.options.groups.front();
    const Eigen::Vector2d centre(lens.principalX, lens.principalY);
    const Eigen::Vector2d halfSize(0.5 * lens.width, 0.5 * lens.height);
    size_t outside = 0, mostFeatures = 0;
    for (size_t photo = 0; photo < survey.features.size(); ++photo) {
      mostFeatures = std::max(mostFeatures, survey.features[photo]->size());
      for (const size_t g : survey.featureGroundPoints[photo]) {
        const Eigen::Vector2d offAxis = (survey.projectTrue(photo, survey.groundPoints[g], false) - centre)
                                            .cwiseAbs()
                                            .cwiseQuotient(halfSize);
        // Counts a feature whose undistorted projection lies more than 1.5 half-frames from the
        // principal point. With a width of 1000, that is an x offset above 750 px.
        if (offAxis.maxCoeff() > 1.5) ++outside;
      }
    }
    EXPECT_EQ(outside, 0u);
    // No photo may hold more than 1.5 times the asked ground points per photo, so dense blocks do
    // not flood one photo.
    EXPECT_LT(double(mostFeatures), 1.5 * c.options.groundPointsPerPhoto);
  }
}

TEST(SyntheticScene, TheLargeBlock) {
  const SyntheticScene survey = makeSyntheticScene(flightBlockOptions(10, 20));
  EXPECT_EQ(survey.trueScene.cameras().size(), 200u);
  EXPECT_EQ(survey.features.size(), 200u);
  // flightBlockOptions(10, 20) gives 10 strips of 20 photos, so the first and last centres are 9
  // strip spacings of 40 m apart.
  EXPECT_NEAR(survey.trueCentres[199].y() - survey.trueCentres[0].y(), 9 * 40.0, 1e-9);
}

}  // namespace

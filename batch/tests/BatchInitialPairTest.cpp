/*
 * Tests how Batch::findInitialPair chooses the pair of photos that starts structure from motion. A
 * helper cuts the match table of pair (0, 1) down to a chosen number of matches. A fixture test
 * confirms that every such match survives as a tie point, which lets the table-driven cases put a
 * pair exactly at or just above min_inliers. Each case rebuilds a synthetic survey, applies its
 * own change, and checks whether a pair was found, how many cameras were estimated, the log, the
 * scene host's change count and the modified flag.
 */
#include "SfmFixtures.h"
#include "core/testing/LogCapture.h"
#include "scene/ReconstructionGrowth.h"
#include "scene/testing/SyntheticFeatureMatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class BatchInitialPair : public SfmBatchTest {};

// The first `count` matches of the pair (0, 1) as the whole table, both
// halves.
std::shared_ptr<SyntheticFeatureMatcher> firstMatchesOfPair01(const FeatureMatcher& matcher, size_t count) {
  // Copies matches in the iteration order of pair (0, 1) and stops once count are in. If fewer are
  // available the whole list is copied, and a count of 0 gives an empty table.
  auto table = std::make_shared<SyntheticFeatureMatcher>();
  table->setNumImages(matcher.getNumImages());
  for (const auto& entry : matcher.getPairMatches(0, 1)) {
    if (table->getPairMatches(0, 1).size() == count) break;
    table->getPairMatches(0, 1).insert(entry);
    // The reverse half is keyed by the matched feature in photo 1 and points back to the photo 0
    // feature with the same distance, so both directions agree.
    table->getPairMatches(1, 0)[entry.second.matched] = {entry.second.distance, entry.first};
  }
  return table;
}

// The pairs of the "min_inliers" cases keep every match as a tie point
// through the two-view estimation and the low-angle cleaning.
TEST(BatchInitialPairFixture, TrimmedPairsKeepEveryMatch) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(2));
  // Counts 24 and 25 straddle the min_inliers value of 24 used below: 24 tie points must fail and
  // 25 must pass.
  for (const size_t count : {24u, 25u}) {
    Scene scene = survey.startingScene;
    LogCapture log;
    ASSERT_TRUE(scene.estimateInitialPair(survey.features, *firstMatchesOfPair01(*survey.matcher, count), 0, 1));
    scene.removeLowAngleViews(SfmOptions().minFeatureAngle);
    EXPECT_EQ(scene.tiePoints().size(), count);
  }
}

TEST_F(BatchInitialPair, CandidatesAcceptanceAndRejection) {
  struct Case {
    const char* name;
    int cameras;
    std::function<void(Batch&, const SyntheticScene&)> setUp;
    bool found;
    size_t estimated;
    bool reestimated;    // the re-estimation of a pair ran
    int batchesChanged;  // through the scene's host, once per rejected pair
    bool modified;
  };
  const Case cases[] = {
      {"init_pair_index past the list", 3,
       [](Batch& batch, const SyntheticScene&) { batch.options.sfm.init_pair_index = 3; }, false, 0, false, 0, false},
      {"the only pair rejected by the two-view estimation leaves the scene unchanged", 2,
       [](Batch& batch, const SyntheticScene&) { batch.imageFeatures[1] = nullptr; }, false, 0, false, 0, false},
      {"a top pair rejected by the two-view estimation is skipped", 3,
       [](Batch& batch, const SyntheticScene& survey) {
         // (0, 2) ranks first with one match more than (0, 1); photo 2 has
         // no feature list.
         auto table = copyMatchTable(*survey.matcher);
         PairMatches& matches = table->getPairMatches(0, 2);
         matches = table->getPairMatches(0, 1);
         // The (0, 1) list is copied first, then features from 0 upward are inserted until the
         // size changes. This adds exactly one new match, since inserting a feature already
         // present changes nothing.
         for (size_t feature = 0; matches.size() == table->getPairMatches(0, 1).size(); ++feature)
           matches.insert({feature, {0.5f, feature}});
         batch.featureMatcher = table;
         batch.imageFeatures[2] = nullptr;
       },
       true, 2, true, 0, true},
      {"selected only with one photo selected fails at once", 3,
       [](Batch& batch, const SyntheticScene&) {
         batch.options.general.processSelectedImagesOnly = true;
         batch.scene->cameras()[1].selected = true;
       },
       false, 0, false, 0, false},
      {"selected only with two photos selected", 3,
       [](Batch& batch, const SyntheticScene&) {
         batch.options.general.processSelectedImagesOnly = true;
         batch.scene->cameras()[0].selected = true;
         batch.scene->cameras()[2].selected = true;
       },
       true, 2, true, 0, true},
      {"min_inliers 24 rejects a pair left with exactly 24 tie points", 2,
       [](Batch& batch, const SyntheticScene& survey) {
         batch.featureMatcher = firstMatchesOfPair01(*survey.matcher, 24);
       },
       false, 0, false, 1, true},
      {"min_inliers 24 lets a pair with 25 tie points on to re-estimation", 2,
       [](Batch& batch, const SyntheticScene& survey) {
         batch.featureMatcher = firstMatchesOfPair01(*survey.matcher, 25);
       },
       true, 2, true, 0, true},
      {"a rejected candidate leaves no camera estimated", 2,
       [](Batch& batch, const SyntheticScene&) { batch.options.sfm.min_inliers = 100000; }, false, 0, false, 1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(c.cameras));
    // The batch is shared by all cases, so these options are reset before each one; otherwise a
    // case's changes would carry into the next.
    batch.options.sfm.init_pair_index = 0;
    batch.options.sfm.min_inliers = 24;
    batch.options.general.processSelectedImagesOnly = false;
    useSurvey(survey);
    // setUp runs after useSurvey, so its changes to the batch are the last ones made.
    c.setUp(batch, survey);
    // Cleared after setUp so that only the findInitialPair call is counted. In the cases, only
    // rejections by min_inliers raise it, while two-view failures leave it at zero.
    sceneHost.batchesChangedCount = 0;
    LogCapture log;
    EXPECT_EQ(batch.findInitialPair(), c.found);
    EXPECT_EQ(batch.scene->getNumEstimatedCameras(), c.estimated);
    EXPECT_EQ(log.containsPart("INFO - reestimateInitialPair "), c.reestimated);
    EXPECT_EQ(sceneHost.batchesChangedCount, c.batchesChanged);
    EXPECT_EQ(batch.scene->isModified(), c.modified);
    EXPECT_EQ(log.contains("ERROR - Structure from motion failed to find photos with enough matches"), !c.found);
    if (c.found) {
      // An accepted pair has strictly more tie points than min_inliers, in line with 24 being
      // rejected and 25 accepted.
      EXPECT_GT(batch.scene->tiePoints().size(), batch.options.sfm.min_inliers);
    } else {
      EXPECT_TRUE(batch.scene->tiePoints().empty());
    }
  }
}

TEST_F(BatchInitialPair, TheAcceptedPairIsTheMostMatchedAndSavedWhenAskedFor) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(4));
  useSurvey(survey);
  batch.options.output.intermediate = true;
  LogCapture log;
  ASSERT_TRUE(batch.findInitialPair());
  std::vector<InitialPairCandidate> ranked;
  // The candidate list is built from the survey's full match table; its first entry is the pair
  // findInitialPair must pick.
  listInitialPairCandidates(ranked, *survey.matcher, nullptr);
  ASSERT_FALSE(ranked.empty());
  EXPECT_EQ(estimatedCameras(*batch.scene), (std::vector<size_t>{ranked[0].a, ranked[0].b}));
  EXPECT_TRUE(log.contains("INFO - reestimateInitialPair " + QString::number(ranked[0].a) + ", " +
                           QString::number(ranked[0].b)));
  // "intermediate" saves the scene after the re-estimation.
  EXPECT_TRUE(std::filesystem::is_regular_file(batch.getSceneFile()));
}

}  // namespace

/*
 * Tests the shared FeatureMatcher base through PlainMatcher, whose matching step does nothing, so
 * only the table, filter and lookup logic runs. The table holds one row per photo and one
 * PairMatches map per partner. The maps are addressed by getPairMatches(row, partner) and sized by
 * setNumImages. buildReverseMatches fills each (partner, row) map from the (row, partner) map.
 * Pre-filters are cloned when added and asked in the order they were added.
 */
#include "features/FeatureMatcher.h"

#include "core/testing/LogCapture.h"
#include "features/tests/MatchTestUtil.h"

#include <gtest/gtest.h>

namespace {

// The base with a no-op matching step.
class PlainMatcher : public FeatureMatcher {
 public:
  using FeatureMatcher::operator=;
  void computeMatches(std::vector<std::shared_ptr<std::vector<ImageFeature>>>) override {}
};

TEST(FeatureMatcher, ReverseMatchesKeepLowestRowFeatureAndCountDuplicates) {
  PlainMatcher matcher;
  matcher.setNumImages(2);
  // Keys 3 and 5 both match feature 7, so the reverse map keeps key 3, the lower row feature, even
  // though key 5 is closer, and counts one duplicate; each reversed entry keeps its forward
  // distance.
  matcher.getPairMatches(0, 1) = {{3, {0.2f, 7}}, {5, {0.1f, 7}}, {6, {0.4f, 2}}};
  matcher.getPairMatches(1, 0) = {{99, {0.5f, 1}}};  // stale: rebuilt
  LogCapture log;
  matcher.buildReverseMatches();
  const PairMatches expected = {{2, {0.4f, 6}}, {7, {0.2f, 3}}};
  EXPECT_EQ(matcher.getPairMatches(1, 0), expected);
  EXPECT_TRUE(log.contains("INFO - Duplicates = 1"));
}

TEST(FeatureMatcher, ReverseMatchesOfEmptyForwardPairsAndSmallTables) {
  for (size_t rows : {0, 1, 3}) {
    SCOPED_TRACE(rows);
    PlainMatcher matcher;
    matcher.setNumImages(rows);
    // Only the (2, 0) map is filled; since (0, 2) is empty, rebuilding the reverse direction
    // leaves (2, 0) empty.
    if (rows == 3) matcher.getPairMatches(2, 0) = {{1, {0.3f, 4}}};
    LogCapture log;
    matcher.buildReverseMatches();
    EXPECT_TRUE(log.contains("INFO - Duplicates = 0"));
    if (rows == 3) {
      EXPECT_TRUE(matcher.getPairMatches(2, 0).empty());
    }
  }
}

TEST(FeatureMatcher, FindMatchLooksUpThePairOfThePhoto) {
  PlainMatcher matcher;
  matcher.setNumImages(3);
  matcher.getPairMatches(1, 2) = {{4, {0.25f, 9}}};
  // findMatch(2, 1, 4) reads the (1, 2) map at key 4; asking with the photos swapped finds
  // nothing.
  EXPECT_EQ(matcher.findMatch(2, 1, 4), (FeatureMatch{0.25f, 9}));
  const FeatureMatch none = matcher.findMatch(2, 1, 5);
  // A miss yields distance 1 and matched with every bit set, which compares equal to
  // noFeatureMatch.
  EXPECT_EQ(none.distance, 1.0f);
  EXPECT_EQ(none.matched, ~size_t(0));
  EXPECT_EQ(matcher.findMatch(1, 2, 4), noFeatureMatch);
}

TEST(FeatureMatcher, PreFiltersAskedInOrderUntilFirstRefusal) {
  PlainMatcher matcher;
  EXPECT_TRUE(matcher.passesPreFilters(0, 1));
  // The counters are held by shared pointers, so they can still be read after the caller's filters
  // are destroyed.
  auto firstCalls = std::make_shared<std::atomic<int>>(0);
  auto secondCalls = std::make_shared<std::atomic<int>>(0);
  {
    RefusingPreFilter refuses02({{0, 2}}, firstCalls);
    RefusingPreFilter refusesNothing({}, secondCalls);
    matcher.addPreFilter(refuses02);
    matcher.addPreFilter(refusesNothing);
  }  // the caller's filters are gone; the matcher keeps its clones
  // The first filter refuses (0, 2), so the second is never asked about it; for (0, 1) both are
  // asked.
  EXPECT_FALSE(matcher.passesPreFilters(0, 2));
  EXPECT_EQ(*firstCalls, 1);
  EXPECT_EQ(*secondCalls, 0);
  EXPECT_TRUE(matcher.passesPreFilters(0, 1));
  EXPECT_EQ(*secondCalls, 1);
  EXPECT_FALSE(FeatureMatcher::passesPreFilters(matcher.preFilters(), 2, 0));
}

TEST(FeatureMatcher, SetNumImagesKeepsRowsAndAddsFullRows) {
  PlainMatcher matcher;
  matcher.setNumImages(3);
  ASSERT_EQ(matcher.getNumImages(), 3u);
  for (size_t r = 0; r < 3; ++r) EXPECT_EQ(matcher.getRowMatches(r).size(), 3u);
  matcher.getPairMatches(0, 1) = {{1, {0.5f, 2}}};
  // Growing keeps old rows at their length (row 0 stays 3 long) and gives each new row one map per
  // photo (5).
  matcher.setNumImages(5);
  ASSERT_EQ(matcher.getNumImages(), 5u);
  EXPECT_EQ(matcher.getRowMatches(0).size(), 3u);
  EXPECT_EQ(matcher.getPairMatches(0, 1).size(), 1u);
  EXPECT_EQ(matcher.getRowMatches(3).size(), 5u);
  EXPECT_EQ(matcher.getRowMatches(4).size(), 5u);
  matcher.setNumImages(2);
  EXPECT_EQ(matcher.getNumImages(), 2u);
}

TEST(FeatureMatcher, AssignmentCopiesTableAndPreFiltersOnly) {
  PlainMatcher source;
  source.setNumImages(2);
  source.getPairMatches(0, 1) = {{1, {0.5f, 2}}};
  source.addPreFilter(RefusingPreFilter({{0, 1}}));
  source.addPostFilter(EvenKeyPostFilter());
  PlainMatcher target;
  target.addPreFilter(RefusingPreFilter({}));
  // The target's own pre-filter is replaced and the source's is cloned; post-filters are not
  // copied.
  target = source;
  EXPECT_EQ(target.getPairMatches(0, 1), source.getPairMatches(0, 1));
  ASSERT_EQ(target.preFilters().size(), 1u);
  EXPECT_NE(target.preFilters()[0].get(), source.preFilters()[0].get());
  EXPECT_FALSE(target.passesPreFilters(0, 1));
  EXPECT_TRUE(target.postFilters().empty());
  FeatureMatcher& self = target;
  // Assigning the matcher to itself must leave its single pre-filter in place.
  target = static_cast<const FeatureMatcher&>(self);
  EXPECT_EQ(target.preFilters().size(), 1u);
}

TEST(FeatureMatcher, RowFitsPhotosChecksCountsAndIndices) {
  struct Case {
    const char* name;
    MatchRow row;
    bool fits;
  };
  // Row 0 is photo 0 with 4 features. Keys in pair j must be below 4, and matched indices below
  // photo j's count, so matched 2 fits photo 1 (3 features) but not photo 2 (2 features).
  const std::vector<size_t> counts = {4, 3, 2};
  const Case cases[] = {
      {"fits", {{}, {{3, {1, 2}}}, {{0, {1, 1}}}}, true},
      {"too few pairs", {{}, {}}, false},
      {"key beyond the row photo", {{}, {{4, {1, 0}}}, {}}, false},
      {"matched beyond the partner", {{}, {}, {{0, {1, 2}}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FeatureMatcher::rowFitsPhotos(c.row, 0, counts), c.fits);
  }
}

}  // namespace

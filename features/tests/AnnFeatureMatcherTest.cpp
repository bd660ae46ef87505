#include "features/AnnFeatureMatcher.h"

#include "core/LogPath.h"
#include "core/testing/LogCapture.h"
#include "features/tests/MatchTestUtil.h"
#include "features/tests/SyntheticDescriptors.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

// Brute-force squared-distance ratio test with the first-come rule.
PairMatches bruteForcePair(const ImageFeatures& rowList, const ImageFeatures& partner, float ratio) {
  PairMatches pair;
  for (size_t q = 0; q < partner.size(); ++q) {
    float d1 = std::numeric_limits<float>::max(), d2 = d1;
    size_t i1 = 0;
    for (size_t i = 0; i < rowList.size(); ++i) {
      const float d = squaredDescriptorDistance(rowList[i].descriptor, partner[q].descriptor);
      if (d < d1) {
        d2 = d1;
        d1 = d;
        i1 = i;
      } else if (d < d2) {
        d2 = d;
      }
    }
    if (d1 < ratio * d2) pair.emplace(i1, FeatureMatch{d1, q});
  }
  return pair;
}

ImageFeaturesPtr listOf(const std::vector<std::vector<uint8_t>>& descriptors) {
  auto list = std::make_shared<ImageFeatures>(descriptors.size());
  for (size_t i = 0; i < descriptors.size(); ++i) (*list)[i].descriptor = descriptors[i];
  return list;
}

std::vector<uint8_t> descriptor(std::initializer_list<int> bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(AnnFeatureMatcher, AgreesWithBruteForceRatioTest) {
  const auto photos = syntheticDescriptorPhotos(3, 1000, 20, 0.2, 11);
  MatchRow row(3);
  ASSERT_TRUE(AnnFeatureMatcher::matchRow(photos, 0, 0.65f, {}, nullptr, row));
  for (size_t p = 1; p < 3; ++p) {
    const PairMatches truth = bruteForcePair(*photos[0], *photos[p], 0.65f);
    size_t agreeing = 0;
    for (const auto& [feature, match] : truth) {
      const auto found = row[p].find(feature);
      if (found != row[p].end() && found->second.matched == match.matched) ++agreeing;
    }
    EXPECT_GT(truth.size(), 600u);
    EXPECT_GE(agreeing, 0.99 * std::max(truth.size(), row[p].size())) << "pair 0-" << p;
  }
  EXPECT_TRUE(row[0].empty());
}

TEST(AnnFeatureMatcher, FirstQueryKeepsTheRowFeatureAndTiesAreRefused) {
  // Row photo: A = (0, 0), B = (10, 0). Queries q0 at 2 from A, q1 at 1 from A:
  // both choose A, q0 comes first and keeps it although q1 is closer.
  const auto row = listOf({descriptor({0, 0}), descriptor({10, 0})});
  const auto partner = listOf({descriptor({2, 0}), descriptor({1, 0}), descriptor({5, 0})});
  MatchRow matches(2);
  ASSERT_TRUE(AnnFeatureMatcher::matchRow({row, partner}, 0, 0.5f, {}, nullptr, matches));
  EXPECT_EQ(matches[1], (PairMatches{{0, {4.0f, 0}}}));

  // d1 = 1, d2 = 4 with ratio 0.25: exactly equal, refused.
  const auto edge = listOf({descriptor({1, 0})});
  const auto rowPair = listOf({descriptor({0, 0}), descriptor({3, 0})});
  ASSERT_TRUE(AnnFeatureMatcher::matchRow({rowPair, edge}, 0, 0.25f, {}, nullptr, matches));
  EXPECT_TRUE(matches[1].empty());
  ASSERT_TRUE(AnnFeatureMatcher::matchRow({rowPair, edge}, 0, 0.2501f, {}, nullptr, matches));
  EXPECT_EQ(matches[1].size(), 1u);
}

TEST(AnnFeatureMatcher, SingleRowFeatureMatchesTheFirstQuery) {
  const auto row = listOf({descriptor({0, 0})});
  const auto partner = listOf({descriptor({200, 0}), descriptor({1, 0})});
  MatchRow matches(2);
  ASSERT_TRUE(AnnFeatureMatcher::matchRow({row, partner}, 0, 0.65f, {}, nullptr, matches));
  EXPECT_EQ(matches[1], (PairMatches{{0, {40000.0f, 0}}}));
}

TEST(AnnFeatureMatcher, IndexMapsGiveFullListIndices) {
  const auto row = listOf({descriptor({0, 0}), descriptor({100, 0})});
  const auto partner = listOf({descriptor({99, 0}), descriptor({1, 0})});
  const std::vector<std::vector<size_t>> indices = {{5, 8}, {2, 7}};
  MatchRow matches(2);
  ASSERT_TRUE(AnnFeatureMatcher::matchRow({row, partner}, 0, 0.65f, {}, &indices, matches));
  EXPECT_EQ(matches[1], (PairMatches{{5, {1.0f, 7}}, {8, {1.0f, 2}}}));
}

TEST(AnnFeatureMatcher, RefusedPairsAndOtherDescriptorLengthsAreSkipped) {
  const auto a = listOf({descriptor({0, 0}), descriptor({100, 0})});
  const auto b = listOf({descriptor({1, 0})});
  const auto c = listOf({descriptor({1, 0, 0})});
  MatchPreFilterList filters;
  filters.emplace_back(new RefusingPreFilter({{0, 2}}));
  const std::vector<ImageFeaturesPtr> photos = {a, b, a, c, std::make_shared<ImageFeatures>()};
  MatchRow matches(5);
  const int level = currentLogLevel;
  currentLogLevel = int(LogLevel::Debug);
  LogCapture log;
  ASSERT_TRUE(AnnFeatureMatcher::matchRow(photos, 0, 0.65f, filters, nullptr, matches));
  currentLogLevel = level;
  EXPECT_EQ(matches[1].size(), 1u);
  EXPECT_TRUE(matches[2].empty());
  EXPECT_TRUE(log.contains("DEBUG - Skipping pair 0 and 2 due to pre-filtering"));
  EXPECT_TRUE(matches[3].empty());
  EXPECT_TRUE(log.containsPart("WARN - Skipping pair 0 and 3"));
  EXPECT_TRUE(matches[4].empty());
}

class AnnRowTask : public ::testing::Test {
 protected:
  AnnRowTask() : folder_(dir_.path().toStdString()) {
    photos_ = syntheticDescriptorPhotos(3, 200, 10, 0.1, 5);
    for (const auto& list : photos_) {
      counts_.push_back(list->size());
      identity_.emplace_back(list->size());
      std::iota(identity_.back().begin(), identity_.back().end(), 0);
    }
    table_.assign(3, MatchRow(3));
    postFilters_.emplace_back(new EvenKeyPostFilter());
  }
  AnnFeatureMatcherInfo info(size_t row, bool saveUnfiltered = false) {
    const std::string n = std::to_string(row);
    return AnnFeatureMatcherInfo{folder_ / ("matchesFiltered_" + n + ".txt"),
                                 folder_ / ("matchesAll_" + n + ".txt"),
                                 photos_,
                                 table_[row],
                                 preFilters_,
                                 postFilters_,
                                 identity_,
                                 counts_,
                                 0.65f,
                                 saveUnfiltered};
  }
  BPath file(const std::string& name) const { return folder_ / name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

  QTemporaryDir dir_;
  BPath folder_;
  std::vector<ImageFeaturesPtr> photos_;
  std::vector<size_t> counts_;
  std::vector<std::vector<size_t>> identity_;
  MatchTable table_;
  MatchPreFilterList preFilters_;
  MatchPostFilterList postFilters_;
};

TEST_F(AnnRowTask, MatchesFiltersAndSavesTheRow) {
  ASSERT_TRUE(AnnFeatureMatcher::computeImageMatches(info(0, true), 0));
  EXPECT_GT(table_[0][1].size(), 50u);
  for (const auto& entry : table_[0][1]) EXPECT_EQ(entry.first % 2, 0u);
  MatchRow saved;
  ASSERT_TRUE(FeatureMatcher::loadMatches(file("matchesFiltered_0.MivuMatches"), saved));
  EXPECT_EQ(saved, table_[0]);
  ASSERT_TRUE(FeatureMatcher::loadMatches(file("matchesAll_0.MivuMatches"), saved));
  EXPECT_GT(saved[1].size(), table_[0][1].size());
  EXPECT_FALSE(exists("matchesFiltered_0.txt"));

  // The last row matches nothing but still writes its N empty pairs.
  ASSERT_TRUE(AnnFeatureMatcher::computeImageMatches(info(2), 2));
  ASSERT_TRUE(FeatureMatcher::loadMatches(file("matchesFiltered_2.MivuMatches"), saved));
  EXPECT_EQ(saved, MatchRow(3));
  EXPECT_FALSE(exists("matchesAll_2.MivuMatches"));
}

TEST_F(AnnRowTask, FinishedRowIsLoadedNotRecomputed) {
  const MatchRow stored = {{}, {{3, {0.5f, 6}}, {4, {0.5f, 7}}}, {}};
  struct Case {
    const char* file;
    bool filtered;  // filtered rows are not filtered again; the post-filter drops odd keys
  };
  const Case cases[] = {
      {"matchesFiltered_0.MivuMatches", true},
      {"matchesFiltered_0.txt", true},
      {"matchesAll_0.MivuMatches", false},
      {"matchesAll_0.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const bool binary = std::string(c.file).find(".txt") == std::string::npos;
    ASSERT_TRUE(binary ? FeatureMatcher::saveMatches(file(c.file), stored)
                       : FeatureMatcher::saveMatchesText(file(c.file), stored));
    // A binary file wins over a text one of the same kind.
    if (binary) {
      const std::string text = c.filtered ? "matchesFiltered_0.txt" : "matchesAll_0.txt";
      ASSERT_TRUE(FeatureMatcher::saveMatchesText(file(text), MatchRow(3)));
    }
    table_[0] = MatchRow(3);
    ASSERT_TRUE(AnnFeatureMatcher::computeImageMatches(info(0), 0));
    const float distance = binary ? 0.5f : 1.0f;
    PairMatches expected = {{4, {distance, 7}}};
    if (c.filtered) expected.emplace(3, FeatureMatch{distance, 6});
    EXPECT_EQ(table_[0][1], expected);
    // A filtered text file is read, not rewritten in binary form.
    EXPECT_EQ(exists("matchesFiltered_0.MivuMatches"), binary || !c.filtered);
  }
}

// The WARN and ERROR lines of a log.
std::string warningsAndErrors(const LogCapture& log) {
  return log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).join("\n").toStdString();
}

// A file of the row that exists but does not give it is passed over with one
// WARN naming it, what is wrong with it and what is done instead: the next
// file read, the unfiltered row filtered again, or the row matched again
// (the descriptors are loaded). Nothing at ERROR: the row is made.
TEST_F(AnnRowTask, ABadFileIsNamedOnceWithWhatIsDoneInstead) {
  const MatchRow good = {{}, {{3, {0.5f, 6}}, {4, {0.5f, 7}}}, {}};
  const auto quoted = [this](const char* name) { return quotedPathForLog(file(name)); };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string warning;
    PairMatches expected;  // the row's pair (0, 1); empty: matched again
    bool made;             // made here (matched or filtered), not read
  };
  const Case cases[] = {
      {"a row of another pair count",
       [&] { ASSERT_TRUE(FeatureMatcher::saveMatches(file("matchesFiltered_0.MivuMatches"), {{}, {{1, {0.5f, 2}}}})); },
       "WARN - Matching photo 0 again: " + quoted("matchesFiltered_0.MivuMatches") +
           " (it holds 2 pairs, not one per photo (3)) can not be read",
       {}, true},
      {"a row naming a feature photo 1 lacks",
       [&] {
         ASSERT_TRUE(FeatureMatcher::saveMatches(file("matchesFiltered_0.MivuMatches"), {{}, {{1, {0.5f, 5000}}}, {}}));
       },
       "WARN - Matching photo 0 again: " + quoted("matchesFiltered_0.MivuMatches") +
           " (it names features the photos do not have) can not be read",
       {}, true},
      {"a binary row cut short, its text form whole",
       [&] {
         writeBytes(file("matchesFiltered_0.MivuMatches").string(), std::string("MMAT\x02\x03\x00", 7));
         ASSERT_TRUE(FeatureMatcher::saveMatchesText(file("matchesFiltered_0.txt"), good));
       },
       "WARN - Reading the matches of photo 0 from " + quoted("matchesFiltered_0.txt") + ": " +
           quoted("matchesFiltered_0.MivuMatches") + " (cut short) can not be read",
       {{3, {1.0f, 6}}, {4, {1.0f, 7}}}, false},
      {"a filtered row of another kind, the unfiltered row whole",
       [&] {
         writeBytes(file("matchesFiltered_0.MivuMatches").string(), "MMAT\x07");
         ASSERT_TRUE(FeatureMatcher::saveMatches(file("matchesAll_0.MivuMatches"), good));
       },
       "WARN - Filtering the matches of photo 0 again from " + quoted("matchesAll_0.MivuMatches") + ": " +
           quoted("matchesFiltered_0.MivuMatches") + " (not a matches file) can not be read",
       {{4, {0.5f, 7}}}, true},  // the post-filter drops odd keys
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    c.arrange();
    table_[0] = MatchRow(3);
    LogCapture log;
    ASSERT_TRUE(AnnFeatureMatcher::computeImageMatches(info(0), 0));
    EXPECT_EQ(warningsAndErrors(log), c.warning);
    if (c.expected.empty()) {
      EXPECT_GT(table_[0][1].size(), 50u);  // matched again
    } else {
      EXPECT_EQ(table_[0][1], c.expected);
    }
    // A row made here is saved, and is what the next run reads; a row read
    // is not written again.
    MatchRow saved;
    const bool read = FeatureMatcher::loadMatches(file("matchesFiltered_0.MivuMatches"), saved);
    EXPECT_EQ(read, c.made);
    if (c.made) EXPECT_EQ(saved, table_[0]);
  }
}

TEST_F(AnnRowTask, FileOfAnotherPairCountIsRefusedBeforeItsPairsAreAllocated) {
  // 0x7fffffff pairs fit the bytes of this sparse file (8 GB) but would take
  // some 100 GB of memory: the row knows its photo count and refuses it first.
  const uint32_t pairs = 0x7fffffff;
  std::string head = "MMAT\x02" + std::string(4, '\0');
  std::memcpy(&head[5], &pairs, 4);
  const BPath stored = file("matchesFiltered_0.MivuMatches");
  writeBytes(stored.string(), head);
  std::filesystem::resize_file(stored, uintmax_t(pairs) * 4 + 9);
  table_[0] = MatchRow(3);
  LogCapture log;
  ASSERT_TRUE(AnnFeatureMatcher::computeImageMatches(info(0), 0));
  EXPECT_EQ(warningsAndErrors(log), "WARN - Matching photo 0 again: " + quotedPathForLog(stored) +
                                        " (it holds 2147483647 pairs, not one per photo (3)) can not be read");
  EXPECT_GT(table_[0][1].size(), 50u);  // matched again
  EXPECT_LT(std::filesystem::file_size(stored), 1u << 20);  // and written anew
}

// Without descriptors a row whose files do not read cannot be made: an
// ERROR that names the files, or, for a caller that makes the row another
// way, no line at all and the files in its report.
TEST_F(AnnRowTask, BadFileWithoutDescriptorsFailsTheRow) {
  for (auto& list : photos_) {
    for (ImageFeature& f : *list) f.descriptor.clear();
  }
  const BPath bad = file("matchesFiltered_0.MivuMatches");
  writeBytes(bad.string(), "MMAT\x07");
  table_[0][1] = {{1, {0.5f, 2}}};
  {
    LogCapture log;
    EXPECT_FALSE(AnnFeatureMatcher::computeImageMatches(info(0), 0));
    EXPECT_EQ(table_[0], MatchRow(3));
    EXPECT_EQ(warningsAndErrors(log), "ERROR - Can not match photo 0 again: its feature descriptors are not loaded, "
                                      "and " + quotedPathForLog(bad) + " (not a matches file) can not be read");
  }
  {
    LogCapture log;
    std::string report;
    AnnFeatureMatcherInfo reported = info(0);
    reported.unmadeRowReport = &report;
    EXPECT_FALSE(AnnFeatureMatcher::computeImageMatches(reported, 0));
    EXPECT_EQ(warningsAndErrors(log), "");
    EXPECT_EQ(report, quotedPathForLog(bad) + " (not a matches file)");
  }
  // No file at all: likewise.
  std::filesystem::remove(bad);
  {
    LogCapture log;
    EXPECT_FALSE(AnnFeatureMatcher::computeImageMatches(info(1), 1));
    EXPECT_EQ(warningsAndErrors(log), "ERROR - Can not match photo 1 again: its feature descriptors are not loaded");
    std::string report;
    AnnFeatureMatcherInfo reported = info(1);
    reported.unmadeRowReport = &report;
    EXPECT_FALSE(AnnFeatureMatcher::computeImageMatches(reported, 1));
    EXPECT_EQ(report, "photo 1 has no matches file");
  }
}

TEST_F(AnnRowTask, RowWithoutFeaturesWritesNothing) {
  photos_[0] = std::make_shared<ImageFeatures>();
  ASSERT_TRUE(AnnFeatureMatcher::computeImageMatches(info(0), 0));
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST(AnnFeatureMatcherWhole, ComputeMatchesUsesTextFilesAndResumes) {
  QTemporaryDir dir;
  const BPath folder = dir.path().toStdString();
  const auto photos = syntheticDescriptorPhotos(4, 150, 10, 0.1, 3);
  AnnFeatureMatcher matcher(folder, 0.65f, MatcherSettings{true, 2});
  matcher.setNumImages(4);
  matcher.computeMatches(photos);
  for (int r = 0; r < 4; ++r) {
    EXPECT_TRUE(std::filesystem::exists(folder / ("matchesFiltered_" + std::to_string(r) + ".txt")));
    EXPECT_TRUE(std::filesystem::exists(folder / ("matchesAll_" + std::to_string(r) + ".txt")));
  }
  EXPECT_GT(matcher.getPairMatches(1, 3).size(), 50u);
  matcher.buildReverseMatches();
  EXPECT_EQ(matcher.getPairMatches(3, 1).size(), matcher.getPairMatches(1, 3).size());

  // A second matcher reads the rows: a doctored file shows it computed nothing.
  AnnFeatureMatcher again(folder, 0.65f);
  MatchRow doctored(4);
  doctored[2] = {{7, {1.0f, 9}}};
  ASSERT_TRUE(FeatureMatcher::saveMatchesText(folder / "matchesFiltered_0.txt", doctored));
  again.setNumImages(4);
  again.computeMatches(photos);
  EXPECT_EQ(again.getRowMatches(0), doctored);
  // Text files carry no distances: compare the matched indices.
  for (size_t p = 2; p < 4; ++p) {
    ASSERT_EQ(again.getPairMatches(1, p).size(), matcher.getPairMatches(1, p).size());
    for (const auto& [feature, match] : matcher.getPairMatches(1, p)) {
      EXPECT_EQ(again.findMatch(p, 1, feature).matched, match.matched);
    }
  }
}

// The trees' random choices are seeded per row: the same photos give the
// same matches, distances included, in every run and with any number of
// workers, and the calling thread's generator is left as it was. Noisy
// descriptors and a loose ratio leave many queries whose approximate
// neighbours depend on the trees.
TEST(AnnFeatureMatcherWhole, SameMatchesInEveryRunWithAnyWorkerCount) {
  const size_t count = 4;
  const auto photos = syntheticDescriptorPhotos(count, 2000, 40, 0.3, 17);
  std::vector<std::vector<MatchRow>> runs;
  for (int workers : {1, 4, 3}) {
    QTemporaryDir dir;
    AnnFeatureMatcher matcher(dir.path().toStdString(), 0.8f, MatcherSettings{false, workers});
    matcher.setNumImages(count);
    matcher.computeMatches(photos);
    std::vector<MatchRow> rows;
    for (size_t r = 0; r < count; ++r) rows.push_back(matcher.getRowMatches(r));
    runs.push_back(rows);
  }
  EXPECT_GT(runs[0][0][1].size(), 700u);
  for (size_t run = 1; run < runs.size(); ++run)
    for (size_t r = 0; r < count; ++r) EXPECT_TRUE(runs[run][r] == runs[0][r]) << "run " << run << ", row " << r;

  cv::theRNG() = cv::RNG(12345);
  MatchRow row(count);
  ASSERT_TRUE(AnnFeatureMatcher::matchRow(photos, 1, 0.8f, {}, nullptr, row));
  EXPECT_EQ(cv::theRNG().state, cv::RNG(12345).state);
}

TEST(AnnFeatureMatcherWhole, WorkerCount) {
  struct Case {
    int setting;
    unsigned processors;
    size_t workers;
  };
  const Case cases[] = {{-1, 8, 8}, {-1, 0, 4}, {0, 8, 4}, {3, 8, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(AnnFeatureMatcher::matchingWorkerCount(c.setting, c.processors), c.workers);
  }
}

TEST(AnnFeatureMatcherWhole, BinaryNameReplacesTheTextExtension) {
  EXPECT_EQ(binaryMatchesPath("m/matchesAll_3.txt"), BPath("m/matchesAll_3.MivuMatches"));
}

}  // namespace

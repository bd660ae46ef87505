// Every reader and writer of the feature and match files when the disk is
// full, the file is a named pipe, or the memory runs out.

#include "features/FeatureFile.h"
#include "features/FeatureMatcher.h"
#include "features/FeatureSummary.h"
#include "features/ImageList.h"
#include "features/SiftKeyText.h"
#include "features/ViewGraph.h"

#include "core/testing/FileFailureChecks.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class FeatureFilesFailure : public TempFolderTest {};

// The lambdas capture their data by value, so they stay valid after writers() returns; 2000
// features with 128-byte descriptors give a feature file of 13 + 2000 × 159 bytes.
std::vector<FileUse> writers() {
  ImageFeature feature;
  feature.descriptor.assign(128, 7);
  const ImageFeatures features(2000, feature);  // more than the stream buffers hold
  // Pair 0 is empty and pair 1 maps key 3 to a match of distance 0.5 with feature 7.
  const MatchRow row = {{}, {{3, {0.5f, 7}}}};
  return {
      {"saveFeatureFile", [=](const BPath& p) { return saveFeatureFile(p, features); }},
      {"saveFeatureSummary",
       [=](const BPath& p) { return saveFeatureSummary({std::make_shared<ImageFeatures>(features)}, p); }},
      {"saveMatches", [=](const BPath& p) { return FeatureMatcher::saveMatches(p, row); }},
      {"saveMatchesText", [=](const BPath& p) { return FeatureMatcher::saveMatchesText(p, row); }},
      {"saveImageList", [](const BPath& p) { return saveImageList({"a.jpg", "b.jpg"}, p); }},
      {"writeViewGraphFile", [](const BPath& p) { return writeViewGraphFile(ViewGraph{{{1, 2}}, {{0, 2}}}, p); }},
  };
}

// Each reader is wrapped to return only whether it succeeded; loadExternalSiftKeys counts as
// failing when it returns an empty list.
std::vector<FileUse> readers() {
  return {
      {"loadFeatureFile",
       [](const BPath& p) {
         bool ok = false;
         loadFeatureFile(p, &ok);
         return ok;
       }},
      {"loadBinaryFeatureSummary",
       [](const BPath& p) {
         std::vector<ImageFeaturesPtr> lists;
         return loadBinaryFeatureSummary(lists, p);
       }},
      {"loadFeatureSummary",
       [](const BPath& p) {
         std::vector<ImageFeaturesPtr> lists;
         return loadFeatureSummary(lists, p);
       }},
      {"loadExternalSiftKeys", [](const BPath& p) { return !loadExternalSiftKeys(p)->empty(); }},
      {"loadMatches",
       [](const BPath& p) {
         MatchRow row;
         return FeatureMatcher::loadMatches(p, row);
       }},
      {"loadMatchesText",
       [](const BPath& p) {
         MatchRow row;
         return FeatureMatcher::loadMatchesText(p, row);
       }},
      {"loadImageList",
       [](const BPath& p) {
         std::vector<BPath> paths;
         return loadImageList(paths, p);
       }},
  };
}

TEST_F(FeatureFilesFailure, WritersOnAFullDiskFailAndKeepTheOldFile) {
  expectWritersFailOnAFullDisk(writers(), path("target"));
}

TEST_F(FeatureFilesFailure, ReadersRefuseNamedPipes) { expectReadersRefuseAPipe(readers(), path("pipe")); }

TEST_F(FeatureFilesFailure, ReadersThatRunOutOfMemoryFail) {
  if (sanitizerBuild()) GTEST_SKIP() << "sanitizer runtimes cannot run with a capped address space";
  // Counts that fit the bytes of these sparse files, but not the memory left.
  const uint32_t pairs = 1u << 24;  // 800 MB of pairs
  // A four-letter tag, a version byte and the uint32 count at offset 5 make a 9-byte head.
  std::string binary = "MMAT\x02" + std::string(4, '\0');
  std::memcpy(&binary[5], &pairs, 4);
  const uint32_t photos = 1u << 26;  // 1 GB of feature lists
  std::string summary = "MSUM\x03" + std::string(4, '\0');
  std::memcpy(&summary[5], &photos, 4);
  struct Case {
    const char* reader;
    std::string head;
    uintmax_t size;
  };
  // Each size gives every counted item 4 bytes (2 for the text form) after the head, so the count
  // is plausible for the file length; resize_file pads with zeros beyond the head.
  const Case cases[] = {
      {"loadMatches", binary, uintmax_t(pairs) * 4 + 9},
      {"loadMatchesText", std::to_string(pairs) + "\n", uintmax_t(pairs) * 2 + 9},
      {"loadImageList", "", uintmax_t(256) << 20},  // one line of 256 MB
      {"loadBinaryFeatureSummary", summary, uintmax_t(photos) * 4 + 9},
  };
  for (const Case& c : cases) {
    const BPath file = write("big", c.head);
    std::filesystem::resize_file(file, c.size);
    // Only the reader whose name matches the case runs against that file.
    for (const FileUse& reader : readers()) {
      if (std::string(reader.name) == c.reader) expectReaderRunsOutOfMemory(reader, file);
    }
  }
}

}  // namespace

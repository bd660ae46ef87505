// Every reader and writer of the feature and match files when the disk is
// full, the file is a named pipe, or the memory runs out.

#include "features/FeatureFile.h"
#include "features/FeatureMatcher.h"
#include "features/FeatureSummary.h"
#include "features/ImageList.h"
#include "features/SiftKeyText.h"
#include "features/ViewGraph.h"

#include "core/LogPath.h"
#include "core/testing/FullDisk.h"
#include "core/testing/LogCapture.h"
#include "core/testing/MemoryLimit.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

QString quoted(const BPath& path) { return QString::fromStdString(quotedPathForLog(path)); }

struct FileUse {
  const char* name;
  std::function<bool(const BPath&)> run;  // true when the file was written or read
};

class FeatureFilesFailure : public TempFolderTest {
 protected:
  size_t entryCount() const { return size_t(std::distance(fs::directory_iterator(path("")), {})); }
};

std::vector<FileUse> writers() {
  ImageFeature feature;
  feature.descriptor.assign(128, 7);
  const ImageFeatures features(2000, feature);  // more than the stream buffers hold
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
  const BPath target = path("target");
  for (const FileUse& writer : writers()) {
    SCOPED_TRACE(writer.name);
    write("target", "old");
    {
      FullDisk full;
      ASSERT_TRUE(full.active());
      EXPECT_FALSE(writer.run(target));
    }
    EXPECT_EQ(readFileText(target), "old");
    EXPECT_EQ(entryCount(), 1u);  // no temporary file left
    EXPECT_TRUE(writer.run(target));
  }
}

TEST_F(FeatureFilesFailure, ReadersRefuseNamedPipes) {
  // Opening a pipe without a writer would wait for ever, and its size is
  // unknown, so no count read from it could be checked.
  const BPath pipe = path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const FileUse& reader : readers()) {
    SCOPED_TRACE(reader.name);
    LogCapture log;
    EXPECT_FALSE(reader.run(pipe));
    EXPECT_TRUE(log.contains("ERROR - Can not read " + quoted(pipe) + ": not a regular file"));
  }
}

TEST_F(FeatureFilesFailure, ReadersThatRunOutOfMemoryFail) {
  if (sanitizerBuild()) GTEST_SKIP() << "sanitizer runtimes cannot run with a capped address space";
  // Counts that fit the bytes of these sparse files, but not the memory left.
  const uint32_t pairs = 1u << 24;  // 800 MB of pairs
  std::string binary = "MMAT\x02" + std::string(4, '\0');
  std::memcpy(&binary[5], &pairs, 4);
  struct Case {
    const char* reader;
    std::string head;
    uintmax_t size;
  };
  const Case cases[] = {
      {"loadMatches", binary, uintmax_t(pairs) * 4 + 9},
      {"loadMatchesText", std::to_string(pairs) + "\n", uintmax_t(pairs) * 2 + 9},
      {"loadImageList", "", uintmax_t(256) << 20},  // one line of 256 MB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    const BPath file = write("big", c.head);
    fs::resize_file(file, c.size);
    for (const FileUse& reader : readers()) {
      if (std::string(reader.name) != c.reader) continue;
      EXPECT_EXIT(
          {
            LogCapture log;
            if (!capAddressSpace(size_t(64) << 20)) std::_Exit(2);
            const bool read = reader.run(file);
            std::_Exit(!read && log.contains("ERROR - Not enough memory to read " + quoted(file)) ? 0 : 1);
          },
          ::testing::ExitedWithCode(0), "");
    }
  }
}

}  // namespace

// The matcher's results do not depend on its number of workers: eight photos
// (more tasks than workers in every stage, uneven shares) matched by one,
// three and eight workers give byte-identical files.

#include "MmvsRun.h"
#include "PatchFileReading.h"
#include "SyntheticPart.h"

#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class MmvsWorkerCount : public TempFolderTest {};

TEST_F(MmvsWorkerCount, EightPhotosGiveTheSameFilesWithOneThreeOrEightWorkers) {
  SyntheticPartOptions options = smallPartOptions(800, 1);
  options.photosPerStrip = 4;  // two strips of four
  const SyntheticPart part = makeSyntheticPart(path("project").string(), options);
  const std::string ply = part.partFolder + "/options-1.ply", patch = part.partFolder + "/options-1.patch";
  std::string plyOne, patchOne;
  for (const char* workers : {"1", "3", "8"}) {
    SCOPED_TRACE(std::string("-u ") + workers);
    std::ostringstream messages, errors;
    ASSERT_EQ(runMmvs(mmvsArguments(part, {"-u", workers, "-pa"}), messages, errors), 0) << errors.str();
    if (plyOne.empty()) {
      plyOne = readFileText(ply);
      patchOne = readFileText(patch);
      std::vector<PatchRecord> records;
      std::string error;
      ASSERT_TRUE(readPatchRecords(patch, records, error)) << error;
      ASSERT_GT(records.size(), 1000u);  // enough points for an order change to show
      continue;
    }
    EXPECT_TRUE(readFileText(ply) == plyOne);
    EXPECT_TRUE(readFileText(patch) == patchOne);
  }
}

}  // namespace

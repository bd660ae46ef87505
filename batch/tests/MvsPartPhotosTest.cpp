#include "batch/MvsPartPhotos.h"

#include "batch/MvsWorkFolders.h"
#include "camera/ImageFile.h"
#include "core/testing/TempFolderTest.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A work folder of five parts over four undistorted photos p0..p3: part 1
// done, part 3 claimed, part 5 with an options file without a whole
// "timages" line; the list names p2 by an absolute path and p3 with '\'.
class MvsPartPhotos : public TempFolderTest {
 protected:
  MvsPartPhotos() {
    work = path("proj") / "mvs" / "Dense";
    undistorted = path("proj") / "undistorted";
    fs::create_directories(undistorted);
    writeWholePhotos();
    fs::create_directories(work);
    std::ofstream(work / "image_list_msfm.txt", std::ios::binary)
        << "../../../undistorted/p0.png\r\n../../../undistorted/p1.png\r\n"
        << photo(2).string() << "\r\n\r\n..\\..\\..\\undistorted\\p3.png\r\n";
    const char* timages[] = {"timages 2 0 1", "timages 2 1 2", "timages 1 3", "timages 2 3 0", "timages 3 0"};
    for (int part = 1; part <= 5; ++part) {
      fs::create_directories(mvsPartFolder(work, part));
      std::ofstream(mvsPartFolder(work, part) / mvsOptionsFileName(part), std::ios::binary)
          << "level 1\r\n" << timages[part - 1] << "\r\noimages 0\r\n";
    }
    std::ofstream(mvsPartFolder(work, 1) / "Done.txt");
    std::ofstream(mvsPartFolder(work, 3) / "Started.txt");
  }
  BPath photo(int k) const { return undistorted / ("p" + std::to_string(k) + ".png"); }
  void writeWholePhotos() const {
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(writeImageFile(photo(k), cv::Mat(6, 8, CV_8UC3, cv::Scalar::all(60))));
  }
  void cutShort(int k) const { fs::resize_file(photo(k), fs::file_size(photo(k)) / 2); }

  BPath work, undistorted;
};

TEST_F(MvsPartPhotos, ThePhotosOfTheUnfinishedWorkFoldersAsTheMatcherFindsThem) {
  const std::vector<std::vector<BPath>> expected = {{photo(1), photo(2)}, {photo(3), photo(0)}, {}};
  EXPECT_EQ(mvsPhotosOfPartsToRun(work), expected);
  fs::remove(work / "image_list_msfm.txt");
  EXPECT_TRUE(mvsPhotosOfPartsToRun(work).empty());
}

// The parts after the first left are looked at only when it has a photo
// that cannot be read: a matcher failing for another reason costs one part.
TEST_F(MvsPartPhotos, UnreadablePhotosOfTheUnfinishedWorkFolders) {
  struct Case {
    const char* name;
    std::vector<int> cut;
    std::vector<int> unreadable;
  };
  const Case cases[] = {
      {"all whole", {}, {}},
      {"a photo of a later part only", {3}, {}},
      {"a photo of the first part left, and of a later one", {1, 3}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeWholePhotos();
    for (int k : c.cut) cutShort(k);
    std::vector<BPath> expected;
    for (int k : c.unreadable) expected.push_back(photo(k));
    EXPECT_EQ(unreadableMvsPhotos(work), expected);
  }
  writeWholePhotos();
  fs::remove(photo(2));  // gone
  EXPECT_EQ(unreadableMvsPhotos(work), std::vector<BPath>{photo(2)});
}

}  // namespace

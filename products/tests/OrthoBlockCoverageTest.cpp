// An output block that its bits cover in part: its passes run over the
// cells the bits reach, and its files are byte for byte those of the block
// made over whole rasters (WholeCanvasBlock.h), whatever part is covered.

#include "OrthoBitFixtures.h"
#include "WholeCanvasBlock.h"
#include "core/FileUtils.h"
#include "core/testing/TempFolderTest.h"
#include "georef/UtmFrame.h"
#include "products/CombineOrthos.h"
#include "products/CombineOrthosData.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kPixel = 0.5;
constexpr double kMargin = 2;  // a blend kernel of 5 pixels
// The block: 32 m x 24 m, 64 x 48 pixels, its south-west corner at (0, 0).
const Bounds kBlock = makeBounds(0, 0, 32, 24);

// A bit's place (south-west corner) and size in metres; its data is the
// disc inside the rectangle when `disc` is set, else the whole rectangle.
struct BitPlace {
  double x0, y0, width, height;
  bool disc = false;
};

// Ground texture that the sharpening changes: smooth and fine detail in
// every channel, never black.
cv::Mat bitImage(const BitPlace& place, int seed) {
  const int cols = int(std::lround(place.width / kPixel)), rows = int(std::lround(place.height / kPixel));
  cv::Mat image(rows, cols, CV_8UC3);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const double x = place.x0 + (c + 0.5) * kPixel, y = place.y0 + (r + 0.5) * kPixel;
      const double value = 120 + 60 * std::sin(x * 0.7 + seed) * std::cos(y * 0.4) + 25 * std::sin(x * 3.1 + y * 2.3);
      image.at<cv::Vec3b>(r, c) = cv::Vec3b(cv::saturate_cast<uchar>(value), cv::saturate_cast<uchar>(255 - value),
                                            cv::saturate_cast<uchar>(value * 0.5 + 40 + seed * 9));
      const double dx = (c + 0.5) / cols - 0.5, dy = (r + 0.5) / rows - 0.5;
      if (place.disc && dx * dx + dy * dy > 0.25) image.at<cv::Vec3b>(r, c) = cv::Vec3b(0, 0, 0);
    }
  return image;
}

// The files under `folder` but its markers ("temp"), by relative path.
std::map<std::string, std::string> filesIn(const BPath& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const BPath relative = fs::relative(entry.path(), folder);
    if (!entry.is_regular_file() || *relative.begin() == "temp") continue;
    files[relative.string()] = readFileText(entry.path());
  }
  return files;
}

class OrthoBlockCoverage : public TempFolderTest {
 protected:
  // The block record of a run over `places`, its output in `folder`.
  ProcessOrthoTileData blockOver(const std::vector<BitPlace>& places, const BPath& folder, bool sharpen,
                                 const std::string& fileType) {
    CombineOrthosData data;
    Bounds total;
    for (size_t k = 0; k < places.size(); ++k) {
      const BitPlace& place = places[k];
      const BPath tif =
          writeBit(path("bits"), "bit" + std::to_string(k), bitImage(place, int(k)), place.x0, place.y0, kPixel);
      data.images.push_back(bitCanvas(
          tif, nadirCamera(place.x0 + place.width / 2, place.y0 + place.height / 2, 40 + 5 * double(k))));
      const Bounds& bounds = data.images.back().bounds;
      if (k == 0) total = bounds;
      total.extend(bounds.minX, bounds.minY);
      total.extend(bounds.maxX, bounds.maxY);
    }
    if (!data.images.empty()) {
      EXPECT_TRUE(data.normaliseBrightness(total, *data.brightnessImage));
    }
    ProcessOrthoTileData block;
    block.bounds = kBlock;
    block.pixelSize = kPixel;
    block.images = data.images;
    block.brightnessImage = data.brightnessImage;
    block.name = "0000000_0000000";
    block.folder = folder;
    block.sharpen = sharpen;
    block.blendRadius = kMargin;
    block.fileType = fileType;
    block.spatialReferenceWkt = wkt;
    return block;
  }

  const std::string wkt = UtmFrame(33, true).getWkt();
};

}  // namespace

TEST_F(OrthoBlockCoverage, TilesAreThoseOfTheWholeBlock) {
  struct Case {
    const char* name;
    std::vector<BitPlace> places;
    bool covered;
  };
  const std::vector<Case> cases = {
      {"a disc in the middle", {{11, 8, 10, 8, true}}, true},
      {"across the west edge", {{-3, 6, 8, 10}}, true},
      {"across the north edge (the top rows once north-up)", {{12, 20, 8, 8, true}}, true},
      {"across the south edge", {{4, -5, 6, 7}}, true},
      {"over the south-east corner", {{27, -3, 8, 8}}, true},
      {"the last pixel column in the east", {{31.5, 5, 4, 6}}, true},
      {"two opposite corners", {{-2, -2, 6, 6}, {28, 20, 6, 6, true}}, true},
      {"the whole block, with a second bit inside", {{-1, -1, 34, 26}, {5, 3, 10, 10, true}}, true},
      // Seen from the same place: outside the disc only the second bit
      // has data, and is chosen there.
      {"a disc inside another bit", {{8, 6, 12, 10, true}, {4, 3, 20, 16}}, true},
      {"only within the blend margin, east of the block", {{33, 5, 4, 4}}, false},
      {"far from the block", {{200, 200, 5, 5}}, false},
      {"no bit", {}, false},
  };
  for (const Case& c : cases)
    for (const bool sharpen : {false, true})
      for (const std::string fileType : {"Tif", "GeoTif"}) {
        SCOPED_TRACE(std::string(c.name) + (sharpen ? ", sharpened, " : ", ") + fileType);
        fs::remove_all(path("bits"));
        fs::remove_all(path("limited"));
        fs::remove_all(path("whole"));
        ProcessOrthoTileData limited = blockOver(c.places, path("limited"), sharpen, fileType);
        ProcessOrthoTileData whole = blockOver(c.places, path("whole"), sharpen, fileType);
        EXPECT_EQ(processBlock(limited), c.covered);
        EXPECT_EQ(renderWholeCanvasBlock(whole), c.covered);
        const std::map<std::string, std::string> made = filesIn(path("limited"));
        EXPECT_EQ(made.size(), !c.covered ? 0u : fileType == "Tif" ? 4u : 1u);  // .tif (.tfw .prj .tif.aux.xml)
        EXPECT_TRUE(made == filesIn(path("whole")));
        if (!c.covered) continue;
        const cv::Mat tile = readImageFile(path("limited") / "0000000_0000000.tif", 1);
        ASSERT_EQ(tile.size(), cv::Size(64, 48));
        EXPECT_GT(cv::countNonZero(tile.reshape(1)), 0);
      }
}

// The passes of a block that its bits reach in part set the cells they
// reach: the rest of the rasters is never written, and the map reads -1
// (no bit) there.
TEST_F(OrthoBlockCoverage, PassesKeepToTheCellsTheBitsReach) {
  ProcessOrthoTileData record = blockOver({{11, 8, 6, 4}}, path("tiles"), false, "Tif");
  OrthoBlockCanvas block;
  ASSERT_TRUE(theBounds(block, kBlock, kPixel, kMargin));
  EXPECT_TRUE(block.reached.empty());
  ASSERT_TRUE(blendBitsIntoBlock(block, record.images, *record.brightnessImage, kMargin));
  // The bit covers columns 22 to 33 and rows 16 to 23; the passes reach
  // the margin around it and a cell or two beyond.
  const cv::Rect reached = block.reachedPixels();
  EXPECT_TRUE((reached & cv::Rect(22, 16, 12, 8)) == cv::Rect(22, 16, 12, 8)) << reached;
  EXPECT_LE(reached.width, 12 + 2 * (4 + 3));
  EXPECT_LE(reached.height, 8 + 2 * (4 + 3));
  cv::Mat outside = block.weightSum.clone();
  outside(reached).setTo(0);
  EXPECT_EQ(cv::countNonZero(outside), 0);
  EXPECT_EQ(block.chosenBitAt(0, 0), -1);
  EXPECT_EQ(block.chosenBitAt(block.nCols, block.nRows), -1);
  EXPECT_EQ(block.chosenBitAt(27, 20), 0);
  int unchosenInside = 0;
  for (int row = reached.y; row < reached.y + reached.height; ++row)
    for (int column = reached.x; column < reached.x + reached.width; ++column)
      unchosenInside += block.closestCamera.image.at<int>(row, column) == -1;
  EXPECT_GT(unchosenInside, 0);  // the margin around the bit: set to -1
  block.normaliseWeights();
  block.flipToNorthUp();
  EXPECT_EQ(block.reachedPixels(), cv::Rect(reached.x, 48 - reached.y - reached.height, reached.width, reached.height));
}

// The finishing passes over the pixels a block's bits reached give every
// pixel of the whole image the value that passes over the whole image give
// it, to the last bit, wherever the reached pixels lie; the blocks are of
// sizes whose rows are no multiple of a vector of floats.
TEST_F(OrthoBlockCoverage, FinishingPassesGiveTheValuesOfWholeImagePasses) {
  struct Patch {
    int column, row, width, height;  // block pixels, rows south first
  };
  struct Case {
    const char* name;
    std::vector<Patch> patches;
  };
  const std::vector<Case> cases = {
      {"in the middle", {{30, 40, 9, 7}}},
      {"at the south edge", {{12, 0, 20, 3}}},
      {"at the north edge", {{5, 95, 30, 5}}},
      {"in the north-east corner", {{60, 90, 3, 10}}},
      {"in two opposite corners", {{0, 0, 4, 4}, {59, 96, 4, 4}}},
      {"a single pixel", {{31, 50, 1, 1}}},
      {"everywhere", {{0, 0, 63, 100}}},
      {"nowhere", {}},
  };
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(0, 255), weight(0.01f, 3);
  for (const Case& c : cases)
    for (const int sharpen : {0, 1, 2})  // none, on the luma, on every channel
    {
      SCOPED_TRACE(std::string(c.name) + ", sharpening " + std::to_string(sharpen));
      OrthoBlockCanvas block;
      ::testing::internal::CaptureStdout();
      ASSERT_TRUE(theBounds(block, makeBounds(0, 0, 31.5, 50), kPixel, kMargin));  // 63 x 100 pixels
      for (const Patch& patch : c.patches)
        for (int r = patch.row; r < patch.row + patch.height; ++r)
          for (int col = patch.column; col < patch.column + patch.width; ++col)
            for (int k = 0; k < 2; ++k)
              block.accumulate((col + 0.5) * kPixel, (r + 0.5) * kPixel, value(random), value(random), value(random),
                               weight(random));
      cv::Mat sums = block.image.clone(), weights = block.weightSum.clone();

      block.normaliseWeights();
      block.flipToNorthUp();
      if (sharpen) block.sharpen(0.3, sharpen == 1);
      whole_canvas::normaliseWeights(sums, weights);
      cv::flip(sums, sums, 0);
      if (sharpen == 1) whole_canvas::sharpen(sums, 0.3);
      if (sharpen == 2) {
        cv::Mat blurred;
        cv::GaussianBlur(sums, blurred, cv::Size(0, 0), 3, 3, cv::BORDER_REFLECT_101);
        cv::addWeighted(sums, 1.3, blurred, -0.3, 0, sums);
      }
      ::testing::internal::GetCapturedStdout();
      // Equal as numbers (a pixel of 0 may be -0 on one side), every channel.
      EXPECT_EQ(cv::countNonZero(block.image.reshape(1) != sums.reshape(1)), 0);
      cv::Mat outside = sums.clone();
      outside(block.reachedPixels()).setTo(cv::Scalar::all(0));
      EXPECT_EQ(cv::countNonZero(outside.reshape(1) > 0.5f), 0);  // nothing that shows lies outside
    }
}

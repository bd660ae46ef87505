// The matcher on six rendered photos of a known terrain with the default
// options: accuracy, completeness, density, normals and colours.

#include "DenseAccuracy.h"
#include "MmvsRun.h"
#include "PatchFileReading.h"
#include "SyntheticPart.h"

#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class MmvsAccuracy : public TempFolderTest {};

TEST_F(MmvsAccuracy, SixPhotosOfKnownTerrainMeetTheBars) {
  SyntheticPartOptions options;  // 2 strips of 3 photos, 2000 x 1500 px, f = 2000 px, 100 m up, level 2
  const SyntheticPart part = makeSyntheticPart(path("project").string(), options);
  std::ostringstream messages, errors;
  ASSERT_EQ(runMmvs(mmvsArguments(part, {"-u", "4", "-pa"}), messages, errors), 0) << errors.str();
  std::vector<PatchRecord> points;
  std::string error;
  ASSERT_TRUE(readPatchRecords(part.partFolder + "/options-1.patch", points, error)) << error;
  ASSERT_GT(points.size(), 1000u);
  const DenseAccuracy quality = measureDenseAccuracy(part, points);
  std::cout << "points " << quality.points << ", within 0.5 %: " << quality.withinHalfPercent
            << ", beyond 5 %: " << quality.beyondFivePercent << ", completeness " << quality.completeness
            << ", points per filled cell " << quality.pointsPerFilledCell << " (one per csize^2 pixels: "
            << quality.expectedPerCell << "), median normal error " << quality.medianNormalErrorDeg
            << " deg, mean colour error " << quality.meanColourError << std::endl;
  EXPECT_GE(quality.withinHalfPercent, 0.95);
  EXPECT_LE(quality.beyondFivePercent, 0.005);
  EXPECT_GE(quality.completeness, 0.90);
  EXPECT_LT(quality.pointsPerFilledCell, 1.5 * quality.expectedPerCell);
  EXPECT_LT(quality.medianNormalErrorDeg, 10);
  EXPECT_LT(quality.meanColourError, 15);
}

}  // namespace

// The matcher on six rendered photos of a known terrain with the default
// options: accuracy, completeness, density, normals and colours; at the
// matcher's own density, the reference cells that hold a point and the
// spacing of the points.

#include "DenseAccuracy.h"
#include "MmvsRun.h"
#include "PatchFileReading.h"
#include "SyntheticPart.h"

#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

class MmvsAccuracy : public TempFolderTest {};

TEST_F(MmvsAccuracy, SixPhotosOfKnownTerrainMeetTheBars) {
  SyntheticPartOptions options;  // 2 strips of 3 photos, 2000 x 1500 px, f = 2000 px, 100 m up, level 2
  const SyntheticPart part = makeSyntheticPart(path("project").string(), options);
  std::ostringstream messages, errors;
  testing::internal::CaptureStdout();
  const int status = runMmvs(mmvsArguments(part, {"-u", "4", "-pa"}), messages, errors);
  const std::string progress = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << errors.str();
  std::vector<PatchRecord> points;
  std::string error;
  ASSERT_TRUE(readPatchRecords(part.partFolder + "/options-1.patch", points, error)) << error;
  ASSERT_GT(points.size(), 1000u);
  const DenseAccuracy quality = measureDenseAccuracy(part, points);
  std::cout << "points " << quality.points << ", within 0.5 %: " << quality.withinHalfPercent
            << ", beyond 5 %: " << quality.beyondFivePercent << ", completeness " << quality.completeness
            << ", points per filled cell " << quality.pointsPerFilledCell << " (one per csize^2 pixels: "
            << quality.expectedPerCell << "), median normal error " << quality.medianNormalErrorDeg
            << " deg, mean colour error " << quality.meanColourError << "; reference cells holding a point "
            << quality.referenceCells.heldCells << " of " << quality.referenceCells.seenCells << " ("
            << quality.referenceCells.share() << "), pairs closer than a quarter cell " << quality.spacing.closePairs
            << " (smallest distance " << quality.spacing.smallestRatio << " cells)" << std::endl;
  EXPECT_GE(quality.withinHalfPercent, 0.95);
  EXPECT_LE(quality.beyondFivePercent, 0.005);
  EXPECT_GE(quality.completeness, 0.90);
  EXPECT_LT(quality.pointsPerFilledCell, 1.5 * quality.expectedPerCell);
  EXPECT_LT(quality.medianNormalErrorDeg, 10);
  EXPECT_LT(quality.meanColourError, 15);
  EXPECT_GE(quality.referenceCells.share(), 0.90);
  EXPECT_EQ(quality.spacing.closePairs, 0u);

  // One progress line per reference, in order; its kept points are the
  // points written, and every cell of the reference is counted once.
  std::regex line(R"(mmvs: Reference (\d+) of 6 \(image (\d+)\): (\d+) kept, (\d+) merged, (\d+) owned by earlier )"
                  R"(references; rejected: (\d+) views, (\d+) correlation, (\d+) angle, (\d+) plane; (\d+) cells without depth)");
  size_t references = 0, kept = 0;
  std::istringstream lines(progress);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    ++references;
    EXPECT_EQ(std::stoul(m[1]), references);
    EXPECT_EQ(std::stoul(m[2]), references - 1);
    size_t cells = 0;
    for (size_t i = 3; i <= 10; ++i) cells += std::stoul(m[i]);
    EXPECT_EQ(cells, size_t((options.width >> options.level) / 4) * size_t((options.height >> options.level) / 4));
    kept += std::stoul(m[3]);
  }
  EXPECT_EQ(references, 6u) << progress;
  EXPECT_EQ(kept, points.size());
}

}  // namespace

/*
 * Tests loadGeotiff, which reports a file's width, height and geotransform. A transform saved with
 * the file comes back as the same six values, a file saved without one gives an empty vector, and
 * a missing file returns false and logs its quoted path.
 */
#include "camera/GeotiffSize.h"

#include "camera/GeotiffWriter.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace {

class GeotiffSize : public TempFolderTest {};

}  // namespace

TEST_F(GeotiffSize, SizeAndGeoTransform) {
  const double transform[6] = {300, 2, 0, 700, 0, -2};
  // There are 5 rows and 7 columns, so the expected width is 7 and the height is 5.
  const cv::Mat image(5, 7, CV_16SC1, cv::Scalar(3));
  ASSERT_TRUE(saveGeotiff(path("with.tif"), image, transform, nullptr, nullptr, nullptr));
  ASSERT_TRUE(saveGeotiff(path("without.tif"), image, nullptr, nullptr, nullptr, nullptr));

  int width = 0, height = 0;
  std::vector<double> geoTransform;
  ASSERT_TRUE(loadGeotiff(path("with.tif"), width, height, geoTransform));
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 5);
  EXPECT_EQ(geoTransform, std::vector<double>(transform, transform + 6));

  ASSERT_TRUE(loadGeotiff(path("without.tif"), width, height, geoTransform));
  // The vector still held six values from the previous call, so empty shows it is cleared.
  EXPECT_TRUE(geoTransform.empty());

  LogCapture log;
  EXPECT_FALSE(loadGeotiff(path("missing.tif"), width, height, geoTransform));
  EXPECT_TRUE(log.contains("ERROR - loadGeotiff: Can not open \"" + QString::fromStdString(path("missing.tif")) + "\""));
}

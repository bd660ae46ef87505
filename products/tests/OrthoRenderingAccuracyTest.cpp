// Ortho bits of a textured plane: photos made by warping the ground texture
// through the plane's homography must give back the texture in the bit.

#include "products/OrthoRendering.h"

#include "camera/CameraIntrinsics.h"
#include "camera/GdalRaster.h"
#include "camera/ImageFile.h"
#include "core/StringConversions.h"
#include "core/testing/TempFolderTest.h"
#include "products/OrthoSampling.h"
#include "PlanePhotos.h"
#include "scene/Scene.h"

#include <Eigen/Geometry>
#include <gdal.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>

namespace {

// The photo's size and focal length in pixels; the checks below project ground points with the
// same focal length and put the principal point at the photo's centre.
constexpr int kAccuracyWidth = 640, kAccuracyHeight = 480;
constexpr double kAccuracyFocalPx = 600;
constexpr double kAccuracyTexelM = 0.05;  // ground size of one texture pixel
// 800 texels of 0.05 m span 40 m, the same extent as the mesh square below, so texture and mesh
// share the scene's origin.
constexpr int kTexels = 800;      // the texture covers 40 m x 40 m from the origin
constexpr double kResolutionM = 0.1;
// Passed to the rendering and taken off the GeoTIFF origin again below, so the bit's world
// coordinates are this offset plus scene coordinates.
const Eigen::Vector3d kOffset(5000, 6000, 0);

// Smooth colours well away from black; row 0 is the south edge.
cv::Mat makeAccuracyTexture() {
  // Each channel is 128 plus at most 80 times a sine or cosine, so every value lies in 48 to 208
  // and no pixel is black.
  cv::Mat texture(kTexels, kTexels, CV_8UC3);
  for (int r = 0; r < kTexels; ++r)
    for (int c = 0; c < kTexels; ++c)
      texture.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(128 + 80 * std::sin(c / 23.0) * std::cos(r / 31.0)),
                                              uchar(128 + 80 * std::sin((c + r) / 41.0)),
                                              uchar(128 + 80 * std::cos(r / 19.0)));
  return texture;
}

class OrthoRenderingAccuracy : public TempFolderTest, public ::testing::WithParamInterface<double> {};

}  // namespace

TEST_P(OrthoRenderingAccuracy, BitHoldsTheTextureAtTheCellCentres) {
  // The tilt in degrees: 0 for the nadir case, 30 for the tilted one.
  const double tiltDeg = GetParam();
  Scene scene;
  Intrinsics intrinsics(kAccuracyWidth, kAccuracyHeight);
  intrinsics.focalX = intrinsics.focalY = kAccuracyFocalPx;
  scene.intrinsicsGroups().push_back(CameraIntrinsics("group", intrinsics, intrinsics));
  SceneCamera camera = downLookingCamera({20, tiltDeg == 0 ? 20.0 : 8.0, 30}, -tiltDeg, kAccuracyWidth, kAccuracyHeight);
  camera.imagePath = "photo.jpg";
  scene.cameras().push_back(camera);

  const cv::Mat texture = makeAccuracyTexture();
  std::filesystem::create_directories(path("undistorted"));
  // The rendering reads the undistorted photo by the camera's image stem, so this PNG stands in
  // for "photo.jpg".
  ASSERT_TRUE(writeImageFile(path("undistorted") / "photo.png", photographPlane(texture, kAccuracyTexelM, camera, kAccuracyFocalPx)));

  // One 40 m x 40 m square at z = 0 made of two triangles, matching the texture's extent.
  const std::vector<float> vertices = {0, 0, 0, 40, 0, 0, 40, 40, 0, 0, 40, 0};
  const std::vector<unsigned> triangles = {0, 1, 2, 0, 2, 3};
  renderOrthos(scene, vertices.data(), 4, triangles.data(), triangles.size(), path("undistorted"), path("orthos"),
               kResolutionM, 0, nullptr, kOffset);

  const cv::Mat bit = readImageFile(path("orthos") / "photo.tif", 1);
  ASSERT_FALSE(bit.empty());
  // The ".size" file holds the bit's width and height, then a newline.
  EXPECT_EQ(readFileText(path("orthos") / "photo.size"),
            std::to_string(bit.cols) + " " + std::to_string(bit.rows) + "\n");

  // The bit's origin, from GDAL reading the world file beside it.
  registerGdalDrivers();
  GDALDatasetH dataset = GDALOpen(pathToString(path("orthos") / "photo.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(dataset, nullptr);
  double transform[6] = {};
  ASSERT_EQ(GDALGetGeoTransform(dataset, transform), CE_None);
  GDALClose(dataset);
  EXPECT_NEAR(transform[1], kResolutionM, 1e-9);
  EXPECT_EQ(transform[2], 0.0);
  EXPECT_EQ(transform[4], 0.0);
  // A positive north-south step means row 0 is the southern row, the same order as the texture's
  // rows.
  EXPECT_NEAR(transform[5], kResolutionM, 1e-9);  // south-up
  const double x0 = transform[0] - kOffset.x(), y0 = transform[3] - kOffset.y();
  // The origin, in scene coordinates, must fall on a multiple of the 0.1 m cell size.
  EXPECT_NEAR(std::remainder(x0, kResolutionM), 0.0, 1e-6);
  EXPECT_NEAR(std::remainder(y0, kResolutionM), 0.0, 1e-6);

  // Cells well inside both the plane and the photo hold the texture.
  double errorSum = 0;
  int compared = 0;
  for (int r = 0; r < bit.rows; ++r)
    for (int c = 0; c < bit.cols; ++c) {
      // The cell's centre in scene coordinates; for example, column 0 lies at x0 + 0.05.
      const double x = x0 + (c + 0.5) * kResolutionM, y = y0 + (r + 0.5) * kResolutionM;
      // Cells within 1 m of the plane's edge are skipped.
      if (x < 1 || x > 39 || y < 1 || y > 39) continue;
      const Eigen::Vector3d cameraPoint = camera.rotation * Eigen::Vector3d(x, y, 0) + camera.translation;
      const double u = kAccuracyFocalPx * cameraPoint.x() / cameraPoint.z() + kAccuracyWidth / 2.0;
      const double v = kAccuracyFocalPx * cameraPoint.y() / cameraPoint.z() + kAccuracyHeight / 2.0;
      // Points within 3 pixels of the photo's border are skipped, so bilinear sampling there stays
      // inside the photo.
      if (u < 3 || u > kAccuracyWidth - 3 || v < 3 || v > kAccuracyHeight - 3) {
        continue;
      }
      unsigned char expected[3];
      // Texture coordinates are metres divided by 0.05; for example, x = 10.05 m reads texel
      // column 201.
      ASSERT_TRUE(sampleColourBilinear(texture, x / kAccuracyTexelM, y / kAccuracyTexelM, expected, nullptr));
      const cv::Vec3b actual = bit.at<cv::Vec3b>(r, c);
      for (int k = 0; k < 3; ++k) errorSum += std::abs(int(actual[k]) - int(expected[k]));
      ++compared;
    }
  // Enough cells must be compared for the mean to mean something.
  ASSERT_GT(compared, 10000);
  // The mean absolute difference per channel must stay under 3 grey levels.
  EXPECT_LT(errorSum / (3.0 * compared), 3.0);

  // The mask: 1-bit, 1 exactly where the bit holds data.
  dataset = GDALOpen(pathToString(path("orthos") / "mask" / "photo.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(dataset, nullptr);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  EXPECT_STREQ(GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE"), "1");
  std::vector<unsigned char> maskValues(size_t(bit.rows) * size_t(bit.cols));
  // GDAL's raw read of the 1-bit band gives 0 or 1 per pixel.
  ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, bit.cols, bit.rows, maskValues.data(), bit.cols, bit.rows, GDT_Byte,
                         0, 0),
            CE_None);
  GDALClose(dataset);
  const cv::Mat maskByOpenCv = readImageFile(path("orthos") / "mask" / "photo.tif", 0);
  ASSERT_EQ(maskByOpenCv.rows, bit.rows);
  int mismatches = 0;
  for (int r = 0; r < bit.rows; ++r)
    for (int c = 0; c < bit.cols; ++c) {
      const cv::Vec3b p = bit.at<cv::Vec3b>(r, c);
      const bool data = p[0] || p[1] || p[2];
      if (maskValues[size_t(r) * size_t(bit.cols) + size_t(c)] != (data ? 1 : 0)) ++mismatches;
      // OpenCV's read is checked separately: any nonzero value counts as valid, and it must agree
      // with whether the bit pixel has any nonzero channel.
      if ((maskByOpenCv.at<uchar>(r, c) != 0) != data) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(NadirAndTilted, OrthoRenderingAccuracy, ::testing::Values(0.0, 30.0));

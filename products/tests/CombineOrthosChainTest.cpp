// The ortho chain on a plane with a smooth texture seen by six nadir photos:
// per-photo bits, the combined tiles at 0.1 m and the mosaic halved twice
// must all show the texture where they cover the ground.

#include "OrthoBitFixtures.h"
#include "PlanePhotos.h"
#include "camera/CameraIntrinsics.h"
#include "camera/GdalRaster.h"
#include "camera/ImageFile.h"
#include "camera/WorldFile.h"
#include "core/testing/TempFolderTest.h"
#include "products/CombineOrthos.h"
#include "products/MosaicStitching.h"
#include "products/OrthoRendering.h"
#include "products/OrthoSampling.h"
#include "products/OrthoTileList.h"
#include "scene/Scene.h"

#include <gdal.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kChainWidth = 640, kChainHeight = 480;
constexpr double kChainFocalPx = 600;
// The photo's ground pixel is the height over the focal length, 60 / 600 = 0.1 m, which also
// matches the texel and output pixel sizes below.
constexpr double kChainHeightM = 60;  // 0.1 m per photo pixel, footprint 64 m x 48 m
constexpr double kChainTexelM = 0.1;
constexpr int kChainTexelsX = 1400, kChainTexelsY = 1000;  // the plane: 140 m x 100 m from the origin
// The ortho and tile pixel size; it equals kChainTexelM, so one output pixel covers about one
// texel.
constexpr double kPixelM = 0.1;

// Smooth colours, slowly varying over tens of metres.
cv::Mat makeChainTexture() {
  cv::Mat texture(kChainTexelsY, kChainTexelsX, CV_8UC3);
  for (int r = 0; r < kChainTexelsY; ++r)
    for (int c = 0; c < kChainTexelsX; ++c) {
      // Texel (r, c) lies at x = c * 0.1 m and y = r * 0.1 m; the checks below reverse this by
      // dividing world metres by kChainTexelM.
      const double x = c * kChainTexelM, y = r * kChainTexelM;
      // Every channel stays within about 60 to 185, so the uchar casts never wrap and no texel is
      // pure black, which the checks treat as uncovered.
      texture.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(120 + 60 * std::sin(x / 9.0) * std::cos(y / 11.0)),
                                              uchar(130 + 55 * std::sin((x + y) / 13.0)),
                                              uchar(125 + 60 * std::cos(y / 7.0 + x / 17.0)));
    }
  return texture;
}

// Peak signal to noise over the pixels `covered` marks, in dB.
struct ErrorSum {
  double squares = 0;
  long long values = 0;
  // Adds one squared difference per channel; values counts channels rather than pixels, which is
  // why the mosaic report divides it by 3.
  void add(const cv::Vec3b& got, const unsigned char truth[3]) {
    for (int ch = 0; ch < 3; ++ch) {
      const double d = double(got[ch]) - truth[ch];
      squares += d * d;
    }
    values += 3;
  }
  // 10 log10(255² / mean squared error); a mean squared error of 65 gives 10 log10(1000.4), about
  // 30 dB, the threshold the test uses. With nothing added it returns 0.
  double psnr() const { return values ? 10 * std::log10(255.0 * 255.0 / (squares / double(values))) : 0; }
};

// Reads a north-up raster through GDAL (its georeference from the file or
// its world file) as blue-green-red.
bool readThroughGdal(const BPath& path, cv::Mat& image, double transform[6]) {
  registerGdalDrivers();
  GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
  if (!dataset) return false;
  // The read needs a geotransform and exactly three bands; otherwise ok is false and no band is
  // read, though the image is still allocated.
  bool ok = GDALGetGeoTransform(dataset, transform) == CE_None && GDALGetRasterCount(dataset) == 3;
  const int cols = GDALGetRasterXSize(dataset), rows = GDALGetRasterYSize(dataset);
  image.create(rows, cols, CV_8UC3);
  // One buffer holds a single band at a time and is reused for all three.
  std::vector<unsigned char> band(size_t(cols) * size_t(rows));
  for (int b = 0; ok && b < 3; ++b) {
    ok = GDALRasterIO(GDALGetRasterBand(dataset, b + 1), GF_Read, 0, 0, cols, rows, band.data(), cols, rows,
                      GDT_Byte, 0, 0) == CE_None;
    // GDAL band b + 1 goes to channel 2 - b, so bands read in red, green, blue order land as
    // OpenCV's blue-green-red.
    for (int r = 0; ok && r < rows; ++r)
      for (int c = 0; c < cols; ++c) image.at<cv::Vec3b>(r, c)[2 - b] = band[size_t(r) * size_t(cols) + size_t(c)];
  }
  // The dataset is closed on every path once it has been opened, whether or not the reads
  // succeeded.
  GDALClose(dataset);
  return ok;
}

class OrthoChain : public TempFolderTest {};

}  // namespace

TEST_F(OrthoChain, TilesAndMosaicShowTheTexture) {
  Scene scene;
  Intrinsics intrinsics(kChainWidth, kChainHeight);
  intrinsics.focalX = intrinsics.focalY = kChainFocalPx;
  scene.intrinsicsGroups().push_back(CameraIntrinsics("group", intrinsics, intrinsics));
  const cv::Mat texture = makeChainTexture();
  std::filesystem::create_directories(path("undistorted"));
  CombineOrthosInputs inputs;
  for (int k = 0; k < 6; ++k) {
    const std::string name = "p" + std::to_string(k);
    // The centres sit at x = 35, 70, 105 and y = 35, 65 (k = 4 gives x = 70, y = 65), all 60 m up.
    // Neighbours are 35 m and 30 m apart, which is less than either side of the 64 m x 48 m
    // footprint, so the photos overlap.
    SceneCamera camera = downLookingCamera({35.0 + 35 * (k % 3), 35.0 + 30 * (k / 3), kChainHeightM}, 0, kChainWidth, kChainHeight);
    camera.imagePath = name + ".jpg";
    scene.cameras().push_back(camera);
    ASSERT_TRUE(writeImageFile(path("undistorted") / (name + ".png"), photographPlane(texture, kChainTexelM, camera, kChainFocalPx)));
    inputs.orthoPaths.push_back(path("orthos") / (name + ".tif"));
    inputs.cameras.push_back(camera);
    // Zero offsets keep ortho coordinates in the same metres as the texture.
    inputs.sceneOffsets.push_back(Eigen::Vector3d::Zero());
  }
  // The ground mesh is the texture's 140 m x 100 m rectangle at z = 0, split into two triangles
  // along the 0-2 diagonal.
  const std::vector<float> vertices = {0, 0, 0, 140, 0, 0, 140, 100, 0, 0, 100, 0};
  const std::vector<unsigned> triangles = {0, 1, 2, 0, 2, 3};
  renderOrthos(scene, vertices.data(), 4, triangles.data(), triangles.size(), path("undistorted"), path("orthos"),
               kPixelM, 0, nullptr, Eigen::Vector3d::Zero());

  inputs.outputFolder = path("tiles");
  // Tiles of 25.6 m at 0.1 m pixels are 256 pixels on a side.
  inputs.tileSize = 25.6;
  inputs.tilePixelSize = kPixelM;
  inputs.blendRadius = 5;
  inputs.fileType = "Tif";
  ASSERT_TRUE(doCombineOrthos(inputs));

  // Every tile, read through GDAL with its world file.
  std::vector<WorldFile> worldFiles;
  std::vector<BPath> tilePaths;
  // worldFiles and tilePaths are filled in step and are reused for the mosaic below.
  stitchOrthoTiles(path("tiles"), worldFiles, tilePaths);
  ASSERT_GE(tilePaths.size(), 20u);
  double worst = 1e9;
  for (const BPath& tile : tilePaths) {
    SCOPED_TRACE(tile.filename().string());
    cv::Mat image;
    // GDAL's geotransform has the top-left corner in t[0] and t[3], the pixel width in t[1], and a
    // negative t[5] for north-up rows.
    double t[6] = {};
    ASSERT_TRUE(readThroughGdal(tile, image, t));
    EXPECT_NEAR(t[1], kPixelM, 1e-12);
    EXPECT_NEAR(t[5], -kPixelM, 1e-12);
    ErrorSum error;
    for (int r = 0; r < image.rows; ++r)
      for (int c = 0; c < image.cols; ++c) {
        const cv::Vec3b got = image.at<cv::Vec3b>(r, c);
        // Black pixels are taken as no data, which is safe because the texture has no black
        // texels.
        if (got == cv::Vec3b(0, 0, 0)) continue;
        // This is the pixel centre in world metres; for example, c = 0 with t[0] = 25.6 gives x =
        // 25.65.
        const double x = t[0] + (c + 0.5) * t[1], y = t[3] + (r + 0.5) * t[5];
        unsigned char truth[3];
        if (!sampleColourBilinear(texture, x / kChainTexelM, y / kChainTexelM, truth, nullptr)) continue;
        error.add(got, truth);
      }
    // Tiles with no compared pixel are left out of both the expectation and the worst value.
    if (error.values == 0) continue;
    EXPECT_GE(error.psnr(), 30.0);
    worst = std::min(worst, error.psnr());
  }
  std::cout << "Worst tile PSNR " << worst << " dB over " << tilePaths.size() << " tiles" << std::endl;

  // The mosaic, halved twice: 0.4 m pixels against the texture averaged over
  // each pixel.
  const BPath mosaic = path("results") / "Mosaic_Color.tif";
  std::filesystem::create_directories(path("results"));
  ASSERT_TRUE(stitchMosaic(worldFiles, tilePaths, mosaic, true, nullptr, 2, false));
  cv::Mat image;
  double t[6] = {};
  ASSERT_TRUE(readThroughGdal(mosaic, image, t));
  // A pixel of 0.4 m is four tile pixels on a side.
  EXPECT_NEAR(t[1], 0.4, 1e-12);
  EXPECT_NEAR(t[5], -0.4, 1e-12);
  ErrorSum error;
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c) {
      const cv::Vec3b got = image.at<cv::Vec3b>(r, c);
      if (got == cv::Vec3b(0, 0, 0)) continue;
      double sum[3] = {0, 0, 0};
      int samples = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          // The 4 x 4 samples sit at 0.05, 0.15, 0.25 and 0.35 m into the pixel, one per texel, so
          // their mean is the texture averaged over the pixel.
          const double x = t[0] + (c + (i + 0.5) / 4) * t[1], y = t[3] + (r + (j + 0.5) / 4) * t[5];
          unsigned char texel[3];
          if (!sampleColourBilinear(texture, x / kChainTexelM, y / kChainTexelM, texel, nullptr)) continue;
          for (int ch = 0; ch < 3; ++ch) sum[ch] += texel[ch];
          ++samples;
        }
      // Pixels whose samples all fall outside the texture are not compared.
      if (samples == 0) continue;
      const unsigned char truth[3] = {uchar(std::lround(sum[0] / samples)), uchar(std::lround(sum[1] / samples)),
                                      uchar(std::lround(sum[2] / samples))};
      error.add(got, truth);
    }
  std::cout << "Mosaic PSNR " << error.psnr() << " dB over " << error.values / 3 << " pixels" << std::endl;
  // values counts channels, so this requires more than 20000 compared pixels, about 3200 m² at
  // 0.16 m² each.
  EXPECT_GT(error.values, 3 * 20000);
  EXPECT_GE(error.psnr(), 30.0);
}

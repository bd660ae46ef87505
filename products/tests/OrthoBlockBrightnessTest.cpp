// Two photos of one textured plane, one 30 % darker, rendered into ortho
// bits and blended into a block: the brightness reference must even out the
// exposure, so that the block keeps one ratio to the ground texture on both
// sides of the line where the chosen photo changes.

#include "OrthoBitFixtures.h"
#include "PlanePhotos.h"
#include "camera/CameraIntrinsics.h"
#include "camera/ImageFile.h"
#include "core/testing/TempFolderTest.h"
#include "products/CombineOrthosData.h"
#include "products/OrthoBlending.h"
#include "products/OrthoBlockCanvas.h"
#include "products/OrthoRendering.h"
#include "products/OrthoSampling.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <filesystem>

namespace {

constexpr int kBrightnessWidth = 640, kBrightnessHeight = 480;
constexpr double kBrightnessFocalPx = 600;
constexpr double kBrightnessHeightM = 200;     // footprint 213.3 m x 160 m
constexpr double kBrightnessTexelM = 0.5;
constexpr int kBrightnessTexelsX = 600, kBrightnessTexelsY = 400;  // the plane: 300 m x 200 m from the origin
constexpr double kBitPixelM = 0.5;   // thumbnails of 16 m, not blurred
constexpr double kMarginM = 25;
constexpr double kDarkening = 0.7;

// Smooth colours, slowly varying over tens of metres.
cv::Mat makeBrightnessTexture() {
  cv::Mat texture(kBrightnessTexelsY, kBrightnessTexelsX, CV_8UC3);
  for (int r = 0; r < kBrightnessTexelsY; ++r)
    for (int c = 0; c < kBrightnessTexelsX; ++c) {
      const double x = c * kBrightnessTexelM, y = r * kBrightnessTexelM;
      texture.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(120 + 50 * std::sin(x / 53.0) * std::cos(y / 47.0)),
                                              uchar(140 + 45 * std::sin((x + y) / 71.0)),
                                              uchar(130 + 50 * std::cos(y / 39.0 + x / 97.0)));
    }
  return texture;
}

float grey(float blue, float green, float red) { return 0.299f * red + 0.587f * green + 0.114f * blue; }

class OrthoBlockBrightness : public TempFolderTest {};

}  // namespace

TEST_F(OrthoBlockBrightness, ReferenceEvensOutADarkerPhotoAcrossTheSeam) {
  Scene scene;
  Intrinsics intrinsics(kBrightnessWidth, kBrightnessHeight);
  intrinsics.focalX = intrinsics.focalY = kBrightnessFocalPx;
  scene.intrinsicsGroups().push_back(CameraIntrinsics("group", intrinsics, intrinsics));
  // 90 % overlap along x: the cameras stand a tenth of the footprint apart.
  const double footprintM = kBrightnessWidth / kBrightnessFocalPx * kBrightnessHeightM;
  const SceneCamera bright = downLookingCamera({140, 100, kBrightnessHeightM}, 0, kBrightnessWidth, kBrightnessHeight);
  const SceneCamera dark = downLookingCamera({140 + footprintM / 10, 100, kBrightnessHeightM}, 0, kBrightnessWidth, kBrightnessHeight);
  const cv::Mat texture = makeBrightnessTexture();
  std::filesystem::create_directories(path("undistorted"));
  const char* names[] = {"bright", "dark"};
  for (int k = 0; k < 2; ++k) {
    SceneCamera camera = k == 0 ? bright : dark;
    camera.imagePath = std::string(names[k]) + ".jpg";
    scene.cameras().push_back(camera);
    cv::Mat photo = photographPlane(texture, kBrightnessTexelM, camera, kBrightnessFocalPx);
    if (k == 1) photo.convertTo(photo, CV_8UC3, kDarkening);
    ASSERT_TRUE(writeImageFile(path("undistorted") / (std::string(names[k]) + ".png"), photo));
  }
  const std::vector<float> vertices = {0, 0, 0, 300, 0, 0, 300, 200, 0, 0, 200, 0};
  const std::vector<unsigned> triangles = {0, 1, 2, 0, 2, 3};
  renderOrthos(scene, vertices.data(), 4, triangles.data(), triangles.size(), path("undistorted"), path("orthos"),
               kBitPixelM, 0, nullptr, Eigen::Vector3d::Zero());

  CombineOrthosData data;
  Bounds total;
  for (int k = 0; k < 2; ++k) {
    data.images.push_back(bitCanvas(path("orthos") / (std::string(names[k]) + ".tif"), scene.cameras()[size_t(k)]));
    const Bounds& b = data.images.back().bounds;
    total.extend(b.minX, b.minY);
    total.extend(b.maxX, b.maxY);
  }
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(data.normaliseBrightness(total, *data.brightnessImage));

  Bounds area;
  area.extend(100, 60);
  area.extend(200, 140);
  OrthoBlockCanvas block;
  ASSERT_TRUE(theBounds(block, area, kBitPixelM, kMarginM));
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(blendBitsIntoBlock(block, data.images, *data.brightnessImage, kMarginM));
  block.normaliseWeights();

  // The seam: where the chosen photo changes along the middle row.
  const int middleRow = block.nRows / 2;
  int seamColumn = -1;
  for (int c = 1; c < block.nCols && seamColumn < 0; ++c)
    if (block.closestCamera.image.at<int>(middleRow, c - 1) == 0 && block.closestCamera.image.at<int>(middleRow, c) == 1)
      seamColumn = c;
  ASSERT_GT(seamColumn, 0);
  const double seamX = area.minX + seamColumn * kBitPixelM;
  EXPECT_NEAR(seamX, 140 + footprintM / 20, 1.0);

  // Grey of the block, of each bit and of the texture over a band 10 m wide
  // whose near edge lies 20 m from the seam.
  struct Sums {
    double block = 0, bright = 0, dark = 0, texture = 0;
  };
  for (OrthoBlockCanvas& bit : data.images) ASSERT_TRUE(bit.loadImage());
  const auto bandSums = [&](double fromX, double toX) {
    Sums sums;
    for (double y = 70.25; y < 130; y += kBitPixelM)
      for (double x = fromX + 0.25; x < toX; x += kBitPixelM) {
        int column = 0, row = 0;
        EXPECT_TRUE(block.nearestPixel(x, y, column, row));
        const cv::Vec3f mixed = block.image.at<cv::Vec3f>(row, column);
        const cv::Vec3b a = data.images[0].sampleImage(x, y), b = data.images[1].sampleImage(x, y);
        unsigned char truth[3];
        EXPECT_TRUE(sampleColourBilinear(texture, x / kBrightnessTexelM, y / kBrightnessTexelM, truth, nullptr));
        sums.block += grey(mixed[0], mixed[1], mixed[2]);
        sums.bright += grey(a[0], a[1], a[2]);
        sums.dark += grey(b[0], b[1], b[2]);
        sums.texture += grey(truth[0], truth[1], truth[2]);
      }
    return sums;
  };
  const Sums west = bandSums(seamX - 30, seamX - 20), east = bandSums(seamX + 20, seamX + 30);
  const double westRatio = west.block / west.texture, eastRatio = east.block / east.texture;
  SCOPED_TRACE("block / texture: west " + std::to_string(westRatio) + ", east " + std::to_string(eastRatio));
  EXPECT_NEAR(westRatio / eastRatio, 1.0, 0.03);
  // Between the two exposures, near their mean.
  EXPECT_GT(westRatio, 0.75);
  EXPECT_LT(westRatio, 0.95);
  // Uncorrected, the bits differ by the darkening on both sides.
  EXPECT_NEAR(west.dark / west.bright, kDarkening, 0.02);
  EXPECT_NEAR(east.dark / east.bright, kDarkening, 0.02);
  EXPECT_NEAR(west.bright / west.texture, 1.0, 0.02);
}

#pragma once
// Test helper: ortho bits on disk as the per-photo renderer leaves them
// (".tif" south first, ".tfw", ".size", mask and thumbnail), and their
// canvases set up as the combination sets them up.

#include "camera/ImageFile.h"
#include "camera/SceneCamera.h"
#include "core/BPath.h"
#include "products/OrthoBitFiles.h"
#include "products/OrthoBlending.h"
#include "products/OrthoBlockCanvas.h"
#include "scene/testing/NadirCamera.h"

#include <Eigen/Core>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <filesystem>
#include <string>
#include <vector>

// A valid bounds.
inline Bounds makeBounds(double minX, double minY, double maxX, double maxY) {
  Bounds bounds;
  bounds.minX = minX;
  bounds.minY = minY;
  bounds.maxX = maxX;
  bounds.maxY = maxY;
  bounds.valid = true;
  return bounds;
}

// A camera straight above (x, y) at height z (looking down, viewDirection
// z = -1).
inline SceneCamera nadirCamera(double x, double y, double z) { return nadirSceneCamera(Eigen::Vector3d(x, y, z)); }

struct BitFiles {
  bool sizeFile = true;
  bool maskFile = true;
  bool thumbnailFile = true;
};

// Writes `image` (CV_8UC3, row 0 south) as folder/name.tif with its files;
// its south-west corner at (x0, y0) in map coordinates.
inline BPath writeBit(const BPath& folder, const std::string& name, const cv::Mat& image, double x0, double y0,
                      double pixelSize, const BitFiles& files = {}) {
  std::filesystem::create_directories(folder);
  const BPath tif = folder / (name + ".tif");
  EXPECT_TRUE(writeImageFile(tif, image));
  EXPECT_TRUE(writeOrthoWorldFile(BPath(tif).replace_extension(".tfw"), x0, y0, pixelSize, Eigen::Vector3d::Zero()));
  if (files.sizeFile) {
    EXPECT_TRUE(writeOrthoSizeFile(BPath(tif).replace_extension(".size"), image.cols, image.rows));
  }
  if (files.maskFile) {
    std::filesystem::create_directories(folder / "mask");
    EXPECT_TRUE(write1BitMaskImage(image, folder / "mask" / (name + ".tif")));
  }
  if (files.thumbnailFile) {
    EXPECT_TRUE(writeThumbnail(image, folder / "thumbnails" / (name + ".tif")));
  }
  return tif;
}

// The canvas of a bit as the combination fills it.
inline OrthoBlockCanvas bitCanvas(const BPath& tif, const SceneCamera& camera,
                                  const Eigen::Vector3d& offset = Eigen::Vector3d::Zero()) {
  OrthoBlockCanvas canvas;
  canvas.setPaths(tif, BPath(tif).replace_extension(".tfw"), tif.parent_path() / "mask" / tif.filename());
  EXPECT_TRUE(canvas.readWorldFile());
  canvas.readSize();
  canvas.setCamera(camera, offset);
  canvas.updateBounds();
  return canvas;
}

// What the block driver does between sizing and normalising: the closest
// camera for every bit, then, when any covered the block, every bit added.
// True when some bit covered the block.
inline bool blendBitsIntoBlock(OrthoBlockCanvas& block, std::vector<OrthoBlockCanvas>& bits,
                               const GeoImage& brightness, double margin, const unsigned char* colourRgb = nullptr) {
  bool covered = false;
  for (int k = 0; k < int(bits.size()); ++k) covered = block.updateClosestCamera(bits, k) || covered;
  if (covered)
    for (int k = 0; k < int(bits.size()); ++k) renderOrthoCamera(block, bits, brightness, k, margin, colourRgb);
  return covered;
}

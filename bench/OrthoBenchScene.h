#pragma once
// The scene of the ortho block benchmarks: the ground every photo sees,
// nadir cameras over it, and ortho bits on disk as the per-photo renderer
// leaves them (".tif" south first, ".tfw", ".size", and beside them the
// mask in "mask" and the thumbnail in "thumbnails").

#include "camera/ImageFile.h"
#include "camera/SceneCamera.h"
#include "core/BPath.h"
#include "core/ParallelFor.h"
#include "products/OrthoBitFiles.h"
#include "products/OrthoBlockCanvas.h"

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <filesystem>

constexpr double kPixelM = 0.1;
constexpr double kMarginM = 25;
constexpr double kCameraHeightM = 150;

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The ground seen by every photo: smooth shapes and fine detail, in grey
// levels around 128.
inline cv::Vec3f ground(double x, double y) {
  const double smooth = 40 * std::sin(x / 37.0) * std::cos(y / 29.0);
  const double detail = 18 * std::sin(x * 1.7 + std::sin(y * 0.9)) * std::cos(y * 1.3);
  return cv::Vec3f(float(120 + smooth + detail), float(135 + 0.8 * smooth - detail), float(128 + smooth * 0.6));
}

// A camera kCameraHeightM straight above (x, y), looking down.
inline SceneCamera nadirCamera(double x, double y) {
  SceneCamera camera;
  camera.rotation = Eigen::Vector3d(1, -1, -1).asDiagonal();
  camera.setCentre(Eigen::Vector3d(x, y, kCameraHeightM));
  return camera;
}

// Writes bit number k (the ground under an exposure of its own, 0.8 to
// 1.2) of width x height pixels at kPixelM as `tif` with its files; its
// south-west corner at `corner` (m, on whole pixels).
inline void writeOrthoBit(const BPath& tif, size_t k, const Eigen::Vector2d& corner, int width, int height) {
  const double x0 = corner.x(), y0 = corner.y();
  const float exposure = float(0.8 + 0.4 * double((k * 37) % 11) / 10.0);
  cv::Mat image(height, width, CV_8UC3);
  parallelForRange(0, image.rows, [&](int first, int end) {
    for (int r = first; r < end; ++r)
      for (int c = 0; c < image.cols; ++c) {
        const cv::Vec3f g = ground(x0 + (c + 0.5) * kPixelM, y0 + (r + 0.5) * kPixelM) * exposure;
        image.at<cv::Vec3b>(r, c) = cv::Vec3b(cv::saturate_cast<uchar>(std::max(g[0], 1.0f)),
                                              cv::saturate_cast<uchar>(g[1]), cv::saturate_cast<uchar>(g[2]));
      }
  });
  std::filesystem::create_directories(tif.parent_path() / "mask");
  writeImageFile(tif, image);
  writeOrthoWorldFile(BPath(tif).replace_extension(".tfw"), x0, y0, kPixelM, Eigen::Vector3d::Zero());
  writeOrthoSizeFile(BPath(tif).replace_extension(".size"), image.cols, image.rows);
  writeThumbnail(image, tif.parent_path() / "thumbnails" / tif.filename());
  write1BitMaskImage(image, tif.parent_path() / "mask" / tif.filename());
}

// The canvas of a bit written by writeOrthoBit as the combination fills it,
// seen by a nadir camera above its middle.
inline OrthoBlockCanvas orthoBitCanvas(const BPath& tif, const Eigen::Vector2d& corner, int width, int height) {
  OrthoBlockCanvas canvas;
  canvas.setPaths(tif, BPath(tif).replace_extension(".tfw"), tif.parent_path() / "mask" / tif.filename());
  canvas.readWorldFile();
  canvas.readSize();
  canvas.setCamera(nadirCamera(corner.x() + width * kPixelM / 2, corner.y() + height * kPixelM / 2),
                   Eigen::Vector3d::Zero());
  canvas.updateBounds();
  return canvas;
}

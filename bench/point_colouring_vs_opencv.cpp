// Recolouring a large point cloud by height (10 % of the points selected)
// against OpenCV's cv::normalize to 8 bits plus cv::applyColorMap with the
// same ramp as a user colour map, on the same heights (an N x 1 image) and
// the same thread count. Prints both times, their ratio and the largest
// channel difference on the unselected points (OpenCV quantises the heights
// to 256 steps first; ours interpolates each height).
// Usage: point_colouring_vs_opencv [point count, default 50000000]

#include "bench/MedianTime.h"
#include "core/ParallelFor.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "pointcloud/ColorTables.h"
#include "pointcloud/LayerPointCloud.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <osg/Geometry>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

class BenchCloud : public LayerPointCloud {
 public:
  explicit BenchCloud(size_t count) : LayerPointCloud(true, false, false, true) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> xy(-500.0f, 500.0f), z(-20.0f, 80.0f);
    osg::Vec3Array& vertices = *getVertices();
    vertices.resize(count);
    for (osg::Vec3& v : vertices) v.set(xy(random), xy(random), z(random));
    mBackupColors->assign(count, osg::Vec4ub(120, 130, 140, 255));
    getColorArray()->resize(count);
    osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS);
    points->resize(count);
    for (size_t i = 0; i < count; ++i) (*points)[i] = unsigned(i);
    selection.assign(count, false);
    for (size_t i = 0; i < count; i += 10) selection[i] = true;
    setDisplayTypeRaw("Height");
  }
};

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? size_t(std::atoll(argv[1])) : 50000000;
  FakeLayerModelHost host;
  BenchCloud cloud(count);
  const int threads = int(parallelForPool().size());
  cv::setNumThreads(threads);

  // The same heights as an N x 1 image, and the ramp as a user colour map
  // (256 x 1, blue-green-red).
  cv::Mat heights(int(count), 1, CV_32F);
  for (size_t i = 0; i < count; ++i) heights.at<float>(int(i)) = (*cloud.getVertices())[i].z();
  cv::Mat userColor(256, 1, CV_8UC3);
  for (int k = 0; k < 256; ++k) {
    const osg::Vec4ub c = colorRampLookup(colorRamp(), k / 255.0);
    userColor.at<cv::Vec3b>(k) = cv::Vec3b(c.b(), c.g(), c.r());
  }
  cv::Mat levels, mapped;

  const auto [ours, theirs] = medianSecondsAlternating(
      5, nullptr, [&] { cloud.updateDisplayedColors(); }, nullptr,
      [&] {
        cv::normalize(heights, levels, 0, 255, cv::NORM_MINMAX, CV_8U);
        cv::applyColorMap(levels, mapped, userColor);
      });

  const osg::Vec4ubArray& shown = *cloud.getColorArray();
  int largest = 0;
  for (size_t i = 0; i < count; ++i) {
    if (cloud.getSelection()[i]) continue;
    const cv::Vec3b& bgr = mapped.at<cv::Vec3b>(int(i));
    for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int(shown[i][c]) - int(bgr[2 - c])));
  }

  std::printf("points: %zu (%zu selected), threads: %d\n", count, cloud.getNumSelected(), threads);
  std::printf("height colouring: ours %.4f s, normalize + applyColorMap %.4f s, ratio %.2fx (target <= 1.5x)\n", ours,
              theirs, ours / theirs);
  std::printf("largest channel difference on unselected points: %d\n", largest);
  return 0;
}

#include "batch/StereoPointCollection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <string>

namespace {

// The missing-value depth of cv::reprojectImageTo3D.
constexpr double kMissingDepth = 10000;

// The pixel's three bytes as stored; grey in all three; black for any
// other type.
cv::Vec3b colourAt(const cv::Mat& image, int row, int column) {
  if (image.type() == CV_8UC1) {
    const uchar grey = image.at<uchar>(row, column);
    return {grey, grey, grey};
  }
  if (image.type() == CV_8UC3) return image.at<cv::Vec3b>(row, column);
  return {0, 0, 0};
}

// round(value / 2), halves to the even neighbour.
int halfRoundedEven(uchar value) { return int(std::nearbyint(double(value) * 0.5)); }

// "[w x h from (x, y)]", as OpenCV prints a rectangle.
std::string rectText(const cv::Rect& rect) {
  return "[" + std::to_string(rect.width) + " x " + std::to_string(rect.height) + " from (" + std::to_string(rect.x) +
         ", " + std::to_string(rect.y) + ")]";
}

}  // namespace

void collectStereoPoints(const cv::Mat& disparity, const cv::Rect& roiLeft, const cv::Rect& roiRight, bool vertical,
                         const cv::Mat& xyz, std::vector<Eigen::Vector3d>& points, const cv::Mat& left,
                         const cv::Mat& right, std::vector<osg::Vec4ub>& colors) {
  std::cout << "RoiLeft: " << rectText(roiLeft) << std::endl;
  std::cout << "RoiRight: " << rectText(roiRight) << std::endl;
  // The rectangles come from the rectification: clip them to the images so
  // that no pixel is read outside.
  const cv::Rect inDisparity(0, 0, disparity.cols, disparity.rows);
  const cv::Rect leftArea = roiLeft & inDisparity & cv::Rect(0, 0, xyz.cols, xyz.rows);
  for (int y = leftArea.y; y < leftArea.y + leftArea.height; ++y)
    for (int x = leftArea.x; x < leftArea.x + leftArea.width; ++x) {
      const cv::Vec3f p = xyz.at<cv::Vec3f>(y, x);
      const double depth = p[2];
      if (std::abs(depth - kMissingDepth) < double(FLT_EPSILON) || std::abs(depth) > kMissingDepth) continue;
      const int d = int(disparity.at<float>(y, x));
      const int partnerRow = vertical ? y - d : y;
      const int partnerColumn = vertical ? x : x - d;
      if (!roiRight.contains(cv::Point(partnerColumn, partnerRow))) continue;
      if (vertical ? !(partnerRow >= 0 && partnerRow < disparity.rows)
                   : !(partnerColumn >= 0 && partnerColumn < disparity.cols))
        continue;
      if (partnerRow >= right.rows || partnerColumn >= right.cols || partnerRow < 0 || partnerColumn < 0) continue;
      const cv::Vec3b l = y < left.rows && x < left.cols ? colourAt(left, y, x) : cv::Vec3b(0, 0, 0);
      const cv::Vec3b r = colourAt(right, partnerRow, partnerColumn);
      uchar c[3];
      for (int k = 0; k < 3; ++k) c[k] = uchar(std::min(255, halfRoundedEven(l[k]) + halfRoundedEven(r[k])));
      points.emplace_back(p[0], p[1], p[2]);
      colors.emplace_back(c[2], c[1], c[0], 255);
    }
}

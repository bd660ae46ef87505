#pragma once
// The coloured 3D points of one rectified, matched photo pair: what the
// batch's two-camera stereo turns into its "Stereo" layer.

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>
#include <osg/Vec4ub>

#include <vector>

// Prints "RoiLeft: " and "RoiRight: " with the rectangles ("[w x h from (x,
// y)]") to standard output, then, for every pixel (y, x) of `roiLeft`:
// skips it when the 3D image (CV_32FC3, the disparity's size) has the
// missing-value depth 10000 (within single-precision epsilon) or |Z| >
// 10000; takes d = the disparity (CV_32F, pixels) truncated toward zero and
// the partner pixel (y, x - d), or (y - d, x) when `vertical`, which must lie
// inside `roiRight` and the disparity image; appends the 3D point and the
// colour (c2, c1, c0, 255), where channel c = min(255, round(left_c / 2) +
// round(right_c / 2)) with halves rounded to even. `left` and `right` are
// 8-bit, one channel (grey in all three) or three; any other type counts as
// black. Appends to `points` and `colors` in step.
void collectStereoPoints(const cv::Mat& disparity, const cv::Rect& roiLeft, const cv::Rect& roiRight, bool vertical,
                         const cv::Mat& xyz, std::vector<Eigen::Vector3d>& points, const cv::Mat& left,
                         const cv::Mat& right, std::vector<osg::Vec4ub>& colors);

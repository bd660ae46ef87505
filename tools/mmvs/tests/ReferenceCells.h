#pragma once
// Test and benchmark measures of a dense result at the matcher's own
// density, against true photos (true camera and true depth of every pixel):
//
// - the reference cells: every whole `csize` x `csize` cell at the working
//   level of every reference whose centre shows a surface point that at
//   least `minImageNum` photos see unobstructed (the reference included, each
//   inside the photo and not hidden by a nearer surface), two of them at
//   least `maxAngle` apart; such a cell holds a point when a result point
//   projects into it with its depth within 1 % of the true depth there;
//   (the true depth is sampled at the pixel nearest the cell's centre)
// - the spacing: pairs of result points closer than a share of a cell's
//   ground size (csize pixels at the point's depth in its reference photo,
//   the mean of the two points').
//
// Points and photos in one frame; the photos as the matcher sees them at its
// working level (a camera point (x, y, z) at pixel (focalPx x / z + cx,
// focalPx y / z + cy), pixel centres at whole numbers).

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <vector>

struct TruePhoto {
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();  // cameraFromWorld
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();
  double focalPx = 1, cx = 0, cy = 0;
  cv::Mat depth;  // CV_32F: camera z of the surface at each pixel
};

struct ReferenceCellCoverage {
  size_t seenCells = 0;  // reference cells that enough photos see far enough apart
  size_t heldCells = 0;  // of those, the cells holding a point
  double share() const { return seenCells ? double(heldCells) / double(seenCells) : 0; }
};

// `references`: indices into `photos`; the others are only seeing photos.
ReferenceCellCoverage measureReferenceCells(const std::vector<TruePhoto>& photos, const std::vector<int>& references,
                                            const std::vector<Eigen::Vector3d>& points, int csize, int minImageNum, double maxAngleDeg);

struct PointSpacing {
  size_t closePairs = 0;      // pairs closer than the share of a cell's ground size
  double smallestRatio = 1e30; // the smallest distance over the cell's ground size
};

// `referenceOfPoint`: the photo (index into `photos`) each point was made in.
PointSpacing measurePointSpacing(const std::vector<TruePhoto>& photos, const std::vector<Eigen::Vector3d>& points,
                                 const std::vector<int>& referenceOfPoint, int csize, double share = 0.25);

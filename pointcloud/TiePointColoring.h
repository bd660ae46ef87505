#pragma once
// The true colours of tie points in a point layer, by the tie-point display
// mode of the controller ("Sfm Color", "Sfm Error", "Sfm Scale", "Sfm view
// count"), shared by the full fill of every point layer and the filtered fill
// of the tie-point layer.

#include "camera/TiePoint.h"

#include <osg/Vec4ub>

#include <Eigen/Core>

#include <cstddef>
#include <vector>

class Scene;

enum TiePointDisplayMode : int {
  kTiePointOwnColor = 0,   // the tie point's own red, green, blue
  kTiePointError = 1,      // red from the mean reprojection error, green and blue from the mean scale
  kTiePointScale = 2,      // grey from the mean view scale
  kTiePointViewCount = 3,  // viewCountColors() by the number of views
};

// min(4 m, 255) truncated, m the mean feature scale of the views (single
// precision); 0 without views.
unsigned char tiePointScaleLevel(const TiePoint& point);

// The red of a mean reprojection error: e 255 / saturation clamped to
// [0, 255] and truncated.
unsigned char reprojectionErrorRed(double meanErrorPx, double saturationPx);

// The colour of a tie point in `mode`; `errorRed` is used in kTiePointError
// only. False, colour untouched, for a mode that sets none.
bool tiePointColor(const TiePoint& point, int mode, unsigned char errorRed, osg::Vec4ub& color);

// The mean pixel distance between the views' image points and `project`
// (camera index) -> pixel. A view whose camera is outside the scene or not
// estimated has no pose to project with: it is reported with WARN "Bad
// point projection" and left out; 0 when no view remains.
template <class Project>
double meanReprojectionErrorPx(const TiePoint& point, size_t cameraCount, const std::vector<char>& estimated,
                               const Project& project);

// The smallest and largest view scale met, logged after a "Sfm Scale" fill
// as "Smallest scale = " and "Largest scale = " (INFO).
struct TiePointScaleRange {
  float smallest = 999999.9f;
  float largest = 0;
  void add(const TiePoint& point);
  void log() const;
};

// --- Implementation ---------------------------------------------------------------

void logBadPointProjection();

template <class Project>
double meanReprojectionErrorPx(const TiePoint& point, size_t cameraCount, const std::vector<char>& estimated,
                               const Project& project) {
  double sum = 0;
  size_t count = 0;
  for (const TiePointView& view : point.views) {
    if (view.camera >= cameraCount || !estimated[view.camera]) {
      logBadPointProjection();
      continue;
    }
    const Eigen::Vector2d pixel = project(view.camera);
    sum += (pixel - view.imagePoint).norm();
    ++count;
  }
  return count ? sum / double(count) : 0.0;
}

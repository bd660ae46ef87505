/*
 * Turns a tie point into a display colour. tiePointScaleLevel averages the views' feature scales
 * and reprojectionErrorRed maps a mean error onto 0..255. tiePointColor picks by mode between the
 * point's own colour, these two levels and a view-count table. TiePointScaleRange collects the
 * extreme view scales across the points it is given so they can be logged.
 */
#include "pointcloud/TiePointColoring.h"

#include "core/Log.h"
#include "pointcloud/ColorTables.h"

#include <algorithm>

unsigned char tiePointScaleLevel(const TiePoint& point) {
  if (point.views.empty()) return 0;
  float sum = 0;
  for (const TiePointView& view : point.views) sum += view.scale;
  // Example: view scales 1.5 and 2.5 give a mean of 2 and a level of 8; a mean of 70 gives 280,
  // which is clamped to 255.
  const float level = 4.0f * (sum / float(point.views.size()));
  // The negated comparison sends a negative level, and a NaN one, to 0 before the cast.
  if (!(level > 0.0f)) return 0;
  return static_cast<unsigned char>(std::min(level, 255.0f));
}

unsigned char reprojectionErrorRed(double meanErrorPx, double saturationPx) {
  // Example: 1.5 px against a saturation of 3 px gives 127.5, which is truncated to 127; a zero
  // saturation with a positive error gives infinity, which is clamped to 255.
  const double red = meanErrorPx * 255.0 / saturationPx;
  if (!(red > 0.0)) return 0;  // also not a number (a threshold of 0 with no error)
  return static_cast<unsigned char>(std::min(red, 255.0));
}

bool tiePointColor(const TiePoint& point, int mode, unsigned char errorRed, osg::Vec4ub& color) {
  switch (mode) {
    case kTiePointOwnColor:
      color = osg::Vec4ub(point.colour[0], point.colour[1], point.colour[2], 255);
      return true;
    case kTiePointError: {
      const unsigned char level = tiePointScaleLevel(point);
      color = osg::Vec4ub(errorRed, level, level, 255);
      return true;
    }
    case kTiePointScale: {
      const unsigned char level = tiePointScaleLevel(point);
      color = osg::Vec4ub(level, level, level, 255);
      return true;
    }
    case kTiePointViewCount: {
      const std::vector<osg::Vec4ub>& table = viewCountColors();
      color = table.empty() ? osg::Vec4ub(0, 0, 0, 255)
                            : table[std::min<size_t>(point.views.size(), 6) % table.size()];
      return true;
    }
    default:
      return false;
  }
}

void logBadPointProjection() { LOG_WARN("Bad point projection"); }

void TiePointScaleRange::add(const TiePoint& point) {
  for (const TiePointView& view : point.views) {
    smallest = std::min(smallest, view.scale);
    largest = std::max(largest, view.scale);
  }
}

void TiePointScaleRange::log() const {
  LOG_INFO("Smallest scale = " << smallest);
  LOG_INFO("Largest scale = " << largest);
}

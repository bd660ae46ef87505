#pragma once
// A navigation log (one entry per photo position) as points in the 3D view:
// one point per entry at its position (minus the world offset when "Offset
// to origin" is on); the current camera's point cyan, selected points
// green, the others black. Built for the photos' EXIF GPS positions and for
// merged and converted navigation logs; writes its log as ".navcsv".
//
// Invariant after setLayerGpsArray with a log: vertex, colour and selection
// flag i belong to entry i and the point set lists 0 .. n-1. A missing
// position is drawn at the last present one before it (the first present
// one for leading entries, (0, 0, 0) when none is present). GUI thread only.

#include "core/BPath.h"
#include "layers/SelectableGeometry.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace osg {
class Point;
}
class NavigationLog;

class LayerCameraCloud : public SelectableGeometry {
  Q_OBJECT

 public:
  // An empty layer (no log): per-vertex colours, no normals, a point set
  // and a point size following the host's setting; recoloured when the
  // current camera changes.
  LayerCameraCloud(bool dynamic, bool editable);
  ~LayerCameraCloud() override;

  // Stores the log (shared) and, when it is not null, rebuilds the points
  // from it; a null log leaves the points as they were.
  void setLayerGpsArray(std::shared_ptr<NavigationLog> log);
  std::shared_ptr<NavigationLog> getNavigationLog() const { return navigationLog; }
  float getPointSize() const;

  // ("Navigation Csv (*.navcsv)", ".navcsv"), then the selectable
  // geometry's types.
  void getSaveTypes(std::vector<std::pair<QString, std::string>>& saveTypes) override;
  using SelectableGeometry::saveAs;
  // ".navcsv" (any case): INFO "Saving as .navcsv file: <file>", then the
  // log's own writer (ERROR "Layer has no Navigation log" and false without
  // a log); other formats as selectable geometry.
  bool saveAs(BPath filename, std::string format) override;

  // The base report, then "Image: <file>" and, for a GPS log with a frame,
  // the position as longitude, latitude and height, local, local cartesian,
  // back to geodetic and in the log's frame.
  void selectedOne(size_t index) override;

  using SelectableGeometry::copyFrom;

 protected:
  // The log's frame (null without a log or frame).
  std::shared_ptr<GeographicCoordinateFrame> readCoordinateFrame() const override;

 public slots:
  // The current camera cyan (selected or not), else selected green, else
  // black; then announces the selection change. Counts out of step: ERROR
  // "LayerCameraCloud::updateDisplayedColors. Array size mismatch. ..." and
  // nothing else.
  void updateDisplayedColors() override;
  void updatePointSize();
  // Removes the listed log entries and their points; nothing unless
  // editable with a log.
  void deleteIndices(std::vector<size_t> indicesToDelete) override;
  // Appends another camera-position layer's log (NavigationLog::join) and
  // rebuilds from the longer log. False, nothing changed, otherwise.
  bool copyFrom(const LayerSimpleGeometry* layer) override;

 private:
  osg::Point* pointAttribute = nullptr;  // owned by the node's state set
  std::shared_ptr<NavigationLog> navigationLog;
};

#pragma once
// One GPS track (GpsArray) in the 3D view: one point per fix at its
// position in the track's frame (minus the world offset when "Offset to
// origin" is on), green where the camera was triggered, black elsewhere and
// red while selected. The display items "Triggered" and "Untriggered" show
// or hide the two kinds (the drawn point set lists only the shown fixes;
// the vertices stay). The track is shared: the camera layer reads it
// through getGpsArray.
//
// Invariant after every rebuild (update): vertex, colour and selection flag
// i belong to fix i, and there are as many vertices as fixes. A fix without
// a frame position is drawn at the last positioned fix before it (the first
// positioned fix for leading ones, (0, 0, 0) when none has a position).
//
// Saved as a ".pos" file; ".navcsv" is offered but refused (no GPS track is
// written as a navigation log). GUI thread only.

#include "core/BPath.h"
#include "core/SignaledValues.h"
#include "layers/SelectableGeometry.h"
#include "layers/results/GpsTrackLayer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace osg {
class Point;
}
class GpsArray;
class QMenu;

class LayerGps : public SelectableGeometry, public GpsTrackLayer {
  Q_OBJECT

 public:
  // An empty layer (no track): per-vertex colours, no normals, a point
  // set, and a point size following the host's setting. Follows the
  // current camera (recolouring) and the two display items (rebuilding).
  LayerGps(bool dynamic, bool editable);
  ~LayerGps() override;

  // The shown track (shared, not copied); null when none.
  std::shared_ptr<GpsArray> getGpsArray() const override { return gpsArray; }
  // Shows `array` (shared) and rebuilds.
  void setGpsArray(std::shared_ptr<GpsArray> array);
  float getPointSize() const;

  // "Triggered", "Untriggered".
  std::vector<std::string> getDisplayItemNames() const override;
  // 0: the triggered fixes are shown; 1: the others; any other index false.
  bool isDisplayItemVisible(int index) const override;
  // Sets item 0 or 1 (a change rebuilds); other indices are ignored.
  void setDisplayItemVisible(int index, bool visible) override;

  // ("Navigation Csv (*.navcsv)", ".navcsv"), ("Position File (*.pos)",
  // ".pos"), then the selectable geometry's types.
  void getSaveTypes(std::vector<std::pair<QString, std::string>>& saveTypes) override;
  using SelectableGeometry::saveAs;
  // ".pos" (any case): the track's ".pos" file (false without a track);
  // ".navcsv": INFO "Saving as .navcsv file: <file>", ERROR "Unable to save
  // .navcsv", false, nothing written; other formats as selectable geometry.
  bool saveAs(BPath filename, std::string format) override;

  // The submenu "Gps": "Merge triggered times", "Delete non-trigered
  // points", "Convert Ellipsoid Height to Height above Geoid".
  void addLayerActions(QMenu* menu) override;

  // The base report, then the fix's time (with " (triggered)"), direction
  // and speed when it has a frame position.
  void selectedOne(size_t index) override;

  using SelectableGeometry::copyFrom;

 protected:
  // The track's frame (null without a track).
  std::shared_ptr<GeographicCoordinateFrame> readCoordinateFrame() const override;

 public slots:
  // Rebuilds vertices, drawn point set, selection length and colours from
  // the track; nothing without one. Marks the layer modified.
  void update();
  // Selected red, triggered green, others black; then announces the
  // selection change. Counts out of step: ERROR "Array size mismatch. ..."
  // and nothing else.
  void updateDisplayedColors() override;
  void updatePointSize();
  // Removes the listed fixes and their vertices; nothing unless editable
  // with a track.
  void deleteIndices(std::vector<size_t> indicesToDelete) override;
  // Appends another GPS layer's track (frames of the same name) and its
  // points, then rebuilds. False, nothing changed, otherwise.
  bool copyFrom(const LayerSimpleGeometry* layer) override;
  // Reads the file into a new track: converted into the current batch's
  // frame, else into "UTM (automatic zone)"; sets the world offset from the
  // fixes' mean when none is set and some fix has a frame position (NMEA:
  // z 0; ".pos": the mean z). Shows it, not modified. False, the layer as it
  // was, when the file cannot be read.
  bool loadNmea(BPath filename);
  bool loadPos(BPath filename);
  // mergeTriggeredTimesFrom every other GPS layer of the layer list, in
  // list order.
  void mergeTriggeredTimes();
  // Inserts an interpolated trigger fix at each time of `from`'s triggered
  // fixes that this track brackets; INFO "<n> new trigger points created".
  // False when either layer has no track.
  bool mergeTriggeredTimesFrom(const LayerGps& from);
  // Keeps the triggered fixes only, then rebuilds; nothing without a track.
  void deleteNonTriggeredPoints();
  // Heights above the current geoid, then rebuilds; nothing without a track.
  void convertEllipsoidHeightToHeightAboveGeoid();

 private:
  bool load(const BPath& filename, bool isPos);

  osg::Point* pointAttribute = nullptr;  // owned by the node's state set
  std::shared_ptr<GpsArray> gpsArray;
  SignaledBool showTriggered{true};
  SignaledBool showUntriggered{true};
};

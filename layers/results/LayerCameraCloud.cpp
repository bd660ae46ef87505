/*
 * Keeps a point geometry in step with a shared navigation log. setLayerGpsArray rebuilds the
 * vertices, colours, point indices and selection flags from the log's positions. Deleting and
 * joining change the log's entries first and then the points, so that index i keeps meaning entry
 * i. Colours are derived from the host's current camera index and the selection flags, so
 * updateDisplayedColors must run after either one changes. Selecting a point logs its photo file
 * and, for a GPS log with a geographic frame, the position converted through several frames.
 */
#include "layers/results/LayerCameraCloud.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/SignaledValues.h"
#include "georef/LocalCartesianFrame.h"
#include "georef/NavigationLogGps.h"
#include "layers/LayerModelHost.h"
#include "layers/results/PositionLayerSetup.h"
#include "layers/results/ResultLayersHost.h"
#include "pointcloud/PointCloudHost.h"

#include <osg/Geometry>
#include <osg/Point>

#include <iomanip>
#include <sstream>

namespace {

// These colours are used by role: the current camera's point, a selected point, and every other
// point (opaque black).
const osg::Vec4ub kCurrentColor(0, 255, 255, 255);
const osg::Vec4ub kSelectedColor(0, 255, 0, 255);
const osg::Vec4ub kOtherColor(0, 0, 0, 255);


// "(x, y, z)" with 12 digits after the point.
std::string fixed12(const Eigen::Vector3d& p) {
  std::ostringstream text;
  // The opening parenthesis is part of the caller's log text, so only the closing one is written
  // here.
  text << std::fixed << std::setprecision(12) << p.x() << ", " << p.y() << ", " << p.z() << ")";
  return text.str();
}

}  // namespace

LayerCameraCloud::LayerCameraCloud(bool dynamic, bool editable) : SelectableGeometry(dynamic, editable) {
  node = createNode(true, false, GL_POINTS);
  // The point attribute pointer is kept so that getPointSize and updatePointSize can reach it
  // without searching the state set.
  pointAttribute = attachPointSize(*node, *this);
}

LayerCameraCloud::~LayerCameraCloud() = default;

float LayerCameraCloud::getPointSize() const { return pointAttribute->getSize(); }

void LayerCameraCloud::updatePointSize() { pointAttribute->setSize(resultLayersHost().pointSize().value()); }

void LayerCameraCloud::setLayerGpsArray(std::shared_ptr<NavigationLog> log) {
  navigationLog = std::move(log);
  if (!navigationLog) return;
  osg::Vec3Array* vertices = getVertices();
  osg::Vec4ubArray* colors = getColorArray();
  osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS);
  // Without the node's arrays nothing is rebuilt, although the log has already been stored above.
  if (!vertices || !colors || !points) return;

  const std::vector<Eigen::Vector3d>& positions = navigationLog->positions;
  const size_t n = positions.size();
  // The fallback starts at the first present position, so leading entries without a position sit
  // there rather than at the origin. For example, {missing, P1, missing, P2} is drawn at P1, P1,
  // P1, P2.
  Eigen::Vector3d fallback = Eigen::Vector3d::Zero();
  for (const Eigen::Vector3d& position : positions)
    if (NavigationLog::isPositionPresent(position)) {
      fallback = position;
      break;
    }

  // Every array takes length n. Existing selection flags below n are kept, and new colours start
  // as transparent zeros until updateDisplayedColors sets them at the end.
  vertices->resize(n, osg::Vec3(0, 0, 0));
  colors->resize(n, osg::Vec4ub(0, 0, 0, 0));
  points->resize(n);
  selection.resize(n, false);
  // Per-vertex attributes are resized only when the layer already has some, so a layer without
  // attributes stays without them.
  if (!vertexAttributes.entries().empty()) vertexAttributes.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // Each present position becomes the new fallback, so a gap repeats the last present position
    // before it.
    if (NavigationLog::isPositionPresent(positions[i])) fallback = positions[i];
    (*vertices)[i] = positionToVertex(fallback);
    (*points)[i] = GLuint(i);
  }
  // The vertex, colour and primitive arrays and the bound are all marked changed before
  // recolouring, so the view picks up the new point count.
  dirtyVertices();
  dirtyColors();
  dirtyPrimitives(GL_POINTS);
  dirtyBound();
  updateDisplayedColors();
}

void LayerCameraCloud::updateDisplayedColors() {
  if (!getGeometry()) return;
  // Returns null when the colour count is out of step with the geometry; the passed text begins
  // that error message.
  osg::Vec4ubArray* colors = colorsInStep(*this, "LayerCameraCloud::updateDisplayedColors. ");
  if (!colors) return;
  const size_t colorCount = colors->size();
  // A negative index matches no point, so, for example, -1 leaves every point green or black.
  const int current = resultLayersHost().currentCameraIndex();
  for (size_t i = 0; i < colorCount; ++i) {
    if (current >= 0 && size_t(current) == i)
      (*colors)[i] = kCurrentColor;
    else
      (*colors)[i] = selection[i] ? kSelectedColor : kOtherColor;
  }
  dirtyColors();
  // This is announced on each recolour, including one caused only by a change of current camera.
  layerModelHost().announceSelectionChanged();
}

void LayerCameraCloud::deleteIndices(std::vector<size_t> indicesToDelete) {
  if (!editable || !navigationLog) return;
  // The log entries are removed first, from the same indices widened to 64 bits. The base then
  // removes the matching vertices, so entry i and point i stay paired.
  navigationLog->removeEntries(std::vector<std::uint64_t>(indicesToDelete.begin(), indicesToDelete.end()));
  SelectableGeometry::deleteIndices(std::move(indicesToDelete));
}

bool LayerCameraCloud::copyFrom(const LayerSimpleGeometry* layer) {
  // Only another camera cloud with a log can be joined, and this layer needs a log of its own too.
  const auto* other = dynamic_cast<const LayerCameraCloud*>(layer);
  if (!other || !navigationLog || !other->navigationLog) return false;
  if (other->navigationLog == navigationLog) {
    // The same log: join a copy, as the join reads what it appends to.
    const std::shared_ptr<NavigationLog> copy =
        std::dynamic_pointer_cast<NavigationLogGps>(navigationLog)
            ? std::shared_ptr<NavigationLog>(std::make_shared<NavigationLogGps>(
                  static_cast<const NavigationLogGps&>(*navigationLog)))
            : nullptr;
    // Only a GPS log can be copied here, so a same-log join of any other kind is refused. The copy
    // holds the entries from before the join, so they are appended exactly once.
    if (!copy || !navigationLog->join(*copy)) return false;
  } else if (!navigationLog->join(*other->navigationLog)) {
    return false;
  }
  if (!SelectableGeometry::copyFrom(layer)) return false;
  // Rebuilds from the log, so that points, colours and selection flags match the joined entry
  // count.
  setLayerGpsArray(navigationLog);
  return true;
}

std::shared_ptr<GeographicCoordinateFrame> LayerCameraCloud::readCoordinateFrame() const {
  // The frame is reachable only through a GPS log; other kinds of log yield null.
  const auto* gpsLog = dynamic_cast<const NavigationLogGps*>(navigationLog.get());
  return gpsLog ? gpsLog->frame : nullptr;
}

void LayerCameraCloud::selectedOne(size_t index) {
  SelectableGeometry::selectedOne(index);
  // The base report always runs first. The extra report needs an entry at index, and a missing
  // file name prints as an empty path.
  if (!navigationLog || index >= navigationLog->entryCount()) return;
  const BPath fileName = index < navigationLog->fileNames.size() ? navigationLog->fileNames[index] : BPath();
  LOG_INFO("Image: " << quotedPathForLog(fileName));

  // Without a GPS log or its frame, only the file name is logged.
  const auto* gpsLog = dynamic_cast<const NavigationLogGps*>(navigationLog.get());
  if (!gpsLog || !gpsLog->frame) return;
  const GeographicCoordinateFrame& frame = *gpsLog->frame;
  const Eigen::Vector3d position = navigationLog->positions[index];
  const Eigen::Vector3d origin = globalOffsetOrZero();
  const Eigen::Vector3d geodetic = frame.toGeodetic(position);
  LOG_INFO("Lon Lat Elev = (" << fixed12(geodetic));
  LOG_INFO("Local = (" << fixed12(position - origin));
  // The local cartesian frame is anchored at the geodetic position of the world offset point,
  // taken through the log's frame.
  const LocalCartesianFrame local(frame.toGeodetic(origin));
  const Eigen::Vector3d cartesian = local.toFrame(geodetic);
  LOG_INFO("Local Cartesian = (" << fixed12(cartesian));
  // This is a round trip: geodetic to local cartesian and back, then into the log's frame. The
  // last two lines can be compared with the first geodetic line and the log's own position.
  const Eigen::Vector3d backToGeodetic = local.toGeodetic(cartesian);
  LOG_INFO("Lon Lat Elev = (" << fixed12(backToGeodetic));
  LOG_INFO("Enu = (" << fixed12(frame.toFrame(backToGeodetic)));
}

void LayerCameraCloud::getSaveTypes(std::vector<std::pair<QString, std::string>>& saveTypes) {
  saveTypes.emplace_back("Navigation Csv (*.navcsv)", ".navcsv");
  SelectableGeometry::getSaveTypes(saveTypes);
}

bool LayerCameraCloud::saveAs(BPath filename, std::string format) {
  if (!equalsIgnoringCase(format, ".navcsv")) return SelectableGeometry::saveAs(std::move(filename), std::move(format));
  LOG_INFO("Saving as .navcsv file: " << quotedPathForLog(filename));
  if (!navigationLog) {
    LOG_ERROR("Layer has no Navigation log");
    return false;
  }
  // The log's writer gets the path as given; the layer's points and offset play no part in the
  // file.
  return navigationLog->write(filename);
}

/*
 * Shows a GPS track (a GpsArray) as a point layer. Every fix gets a vertex, but only fixes whose
 * kind is switched on by the "Triggered" and "Untriggered" display items are drawn. update()
 * rebuilds the vertices, the drawn index list and the selection length from the track, then
 * recolours. Each command that changes the track ends in it: load, append, merge, deletion,
 * trimming and height conversion. Loading also gives a frameless track a coordinate frame and sets
 * the host's global offset when it has none.
 */
#include "layers/results/LayerGps.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "georef/GpsArray.h"
#include "layers/LayerModelHost.h"
#include "layers/results/PositionLayerSetup.h"
#include "layers/results/ResultLayersHost.h"
#include "pointcloud/PointCloudHost.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <osg/Geometry>
#include <osg/Point>

#include <algorithm>

namespace {

// In updateDisplayedColors the selection colour wins over the triggered colour.
const osg::Vec4ub kSelectedGpsColor(255, 0, 0, 255);
const osg::Vec4ub kTriggeredColor(0, 255, 0, 255);
const osg::Vec4ub kOtherGpsColor(0, 0, 0, 255);


}  // namespace

LayerGps::LayerGps(bool dynamic, bool editable) : SelectableGeometry(dynamic, editable) {
  node = createNode(true, false, GL_POINTS);
  pointAttribute = attachPointSize(*node, *this);
  // Either toggle rebuilds the drawn index list; the vertices themselves stay.
  connect(&showTriggered, SIGNAL(valueChanged(bool)), this, SLOT(update()));
  connect(&showUntriggered, SIGNAL(valueChanged(bool)), this, SLOT(update()));
}

LayerGps::~LayerGps() = default;

void LayerGps::setGpsArray(std::shared_ptr<GpsArray> array) {
  gpsArray = std::move(array);
  update();
}

float LayerGps::getPointSize() const { return pointAttribute->getSize(); }

// The size comes from the host's shared point size, not from this layer.
void LayerGps::updatePointSize() { pointAttribute->setSize(resultLayersHost().pointSize().value()); }

std::vector<std::string> LayerGps::getDisplayItemNames() const { return {"Triggered", "Untriggered"}; }

bool LayerGps::isDisplayItemVisible(int index) const {
  if (index == 0) return showTriggered.value();
  if (index == 1) return showUntriggered.value();
  return false;
}

void LayerGps::setDisplayItemVisible(int index, bool visible) {
  if (index == 0) showTriggered.set(visible);
  if (index == 1) showUntriggered.set(visible);
}

void LayerGps::update() {
  if (!gpsArray) return;
  osg::Vec3Array* vertices = getVertices();
  osg::Vec4ubArray* colors = getColorArray();
  osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS);
  if (!vertices || !colors || !points) return;

  const std::vector<GpsFix>& fixes = gpsArray->fixes;
  const size_t n = fixes.size();
  // A fix without a frame position is placed at the last earlier positioned fix. Before any such
  // fix it goes to the first positioned one, and with none at all to the origin. Example: fixes A
  // (none), B (p), C (none), D (q) are drawn at p, p, p, q.
  Eigen::Vector3d fallback = Eigen::Vector3d::Zero();
  const auto firstPositioned =
      std::find_if(fixes.begin(), fixes.end(), [](const GpsFix& fix) { return fix.hasFramePosition; });
  if (firstPositioned != fixes.end()) fallback = firstPositioned->framePosition;

  vertices->resize(n, osg::Vec3(0, 0, 0));
  colors->resize(n, osg::Vec4ub(0, 0, 0, 0));
  points->clear();
  // Resizing keeps existing flags for the first entries, and new fixes start unselected; vertex
  // attributes are resized only when there are any.
  selection.resize(n, false);
  if (!vertexAttributes.entries().empty()) vertexAttributes.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const GpsFix& fix = fixes[k];
    if (fix.hasFramePosition) fallback = fix.framePosition;
    (*vertices)[k] = positionToVertex(fallback);
    // Hidden fixes keep their vertex, so vertex k always stays fix k; only the drawn index list
    // leaves them out.
    if (fix.triggered ? showTriggered.value() : showUntriggered.value()) points->push_back(GLuint(k));
  }
  dirtyVertices();
  dirtyColors();
  dirtyPrimitives(GL_POINTS);
  dirtyBound();
  updateDisplayedColors();
}

void LayerGps::updateDisplayedColors() {
  if (!getGeometry()) return;
  osg::Vec4ubArray* colors = colorsInStep(*this, "");
  if (!colors) return;
  const size_t colorCount = colors->size();
  const size_t fixCount = gpsArray ? gpsArray->fixes.size() : 0;
  // Entries past the track's end, guarded by fixCount, get the plain colour.
  for (size_t i = 0; i < colorCount; ++i) {
    if (selection[i])
      (*colors)[i] = kSelectedGpsColor;
    else if (i < fixCount && gpsArray->fixes[i].triggered)
      (*colors)[i] = kTriggeredColor;
    else
      (*colors)[i] = kOtherGpsColor;
  }
  dirtyColors();
  layerModelHost().announceSelectionChanged();
}

void LayerGps::deleteIndices(std::vector<size_t> indicesToDelete) {
  // The track is edited first and the geometry after, so both drop the same indices before
  // update() rebuilds the drawn list.
  if (!editable || !gpsArray) return;
  gpsArray->deleteIndices(indicesToDelete);
  SelectableGeometry::deleteIndices(std::move(indicesToDelete));
  // The drawn set lists only the shown fixes, which the deletion renumbered.
  update();
}

bool LayerGps::copyFrom(const LayerSimpleGeometry* layer) {
  const auto* other = dynamic_cast<const LayerGps*>(layer);
  if (!other || !other->gpsArray || !gpsArray) return false;
  const GpsArray appended = *other->gpsArray;  // a copy: the other may share this track
  // The track is extended before the base geometry copy; setGpsArray then rebuilds from the joined
  // track.
  if (!gpsArray->append(appended)) return false;
  if (!SelectableGeometry::copyFrom(layer)) return false;
  setGpsArray(gpsArray);
  return true;
}

std::shared_ptr<GeographicCoordinateFrame> LayerGps::readCoordinateFrame() const {
  return gpsArray ? gpsArray->frame : nullptr;
}

bool LayerGps::load(const BPath& filename, bool isPos) {
  auto array = std::make_shared<GpsArray>();
  if (!(isPos ? array->loadPos(filename) : array->loadNmea(filename))) return false;
  // A track loaded without a frame takes the host's current frame, and otherwise UTM with an
  // automatic zone.
  if (!array->frame) {
    if (GeographicCoordinateFramePtr frame = pointCloudHost().currentCoordinateFrame())
      array->setFrame(frame);
    else
      array->setFrameByName("UTM (automatic zone)");
  }
  // The offset comes from the converted fixes only: a track without them
  // leaves it unset for the next layer to fix.
  const bool converted =
      std::any_of(array->fixes.begin(), array->fixes.end(), [](const GpsFix& fix) { return fix.hasFramePosition; });
  // A POS track sets the offset from its mean in all three axes; an NMEA track only sets it
  // horizontally, with height 0.
  if (!layerModelHost().hasGlobalOffset() && converted) {
    const Eigen::Vector3d mean = array->meanFramePosition();
    pointCloudHost().setGlobalOffset(isPos ? mean : Eigen::Vector3d(mean.x(), mean.y(), 0.0));
  }
  setGpsArray(array);
  // A fresh load counts as unmodified even though setGpsArray rebuilt the geometry.
  modified = false;
  return true;
}

bool LayerGps::loadNmea(BPath filename) { return load(filename, false); }

bool LayerGps::loadPos(BPath filename) { return load(filename, true); }

void LayerGps::mergeTriggeredTimes() {
  const std::vector<std::shared_ptr<Layer>> layers = pointCloudHost().layers();
  // Every other GPS layer in the host's list is merged in; the layer itself is skipped.
  for (const std::shared_ptr<Layer>& layer : layers) {
    const auto* other = dynamic_cast<const LayerGps*>(layer.get());
    if (other && other != this) mergeTriggeredTimesFrom(*other);
  }
}

bool LayerGps::mergeTriggeredTimesFrom(const LayerGps& from) {
  if (!from.gpsArray || !gpsArray) return false;
  // The times first: `from` may share this track, which grows below.
  std::vector<boost::posix_time::ptime> times;
  // Only triggered fixes that carry a time are taken.
  for (const GpsFix& fix : from.gpsArray->fixes)
    if (fix.triggered && fix.hasTime()) times.push_back(fix.reading.gpsUtcTime);
  int count = 0;
  for (const boost::posix_time::ptime& time : times)
    if (gpsArray->addTriggeredPointAtTime(time)) ++count;
  // Rebuilds only when the track accepted at least one time. Returns true even when none was
  // added, and false only when either track is missing.
  if (count > 0) setGpsArray(gpsArray);
  LOG_INFO(count << " new trigger points created");
  return true;
}

void LayerGps::deleteNonTriggeredPoints() {
  if (!gpsArray) return;
  gpsArray->deleteNonTriggeredPoints();
  update();
}

void LayerGps::convertEllipsoidHeightToHeightAboveGeoid() {
  if (!gpsArray) return;
  gpsArray->convertEllipsoidHeightToHeightAboveGeoid();
  update();
}

void LayerGps::selectedOne(size_t index) {
  SelectableGeometry::selectedOne(index);
  // The base reaction runs first; details are logged only for a fix with a frame position.
  if (!gpsArray || index >= gpsArray->fixes.size()) return;
  const GpsFix& fix = gpsArray->fixes[index];
  if (!fix.hasFramePosition) return;
  // Without a time the log line shows an empty time.
  const std::string time = fix.hasTime() ? boost::posix_time::to_simple_string(fix.reading.gpsUtcTime) : "";
  LOG_INFO("Point " << index << ": " << time << (fix.triggered ? " (triggered)" : ""));
  LOG_INFO("Direction " << fix.reading.orientationReading.z());
  LOG_INFO("Speed " << fix.reading.speed);
}

void LayerGps::getSaveTypes(std::vector<std::pair<QString, std::string>>& saveTypes) {
  saveTypes.emplace_back("Navigation Csv (*.navcsv)", ".navcsv");
  saveTypes.emplace_back("Position File (*.pos)", ".pos");
  SelectableGeometry::getSaveTypes(saveTypes);
}

bool LayerGps::saveAs(BPath filename, std::string format) {
  // Formats match regardless of case. A .pos save needs a track, .navcsv is refused with an error,
  // and every other format goes to the base.
  if (equalsIgnoringCase(format, ".pos")) return gpsArray && gpsArray->savePos(filename);
  if (equalsIgnoringCase(format, ".navcsv")) {
    LOG_INFO("Saving as .navcsv file: " << quotedPathForLog(filename));
    LOG_ERROR("Unable to save .navcsv");
    return false;
  }
  return SelectableGeometry::saveAs(std::move(filename), std::move(format));
}

void LayerGps::addLayerActions(QMenu* menu) {
  PointCloudHost& host = pointCloudHost();
  // Without a submenu no actions are added.
  QMenu* submenu = host.addSubMenu(menu, tr("Gps"));
  if (!submenu) return;
  host.createAction(this, tr("Merge triggered times"), tr("Merge triggered times from other selected Gps layers"),
                    this, SLOT(mergeTriggeredTimes()), submenu);
  host.createAction(this, tr("Delete non-trigered points"), tr("Delete non-triggered gps points"), this,
                    SLOT(deleteNonTriggeredPoints()), submenu);
  host.createAction(this, tr("Convert Ellipsoid Height to Height above Geoid"),
                    tr("Convert Ellipsoid Height to Height above Geoid"), this,
                    SLOT(convertEllipsoidHeightToHeightAboveGeoid()), submenu);
}

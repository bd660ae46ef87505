/*
 * Draws the cameras of a batch's scene as points, frustums and lines, rebuilding everything from
 * the scene in updateCameras. One toggle per display item chooses what appears, and a toggle
 * change, a frustum resize, or a current-camera or batch signal each triggers a full rebuild. Each
 * drawn point records its scene camera in vertexCameraIndices, so pushSelectionToScene can map
 * point selection back to cameras. That push must come before a rebuild, which recolours from
 * camera.selected. Frustums and direction lines go to one line set and connectivity lines to a
 * separate blended one; both are attached to the main camera and detached in the destructor.
 */
#include "layers/results/LayerCameras.h"

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/PromptService.h"
#include "core/SignaledValues.h"
#include "georef/GpsArray.h"
#include "layers/LayerModelHost.h"
#include "layers/LineModifier.h"
#include "layers/MainCameraNodes.h"
#include "layers/results/GpsTrackLayer.h"
#include "layers/results/ResultLayersHost.h"
#include "pointcloud/LayerBatch.h"
#include "pointcloud/PointCloudHost.h"
#include "scene/Scene.h"

#include <osg/Geometry>
#include <osg/StateSet>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Display item names in DisplayItem order; this array and the defaults below must stay in step
// with that enum.
const char* const kDisplayItemNames[LayerCameras::kDisplayItemCount] = {
    "Initial Position",     "Initial Frustum", "Refined Position",  "Refined Frustum",
    "Initial-Refined line", "Connectivity",    "Initial Direction", "Gps Position"};
// By default the initial and refined positions, the refined frustums and the initial-refined line
// are shown.
const bool kDisplayItemDefaults[LayerCameras::kDisplayItemCount] = {true,  false, true,  true,
                                                                     true,  false, false, false};

const osg::Vec4ub kBlack(0, 0, 0, 255);
const osg::Vec4ub kRed(255, 0, 0, 255);
const osg::Vec4ub kGreen(0, 255, 0, 255);
const osg::Vec4ub kBlue(0, 0, 255, 255);
const osg::Vec4ub kYellow(255, 255, 0, 255);
const osg::Vec4ub kCyan(0, 255, 255, 255);

// The photos' camera times are local clock times, 13 hours ahead of the
// tracks' UTC times.
const boost::posix_time::time_duration kCameraClockAhead = boost::posix_time::hours(13);

// Narrows each coordinate to float for the scene graph.
osg::Vec3 toVec3(const Eigen::Vector3d& p) { return osg::Vec3(float(p.x()), float(p.y()), float(p.z())); }

// A two-point line, both ends in `color`; without colour it takes the line
// set's default.
void addLine(std::vector<LineArrays>& lines, const Eigen::Vector3d& a, const Eigen::Vector3d& b,
             const osg::Vec4ub* color) {
  LineArrays line;
  line.vertices->push_back(toVec3(a));
  line.vertices->push_back(toVec3(b));
  if (color) {
    line.colors->push_back(*color);
    line.colors->push_back(*color);
  }
  lines.push_back(line);
}

// The frustum of a camera at `centre` (layer coordinates) with rotation
// `worldToCamera`, seen through `intrinsics`: the four edges from the centre
// to the image corners at depth `size`, the image outline, an up mark and
// the three camera axes (x red, image up green, viewing direction blue).
void addFrustum(std::vector<LineArrays>& lines, const Eigen::Vector3d& centre, const Eigen::Matrix3d& worldToCamera,
                const Intrinsics& intrinsics, double size, const osg::Vec4ub& color) {
  // A rotation is orthonormal, so its transpose is its inverse and maps camera axes into layer
  // axes.
  const Eigen::Matrix3d cameraToWorld = worldToCamera.transpose();
  const double w = intrinsics.width, h = intrinsics.height;
  const Eigen::Vector2d pixels[4] = {{0, 0}, {w, 0}, {0, h}, {w, h}};  // TL, TR, BL, BR
  Eigen::Vector3d corners[4];
  for (int c = 0; c < 4; ++c) {
    const Eigen::Vector2d n = intrinsics.pixelToNormalised(pixels[c]);  // y up
    // The normalised point is y-up while camera y points down, so y is negated. Depth 1 scaled by
    // size puts each corner on the plane at distance size along the viewing axis.
    corners[c] = centre + size * (cameraToWorld * Eigen::Vector3d(n.x(), -n.y(), 1.0));
  }
  for (const Eigen::Vector3d& corner : corners) addLine(lines, centre, corner, &color);

  LineArrays outline;
  // The order 0, 1, 3, 2, 0 walks TL, TR, BR, BL and closes the loop. A single colour serves the
  // whole strip.
  for (int c : {0, 1, 3, 2, 0}) outline.vertices->push_back(toVec3(corners[c]));
  outline.colors->push_back(color);
  lines.push_back(outline);

  // Image up is camera -y, which matches the corner flip above.
  const Eigen::Vector3d up = cameraToWorld * Eigen::Vector3d(0, -1, 0);
  const Eigen::Vector3d topMiddle = 0.5 * (corners[0] + corners[1]);
  // The up mark runs from the middle of the top edge, 0.3 of the size along image up.
  addLine(lines, topMiddle, topMiddle + 0.3 * size * up, &color);

  addLine(lines, centre, centre + size * (cameraToWorld * Eigen::Vector3d(1, 0, 0)), &kRed);
  addLine(lines, centre, centre + size * up, &kGreen);
  addLine(lines, centre, centre + size * (cameraToWorld * Eigen::Vector3d(0, 0, 1)), &kBlue);
}

}  // namespace

LayerCameras::LayerCameras(LayerBatch* batch, bool dynamic, bool editable)
    : LayerPointCloud(true, false, dynamic, editable), batch_(batch) {
  for (int i = 0; i < kDisplayItemCount; ++i) {
    // The toggles are children of this object, and any change rebuilds the whole drawing.
    toggles[i] = new SignaledBool(kDisplayItemDefaults[i], this);
    connect(toggles[i], &SignaledBool::valueChanged, this, &LayerCameras::updateCameras);
  }
  lineSet = new LineModifier;
  connectivityLineSet = new LineModifier;
  for (LineModifier* lines : {lineSet.get(), connectivityLineSet.get()}) {
    // Each line set starts with one empty line and is updated once before being attached to the
    // main camera.
    lines->lines.assign(1, LineArrays());
    lines->update();
    addToMainCamera(lines);
  }
  // Connectivity lines carry alpha that grows with the shared-point count, so they need blending
  // and the transparent bin.
  osg::StateSet* state = connectivityLineSet->getOrCreateStateSet();
  state->setMode(GL_BLEND, osg::StateAttribute::ON);
  state->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);

  // String-based connections go through the controller's QObject. Without a controller, camera and
  // batch changes do not refresh the layer.
  if (QObject* controller = resultLayersHost().controllerObject()) {
    connect(controller, SIGNAL(currentCameraChanged(int)), this, SLOT(updateCameras()));
    connect(controller, SIGNAL(batchesChanged()), this, SLOT(updateCameras()));
  }
}

LayerCameras::~LayerCameras() {
  // The line sets hang under the main camera rather than under the layer's node, so they must be
  // detached explicitly.
  removeFromEveryParent(lineSet.get());
  removeFromEveryParent(connectivityLineSet.get());
}

// --- Display items, menus and the wheel ------------------------------------------------

std::vector<std::string> LayerCameras::getDisplayItemNames() const {
  return std::vector<std::string>(std::begin(kDisplayItemNames), std::end(kDisplayItemNames));
}

bool LayerCameras::isDisplayItemVisible(int index) const {
  // Out-of-range indices read as hidden instead of indexing past the toggles.
  return index >= 0 && index < kDisplayItemCount && toggles[index]->value();
}

void LayerCameras::setDisplayItemVisible(int index, bool visible) {
  if (index >= 0 && index < kDisplayItemCount) toggles[index]->set(visible);
}

bool LayerCameras::handleMouseWheel(int displayItemIndex, float amount) {
  if (displayItemIndex != kInitialFrustum && displayItemIndex != kRefinedFrustum) return false;
  // Only the frustum items react. Each wheel unit scales the size by 1.2: amount 2 gives 1.44
  // times, and amount -1 divides by 1.2.
  frustumSize *= std::pow(1.2, double(amount));
  updateCameras();
  return true;
}

namespace {

struct FrustumCommand {
  const char* text;
  const char* slot;
};
const FrustumCommand kFrustumCommands[] = {
    {"Increase frustum size", SLOT(increaseFrustumSize())},
    {"Decrease frustum size", SLOT(decreaseFrustumSize())},
    {"Set frustum size", SLOT(setFrustumSize())},
};

}  // namespace

bool LayerCameras::fillContextMenu(int displayItemIndex, QMenu* menu) {
  // Only the two frustum items get these commands; any other index returns false with the menu
  // unchanged.
  if (displayItemIndex != kInitialFrustum && displayItemIndex != kRefinedFrustum) return false;
  for (const FrustumCommand& command : kFrustumCommands)
    pointCloudHost().createAction(this, tr(command.text), tr(command.text), this, command.slot, menu);
  return true;
}

void LayerCameras::addLayerActions(QMenu* menu) {
  LayerPointCloud::addLayerActions(menu);
  PointCloudHost& host = pointCloudHost();
  QMenu* submenu = host.addSubMenu(menu, "Cameras");
  // Without a submenu, neither the frustum commands nor the GPS command are offered.
  if (!submenu) return;
  for (const FrustumCommand& command : kFrustumCommands)
    host.createAction(this, tr(command.text), tr(command.text), this, command.slot, submenu);
  const QString improve = tr("Improve GPS using other GpsArray layers");
  host.createAction(this, improve, improve, this, SLOT(improveGpsUsingGpsArrayLayers()), submenu);
}

void LayerCameras::increaseFrustumSize() {
  // Each step scales by 1.5, so increasing and then decreasing returns to the same size, up to
  // rounding.
  frustumSize *= 1.5;
  updateCameras();
}

void LayerCameras::decreaseFrustumSize() {
  frustumSize /= 1.5;
  updateCameras();
}

void LayerCameras::setFrustumSize() {
  double size = frustumSize;
  PromptForm form("Set frustum size", true);
  form.addDouble("Size", &size);
  // Cancelling keeps the old size and skips the rebuild.
  if (!promptService().askForm(form)) return;
  frustumSize = size;
  updateCameras();
}

// --- Selection ---------------------------------------------------------------------------

size_t LayerCameras::getNumCameras() const {
  // No batch or no scene counts as zero cameras.
  const std::shared_ptr<Scene> scene = batch_ ? batch_->getScene() : nullptr;
  return scene ? scene->cameras().size() : 0;
}

size_t LayerCameras::getNumCamerasSelected() const {
  const std::shared_ptr<Scene> scene = batch_ ? batch_->getScene() : nullptr;
  return scene ? scene->countSelectedCameras() : 0;
}

QString LayerCameras::getSelectionText() const {
  return QString("Selection: %1/%2 Cameras").arg(getNumCamerasSelected()).arg(getNumCameras());
}

// Every camera is cleared first, then any camera with a selected point is selected. A camera drawn
// as both an initial and a refined point is therefore selected when either point is.
void LayerCameras::pushSelectionToScene() {
  const std::shared_ptr<Scene> scene = batch_ ? batch_->getScene() : nullptr;
  if (!scene) return;
  std::vector<SceneCamera>& cameras = scene->cameras();
  for (SceneCamera& camera : cameras) camera.selected = false;
  // Only indices present in both arrays are read, and camera indices outside the scene are
  // skipped.
  const size_t n = std::min(selection.size(), vertexCameraIndices.size());
  for (size_t i = 0; i < n; ++i) {
    const int32_t camera = vertexCameraIndices[i];
    if (selection[i] && camera >= 0 && size_t(camera) < cameras.size()) cameras[size_t(camera)].selected = true;
  }
}

void LayerCameras::updateDisplayedColors() {
  // The scene is updated first, because the rebuild recolours points from camera.selected.
  pushSelectionToScene();
  updateCameras();
}

void LayerCameras::selectedOne(size_t index) {
  // Pushed before the base report, so the scene's selection already includes this point.
  pushSelectionToScene();
  LayerPointCloud::selectedOne(index);
  const std::shared_ptr<Scene> scene = batch_ ? batch_->getScene() : nullptr;
  // The host's current camera becomes the picked point's camera, whichever of that camera's points
  // was picked.
  if (scene && index < vertexCameraIndices.size()) resultLayersHost().setCurrentCamera(vertexCameraIndices[index]);
}

void LayerCameras::setVisible(bool visible) {
  LayerPointCloud::setVisible(visible);
  // The line sets sit outside the point node, so they are shown and hidden through their own node
  // masks.
  const osg::Node::NodeMask mask = visible ? ~osg::Node::NodeMask(0) : osg::Node::NodeMask(0);
  lineSet->setNodeMask(mask);
  connectivityLineSet->setNodeMask(mask);
}

bool LayerCameras::copyFrom(const LayerSimpleGeometry*) {
  // Drawn content comes only from the scene, so copying geometry in is refused.
  LOG_WARN("Can not copy to a LayerCameras");
  return false;
}

// Ignores the offset and rebuilds, which subtracts the current world offset again.
void LayerCameras::translate(const Eigen::Vector3d&) { updateCameras(); }

// --- Deleting photos -----------------------------------------------------------------------

void LayerCameras::deleteIndices(std::vector<size_t> indicesToDelete) {
  if (!batch_ || !editable || pointCloudHost().backgroundProcessRunning()) return;
  const std::shared_ptr<Scene> scene = batch_->getScene();
  if (!scene) return;
  // Points map to cameras: several points of one camera give duplicate photo indices, and points
  // without a camera are dropped.
  std::vector<size_t> photos;
  for (size_t index : indicesToDelete)
    if (index < vertexCameraIndices.size() && vertexCameraIndices[index] >= 0)
      photos.push_back(size_t(vertexCameraIndices[index]));
  // Once matches or tie points exist, cameras are only unestimated and kept. Photos are deleted
  // only before any matching.
  if (batch_->hasMatches() || !scene->tiePoints().empty()) {
    scene->unestimateCameras(photos);  // announces "batchesChanged" itself
    batch_->updateSfmLayer();
    return;
  }
  scene->deleteCameras(photos);
  // The current index is reset only when this batch is the current one, since later camera indices
  // shift after a deletion.
  if (pointCloudHost().currentBatch() == batch_) resultLayersHost().setCurrentCamera(-1);
  resultLayersHost().announceBatchesChanged();
}

// --- Positions from GPS tracks ---------------------------------------------------------------

void LayerCameras::improveGpsUsingGpsArrayLayers() {
  const std::vector<std::shared_ptr<Layer>> layers = pointCloudHost().layers();
  for (const std::shared_ptr<Layer>& layer : layers) {
    const auto* track = dynamic_cast<const GpsTrackLayer*>(layer.get());
    // Hidden track layers are skipped. Several visible tracks are applied in list order, so for
    // each camera the last track that covers its time wins.
    if (!track || !layer->isVisible()) continue;
    LOG_INFO("Using GpsLayer: " << layer->getName().toStdString());
    const std::shared_ptr<GpsArray> gps = track->getGpsArray();
    improveGpsUsingGpsArray(gps.get());
  }
}

void LayerCameras::improveGpsUsingGpsArray(const GpsArray* gps) {
  if (!gps || !batch_) return;
  const std::shared_ptr<Scene> scene = batch_->getScene();
  if (!scene) return;
  const GeographicCoordinateFramePtr& sceneFrame = scene->frame();
  // A track in another frame goes through geodetic coordinates.
  const bool convert = sceneFrame && gps->frame && gps->frame->getName() != sceneFrame->getName();
  size_t changed = 0;
  std::vector<SceneCamera>& cameras = scene->cameras();
  for (size_t j = 0; j < cameras.size(); ++j) {
    SceneCamera& camera = cameras[j];
    // Cameras without a usable time, or whose shifted time the track cannot interpolate, are left
    // as they are.
    if (!camera.hasCameraTime || camera.cameraTime.is_special()) continue;
    Eigen::Vector3d position;
    size_t index0 = 0, index1 = 0;
    double weight0 = 0, weight1 = 0;
    if (!gps->interpolatePosition(camera.cameraTime - kCameraClockAhead, position, index0, index1, weight0, weight1))
      continue;
    if (convert) position = sceneFrame->toFrame(gps->frame->toGeodetic(position));
    // The GPS reading is stored geodetic, and only when the scene has a frame to convert through.
    if (sceneFrame) {
      camera.navigation.gpsReading = sceneFrame->toGeodetic(position);
      camera.navigation.hasGpsReading = true;
    }
    camera.initLocationEstimate = position;
    camera.hasInitLocationEstimate = true;
    // A refined location is overwritten too, because the drawn location prefers the refined one.
    if (camera.hasRefinedLocation) camera.refinedLocation = position;
    ++changed;
    LOG_INFO("Camera " << j << ": " << formatFullColumn(position));
  }
  LOG_INFO("Changed " << changed << " cameras init position");
  // With no camera changed, the scene is neither marked modified nor redrawn.
  if (changed == 0) return;
  scene->setModified(true);
  updateCameras();
}

// --- The rebuild -----------------------------------------------------------------------------

void LayerCameras::updateCameras() {
  if (!batch_) return;
  const std::shared_ptr<Scene> scene = batch_->getScene();
  // Colours are written into mBackupColors; without it, or without vertices, nothing is rebuilt.
  if (!scene || !getVertices() || !mBackupColors) return;
  // W is subtracted from scene positions to give layer positions, and O is added to
  // camera.getCentre() for refined frustums.
  const Eigen::Vector3d W = globalOffsetOrZero();
  const Eigen::Vector3d O = scene->getOffsetFromWorld();
  const auto on = [this](DisplayItem item) { return toggles[item]->value(); };

  osg::Vec3Array& vertices = *getVertices();
  osg::Vec4ubArray& colors = *mBackupColors;
  // Every per-vertex array starts empty, so that addVertexOf keeps vertex, colour, selection flag
  // and camera index aligned as it appends them.
  vertices.clear();
  colors.clear();
  vertexCameraIndices.clear();
  selection.clear();
  osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS);
  if (points) points->clear();
  if (osg::Geometry* geometry = getGeometry(); geometry && geometry->getNormalArray())
    geometry->setNormalArray(nullptr);
  if (!labels.empty()) clearLabels();

  // Only when this batch is the current one is a camera highlighted; -1 matches none.
  const int current =
      pointCloudHost().currentBatch() == batch_ ? resultLayersHost().currentCameraIndex() : -1;

  std::vector<std::map<int, int>> connectivity;
  std::vector<std::map<int, double>> meanResiduals;
  // These are fetched only when connectivity is on. Otherwise both vectors stay empty, and the
  // size checks below skip every camera.
  if (on(kConnectivity)) {
    scene->getCameraConnectivity(connectivity);
    scene->getCameraPairMeanResiduals(meanResiduals);
  }

  std::vector<LineArrays> lines, connectivityLines;
  const auto addVertexOf = [&](size_t camera, const Eigen::Vector3d& position, const osg::Vec4ub& color,
                               bool selected) {
    // The point index equals the vertex's position, so the point set lists 0 to n-1 in order.
    if (points) points->push_back(GLuint(vertices.size()));
    vertices.push_back(toVec3(position));
    colors.push_back(color);
    selection.push_back(selected);
    vertexCameraIndices.push_back(int32_t(camera));
  };

  const std::vector<SceneCamera>& cameras = scene->cameras();
  for (size_t j = 0; j < cameras.size(); ++j) {
    const SceneCamera& camera = cameras[j];
    const bool isCurrent = int(j) == current;
    const bool selected = camera.selected;
    const osg::Vec4ub& markColor = isCurrent ? kCyan : selected ? kRed : kBlack;
    const osg::Vec4ub& frustumColor = isCurrent ? kCyan : kBlack;
    // The refined location wins whenever present; otherwise the initial estimate is used.
    const Eigen::Vector3d location =
        (camera.hasRefinedLocation ? camera.refinedLocation : camera.initLocationEstimate) - W;

    if (on(kInitialPosition) && camera.hasInitLocationEstimate) {
      // A label is attached only to the initial-position vertex, at the index that vertex is about
      // to take.
      if (!camera.label.empty()) addLabel(VertexLabel(int(vertices.size()), camera.label), false, false);
      addVertexOf(j, location, markColor, selected);
    }
    if (on(kInitialFrustum) && camera.navigation.hasInitRotation)
      addFrustum(lines, location, camera.navigation.initRotation.transpose(), scene->getCameraIntrinsics(j, false),
                 frustumSize, frustumColor);
    if (camera.estimated) {
      // The estimated centre, relative to the world offset, gives both the refined point and the
      // far end of the initial-refined line.
      const Eigen::Vector3d centre = scene->getCameraCentre(int(j)) - W;
      if (on(kInitialRefinedLine) && camera.hasInitLocationEstimate) addLine(lines, location, centre, nullptr);
      if (on(kRefinedPosition)) addVertexOf(j, centre, isCurrent ? kCyan : selected ? kRed : kYellow, selected);
      if (on(kRefinedFrustum))
        addFrustum(lines, camera.getCentre() + O, camera.rotation, scene->getCameraIntrinsics(j, true), frustumSize,
                   frustumColor);
    }
    if (on(kConnectivity) && j < connectivity.size()) {
      const Eigen::Vector3d from = scene->getCameraCentre(int(j)) - W;
      for (const auto& [partner, shared] : connectivity[j]) {
        double residual = 0;
        if (j < meanResiduals.size())
          if (auto it = meanResiduals[j].find(partner); it != meanResiduals[j].end()) residual = it->second;
        // Red is the residual times 100, capped at 255: 0.5 gives 50, 3 gives 255, and a negative
        // residual gives 0. Alpha is 4 per shared point, capped at 255: 10 gives 40, and 64 or
        // more gives 255.
        const double redValue = std::min(255.0, residual * 100.0);
        const osg::Vec4ub color(static_cast<unsigned char>(redValue > 0 ? redValue : 0), 0, 0,
                                static_cast<unsigned char>(std::min(4 * shared, 255)));
        addLine(connectivityLines, from, scene->getCameraCentre(partner) - W, &color);
      }
    }
    bool gpsShown = false;
    Eigen::Vector3d gpsPosition;
    // A GPS point needs the scene's frame to convert the geodetic reading; gpsShown lets the
    // direction line start from it.
    if (on(kGpsPosition) && camera.navigation.hasGpsReading && scene->frame()) {
      gpsPosition = scene->frame()->toFrame(camera.navigation.gpsReading) - W;
      addVertexOf(j, gpsPosition, markColor, selected);
      gpsShown = true;
    }
    if (on(kInitialDirection) && camera.navigation.hasOrientationReading) {
      // The direction starts at the GPS point, else at the drawn location, else at the origin, and
      // runs frustumSize along the heading.
      const Eigen::Vector3d start = gpsShown                          ? gpsPosition
                                    : camera.hasInitLocationEstimate ? location
                                                                     : Eigen::Vector3d::Zero();
      addLine(lines, start, start + frustumSize * camera.navigation.getHeadingDirection(), &kYellow);
    }
  }

  lineSet->setLines(lines);
  connectivityLineSet->setLines(connectivityLines);
  // Attributes follow the new vertex count, while the colours and points were rebuilt above.
  vertexAttributes.resize(vertices.size());
  colors.dirty();
  dirtyVertices();
  dirtyPrimitives(GL_POINTS);
  dirtyBound();
  if (!labels.empty()) updateLabels();
  // The arrays are dirtied and the labels refreshed only after every camera is added; the base
  // recolour then applies the new colours.
  LayerPointCloud::updateDisplayedColors();
}

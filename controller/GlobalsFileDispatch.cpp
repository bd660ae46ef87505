// Opening files by their extension, and the world offset that the first file
// fixes.

#include "controller/Globals.h"

#include "core/FileUtils.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/StringConversions.h"
#include "georef/UtmFrame.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/results/LayerGps.h"
#include "layers/results/LayerLines.h"
#include "layers/results/LayerMvsPoints.h"
#include "pointcloud/CsvPointImport.h"
#include "pointcloud/DxfReader.h"
#include "pointcloud/LasFile.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/ObjFiles.h"
#include "pointcloud/PlyFiles.h"
#include "pointcloud/XyzTinFiles.h"

#include <osg/Geode>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// The colour of points that their file leaves without one.
const osg::Vec4ub kDefaultPointColor(0, 0, 0, 255);

// KML files are read in this zone, wherever they lie.
constexpr int kKmlUtmZone = 50;
constexpr bool kKmlNorthernHemisphere = false;

// From the file name's last dot (dot included), lower-cased; empty without
// a dot.
std::string lowerCaseExtension(const BPath& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::string();
  return QString::fromStdString(name.substr(dot)).toLower().toStdString();
}

// A layer list's identity while it is being read: the same file reached by
// another spelling of its path is the same list.
BPath layerListKey(const BPath& path) {
  std::error_code error;
  const BPath canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

// A point layer around a reader's geode, as its file left it.
std::shared_ptr<LayerPointCloud> pointLayerOfGeode(osg::ref_ptr<osg::Geode> geode, bool dynamic,
                                                   const BPath& path) {
  if (!geode) return nullptr;
  auto layer = std::make_shared<LayerPointCloud>(geode, dynamic, true);
  layer->setFilename(path);
  layer->clearModified();
  return layer;
}

}  // namespace

// --- The world offset --------------------------------------------------------------------

void Globals::setGlobalOffset(const Eigen::Vector3d& newOffset) {
  // Every vertex is stored relative to the offset: a NaN or an infinity would
  // take every layer with it.
  if (!newOffset.allFinite()) {
    LOG_ERROR("Global offset not set: " << formatFullCoordinates(newOffset) << " is not a finite position");
    return;
  }
  Eigen::Vector3d delta;
  {
    std::lock_guard<std::mutex> lock(globalOffsetMutex_);
    delta = globalOffsetSet ? Eigen::Vector3d(newOffset - globalOffset) : newOffset;
    globalOffset = newOffset;
    globalOffsetSet = true;
  }
  if (delta.isZero(0)) return;
  // Every layer keeps its world positions and so its data: none becomes
  // modified by the move.
  for (const std::shared_ptr<Layer>& layer : layers)
    if (auto* geometry = dynamic_cast<LayerSimpleGeometry*>(layer.get())) geometry->moveWithWorldOffset(delta);
}

void Globals::clearGlobalOffset() {
  std::lock_guard<std::mutex> lock(globalOffsetMutex_);
  globalOffset.setZero();
  globalOffsetSet = false;
}

bool Globals::hasGlobalOffset() const {
  std::lock_guard<std::mutex> lock(globalOffsetMutex_);
  return globalOffsetSet;
}

std::optional<Eigen::Vector3d> Globals::globalOffsetIfSet() const {
  std::lock_guard<std::mutex> lock(globalOffsetMutex_);
  if (!globalOffsetSet) return std::nullopt;
  return globalOffset;
}

// --- Opening files ------------------------------------------------------------------------

bool Globals::openFile(BPath path, bool addToRecent, const Eigen::Vector3d* offset) {
  if (path.empty()) return false;
  // A path named on the command line or in a list may be relative to the
  // working folder: the recent files, the last folder, the layer's file name
  // and a project's folder keep it absolute, so that it names the same file
  // later and from anywhere.
  path = absolutePath(path);
  if (addToRecent) {
    lastFolder = path.parent_path();
    addOpenRecentItem(pathToQString(path));
  }
  const std::string extension = lowerCaseExtension(path);
  const bool calcGlobalOffset = !hasGlobalOffset();

  if (extension == ".yml" || extension == ".pelimbra") return openBatchYmlFile(path) != nullptr;
  if (extension == ".mivulines") return openLinesFile(path, true, calcGlobalOffset);
  if (extension == ".line") return openLinesFile(path, false, calcGlobalOffset);
  if (extension == ".mfl") return openLayerList(path);
  if (extension == ".dxf") return readDxfFile(path, calcGlobalOffset);

  const std::shared_ptr<Layer> layer = openLayer(path, offset);
  if (!layer) return false;
  addLayer(layer, true);
  return true;
}

bool Globals::openLinesFile(const BPath& path, bool mivuLines, bool calcGlobalOffset) {
  // The new layer is listed before it is read and stays, empty, when
  // reading fails.
  const std::shared_ptr<LayerLines> layer = createLinesLayer(QString());
  const bool read =
      mivuLines ? layer->openMivuLines(path, calcGlobalOffset) : layer->openLines(path, calcGlobalOffset);
  if (!read) return false;
  layer->setFilename(path);
  activeLineLayer = layer;
  emit layersChanged();
  return true;
}

bool Globals::openLayerList(const BPath& path) {
  const BPath key = layerListKey(path);
  if (std::find(layerListsBeingOpened_.begin(), layerListsBeingOpened_.end(), key) !=
      layerListsBeingOpened_.end()) {
    LOG_WARN("Layer list " << quotedPathForLog(path) << " lists itself; not opened again");
    return false;
  }
  std::vector<std::string> entries;
  if (!readLines(path, entries, true)) return false;

  layerListsBeingOpened_.push_back(key);
  const BPath folder = path.parent_path();
  bool allOpened = true;
  for (std::string entry : entries) {
    // Lists written on Windows separate with backslashes.
    std::replace(entry.begin(), entry.end(), '\\', '/');
    if (!openFile(resolvePath(folder, BPath(entry)), false, nullptr)) allOpened = false;
  }
  layerListsBeingOpened_.pop_back();
  return allOpened;
}

std::shared_ptr<Layer> Globals::openLayer(BPath path, const Eigen::Vector3d* offset) {
  const std::string extension = lowerCaseExtension(path);
  const bool calcGlobalOffset = !hasGlobalOffset();
  const bool dynamic = enableVertexBuffers.value();

  if (extension == ".kml") {
    GeographicCoordinateFramePtr frame = std::make_shared<UtmFrame>(kKmlUtmZone, kKmlNorthernHemisphere);
    return LayerLines::createFromFile(path, calcGlobalOffset, true, frame);
  }
  if (extension == ".ply")
    return pointLayerOfGeode(readPlyGeode(path, calcGlobalOffset, &kDefaultPointColor, true, offset), dynamic, path);
  if (extension == ".obj") {
    std::shared_ptr<LayerPointCloud> layer = pointLayerOfGeode(readObjGeode(path, calcGlobalOffset), dynamic, path);
    if (layer) {
      layer->removeDuplicateVertices();
      layer->clearModified();
    }
    return layer;
  }
  if (extension == ".xyz" || extension == ".xyzrgb")
    return pointLayerOfGeode(readXyzGeode(path, calcGlobalOffset, &kDefaultPointColor, true), dynamic, path);
  if (extension == ".csv" || extension == ".txt") return loadCsvPointLayer(path, calcGlobalOffset, true);
  if (extension == ".las" || extension == ".laz") {
    std::shared_ptr<LayerPointCloud> layer = readLasFile(path, calcGlobalOffset, &kDefaultPointColor, true);
    if (layer) layer->setFilename(path);
    return layer;
  }
  if (extension == ".patch") return LayerMvsPoints::createFromPatchFile(path, calcGlobalOffset, true, nullptr);
  if (extension == ".nmea" || extension == ".bin" || extension == ".pos") {
    auto layer = std::make_shared<LayerGps>(dynamic, true);
    const bool read = extension == ".pos" ? layer->loadPos(path) : layer->loadNmea(path);
    if (!read) return nullptr;
    layer->setFilename(path);
    return layer;
  }
  LOG_WARN("Unknown file extension " << extension);
  return nullptr;
}

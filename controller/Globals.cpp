/*
 * Builds the single controller object. It finds the bin folder, points the scene-graph library and
 * GDAL at it, loads the colour tables and user settings, and builds the scene's root groups with
 * shared point-size and line-width state. It registers itself, its result-layers host and its
 * ground model last. A function-local unique_ptr holds the instance; getGlobals creates it on
 * first use and again after a test reset. The destructor undoes each registration only while it
 * still points at this object.
 */
#include "controller/Globals.h"

#include "batch/Batch.h"
#include "controller/BinFolder.h"
#include "controller/ControllerResultLayersHost.h"
#include "controller/MainWindowHost.h"
#include "controller/UserSettings.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/Slashes.h"
#include "core/StringConversions.h"
#include "core/SystemInfo.h"
#include "georef/CurrentGeoidModel.h"
#include "georef/GroundHeightModel.h"
#include "layers/LayerAxis.h"
#include "layers/LayerMetaTypes.h"
#include "layers/results/LayerLines.h"
#include "layers/results/ResultLayersHost.h"
#include "pointcloud/ColorTables.h"
#include "pointcloud/LayerControlPoints.h"
#include "products/SrtmGroundModel.h"
#include "products/WorldSrtmFolder.h"

#include <QMainWindow>
#include <QSettings>
#include <QStandardPaths>

#include <gdal.h>
#include <osg/GLExtensions>
#include <osg/MatrixTransform>
#include <osg/StateSet>
#include <osgDB/Registry>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace {

// The upper bound given to the float settings.
constexpr float kLargestFloat = std::numeric_limits<float>::max();

bool contextHasVertexBuffers(unsigned contextId) {
  return osg::isGLExtensionSupported(contextId, "GL_ARB_vertex_buffer_object");
}

// Creates the folder with its parents; a failure is left to whoever uses
// the folder later (the dialogs report missing folders).
void createFolderQuietly(const BPath& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
}

// The bin folder first on the scene-graph library's data path, and the
// library path a copy of that list. The platform's own plugin folders stay
// behind it: here the scene-graph plugins are installed with the library, not
// beside the program.
void setSceneGraphSearchPaths(const BPath& binPath) {
  osgDB::Registry* registry = osgDB::Registry::instance();
  osgDB::FilePathList& dataPaths = registry->getDataFilePathList();
  dataPaths.push_front(pathToString(binPath));
  osgDB::FilePathList libraryPaths = dataPaths;
  // Library paths are appended only when not yet present. For example, data paths [bin, A] and
  // library paths [A, B] give [bin, A, B].
  for (const std::string& path : registry->getLibraryFilePathList())
    if (std::find(libraryPaths.begin(), libraryPaths.end(), path) == libraryPaths.end()) libraryPaths.push_back(path);
  registry->setLibraryFilePathList(libraryPaths);
}

// GDAL's data folder beside the program when there is one (otherwise GDAL
// keeps the one it was built with), then every raster and vector driver
// (GDAL 3 registers the vector drivers with the raster ones).
void setUpGdal(const BPath& binPath) {
  const BPath gdalData = binPath / "gdal-data";
  std::error_code error;
  // The overwrite flag 1 replaces any GDAL_DATA already set in the environment.
  if (std::filesystem::is_directory(gdalData, error)) setenv("GDAL_DATA", pathToString(gdalData).c_str(), 1);
  GDALAllRegister();
}

// Set once the controller's slot exists, so that a reset before the first
// use builds nothing.
std::atomic<bool> globalsSlotExists{false};

std::unique_ptr<Globals>& globalsInstance() {
  // Initialised when the controller's construction has ended, after every
  // function-local singleton that construction created: at exit the
  // controller therefore goes before them.
  static std::unique_ptr<Globals> instance = std::make_unique<Globals>();
  // Reached only after the static initialiser finishes, so a construction that throws leaves the
  // flag false.
  globalsSlotExists = true;
  return instance;
}

}  // namespace

Globals::Globals()
    : AppController(nullptr),
      rootGroup(new osg::Group),
      sceneGroup(new osg::Group),
      geoidModel(currentGeoidModel()),
      pointSize(3.0f, 1.0f, kLargestFloat),
      lineWidth(2.0f, 1.0f, kLargestFloat),
      pickTolerance(5.0f, std::numeric_limits<float>::lowest(), kLargestFloat),
      backgroundPool(getThreadPoolSize()),
      sfmColorMode(0, INT_MIN, INT_MAX),
      anisotropicFilteringLevel(16.0f, 1.0f, kLargestFloat),
      vertexBuffersSupported(contextHasVertexBuffers) {
  registerLayerMetaTypes();
  LOG_INFO("Background thread pool size = " << backgroundPool.size());

  // The bin folder must be known first: the search paths, the GDAL data and the axis model in
  // buildSceneRoots all depend on it.
  binPath = findBinFolder(programFolder());
  LOG_INFO("Using bin path " << pathToBackslashString(binPath));
  setSceneGraphSearchPaths(binPath);
  setUpGdal(binPath);

  classColors = ::classColors();
  colorRamp = ::colorRamp();
  viewCountColors = ::viewCountColors();
  for (const char* name : {"RGB", "Infrared", "Grayscale", "Other"}) colorSpaceNames.emplace_back(name);

  // Must come before the registration below, because it creates the srtmGroundModel that
  // setGroundHeightModel hands out.
  readUserSettings();
  buildSceneRoots();
  // Every change of the current layer refreshes the attached main window's layer menu.
  connect(this, &Globals::currentLayerChanged, this, &Globals::layerWasChanged);
  loadOpenRecent();

  // Registered last: a construction that throws leaves nothing registered.
  resultLayersHost_ = std::make_unique<ControllerResultLayersHost>(*this);
  setAppController(this);
  setResultLayersHost(resultLayersHost_.get());
  setGroundHeightModel(srtmGroundModel);
}

Globals::~Globals() {
  // Each registration is cleared only if it still names this object or its members, which leaves a
  // newer registration untouched.
  if (appController() == this) setAppController(nullptr);
  if (&resultLayersHost() == resultLayersHost_.get()) setResultLayersHost(nullptr);
  if (groundHeightModel() == srtmGroundModel) setGroundHeightModel(nullptr);
}

void Globals::readUserSettings() {
  std::unique_ptr<QSettings> settings = openUserSettings();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

  // A stored base folder may carry backslashes; it is changed to forward slashes before it becomes
  // a path.
  const QString storedBase = settings->value("ProjectBaseFolder").toString();
  if (!storedBase.isEmpty()) {
    projectBaseFolder = qStringToPath(toForwardSlashes(storedBase));
  } else {
    projectBaseFolder = qStringToPath(documents) / "PelimbraProjects";
    // The default is written back with backslashes and synced at once, so the next start reads it
    // as a stored value.
    settings->setValue("ProjectBaseFolder", toBackslashes(pathToQString(projectBaseFolder)));
    settings->sync();
  }
  createFolderQuietly(projectBaseFolder);
  // File dialogs start at the project base folder.
  lastFolder = projectBaseFolder;

  worldSrtmBaseFolder = ::worldSrtmBaseFolder(*settings);
  createFolderQuietly(worldSrtmBaseFolder);

  reverseMouseWheelZoom = settings->value("ReverseMouseWheelZoom", false).toBool();
  anisotropicFilteringLevel.set(settings->value("AnisotropicFilteringLevel", 16.0f).toFloat());
  // Colours are stored as space-separated component text, which parseColorText reads.
  backgroundColor = parseColorText(settings->value("BackgroundColor", "128 128 128 255").toString());
  rulerColor = parseColorText(settings->value("RulerColor", "0 0 0 255").toString());
  showAdvancedOptions = settings->value("ShowAdvancedOptions", false).toBool();

  // The ground model uses the SRTM folder created just above.
  srtmGroundModel = std::make_shared<SrtmGroundModel>(worldSrtmBaseFolder);
}

void Globals::buildSceneRoots() {
  rootGroup->addChild(sceneGroup);

  osg::ref_ptr<osg::StateSet> stateSet = new osg::StateSet;
  // The scene-wide point size and line width live in one state set on sceneGroup. The connected
  // slots update these attributes whenever the settings change.
  pointSizeAttribute = new osg::Point(pointSize.value());
  stateSet->setAttribute(pointSizeAttribute);
  connect(&pointSize, &SignaledFloat::valueChanged, this, &Globals::updatePointSize);
  lineWidthAttribute = new osg::LineWidth(lineWidth.value());
  stateSet->setAttribute(lineWidthAttribute);
  connect(&lineWidth, &SignaledFloat::valueChanged, this, &Globals::updateLineWidth);
  sceneGroup->setStateSet(stateSet);

  axisLayer = std::make_shared<LayerAxis>(&showAxis, binPath / "axes.osgt");
  // When the axis layer has no node, nothing is added to the root.
  if (osg::Node* axis = axisLayer->getNode()) {
    // The axis model is scaled 100 times along each axis and sits in rootGroup beside sceneGroup,
    // outside sceneGroup's point and line state.
    osg::ref_ptr<osg::MatrixTransform> scale = new osg::MatrixTransform(osg::Matrixd::scale(100, 100, 100));
    rootGroup->addChild(scale);
    scale->addChild(axis);
    axis->dirtyBound();
  }
}

Eigen::Vector3d Globals::getGlobalOffset() const {
  // Unlike the stored member, this reads zero while no offset is set.
  return globalOffsetSet ? globalOffset : Eigen::Vector3d::Zero();
}

std::string Globals::getBinFilePath(const std::string& name) const { return pathToBackslashString(binPath / name); }

std::string Globals::getQuotedBinFilePath(const std::string& name) const {
  // Wrapped in double quotes; for example, C:\a b\x.exe becomes "C:\a b\x.exe".
  return "\"" + getBinFilePath(name) + "\"";
}

std::shared_ptr<Batch> Globals::findBatchOwningLayer(const Layer* layer) const {
  if (!layer) return nullptr;
  for (const std::shared_ptr<Batch>& batch : batches)
    if (batch && batch->holdsResultLayer(layer)) return batch;
  return nullptr;
}

std::shared_ptr<Layer> Globals::getCurrentLayer() const {
  // An index of -1, or one past the end, yields null.
  if (currentLayerIndex < 0 || currentLayerIndex >= static_cast<int>(layers.size())) return nullptr;
  return layers[static_cast<size_t>(currentLayerIndex)];
}

QMainWindow* Globals::mainWindowWidget() const {
  MainWindowHost* window = attachedMainWindow();
  return window ? window->mainWindowWidget() : nullptr;
}

std::shared_ptr<QObject> Globals::currentBatchObject() const { return getCurrentBatch(); }

std::shared_ptr<QObject> Globals::currentLayerObject() const { return getCurrentLayer(); }

void Globals::layerWasChanged() {
  if (MainWindowHost* window = attachedMainWindow()) refreshLayerMenu(window->getLayerMenu());
}

Globals* getGlobals() {
  std::unique_ptr<Globals>& instance = globalsInstance();
  // Builds the controller again after resetGlobalsForTests has emptied the slot.
  if (!instance) instance = std::make_unique<Globals>();
  return instance.get();
}

void resetGlobalsForTests() {
  if (globalsSlotExists) globalsInstance().reset();
}

// The worker count is derived from the hardware thread count and sets the size of backgroundPool.
size_t getThreadPoolSize() { return workerThreadCount(hardwareThreadCount()); }

/*
 * Checks how the controller singleton starts and what it holds afterwards. The table-driven test
 * gives each case a fresh home, program folder and fallback bin folder, and writes that case's
 * stored settings. It then creates the controller with getGlobals and checks the chosen bin path,
 * folders, parsed settings and scene graph roots. After the checks, resetGlobalsForTests drops the
 * controller so the next case builds a new one. Further tests cover member defaults and accessors,
 * registration with the lower libraries and its removal on reset, the declared signal order, the
 * lookup of a layer's owning batch, and the layer menu refill.
 */
#include "ControllerTestSupport.h"

#include "batch/Batch.h"
#include "controller/UserSettings.h"
#include "core/Slashes.h"
#include "core/SystemInfo.h"
#include "core/testing/LogCapture.h"
#include "georef/GroundHeightModel.h"
#include "layers/LayerAxis.h"
#include "layers/results/ResultLayersHost.h"
#include "pointcloud/ColorTables.h"
#include "pointcloud/LayerControlPoints.h"
#include "products/SrtmGroundModel.h"

#include <QAction>
#include <QMetaMethod>
#include <QSettings>

#include <osg/MatrixTransform>
#include <osgDB/Registry>

#include <functional>
#include <limits>
#include <utility>

namespace {

class GlobalsStartup : public ControllerTest {};

// Where a case puts the bin folder marker file. Nowhere makes the controller log an error and
// still fall back to the fallback bin folder.
enum class Marker { BesideProgram, InBin64, Nowhere };

// Settings stored before the start, as the preferences dialog writes them.
void storeSettings(const std::vector<std::pair<const char*, const char*>>& values) {
  // Writes to the same settings store the controller reads at start. sync flushes the values to
  // the file before getGlobals constructs the controller.
  std::unique_ptr<QSettings> settings = openUserSettings();
  for (const auto& [key, value] : values) settings->setValue(key, value);
  settings->sync();
}

bool sameColor(const osg::Vec4ub& a, const osg::Vec4ub& b) { return a == b; }

}  // namespace

// Every case starts with a fresh home and recreated bin folders and ends with a controller reset,
// so folders, settings and environment from one case don't carry into the next.
TEST_F(GlobalsStartup, BinFolderSettingsAndSceneRoots) {
  struct Case {
    const char* name;
    Marker marker;
    bool axes;      // axes.osgt in the bin folder
    bool gdalData;  // a "gdal-data" folder in the bin folder
    // Key and text pairs written with storeSettings before the controller starts; an empty list
    // stands for a first run.
    std::vector<std::pair<const char*, const char*>> stored;
    // Runs against the started controller; it captures program and bin64 by reference.
    std::function<void(const Globals&)> check;
  };
  // Computed once here; the loop recreates the same folders through the same functions, so the
  // captured paths still match.
  const BPath program = programFolder();
  const BPath bin64 = fallbackBinFolder();
  const Case cases[] = {
      {"installed program, first run", Marker::BesideProgram, true, false, {},
       [&](const Globals& g) {
         EXPECT_EQ(g.binPath, program);
         // On a first run the project base folder defaults to a folder under documents, which is
         // created on disk, and lastFolder starts there.
         EXPECT_EQ(g.projectBaseFolder, documents() / "PelimbraProjects");
         EXPECT_EQ(g.lastFolder, g.projectBaseFolder);
         EXPECT_TRUE(std::filesystem::is_directory(documents() / "PelimbraProjects"));
         // The SRTM folder is built by joining strings with a forward slash. Unlike the project
         // folder, it is not written back to the settings file.
         EXPECT_EQ(g.worldSrtmBaseFolder, BPath(documents().string() + "/WorldSrtmData"));
         EXPECT_TRUE(std::filesystem::is_directory(documents() / "WorldSrtmData"));
         QSettings written(pathToQString(settingsFile()), QSettings::IniFormat);
         // The project folder is stored in the settings file in backslash form.
         EXPECT_EQ(written.value("ProjectBaseFolder").toString(),
                   toBackslashes(pathToQString(documents() / "PelimbraProjects")));
         EXPECT_FALSE(written.contains("WorldSrtmBaseFolder"));
         EXPECT_FALSE(g.reverseMouseWheelZoom);
         EXPECT_FALSE(g.showAdvancedOptions);
         // The default anisotropic level is 16. In the next case the stored text "0.5" reads back
         // as 1.0.
         EXPECT_EQ(g.anisotropicFilteringLevel.value(), 16.0f);
         EXPECT_TRUE(sameColor(g.backgroundColor, osg::Vec4ub(128, 128, 128, 255)));
         EXPECT_TRUE(sameColor(g.rulerColor, osg::Vec4ub(0, 0, 0, 255)));
         // The scene group and the axis under its 100-fold scale.
         ASSERT_EQ(g.rootGroup->getNumChildren(), 2u);
         EXPECT_EQ(g.rootGroup->getChild(0), g.sceneGroup.get());
         const auto* scale = dynamic_cast<const osg::MatrixTransform*>(g.rootGroup->getChild(1));
         ASSERT_NE(scale, nullptr);
         EXPECT_EQ(scale->getMatrix(), osg::Matrixd::scale(100, 100, 100));
         ASSERT_EQ(scale->getNumChildren(), 1u);
         EXPECT_EQ(scale->getChild(0), g.axisLayer->getNode());
         // The program folder is placed at the front of both osgDB search lists, for data files
         // and for libraries.
         EXPECT_EQ(osgDB::Registry::instance()->getDataFilePathList().front(), program.string());
         EXPECT_EQ(osgDB::Registry::instance()->getLibraryFilePathList().front(), program.string());
       }},
      {"bin64 holds the marker, stored settings", Marker::InBin64, false, true,
       {{"ProjectBaseFolder", "\\stored\\projects"},
        {"WorldSrtmBaseFolder", "\\stored\\srtm"},
        {"ReverseMouseWheelZoom", "true"},
        {"ShowAdvancedOptions", "true"},
        {"AnisotropicFilteringLevel", "0.5"},
        {"BackgroundColor", "10 20"},
        {"RulerColor", "1  2 3 4"}},
       [&](const Globals& g) {
         EXPECT_EQ(g.binPath, bin64);
         EXPECT_EQ(g.projectBaseFolder, BPath("/stored/projects"));
         EXPECT_EQ(g.worldSrtmBaseFolder, BPath("/stored/srtm"));
         EXPECT_EQ(g.srtmGroundModel->tileFolder(), BPath("/stored/srtm"));
         EXPECT_TRUE(g.reverseMouseWheelZoom);
         EXPECT_TRUE(g.showAdvancedOptions);
         EXPECT_EQ(g.anisotropicFilteringLevel.value(), 1.0f);
         EXPECT_TRUE(sameColor(g.backgroundColor, osg::Vec4ub(10, 20, 0, 255)));
         EXPECT_TRUE(sameColor(g.rulerColor, osg::Vec4ub(1, 0, 2, 3)));
         // GDAL_DATA is set to the gdal-data folder under the bin path only when that folder
         // exists.
         EXPECT_EQ(std::string(std::getenv("GDAL_DATA")), (bin64 / "gdal-data").string());
         // No axis model: only the scene group.
         ASSERT_EQ(g.rootGroup->getNumChildren(), 1u);
         EXPECT_EQ(g.rootGroup->getChild(0), g.sceneGroup.get());
         EXPECT_EQ(g.axisLayer->getNode(), nullptr);
       }},
      {"no marker anywhere", Marker::Nowhere, true, false,
       {{"BackgroundColor", "300"}, {"RulerColor", "7 8 9 10 11"}},
       [&](const Globals& g) {
         // With no marker anywhere, the fallback bin folder is still used, and the error line is
         // checked at 258.
         EXPECT_EQ(g.binPath, bin64);  // the fallback all the same
         // "300" keeps only its low byte, 300 - 256 = 44. "7 8 9 10 11" keeps its first four
         // fields.
         EXPECT_TRUE(sameColor(g.backgroundColor, osg::Vec4ub(44, 0, 0, 255)));
         EXPECT_TRUE(sameColor(g.rulerColor, osg::Vec4ub(7, 8, 9, 10)));
         EXPECT_EQ(g.rootGroup->getNumChildren(), 2u);
       }},
  };
  int caseNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home per case, so the documents folder and the settings file start empty.
    useHome("home" + std::to_string(++caseNumber));
    std::filesystem::remove_all(programFolder());
    std::filesystem::remove_all(fallbackBinFolder());
    std::filesystem::create_directories(programFolder());
    std::filesystem::create_directories(fallbackBinFolder());
    // Cleared so that a value set by an earlier case can't satisfy the null check at 261.
    unsetenv("GDAL_DATA");
    // The marker file decides which folder becomes the bin path.
    const BPath bin = c.marker == Marker::BesideProgram ? programFolder() : fallbackBinFolder();
    if (c.marker != Marker::Nowhere) touch(bin / kBinFolderMarker);
    if (c.axes) installAxes(bin);
    if (c.gdalData) std::filesystem::create_directories(bin / "gdal-data");
    storeSettings(c.stored);

    // Must exist before getGlobals, because the bin path lines are logged while the controller is
    // being constructed.
    LogCapture log;  // registered before the controller exists
    Globals* globals = getGlobals();
    EXPECT_EQ(log.contains("ERROR - Can't find a good bin path"), c.marker == Marker::Nowhere);
    // Every case logs the chosen bin path, in backslash form.
    EXPECT_TRUE(log.contains("INFO - Using bin path " + QString::fromStdString(pathToBackslashString(bin))));
    if (!c.gdalData) {
      EXPECT_EQ(std::getenv("GDAL_DATA"), nullptr);
    }
    c.check(*globals);
    // Drops the controller so the next case's getGlobals builds a new one from that case's folders
    // and settings.
    resetGlobalsForTests();
  }
}

TEST(ColorText, FieldsAtSingleBlanks) {
  struct Case {
    const char* text;
    osg::Vec4ub color;
  };
  // Fields split at single blanks are read as integers and keep their low byte, so -1 becomes 255.
  // An unreadable or empty field gives 0. Missing fields give 0 for the colour channels and 255
  // for alpha, so the empty text yields opaque black.
  const Case cases[] = {
      {"128 128 128 255", {128, 128, 128, 255}},
      {"10 20", {10, 20, 0, 255}},
      {"1  2 3 4", {1, 0, 2, 3}},   // the empty field between two blanks
      {"300", {44, 0, 0, 255}},     // the low byte
      {"-1 x 5 6", {255, 0, 5, 6}}, // unreadable field
      {"", {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseColorText(c.text), c.color);
  }
  // colorText writes all four fields separated by single blanks, which is the form parseColorText
  // reads.
  EXPECT_EQ(colorText(osg::Vec4ub(10, 20, 30, 255)), "10 20 30 255");
}

TEST_F(GlobalsStartup, MembersAndAccessors) {
  installProgram();
  // With the system info overridden so that no thread count is reported, both the pool size
  // function and the background pool come out at 4.
  const ScopedSystemInfoOverride noThreadCount(std::nullopt, 0u);
  Globals* g = getGlobals();
  // A second call returns the same object rather than building another.
  EXPECT_EQ(getGlobals(), g);  // one object

  EXPECT_EQ(getThreadPoolSize(), 4u);
  EXPECT_EQ(g->backgroundPool.size(), 4u);

  EXPECT_EQ(g->attachedMainWindow(), nullptr);
  // An index of -1 means nothing is current.
  EXPECT_EQ(g->currentLayerIndex, -1);
  EXPECT_EQ(g->currentBatchIndex, -1);
  EXPECT_EQ(g->currentCameraIndex, -1);
  EXPECT_EQ(g->currentDisplayItemIndex, -1);
  EXPECT_EQ(g->pointSize.value(), 3.0f);
  EXPECT_EQ(g->pointSize.minimum(), 1.0f);
  EXPECT_EQ(g->lineWidth.value(), 2.0f);
  EXPECT_EQ(g->pickTolerance.value(), 5.0f);
  // The pick tolerance has no practical lower limit: its minimum is the lowest float.
  EXPECT_EQ(g->pickTolerance.minimum(), std::numeric_limits<float>::lowest());
  EXPECT_EQ(g->pointSizeAttribute->getSize(), 3.0f);
  EXPECT_EQ(g->lineWidthAttribute->getWidth(), 2.0f);
  // The point size and line width attributes sit on the scene group's state set, so OSG state
  // inheritance applies them to everything under the scene group.
  EXPECT_EQ(g->sceneGroup->getStateSet()->getAttribute(osg::StateAttribute::POINT), g->pointSizeAttribute.get());
  EXPECT_EQ(g->sceneGroup->getStateSet()->getAttribute(osg::StateAttribute::LINEWIDTH),
            g->lineWidthAttribute.get());
  EXPECT_TRUE(g->showAxis.value());
  EXPECT_TRUE(g->savePlyBinary.value());
  EXPECT_TRUE(g->offsetToOrigin.value());
  EXPECT_TRUE(g->showLabels.value());
  EXPECT_FALSE(g->enableVertexBuffers.value());
  EXPECT_FALSE(g->hideSelection.value());
  EXPECT_EQ(g->sfmColorMode.value(), 0);
  EXPECT_EQ(g->orthoReductionLevels, 5);
  EXPECT_TRUE(g->normaliseOrthoBrightness);
  EXPECT_EQ(g->matcherThreadCount, -1);
  EXPECT_FALSE(g->lastBackgroundProcessSucceeded);
  EXPECT_EQ(g->colorSpaceNames, (std::vector<std::string>{"RGB", "Infrared", "Grayscale", "Other"}));
  // The controller's class colours match the free function's table, which has 128 entries.
  EXPECT_EQ(g->classColors, classColors());  // the colours every point layer draws classes in
  ASSERT_EQ(g->classColors.size(), 128u);
  EXPECT_EQ(g->colorRamp, (std::vector<osg::Vec4ub>{{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 255, 0, 255},
                                                    {255, 0, 0, 255}}));
  ASSERT_EQ(g->viewCountColors.size(), 6u);
  EXPECT_EQ(g->viewCountColors[3], osg::Vec4ub(255, 255, 0, 255));

  // Zero while unset, whatever the member holds.
  g->globalOffset = Eigen::Vector3d(1, 2, 3);
  // getGlobalOffset returns zero until globalOffsetSet is true, whatever globalOffset holds.
  EXPECT_EQ(g->getGlobalOffset(), Eigen::Vector3d::Zero());
  g->globalOffsetSet = true;
  EXPECT_EQ(g->getGlobalOffset(), Eigen::Vector3d(1, 2, 3));

  const std::string bin = pathToBackslashString(programFolder());
  // The relative path is joined to the bin path with its slashes turned into backslashes. The
  // quoted variant also wraps the result in double quotes.
  EXPECT_EQ(g->getBinFilePath("geoids/egm96-5"), bin + "\\geoids\\egm96-5");
  EXPECT_EQ(g->getQuotedBinFilePath("lastools/lasground.exe"), "\"" + bin + "\\lastools\\lasground.exe\"");

  // The registrations for the lower libraries.
  EXPECT_EQ(appController(), g);
  // getGlobals registers the controller with the app controller, the result layers host and the
  // ground height model; resetGlobalsForTests clears all three registrations.
  EXPECT_EQ(resultLayersHost().controllerObject(), g);
  EXPECT_EQ(resultLayersHost().mainWindowObject(), nullptr);
  EXPECT_EQ(&resultLayersHost().pointSize(), &g->pointSize);
  EXPECT_EQ(groundHeightModel(), g->srtmGroundModel);
  resetGlobalsForTests();
  EXPECT_EQ(appController(), nullptr);
  EXPECT_EQ(resultLayersHost().controllerObject(), nullptr);
  EXPECT_EQ(groundHeightModel(), nullptr);
}

TEST_F(GlobalsStartup, SignalsInOrder) {
  installProgram();
  const QMetaObject* meta = getGlobals()->metaObject();
  // Starting at methodOffset skips the methods inherited from QObject, so only the controller's
  // own signals are collected, in declaration order.
  QStringList signalNames;
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
    if (meta->method(i).methodType() == QMetaMethod::Signal)
      signalNames << QString::fromLatin1(meta->method(i).methodSignature());
  EXPECT_EQ(signalNames, (QStringList{"layersChanged()", "batchesChanged()", "currentCameraChanged(int)",
                                      "reprojectionErrorsChanged()", "currentLayerChanged(int)",
                                      "layerVisibleChanged(int)", "selectionChanged()"}));
}

TEST_F(GlobalsStartup, BatchOwningAControlPointLayer) {
  installProgram();
  Globals* g = getGlobals();
  auto first = std::make_shared<Batch>();
  auto second = std::make_shared<Batch>();
  // The control point layer is constructed with its owning batch.
  second->gcpLayer = std::make_shared<LayerControlPoints>(second.get());
  g->batches = {first, second};
  EXPECT_EQ(g->findBatchOwningLayer(second->gcpLayer.get()), second);
  // A control point layer held by no batch has no owner.
  const LayerControlPoints stranger(nullptr);
  EXPECT_EQ(g->findBatchOwningLayer(&stranger), nullptr);
  EXPECT_EQ(g->findBatchOwningLayer(nullptr), nullptr);  // the first batch's empty slot is no match
}

TEST_F(GlobalsStartup, CurrentLayerChangeRefillsTheLayerMenu) {
  installProgram();
  Globals* g = getGlobals();
  // The window is attached to the controller, so the current-layer signal rebuilds its layer menu:
  // stale entries go and "New Layer" comes first.
  AttachedMainWindow window;
  window.layerMenu->addAction("stale entry");
  emit g->currentLayerChanged(-1);
  ASSERT_FALSE(window.layerMenu->actions().isEmpty());
  EXPECT_EQ(window.layerMenu->actions().front()->text(), "New Layer");
  for (const QAction* action : window.layerMenu->actions()) EXPECT_NE(action->text(), "stale entry");
  // The entry count is kept so the next emit can be checked for leaving the menu untouched.
  const qsizetype entries = window.layerMenu->actions().size();

  g->mainWindow = nullptr;  // the window's destructor detached it
  window.layerMenu->addAction("kept");
  emit g->currentLayerChanged(-1);
  // With mainWindow null the signal does not touch the menu, so the only change is the added
  // "kept" entry.
  EXPECT_EQ(window.layerMenu->actions().size(), entries + 1);
}

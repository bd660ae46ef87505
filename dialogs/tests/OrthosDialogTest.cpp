#include <gtest/gtest.h>

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "FakeBatchHost.h"
#include "LayerListController.h"
#include "batch/Batch.h"
#include "camera/SceneCamera.h"
#include "core/Configuration.h"
#include "core/FileUtils.h"
#include "core/testing/LogCapture.h"
#include "core/OutputOptions.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/TempFolderTest.h"
#include "dialogs/OrthosDialog.h"
#include "dialogs/WorkflowPromptService.h"
#include "dialogs/tests/ModalScript.h"
#include "pointcloud/LayerPointCloud.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The request of a fresh batch's options with the image types given.
OrthosRequest freshRequest(const QStringList& imageTypes = {"RGB", "NIR"}) {
  OrthosRequest request(Configuration().output);
  request.imageTypes = imageTypes;
  return request;
}

}  // namespace

TEST(OrthosDialog, TheTileSizeOpensInPixelsAndConvertsWithTheUnit) {
  const OrthosRequest request = freshRequest();
  OrthosDialog dialog(nullptr, request);
  EXPECT_EQ(dialog.lineEditTiledRes->getValue(), 0.1);
  EXPECT_EQ(dialog.lineEditTileSize->getValue(), 8192);
  dialog.comboBoxTileUnits->setCurrentText("meters");
  EXPECT_EQ(dialog.lineEditTileSize->getValue(), 819.2);
  dialog.comboBoxTileUnits->setCurrentText("pixels");
  EXPECT_EQ(dialog.lineEditTileSize->getValue(), 8192);
  EXPECT_TRUE(dialog.lineEditNativeGsdRange->text().isEmpty());  // no photos
  EXPECT_TRUE(dialog.lineEditNativeGsdMedian->text().isEmpty());

  // OK with 1000 pixels at 0.05 stores 50 metres; 500 metres stores 500.
  dialog.lineEditTiledRes->setValue(0.05);
  dialog.lineEditTileSize->setValue(1000);
  EXPECT_EQ(dialog.answer().tileSize, 50);
  EXPECT_EQ(dialog.answer().tiledResolution, 0.05);
  dialog.comboBoxTileUnits->setCurrentText("meters");
  dialog.lineEditTileSize->setValue(500);
  EXPECT_EQ(dialog.answer().tileSize, 500);
}

// A stored image type the scene does not have (the project file admits
// more) selects none: OK answers it as stored, for the batch to refuse it
// by its number; a type chosen is answered as chosen.
TEST(OrthosDialog, AStoredImageTypeTheSceneDoesNotHaveIsAnsweredAsStored) {
  struct Case {
    int stored;
    int selected;  // the combo's selection as the dialog opens
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, -1}, {1000, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    OrthosRequest request = freshRequest();
    request.answer.renderType = c.stored;
    OrthosDialog dialog(nullptr, request);
    EXPECT_EQ(dialog.comboBoxRenderType->currentIndex(), c.selected);
    EXPECT_EQ(dialog.answer().renderType, c.stored);
    dialog.comboBoxRenderType->setCurrentText("NIR");
    EXPECT_EQ(dialog.answer().renderType, 1);
  }
}

TEST(OrthosDialog, ProposedNamesFollowTypeGsdAndDownSampling) {
  OrthosRequest request = freshRequest();
  request.answer.outputFolderName = "Stored";
  request.answer.mosaicName = "StoredMosaic";
  request.answer.downSampleNTimes = 1;
  OrthosDialog dialog(nullptr, request);
  EXPECT_EQ(dialog.comboBoxRenderType->currentText(), "RGB");
  EXPECT_EQ(dialog.comboBoxDownSample->currentText(), "Half");
  EXPECT_EQ(dialog.lineEditOutputFolderName->text(), "Tiles_RGB_0.1");
  EXPECT_EQ(dialog.lineEditMosaicName->text(), "Mosaic_RGB_0.2");
  dialog.comboBoxDownSample->setCurrentText("1/8");
  EXPECT_EQ(dialog.lineEditMosaicName->text(), "Mosaic_RGB_0.8");
  dialog.comboBoxRenderType->setCurrentText("NIR");
  EXPECT_EQ(dialog.lineEditOutputFolderName->text(), "Tiles_NIR_0.1");
  EXPECT_EQ(dialog.answer().renderType, 1);

  // Every key stroke of a new GSD renames; the tile size stays as shown.
  dialog.lineEditTiledRes->clear();
  QTest::keyClicks(dialog.lineEditTiledRes, "0.2");
  EXPECT_EQ(dialog.lineEditOutputFolderName->text(), "Tiles_NIR_0.2");
  EXPECT_EQ(dialog.lineEditMosaicName->text(), "Mosaic_NIR_1.6");
  QTest::keyClicks(dialog.lineEditTiledRes, "5");
  EXPECT_EQ(dialog.lineEditOutputFolderName->text(), "Tiles_NIR_0.25");
  EXPECT_EQ(dialog.lineEditTileSize->getValue(), 8192);

  dialog.checkBoxCreateMosaic->setChecked(false);
  EXPECT_FALSE(dialog.groupBoxMosaic->isEnabled());
  dialog.checkBoxTrimMosaic->setChecked(false);
  const OrthosAnswer answer = dialog.answer();
  EXPECT_FALSE(answer.doMosaic);
  EXPECT_FALSE(answer.trimMosaic);
  EXPECT_EQ(answer.mosaicName, "Mosaic_NIR_2");
  EXPECT_EQ(answer.outputFolderName, "Tiles_NIR_0.25");
}

TEST(OrthosDialog, AnUnknownFileTypeShowsAndAnswersTifThroughThePromptService) {
  WorkflowPromptService prompts;
  setPromptService(&prompts);
  OrthosRequest request = freshRequest();
  request.answer.fileType = "Jpeg";
  request.nativeGsd = NativeGsd{0.0195, 0.0231, 0.021};
  QString shownType, range, median;
  {
    ModalScript script({[&](QDialog* shown) {
      auto* dialog = dynamic_cast<OrthosDialog*>(shown);
      ASSERT_NE(dialog, nullptr);
      shownType = dialog->comboBoxOutputFileType->currentText();
      range = dialog->lineEditNativeGsdRange->text();
      median = dialog->lineEditNativeGsdMedian->text();
      dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    }});
    EXPECT_TRUE(promptService().askDialog(request));
  }
  setPromptService(nullptr);
  EXPECT_TRUE(shownType.startsWith("Tif file"));
  EXPECT_EQ(request.answer.fileType, "Tif");
  EXPECT_EQ(range, "0.0195 - 0.0231");
  EXPECT_EQ(median, "0.021");
}

TEST(OrthosDialog, TheFlightsNativeGsdIsItsHeightOverTheFocalLength) {
  // Nearly flat ground: the photos' median depth is the flying height.
  SyntheticSceneOptions options;
  options.terrainReliefM = 1;
  const SyntheticScene flight = makeSyntheticScene(options);
  OrthosRequest request = freshRequest({});
  fillOrthosRequest(&flight.trueScene, request);
  ASSERT_TRUE(request.nativeGsd);
  const double expected = flight.options.flyingHeightM / flight.options.groups[0].focalX;
  EXPECT_NEAR(request.nativeGsd->medianM, expected, 0.01 * expected);
  EXPECT_LT(request.nativeGsd->minimumM, request.nativeGsd->medianM);
  EXPECT_GT(request.nativeGsd->maximumM, request.nativeGsd->medianM);
  EXPECT_EQ(request.imageTypes.size(), int(flight.trueScene.imageTypes().size()));

  OrthosRequest withoutScene = freshRequest({});
  fillOrthosRequest(nullptr, withoutScene);
  EXPECT_FALSE(withoutScene.nativeGsd);
}

// Photos that are not placed (not estimated, or estimated without a tie
// point) have no distance to the ground: the range shown is that of the
// placed photos, and with none placed the fields stay empty.
TEST(OrthosDialog, TheNativeGsdRangeIsThatOfThePlacedPhotos) {
  SyntheticSceneOptions options;
  options.terrainReliefM = 1;
  Scene scene = makeSyntheticScene(options).trueScene;
  OrthosRequest placedOnly = freshRequest({});
  fillOrthosRequest(&scene, placedOnly);
  ASSERT_TRUE(placedOnly.nativeGsd);
  const OrthosDialog expected(nullptr, placedOnly);
  ASSERT_FALSE(expected.lineEditNativeGsdRange->text().startsWith("0 - "));

  SceneCamera unplaced = scene.cameras()[0];  // estimated, seeing nothing
  SceneCamera unestimated = unplaced;
  unestimated.estimated = false;
  scene.cameras().push_back(unplaced);
  scene.cameras().push_back(unestimated);
  OrthosRequest request = freshRequest({});
  fillOrthosRequest(&scene, request);
  ASSERT_TRUE(request.nativeGsd);
  const OrthosDialog dialog(nullptr, request);
  EXPECT_EQ(dialog.lineEditNativeGsdRange->text(), expected.lineEditNativeGsdRange->text());
  EXPECT_EQ(dialog.lineEditNativeGsdMedian->text(), expected.lineEditNativeGsdMedian->text());

  scene.tiePoints().clear();  // no photo placed
  OrthosRequest none = freshRequest({});
  fillOrthosRequest(&scene, none);
  EXPECT_FALSE(none.nativeGsd);
  const OrthosDialog empty(nullptr, none);
  EXPECT_TRUE(empty.lineEditNativeGsdRange->text().isEmpty());
  EXPECT_TRUE(empty.lineEditNativeGsdMedian->text().isEmpty());
}

// A batch without a coordinate frame: every size is in scene units, and the
// GSD and tile size start from the photos' native GSD (8192 pixels a tile).
TEST(OrthosDialog, AFramelessBatchSpeaksOfSceneUnitsAndStartsAtTheNativeGsd) {
  SyntheticSceneOptions options;
  options.terrainReliefM = 1;
  Scene scene = makeSyntheticScene(options).trueScene;
  for (bool frame : {true, false}) {
    SCOPED_TRACE(frame ? "with a frame" : "without a frame");
    if (!frame) scene.setFrame(nullptr);
    OrthosRequest request = freshRequest({});
    fillOrthosRequest(&scene, request);
    ASSERT_TRUE(request.nativeGsd);
    OrthosDialog dialog(nullptr, request);
    const QString units = frame ? "meters" : "scene units";
    EXPECT_EQ(dialog.labelTileRes->text(), "Output pixel size/GSD (" + units + "):");
    EXPECT_EQ(dialog.comboBoxTileUnits->itemText(1), units);
    EXPECT_EQ(dialog.labelEstimate->text().contains("scene units"), !frame);
    EXPECT_EQ(dialog.lineEditTileSize->getValue(), 8192);
    // Without a frame: the native GSD to three significant digits.
    const double gsd = frame ? 0.1 : QString::number(request.nativeGsd->medianM, 'g', 3).toDouble();
    EXPECT_NEAR(dialog.answer().tiledResolution, gsd, 1e-9 * gsd);
    EXPECT_NEAR(dialog.answer().tileSize, 8192 * gsd, 1e-6 * gsd);
    dialog.comboBoxTileUnits->setCurrentIndex(1);
    EXPECT_NEAR(dialog.lineEditTileSize->getValue(), 8192 * gsd, 1e-6 * gsd);
  }
}

// --- A run to finish ---------------------------------------------------------------------

namespace {

// The names and GSD an opened ortho dialog shows, read by a modal script
// that then presses `button`.
struct ShownNames {
  QString folder, mosaic, gsd;
};
ModalScript::Step readNames(ShownNames& shown, QDialogButtonBox::StandardButton button) {
  return [&shown, button](QDialog* opened) {
    auto* dialog = dynamic_cast<OrthosDialog*>(opened);
    if (!dialog) {
      ADD_FAILURE() << "unexpected dialog " << opened->objectName().toStdString();
      opened->reject();
      return;
    }
    shown = {dialog->lineEditOutputFolderName->text(), dialog->lineEditMosaicName->text(),
             dialog->lineEditTiledRes->text()};
    dialog->buttonBox->button(button)->click();
  };
}

}  // namespace

// A request for a run that was begun and not finished opens with that run's
// names, so that OK finishes it; otherwise the names are proposed from the
// pixel size. A new GSD proposes names again either way.
TEST(OrthosDialog, AnUnfinishedRunOpensWithItsOwnNames) {
  WorkflowPromptService prompts;
  setPromptService(&prompts);
  const struct {
    bool unfinished;
    QString folder, mosaic;
  } cases[] = {
      {false, "Tiles_RGB_0.05", "Mosaic_RGB_0.2"},
      {true, "Site A", "Site A mosaic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unfinished ? "unfinished" : "no run to finish");
    OrthosRequest request = freshRequest();
    request.answer.tiledResolution = 0.05;  // a pixel size of the user's
    request.answer.outputFolderName = "Site A";
    request.answer.mosaicName = "Site A mosaic";
    request.unfinishedRun = c.unfinished;
    ShownNames shown;
    {
      ModalScript script({readNames(shown, QDialogButtonBox::Ok)});
      EXPECT_TRUE(promptService().askDialog(request));
    }
    EXPECT_EQ(shown.folder, c.folder);
    EXPECT_EQ(shown.mosaic, c.mosaic);
    EXPECT_EQ(shown.gsd, "0.05");
    EXPECT_EQ(request.answer.outputFolderName, c.folder);
    EXPECT_EQ(request.answer.mosaicName, c.mosaic);
    EXPECT_EQ(request.answer.tiledResolution, 0.05);

    OrthosDialog dialog(nullptr, request);
    dialog.lineEditTiledRes->clear();
    QTest::keyClicks(dialog.lineEditTiledRes, "0.1");
    EXPECT_EQ(dialog.lineEditOutputFolderName->text(), "Tiles_RGB_0.1");
    EXPECT_EQ(dialog.lineEditMosaicName->text(), "Mosaic_RGB_0.4");
    dialog.resetValues();
    EXPECT_EQ(dialog.lineEditOutputFolderName->text(), c.folder);
    EXPECT_EQ(dialog.lineEditMosaicName->text(), c.mosaic);
  }
  setPromptService(nullptr);
}

// Without a coordinate frame a new run starts from the native GSD, but an
// unfinished run keeps the sizes it was started with (here the metre
// defaults): other sizes would put another grid's tiles into its folder.
TEST(OrthosDialog, AnUnfinishedRunWithoutAFrameKeepsItsSizes) {
  SyntheticSceneOptions options;
  options.terrainReliefM = 1;
  options.flyingHeightM = 200;  // a native GSD of about 0.2
  Scene scene = makeSyntheticScene(options).trueScene;
  scene.setFrame(nullptr);
  const OutputOptions defaults;
  for (bool unfinished : {false, true}) {
    SCOPED_TRACE(unfinished ? "unfinished" : "no run to finish");
    OrthosRequest request = freshRequest({});
    request.unfinishedRun = unfinished;
    fillOrthosRequest(&scene, request);
    ASSERT_TRUE(request.nativeGsd);
    EXPECT_TRUE(request.sceneUnits);
    const double scale = unfinished ? 1 : 2;
    EXPECT_NEAR(request.answer.tiledResolution, scale * defaults.tiled_orthos_res, 1e-9);
    EXPECT_NEAR(request.answer.tileSize, scale * defaults.tile_size, 1e-6);
  }
}

namespace {

// A project with its final mesh, the program's dialogs and a batch whose
// ortho run used a pixel size and names of the user's.
class OrthoCommand : public TempFolderTest {
 public:
  OrthoCommand() {
    setPromptService(&prompts);
    batch.projectFolder = path("project");
    fs::create_directories(batch.projectFolder);
    batch.scene->imageTypes() = {"RGB", "NIR"};
    auto mesh = std::make_shared<LayerPointCloud>(true, true, false, true);
    mesh->setVertices(std::vector<Eigen::Vector3d>{{0, 0, 0}, {60, 0, 0}, {60, 20, 0}},
                      osg::Vec4ub(128, 128, 128, 255));
    osg::DrawElementsUInt* triangles = mesh->getOrCreateTriangles();
    for (unsigned index : {0u, 1u, 2u}) triangles->push_back(index);
    mesh->dirtyTriangles();
    mesh->clearModified();
    batch.mFinalMeshLayer = mesh;
    layers.addLayer(mesh, true);
    OutputOptions& output = batch.options.output;
    output.tiled_orthos_res = 0.05;
    output.currentOutputFolderName = "Site A";
    output.currentMosaicName = "Site A mosaic";
  }
  ~OrthoCommand() override { setPromptService(nullptr); }

  FakeAppController controller{1};
  FakeBatchHost host;
  OpeningLayerModelHost model;
  Batch batch;
  LayerListController layers{model, batch};
  WorkflowPromptService prompts;
};

}  // namespace

// Generate Orthos on a project whose run was stopped in its bits, or whose
// tiles are made but not its mosaic: the dialog shows that run's names; on
// a project that has no run to finish it proposes them from the pixel size.
TEST_F(OrthoCommand, TheDialogShowsTheNamesOfTheRunToFinish) {
  const BPath bits = batch.projectFolder / "orthoBits" / "0.05";
  const BPath tiles = batch.projectFolder / "results" / "Site A";
  const struct {
    const char* name;
    std::vector<BPath> folders;
    std::vector<BPath> files;
    QString folder, mosaic;
  } cases[] = {
      {"no run begun", {}, {}, "Tiles_RGB_0.05", "Mosaic_RGB_0.2"},
      {"stopped in its bits", {bits}, {}, "Site A", "Site A mosaic"},
      {"tiles made, no mosaic", {bits, tiles}, {tiles / "ResultsDone.txt"}, "Site A", "Site A mosaic"},
      {"finished",
       {bits, tiles},
       {tiles / "ResultsDone.txt", batch.projectFolder / "results" / "Site A mosaic.tif"},
       "Tiles_RGB_0.05",
       "Mosaic_RGB_0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(batch.projectFolder / "orthoBits");
    fs::remove_all(batch.projectFolder / "results");
    for (const BPath& folder : c.folders) fs::create_directories(folder);
    for (const BPath& file : c.files) ASSERT_TRUE(createEmptyFile(file));
    ShownNames shown;
    ModalScript script({readNames(shown, QDialogButtonBox::Cancel)});
    EXPECT_FALSE(batch.doOrthos());
    EXPECT_EQ(script.seen, QStringList{"OrthosDialog"});
    EXPECT_EQ(shown.folder, c.folder);
    EXPECT_EQ(shown.mosaic, c.mosaic);
    EXPECT_EQ(shown.gsd, "0.05");
  }
}

namespace {

// Every file under `folder`, by its path relative to it: its bytes.
std::map<std::string, std::string> bytesOfFilesUnder(const BPath& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = readFileText(it->path());
  return files;
}

}  // namespace

// The dialog lists every image type of the scene; OK on one that no placed
// photo has (a photo the structure from motion could not place, or none at
// all) is refused in the box "Orthos refused" naming it and the types that
// have placed photos, as in the log: nothing is stored, made or removed.
TEST_F(OrthoCommand, OkOnAnImageTypeWithoutAPlacedPhotoIsRefusedInABox) {
  batch.scene->imageTypes() = {"RGB", "NIR", "Thermal"};
  SceneCamera rgb;
  rgb.imagePath = "rgb.jpg";
  rgb.estimated = true;
  SceneCamera nir;
  nir.imagePath = "nir.jpg";
  nir.imageType = 1;
  nir.estimated = false;
  batch.scene->cameras() = {rgb, nir};
  ASSERT_TRUE(batch.saveProjectFile());
  const BPath tiles = batch.projectFolder / "results" / "Site A";
  fs::create_directories(tiles);
  ASSERT_TRUE(createEmptyFile(tiles / "ResultsDone.txt"));
  const std::map<std::string, std::string> before = bytesOfFilesUnder(batch.projectFolder);
  const OutputOptions stored = batch.options.output;

  const struct {
    const char* chosen;
    const char* refusal;
  } cases[] = {
      {"NIR",
       "The image type 1 \"NIR\" (output.currentRenderType) has no placed photo in the project: choose one that "
       "has (0 \"RGB\")"},
      {"Thermal",
       "The image type 2 \"Thermal\" (output.currentRenderType) has no placed photo in the project: choose one "
       "that has (0 \"RGB\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    QStringList listed;
    QString boxTitle, boxText;
    ModalScript script({[&](QDialog* shown) {
                          auto* dialog = dynamic_cast<OrthosDialog*>(shown);
                          ASSERT_NE(dialog, nullptr);
                          for (int i = 0; i < dialog->comboBoxRenderType->count(); ++i)
                            listed.push_back(dialog->comboBoxRenderType->itemText(i));
                          dialog->comboBoxRenderType->setCurrentText(c.chosen);
                          dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
                        },
                        [&](QDialog* shown) {
                          auto* box = qobject_cast<QMessageBox*>(shown);
                          ASSERT_NE(box, nullptr);
                          boxTitle = box->windowTitle();
                          boxText = box->text();
                          box->accept();
                        }});
    LogCapture log;
    EXPECT_FALSE(batch.doOrthos());
    EXPECT_EQ(script.seen, (QStringList{"OrthosDialog", "QMessageBox"}));
    EXPECT_EQ(listed, (QStringList{"RGB", "NIR", "Thermal"}));
    EXPECT_EQ(boxTitle, "Orthos refused");
    EXPECT_EQ(boxText.toStdString(), c.refusal);
    EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(), std::string("ERROR - ") + c.refusal);
    EXPECT_EQ(batch.options.output.currentRenderType, stored.currentRenderType);
    EXPECT_EQ(batch.options.output.currentOutputFolderName, stored.currentOutputFolderName);
    EXPECT_TRUE(bytesOfFilesUnder(batch.projectFolder) == before) << "files changed";
  }
}

/*
 * Checks the coordinate, grid, mesh and rotation dialogs, shown directly or modally through the
 * workflow prompt service. RegisteredWorkflowPrompts makes that service current for its own life.
 * Each ModalScript step, built by onDialog or pressOnMessageBox, handles one shown dialog in
 * order, and the script records the dialogs' names in seen. The SmallDialogs fixture gives a batch
 * with a project folder, a fake controller and host, and a layer list over the batch, so the
 * batch's steps can open their dialogs through these scripts.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <filesystem>
#include <Eigen/Geometry>
#include <cmath>
#include <fstream>

#include "FakeBatchHost.h"
#include "LayerListController.h"
#include "batch/Batch.h"
#include "batch/GridMeshRequests.h"
#include "camera/Transform.h"
#include "controller/RotationRequest.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "dialogs/CoordinatesDialog.h"
#include "dialogs/GridResampleDialog.h"
#include "dialogs/MeshDialog.h"
#include "dialogs/RotationDialog.h"
#include "dialogs/WorkflowPromptService.h"
#include "dialogs/tests/ModalScript.h"
#include "georef/CoordinateFrameQuestion.h"
#include "pointcloud/LayerPointCloud.h"

namespace fs = std::filesystem;

namespace {

// The workflow prompts registered for the test's life.
struct RegisteredWorkflowPrompts {
  // Set on construction and cleared to null on destruction, so no later test finds this service
  // registered.
  RegisteredWorkflowPrompts() { setPromptService(&prompts); }
  ~RegisteredWorkflowPrompts() { setPromptService(nullptr); }
  WorkflowPromptService prompts;
};

// Clicks OK after `edit` changed the dialog of type Dialog.
template <class Dialog>
ModalScript::Step onDialog(std::function<void(Dialog&)> edit, bool accept = true) {
  // edit and accept are captured by value because the step runs after this function has returned.
  return [edit, accept](QDialog* shown) {
    auto* dialog = dynamic_cast<Dialog*>(shown);
    // A dialog of another type fails the test and is rejected so its modal loop still ends.
    if (!dialog) {
      ADD_FAILURE() << "unexpected dialog " << shown->objectName().toStdString();
      shown->reject();
      return;
    }
    edit(*dialog);
    // With accept false the step presses Cancel, which tests use to read a dialog and stop.
    if (accept)
      dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    else
      dialog->buttonBox->button(QDialogButtonBox::Cancel)->click();
  };
}

// title, when given, receives the box's window title before the button is pressed; the pointed-to
// string must outlive the step.
ModalScript::Step pressOnMessageBox(QMessageBox::StandardButton button, QString* title = nullptr) {
  return [button, title](QDialog* shown) {
    auto* box = qobject_cast<QMessageBox*>(shown);
    ASSERT_NE(box, nullptr);
    if (title) *title = box->windowTitle();
    box->button(button)->click();
  };
}

class SmallDialogs : public TempFolderTest {
 public:
  SmallDialogs() {
    // The project folder exists from construction on, before any batch step runs.
    batch.projectFolder = path("project");
    fs::create_directories(batch.projectFolder);
  }

  FakeAppController controller{1};
  FakeBatchHost host;
  OpeningLayerModelHost model;
  Batch batch;
  // Declared after model and batch, which are therefore built first, since the list controller is
  // given both.
  LayerListController layers{model, batch};
  RegisteredWorkflowPrompts workflow;
  LogCapture log;
};

}  // namespace

TEST(CoordinatesDialog, ListsNztmTheAutomaticZoneAndEveryZoneBothWays) {
  CoordinatesDialog dialog(nullptr);
  // 122 = NZTM, the automatic zone, then 60 zones each north and south; zone n north sits at 2 +
  // 2(n-1), so 33N is at 66 and 60S at 121.
  ASSERT_EQ(dialog.comboBoxConvertTo->count(), 122);
  EXPECT_EQ(dialog.comboBoxConvertTo->itemText(0), "NZTM");
  EXPECT_EQ(dialog.comboBoxConvertTo->itemText(2), "UTM zone 1N");
  EXPECT_EQ(dialog.comboBoxConvertTo->itemText(3), "UTM zone 1S");
  EXPECT_EQ(dialog.comboBoxConvertTo->itemText(66), "UTM zone 33N");
  EXPECT_EQ(dialog.comboBoxConvertTo->itemText(121), "UTM zone 60S");
  // The automatic zone is the preselected entry.
  EXPECT_EQ(dialog.getFrameName(), "UTM (automatic zone)");
  EXPECT_EQ(dialog.windowTitle(), "Coordinates");
}

TEST(CoordinatesDialog, TheFrameQuestionMakesTheChosenFrame) {
  RegisteredWorkflowPrompts workflow;
  // Longitude 15.2 falls in zone floor((15.2 + 180) / 6) + 1 = 33, and latitude 48.1 is north.
  const Eigen::Vector3d nearVienna(15.2, 48.1, 200);  // UTM zone 33 north
  const struct {
    const char* name;
    const char* entry;  // null: Cancel
    bool withPosition;
    std::string frameName;  // empty: no frame
  } cases[] = {
      {"automatic zone near a zone-33N position", "UTM (automatic zone)", true, "UTM zone 33N"},
      {"a fixed zone whatever the position", "UTM zone 5S", true, "UTM zone 5S"},
      {"automatic zone without a position", "UTM (automatic zone)", false, ""},
      {"cancelled", nullptr, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModalScript script({onDialog<CoordinatesDialog>(
        [&c](CoordinatesDialog& dialog) {
          if (c.entry) dialog.comboBoxConvertTo->setCurrentText(c.entry);
        },
        c.entry != nullptr)});
    // Without a position the automatic zone has nothing to resolve against, so no frame results.
    const GeographicCoordinateFramePtr frame = createCoordinateFrameFromDialog(c.withPosition ? &nearVienna : nullptr);
    EXPECT_EQ(frame ? frame->getName() : std::string(), c.frameName);
    // The dialog is shown exactly once per case, whether it is accepted, cancelled or yields no
    // frame.
    EXPECT_EQ(script.seen, QStringList{"CoordinatesDialog"});
  }
}

TEST(GridAndMeshDialogs, SizesAreInMetresOrInSceneUnitsAsTheBatchHasAFrameOrNot) {
  for (bool sceneUnits : {false, true}) {
    SCOPED_TRACE(sceneUnits ? "without a frame" : "with a frame");
    GridResampleRequest grid(0.12, "GridPointCloud");
    grid.sceneUnits = sceneUnits;
    // The request's sceneUnits flag picks the unit in the labels; the cell size is shown as given.
    GridResampleDialog gridDialog(nullptr, &grid);
    EXPECT_EQ(gridDialog.labelCellSize->text(), sceneUnits ? "Cell size (scene units):" : "Cell size (meters):");
    EXPECT_EQ(gridDialog.label->text().contains("1 meter"), !sceneUnits);
    EXPECT_EQ(gridDialog.lineEditCellSize->text(), "0.12");
    MeshRequest mesh(0.3, 0.8, "FinalMesh");
    mesh.sceneUnits = sceneUnits;
    MeshDialog meshDialog(nullptr, &mesh);
    EXPECT_EQ(meshDialog.labelSmoothingRadius->text(),
              sceneUnits ? "Smoothing radius (scene units):" : "Smoothing radius (meters):");
    EXPECT_EQ(meshDialog.labelEdgeTriangleRadius->text(),
              sceneUnits ? "Largest edge triangle (scene units):" : "Largest edge triangle (meters):");
    EXPECT_EQ(meshDialog.label->text(), "Output layer name:");
  }
  // Without a batch (a grid of the current layer) the texts stay in metres.
  GridResampleDialog plain(nullptr);
  EXPECT_EQ(plain.labelCellSize->text(), "Cell size (meters):");
}

TEST_F(SmallDialogs, TheGridDialogProposesAFreeNameOrTheStartValues) {
  GridResampleDialog plain(nullptr);
  // Without a request the dialog starts at cell size 1 and the plain layer name.
  EXPECT_EQ(plain.lineEditCellSize->text(), "1");
  EXPECT_EQ(plain.lineEditLayerName->text(), "GridPointCloud");
  EXPECT_EQ(plain.getCellSize(), 1.0);
  EXPECT_EQ(plain.windowTitle(), "Grid Resample Dialog");

  // The grid step of a batch whose project already holds GridPointCloud.ply.
  auto dense = std::make_shared<LayerPointCloud>(true, true, false, true);
  dense->addVertex(osg::Vec3(1, 2, 3), false);
  dense->clearModified();
  batch.denseLayer = dense;
  batch.options.output.gridCellSize = 0.25;
  fs::create_directories(batch.getPointCloudsAndMeshesFolder());
  // An existing GridPointCloud.ply makes the dialog propose GridPointCloud_2, the stored cell size
  // 0.25 is shown.
  std::ofstream(batch.getPointCloudsAndMeshesFolder() / "GridPointCloud.ply") << "ply\n";
  QString shownName, shownCell;
  ModalScript script({onDialog<GridResampleDialog>(
      [&](GridResampleDialog& dialog) {
        shownName = dialog.lineEditLayerName->text();
        shownCell = dialog.lineEditCellSize->text();
      },
      false)});
  // Cancel ends the step with false and leaves the stored cell size unchanged.
  EXPECT_FALSE(batch.doDenseToGrid());
  EXPECT_EQ(shownName, "GridPointCloud_2");
  EXPECT_EQ(shownCell, "0.25");
  EXPECT_EQ(batch.options.output.gridCellSize, 0.25);
}

TEST_F(SmallDialogs, MeshRadiiWithinTheirToleranceAskNothingAndARefusalBringsTheDialogBack) {
  // A final mesh and ortho parts made from it.
  fs::create_directories(batch.getFinalMeshFile().parent_path());
  // A mesh already on disk and an ortho folder, which a radius change beyond tolerance would
  // remove.
  std::ofstream(batch.getFinalMeshFile()) << "ply\n";
  fs::create_directories(batch.getOrthoBitsFolder());
  batch.options.output.mesh_smoothing_radius = 3;
  batch.options.output.mesh_edge_triangle_radius = 8;

  {
    QString shownRadius;
    ModalScript script({onDialog<MeshDialog>([&](MeshDialog& dialog) {
      shownRadius = dialog.lineEditSmoothingRadius->text();
      // 3.0000001 is within the tolerance of 3, so nothing is asked and the ortho folder stays,
      // yet the new value is stored.
      dialog.lineEditSmoothingRadius->setText("3.0000001");
    })});
    EXPECT_FALSE(batch.doGridToSmoothMesh());  // no grid to mesh
    EXPECT_EQ(shownRadius, "3");
    // No mesh was made: the project keeps the mesh it had.
    EXPECT_EQ(batch.getFinalMeshFile().filename(), "FinalMesh.ply");
    EXPECT_EQ(script.seen, QStringList{"MeshDialog"});
    EXPECT_TRUE(log.contains("INFO - Need to generate a grid point cloud first"));
    EXPECT_TRUE(fs::is_directory(batch.getOrthoBitsFolder()));
    EXPECT_EQ(batch.options.output.mesh_smoothing_radius, 3.0000001);
  }
  batch.options.output.mesh_smoothing_radius = 3;
  {
    QString deleteTitle;
    QString radiusShownAgain, edgeShownAgain;
    ModalScript script({onDialog<MeshDialog>([](MeshDialog& dialog) {
                          // 3.01 is beyond the tolerance, so a box titled Delete asks first; its
                          // Cancel reopens the dialog showing the typed 3.01 and 9.
                          dialog.lineEditSmoothingRadius->setText("3.01");
                          dialog.lineEditEdgeTriangleRadius->setText("9");
                        }),
                        pressOnMessageBox(QMessageBox::Cancel, &deleteTitle),
                        onDialog<MeshDialog>(
                            [&](MeshDialog& dialog) {
                              radiusShownAgain = dialog.lineEditSmoothingRadius->text();
                              edgeShownAgain = dialog.lineEditEdgeTriangleRadius->text();
                            },
                            false)});
    EXPECT_FALSE(batch.doGridToSmoothMesh());
    EXPECT_EQ(script.seen, (QStringList{"MeshDialog", "QMessageBox", "MeshDialog"}));
    EXPECT_EQ(deleteTitle, "Delete");
    EXPECT_EQ(radiusShownAgain, "3.01");
    EXPECT_EQ(edgeShownAgain, "9");
    // Cancelling the reopened dialog stores neither value and removes nothing.
    EXPECT_EQ(batch.options.output.mesh_smoothing_radius, 3);
    EXPECT_EQ(batch.options.output.mesh_edge_triangle_radius, 8);
    EXPECT_TRUE(fs::is_directory(batch.getOrthoBitsFolder()));
  }
}

TEST_F(SmallDialogs, NinetyDegreesAboutZOnTheCurrentLayerTurnsItAQuarterTurn) {
  LayerPointCloud layer(true, true, false, true);
  // A quarter turn about Z maps (x, y, z) to (-y, x, z): (2, 0, 5) becomes (0, 2, 5) and (0, 3, 1)
  // becomes (-3, 0, 1).
  layer.addVertex(osg::Vec3(2, 0, 5), false);
  layer.addVertex(osg::Vec3(0, 3, 1), false);
  RotationRequest request;
  {
    ModalScript script({onDialog<RotationDialog>([](RotationDialog& dialog) {
      EXPECT_EQ(dialog.comboBoxApplyTo->currentText(), "Current Layer");
      EXPECT_EQ(dialog.lineEditAngle->text(), "0");
      dialog.comboBoxAxis->setCurrentText("Z-Axis");
      dialog.lineEditAngle->setText("90");
    })});
    // The answers land in the request; the dialog opened on Current Layer with angle 0.
    ASSERT_TRUE(promptService().askDialog(request));
    EXPECT_EQ(request.target, RotationRequest::CurrentLayer);
    EXPECT_EQ(request.axis, RotationRequest::ZAxis);
    EXPECT_EQ(request.angleDeg, 90);
  }
  Transform quarterTurn;
  // The request's degrees are turned to radians for the rotation matrix.
  quarterTurn.rotation = Eigen::AngleAxisd(request.angleDeg * M_PI / 180.0, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  layer.applyTransform(quarterTurn);
  const osg::Vec3Array& turned = *layer.getVertices();
  EXPECT_NEAR(turned[0].x(), 0, 1e-6);
  EXPECT_NEAR(turned[0].y(), 2, 1e-6);
  EXPECT_NEAR(turned[0].z(), 5, 1e-6);
  EXPECT_NEAR(turned[1].x(), -3, 1e-6);
  EXPECT_NEAR(turned[1].y(), 0, 1e-6);

  // Cancel leaves the request's answers unused.
  ModalScript cancel({onDialog<RotationDialog>([](RotationDialog&) {}, false)});
  // Cancel makes askDialog return false.
  EXPECT_FALSE(promptService().askDialog(request));
}

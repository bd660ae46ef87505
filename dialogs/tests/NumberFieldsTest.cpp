// Number fields of the workflow dialogs refuse text that is no number and
// values below their least value or beyond their most: OK names the field in
// a warning, the dialog stays open and nothing is written. The boxes of the
// options take their ranges from the table the project reader holds them to.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "EditingCommandTestSupport.h"
#include "batch/Batch.h"
#include "batch/FrameLessDefaults.h"
#include "batch/GridMeshRequests.h"
#include "batch/OrthosRequest.h"
#include "core/Configuration.h"
#include "core/OptionLimits.h"
#include "core/testing/LogCapture.h"
#include "batch/BundleAdjustmentParameters.h"
#include "dialogs/BatchOptionsDialog.h"
#include "dialogs/BundleAdjustmentDialog.h"
#include "dialogs/CalculatorDialog.h"
#include "dialogs/CustomDialog.h"
#include "dialogs/DensePointCloudDialog.h"
#include "dialogs/ExportCameraPosesDialog.h"
#include "dialogs/GridResampleDialog.h"
#include "dialogs/MeshDialog.h"
#include "dialogs/ModifyGlobalOffsetDialog.h"
#include "dialogs/OrthosDialog.h"
#include "dialogs/RotationDialog.h"
#include "dialogs/SaveOptionsDialog.h"

namespace fs = std::filesystem;

namespace {

// A batch with results on disk, so that a change taken for real would ask to
// remove them.
class NumberFields : public EditingCommandTest {
 protected:
  // The features and matches folders, each with a file, stand for results on disk. A change taken
  // for real asks to remove them, so a refused edit must raise only its warning and leave the
  // folders in place.
  void SetUp() override {
    EditingCommandTest::SetUp();
    batch = std::make_shared<Batch>();
    batch->projectFolder = root() / "project";
    for (const char* folder : {"features", "matches"}) {
      fs::create_directories(batch->projectFolder / folder);
      std::ofstream(batch->projectFolder / folder / "inside.txt") << "x";
    }
    // The batch becomes the only and current one in globals. TearDown clears both and sets the
    // index back to -1.
    g->batches = {batch};
    g->currentBatchIndex = 0;
    // Advanced rows start hidden, so the tests also see that a refused hidden field is shown for
    // mending.
    g->showAdvancedOptions = false;
    // A nonzero offset that every refused edit must leave unchanged, including in the offset
    // dialogs.
    g->setGlobalOffset(Eigen::Vector3d(500000, 6000000, 0));
    // Fills the bundle record from a default Configuration, so the dialog's opening values are
    // known.
    bundle.initFromConfiguration(Configuration(), true);
  }
  void TearDown() override {
    g->batches.clear();
    g->currentBatchIndex = -1;
    batch.reset();
    EditingCommandTest::TearDown();
  }

 public:
  // Public, because the open functions receive the fixture and hand these records to the dialogs
  // they build.
  std::shared_ptr<Batch> batch;
  GridResampleRequest grid{1.0, "GridPointCloud"};
  MeshRequest mesh{3.0, 8.0, "FinalMesh"};
  OrthosRequest orthos{Configuration().output};
  DensePointCloudRequest dense{Configuration().mvs, "DensePointCloud"};
  // The accuracy form binds this value, so refused input must leave it at 10.
  double horizontalAccuracy = 10;
  BundleAdjustmentParameters bundle;
};

// What a case admits besides a number above its least value.
enum Admits { OnlyAbove = 0, AnySign = 1, Empty = 2 };

// One field of one dialog: how to open the dialog, the field, its name in
// the warning, what it admits and, unless it is OK, the button that reads it.
struct FieldCase {
  const char* dialog;
  QString name;
  std::function<std::unique_ptr<QDialog>(NumberFields&)> open;
  std::function<QLineEdit*(QDialog&)> field;
  // A bit set of Admits values. OnlyAbove is zero, so by default every bad text is tried.
  int admits = OnlyAbove;
  const char* button = nullptr;  // object name of the button pressed instead of OK
};

// There are two overloads because some forms declare QLineEdit* members and others LineEditDouble*
// members, and a pointer to one member type does not convert to the other.
template <class Dialog>
std::function<QLineEdit*(QDialog&)> fieldOf(QLineEdit* Dialog::*member) {
  // The dynamic_cast to a reference throws std::bad_cast if the dialog is not a Dialog.
  return [member](QDialog& dialog) -> QLineEdit* { return dynamic_cast<Dialog&>(dialog).*member; };
}

template <class Dialog>
std::function<QLineEdit*(QDialog&)> fieldOf(LineEditDouble* Dialog::*member) {
  return [member](QDialog& dialog) -> QLineEdit* { return dynamic_cast<Dialog&>(dialog).*member; };
}

std::unique_ptr<QDialog> openBatchOptions(NumberFields& f) {
  return std::make_unique<BatchOptionsDialog>(nullptr, f.batch);
}
std::unique_ptr<QDialog> openGrid(NumberFields& f) { return std::make_unique<GridResampleDialog>(nullptr, &f.grid); }
std::unique_ptr<QDialog> openMesh(NumberFields& f) { return std::make_unique<MeshDialog>(nullptr, &f.mesh); }
std::unique_ptr<QDialog> openOrthos(NumberFields& f) { return std::make_unique<OrthosDialog>(nullptr, f.orthos); }
std::unique_ptr<QDialog> openDense(NumberFields& f) {
  return std::make_unique<DensePointCloudDialog>(nullptr, f.dense.answer);
}
// The photos' GPS accuracy form as the workflow prompts build it.
std::unique_ptr<QDialog> openAccuracyForm(NumberFields& f) {
  // Built like the workflow's accuracy prompt: no title, and a limit above 0.
  auto form = std::make_unique<CustomDialog>(QString(), nullptr);
  form->addDouble("GPS horizontal accuracy", &f.horizontalAccuracy, NumberLimit::above(0));
  return form;
}

// The bundle adjustment with every part switched on, so that each field can be edited.
std::unique_ptr<QDialog> openBundle(NumberFields& f) {
  auto dialog = std::make_unique<BundleAdjustmentDialog>(nullptr, &f.bundle, true, true);
  // Checked so that the SRTM and join rows are enabled. The record must still report useSrtm false
  // after a refusal.
  dialog->checkBoxUseSRTM->setChecked(true);
  dialog->checkBoxJoinToOverlappingBatches->setChecked(true);
  return dialog;
}
std::unique_ptr<QDialog> openSaveOptions(NumberFields&) {
  auto dialog = std::make_unique<SaveOptionsDialog>(nullptr);
  // These boxes enable the offset and tile rows that the cases edit.
  dialog->checkBox_offset_to_origin->setChecked(true);
  dialog->checkBox_tile_output->setChecked(true);
  return dialog;
}
std::unique_ptr<QDialog> openExportPoses(NumberFields&) {
  // The dialog shows the fixture's global offset of 500000, 6000000, 0.
  auto dialog = std::make_unique<ExportCameraPosesDialog>(nullptr, getGlobals()->getGlobalOffset());
  dialog->checkBoxOffsetToOrigin->setChecked(true);
  return dialog;
}
std::unique_ptr<QDialog> openGlobalOffset(NumberFields&) { return std::make_unique<ModifyGlobalOffsetDialog>(nullptr); }
std::unique_ptr<QDialog> openRotation(NumberFields&) { return std::make_unique<RotationDialog>(nullptr); }
// The calculator with a camera filled in.
std::unique_ptr<QDialog> openCalculator(NumberFields&) {
  auto dialog = std::make_unique<CalculatorDialog>(nullptr);
  dialog->lineEditImageWidth->setText("7360");
  dialog->lineEditImageHeight->setText("4912");
  dialog->lineEditFocalLength->setText("28");
  // Fills the camera and the speed, so the fields a case does not edit hold numbers.
  dialog->lineEditSpeed->setText("100");
  return dialog;
}

// Clicks Ok in a QDialogButtonBox named buttonBox if the dialog has one. Otherwise it clicks each
// push button whose text is "Ok". It then processes pending events so that work queued by the
// click runs before the test looks at the result.
void pressOk(QDialog& dialog) {
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
    buttons->button(QDialogButtonBox::Ok)->click();
  } else {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
      if (button->text() == "Ok") button->click();
  }
  QCoreApplication::processEvents();
}

// Built on the first call and kept for every later call and test.
const std::vector<FieldCase>& fieldCases() {
  using B = Ui_BatchOptionsDialog;
  using A = Ui_BundleAdjustmentDialog;
  using C = Ui_CalculatorDialog;
  static const std::vector<FieldCase> cases = {
      {"BatchOptionsDialog", "Preferred feature size range (from)", openBatchOptions,
       fieldOf<B>(&B::lineEditMinFeatureSize)},
      {"BatchOptionsDialog", "Preferred feature size range (to)", openBatchOptions,
       fieldOf<B>(&B::lineEditMaxFeatureSize)},
      {"BatchOptionsDialog", "Feature threshold", openBatchOptions, fieldOf<B>(&B::lineEditFeatureThreshold)},
      {"BatchOptionsDialog", "Similarity threshold", openBatchOptions, fieldOf<B>(&B::lineEditSimilarityThreshold)},
      {"BatchOptionsDialog", "Inlier threshold (pixels)", openBatchOptions, fieldOf<B>(&B::lineEditInlierThreshold)},
      {"BatchOptionsDialog", "Minimum tie-point angle (degrees)", openBatchOptions,
       fieldOf<B>(&B::lineEditMinimumTiePointAngle)},
      {"BatchOptionsDialog", "GPS inlier threshold (meters)", openBatchOptions,
       fieldOf<B>(&B::lineEditGpsInlierThreshold)},
      {"BatchOptionsDialog", "GPS position error multiplier Horizontal", openBatchOptions,
       fieldOf<B>(&B::lineEditGpsPositionErrorMultiplierHorizontal)},
      {"BatchOptionsDialog", "GPS position error multiplier Vertical", openBatchOptions,
       fieldOf<B>(&B::lineEditGpsPositionErrorMultiplierVertical)},
      {"GridResampleDialog", "Cell size (meters)", openGrid,
       fieldOf<Ui_GridResampleDialog>(&Ui_GridResampleDialog::lineEditCellSize)},
      {"MeshDialog", "Smoothing radius (meters)", openMesh,
       fieldOf<Ui_MeshDialog>(&Ui_MeshDialog::lineEditSmoothingRadius)},
      {"MeshDialog", "Largest edge triangle (meters)", openMesh,
       fieldOf<Ui_MeshDialog>(&Ui_MeshDialog::lineEditEdgeTriangleRadius)},
      {"OrthosDialog", "Output pixel size/GSD (meters)", openOrthos,
       fieldOf<Ui_OrthosDialog>(&Ui_OrthosDialog::lineEditTiledRes)},
      {"OrthosDialog", "Tile size", openOrthos, fieldOf<Ui_OrthosDialog>(&Ui_OrthosDialog::lineEditTileSize)},
      {"DensePointCloudDialog", "Threshold", openDense,
       fieldOf<Ui_DensePointCloudDialog>(&Ui_DensePointCloudDialog::lineEditThreshold)},
      {"DensePointCloudDialog", "Min (max) Angle", openDense,
       fieldOf<Ui_DensePointCloudDialog>(&Ui_DensePointCloudDialog::lineEditMaxAngle)},
      {"CustomDialog", "GPS horizontal accuracy", openAccuracyForm,
       [](QDialog& dialog) { return dialog.findChildren<QLineEdit*>().value(0); }},
      {"BundleAdjustmentDialog", "Inlier threshold (pixels)", openBundle, fieldOf<A>(&A::lineEditInlierThreshold)},
      {"BundleAdjustmentDialog", "Removal threshold (pixels)", openBundle, fieldOf<A>(&A::lineEditRemovalThreshold)},
      {"BundleAdjustmentDialog", "GCP pull strength", openBundle, fieldOf<A>(&A::lineEditGcpPullStrength)},
      {"BundleAdjustmentDialog", "GPS inlier threshold", openBundle, fieldOf<A>(&A::lineEditGpsInlierThreshold)},
      {"BundleAdjustmentDialog", "GPS position error multiplier Horizontal", openBundle,
       fieldOf<A>(&A::lineEditGpsPositionErrorMultiplierHorizontal)},
      {"BundleAdjustmentDialog", "GPS position error multiplier Vertical", openBundle,
       fieldOf<A>(&A::lineEditGpsPositionErrorMultiplierVertical)},
      {"BundleAdjustmentDialog", "Jiggle camera positions (meters)", openBundle,
       fieldOf<A>(&A::lineEditCameraPositionJiggleAmount)},
      {"BundleAdjustmentDialog", "Jiggle feature positions (meters)", openBundle,
       fieldOf<A>(&A::lineEditFeaturePositionJiggleAmount)},
      {"BundleAdjustmentDialog", "SRTM pull strength", openBundle, fieldOf<A>(&A::lineEditSRTMPullStrength)},
      {"BundleAdjustmentDialog", "Join control point scale", openBundle,
       fieldOf<A>(&A::lineEditJoinControlPointScale)},
      {"SaveOptionsDialog", "Local origin center (meters) X", openSaveOptions,
       fieldOf<OffsetFields>(&OffsetFields::lineEditOffsetX), AnySign},
      {"SaveOptionsDialog", "Local origin center (meters) Z", openSaveOptions,
       fieldOf<OffsetFields>(&OffsetFields::lineEditOffsetZ), AnySign},
      {"SaveOptionsDialog", "Tile size", openSaveOptions,
       fieldOf<Ui_SaveOptionsDialog>(&Ui_SaveOptionsDialog::lineEditTileSize)},
      {"ExportCameraPosesDialog", "Local origin center (meters) Y", openExportPoses,
       fieldOf<OffsetFields>(&OffsetFields::lineEditOffsetY), AnySign},
      {"ModifyGlobalOffsetDialog", "X", openGlobalOffset, fieldOf<Ui_Dialog>(&Ui_Dialog::lineEditX),
       AnySign | Empty, "pushButtonSet"},
      {"ModifyGlobalOffsetDialog", "Z", openGlobalOffset, fieldOf<Ui_Dialog>(&Ui_Dialog::lineEditZ),
       AnySign | Empty, "pushButtonAdd"},
      {"RotationDialog", "Angle (degrees)", openRotation,
       fieldOf<Ui_RotationDialog>(&Ui_RotationDialog::lineEditAngle), AnySign},
      {"CalculatorDialog", "Width", openCalculator, fieldOf<C>(&C::lineEditImageWidth), Empty},
      {"CalculatorDialog", "Focal length (mm)", openCalculator, fieldOf<C>(&C::lineEditFocalLength), Empty},
      {"CalculatorDialog", "Height above ground level (meters)", openCalculator,
       fieldOf<C>(&C::lineEditHeightAboveGroundLevel), Empty},
      {"CalculatorDialog", "Resolution (meters)", openCalculator, fieldOf<C>(&C::lineEditGroundRes), Empty},
      {"CalculatorDialog", "Vertical direction", openCalculator, fieldOf<C>(&C::lineEditVerticalPercentage), Empty},
      {"CalculatorDialog", "Speed (km/h)", openCalculator, fieldOf<C>(&C::lineEditSpeed), Empty},
  };
  // The order of the cases is the order of the trace lines a failure shows.
  return cases;
}

}  // namespace

TEST_F(NumberFields, TextThatIsNoNumberOrBelowTheLeastValueKeepsTheDialogOpenAndWritesNothing) {
  // Captured before any case and compared after each one, to show that a refusal writes nothing to
  // the options.
  const std::string storedOptions = batch->options.yamlText();
  for (const FieldCase& c : fieldCases()) {
    // Four texts: letters, empty, negative, and 1e400, which is beyond the range of a double.
    for (const char* text : {"abc", "", "-5", "1e400"}) {
      // AnySign fields take -5 and Empty fields take "", so those pairs are skipped rather than
      // expected to fail.
      if ((c.admits & AnySign) && text == std::string("-5")) continue;
      if ((c.admits & Empty) && !*text) continue;
      SCOPED_TRACE(std::string(c.dialog) + " / " + c.name.toStdString() + " / \"" + text + "\"");
      prompts.questions.clear();
      // One Ok is queued for the warning. A second question would find no answer, and the size
      // check below would catch it.
      prompts.answerQuestion(PromptButton::Ok);
      std::unique_ptr<QDialog> dialog = c.open(*this);
      // Shown so that the visibility and focus checks mean something.
      dialog->show();
      QLineEdit* field = c.field(*dialog);
      ASSERT_NE(field, nullptr);
      field->setText(text);
      // The offset dialog has no OK for these fields; Set or Add reads them instead.
      if (c.button) {
        auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        button->click();
      } else {
        pressOk(*dialog);
      }

      // Still visible and not accepted: the refusal kept the dialog open.
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_NE(dialog->result(), QDialog::Accepted);
      ASSERT_EQ(prompts.questions.size(), 1u);  // the warning, and no removal question
      EXPECT_EQ(prompts.questions[0].icon, PromptQuestion::Icon::Warning);
      // The warning opens with the field's quoted name, as the case gives it.
      EXPECT_TRUE(prompts.questions[0].text.startsWith("\"" + c.name + "\"")) << prompts.questions[0].text.toStdString();
      EXPECT_EQ(dialog->focusWidget(), field);
      EXPECT_TRUE(field->isVisibleTo(dialog.get()));  // a hidden advanced row is shown
      EXPECT_EQ(batch->options.yamlText(), storedOptions);
      // The features folder still exists, so no removal ran.
      EXPECT_TRUE(fs::exists(batch->getFeaturesFolder()));
      EXPECT_EQ(horizontalAccuracy, 10);
      EXPECT_EQ(getGlobals()->getGlobalOffset(), Eigen::Vector3d(500000, 6000000, 0));
      // The offset the dialog shows must also stay the global one.
      if (auto* offsetDialog = dynamic_cast<ModifyGlobalOffsetDialog*>(dialog.get())) {
        EXPECT_EQ(offsetDialog->shownOffset(), Eigen::Vector3d(500000, 6000000, 0));
      }
      if (auto* bundleDialog = dynamic_cast<BundleAdjustmentDialog*>(dialog.get())) {
        // The dialog's record is not touched: it still holds the opening values.
        EXPECT_EQ(bundleDialog->parameters().inlierThresholdPx, bundle.inlierThresholdPx);
        EXPECT_EQ(bundleDialog->parameters().srtmPullStrength, bundle.srtmPullStrength);
        // The SRTM box that openBundle checked did not reach the record either.
        EXPECT_FALSE(bundleDialog->parameters().useSrtm);
      }
    }
  }
}

TEST_F(NumberFields, TheMessageSaysWhyAndValuesAtTheLeastAreTaken) {
  struct Case {
    const char* text;
    const char* reason;  // empty: accepted
  };
  // Blank text gets a message without a quoted value. 0 fails the above-zero limit. "inf" and
  // "nan" get the "not one" message like letters do. Only "0.25" is accepted.
  const Case cases[] = {
      {"abc", "\"Cell size (meters)\" needs a number; \"abc\" is not one."},
      {"  ", "\"Cell size (meters)\" needs a number."},
      {"0", "\"Cell size (meters)\" must be more than 0."},
      {"inf", "\"Cell size (meters)\" needs a number; \"inf\" is not one."},
      {"nan", "\"Cell size (meters)\" needs a number; \"nan\" is not one."},
      {"0.25", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prompts.questions.clear();
    // An answer is queued only when a warning is expected, so the accepted case must raise no
    // prompt.
    if (*c.reason) prompts.answerQuestion(PromptButton::Ok);
    GridResampleDialog dialog(nullptr, &grid);
    dialog.show();
    dialog.lineEditCellSize->setText(c.text);
    pressOk(dialog);
    // Accepted exactly when the case expects no reason.
    EXPECT_EQ(dialog.result() == QDialog::Accepted, !*c.reason);
    if (*c.reason) {
      ASSERT_EQ(prompts.questions.size(), 1u);
      EXPECT_EQ(prompts.questions[0].text, c.reason);
      // The warning carries the dialog's title.
      EXPECT_EQ(prompts.questions[0].title, "Grid Resample Dialog");
    } else {
      EXPECT_TRUE(prompts.questions.empty());
      // The accepted value can be read back through the getter.
      EXPECT_EQ(dialog.getCellSize(), 0.25);
    }
  }

  // A smoothing radius of 0 (no smoothing) is an answer.
  MeshDialog meshDialog(nullptr, &mesh);
  meshDialog.show();
  // The smoothing limit admits 0, unlike the grid's cell size.
  meshDialog.lineEditSmoothingRadius->setText("0");
  pressOk(meshDialog);
  EXPECT_EQ(meshDialog.result(), QDialog::Accepted);

  // The smallest preferred feature size may be 0: a change, taken after the
  // removal of the features it makes stale.
  BatchOptionsDialog options(nullptr, batch);
  options.show();
  options.lineEditMinFeatureSize->setText("0");
  prompts.questions.clear();
  // The answer to the removal question, which is the only prompt here and is titled "Delete".
  prompts.answerQuestion(PromptButton::Ok);
  pressOk(options);
  EXPECT_EQ(options.result(), QDialog::Accepted);
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Delete");
  EXPECT_EQ(batch->options.features.minFeatureScale, 0);
  // Accepting 0 removed the features folder that the change made stale.
  EXPECT_FALSE(fs::exists(batch->getFeaturesFolder()));
}

namespace {

// A spin box of the dialogs and the option whose range it must have.
struct SpinBoxCase {
  const char* name;
  std::function<std::unique_ptr<QDialog>(NumberFields&)> open;
  std::function<QAbstractSpinBox*(QDialog&)> box;
  // Section and key of the option in the table that optionLimit reads.
  const char* section;
  const char* key;
};

template <class Dialog, class Box>
std::function<QAbstractSpinBox*(QDialog&)> boxOf(Box* Dialog::*member) {
  // Generic over the box type, so QSpinBox and QDoubleSpinBox members share one helper.
  return [member](QDialog& dialog) -> QAbstractSpinBox* { return dynamic_cast<Dialog&>(dialog).*member; };
}

}  // namespace

// Every number box of the dialogs that edit the project's options takes its
// range from the table the project reader holds values to, so that a value a
// box accepts is never refused when the project is read again (a RANSAC box
// that took 0 made a project behave differently after reopening).
TEST_F(NumberFields, SpinBoxesTakeTheirRangesFromTheOptionsTable) {
  using B = Ui_BatchOptionsDialog;
  using D = Ui_DensePointCloudDialog;
  using A = Ui_BundleAdjustmentDialog;
  const SpinBoxCase cases[] = {
      {"maximum features", openBatchOptions, boxOf<B>(&B::spinBoxMaxFeatures), "feature", "max_num_feature_points"},
      {"GPS matching radius", openBatchOptions, boxOf<B>(&B::doubleSpinBoxGpsMatchingRadius), "matcher", "distance"},
      {"initial pair index", openBatchOptions, boxOf<B>(&B::spinBoxInitialPairIndex), "sfm", "init_pair_index"},
      {"RANSAC iterations", openBatchOptions, boxOf<B>(&B::spinBoxRansacIterations), "sfm", "num_ransac_iterations"},
      {"minimum inlier matches", openBatchOptions, boxOf<B>(&B::spinBoxMinimumInlierMatches), "sfm", "min_inliers"},
      {"GCP pull strength", openBatchOptions, boxOf<B>(&B::doubleSpinBoxGcpStrength), "sfm", "gcp_pull_weight"},
      {"dense min num images", openDense, boxOf<D>(&D::spinBoxMinNumImages), "mvs", "minNumImages"},
      {"dense cell size", openDense, boxOf<D>(&D::spinBoxCSize), "mvs", "csize"},
      {"bundle iterations", openBundle, boxOf<A>(&A::spinBoxMaximumNumberOfIterations), "sfm", "iterations"},
  };
  for (const SpinBoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QDialog> dialog = c.open(*this);
    QAbstractSpinBox* box = c.box(*dialog);
    ASSERT_NE(box, nullptr);
    // The range that the project reader holds this option to.
    const NumberLimit limit = optionLimit(c.section, c.key);
    // Whole-number boxes are compared with the limit's whole-number ends, and both ends must be
    // admitted by the limit itself. Real boxes are compared with least and most directly.
    if (auto* whole = dynamic_cast<QSpinBox*>(box)) {
      EXPECT_EQ(whole->minimum(), limit.leastWholeNumber());
      EXPECT_EQ(whole->maximum(), limit.mostWholeNumber());
      EXPECT_TRUE(limit.admits(whole->minimum()));
      EXPECT_TRUE(limit.admits(whole->maximum()));
    } else {
      auto* real = dynamic_cast<QDoubleSpinBox*>(box);
      ASSERT_NE(real, nullptr);
      EXPECT_EQ(real->minimum(), limit.least);
      EXPECT_EQ(real->maximum(), limit.most);
    }
  }
  // The RANSAC box no longer takes 0.
  BatchOptionsDialog options(nullptr, batch);
  // QSpinBox clamps setValue to its minimum, so 0 becomes 1.
  options.spinBoxRansacIterations->setValue(0);
  EXPECT_EQ(options.spinBoxRansacIterations->value(), 1);
}

// What the options dialog stores at the ends of its boxes' ranges the
// project file reads back without a refusal, as the same values.
TEST_F(NumberFields, TheOptionsDialogsBoxEndsReadBackFromTheProjectFile) {
  prompts.answerQuestion(PromptButton::Ok);  // the first change removes the results it makes stale
  // The first pass sets every box to its minimum, the second to its maximum.
  for (const bool highest : {false, true}) {
    SCOPED_TRACE(highest ? "maxima" : "minima");
    BatchOptionsDialog dialog(nullptr, batch);
    dialog.show();
    // Reaches every spin box of the dialog, the hidden advanced ones too.
    for (QAbstractSpinBox* box : dialog.findChildren<QAbstractSpinBox*>()) {
      if (auto* whole = dynamic_cast<QSpinBox*>(box)) whole->setValue(highest ? whole->maximum() : whole->minimum());
      if (auto* real = dynamic_cast<QDoubleSpinBox*>(box)) real->setValue(highest ? real->maximum() : real->minimum());
    }
    pressOk(dialog);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // A separate file per pass, so the minima and maxima are read back independently.
    const BPath file = root() / (highest ? "highest.pelimbra" : "lowest.pelimbra");
    ASSERT_TRUE(batch->options.saveYaml(file));
    Configuration read;
    // Records log lines while the file loads. Any line with "ERROR - " fails the test and prints
    // the whole log.
    LogCapture log;
    ASSERT_TRUE(read.loadYaml(file));
    EXPECT_TRUE(log.lines().filter("ERROR - ").isEmpty()) << log.lines().join("\n").toStdString();
    // Each value read back must equal the one the dialog stored.
    EXPECT_EQ(read.sfm.num_ransac_iterations, batch->options.sfm.num_ransac_iterations);
    EXPECT_EQ(read.sfm.min_inliers, batch->options.sfm.min_inliers);
    EXPECT_EQ(read.sfm.init_pair_index, batch->options.sfm.init_pair_index);
    EXPECT_EQ(read.features.max_num_feature_points, batch->options.features.max_num_feature_points);
    EXPECT_EQ(read.sfm.gcp_pull_weight, batch->options.sfm.gcp_pull_weight);
    // The matcher's distance option is compared through its accessor, as the dialog set it.
    EXPECT_EQ(read.matcher.distancePreFilterThreshold(), batch->options.matcher.distancePreFilterThreshold());
  }
}

// Number fields of the options refuse values beyond their most value too,
// naming the field and the limit.
TEST_F(NumberFields, FieldsRefuseValuesBeyondTheirOptionsMostValue) {
  using B = Ui_BatchOptionsDialog;
  using A = Ui_BundleAdjustmentDialog;
  struct Case {
    std::function<std::unique_ptr<QDialog>(NumberFields&)> open;
    std::function<QLineEdit*(QDialog&)> field;
    const char* text;
    const char* reason;
  };
  // Each text lies just past its field's most value: 1.5 over 1, 181 over 180, 101 over 100, 3e7
  // over 20000000, 10000 over 9999, and 2e6 over 1048576.
  const Case cases[] = {
      {openBatchOptions, fieldOf<B>(&B::lineEditSimilarityThreshold), "1.5",
       "\"Similarity threshold\" must be at most 1."},
      {openBatchOptions, fieldOf<B>(&B::lineEditMinimumTiePointAngle), "181",
       "\"Minimum tie-point angle (degrees)\" must be at most 180."},
      {openBatchOptions, fieldOf<B>(&B::lineEditFeatureThreshold), "101", "\"Feature threshold\" must be at most 100."},
      {openGrid, fieldOf<Ui_GridResampleDialog>(&Ui_GridResampleDialog::lineEditCellSize), "3e7",
       "\"Cell size (meters)\" must be at most 20000000."},
      {openMesh, fieldOf<Ui_MeshDialog>(&Ui_MeshDialog::lineEditSmoothingRadius), "3e7",
       "\"Smoothing radius (meters)\" must be at most 20000000."},
      {openOrthos, fieldOf<Ui_OrthosDialog>(&Ui_OrthosDialog::lineEditTiledRes), "3e7",
       "\"Output pixel size/GSD (meters)\" must be at most 20000000."},
      {openDense, fieldOf<Ui_DensePointCloudDialog>(&Ui_DensePointCloudDialog::lineEditThreshold), "1.5",
       "\"Threshold\" must be at most 1."},
      // The matcher would read 179.9999 as 180, which it refuses.
      {openDense, fieldOf<Ui_DensePointCloudDialog>(&Ui_DensePointCloudDialog::lineEditMaxAngle), "179.9999",
       "\"Min (max) Angle\" must be at most 179."},
      {openBundle, fieldOf<A>(&A::lineEditGcpPullStrength), "10000", "\"GCP pull strength\" must be at most 9999."},
      {openBundle, fieldOf<A>(&A::lineEditRemovalThreshold), "2e6",
       "\"Removal threshold (pixels)\" must be at most 1048576."},
  };
  // Compared after each case to show that the refused value never reached the options.
  const std::string storedOptions = batch->options.yamlText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    prompts.questions.clear();
    // One Ok is queued for the single warning each case expects.
    prompts.answerQuestion(PromptButton::Ok);
    std::unique_ptr<QDialog> dialog = c.open(*this);
    dialog->show();
    c.field(*dialog)->setText(c.text);
    pressOk(*dialog);
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(prompts.questions.size(), 1u);
    // The message names the field and its most value.
    EXPECT_EQ(prompts.questions[0].text, c.reason);
    EXPECT_EQ(batch->options.yamlText(), storedOptions);
  }
}

/*
 * Tests the dense point cloud dialog as Batch::doDensePointCloudDialog opens it. Its modal windows
 * are answered by ModalScript steps in the order they appear. The DenseDialog fixture installs a
 * WorkflowPromptService for each test and gives it a batch whose project folder exists; TearDown
 * destroys the batch before uninstalling the service. runDialog wraps a one-step script that
 * applies the test's edits, clicks Ok or Cancel, and returns what the batch call returned. The
 * tests cover the fresh defaults, the warning for a threshold that is no number, the proposed free
 * layer name, how stored window, cell and level values map onto the dialog's choices, and Reset
 * followed by Cancel.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <optional>

#include "ControllerTestSupport.h"
#include "batch/Batch.h"
#include "dialogs/DensePointCloudDialog.h"
#include "dialogs/WorkflowPromptService.h"
#include "dialogs/tests/ModalScript.h"

namespace fs = std::filesystem;

namespace {

// A batch of the controller with the workflow prompts.
class DenseDialog : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
    // Installed before the batch is made. TearDown clears it only after the batch is gone, the
    // reverse of this order.
    setPromptService(&prompts);
    batch = std::make_unique<Batch>();
    batch->projectFolder = root() / "project";
    fs::create_directories(batch->projectFolder);
  }
  void TearDown() override {
    batch.reset();
    setPromptService(nullptr);
    ControllerTest::TearDown();
  }

  // Runs the batch's dense dialog with the user's edits, then OK (or Cancel).
  bool runDialog(std::function<void(DensePointCloudDialog&)> user, bool ok = true) {
    // The step runs once the dialog is the active modal widget. If the cast fails, ASSERT_NE
    // returns from the step without clicking.
    ModalScript script({[user, ok](QDialog* shown) {
      auto* dialog = dynamic_cast<DensePointCloudDialog*>(shown);
      ASSERT_NE(dialog, nullptr);
      user(*dialog);
      // Clicking a button of the box closes the dialog, so doDensePointCloudDialog can return.
      dialog->buttonBox->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    }});
    return batch->doDensePointCloudDialog();
  }

  WorkflowPromptService prompts;
  std::unique_ptr<Batch> batch;
};

// What a fresh batch's dialog shows.
void checkFreshDefaults(DensePointCloudDialog& dialog) {
  EXPECT_EQ(dialog.spinBoxMinNumImages->value(), 2);
  EXPECT_EQ(dialog.comboBoxLevel->currentText(), "2 = Medium Resolution");
  EXPECT_EQ(dialog.comboBoxWSize->currentText(), "7 = 7x7 pixel matching window (Normal)");
  EXPECT_EQ(dialog.spinBoxCSize->value(), 4);
  EXPECT_EQ(dialog.lineEditThreshold->text(), "0.7");
  EXPECT_EQ(dialog.lineEditMaxAngle->text(), "8");
  EXPECT_TRUE(dialog.checkBoxUseNoiseReduction->isChecked());
  EXPECT_FALSE(dialog.checkBoxUseSparse->isChecked());
  EXPECT_FALSE(dialog.checkBoxUseOnlySelectedCameras->isChecked());
  EXPECT_EQ(dialog.lineEditLayerName->text(), "DensePointCloud");
}

}  // namespace

TEST_F(DenseDialog, AFreshBatchOpensAtTheDefaultsAndAFreeName) {
  // The folder exists but holds no files, so the default name DensePointCloud is free.
  fs::create_directories(batch->getPointCloudsAndMeshesFolder());
  // Letters typed as the threshold are named in a warning; the dialog stays
  // open until they are mended.
  QString warning;
  {
    // Three steps in order: the dense dialog with a bad threshold, the warning it raises, and the
    // dense dialog again. ModalScript skips only the dialog it handled last, so once the warning
    // closes, the still-open dense dialog is handed to the third step.
    ModalScript script({[](QDialog* shown) {
                          auto* dialog = dynamic_cast<DensePointCloudDialog*>(shown);
                          ASSERT_NE(dialog, nullptr);
                          checkFreshDefaults(*dialog);
                          dialog->lineEditThreshold->setText("high");
                          // Clicked from the event loop, so that the script's
                          // timer answers the warning this click opens.
                          QTimer::singleShot(0, dialog->buttonBox->button(QDialogButtonBox::Ok), &QPushButton::click);
                        },
                        [&warning](QDialog* shown) {
                          auto* box = qobject_cast<QMessageBox*>(shown);
                          ASSERT_NE(box, nullptr);
                          // Kept here and compared after the batch call returns, outside the step.
                          warning = box->text();
                          box->button(QMessageBox::Ok)->click();
                        },
                        [](QDialog* shown) {
                          auto* dialog = dynamic_cast<DensePointCloudDialog*>(shown);
                          ASSERT_NE(dialog, nullptr);
                          // The refused text is still there: the dialog stayed open and kept the
                          // user's input.
                          EXPECT_EQ(dialog->lineEditThreshold->text(), "high");
                          dialog->lineEditThreshold->setText("0.5");
                          dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
                        }});
    // The script's scope ends here, stopping its timer before runDialog later starts its own.
    ASSERT_TRUE(batch->doDensePointCloudDialog());
  }
  EXPECT_EQ(warning, "\"Threshold\" needs a number; \"high\" is not one.");
  EXPECT_EQ(batch->options.mvs.threshold, 0.5);
  // The file name is built from the layer name inside PointCloudsAndMeshes.
  EXPECT_EQ(batch->options.mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "DensePointCloud.patch");

  // The run the answer started ends without a file (an unfinished run's name
  // would be proposed again, to resume it).
  batch->endDenseRun(std::nullopt);
  // With DensePointCloud and DensePointCloud_2 both taken on disk, the next proposal is
  // DensePointCloud_3.
  for (const char* name : {"DensePointCloud.patch", "DensePointCloud_2.patch"})
    std::ofstream(batch->getPointCloudsAndMeshesFolder() / name) << "x";
  QString proposed;
  // Cancel: the proposed name is only read, and nothing is stored.
  EXPECT_FALSE(runDialog([&](DensePointCloudDialog& dialog) { proposed = dialog.lineEditLayerName->text(); }, false));
  EXPECT_EQ(proposed, "DensePointCloud_3");
}

TEST_F(DenseDialog, TheCellSizeFollowsTheWindowAndStoredValuesAreShownWithinTheChoices) {
  const struct {
    int wsize, csize, level;
    int shownWindowIndex, shownCsize, shownLevelIndex;
  } cases[] = {{9, 2, 2, 2, 5, 2}, {5, 2, 2, 0, 2, 2}, {8, 2, 9, 1, 4, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wsize);
    batch->options.mvs.wsize = uint64_t(c.wsize);
    batch->options.mvs.csize = uint64_t(c.csize);
    batch->options.mvs.level = uint64_t(c.level);
    ASSERT_TRUE(runDialog([&c](DensePointCloudDialog& dialog) {
      EXPECT_EQ(dialog.comboBoxWSize->currentIndex(), c.shownWindowIndex);
      EXPECT_EQ(dialog.spinBoxCSize->value(), c.shownCsize);
      EXPECT_EQ(dialog.comboBoxLevel->currentIndex(), c.shownLevelIndex);
    }));
    // What Ok writes back is what was shown: window 8 comes back as 7, and the cell size is the
    // shown one rather than the stored 2.
    EXPECT_EQ(batch->options.mvs.wsize, uint64_t(c.wsize == 8 ? 7 : c.wsize));
    EXPECT_EQ(batch->options.mvs.csize, uint64_t(c.shownCsize));
  }

  DensePointCloudAnswer preset;
  // A level below the choices shows the first entry.
  preset.level = -1;
  DensePointCloudDialog dialog(nullptr, preset);
  EXPECT_EQ(dialog.comboBoxLevel->currentIndex(), 0);
  // Each window change sets the cell size: index 4 gives 7, and index 0 gives 3.
  dialog.comboBoxWSize->setCurrentIndex(4);
  EXPECT_EQ(dialog.spinBoxCSize->value(), 7);
  dialog.comboBoxWSize->setCurrentIndex(0);
  EXPECT_EQ(dialog.spinBoxCSize->value(), 3);
  // Using the sparse cloud disables the dense parameters group, and unchecking it enables the
  // group again.
  dialog.checkBoxUseSparse->setChecked(true);
  EXPECT_FALSE(dialog.groupBoxDensePointCloudParameters->isEnabled());
  dialog.checkBoxUseSparse->setChecked(false);
  EXPECT_TRUE(dialog.groupBoxDensePointCloudParameters->isEnabled());
}

TEST_F(DenseDialog, ResetThenCancelLeavesTheBatchAndHiddenRowsStartHidden) {
  // With advanced options off, the advanced rows start hidden and the toggle reads "Show
  // Advanced".
  getGlobals()->showAdvancedOptions = false;
  batch->options.mvs.minNumImages = 5;
  batch->options.mvs.useNoiseReduction = false;
  batch->options.mvs.threshold = 0.5;
  EXPECT_FALSE(runDialog(
      [](DensePointCloudDialog& dialog) {
        EXPECT_EQ(dialog.pushButtonToggleAdvanced->text(), "Show Advanced");
        EXPECT_TRUE(dialog.spinBoxMinNumImages->isHidden());
        EXPECT_TRUE(dialog.checkBoxUseNoiseReduction->isHidden());
        EXPECT_FALSE(dialog.comboBoxLevel->isHidden());
        dialog.checkBoxUseNoiseReduction->setChecked(true);
        // Reset brings min images back to 2 and the threshold back to 0.7. It also puts noise
        // reduction back to the batch's false, undoing the check made above.
        QTest::mouseClick(dialog.pushButtonReset, Qt::LeftButton);
        EXPECT_EQ(dialog.spinBoxMinNumImages->value(), 2);
        EXPECT_EQ(dialog.lineEditThreshold->text(), "0.7");
        EXPECT_FALSE(dialog.checkBoxUseNoiseReduction->isChecked());  // not reset: the batch's value
      },
      false));
  // Cancel after Reset leaves the stored values as they were.
  EXPECT_EQ(batch->options.mvs.minNumImages, 5u);
  EXPECT_EQ(batch->options.mvs.threshold, 0.5);

  // Hidden rows still carry their values on OK.
  ASSERT_TRUE(runDialog([](DensePointCloudDialog& dialog) { dialog.spinBoxMinNumImages->setValue(4); }));
  // A value set in a hidden row is still written on Ok.
  EXPECT_EQ(batch->options.mvs.minNumImages, 4u);
}

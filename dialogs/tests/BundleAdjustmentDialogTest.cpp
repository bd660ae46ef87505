/*
 * Tests the bundle adjustment dialog through WorkflowPromptService. Each test queues ModalScript
 * steps that act on each modal window as it opens, then checks both the widgets' state and the
 * parameters written back to the request. The tests cover presets from a Configuration, SRTM and
 * joining disabled without a ground reference or other batches, reset to defaults, values carried
 * by hidden or disabled rows, cancel, and refusal of a non-number in a hidden field.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ControllerTestSupport.h"
#include "core/Configuration.h"
#include "dialogs/BundleAdjustmentDialog.h"
#include "dialogs/WorkflowPromptService.h"
#include "dialogs/tests/ModalScript.h"

namespace {

// Installs the service for each test and clears the global pointer in TearDown, so it never
// outlives the prompts member.
class BundleAdjustmentDialogs : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
    setPromptService(&prompts);
  }
  void TearDown() override {
    setPromptService(nullptr);
    ControllerTest::TearDown();
  }

  // Asks as the batch does, for a configuration and control-point flag; the
  // user's edits then OK. The answers, or none when cancelled.
  std::optional<BundleAdjustmentParameters> ask(const Configuration& options, bool hasControlPoints,
                                                std::function<void(BundleAdjustmentDialog&)> user, bool srtm = true,
                                                bool severalBatches = true) {
    // The two flags decide whether SRTM and joining can be switched on, as the first test shows
    // with false, false.
    BundleAdjustmentRequest request(srtm, severalBatches);
    request.parameters.initFromConfiguration(options, hasControlPoints);
    // The step runs when the dialog is shown modally; clicking OK there ends exec.
    ModalScript script({[user](QDialog* shown) {
      auto* dialog = dynamic_cast<BundleAdjustmentDialog*>(shown);
      // A failed ASSERT returns only from the lambda; OK is then never clicked by this step.
      ASSERT_NE(dialog, nullptr);
      user(*dialog);
      dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    }});
    // nullopt when the dialog closed without Accepted.
    if (!promptService().askDialog(request)) return std::nullopt;
    return request.parameters;
  }

  WorkflowPromptService prompts;
};

}  // namespace

TEST_F(BundleAdjustmentDialogs, OpensWithoutSrtmOrJoiningAndWithTheJiggleOn) {
  Configuration options;
  // Perspective shows as adjustment type index 2, and the 77 iterations pass through unchanged.
  options.calibration.main_model = CalibrationOptions::Perspective;
  options.sfm.iterations = 77;
  const std::optional<BundleAdjustmentParameters> answer = ask(options, true, [](BundleAdjustmentDialog& dialog) {
    EXPECT_FALSE(dialog.checkBoxUseSRTM->isChecked());
    EXPECT_TRUE(dialog.checkBoxUseSRTM->isEnabled());
    EXPECT_FALSE(dialog.checkBoxJoinToOverlappingBatches->isChecked());
    EXPECT_TRUE(dialog.checkBoxJiggleCamerasAndFeatures->isChecked());
    // With the jiggle on, both amounts start at 0.1.
    EXPECT_EQ(dialog.lineEditCameraPositionJiggleAmount->getValue(), 0.1);
    EXPECT_EQ(dialog.lineEditFeaturePositionJiggleAmount->getValue(), 0.1);
    EXPECT_EQ(dialog.spinBoxMinTiePoints->value(), 2);
    EXPECT_EQ(dialog.comboBoxAdjustmentType->currentIndex(), 2);
    EXPECT_EQ(dialog.spinBoxMaximumNumberOfIterations->value(), 77);
    EXPECT_TRUE(dialog.checkBoxUseGcps->isChecked());
    EXPECT_TRUE(dialog.groupBoxGcp->isEnabled());
    EXPECT_EQ(dialog.windowTitle(), "Bundle Adjustment");
  });
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->useGcp);
  EXPECT_EQ(answer->iterations, 77);

  // Neither choice can be switched on without a ground reference or other batches.
  const std::optional<BundleAdjustmentParameters> withoutThem = ask(
      options, true,
      [](BundleAdjustmentDialog& dialog) {
        EXPECT_FALSE(dialog.checkBoxUseSRTM->isEnabled());
        EXPECT_FALSE(dialog.checkBoxJoinToOverlappingBatches->isEnabled());
      },
      false, false);
  ASSERT_TRUE(withoutThem);
  EXPECT_FALSE(withoutThem->useSrtm);
  EXPECT_FALSE(withoutThem->joinBatches);
}

TEST_F(BundleAdjustmentDialogs, ResetRestoresTheControlPointChoiceOfTheOpening) {
  Configuration options;
  // The batch's threshold of 4 is shown at opening, but the reset below replaces it with the
  // default.
  options.sfm.inlier_threshold = 4;
  const std::optional<BundleAdjustmentParameters> answer = ask(options, false, [](BundleAdjustmentDialog& dialog) {
    EXPECT_FALSE(dialog.checkBoxUseGcps->isChecked());
    EXPECT_FALSE(dialog.groupBoxGcp->isEnabled());
    // Checking control points enables their group; the reset then goes back to the opening's
    // unchecked choice, not to this one.
    dialog.checkBoxUseGcps->setChecked(true);
    EXPECT_TRUE(dialog.groupBoxGcp->isEnabled());
    EXPECT_EQ(dialog.lineEditInlierThreshold->getValue(), 4);
    QTest::mouseClick(dialog.pushButtonResetToDefaults, Qt::LeftButton);
    EXPECT_FALSE(dialog.checkBoxUseGcps->isChecked());
    EXPECT_FALSE(dialog.groupBoxGcp->isEnabled());
    EXPECT_EQ(dialog.lineEditInlierThreshold->getValue(), 2);  // the default, not the batch's 4
  });
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->useGcp);
  EXPECT_EQ(answer->inlierThresholdPx, 2);
}

TEST_F(BundleAdjustmentDialogs, DisabledAndHiddenRowsStillCarryTheirValuesIntoTheOptions) {
  // Hides the advanced rows, so the edits below reach widgets the user cannot see.
  getGlobals()->showAdvancedOptions = false;
  Configuration options;
  const std::optional<BundleAdjustmentParameters> answer = ask(options, true, [](BundleAdjustmentDialog& dialog) {
    EXPECT_TRUE(dialog.groupBoxAdvanced->isHidden());
    EXPECT_TRUE(dialog.comboBoxAdjustmentType->isHidden());
    EXPECT_EQ(dialog.pushButtonToggleAdvanced->text(), "Show Advanced");
    dialog.checkBoxUseGps->setChecked(false);
    EXPECT_FALSE(dialog.groupBoxGps->isEnabled());
    dialog.lineEditGpsInlierThreshold->setValue(12);
    dialog.lineEditGpsPositionErrorMultiplierVertical->setValue(0.25);
    dialog.checkBoxJiggleCamerasAndFeatures->setChecked(false);
    // Index 4 is stored back as the Full calibration model, as the configuration check below
    // shows.
    dialog.comboBoxAdjustmentType->setCurrentIndex(4);
    dialog.checkBoxJoinToOverlappingBatches->setChecked(true);
    dialog.lineEditJoinControlPointScale->setText("0.3");
    dialog.lineEditSRTMPullStrength->setText("35");
    QTest::mouseClick(dialog.pushButtonToggleAdvanced, Qt::LeftButton);
    EXPECT_FALSE(dialog.groupBoxAdvanced->isHidden());
    EXPECT_EQ(dialog.pushButtonToggleAdvanced->text(), "Hide Advanced");
    QTest::mouseClick(dialog.pushButtonToggleAdvanced, Qt::LeftButton);
    EXPECT_TRUE(dialog.groupBoxAdvanced->isHidden());
  });
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->useGps);
  EXPECT_EQ(answer->gpsInlierThresholdM, 12);
  EXPECT_EQ(answer->gpsErrorMultiplierVertical, 0.25);
  EXPECT_FALSE(answer->jiggle);
  // The camera jiggle keeps 0.1 though the jiggle itself was switched off.
  EXPECT_EQ(answer->cameraJiggleM, 0.1);
  EXPECT_EQ(answer->srtmPullStrength, 35);
  EXPECT_TRUE(answer->joinBatches);
  answer->storeInConfiguration(options);
  EXPECT_EQ(options.calibration.main_model, CalibrationOptions::Full);
  EXPECT_EQ(options.sfm.gpsInlierThreshold, 12);
  EXPECT_FALSE(options.sfm.useGpsInBundleAdjustment);
  // The scale is compared as a float, the type the configuration stores.
  EXPECT_EQ(options.sfm.joinControlPointScale, 0.3f);

  // Cancel gives no answer.
  BundleAdjustmentRequest request(true, true);
  // reject ends exec without Accepted, so askDialog reports no answer.
  ModalScript cancel({[](QDialog* dialog) { dialog->reject(); }});
  EXPECT_FALSE(promptService().askDialog(request));
}

TEST_F(BundleAdjustmentDialogs, AHiddenFieldThatHoldsNoNumberIsNamedShownAndKeepsTheDialogOpen) {
  getGlobals()->showAdvancedOptions = false;
  BundleAdjustmentRequest request(true, true);
  request.parameters.initFromConfiguration(Configuration(), true);
  QString warning;
  QString warningTitle;
  ModalScript script({[](QDialog* shown) {
                        auto* dialog = dynamic_cast<BundleAdjustmentDialog*>(shown);
                        ASSERT_NE(dialog, nullptr);
                        dialog->checkBoxUseSRTM->setChecked(true);
                        // Checking SRTM puts the pull-strength field in use, so its text is
                        // checked on OK.
                        dialog->lineEditSRTMPullStrength->setText("not a number");
                        // Clicked from the event loop, so that the script's
                        // timer answers the warning this click opens.
                        QTimer::singleShot(0, dialog->buttonBox->button(QDialogButtonBox::Ok), &QPushButton::click);
                      },
                      [&](QDialog* shown) {
                        // The second window is the refusal warning; its text and title are kept
                        // for the checks after askDialog.
                        auto* box = qobject_cast<QMessageBox*>(shown);
                        ASSERT_NE(box, nullptr);
                        warning = box->text();
                        warningTitle = box->windowTitle();
                        box->button(QMessageBox::Ok)->click();
                      },
                      [](QDialog* shown) {
                        auto* dialog = dynamic_cast<BundleAdjustmentDialog*>(shown);
                        ASSERT_NE(dialog, nullptr);
                        // The refusal reveals the advanced group and focuses the refused field,
                        // while its text stays as typed.
                        EXPECT_FALSE(dialog->groupBoxAdvanced->isHidden());
                        EXPECT_EQ(dialog->focusWidget(), dialog->lineEditSRTMPullStrength);
                        EXPECT_EQ(dialog->lineEditSRTMPullStrength->text(), "not a number");
                        // While the text is no number, parameters() reports 50 for the pull
                        // strength.
                        EXPECT_EQ(dialog->parameters().srtmPullStrength, 50);
                        dialog->lineEditSRTMPullStrength->setText("35");
                        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
                      }});
  ASSERT_TRUE(promptService().askDialog(request));
  EXPECT_EQ(warning, "\"SRTM pull strength\" needs a number; \"not a number\" is not one.");
  EXPECT_EQ(warningTitle, "Bundle Adjustment");
  EXPECT_EQ(request.parameters.srtmPullStrength, 35);
  EXPECT_TRUE(request.parameters.useSrtm);
  // The script records the class of each modal window it acted on, in order: the same dialog comes
  // back after the warning closes.
  EXPECT_EQ(script.seen, QStringList({"BundleAdjustmentDialog", "QMessageBox", "BundleAdjustmentDialog"}));
}

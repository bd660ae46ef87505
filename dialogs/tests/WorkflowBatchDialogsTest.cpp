#include <gtest/gtest.h>

#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "EditingCommandTestSupport.h"
#include "batch/Batch.h"
#include "controller/UserSettings.h"
#include "core/widgets/LineEditDouble.h"
#include "dialogs/BatchOptionsDialog.h"
#include "dialogs/CheckMvsSideBar.h"
#include "dialogs/CheckSfmSideBar.h"
#include "dialogs/NewBatchDialog.h"
#include "dialogs/ProductSideBars.h"
#include "dialogs/WorkflowPromptService.h"
#include "dialogs/tests/ModalScript.h"
#include "app/BatchDialogRequests.h"
#include "scene/Scene.h"

namespace fs = std::filesystem;

namespace {

QString storedTemplate() {
  return openUserSettings()->value(QStringLiteral("CurrentSettingsTemplate"), QStringLiteral("<unset>")).toString();
}

void pressOk(QDialog& dialog, QDialogButtonBox* buttons) {
  buttons->button(QDialogButtonBox::Ok)->click();
  QCoreApplication::processEvents();
  (void)dialog;
}

class NewBatch : public EditingCommandTest {
 protected:
  void SetUp() override {
    EditingCommandTest::SetUp();
    base = root() / "base";
    fs::create_directories(base / "Existing");
    std::ofstream(root() / "afile") << "x";
    g->projectBaseFolder = base;
  }
  BPath base;
};

TEST_F(NewBatch, OpensOnTheBaseFolderAndShowsTheFolderItWouldMake) {
  openUserSettings()->setValue(QStringLiteral("CurrentSettingsTemplate"), QStringLiteral("/t/Remembered.yml"));
  NewBatchDialog dialog(nullptr);
  EXPECT_EQ(dialog.lineEditLocation->text(), pathToQString(base));
  EXPECT_TRUE(dialog.lineEditName->text().isEmpty());
  EXPECT_EQ(dialog.lineEditTemplate->text(), "/t/Remembered.yml");
  EXPECT_EQ(dialog.labelResult->text(), pathToQString(base));
  dialog.lineEditName->setText("Survey");
  EXPECT_EQ(dialog.labelResult->text(), pathToQString(base / "Survey"));
  dialog.lineEditName->clear();
  EXPECT_EQ(dialog.labelResult->text(), pathToQString(base));
}

TEST_F(NewBatch, OkChecksNameAndLocationAndAsksBeforeUsingAnExistingFolder) {
  struct Case {
    const char* name;
    std::string batchName;
    QString location;                 // empty: the base folder
    std::vector<PromptButton> answers;
    QStringList titles;               // the boxes shown
    QString text;                     // text of the first box, when checked
    bool accepted;
  };
  const QString missing = pathToQString(root() / "missing");
  const std::vector<Case> cases = {
      {"NewName", "Survey", {}, {}, {}, {}, true},
      {"EmptyName", "", {}, {PromptButton::Ok}, {"Empty batch name"}, "No Batch name specified", false},
      {"MissingLocation", "Survey", missing, {PromptButton::Ok}, {"Location invalid"},
       "The Location " + missing + " is not a valid folder", false},
      {"FileAsLocationPasses", "Survey", pathToQString(root() / "afile"), {}, {}, {}, true},
      {"NameWithSeparator", "a/b", {}, {PromptButton::Ok}, {"Invalid batch name"}, {}, false},
      {"ParentName", "..", {}, {PromptButton::Ok}, {"Invalid batch name"}, {}, false},
      {"DotName", ".", {}, {PromptButton::Ok}, {"Invalid batch name"}, {}, false},
      {"ExistingCancelled", "Existing", {}, {PromptButton::Cancel}, {"Folder exists, Continue?"},
       "The folder \"" + pathToQString(base / "Existing") + "\" already exists.\nUse it anyway?", false},
      {"ExistingUsed", "Existing", {}, {PromptButton::Ok}, {"Folder exists, Continue?"}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openUserSettings()->remove(QStringLiteral("CurrentSettingsTemplate"));
    prompts.questions.clear();
    for (PromptButton answer : c.answers) prompts.answerQuestion(answer);
    NewBatchDialog dialog(nullptr);
    if (!c.location.isEmpty()) dialog.lineEditLocation->setText(c.location);
    dialog.lineEditName->setText(QString::fromStdString(c.batchName));
    dialog.lineEditTemplate->setText("/t/Chosen.yml");
    dialog.show();
    pressOk(dialog, dialog.buttonBox);
    QStringList titles;
    for (const PromptQuestion& question : prompts.questions) titles << question.title;
    EXPECT_EQ(titles, c.titles);
    if (!c.text.isEmpty() && !prompts.questions.empty()) {
      EXPECT_EQ(prompts.questions[0].text, c.text);
    }
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(dialog.isVisible(), !c.accepted);
    EXPECT_EQ(storedTemplate(), c.accepted ? QString("/t/Chosen.yml") : QString("<unset>"));
    if (c.accepted) {
      const BPath location = c.location.isEmpty() ? base : qStringToPath(c.location);
      EXPECT_EQ(dialog.getBatchFolder(), location / c.batchName);
      EXPECT_EQ(dialog.getTemplateFile(), BPath("/t/Chosen.yml"));
    }
  }
  EXPECT_FALSE(fs::exists(base / "Survey"));  // the dialog makes no folder
}

TEST_F(NewBatch, AnEmptyTemplateIsRememberedAndTheChoosersGoThroughThePrompts) {
  openUserSettings()->setValue(QStringLiteral("CurrentSettingsTemplate"), QStringLiteral("/t/Old.yml"));
  {
    NewBatchDialog dialog(nullptr);
    dialog.lineEditName->setText("Survey");
    dialog.lineEditTemplate->clear();
    dialog.show();
    pressOk(dialog, dialog.buttonBox);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.getTemplateFile(), BPath());
  }
  EXPECT_EQ(storedTemplate(), "");
  NewBatchDialog next(nullptr);
  EXPECT_TRUE(next.lineEditTemplate->text().isEmpty());

  // Cancelled choosers change nothing; chosen paths are put in.
  const BPath templates = getSettingsTemplatesFolder();
  ASSERT_FALSE(fs::exists(templates));
  prompts.cancelExistingFolder();
  prompts.answerExistingFolder(pathToQString(root()));
  prompts.cancelOpenFileName();
  prompts.answerOpenFileName(pathToQString(templates / "Dense.yml"));
  next.pushButtonBrowse->click();
  EXPECT_EQ(next.lineEditLocation->text(), pathToQString(base));
  next.pushButtonBrowse->click();
  EXPECT_EQ(next.lineEditLocation->text(), pathToQString(root()));
  ASSERT_EQ(prompts.folderRequests.size(), 2u);
  EXPECT_EQ(prompts.folderRequests[0].caption, "Select Base folder");
  EXPECT_EQ(prompts.folderRequests[0].startFolder, pathToQString(base));
  next.pushButtonBrowseTemplate->click();
  EXPECT_TRUE(fs::is_directory(templates));  // made before the chooser opens
  EXPECT_TRUE(next.lineEditTemplate->text().isEmpty());
  next.pushButtonBrowseTemplate->click();
  EXPECT_EQ(next.lineEditTemplate->text(), pathToQString(templates / "Dense.yml"));
  ASSERT_EQ(prompts.openFileRequests.size(), 2u);
  EXPECT_EQ(prompts.openFileRequests[0].caption, "Open template file");
  EXPECT_EQ(prompts.openFileRequests[0].startPath, pathToQString(templates));
  EXPECT_EQ(prompts.openFileRequests[0].filters, QStringList{"Yaml file (*.yml)"});
}

TEST_F(NewBatch, TheProgramsPromptsShowTheDialogsTheShellAsksByName) {
  WorkflowPromptService workflow;
  setPromptService(&workflow);
  auto batch = std::make_shared<Batch>();
  {
    ModalScript script({[](QDialog* shown) {
                          auto* dialog = dynamic_cast<NewBatchDialog*>(shown);
                          ASSERT_NE(dialog, nullptr);
                          dialog->lineEditName->setText("Survey");
                          dialog->lineEditTemplate->setText("/t/A.yml");
                          dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
                        },
                        [](QDialog* shown) {
                          auto* dialog = dynamic_cast<BatchOptionsDialog*>(shown);
                          ASSERT_NE(dialog, nullptr);
                          dialog->spinBoxInitialPairIndex->setValue(2);
                          dialog->buttonBox->button(QDialogButtonBox::Cancel)->click();
                        }});
    NewBatchRequest newBatch;
    EXPECT_TRUE(promptService().askDialog(newBatch));
    EXPECT_EQ(newBatch.batchFolder, base / "Survey");
    EXPECT_EQ(newBatch.templateFile, BPath("/t/A.yml"));
    BatchOptionsRequest options(batch);
    EXPECT_FALSE(promptService().askDialog(options));
    EXPECT_EQ(script.seen, (QStringList{"NewBatchDialog", "BatchOptionsDialog"}));
  }
  EXPECT_EQ(batch->options.sfm.init_pair_index, 0u);
  setPromptService(&prompts);
}

// A batch in a project folder with features, matches, a scene and
// undistorted photos on disk.
class BatchOptions : public EditingCommandTest {
 protected:
  void SetUp() override {
    EditingCommandTest::SetUp();
    makeBatch();
  }
  void makeBatch() {
    fs::remove_all(root() / "project");
    batch = std::make_shared<Batch>();
    batch->projectFolder = root() / "project";
    for (const char* folder : {"features", "matches", "undistorted"}) {
      fs::create_directories(batch->projectFolder / folder);
      std::ofstream(batch->projectFolder / folder / "inside.txt") << "x";
    }
    fs::create_directories(batch->getSceneFile().parent_path());
    std::ofstream(batch->getSceneFile()) << "x";
    g->batches = {batch};
    g->currentBatchIndex = 0;
    log.clear();
  }
  void TearDown() override {
    g->batches.clear();
    g->currentBatchIndex = -1;
    batch.reset();
    EditingCommandTest::TearDown();
  }
  std::set<std::string> resultsLeft() const {
    std::set<std::string> left;
    if (fs::exists(batch->getFeaturesFolder())) left.insert("features");
    if (fs::exists(batch->getMatchesFolder())) left.insert("matches");
    if (fs::exists(batch->getSceneFile())) left.insert("scene");
    if (fs::exists(batch->projectFolder / "undistorted")) left.insert("undistorted");
    return left;
  }

  std::shared_ptr<Batch> batch;
};

TEST_F(BatchOptions, AnEditRemovesTheResultsItMakesStaleBeforeWriting) {
  const std::set<std::string> all = {"features", "matches", "scene", "undistorted"};
  struct Case {
    const char* name;
    std::function<void(BatchOptionsDialog&)> edit;
    std::optional<PromptButton> answer;  // none: no question expected
    bool accepted;
    std::set<std::string> left;
    std::function<void(const Configuration&)> check;
  };
  const std::vector<Case> cases = {
      {"NoEdit", [](BatchOptionsDialog&) {}, std::nullopt, true, all,
       [](const Configuration& o) {
         EXPECT_EQ(o.calibration.main_model, CalibrationOptions::Radial);  // a stored Full becomes Radial
         EXPECT_FLOAT_EQ(o.matcher.featureSimilarityThreshold, 0.65f);
         EXPECT_DOUBLE_EQ(o.matcher.distancePreFilterThreshold(), 300);
       }},
      {"IntrinsicsBox", [](BatchOptionsDialog& d) { d.checkBoxIntrinsicsCanVary->setChecked(false); },
       PromptButton::Ok, true, {},
       [](const Configuration& o) { EXPECT_EQ(o.calibration.main_model, CalibrationOptions::Metric); }},
      {"HiddenToneMapping", [](BatchOptionsDialog& d) { d.checkBoxToneMapping->setChecked(true); }, PromptButton::Ok,
       true, {}, [](const Configuration& o) { EXPECT_TRUE(o.features.do_tonemapping); }},
      {"RadiusDeclined", [](BatchOptionsDialog& d) { d.doubleSpinBoxGpsMatchingRadius->setValue(450); },
       PromptButton::Cancel, false, all,
       [](const Configuration& o) { EXPECT_DOUBLE_EQ(o.matcher.distancePreFilterThreshold(), 300); }},
      {"RadiusTaken", [](BatchOptionsDialog& d) { d.doubleSpinBoxGpsMatchingRadius->setValue(450); },
       PromptButton::Ok, true, {"features"},
       [](const Configuration& o) { EXPECT_DOUBLE_EQ(o.matcher.distancePreFilterThreshold(), 450); }},
      {"InitialPair", [](BatchOptionsDialog& d) { d.spinBoxInitialPairIndex->setValue(1); }, PromptButton::Ok, true,
       {"features", "matches"}, [](const Configuration& o) { EXPECT_EQ(o.sfm.init_pair_index, 1u); }},
      {"FinalBundles", [](BatchOptionsDialog& d) { d.checkBoxDoFinalBundles->setChecked(false); }, PromptButton::Ok,
       true, {"features", "matches"}, [](const Configuration& o) { EXPECT_FALSE(o.sfm.doFinalBundles); }},
      {"InlierThreshold", [](BatchOptionsDialog& d) { d.lineEditInlierThreshold->setValue(2.001); }, PromptButton::Ok,
       true, {"features", "matches", "scene"},
       [](const Configuration& o) { EXPECT_DOUBLE_EQ(o.sfm.inlier_threshold, 2.001); }},
      {"InlierWithinTolerance", [](BatchOptionsDialog& d) { d.lineEditInlierThreshold->setValue(2.0000001); },
       std::nullopt, true, all, [](const Configuration& o) { EXPECT_DOUBLE_EQ(o.sfm.inlier_threshold, 2.0000001); }},
      {"GpsOffStillCompared",
       [](BatchOptionsDialog& d) {
         d.checkBoxGpsCurvatureReduction->setChecked(false);
         EXPECT_FALSE(d.lineEditGpsInlierThreshold->isEnabled());
         EXPECT_FALSE(d.lineEditGpsPositionErrorMultiplierHorizontal->isEnabled());
         EXPECT_FALSE(d.lineEditGpsPositionErrorMultiplierVertical->isEnabled());
         EXPECT_TRUE(d.label_3->isEnabled());
         d.lineEditGpsInlierThreshold->setValue(70);
       },
       PromptButton::Ok, true, {"features", "matches", "scene"},
       [](const Configuration& o) {
         EXPECT_FALSE(o.sfm.pull_toward_gps);
         EXPECT_DOUBLE_EQ(o.sfm.gpsInlierThreshold, 70);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeBatch();
    g->showAdvancedOptions = false;
    batch->options.calibration.main_model = CalibrationOptions::Full;
    prompts.questions.clear();
    if (c.answer) prompts.answerQuestion(*c.answer);
    BatchOptionsDialog dialog(nullptr, batch);
    EXPECT_FALSE(dialog.groupBoxFeatureDetection->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.pushButtonToggleAdvancedOptions->text(), "Show Advanced");
    EXPECT_EQ(dialog.lineEditSimilarityThreshold->text(), "0.649999976158");
    dialog.show();
    c.edit(dialog);
    pressOk(dialog, dialog.buttonBox);
    EXPECT_EQ(prompts.questions.size(), c.answer ? 1u : 0u);
    if (!prompts.questions.empty()) {
      EXPECT_EQ(prompts.questions[0].title, "Delete");
    }
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(dialog.isVisible(), !c.accepted);
    EXPECT_EQ(resultsLeft(), c.left);
    c.check(batch->options);
    if (std::string(c.name) == "RadiusDeclined") {
      EXPECT_DOUBLE_EQ(dialog.doubleSpinBoxGpsMatchingRadius->value(), 450);
    }
    EXPECT_TRUE(log.containsPart("distancePreFilter: 300, "));
  }
}

// "Show Advanced" on a screen lower than every row: the rows scroll within
// the screen's available height, hiding them again gives the first size
// back, and Return accepts even after the toggle took the focus.
TEST_F(BatchOptions, AdvancedRowsScrollWithinTheScreenAndReturnAccepts) {
  g->showAdvancedOptions = false;
  BatchOptionsDialog dialog(nullptr, batch);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QRect available = dialog.screen()->availableGeometry();
  const QSize shortSize = dialog.size();
  QPushButton* ok = dialog.buttonBox->button(QDialogButtonBox::Ok);
  EXPECT_TRUE(ok->isDefault());
  const auto rowsFit = [&] {
    const QScrollArea* area = dialog.scrollAreaProcessing;
    return area->widget()->height() <= area->viewport()->height() + area->verticalScrollBar()->maximum();
  };

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QTest::mouseClick(dialog.pushButtonToggleAdvancedOptions, Qt::LeftButton);
    dialog.pushButtonToggleAdvancedOptions->setFocus();
    EXPECT_TRUE(dialog.groupBoxFeatureDetection->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.checkBoxDoFinalBundles->isVisibleTo(&dialog));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return dialog.height() > shortSize.height() && dialog.frameGeometry().height() <= available.height();
        },
        5000))
        << dialog.height();
    EXPECT_LE(dialog.frameGeometry().height(), available.height());
    EXPECT_TRUE(available.contains(dialog.geometry()));
    EXPECT_TRUE(rowsFit());
    EXPECT_FALSE(dialog.pushButtonToggleAdvancedOptions->isDefault());

    QTest::mouseClick(dialog.pushButtonToggleAdvancedOptions, Qt::LeftButton);
    EXPECT_FALSE(dialog.groupBoxFeatureDetection->isVisibleTo(&dialog));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.size() == shortSize; }, 5000)) << dialog.height();
    EXPECT_EQ(dialog.scrollAreaProcessing->verticalScrollBar()->maximum(), 0);
  }

  QTest::mouseClick(dialog.pushButtonToggleAdvancedOptions, Qt::LeftButton);
  dialog.pushButtonToggleAdvancedOptions->setFocus();
  QTest::keyClick(dialog.pushButtonToggleAdvancedOptions, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.pushButtonToggleAdvancedOptions->text(), "Hide Advanced");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(BatchOptions, ResetThenCancelKeepsTheBatchAndSelectedPhotosStartUnchecked) {
  batch->options.sfm.init_pair_index = 3;
  batch->options.features.max_num_feature_points = 500;
  batch->options.general.processSelectedImagesOnly = true;
  const std::string before = batch->options.yamlText();
  {
    g->showAdvancedOptions = true;
    BatchOptionsDialog dialog(nullptr, batch);
    EXPECT_TRUE(dialog.groupBoxFeatureDetection->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.pushButtonToggleAdvancedOptions->text(), "Hide Advanced");
    EXPECT_FALSE(dialog.checkBoxProcessSelectedImagesOnly->isChecked());
    dialog.show();
    dialog.pushButtonResetToDefaults->click();
    EXPECT_EQ(dialog.spinBoxInitialPairIndex->value(), 0);
    EXPECT_EQ(dialog.spinBoxMaxFeatures->value(), 8000);
    dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
    dialog.pushButtonToggleAdvancedOptions->click();
    EXPECT_EQ(dialog.pushButtonToggleAdvancedOptions->text(), "Show Advanced");
  }
  EXPECT_EQ(batch->options.yamlText(), before);
  EXPECT_EQ(resultsLeft(), (std::set<std::string>{"features", "matches", "scene", "undistorted"}));
  {
    BatchOptionsDialog dialog(nullptr, batch);
    dialog.checkBoxProcessSelectedImagesOnly->setChecked(true);
    dialog.show();
    pressOk(dialog, dialog.buttonBox);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(batch->options.general.processSelectedImagesOnly);
  BatchOptionsDialog again(nullptr, batch);
  EXPECT_FALSE(again.checkBoxProcessSelectedImagesOnly->isChecked());
  EXPECT_TRUE(prompts.questions.empty());
}

}  // namespace

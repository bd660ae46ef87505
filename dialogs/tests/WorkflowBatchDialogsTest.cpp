/*
 * Checks the new-batch and batch-options dialogs: what they show, what OK checks and asks, which
 * results on disk an options edit deletes, and how the options window sizes itself. The NewBatch
 * fixture sets a base folder holding an Existing subfolder, with a plain file beside it.
 * writeProject builds a project as the program saves one and filesUnder snapshots its bytes, so a
 * cancelled question can be shown to leave every file unchanged. The BatchOptions fixture gives a
 * current batch whose features, matches, scene and undistorted photos exist, and resultsLeft names
 * which of them remain. Questions are answered from replies queued on the scripted prompts, or,
 * where the program's own boxes appear, by ModalScript steps under WorkflowPromptService.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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
#include "camera/CameraIntrinsics.h"
#include "scene/Scene.h"

namespace fs = std::filesystem;

namespace {

// The <unset> default tells a missing key apart from a stored empty path, which one test expects.
QString storedTemplate() {
  return openUserSettings()->value(QStringLiteral("CurrentSettingsTemplate"), QStringLiteral("<unset>")).toString();
}

// Clicking OK runs the dialog's checks and questions; processEvents then lets queued events run
// before the test reads the result.
void pressOk(QDialog& dialog, QDialogButtonBox* buttons) {
  buttons->button(QDialogButtonBox::Ok)->click();
  QCoreApplication::processEvents();
  (void)dialog;
}

class NewBatch : public EditingCommandTest {
 protected:
  void SetUp() override {
    EditingCommandTest::SetUp();
    // base holds an Existing folder to collide with; afile is a plain file beside base, used later
    // as a location.
    base = root() / "base";
    fs::create_directories(base / "Existing");
    std::ofstream(root() / "afile") << "x";
    // The dialog opens on this base folder.
    g->projectBaseFolder = base;
  }
  BPath base;
};

TEST_F(NewBatch, OpensOnTheBaseFolderAndShowsTheFolderItWouldMake) {
  // The last chosen template is prefilled from the user settings.
  openUserSettings()->setValue(QStringLiteral("CurrentSettingsTemplate"), QStringLiteral("/t/Remembered.yml"));
  NewBatchDialog dialog(nullptr);
  EXPECT_EQ(dialog.lineEditLocation->text(), pathToQString(base));
  EXPECT_TRUE(dialog.lineEditName->text().isEmpty());
  EXPECT_EQ(dialog.lineEditTemplate->text(), "/t/Remembered.yml");
  // With no name the result is the location itself; a name is appended as a subfolder.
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
  // NewName and a plain file as location are accepted without a box; an empty name, a missing
  // location and a name holding a separator, .. or . are each refused after one box; an existing
  // folder is asked about, and only OK accepts it.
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
    // Each case starts with no stored template, so only an accepted dialog stores one.
    openUserSettings()->remove(QStringLiteral("CurrentSettingsTemplate"));
    prompts.questions.clear();
    // One reply is queued per box the case expects; a case with none expects no box at all.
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
    // Only cases that give a text check the wording of the first box.
    if (!c.text.isEmpty() && !prompts.questions.empty()) {
      EXPECT_EQ(prompts.questions[0].text, c.text);
    }
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    // A refused OK keeps the dialog shown so the user can correct the entry.
    EXPECT_EQ(dialog.isVisible(), !c.accepted);
    EXPECT_EQ(storedTemplate(), c.accepted ? QString("/t/Chosen.yml") : QString("<unset>"));
    if (c.accepted) {
      const BPath location = c.location.isEmpty() ? base : qStringToPath(c.location);
      // An accepted dialog reports location / name, even when the location is a plain file.
      EXPECT_EQ(dialog.getBatchFolder(), location / c.batchName);
      EXPECT_EQ(dialog.getTemplateFile(), BPath("/t/Chosen.yml"));
    }
  }
  EXPECT_FALSE(fs::exists(base / "Survey"));  // the dialog makes no folder
}

// Every file under `folder` with its bytes.
std::map<std::string, std::string> filesUnder(const BPath& folder) {
  std::map<std::string, std::string> files;
  // Keys are paths relative to folder, so snapshots of the same tree compare equal; folders
  // themselves are skipped.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), folder).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// A project in `folder` as the program writes one: its project file (photo
// folder `photoFolder` when given) and a scene of `photos` photos; with
// `scene` false the scene file is left out, with `projectFile` false the
// project file.
void writeProject(const BPath& folder, int photos, const BPath& photoFolder = {}, bool scene = true,
                  bool projectFile = true) {
  // A fresh batch saved into folder; without photoFolder its default image folder stays, which the
  // questions show as folder/images.
  Batch project;
  project.projectFolder = folder;
  if (!photoFolder.empty()) project.options.input.image_folder = photoFolder;
  // One intrinsics group and photos named IMG_0.JPG, IMG_1.JPG and so on.
  project.scene->intrinsicsGroups().push_back(CameraIntrinsics(640, 480));
  for (int i = 0; i < photos; ++i) {
    SceneCamera camera;
    camera.imagePath = "IMG_" + std::to_string(i) + ".JPG";
    project.scene->cameras().push_back(camera);
  }
  fs::create_directories(folder);
  if (projectFile) {
    // ASSERT in a void helper only returns from the helper; the calling test goes on.
    ASSERT_TRUE(project.saveProjectFile());
  }
  if (scene) {
    ASSERT_TRUE(project.saveScene());
  }
  // A features file that is neither project nor scene, to show that the folder's other files stay.
  fs::create_directories(folder / "features");
  std::ofstream(folder / "features" / "IMG_0.JPG.key") << "kept";
}

TEST_F(NewBatch, AFolderThatHoldsAProjectIsNamedWithItsPhotosAndCancelKeepsEveryFile) {
  const BPath folder = base / "Survey";
  const QString shown = pathToQString(folder);
  // Pieces of the expected question, joined per case below.
  const QString projectFile = "its project file \"Project.pelimbra\"";
  const QString scene = "its scene \"" + pathToQString(BPath("data") / "Scene.MivuScene") +
                        "\" (its photos, cameras and tie points)";
  const QString images = pathToQString(folder / "images");
  const QString elsewhere = pathToQString(root() / "flight");
  const QString ending = " with those of a new project without photos; the folder's other files stay.\nUse it anyway?";
  struct Case {
    const char* name;
    std::function<void()> make;
    QString text;
  };
  // The texts differ by what was found: the photo count, singular for one, and the photo folder;
  // an unreadable scene names only the photo folder; without a scene OK replaces only the project
  // file, and without a project file only the scene.
  const std::vector<Case> cases = {
      {"Project", [&] { writeProject(folder, 3); },
       "The folder \"" + shown + "\" holds the project \"Survey\": 3 photos in \"" + images + "\".\nOK replaces " +
           projectFile + " and " + scene + ending},
      {"OnePhotoElsewhere", [&] { writeProject(folder, 1, root() / "flight"); },
       "The folder \"" + shown + "\" holds the project \"Survey\": 1 photo in \"" + elsewhere + "\".\nOK replaces " +
           projectFile + " and " + scene + ending},
      {"UnreadableScene",
       [&] {
         // No scene is saved; a scene file whose content can not be read is written in its place.
         writeProject(folder, 2, root() / "flight", false);
         fs::create_directories(folder / "data");
         std::ofstream(folder / "data" / "Scene.MivuScene") << "MSCN";
       },
       "The folder \"" + shown + "\" holds the project \"Survey\": a scene that can not be read (its photo folder is \"" +
           elsewhere + "\").\nOK replaces " + projectFile + " and " + scene + ending},
      {"NoScene", [&] { writeProject(folder, 2, {}, false); },
       "The folder \"" + shown + "\" holds the project \"Survey\": no scene (its photo folder is \"" + images +
           "\").\nOK replaces " + projectFile + ending},
      {"SceneOnly", [&] { writeProject(folder, 2, {}, true, false); },
       "The folder \"" + shown + "\" holds the project \"Survey\": 2 photos in \"" + images + "\".\nOK replaces " +
           scene + ending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rebuilds the folder from nothing and snapshots it before the dialog asks.
    fs::remove_all(folder);
    c.make();
    const std::map<std::string, std::string> before = filesUnder(folder);
    prompts.questions.clear();
    // Cancel to the question keeps the dialog open and must leave the snapshot intact.
    prompts.answerQuestion(PromptButton::Cancel);
    NewBatchDialog dialog(nullptr);
    dialog.lineEditName->setText("Survey");
    dialog.show();
    pressOk(dialog, dialog.buttonBox);
    ASSERT_EQ(prompts.questions.size(), 1u);
    const PromptQuestion& asked = prompts.questions[0];
    EXPECT_EQ(asked.title, "Folder exists, Continue?");
    EXPECT_EQ(asked.text.toStdString(), c.text.toStdString());
    // Over a project the question warns and makes Cancel the default button, so Enter does not
    // replace the files.
    EXPECT_EQ(asked.icon, PromptQuestion::Icon::Warning);
    EXPECT_EQ(asked.buttons, PromptButton::Ok | PromptButton::Cancel);
    EXPECT_EQ(asked.defaultButton, PromptButton::Cancel);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(filesUnder(folder), before);
  }

  // A folder without a project keeps the plain question and the toolkit's
  // default button.
  prompts.questions.clear();
  prompts.answerQuestion(PromptButton::Cancel);
  NewBatchDialog dialog(nullptr);
  dialog.lineEditName->setText("Existing");
  dialog.show();
  pressOk(dialog, dialog.buttonBox);
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].text,
            "The folder \"" + pathToQString(base / "Existing") + "\" already exists.\nUse it anyway?");
  // Question icon and no default here, against Warning and Cancel over a project.
  EXPECT_EQ(prompts.questions[0].icon, PromptQuestion::Icon::Question);
  EXPECT_EQ(prompts.questions[0].defaultButton, PromptButton::NoButton);
}

// The program's own boxes: Enter on the question over a project presses
// Cancel, and the new batch cancelled after it leaves the project's files
// byte for byte as they were and opens nothing.
TEST_F(NewBatch, EnterOnTheQuestionOverAProjectKeepsItsFiles) {
  const BPath folder = base / "Survey";
  writeProject(folder, 4);
  const std::map<std::string, std::string> before = filesUnder(folder);
  // Both files the question names exist before the dialog opens.
  ASSERT_EQ(before.count("Project.pelimbra"), 1u);
  ASSERT_EQ(before.count((BPath("data") / "Scene.MivuScene").string()), 1u);
  WorkflowPromptService workflow;
  setPromptService(&workflow);
  QString asked;
  bool cancelIsDefault = false;
  {
    // OK is pressed from the dialog's own event loop: the question it asks
    // is answered by the script's next poll.
    ModalScript script({[](QDialog* shown) {
                          // First step: name the batch, then click OK from a zero-delay timer so
                          // the click runs inside the dialog's own modal loop after this step
                          // returns.
                          auto* dialog = dynamic_cast<NewBatchDialog*>(shown);
                          ASSERT_NE(dialog, nullptr);
                          dialog->lineEditName->setText("Survey");
                          QPushButton* ok = dialog->buttonBox->button(QDialogButtonBox::Ok);
                          QTimer::singleShot(0, ok, [ok] { ok->click(); });
                        },
                        [&](QDialog* shown) {
                          // Second step: the question box raised by that OK; Return presses its
                          // default button.
                          auto* box = dynamic_cast<QMessageBox*>(shown);
                          ASSERT_NE(box, nullptr);
                          asked = box->text();
                          // Read before Return closes the box.
                          cancelIsDefault = box->defaultButton() == box->button(QMessageBox::Cancel);
                          QTest::keyClick(box, Qt::Key_Return);
                        },
                        [](QDialog* shown) {
                          // Third step: the new-batch dialog once more, since the cancelled
                          // question kept it open; cancelling it makes the request return false.
                          auto* dialog = dynamic_cast<NewBatchDialog*>(shown);
                          ASSERT_NE(dialog, nullptr);
                          dialog->buttonBox->button(QDialogButtonBox::Cancel)->click();
                        }});
    NewBatchRequest request;
    EXPECT_FALSE(promptService().askDialog(request));
    // finished() shows that every step ran.
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(script.seen, (QStringList{"NewBatchDialog", "QMessageBox", "NewBatchDialog"}));
  }
  setPromptService(&prompts);
  EXPECT_TRUE(asked.startsWith("The folder \"" + pathToQString(folder) + "\" holds the project \"Survey\": 4 photos"));
  EXPECT_TRUE(cancelIsDefault);
  EXPECT_EQ(filesUnder(folder), before);
  // No batch was opened.
  EXPECT_TRUE(g->batches.empty());
}

TEST_F(NewBatch, AnEmptyTemplateIsRememberedAndTheChoosersGoThroughThePrompts) {
  // An old stored template that the empty field must overwrite.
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
  // The empty template is stored as an empty string, not removed, so the next dialog opens with an
  // empty field rather than the old path.
  EXPECT_EQ(storedTemplate(), "");
  NewBatchDialog next(nullptr);
  EXPECT_TRUE(next.lineEditTemplate->text().isEmpty());

  // Cancelled choosers change nothing; chosen paths are put in.
  const BPath templates = getSettingsTemplatesFolder();
  ASSERT_FALSE(fs::exists(templates));
  // Replies are taken in order: the first folder chooser is cancelled, the second picks root();
  // the first template chooser is cancelled, the second picks Dense.yml.
  prompts.cancelExistingFolder();
  prompts.answerExistingFolder(pathToQString(root()));
  prompts.cancelOpenFileName();
  prompts.answerOpenFileName(pathToQString(templates / "Dense.yml"));
  next.pushButtonBrowse->click();
  // The cancelled folder chooser leaves the base location.
  EXPECT_EQ(next.lineEditLocation->text(), pathToQString(base));
  next.pushButtonBrowse->click();
  EXPECT_EQ(next.lineEditLocation->text(), pathToQString(root()));
  ASSERT_EQ(prompts.folderRequests.size(), 2u);
  EXPECT_EQ(prompts.folderRequests[0].caption, "Select Base folder");
  // The folder chooser starts in the current location.
  EXPECT_EQ(prompts.folderRequests[0].startFolder, pathToQString(base));
  next.pushButtonBrowseTemplate->click();
  EXPECT_TRUE(fs::is_directory(templates));  // made before the chooser opens
  EXPECT_TRUE(next.lineEditTemplate->text().isEmpty());
  next.pushButtonBrowseTemplate->click();
  EXPECT_EQ(next.lineEditTemplate->text(), pathToQString(templates / "Dense.yml"));
  ASSERT_EQ(prompts.openFileRequests.size(), 2u);
  EXPECT_EQ(prompts.openFileRequests[0].caption, "Open template file");
  // The template chooser opens in the templates folder and offers only YAML files.
  EXPECT_EQ(prompts.openFileRequests[0].startPath, pathToQString(templates));
  EXPECT_EQ(prompts.openFileRequests[0].filters, QStringList{"Yaml file (*.yml)"});
}

TEST_F(NewBatch, TheProgramsPromptsShowTheDialogsTheShellAsksByName) {
  WorkflowPromptService workflow;
  setPromptService(&workflow);
  auto batch = std::make_shared<Batch>();
  {
    // Two steps, one per request asked below: OK on the new-batch dialog with a name and template,
    // then an edit cancelled in the options dialog.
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
    // Accepting fills the request with base/Survey and the typed template.
    EXPECT_EQ(newBatch.batchFolder, base / "Survey");
    EXPECT_EQ(newBatch.templateFile, BPath("/t/A.yml"));
    BatchOptionsRequest options(batch);
    EXPECT_FALSE(promptService().askDialog(options));
    EXPECT_EQ(script.seen, (QStringList{"NewBatchDialog", "BatchOptionsDialog"}));
  }
  // The cancelled edit of the initial pair never reaches the batch.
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
  // Rebuilds the project from nothing so each case starts with all four results and a cleared log.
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
    // The batch is made the current one.
    g->batches = {batch};
    g->currentBatchIndex = 0;
    log.clear();
  }
  void TearDown() override {
    // The globals' batch list drops its shared reference before the fixture's own is reset.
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
  // What a case expects when nothing is deleted.
  const std::set<std::string> all = {"features", "matches", "scene", "undistorted"};
  struct Case {
    const char* name;
    std::function<void(BatchOptionsDialog&)> edit;
    std::optional<PromptButton> answer;  // none: no question expected
    bool accepted;
    std::set<std::string> left;
    std::function<void(const Configuration&)> check;
  };
  // The cases show the tiers of removal: the GPS matching radius keeps only features; the initial
  // pair and final bundles keep features and matches; the inlier thresholds keep those and the
  // scene; the intrinsics box and tone mapping remove all four. A declined question removes
  // nothing and keeps the dialog open; an inlier change within tolerance asks nothing.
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
         // Turning GPS pull off disables its three fields but not label_3; a value set in a
         // disabled field is still compared and stored.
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
    // Advanced rows start hidden, yet the hidden tone-mapping box can still be set and is still
    // compared.
    g->showAdvancedOptions = false;
    // Each case stores the Full model first, so the intrinsics cases start from the same value.
    batch->options.calibration.main_model = CalibrationOptions::Full;
    prompts.questions.clear();
    if (c.answer) prompts.answerQuestion(*c.answer);
    BatchOptionsDialog dialog(nullptr, batch);
    EXPECT_FALSE(dialog.groupBoxFeatureDetection->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.pushButtonToggleAdvancedOptions->text(), "Show Advanced");
    // 0.65f held as a float is shown with 12 significant digits of its exact value.
    EXPECT_EQ(dialog.lineEditSimilarityThreshold->text(), "0.649999976158");
    dialog.show();
    c.edit(dialog);
    pressOk(dialog, dialog.buttonBox);
    // A question is expected exactly when the case queues an answer.
    EXPECT_EQ(prompts.questions.size(), c.answer ? 1u : 0u);
    if (!prompts.questions.empty()) {
      EXPECT_EQ(prompts.questions[0].title, "Delete");
    }
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(dialog.isVisible(), !c.accepted);
    EXPECT_EQ(resultsLeft(), c.left);
    c.check(batch->options);
    // A declined edit stays in the dialog for another try.
    if (std::string(c.name) == "RadiusDeclined") {
      EXPECT_DOUBLE_EQ(dialog.doubleSpinBoxGpsMatchingRadius->value(), 450);
    }
    // Every case logs the starting options with 300 as the pre-filter distance, even where 450 is
    // chosen.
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
  // The size with the advanced rows hidden, which hiding them again must restore.
  const QSize shortSize = dialog.size();
  QPushButton* ok = dialog.buttonBox->button(QDialogButtonBox::Ok);
  EXPECT_TRUE(ok->isDefault());
  // True when scrolling can reach every row: the content's height is at most the viewport plus the
  // scroll range.
  const auto rowsFit = [&] {
    const QScrollArea* area = dialog.scrollAreaProcessing;
    return area->widget()->height() <= area->viewport()->height() + area->verticalScrollBar()->maximum();
  };

  // Two rounds check that showing and hiding repeat with the same sizes.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QTest::mouseClick(dialog.pushButtonToggleAdvancedOptions, Qt::LeftButton);
    // The focus is put on the toggle, as after a keyboard press.
    dialog.pushButtonToggleAdvancedOptions->setFocus();
    EXPECT_TRUE(dialog.groupBoxFeatureDetection->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.checkBoxDoFinalBundles->isVisibleTo(&dialog));
    // Resizing happens through events, so the test waits until the window has grown yet still fits
    // the available height.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return dialog.height() > shortSize.height() && dialog.frameGeometry().height() <= available.height();
        },
        5000))
        << dialog.height();
    EXPECT_LE(dialog.frameGeometry().height(), available.height());
    EXPECT_TRUE(available.contains(dialog.geometry()));
    EXPECT_TRUE(rowsFit());
    // The toggle never becomes the default button, so OK keeps Return.
    EXPECT_FALSE(dialog.pushButtonToggleAdvancedOptions->isDefault());

    QTest::mouseClick(dialog.pushButtonToggleAdvancedOptions, Qt::LeftButton);
    EXPECT_FALSE(dialog.groupBoxFeatureDetection->isVisibleTo(&dialog));
    // Hiding the rows gives the first size back and leaves nothing to scroll.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.size() == shortSize; }, 5000)) << dialog.height();
    EXPECT_EQ(dialog.scrollAreaProcessing->verticalScrollBar()->maximum(), 0);
  }

  QTest::mouseClick(dialog.pushButtonToggleAdvancedOptions, Qt::LeftButton);
  dialog.pushButtonToggleAdvancedOptions->setFocus();
  // Return on the focused toggle goes to the default OK, so the dialog accepts with the rows still
  // shown.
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
  // Non-default values whose YAML text is compared after the cancelled reset.
  const std::string before = batch->options.yamlText();
  {
    g->showAdvancedOptions = true;
    BatchOptionsDialog dialog(nullptr, batch);
    EXPECT_TRUE(dialog.groupBoxFeatureDetection->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.pushButtonToggleAdvancedOptions->text(), "Hide Advanced");
    // Selected photos only starts unchecked even though the batch stores true.
    EXPECT_FALSE(dialog.checkBoxProcessSelectedImagesOnly->isChecked());
    dialog.show();
    // Reset changes only the fields: the defaults 0 and 8000 are shown, and Cancel then writes
    // nothing.
    dialog.pushButtonResetToDefaults->click();
    EXPECT_EQ(dialog.spinBoxInitialPairIndex->value(), 0);
    EXPECT_EQ(dialog.spinBoxMaxFeatures->value(), 8000);
    dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
    // The toggle still works after Cancel has closed the dialog.
    dialog.pushButtonToggleAdvancedOptions->click();
    EXPECT_EQ(dialog.pushButtonToggleAdvancedOptions->text(), "Show Advanced");
  }
  EXPECT_EQ(batch->options.yamlText(), before);
  // The batch's results on disk are all still there.
  EXPECT_EQ(resultsLeft(), (std::set<std::string>{"features", "matches", "scene", "undistorted"}));
  {
    BatchOptionsDialog dialog(nullptr, batch);
    dialog.checkBoxProcessSelectedImagesOnly->setChecked(true);
    dialog.show();
    // Checking this box alone is accepted with no question.
    pressOk(dialog, dialog.buttonBox);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(batch->options.general.processSelectedImagesOnly);
  BatchOptionsDialog again(nullptr, batch);
  // A new dialog again starts unchecked, though the batch now stores true.
  EXPECT_FALSE(again.checkBoxProcessSelectedImagesOnly->isChecked());
  // No question came up through the whole test.
  EXPECT_TRUE(prompts.questions.empty());
}

}  // namespace

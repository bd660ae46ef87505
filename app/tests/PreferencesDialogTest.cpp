// The preferences dialog offscreen, its questions answered by a script.
#include "app/PreferencesDialog.h"

#include "app/ViewerWidget.h"
#include "app/tests/AppTestSupport.h"
#include "controller/UserSettings.h"
#include "core/Slashes.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/widgets/LineEditDouble.h"

#include <QCheckBox>
#include <QLabel>
#include <QDialogButtonBox>
#include <QLayout>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <osgGA/OrbitManipulator>

namespace {

// Adds two helpers to `ShellTest`: one reads values back from the user settings store, and one
// creates folders under `root()`, so tests can check both the in-memory globals and what was
// persisted.
class PreferencesDialogTest : public ShellTest {
 protected:
  // Reads through `openUserSettings()`, so assertions see the persisted value and not just the
  // `Globals` field.
  QVariant storedSetting(const char* key) const { return openUserSettings()->value(key); }
  // Makes the folder and returns it as a user would type it, with slashes.
  QString existingFolder(const char* name) const {
    // `create_directories` does not fail if the folder already exists, so asking for the same name
    // twice is harmless.
    std::filesystem::create_directories(root() / name);
    return pathToQString(root() / name);
  }
};

}  // namespace

// Non-default values are set before the dialog is built, so the checks prove the form is filled
// from `Globals` at construction.
TEST_F(PreferencesDialogTest, FormShowsTheControllersValues) {
  Globals* globals = getGlobals();
  globals->reverseMouseWheelZoom = true;
  globals->anisotropicFilteringLevel.set(8);
  PreferencesDialog dialog;
  EXPECT_EQ(dialog.objectName(), "PreferencesDialog");
  EXPECT_EQ(dialog.windowTitle(), "Preferences");
  EXPECT_EQ(dialog.tabWidget->tabText(0), "General");
  EXPECT_EQ(dialog.tabWidget->currentIndex(), 0);
  EXPECT_EQ(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
  // Folders are shown with backslashes, even though test two shows that forward-slash input is
  // accepted on Ok.
  EXPECT_EQ(dialog.lineEditProjectDirectory->text(), toBackslashes(pathToQString(globals->projectBaseFolder)));
  EXPECT_EQ(dialog.lineEditSrtmDirectory->text(), toBackslashes(pathToQString(globals->worldSrtmBaseFolder)));
  EXPECT_TRUE(dialog.checkBoxReverseMouseWheelZoom->isChecked());
  EXPECT_FALSE(dialog.checkBoxShowAdvanced->isChecked());
  EXPECT_EQ(dialog.lineEditAnisotropicFilteringLevel->getValue(), 8);
  for (const char* name : {"lineEditProjectDirectory", "lineEditSrtmDirectory", "lineEditAnisotropicFilteringLevel"})
    EXPECT_NE(dialog.findChild<QLineEdit*>(name), nullptr) << name;
  for (const char* name : {"pushButtonBrowseProjectDirectory", "pushButtonBrowseSrtmDirectory",
                           "pushButtonChooseSceneBackgroundColor", "pushButtonChooseRulerColor"})
    EXPECT_NE(dialog.findChild<QPushButton*>(name), nullptr) << name;
  // The labels keep the generic object names "label" and "label_2", so these lookups depend on
  // those exact names.
  EXPECT_EQ(dialog.findChild<QLabel*>("label")->text(), "Project Base Directory:");
  EXPECT_EQ(dialog.findChild<QLabel*>("label_2")->text(), "World Srtm Base Directory:");
  EXPECT_EQ(dialog.pushButtonBrowseSrtmDirectory->text(), "Browse");
  EXPECT_EQ(dialog.pushButtonChooseSceneBackgroundColor->text(), "Choose Scene Background Color");
  EXPECT_EQ(dialog.pushButtonChooseRulerColor->text(), "Choose Ruler Color");
}

// Missing folders raise one warning each, project first, but do not stop the dialog from being
// accepted, and every other value is still stored. For filtering, "2.5" is kept as 2.5 while "0"
// is stored as 1.
TEST_F(PreferencesDialogTest, AcceptStoresExistingFoldersAndEveryOtherValue) {
  struct Case {
    const char* name;
    bool projectExists;
    bool srtmExists;
    const char* filtering;
    float storedFiltering;
    QStringList warnings;
  };
  const Case cases[] = {
      {"both folders exist", true, true, "4", 4, {}},
      {"missing project folder", false, true, "2.5", 2.5f, {"The Project Base Directory "}},
      {"both missing, project first", false, false, "0", 1,
       {"The Project Base Directory ", "The World Srtm Base Directory "}},
  };
  MainWindow& window = makeWindow();
  // The window's orbit manipulator is fetched so the test can check that the wheel direction
  // reaches the live camera, not just the settings.
  auto* orbit = dynamic_cast<osgGA::OrbitManipulator*>(window.viewerWidget->getView()->getCameraManipulator());
  ASSERT_NE(orbit, nullptr);
  Globals* globals = getGlobals();
  // The round number gives each case its own folder names and alternates the zoom flag: rounds 1
  // and 3 reverse it, round 2 does not.
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    // The values are captured before the run, so a missing project folder can be shown to leave
    // both the global and the stored setting untouched.
    const BPath projectBefore = globals->projectBaseFolder;
    const QVariant storedProjectBefore = storedSetting("ProjectBaseFolder");
    // The "none" and "nosrtm" paths under root are never created, so they stand for missing
    // folders.
    const QString project =
        c.projectExists ? existingFolder(("projects" + std::to_string(round)).c_str()) : pathToQString(root() / "none");
    const QString srtm =
        c.srtmExists ? existingFolder(("srtm" + std::to_string(round)).c_str()) : pathToQString(root() / "nosrtm");
    const bool reverse = round % 2 == 1;

    ScriptedPromptService prompts;
    // One Ok answer is queued for each warning the case expects.
    for (int i = 0; i < c.warnings.size(); ++i) prompts.answerQuestion(PromptButton::Ok);
    PreferencesDialog dialog(&window);
    dialog.lineEditProjectDirectory->setText(project);  // typed with forward slashes
    dialog.lineEditSrtmDirectory->setText(srtm);
    dialog.checkBoxReverseMouseWheelZoom->setChecked(reverse);
    dialog.checkBoxShowAdvanced->setChecked(true);
    dialog.lineEditAnisotropicFilteringLevel->setText(c.filtering);
    // Clicking Ok is expected to give `Accepted` even when folders are missing.
    dialog.buttonBox->button(QDialogButtonBox::Ok)->click();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // This is an `ASSERT`, so the indexing in the loop below stays in range.
    ASSERT_EQ(prompts.questions.size(), static_cast<size_t>(c.warnings.size()));
    for (int i = 0; i < c.warnings.size(); ++i) {
      EXPECT_EQ(prompts.questions[i].title, "Path not found");
      EXPECT_EQ(prompts.questions[i].icon, PromptQuestion::Icon::Warning);
      EXPECT_TRUE(prompts.questions[i].text.startsWith(c.warnings[i]));
      EXPECT_TRUE(prompts.questions[i].text.endsWith(" does not exist!"));
    }
    if (c.projectExists) {
      EXPECT_EQ(globals->projectBaseFolder, qStringToPath(project));
      // The global holds the path, while the stored setting holds the backslash form of the typed
      // text.
      EXPECT_EQ(storedSetting("ProjectBaseFolder").toString(), toBackslashes(project));
    } else {
      // The warning quotes the path exactly as typed, with forward slashes.
      EXPECT_EQ(prompts.questions[0].text, "The Project Base Directory " + project + " does not exist!");
      EXPECT_EQ(globals->projectBaseFolder, projectBefore);
      EXPECT_EQ(storedSetting("ProjectBaseFolder"), storedProjectBefore);
    }
    if (c.srtmExists) {
      EXPECT_EQ(globals->worldSrtmBaseFolder, qStringToPath(srtm));
      EXPECT_EQ(storedSetting("WorldSrtmBaseFolder").toString(), toBackslashes(srtm));
    }
    EXPECT_EQ(globals->reverseMouseWheelZoom, reverse);
    EXPECT_EQ(storedSetting("ReverseMouseWheelZoom").toBool(), reverse);
    // The level is checked in both `Globals` and settings as a float, so the fractional 2.5
    // survives.
    EXPECT_EQ(globals->anisotropicFilteringLevel.value(), c.storedFiltering);
    EXPECT_EQ(storedSetting("AnisotropicFilteringLevel").toFloat(), c.storedFiltering);
    EXPECT_TRUE(globals->showAdvancedOptions);
    EXPECT_TRUE(storedSetting("ShowAdvancedOptions").toBool());
    // The installed orbit camera takes the wheel direction at once.
    EXPECT_EQ(orbit->getWheelZoomFactor() > 0, reverse);
  }
}

// A path to an existing regular file is rejected like a missing folder, so the check needs a
// directory.
TEST_F(PreferencesDialogTest, AFileIsNoFolder) {
  const BPath file = root() / "not-a-folder.txt";
  touch(file);
  const BPath before = getGlobals()->projectBaseFolder;
  ScriptedPromptService prompts;
  prompts.answerQuestion(PromptButton::Ok);
  PreferencesDialog dialog;
  // Only one question is expected, so the SRTM field, left at its initial value, raises none.
  dialog.lineEditProjectDirectory->setText(pathToQString(file));
  dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Path not found");
  EXPECT_EQ(getGlobals()->projectBaseFolder, before);
}

TEST_F(PreferencesDialogTest, BrowseShowsTheChosenFolderWithBackslashes) {
  ScriptedPromptService prompts;
  PreferencesDialog dialog;
  const QString chosen = existingFolder("chosen");
  // The field holds root with backslashes, while the request's start folder is compared with the
  // forward-slash form.
  dialog.lineEditProjectDirectory->setText(toBackslashes(pathToQString(root())));
  prompts.answerExistingFolder(chosen);
  dialog.pushButtonBrowseProjectDirectory->click();
  ASSERT_EQ(prompts.folderRequests.size(), 1u);
  EXPECT_EQ(prompts.folderRequests[0].caption, "Select Project Directory");
  EXPECT_EQ(prompts.folderRequests[0].startFolder, pathToQString(root()));
  EXPECT_EQ(dialog.lineEditProjectDirectory->text(), toBackslashes(chosen));

  // A cancelled folder request leaves the SRTM field at the value built from `Globals`.
  prompts.cancelExistingFolder();
  dialog.pushButtonBrowseSrtmDirectory->click();
  EXPECT_EQ(prompts.folderRequests.back().caption, "Select SRTM Base Directory");
  EXPECT_EQ(dialog.lineEditSrtmDirectory->text(), toBackslashes(pathToQString(getGlobals()->worldSrtmBaseFolder)));
}

// Colours are applied as soon as they are picked, and Cancel does not undo them. An alpha of 128
// is stored as 255.
TEST_F(PreferencesDialogTest, AColourIsKeptEvenWhenTheDialogIsCancelled) {
  Globals* globals = getGlobals();
  ScriptedPromptService prompts;
  {
    PreferencesDialog dialog;
    prompts.answerColor(PromptColor{10, 20, 30, 128});
    dialog.pushButtonChooseSceneBackgroundColor->click();
    prompts.cancelColor();
    dialog.pushButtonChooseRulerColor->click();
    prompts.answerColor(PromptColor{200, 100, 50, 255});
    dialog.pushButtonChooseRulerColor->click();
    dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  // There are three requests: background, ruler cancelled, and ruler answered. The first two
  // record the starting colours, grey 128 and black.
  ASSERT_EQ(prompts.colorRequests.size(), 3u);
  EXPECT_EQ(prompts.colorRequests[0].initial, (PromptColor{128, 128, 128, 255}));
  EXPECT_EQ(prompts.colorRequests[1].initial, (PromptColor{0, 0, 0, 255}));
  EXPECT_EQ(globals->backgroundColor, osg::Vec4ub(10, 20, 30, 255));  // always opaque
  // Colours are stored as four space-separated components, as in "10 20 30 255".
  EXPECT_EQ(storedSetting("BackgroundColor").toString(), "10 20 30 255");
  EXPECT_EQ(globals->rulerColor, osg::Vec4ub(200, 100, 50, 255));
  EXPECT_EQ(storedSetting("RulerColor").toString(), "200 100 50 255");
}

TEST_F(PreferencesDialogTest, TheWindowsPreferencesRunsTheDialog) {
  MainWindow& window = makeWindow();
  bool shown = false;
  // The zero-delay timer only runs once the modal loop started by `preferences()` is spinning.
  // There it checks the dialog's parent and rejects it, so the blocking call can return.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<PreferencesDialog*>(QApplication::activeModalWidget());
    shown = dialog && dialog->parentWidget() == &window;
    if (dialog) dialog->reject();
  });
  window.preferences();
  EXPECT_TRUE(shown);
}

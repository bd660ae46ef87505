/*
 * Drives the shell's global-offset and calculator dialogs through their widgets and through the
 * prompt service, and checks the files they read and write. The ShellDialogs fixture points the
 * data location into the test's folder before it fetches the globals, so template folders resolve
 * there. Its ScriptedPromptService answers file choosers and questions from replies each test
 * queues, and records every request. LogCapture collects the log lines each step emits. Dialogs
 * shown modally through WorkflowPromptService are handled by ModalScript steps, one per shown
 * dialog, in order.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ControllerTestSupport.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScopedEnvironmentVariable.h"
#include "core/testing/ScriptedPromptService.h"
#include "dialogs/CalculatorDialog.h"
#include "dialogs/ModifyGlobalOffsetDialog.h"
#include "dialogs/WorkflowPromptService.h"
#include "dialogs/tests/ModalScript.h"

namespace {

// The controller with its data location in the test's folder, scripted
// prompts for the file dialogs and a log capture.
class ShellDialogs : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
    // XDG_DATA_HOME points into the test folder for the fixture's life; Qt derives AppDataLocation
    // from it on Linux, so the image-template folder checked later lands under root()/data.
    dataHome_.emplace("XDG_DATA_HOME", (root() / "data").string());
    g = getGlobals();
  }
  void TearDown() override {
    // Restores the earlier XDG_DATA_HOME first, in reverse of the setup order.
    dataHome_.reset();
    ControllerTest::TearDown();
  }

  // Reads the whole file in binary so the expected texts compare byte for byte, line endings
  // included.
  static std::string fileText(const BPath& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // setText does not emit editingFinished, so the signal is emitted by hand to run the handlers
  // that Enter or a focus change would run.
  static void type(QLineEdit* field, const QString& text) {
    field->setText(text);
    emit field->editingFinished();
  }
  // The three labels show the offset the dialog holds, which can differ from the global one until
  // OK.
  static QStringList labels(const ModifyGlobalOffsetDialog& dialog) {
    return {dialog.labelX->text(), dialog.labelY->text(), dialog.labelZ->text()};
  }

  Globals* g = nullptr;
  // Answers file choosers and questions from queued replies and records each request, with its
  // caption and start path, for later checks.
  ScriptedPromptService prompts;
  LogCapture log;

 private:
  // Optional so it can be set in SetUp and reset in TearDown rather than when the fixture is
  // constructed.
  std::optional<ScopedEnvironmentVariable> dataHome_;
};

// A request of the shell that carries nothing but the dialog's name.
class NamedRequest final : public DialogRequest {
 public:
  // The name picks which dialog the prompt service shows, as the offset test relies on; the title
  // repeats it.
  explicit NamedRequest(QString name) : name_(std::move(name)) {}
  QString dialogName() const override { return name_; }
  QString title() const override { return name_; }

 private:
  QString name_;
};

}  // namespace

TEST_F(ShellDialogs, TheOffsetDialogAddsSetsAndAppliesOnlyOnOk) {
  {
    // Scoped so this dialog, built before any offset exists, is gone before the second one reads
    // the offset set below.
    ModifyGlobalOffsetDialog dialog(nullptr);
    EXPECT_EQ(labels(dialog), (QStringList{"0", "0", "0"}));
    EXPECT_EQ(dialog.windowTitle(), "Modify global offset");
    // Accepting with no offset yet stores the shown 0 0 0 and logs it.
    dialog.accept();
    EXPECT_TRUE(g->hasGlobalOffset());
    EXPECT_TRUE(log.contains("INFO - Global offset is now 0 0 0"));
  }
  g->setGlobalOffset(Eigen::Vector3d(1000, 2000, 0));
  ModifyGlobalOffsetDialog dialog(nullptr);
  EXPECT_EQ(labels(dialog), (QStringList{"1000", "2000", "0"}));
  dialog.lineEditX->setText("10");
  dialog.lineEditY->setText("20");
  dialog.lineEditZ->setText("30");
  // Each Add adds the fields to the shown values: 1000+10+10 = 1020, 2000+20+20 = 2040, 0+30+30 =
  // 60.
  QTest::mouseClick(dialog.pushButtonAdd, Qt::LeftButton);
  QTest::mouseClick(dialog.pushButtonAdd, Qt::LeftButton);
  EXPECT_EQ(labels(dialog), (QStringList{"1020", "2040", "60"}));
  QTest::mouseClick(dialog.pushButtonSet, Qt::LeftButton);
  EXPECT_EQ(labels(dialog), (QStringList{"10", "20", "30"}));
  // An empty field counts as 0: Add gives 10+10, 20+0 and 30+0.1, then Set gives 10, 0 and 0.1,
  // printed with 18 significant digits of the nearest double.
  dialog.lineEditY->clear();
  dialog.lineEditZ->setText("0.1");
  dialog.add();
  EXPECT_EQ(labels(dialog), (QStringList{"20", "20", "30.1000000000000014"}));
  dialog.set();
  EXPECT_EQ(labels(dialog), (QStringList{"10", "0", "0.100000000000000006"}));
  // The edits so far changed only the dialog's values: only OK applies them to the globals.
  EXPECT_EQ(g->getGlobalOffset(), Eigen::Vector3d(1000, 2000, 0));

  // Through the prompt service: Cancel after Set leaves the offset.
  WorkflowPromptService workflow;
  setPromptService(&workflow);
  {
    ModalScript script({[](QDialog* shown) {
      auto* offsetDialog = dynamic_cast<ModifyGlobalOffsetDialog*>(shown);
      ASSERT_NE(offsetDialog, nullptr);
      offsetDialog->lineEditX->setText("5");
      offsetDialog->set();
      // Cancel after Set makes askDialog return false and leaves the global offset as it was.
      offsetDialog->buttonBox->button(QDialogButtonBox::Cancel)->click();
    }});
    NamedRequest request("ModifyGlobalOffsetDialog");
    EXPECT_FALSE(promptService().askDialog(request));
  }
  EXPECT_EQ(g->getGlobalOffset(), Eigen::Vector3d(1000, 2000, 0));
  {
    ModalScript script({[](QDialog* shown) {
      auto* offsetDialog = dynamic_cast<ModifyGlobalOffsetDialog*>(shown);
      ASSERT_NE(offsetDialog, nullptr);
      offsetDialog->lineEditX->setText("500000");
      // Add then OK applies 1000 + 500000 = 501000 to X.
      offsetDialog->add();
      offsetDialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    }});
    NamedRequest request("ModifyGlobalOffsetDialog");
    EXPECT_TRUE(promptService().askDialog(request));
  }
  // The scripted prompts are set again before the closing check.
  setPromptService(&prompts);
  EXPECT_EQ(g->getGlobalOffset(), Eigen::Vector3d(501000, 2000, 0));
}

TEST_F(ShellDialogs, TheOffsetFileRoundTripsAndABadOneChangesNothing) {
  g->setGlobalOffset(Eigen::Vector3d(500000.25, 6000000, 12.5));
  ModifyGlobalOffsetDialog dialog(nullptr);
  const BPath file = root() / "offset.txt";
  // The next save chooser takes this queued answer, with the chosen filter.
  prompts.answerSaveFileName(pathToQString(file), "Text file (*.txt)");
  ASSERT_TRUE(dialog.save());
  // Three values on one line, space separated and newline ended; 500000.25 keeps its decimals.
  EXPECT_EQ(fileText(file), "500000.25 6000000 12.5\n");
  EXPECT_EQ(prompts.saveFileRequests.at(0).caption, "Save offset file as");

  // The shown values are changed first so the load can be seen to replace them.
  dialog.lineEditX->setText("1");
  dialog.set();
  prompts.answerOpenFileName(pathToQString(file));
  ASSERT_TRUE(dialog.load());
  EXPECT_EQ(labels(dialog), (QStringList{"500000.25", "6000000", "12.5"}));
  EXPECT_EQ(prompts.openFileRequests.at(0).caption, "Load offset file");

  const BPath bad = root() / "bad.txt";
  // A word among the numbers makes the file unreadable as an offset.
  std::ofstream(bad) << "500000 north 7\n";
  // Set again to 1 0 0, since the fields still hold 1, empty and empty, as the known state the
  // failing loads must keep.
  dialog.set();
  prompts.answerOpenFileName(pathToQString(bad));
  EXPECT_FALSE(dialog.load());
  // A missing file and a cancelled chooser fail like the bad file, and none of the three failing
  // loads changes the labels.
  prompts.answerOpenFileName(pathToQString(root() / "missing.txt"));
  EXPECT_FALSE(dialog.load());
  prompts.cancelOpenFileName();
  EXPECT_FALSE(dialog.load());
  EXPECT_EQ(labels(dialog), (QStringList{"1", "0", "0"}));
}

TEST_F(ShellDialogs, TheCalculatorRelatesHeightResolutionSpacingAndSpeed) {
  CalculatorDialog dialog(nullptr);
  // Each field is typed with editingFinished so the dialog recomputes after each one.
  type(dialog.lineEditImageWidth, "7360");
  type(dialog.lineEditImageHeight, "4912");
  type(dialog.lineEditFocalLength, "28");
  type(dialog.lineEditHeightAboveGroundLevel, "100");
  // The footprint follows from the resolution: 7360 x 0.0174689 is about 128.571 and 4912 x
  // 0.0174689 about 85.81.
  EXPECT_EQ(dialog.lineEditGroundRes->text(), "0.0174689");
  EXPECT_EQ(dialog.labelGroundCoverageValue->text(), "128.571 x 85.8075");

  // Typing a resolution solves for height instead: 100 x 0.02 / 0.0174689 is about 114.489, and
  // the footprint becomes 7360 x 0.02 by 4912 x 0.02.
  type(dialog.lineEditGroundRes, "0.02");
  EXPECT_EQ(dialog.lineEditHeightAboveGroundLevel->text(), "114.489");
  EXPECT_EQ(dialog.labelGroundCoverageValue->text(), "147.2 x 98.24");
  EXPECT_EQ(dialog.labelVerticalSpacing->text(), "19.648");
  EXPECT_EQ(dialog.labelHorizontalSpacing->text(), "73.6");
  EXPECT_EQ(dialog.labelTimeBetweenPhotos->text(), "?");

  // The expected figures agree with 100 read as km/h, 27.78 m/s: 19.648 / 27.78 is 0.707 s, 27.78
  // / 0.02 gives 1388.89 pixels per second, and its reciprocal gives 0.00072 s.
  type(dialog.lineEditSpeed, "100");
  EXPECT_EQ(dialog.labelTimeBetweenPhotos->text(), "0.707328");
  EXPECT_EQ(dialog.labelPixelsPerSecond->text(), "1388.89");
  EXPECT_EQ(dialog.labelMinumShutter->text(), "0.00072 (1/1388.89)");
  // Flying Horizontal uses the 73.6 spacing instead: 73.6 / 27.78 is 2.6496 s.
  dialog.comboBoxFlightDirection->setCurrentText("Horizontal");
  EXPECT_EQ(dialog.labelTimeBetweenPhotos->text(), "2.6496");

  // A speed that is no number, or 0, is no speed: the shown values stay.
  for (const char* speed : {"fast", "0", "-5"}) {
    SCOPED_TRACE(speed);
    // A negative speed is refused like 0 and letters.
    type(dialog.lineEditSpeed, speed);
    EXPECT_EQ(dialog.labelTimeBetweenPhotos->text(), "2.6496");
    EXPECT_EQ(dialog.labelPixelsPerSecond->text(), "1388.89");
  }

  // Without a focal length (none, 0 or letters) a new height changes nothing.
  for (const char* focal : {"", "0", "wide"}) {
    SCOPED_TRACE(focal);
    // The height is retyped after each bad focal length; a valid focal length would have produced
    // a new resolution, as the first step showed.
    type(dialog.lineEditFocalLength, focal);
    type(dialog.lineEditHeightAboveGroundLevel, "300");
    EXPECT_EQ(dialog.lineEditGroundRes->text(), "0.02");
    EXPECT_EQ(dialog.labelGroundCoverageValue->text(), "147.2 x 98.24");
  }
}

TEST_F(ShellDialogs, ImageTemplatesReadInAnyCaseAndReportWhatTheyCannotUse) {
  const BPath folder = getImageTemplatesFolder();
  EXPECT_EQ(folder,
            qStringToPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) / "ImageTemplates");
  // Prefix check: the folder's path starts with root()/data.
  EXPECT_EQ(pathToQString(folder).left(pathToQString(root() / "data").size()), pathToQString(root() / "data"));
  std::filesystem::create_directories(folder);
  const BPath written = folder / "camera.yml";
  // Written as a YAML map under image with width and height keys.
  ASSERT_TRUE(CalculatorDialog::writeImageTemplate(written, 7360, 4912));
  EXPECT_EQ(fileText(written), "image:\n  width: 7360\n  height: 4912\n");

  const struct {
    const char* name;
    const char* text;
    bool result;
    int width, height;  // after reading into 1, 1
  } cases[] = {
      {"lower case", "image:\n  width: 7360\n  height: 4912\n", true, 7360, 4912},
      {"any case", "IMAGE:\n  Width: 6000\n  HEIGHT: 4000\n", true, 6000, 4000},
      {"letters after the digits", "image:\n  width: 4000px\n  height: 3000 pixels\n", true, 4000, 3000},
      {"a width alone is stored", "image:\n  width: 640\n", false, 640, 1},
      {"another section", "camera:\n  width: 10\n  height: 20\n", false, 1, 1},
      {"a key that is no text", "image:\n  [a, b]: 10\n", false, 1, 1},
      {"not YAML", "image: [\n", false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    const BPath file = root() / "template.yml";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    // Both start at 1 so each case shows what a read stored even when it returns false, as with a
    // width alone.
    int width = 1, height = 1;
    EXPECT_EQ(CalculatorDialog::readImageTemplate(file, width, height), c.result);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    // Exactly two unexpected-key warnings are logged, one naming width, each quoting the file's
    // path.
    if (std::string(c.name) == "another section") {
      const QString quoted = "\"" + pathToQString(file) + "\"";
      EXPECT_EQ(log.lines().filter("WARN - Unexpected key '").size(), 2);
      EXPECT_TRUE(log.contains("WARN - Unexpected key 'width' found when parsing '" + quoted + "', ignored"));
    }
    // Malformed YAML logs a parse error that names the quoted path.
    if (std::string(c.name) == "not YAML") {
      EXPECT_TRUE(log.contains("ERROR - Error parsing configuration file '\"" + pathToQString(file) + "\"'"));
    }
  }

  // Load and save through the dialog's buttons.
  CalculatorDialog dialog(nullptr);
  prompts.answerOpenFileName(pathToQString(written));
  ASSERT_TRUE(dialog.loadImageTemplate());
  EXPECT_EQ(dialog.lineEditImageWidth->text(), "7360");
  EXPECT_EQ(dialog.lineEditImageHeight->text(), "4912");
  EXPECT_EQ(prompts.openFileRequests.at(0).caption, "Open image template file");
  // The open chooser starts in the templates folder.
  EXPECT_EQ(prompts.openFileRequests.at(0).startPath, pathToQString(folder));
  // A width that is no whole number above 0 is named and nothing is asked or written.
  for (const char* width : {"800x", "", "0", "800.5"}) {
    SCOPED_TRACE(width);
    // Each round clears the recorded questions and queues OK for the one message expected.
    prompts.questions.clear();
    prompts.answerQuestion(PromptButton::Ok);
    dialog.lineEditImageWidth->setText(width);
    // The save fails before any chooser opens, so no save request is recorded and small.yml never
    // appears.
    EXPECT_FALSE(dialog.saveImageTemplate());
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_TRUE(prompts.questions[0].text.startsWith("\"Width\"")) << prompts.questions[0].text.toStdString();
    EXPECT_EQ(prompts.questions[0].title, "Calculator");
    EXPECT_TRUE(prompts.saveFileRequests.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "small.yml"));
  }
  dialog.lineEditImageWidth->setText("800");
  prompts.answerSaveFileName(pathToQString(folder / "small.yml"), "Yaml file (*.yml)");
  ASSERT_TRUE(dialog.saveImageTemplate());
  // Only the width changed; the height 4912 comes from the loaded template.
  EXPECT_EQ(fileText(folder / "small.yml"), "image:\n  width: 800\n  height: 4912\n");
  // A cancelled chooser makes the save return false.
  prompts.cancelSaveFileName();
  EXPECT_FALSE(dialog.saveImageTemplate());
}

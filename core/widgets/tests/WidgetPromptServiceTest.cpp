/*
 * Tests WidgetPromptService by making each kind of prompt while a whenShown callback, set up
 * beforehand, inspects the modal dialog that comes up and answers it by clicking, accepting or
 * rejecting. Each whenShown call comes before the ask it serves, because the ask blocks in the
 * dialog's own event loop, and that loop is what delivers the polling timer. The fixture gives the
 * service a main window through FakeAppController, and several tests expect the dialogs to be
 * parented on that window. Asks for dialogs that nobody registered are expected to come back empty
 * and to log an error, which LogCapture collects.
 */
#include "core/widgets/WidgetPromptService.h"

#include "core/testing/FakeAppController.h"
#include "core/widgets/tests/WhenShown.h"
#include "core/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

// Members are built in declaration order: window first, then controller, which is handed the
// window's address, then the service.
class WidgetPrompts : public ::testing::Test {
 protected:
  QMainWindow window;
  FakeAppController controller{1, &window};
  WidgetPromptService prompts;
};

}  // namespace

TEST_F(WidgetPrompts, QuestionBoxOnTheMainWindowAnswersTheClickedButton) {
  QWidget* parent = nullptr;
  QString text;
  // Values seen inside the callback are captured by reference and checked only after askQuestion
  // returns, because the box no longer exists by then.
  whenShown<QMessageBox>([&](QMessageBox* box) {
    parent = box->parentWidget();
    text = box->text();
    EXPECT_EQ(box->windowTitle(), "Save changes to layer?");
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // The request's PromptButton::No default has to turn into the box's No button being the
    // default.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    box->button(QMessageBox::Cancel)->click();
  });
  PromptQuestion question;
  question.title = "Save changes to layer?";
  question.text = "Save changes to layer: cloud.ply";
  question.buttons = PromptButton::Yes | PromptButton::No | PromptButton::Cancel;
  question.defaultButton = PromptButton::No;
  // The answer is the clicked Cancel, not the No default.
  EXPECT_EQ(prompts.askQuestion(question), PromptButton::Cancel);
  EXPECT_EQ(parent, &window);
  EXPECT_EQ(text, "Save changes to layer: cloud.ply");

  // The same question is asked again, and this time the answer follows the Yes click.
  whenShown<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
  EXPECT_EQ(prompts.askQuestion(question), PromptButton::Yes);
}

TEST_F(WidgetPrompts, SaveFileDialogGivesPathAndFilter) {
  QTemporaryDir dir;
  const QString chosen = dir.filePath("cloud.xyz");
  QStringList shownFilters;
  QString preselected;
  whenShown<QFileDialog>([&](QFileDialog* dialog) {
    shownFilters = dialog->nameFilters();
    preselected = dialog->selectedNameFilter();
    EXPECT_EQ(dialog->windowTitle(), "Export Layer As");
    dialog->selectNameFilter("XYZ file (*.xyz)");
    dialog->selectFile(chosen);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept is protected
  });
  const QStringList filters{"PLY file (*.ply)", "XYZ file (*.xyz)", "OBJ file (*.obj)"};
  // The fields are title, starting directory, filters and preselected filter; the dialog shows the
  // list unchanged and preselects OBJ, but the answer reports the filter picked in the dialog,
  // XYZ.
  const std::optional<SaveFileAnswer> answer =
      prompts.askSaveFileName(SaveFileRequest{"Export Layer As", dir.path(), filters, "OBJ file (*.obj)"});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->path, chosen);
  EXPECT_EQ(answer->selectedFilter, "XYZ file (*.xyz)");
  EXPECT_EQ(shownFilters, filters);
  EXPECT_EQ(preselected, "OBJ file (*.obj)");

  whenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  // A rejected save dialog gives an empty optional; here the preselected filter is empty.
  EXPECT_FALSE(prompts.askSaveFileName(SaveFileRequest{"Export Layer As", dir.path(), filters, ""}));
}

TEST_F(WidgetPrompts, NumberInputKeepsItsRangeAndDecimals) {
  whenShown<QInputDialog>([](QInputDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Move GPS up by");
    EXPECT_EQ(dialog->labelText(), "Move GPS up by");
    EXPECT_EQ(dialog->doubleDecimals(), 1);
    EXPECT_EQ(dialog->doubleMinimum(), -5);
    EXPECT_EQ(dialog->doubleMaximum(), 5);
    dialog->setDoubleValue(12);  // clamped to the maximum
    dialog->accept();
  });
  // The request carries the title, the label, a value, minimum -5, maximum 5 and 1 decimal; the 12
  // set in the callback comes back as 5.
  EXPECT_EQ(prompts.askNumber(NumberRequest{"Move GPS up by", "Move GPS up by", 0, -5, 5, 1}), 5);

  whenShown<QInputDialog>([](QInputDialog* dialog) { dialog->reject(); });
  // Cancelling gives no number at all rather than the starting value.
  EXPECT_FALSE(prompts.askNumber(NumberRequest{"Move GPS up by", "Move GPS up by", 0, -5, 5, 1}));
}

TEST_F(WidgetPrompts, TextInputShowsItsPresetsAndAnswersTheText) {
  QWidget* parent = nullptr;
  whenShown<QInputDialog>([&](QInputDialog* dialog) {
    parent = dialog->parentWidget();
    EXPECT_EQ(dialog->windowTitle(), "Grond Control Point Name");
    EXPECT_EQ(dialog->labelText(), "Name");
    EXPECT_EQ(dialog->inputMode(), QInputDialog::TextInput);
    EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog->textValue(), "start");
    dialog->setTextValue("GCP 7");
    dialog->accept();
  });
  // The third field is the preset text, and the dialog must show it as "start".
  EXPECT_EQ(prompts.askText(TextRequest{"Grond Control Point Name", "Name", "start"}), "GCP 7");
  EXPECT_EQ(parent, &window);

  whenShown<QInputDialog>([](QInputDialog* dialog) {
    dialog->setTextValue("typed, then cancelled");
    dialog->reject();
  });
  // Text typed before rejecting is thrown away, and the answer is empty.
  EXPECT_FALSE(prompts.askText(TextRequest{"Grond Control Point Name", "Name", ""}));
}

// No dialog is registered under this name, so askDialog returns false and logs an error that
// quotes both the name and the title.
TEST_F(WidgetPrompts, OptionsDialogWithoutItsWidgetIsCancelled) {
  struct Request : DialogRequest {
    QString dialogName() const override { return "ExportCameraPosesDialog"; }
    QString title() const override { return "Export Camera Poses"; }
  } request;
  LogCapture log;
  EXPECT_FALSE(prompts.askDialog(request));
  EXPECT_TRUE(log.contains("ERROR - No dialog ExportCameraPosesDialog to ask \"Export Camera Poses\""));
}

// The registered callback gets the request by reference and writes its results straight into it,
// so the test reads the answer back from its own request object.
TEST_F(WidgetPrompts, RegisteredDialogsAnswerTheirRequests) {
  struct Request : DialogRequest {
    QString dialogName() const override { return "SpacingTestDialog"; }
    QString title() const override { return "Spacing"; }
    double spacing = 1;
  } request;
  int shown = 0;
  // Registration goes through the class, not through the prompts instance.
  WidgetPromptService::registerDialog("SpacingTestDialog", [&shown](DialogRequest& asked, QWidget*) {
    ++shown;
    auto* typed = dynamic_cast<Request*>(&asked);
    if (!typed) return false;
    typed->spacing = 2.5;
    return true;
  });
  LogCapture log;
  EXPECT_TRUE(prompts.askDialog(request));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(request.spacing, 2.5);
  EXPECT_TRUE(log.lines().isEmpty());
  // Registering the same name again replaces the earlier callback: the second ask runs only this
  // one, so shown stays at 1 and the answer is false.
  WidgetPromptService::registerDialog("SpacingTestDialog", [](DialogRequest&, QWidget*) { return false; });
  EXPECT_FALSE(prompts.askDialog(request));
  EXPECT_EQ(shown, 1);
}

// A form that is never shown leaves its bound value untouched at 0.5.
TEST_F(WidgetPrompts, FormAndCoordinateSystemWithoutTheirDialogsAreCancelled) {
  LogCapture log;
  double value = 0.5;
  PromptForm form("Height map resolution");
  form.addDouble("Resolution", &value);
  EXPECT_FALSE(prompts.askForm(form));
  EXPECT_EQ(value, 0.5);
  EXPECT_TRUE(log.contains("ERROR - No form dialog to ask \"Height map resolution\""));
  // The coordinate-frame ask has no request argument and logs under the title "Coordinates".
  EXPECT_FALSE(prompts.askCoordinateFrameName());
  EXPECT_TRUE(log.contains("ERROR - No coordinate-system dialog to ask \"Coordinates\""));
}

TEST_F(WidgetPrompts, ColourAndFolderChoosersAnswerTheChoice) {
  QColor shownColor;
  QWidget* parent = nullptr;
  whenShown<QColorDialog>([&](QColorDialog* dialog) {
    shownColor = dialog->currentColor();
    parent = dialog->parentWidget();
    dialog->setCurrentColor(QColor(10, 20, 30));
    dialog->accept();
  });
  // PromptColor {128, 64, 32, 255} must show as QColor(128, 64, 32), which is opaque by default,
  // so an alpha of 255 compares equal.
  const std::optional<PromptColor> color = prompts.askColor(ColorRequest{PromptColor{128, 64, 32, 255}});
  EXPECT_EQ(shownColor, QColor(128, 64, 32));
  EXPECT_EQ(parent, &window);
  ASSERT_TRUE(color);
  // The picked colour comes back with its alpha at 255.
  EXPECT_EQ(*color, (PromptColor{10, 20, 30, 255}));
  whenShown<QColorDialog>([](QColorDialog* dialog) { dialog->reject(); });
  EXPECT_FALSE(prompts.askColor(ColorRequest{}));

  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("projects"));
  const QString chosen = dir.filePath("projects");
  bool foldersOnly = false;
  whenShown<QFileDialog>([&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Select Project Directory");
    // The folder chooser must be in Directory mode and also set to ShowDirsOnly.
    foldersOnly = dialog->fileMode() == QFileDialog::Directory && dialog->testOption(QFileDialog::ShowDirsOnly);
    // Entering the folder chooses it: selecting it by name in its parent
    // depends on the dialog's file model having listed the parent already,
    // which it does in a thread of its own.
    dialog->setDirectory(chosen);
    static_cast<QDialog*>(dialog)->accept();
  });
  // The answer is the folder the dialog is in when it is accepted, here the "projects" folder made
  // inside the temporary directory.
  EXPECT_EQ(prompts.askExistingFolder(FolderRequest{"Select Project Directory", dir.path()}), chosen);
  EXPECT_TRUE(foldersOnly);
  whenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  EXPECT_FALSE(prompts.askExistingFolder(FolderRequest{"Select Project Directory", dir.path()}));
}

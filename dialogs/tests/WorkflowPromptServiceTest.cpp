/*
 * Tests that the workflow prompt service drives the program's real dialogs and that their answers
 * reach layers, files and forms. Each test installs a ModalScript whose handlers act on the
 * dialogs as they appear, in order, then calls an operation that prompts. The test then checks
 * what the script saw and what the operation produced. The fixture registers the fixture's
 * WorkflowPromptService in SetUp and removes it in TearDown, so every prompt in a test goes
 * through `prompts`.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "EditingCommandTestSupport.h"
#include "app/MainWindow.h"
#include "core/testing/ScopedEnvironmentVariable.h"
#include "dialogs/CustomDialog.h"
#include "dialogs/SaveOptionsDialog.h"
#include "dialogs/WorkflowPromptService.h"
#include "dialogs/tests/ModalScript.h"
#include "editors/ChooseCrsDialog.h"

namespace {

// The controller of an installed program, with the workflow prompts
// registered and a log capture.
class WorkflowPrompts : public ControllerTest {
 protected:
  // The base controller is set up before the program is installed and the writers registered, and
  // the globals are fetched only after that. The service is installed last, once everything it may
  // prompt for exists.
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
    registerPointCloudFileWriters();
    g = getGlobals();
    setPromptService(&prompts);
  }
  void TearDown() override {
    // The service is detached before the layers are cleared and before the base teardown, because
    // `prompts` is a fixture member that dies with the fixture.
    setPromptService(nullptr);
    g->layers.clear();
    // -1 leaves no current layer, matching the emptied layer list.
    g->currentLayerIndex = -1;
    ControllerTest::TearDown();
    // Writers are withdrawn after the base teardown, the reverse of their order in SetUp.
    withdrawPointCloudFileWriters();
  }

  // Set in SetUp; null until then.
  Globals* g = nullptr;
  WorkflowPromptService prompts;
  LogCapture log;
};

// Clicks the first direct or nested push button whose text equals `text` exactly. With no match it
// records a non-fatal failure and the test goes on, so a missing button shows up as a failure
// rather than a hang.
void clickButton(QDialog* dialog, const char* text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == text) {
      button->click();
      return;
    }
  ADD_FAILURE() << "no button " << text;
}

// The three numbers of the PLY header's "comment offset" line; NaN when none.
Eigen::Vector3d offsetComment(const BPath& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  // Stops at "end_header", so the binary body after the header is never parsed.
  while (std::getline(in, line) && line != "end_header") {
    std::istringstream words(line);
    std::string comment, offset;
    Eigen::Vector3d value;
    // A line counts only when all five words read and the first two are "comment" and "offset".
    // For example, "comment offset 500000 6000100 10" gives (500000, 6000100, 10).
    if (words >> comment >> offset >> value.x() >> value.y() >> value.z() && comment == "comment" && offset == "offset")
      return value;
  }
  // NaN equals nothing, so a file without the line fails the caller's EXPECT_EQ.
  return Eigen::Vector3d::Constant(std::nan(""));
}

}  // namespace

// The dialog must show the global offset (500000, 6000000, 10). After the Y field is edited to
// 6000100, the file must carry the edited value, so the header follows the dialog and not the
// globals.
TEST_F(WorkflowPrompts, ThePlyExportWritesTheOffsetTheDialogShowed) {
  g->setGlobalOffset(Eigen::Vector3d(500000, 6000000, 10));
  auto cloud = makeCloud({osg::Vec3(1, 2, 3), osg::Vec3(4, 5, 6)}, "cloud");
  g->addLayer(cloud, true);
  double shown[3] = {0, 0, 0};
  bool binaryChecked = false;
  {
    // The braces scope this script, so the cancel script below is installed only after this one is
    // gone.
    ModalScript script({[&](QDialog* shownDialog) {
      auto* dialog = dynamic_cast<SaveOptionsDialog*>(shownDialog);
      ASSERT_NE(dialog, nullptr);
      shown[0] = dialog->lineEditOffsetX->getValue();
      shown[1] = dialog->lineEditOffsetY->getValue();
      shown[2] = dialog->lineEditOffsetZ->getValue();
      binaryChecked = dialog->checkBox_use_binary_format->isChecked();
      EXPECT_TRUE(dialog->groupBoxOffset->isEnabled());
      EXPECT_TRUE(dialog->checkBox_offset_to_origin->isChecked());
      dialog->lineEditOffsetY->setValue(6000100);
      dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    }});
    const BPath file = root() / "cloud.ply";
    // The save blocks on the modal dialog, and the handler runs while it is open.
    ASSERT_TRUE(cloud->savePlyWithOptions(file));
    EXPECT_EQ(script.seen, QStringList{"SaveOptionsDialog"});
    EXPECT_EQ(shown[0], 500000);
    EXPECT_EQ(shown[1], 6000000);
    EXPECT_EQ(shown[2], 10);
    EXPECT_TRUE(binaryChecked);
    EXPECT_EQ(offsetComment(file), Eigen::Vector3d(500000, 6000100, 10));
  }

  // Cancel writes nothing.
  ModalScript cancel({[](QDialog* dialog) { dialog->reject(); }});
  // A rejected dialog makes the save return false, and no file is created.
  EXPECT_FALSE(cloud->savePlyWithOptions(root() / "other.ply"));
  EXPECT_FALSE(std::filesystem::exists(root() / "other.ply"));
}

// The median-noise form has two rows with defaults 5 and 0.75. Changing only the first to 2.5 must
// produce one recorded call with (2.5, 0.75).
TEST_F(WorkflowPrompts, AFiltersRadiusFormReachesTheLayer) {
  auto layer = std::make_shared<RecordingCloud>();
  layer->addVertex(osg::Vec3(0, 0, 0), false);
  g->addLayer(layer, true);
  QString title;
  {
    ModalScript script({[&](QDialog* dialog) {
      ASSERT_NE(qobject_cast<CustomDialog*>(dialog), nullptr);
      title = dialog->windowTitle();
      // Direct children only, so the form's rows are counted and any line edit nested deeper is
      // not.
      const QList<QLineEdit*> rows = dialog->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
      ASSERT_EQ(rows.size(), 2);
      EXPECT_EQ(rows[0]->text(), "5");
      EXPECT_EQ(rows[1]->text(), "0.75");
      rows[0]->setText("2.5");
      clickButton(dialog, "Ok");
    }});
    g->medianNoiseRemoval();
    EXPECT_EQ(title, "Reduce selection to Median noise");
    EXPECT_EQ(layer->calls, std::vector<std::string>{callText("medianNoiseRemoval", 2.5f, 0.75f)});
  }

  ModalScript cancel({[](QDialog* dialog) { clickButton(dialog, "Cancel"); }});
  g->medianNoiseRemoval();
  // Cancel adds no call; the single call is the one made above.
  EXPECT_EQ(layer->calls.size(), 1u);
}

TEST_F(WorkflowPrompts, TheCoordinateSystemChooserAnswersOneLineWktOrNothingForAnEmptyChoice) {
  // XDG_DATA_HOME points under the test root for the whole test, and is restored when `dataHome`
  // goes out of scope.
  const ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", (root() / "data").string());
  QString title;
  {
    ModalScript script({[&](QDialog* shown) {
      auto* dialog = dynamic_cast<ChooseCrsDialog*>(shown);
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      // The filter is typed first. The tree is then walked group by group, and each group's
      // children are checked in column 1 for "EPSG:32633".
      dialog->lineEditFilter->setText("zone 33N");
      QTreeWidgetItem* found = nullptr;
      for (int i = 0; i < dialog->treeWidgetCrs->topLevelItemCount() && !found; ++i) {
        QTreeWidgetItem* group = dialog->treeWidgetCrs->topLevelItem(i);
        for (int k = 0; k < group->childCount() && !found; ++k)
          if (group->child(k)->text(1) == "EPSG:32633") found = group->child(k);
      }
      ASSERT_NE(found, nullptr);
      dialog->treeWidgetCrs->setCurrentItem(found);
      dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    }});
    const std::optional<std::string> wkt = prompts.askCoordinateSystem(ChooseCrsRequest{"From CRS"});
    EXPECT_EQ(title, "From CRS");
    ASSERT_TRUE(wkt);
    // The answer must be one line: the WKT contains no newline.
    EXPECT_EQ(wkt->find('\n'), std::string::npos);
    EXPECT_NE(wkt->find("WGS 84 / UTM zone 33N"), std::string::npos);
  }

  // OK with nothing selected is recorded by the chooser but answered as cancelled.
  {
    ModalScript empty({[](QDialog* shown) {
      auto* dialog = dynamic_cast<ChooseCrsDialog*>(shown);
      ASSERT_NE(dialog, nullptr);
      // Clearing both the recent-list row and the selection makes OK leave the chooser with
      // nothing chosen.
      dialog->listWidgetRecent->setCurrentRow(-1);
      dialog->selectedCrs.Clear();
      dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    }});
    EXPECT_FALSE(prompts.askCoordinateSystem(ChooseCrsRequest{"To CRS"}));
    // An empty choice counts as no answer and leaves a warning in the log.
    EXPECT_TRUE(log.containsPart("WARN - No coordinate system was selected"));
  }

  ModalScript cancelled({[](QDialog* dialog) { dialog->reject(); }});
  EXPECT_FALSE(prompts.askCoordinateSystem(ChooseCrsRequest{"To CRS"}));
}

// The questions of a window of the main window's (the camera window: its GPS
// accuracy form, its coordinate system) are that window's children, so that
// closing them leaves it in front; asked from the main window they stay as
// they were (the form without a parent).
TEST_F(WorkflowPrompts, QuestionsAskedFromAnotherWindowOfTheMainWindowAreItsChildren) {
  MainWindow main;
  // A Qt::Tool window owned by the main window stands for a window such as the camera window.
  QMainWindow asking(&main, Qt::Tool);
  asking.show();
  // Stands for the main window as the active window (the main window itself
  // is not shown here: its 3D view needs a display).
  QWidget elsewhere;
  elsewhere.show();
  double accuracy = 10;
  PromptForm form;
  form.addDouble("GPS horizontal accuracy", &accuracy);
  struct Case {
    QWidget* active;
    QWidget* formParent;
    QWidget* frameDialogParent;
  };
  // If `asking` is active, both the form and the frame-name dialog are parented to it. Otherwise
  // the form has no parent and the frame-name dialog is parented to `main`.
  const Case cases[] = {{&asking, &asking, &asking}, {&elsewhere, nullptr, &main}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.active == &asking ? "a window of the main window's" : "another window");
    std::vector<QWidget*> parents;
    const auto ask = [&](const std::function<void()>& question) {
      // The window is activated and the test waits until it is active, because the parent is
      // chosen from the active window. An ASSERT failure here returns only from the lambda.
      c.active->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(c.active));
      ModalScript script({[&](QDialog* dialog) {
        parents.push_back(dialog->parentWidget());
        dialog->reject();
      }});
      question();
    };
    // Each question is rejected, so both answers are false; only the recorded parents matter.
    ask([&] { EXPECT_FALSE(prompts.askForm(form)); });
    ask([&] { EXPECT_FALSE(prompts.askCoordinateFrameName()); });
    EXPECT_EQ(parents, (std::vector<QWidget*>{c.formParent, c.frameDialogParent}));
  }
}

TEST_F(WorkflowPrompts, AFormRunsAsCustomDialogAndKeepsEveryRowsAnswer) {
  double first = 1, second = 2;
  int count = 3;
  // Row order: the label, two "Value" doubles, "Count", two "Name" texts, then the combo box.
  // Labels and the combo box are not line edits, which leaves five line-edit rows.
  PromptForm form("Classify");
  form.addLabel("Points below the surface become ground");
  form.addDouble("Value", &first);
  form.addDouble("Value", &second);
  form.addInt("Count", &count);
  form.addText("Name", "one");
  form.addText("Name", "two");
  form.addComboBox("Class", QStringList{"ground", "roof", "tree"}, 0);
  {
    ModalScript script({[](QDialog* dialog) {
      ASSERT_NE(qobject_cast<CustomDialog*>(dialog), nullptr);
      EXPECT_EQ(dialog->windowTitle(), "Classify");
      EXPECT_EQ(dialog->parentWidget(), nullptr);
      const QList<QLineEdit*> rows = dialog->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
      ASSERT_EQ(rows.size(), 5);
      // Focus starts on the first editable row.
      EXPECT_EQ(dialog->focusWidget(), rows[0]);
      rows[0]->setText("10");
      rows[1]->setText("20");
      rows[2]->setText("30");
      rows[3]->setText("first");
      rows[4]->setText("second");
      dialog->findChild<QComboBox*>()->setCurrentIndex(2);
      clickButton(dialog, "Ok");
    }});
    ASSERT_TRUE(prompts.askForm(form));
  }
  EXPECT_EQ(first, 10);
  EXPECT_EQ(second, 20);
  EXPECT_EQ(count, 30);
  // With a duplicated name, the lookup answers with the later "Name" row. rows()[4], the earlier
  // one, keeps "first".
  EXPECT_EQ(form.getText("Name"), "second");
  EXPECT_EQ(form.rows()[4].text, "first");
  EXPECT_EQ(form.getComboBoxIndex("Class"), 2);
  EXPECT_EQ(form.getComboBoxText("Class"), "tree");

  // An edit followed by Cancel writes nothing back, so `first` stays at 10.
  ModalScript cancel({[](QDialog* dialog) {
    dialog->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)[0]->setText("99");
    clickButton(dialog, "Cancel");
  }});
  EXPECT_FALSE(prompts.askForm(form));
  EXPECT_EQ(first, 10);
}

// A row refused on "Ok" is told in a box titled as the form, and logged under
// that title; an untitled form (the camera window's GPS accuracy) takes its
// subject, else its first row's name: never an empty title, which the window
// system fills with the program's name, nor a log line that starts ": ".
TEST_F(WorkflowPrompts, ARefusedRowIsToldUnderTheFormsTitleOrOneOfItsOwn) {
  struct Case {
    const char* name;
    QString title;
    QString subject;
    QString shown;
  };
  // Each case gives the form's title and subject, and the title the refusal box must show.
  const Case cases[] = {
      {"titled", "Scale scene", "", "Scale scene"},
      {"untitled with a subject", "", "GPS accuracy", "GPS accuracy"},
      {"untitled", "", "", "GPS horizontal accuracy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double horizontal = 10, vertical = 10;
    PromptForm form(c.title);
    form.setSubject(c.subject);
    // above(0) refuses 0 itself: "must be more than 0".
    form.addDouble("GPS horizontal accuracy", &horizontal, NumberLimit::above(0));
    form.addDouble("GPS vertical accuracy", &vertical, NumberLimit::above(0));
    log.clear();
    QString boxTitle, boxText, formTitle;
    bool formStayedOpen = false;
    {
      // Three handlers run in order: the form with a refused value, the refusal box, then the same
      // form again, still open.
      ModalScript script({[&](QDialog* dialog) {
                            formTitle = dialog->windowTitle();
                            dialog->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)[1]->setText("0");
                            // Clicked from a timer of its own: the refusal box runs its
                            // own loop, in which the script's timer must fire again.
                            QTimer::singleShot(0, dialog, [dialog] { clickButton(dialog, "Ok"); });
                          },
                          [&](QDialog* box) {
                            boxTitle = box->windowTitle();
                            if (auto* message = qobject_cast<QMessageBox*>(box)) boxText = message->text();
                            box->accept();
                          },
                          [&](QDialog* dialog) {
                            // The third dialog must still be the form, showing that a refused row
                            // keeps it open.
                            formStayedOpen = qobject_cast<CustomDialog*>(dialog) != nullptr;
                            clickButton(dialog, "Cancel");
                          }});
      EXPECT_FALSE(prompts.askForm(form));
      // All three handlers were used, so every expected dialog appeared.
      EXPECT_TRUE(script.finished());
    }
    EXPECT_EQ(formTitle, c.title);  // an untitled form's window stays untitled
    EXPECT_EQ(boxTitle, c.shown);
    EXPECT_EQ(boxText, "\"GPS vertical accuracy\" must be more than 0.");
    EXPECT_TRUE(formStayedOpen);
    EXPECT_TRUE(log.contains("INFO - " + c.shown + ": \"GPS vertical accuracy\" must be more than 0."))
        << log.lines().join('\n').toStdString();
    // The form was cancelled after the refusal, so the refused 0 never reached `vertical`.
    EXPECT_EQ(vertical, 10);
  }
}

/*
 * Builds the side-bar panel for checking the structure-from-motion scene. From top to bottom it
 * holds a "Goto Next Step" box, a manual scene edit box and a trouble-shooting box. The
 * trouble-shooting box lists four symptom radio buttons, each followed by an explanation box. The
 * four radio buttons form one button group with ids 1 to 4; clicking one shows only the
 * explanation box with the same number. Clear Scene goes straight to the globals. Revert, save,
 * resume and edit alignment are queued to the main window. Next and the three "Goto Options"
 * buttons call main-window methods by name through callWindowLater.
 */
#include "dialogs/CheckSfmSideBar.h"

#include "controller/Globals.h"
#include "dialogs/FormParts.h"
#include "dialogs/SideBarParts.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QVBoxLayout>

namespace {

// Translates under the "CheckSfmSideBar" context shared by all strings of this panel.
QString checkSfmText(const char* source) { return QCoreApplication::translate("CheckSfmSideBar", source); }

// One untitled explanation box: a word-wrapped label above its button.
QGroupBox* explanationBox(QWidget* parent, const char* objectName, const char* text, QPushButton*& button,
                          const char* buttonText, const char* buttonName) {
  // The button comes back through the reference so the caller can store it in its Ui member. The
  // label gets no object name and no member.
  auto* box = named(new QGroupBox(parent), objectName);
  auto* layout = new QVBoxLayout(box);
  auto* label = new QLabel(checkSfmText(text), box);
  label->setWordWrap(true);
  button = named(new QPushButton(checkSfmText(buttonText), box), buttonName);
  layout->addWidget(label);
  layout->addWidget(button);
  return box;
}

}  // namespace

void Ui_CheckSfmSideBar::setupUi(QWidget* panel) {
  panel->setObjectName(QStringLiteral("CheckSfmSideBar"));
  panel->setWindowTitle(checkSfmText("Form"));
  panel->setToolTip(checkSfmText("Step back the scene to a previous state"));
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(4, 5, 4, 5);

  groupBox_5 = named(new QGroupBox(checkSfmText("If Scene looks good:"), panel), "groupBox_5");
  auto* next = new QGridLayout(groupBox_5);
  pushButtonNext = named(new QPushButton(checkSfmText("Goto Next Step >"), groupBox_5), "pushButtonNext");
  pushButtonNext->setMinimumHeight(35);
  next->addWidget(pushButtonNext, 0, 0);

  groupBox = named(new QGroupBox(checkSfmText("Manual Scene Edit (Advanced):"), panel), "groupBox");
  auto* manual = new QVBoxLayout(groupBox);
  label = named(new QLabel(checkSfmText("Cameras can be edited in main view"), groupBox), "label");
  pushButtonClearScene = named(new QPushButton(checkSfmText("Clear Scene"), groupBox), "pushButtonClearScene");
  pushButtonClearScene->setToolTip(checkSfmText("Delete all the refined camera positions"));
  pushButtonRevertScene = named(new QPushButton(checkSfmText("Load/Revert Scene State"), groupBox),
                                "pushButtonRevertScene");
  pushButtonRevertScene->setToolTip(checkSfmText("Step the scene back to a previous state"));
  pushButtonSaveScene = named(new QPushButton(checkSfmText("Save Scene State"), groupBox), "pushButtonSaveScene");
  pushButtonResumeSfmDialog = named(new QPushButton(checkSfmText("Resume Sfm Dialog"), groupBox),
                                    "pushButtonResumeSfmDialog");
  pushButtonResumeSfmDialog->setToolTip(checkSfmText("Reprocess the scene with different options"));
  // This order is the top-to-bottom order of the manual edit box.
  for (QWidget* widget : {static_cast<QWidget*>(label), static_cast<QWidget*>(pushButtonClearScene),
                          static_cast<QWidget*>(pushButtonRevertScene), static_cast<QWidget*>(pushButtonSaveScene),
                          static_cast<QWidget*>(pushButtonResumeSfmDialog)})
    manual->addWidget(widget);

  groupBox_6 = named(new QGroupBox(checkSfmText("Trouble Shooting"), panel), "groupBox_6");
  auto* trouble = new QVBoxLayout(groupBox_6);
  // Each symptom radio button comes right before its explanation box, so showing a box opens it
  // under the chosen symptom.
  radioButton_1 = named(new QRadioButton(checkSfmText("Scene is a crazy mess"), groupBox_6), "radioButton_1");
  groupBox_1 = explanationBox(
      groupBox_6, "groupBox_1",
      "The initial pair was bad. Increment the \"Initial pair index\" value by one, and reprocess.", pushButton_1,
      "Goto Options", "pushButton_1");
  radioButton_2 = named(new QRadioButton(checkSfmText("Scene has a big curve in it"), groupBox_6), "radioButton_2");
  groupBox_2 = explanationBox(groupBox_6, "groupBox_2", "Adjust the GPS values", pushButton_2, "Goto Options",
                              "pushButton_2");
  radioButton_3 = named(new QRadioButton(checkSfmText("Only part of the scene was done"), groupBox_6), "radioButton_3");
  groupBox_3 = explanationBox(
      groupBox_6, "groupBox_3",
      "It's not finding enough image connectivity. Try increasing the \"GPS matching radius\", or \"Maximum number "
      "of features\", or decrease the \"Minimum inlier matches\". Otherwise you may need to recapture with more "
      "image overlap. If the scene is split in half by a wide river, you may need to process each side separately.",
      pushButton_3, "Goto Options", "pushButton_3");
  // This box holds the longest explanation, so it gets a larger minimum height than the others.
  groupBox_3->setMinimumHeight(60);
  radioButton_4 = named(new QRadioButton(checkSfmText("Scene has Photo to GPS mis-matches"), groupBox_6),
                        "radioButton_4");
  // The fourth box's button opens the alignment editor instead of the options, so it gets its own
  // member and connection.
  groupBox_4 = explanationBox(
      groupBox_6, "groupBox_4",
      "If the overall alignment still looks OK, and you are going to be using Ground Control Points - you may be OK "
      "to carry on. Otherwise you need to edit the Photo to GPS alignment",
      pushButtonEditAlignment, "Edit Photo to GPS alignment", "pushButtonEditAlignment");
  for (QWidget* widget : {static_cast<QWidget*>(radioButton_1), static_cast<QWidget*>(groupBox_1),
                          static_cast<QWidget*>(radioButton_2), static_cast<QWidget*>(groupBox_2),
                          static_cast<QWidget*>(radioButton_3), static_cast<QWidget*>(groupBox_3),
                          static_cast<QWidget*>(radioButton_4), static_cast<QWidget*>(groupBox_4)})
    trouble->addWidget(widget);

  // Rows 1 and 3 stretch equally, so spare height is split above and below the manual edit box.
  // The trouble-shooting box sits in the last row, at the bottom.
  grid->addWidget(groupBox_5, 0, 0);
  grid->setRowStretch(1, 1);
  grid->addWidget(groupBox, 2, 0);
  grid->setRowStretch(3, 1);
  grid->addWidget(groupBox_6, 4, 0);
}

CheckSfmSideBar::CheckSfmSideBar(QWidget* parent) : QWidget(parent), mainWindow_(parent) {
  setupUi(this);
  // No explanation is shown until a symptom is chosen.
  for (QGroupBox* box : {groupBox_1, groupBox_2, groupBox_3, groupBox_4}) box->hide();
  // The group ids 1 to 4 match groupBox_1 to groupBox_4; showSubOption relies on this to index its
  // array with id - 1. A QButtonGroup is exclusive by default, so only one symptom is checked at a
  // time.
  symptoms_ = new QButtonGroup(this);
  symptoms_->addButton(radioButton_1, 1);
  symptoms_->addButton(radioButton_2, 2);
  symptoms_->addButton(radioButton_3, 3);
  symptoms_->addButton(radioButton_4, 4);

  // Clear Scene is a direct connection to the globals. The main-window actions below are queued
  // instead, so they run after this click has returned.
  connect(pushButtonClearScene, SIGNAL(clicked()), getGlobals(), SLOT(clearScene()));
  connectQueued(pushButtonRevertScene, SIGNAL(clicked()), mainWindow_, SLOT(revertCurrentScene()));
  connectQueued(pushButtonSaveScene, SIGNAL(clicked()), mainWindow_, SLOT(saveCurrentSceneAsk()));
  connectQueued(pushButtonResumeSfmDialog, SIGNAL(clicked()), mainWindow_, SLOT(resumeProcessing()));
  // All three "Goto Options" buttons lead to the same slot, whichever symptom they explain.
  for (QPushButton* button : {pushButton_1, pushButton_2, pushButton_3})
    connect(button, SIGNAL(clicked()), this, SLOT(gotoOptions()));
  connectQueued(pushButtonEditAlignment, SIGNAL(clicked()), mainWindow_, SLOT(showCameraInfoView()));
  connect(pushButtonNext, SIGNAL(clicked()), this, SLOT(onNextPressed()));
  // idClicked passes the id given to addButton above, so showSubOption receives 1 to 4.
  connect(symptoms_, SIGNAL(idClicked(int)), this, SLOT(showSubOption(int)));
}

// Moves the side bar to state 3, the same state the dense step panel's Back button asks for.
void CheckSfmSideBar::onNextPressed() { callWindowLater(mainWindow_, "setSideBarState", 3); }

// Calls the main window's startProcessing by name, later rather than inside this click.
void CheckSfmSideBar::gotoOptions() { callWindowLater(mainWindow_, "startProcessing"); }

void CheckSfmSideBar::editAlignment() {}

// Hides all four boxes first, so at most one is visible. Example: id 3 shows boxes[2], groupBox_3.
// An id outside 1 to 4 leaves all four hidden.
void CheckSfmSideBar::showSubOption(int id) {
  QGroupBox* boxes[] = {groupBox_1, groupBox_2, groupBox_3, groupBox_4};
  for (QGroupBox* box : boxes) box->hide();
  if (id >= 1 && id <= 4) boxes[id - 1]->show();
}

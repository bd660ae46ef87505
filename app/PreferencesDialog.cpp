/*
 * The preferences form is built in code, and the constructor fills it from the controller. The
 * browse buttons only write a chosen folder into the text field. accept checks each folder on its
 * own, writes the values to the controller and the user settings, syncs them, and has the main
 * window reapply its wheel direction. The colour buttons bypass accept and set the colour through
 * the controller's setters as soon as one is chosen.
 */
#include "app/PreferencesDialog.h"

#include "app/MainWindow.h"
#include "controller/Globals.h"
#include "controller/UserSettings.h"
#include "core/PromptService.h"
#include "core/Slashes.h"
#include "core/StringConversions.h"
#include "core/widgets/LineEditDouble.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QTabWidget>

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// A vertical gap between form rows. It expands so that extra height is spread between the rows.
QSpacerItem* verticalSpacer() { return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding); }

// The folder named by the text as the user typed it, with either slash; none
// when it is not an existing folder (a file is refused too: the program
// would create its projects or look for tiles inside it).
std::optional<BPath> existingFolder(const QString& text) {
  const BPath path = qStringToPath(toForwardSlashes(text));
  std::error_code error;
  // Text is tested for emptiness before the filesystem is asked. With the error_code overload, a
  // failed query counts as "not a folder" instead of throwing.
  if (text.isEmpty() || !std::filesystem::is_directory(path, error)) return std::nullopt;
  return path;
}

// A folder row: the label, the line edit "lineEdit<name>" over columns 1
// and 2, the button "pushButtonBrowse<name>".
void addFolderRow(QGridLayout& grid, int row, const QString& text, const char* labelName, const QString& name,
                  QLineEdit*& edit, QPushButton*& browse) {
  // The grid was constructed on the tab, so its parent widget is the tab, and every widget made
  // here is owned by it.
  QWidget* tab = grid.parentWidget();
  auto* label = new QLabel(text, tab);
  label->setObjectName(labelName);
  grid.addWidget(label, row, 0);
  edit = new QLineEdit(tab);
  edit->setObjectName("lineEdit" + name);
  grid.addWidget(edit, row, 1, 1, 2);
  browse = new QPushButton(PreferencesDialog::tr("Browse"), tab);
  browse->setObjectName("pushButtonBrowse" + name);
  grid.addWidget(browse, row, 3);
}

// The box has a single Ok button and its answer is ignored; it only informs.
void warnPathNotFound(const QString& text) {
  PromptQuestion question;
  question.icon = PromptQuestion::Icon::Warning;
  question.title = QStringLiteral("Path not found");
  question.text = text;
  question.buttons = static_cast<PromptButtons>(PromptButton::Ok);
  promptService().askQuestion(question);
}

// Alpha is forced to 255 both in the colour offered and in the result, so any alpha the picker
// returns is dropped. On cancel the result is empty and the caller leaves its colour unchanged.
std::optional<osg::Vec4ub> askOpaqueColor(const osg::Vec4ub& start) {
  const std::optional<PromptColor> color =
      promptService().askColor(ColorRequest{PromptColor{start.r(), start.g(), start.b(), 255}});
  if (!color) return std::nullopt;
  return osg::Vec4ub(static_cast<unsigned char>(color->red), static_cast<unsigned char>(color->green),
                     static_cast<unsigned char>(color->blue), 255);
}

}  // namespace

// buildForm must run first: it creates every widget pointer that the lines below dereference, and
// all of them start as null.
PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent) {
  buildForm();
  Globals* globals = getGlobals();
  // Folders are shown with backslashes, and existingFolder converts them back when the dialog is
  // accepted.
  lineEditProjectDirectory->setText(toBackslashes(pathToQString(globals->projectBaseFolder)));
  lineEditSrtmDirectory->setText(toBackslashes(pathToQString(globals->worldSrtmBaseFolder)));
  connect(pushButtonBrowseProjectDirectory, &QPushButton::clicked, this,
          &PreferencesDialog::selectProjectBaseDirectory);
  connect(pushButtonBrowseSrtmDirectory, &QPushButton::clicked, this, &PreferencesDialog::selectSrtmBaseDirectory);
  checkBoxReverseMouseWheelZoom->setChecked(globals->reverseMouseWheelZoom);
  checkBoxShowAdvanced->setChecked(globals->showAdvancedOptions);
  lineEditAnisotropicFilteringLevel->setValue(globals->anisotropicFilteringLevel.value());
  connect(pushButtonChooseSceneBackgroundColor, &QPushButton::clicked, this,
          &PreferencesDialog::chooseSceneBackgroundColor);
  connect(pushButtonChooseRulerColor, &QPushButton::clicked, this, &PreferencesDialog::chooseRulerColor);
}

void PreferencesDialog::buildForm() {
  setObjectName("PreferencesDialog");
  setWindowTitle(tr("Preferences"));
  resize(564, 294);

  auto* outer = new QGridLayout(this);
  outer->setObjectName("gridLayout");
  // A fixed size constraint makes the dialog take its layout's size hint, so the user cannot
  // resize it.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  tabWidget = new QTabWidget(this);
  tabWidget->setObjectName("tabWidget");
  outer->addWidget(tabWidget, 0, 0);
  buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  buttonBox->setObjectName("buttonBox");
  outer->addWidget(buttonBox, 1, 0);
  // The accepted signal goes to the accept override, so OK runs validation and saving, while
  // Cancel keeps nothing except colours already chosen.
  connect(buttonBox, &QDialogButtonBox::accepted, this, &PreferencesDialog::accept);
  connect(buttonBox, &QDialogButtonBox::rejected, this, &PreferencesDialog::reject);

  // The tab is created without a parent; addTab below reparents it to the tab widget.
  auto* tab = new QWidget();
  tab->setObjectName("tab");
  auto* grid = new QGridLayout(tab);
  grid->setObjectName("gridLayout_2");

  addFolderRow(*grid, 0, tr("Project Base Directory:"), "label", "ProjectDirectory", lineEditProjectDirectory,
               pushButtonBrowseProjectDirectory);
  grid->addItem(verticalSpacer(), 1, 0);
  addFolderRow(*grid, 3, tr("World Srtm Base Directory:"), "label_2", "SrtmDirectory", lineEditSrtmDirectory,
               pushButtonBrowseSrtmDirectory);
  grid->addItem(verticalSpacer(), 4, 0);

  checkBoxReverseMouseWheelZoom = new QCheckBox(tr("Reverse Mouse Wheel Zoom"), tab);
  checkBoxReverseMouseWheelZoom->setObjectName("checkBoxReverseMouseWheelZoom");
  grid->addWidget(checkBoxReverseMouseWheelZoom, 5, 0, 1, 3);
  grid->addItem(verticalSpacer(), 6, 0);
  checkBoxShowAdvanced = new QCheckBox(tr("Show Advanced Options by default"), tab);
  checkBoxShowAdvanced->setObjectName("checkBoxShowAdvanced");
  grid->addWidget(checkBoxShowAdvanced, 7, 0);

  pushButtonChooseSceneBackgroundColor = new QPushButton(tr("Choose Scene Background Color"), tab);
  pushButtonChooseSceneBackgroundColor->setObjectName("pushButtonChooseSceneBackgroundColor");
  grid->addWidget(pushButtonChooseSceneBackgroundColor, 8, 0, 1, 2);
  pushButtonChooseRulerColor = new QPushButton(tr("Choose Ruler Color"), tab);
  pushButtonChooseRulerColor->setObjectName("pushButtonChooseRulerColor");
  grid->addWidget(pushButtonChooseRulerColor, 8, 2, 1, 2);

  auto* filteringLabel = new QLabel(tr("Anisotropic filtering level (for rendering textures to screen):"), tab);
  filteringLabel->setObjectName("labelAnisotropicFilteringLevel");
  grid->addWidget(filteringLabel, 10, 0, 1, 2);
  lineEditAnisotropicFilteringLevel = new LineEditDouble(tab);
  lineEditAnisotropicFilteringLevel->setObjectName("lineEditAnisotropicFilteringLevel");
  grid->addWidget(lineEditAnisotropicFilteringLevel, 10, 2);
  // The expanding spacer in column 3 takes up the spare width, so the short number field in column
  // 2 does not stretch.
  grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 10, 3);

  tabWidget->addTab(tab, tr("General"));
  tabWidget->setCurrentIndex(0);
}

// Each folder is handled independently. A bad one shows a warning, and the controller and the
// settings keep its old value, but the other fields are still saved and the dialog still closes.
// For example, if the project field names a file, the project base folder is unchanged while a
// valid elevation folder is stored.
void PreferencesDialog::accept() {
  Globals* globals = getGlobals();
  std::unique_ptr<QSettings> settings = openUserSettings();

  const QString projectText = lineEditProjectDirectory->text();
  if (const std::optional<BPath> folder = existingFolder(projectText)) {
    globals->projectBaseFolder = *folder;
    // The settings hold the folder with backslashes, the same form that the constructor displays.
    settings->setValue("ProjectBaseFolder", toBackslashes(pathToQString(*folder)));
  } else {
    warnPathNotFound("The Project Base Directory " + projectText + " does not exist!");
  }

  const QString srtmText = lineEditSrtmDirectory->text();
  if (const std::optional<BPath> folder = existingFolder(srtmText)) {
    globals->worldSrtmBaseFolder = *folder;
    settings->setValue("WorldSrtmBaseFolder", toBackslashes(pathToQString(*folder)));
  } else {
    warnPathNotFound("The World Srtm Base Directory " + srtmText + " does not exist!");
  }

  globals->reverseMouseWheelZoom = checkBoxReverseMouseWheelZoom->isChecked();
  settings->setValue("ReverseMouseWheelZoom", globals->reverseMouseWheelZoom);
  // The edit's double is narrowed to float, and the value saved is read back through value() after
  // set, so whatever set does to the number is what is saved.
  globals->anisotropicFilteringLevel.set(static_cast<float>(lineEditAnisotropicFilteringLevel->getValue()));
  settings->setValue("AnisotropicFilteringLevel", globals->anisotropicFilteringLevel.value());
  globals->showAdvancedOptions = checkBoxShowAdvanced->isChecked();
  settings->setValue("ShowAdvancedOptions", globals->showAdvancedOptions);
  // sync writes the settings to storage before the dialog closes, rather than waiting for the
  // settings object to be destroyed.
  settings->sync();

  // If no main window is attached, or the attached one is not a MainWindow, the cast is null and
  // the wheel direction is not reapplied until something else does it.
  if (auto* window = dynamic_cast<MainWindow*>(globals->attachedMainWindow())) window->applyWheelZoomDirection();
  QDialog::accept();
}

// The chooser starts at the folder currently typed; if it is cancelled, the field keeps its text.
void PreferencesDialog::selectProjectBaseDirectory() {
  if (const std::optional<QString> folder = promptService().askExistingFolder(
          FolderRequest{tr("Select Project Directory"), toForwardSlashes(lineEditProjectDirectory->text())}))
    lineEditProjectDirectory->setText(toBackslashes(*folder));
}

void PreferencesDialog::selectSrtmBaseDirectory() {
  if (const std::optional<QString> folder = promptService().askExistingFolder(
          FolderRequest{tr("Select SRTM Base Directory"), toForwardSlashes(lineEditSrtmDirectory->text())}))
    lineEditSrtmDirectory->setText(toBackslashes(*folder));
}

// The controller's setter applies the colour at once; a cancelled chooser leaves the colour
// unchanged.
void PreferencesDialog::chooseSceneBackgroundColor() {
  Globals* globals = getGlobals();
  if (const std::optional<osg::Vec4ub> color = askOpaqueColor(globals->backgroundColor))
    globals->setBackgroundColor(*color);
}

void PreferencesDialog::chooseRulerColor() {
  Globals* globals = getGlobals();
  if (const std::optional<osg::Vec4ub> color = askOpaqueColor(globals->rulerColor)) globals->setRulerColor(*color);
}

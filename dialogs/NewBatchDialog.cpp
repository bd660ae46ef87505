/*
 * Asks for a new batch's name, base location and settings template, and shows the resulting folder
 * as the user types. On OK it refuses names and locations that cannot work. When the folder exists
 * it asks before going on; when that folder already holds a project, it reads (without writing)
 * what would be replaced and puts that into the question. The template path is remembered in the
 * user settings on OK and restored the next time the dialog opens. The caller reads getBatchFolder
 * and getTemplateFile after an Accepted exec.
 */
#include "dialogs/NewBatchDialog.h"

#include "batch/Batch.h"
#include "controller/Globals.h"
#include "controller/UserSettings.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PlainName.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "dialogs/FormParts.h"
#include "scene/Scene.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QSettings>
#include <QSpacerItem>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace {

QString newBatchText(const char* source) { return QCoreApplication::translate("NewBatchDialog", source); }

// The error_code overload does not throw, so a path that cannot be examined counts as no file.
bool isRegularFile(const BPath& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Whether the scene file has the layout of version 3 or later. An older one
// is read through the project's photo list, which reading may write; the
// question writes nothing.
bool hasCurrentSceneLayout(const BPath& sceneFile) {
  // Five bytes are read: four for the tag and one for the version. A shorter file fails the read
  // and counts as an older layout, so it is never loaded.
  char header[5] = {};
  std::ifstream in(sceneFile, std::ios::binary);
  return in.read(header, sizeof header) && std::string(header, 4) == "MSCN" && header[4] >= 3;
}

// The question's text for a folder in which a new project would replace the
// files of another one (its project file, its scene), naming that project,
// its photos and those files; nothing when the folder holds neither file.
// The files are only read.
std::optional<QString> existingProjectText(const BPath& folder, const QString& name) {
  // A separate Batch pointed at this folder, used only to name its files and read its scene.
  Batch existing;
  existing.projectFolder = folder;
  const BPath projectFile = folder / "Project.pelimbra";
  const BPath sceneFile = existing.getSceneFile();
  const bool hasProjectFile = isRegularFile(projectFile);
  const bool hasScene = isRegularFile(sceneFile);
  if (!hasProjectFile && !hasScene) return std::nullopt;
  // The photo folder as the project names it (the default one otherwise).
  std::string notAProject;
  // Loading the project's options first lets getImagesFolder below return the folder that project
  // names.
  if (hasProjectFile && Configuration::isProjectFile(projectFile, notAProject))
    existing.options.loadYaml(projectFile);
  const QString photoFolder = pathToQString(existing.getImagesFolder());

  QString photos;
  if (!hasScene) {
    photos = newBatchText("no scene (its photo folder is \"%1\")").arg(photoFolder);
  } else if (!hasCurrentSceneLayout(sceneFile) || !existing.scene->load(sceneFile, existing.getImagesFolder(), folder)) {
    photos = newBatchText("a scene that can not be read (its photo folder is \"%1\")").arg(photoFolder);
  } else {
    const size_t count = existing.scene->cameras().size();
    // A count of 1 takes the singular text; 0 or more than 1 take "%1 photos".
    photos = count == 1 ? newBatchText("1 photo in \"%1\"").arg(photoFolder)
                        : newBatchText("%1 photos in \"%2\"").arg(QString::number(count), photoFolder);
  }
  // The files by their names in the folder, which the text names first.
  const auto inFolder = [&folder](const BPath& file) { return pathToQString(file.lexically_relative(folder)); };
  // With both files, the list joins into something like: its project file "Project.pelimbra" and
  // its scene "…", which fills the %4 place.
  QStringList replaced;
  if (hasProjectFile) replaced << newBatchText("its project file \"%1\"").arg(inFolder(projectFile));
  if (hasScene)
    replaced << newBatchText("its scene \"%1\" (its photos, cameras and tie points)").arg(inFolder(sceneFile));
  return newBatchText("The folder \"%1\" holds the project \"%2\": %3.\nOK replaces %4 with those of a new "
                      "project without photos; the folder's other files stay.\nUse it anyway?")
      .arg(pathToQString(folder), name, photos, replaced.join(newBatchText(" and ")));
}

}  // namespace

void Ui_NewBatchDialog::setupUi(QDialog* dialog) {
  dialog->setObjectName(QStringLiteral("NewBatchDialog"));
  dialog->resize(578, 251);
  dialog->setWindowTitle(newBatchText("New Batch"));
  auto* layout = new QGridLayout(dialog);

  groupBox = named(new QGroupBox(newBatchText("Batch Name:"), dialog), "groupBox");
  auto* nameGrid = new QGridLayout(groupBox);
  labelName = named(new QLabel(newBatchText("Name:"), groupBox), "labelName");
  lineEditName = named(new QLineEdit(groupBox), "lineEditName");
  labelName->setBuddy(lineEditName);
  labelLocation = named(new QLabel(newBatchText("Location:"), groupBox), "labelLocation");
  lineEditLocation = named(new QLineEdit(groupBox), "lineEditLocation");
  labelLocation->setBuddy(lineEditLocation);
  pushButtonBrowse = named(new QPushButton(newBatchText("Browse"), groupBox), "pushButtonBrowse");
  labelFolder = named(new QLabel(newBatchText("New Folder:"), groupBox), "labelFolder");
  labelResult = named(new QLabel(newBatchText("result"), groupBox), "labelResult");
  nameGrid->addWidget(labelName, 0, 0);
  nameGrid->addWidget(lineEditName, 0, 1, 1, 2);
  nameGrid->addWidget(labelLocation, 1, 0);
  nameGrid->addWidget(lineEditLocation, 1, 1, 1, 2);
  nameGrid->addWidget(pushButtonBrowse, 1, 3);
  nameGrid->addWidget(labelFolder, 2, 0);
  nameGrid->addWidget(labelResult, 2, 1, 1, 2);

  groupBox_2 = named(new QGroupBox(newBatchText("Template:"), dialog), "groupBox_2");
  auto* templateGrid = new QGridLayout(groupBox_2);
  label = named(new QLabel(newBatchText("Use template:"), groupBox_2), "label");
  lineEditTemplate = named(new QLineEdit(groupBox_2), "lineEditTemplate");
  pushButtonBrowseTemplate = named(new QPushButton(newBatchText("Browse"), groupBox_2), "pushButtonBrowseTemplate");
  label_2 = named(new QLabel(newBatchText("(Leave blank for default template)"), groupBox_2), "label_2");
  templateGrid->addWidget(label, 0, 0);
  templateGrid->addWidget(lineEditTemplate, 0, 1);
  templateGrid->addWidget(pushButtonBrowseTemplate, 0, 2);
  templateGrid->addWidget(label_2, 1, 0, 1, 3);

  buttonBox = makeOkCancelButtons(dialog);
  layout->addWidget(groupBox, 0, 0);
  layout->addWidget(groupBox_2, 1, 0);
  // The expanding spacer in row 2 takes the extra height, so the groups stay at the top and the
  // buttons at the bottom.
  layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
  layout->addWidget(buttonBox, 3, 0);
  QWidget::setTabOrder(lineEditName, lineEditLocation);
}

NewBatchDialog::NewBatchDialog(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  connect(pushButtonBrowse, SIGNAL(clicked()), this, SLOT(openFolderDialog()));
  connect(pushButtonBrowseTemplate, SIGNAL(clicked()), this, SLOT(openTemplateDialog()));
  // Both fields update the folder label on each change. The connections come before the location
  // is filled, so filling it also updates the label.
  connect(lineEditName, SIGNAL(textChanged(const QString&)), this, SLOT(updateFolder()));
  connect(lineEditLocation, SIGNAL(textChanged(const QString&)), this, SLOT(updateFolder()));
  lineEditLocation->setText(pathToQString(getGlobals()->projectBaseFolder));
  // This call is still needed when the base folder is empty: setText then changes nothing and
  // emits no textChanged, so the placeholder "result" would stay.
  updateFolder();
  std::unique_ptr<QSettings> settings = openUserSettings();
  // Restores the template chosen at the last accepted OK; an empty value leaves the field blank.
  lineEditTemplate->setText(settings->value(QStringLiteral("CurrentSettingsTemplate"), QString()).toString());
}

BPath NewBatchDialog::getBatchFolder() const {
  const BPath location = qStringToPath(lineEditLocation->text());
  // Example: location "/data" and name "Survey" give "/data/Survey", while an empty name gives
  // "/data" itself.
  if (lineEditName->text().isEmpty()) return location;
  return location / qStringToPath(lineEditName->text());
}

BPath NewBatchDialog::getTemplateFile() const { return qStringToPath(lineEditTemplate->text()); }

void NewBatchDialog::accept() {
  // This is logged on every press of OK, including the ones refused below.
  LOG_INFO("accept");
  const QString name = lineEditName->text();
  if (name.isEmpty()) {
    showWarningBox(newBatchText("Empty batch name"), newBatchText("No Batch name specified"));
    return;
  }
  // The name becomes one folder inside the location and must not leave it.
  if (!isPlainName(name.toStdString()) || name == QLatin1String(".")) {
    // A name of "." is refused here as well, because location / "." names the location itself, not
    // a new folder inside it.
    showWarningBox(newBatchText("Invalid batch name"),
                 newBatchText("The Batch name \"%1\" can not be used as a folder name").arg(name));
    return;
  }
  std::error_code error;
  // The error_code overload stops a missing or unreadable location from throwing; both cases end
  // in the warning below.
  const std::filesystem::file_status status = std::filesystem::status(qStringToPath(lineEditLocation->text()), error);
  if (error || !std::filesystem::exists(status)) {
    showWarningBox(newBatchText("Location invalid"),
                 newBatchText("The Location %1 is not a valid folder").arg(lineEditLocation->text()));
    return;
  }
  const BPath folder = getBatchFolder();
  // Only an existing folder raises a question; a new path goes on without one, and the folder is
  // not created here.
  if (std::filesystem::exists(folder, error)) {
    PromptQuestion question;
    question.icon = PromptQuestion::Icon::Question;
    question.title = newBatchText("Folder exists, Continue?");
    question.text = newBatchText("The folder \"%1\" already exists.\nUse it anyway?").arg(pathToQString(folder));
    question.buttons = PromptButton::Ok | PromptButton::Cancel;
    // OK on a folder that holds a project replaces that project's files at
    // once: the question says which, and Enter keeps them.
    if (const std::optional<QString> project = existingProjectText(folder, name)) {
      question.icon = PromptQuestion::Icon::Warning;
      question.text = *project;
      question.defaultButton = PromptButton::Cancel;
    }
    // Any answer but OK returns with the dialog still open, so the user can pick another name or
    // location.
    if (promptService().askQuestion(question) != PromptButton::Ok) return;
  }
  std::unique_ptr<QSettings> settings = openUserSettings();
  // The template is saved only after every check passes, so a refused or cancelled dialog leaves
  // the remembered template as it was; sync writes it before the dialog closes.
  settings->setValue(QStringLiteral("CurrentSettingsTemplate"), lineEditTemplate->text());
  settings->sync();
  QDialog::accept();
  LOG_INFO("accept - done");
}

void NewBatchDialog::openFolderDialog() {
  FolderRequest request;
  request.caption = newBatchText("Select Base folder");
  request.startFolder = lineEditLocation->text();
  const std::optional<QString> folder = promptService().askExistingFolder(request);
  // A cancelled or empty choice leaves the location as it was; a new one updates the folder label
  // through textChanged.
  if (folder && !folder->isEmpty()) lineEditLocation->setText(*folder);
}

void NewBatchDialog::openTemplateDialog() {
  const BPath folder = getSettingsTemplatesFolder();
  // A folder that cannot be created is only logged; the file prompt still opens, starting at that
  // path.
  if (!ensureDirectoryExists(folder)) LOG_ERROR("Can not create the folder " << quotedPathForLog(folder));
  PromptService::OpenFileRequest request;
  request.caption = newBatchText("Open template file");
  request.startPath = pathToQString(folder);
  request.filters = QStringList{newBatchText("Yaml file (*.yml)")};
  const std::optional<QString> file = promptService().askOpenFileName(request);
  // This sets the field only; the template is remembered in the settings only when OK passes.
  if (file && !file->isEmpty()) lineEditTemplate->setText(*file);
}

// Runs on every change of name or location, so the label always shows getBatchFolder's current
// answer.
void NewBatchDialog::updateFolder() { labelResult->setText(pathToQString(getBatchFolder())); }

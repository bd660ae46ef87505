// The main window's commands for projects and files, the recent-files
// menu, dropped files and closing the window.
#include "app/MainWindow.h"

#include "app/BatchDialogRequests.h"
#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "core/StepCall.h"
#include "core/StringConversions.h"
#include "core/widgets/ActionFactory.h"
#include "core/widgets/BackgroundProcess.h"
#include "layers/Layer.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace {

// The filter list of "Open Layer", one text as the program translates it.
const char* const kOpenLayerFilters =
    "All known File types (*.Pelimbra *.ply *.obj *.dxf *.xyz *.xyzrgb *.las *.laz *.MivuLines *.line *.mfl "
    "*.patch *.csv *.txt *.pos *.nmea *.navcsv);;"
    "Pelimbra Batch Files (*.Pelimbra);;"
    "Ply Files (*.ply);;"
    "Obj Files (*.obj);;"
    "Dxf Files (*.dxf);;"
    "xyz Files (*.xyz);;"
    "xyzrgb Files (*.xyzrgb);;"
    "las Files (*.las);;"
    "laz Files (*.laz);;"
    "Mivu lines file(*.MivuLines);;"
    "Mivu line file(*.line);;"
    "Mivu file list (*.mfl);;"
    "Patch Files (*.patch);;"
    "Csv Files (*.csv);;"
    "Text Files (*.txt);;"
    "Position Files (*.pos);;"
    "Nmea Files (*.nmea);;"
    "Mivu Navigation Files (*.navcsv)";

// Where "Open Layer" opens: the current layer's name when it is an absolute
// path, else the current batch's project folder, else the project base
// folder, else the working folder.
QString openLayerStartPath() {
  Globals* globals = getGlobals();
  if (std::shared_ptr<Layer> layer = globals->getCurrentLayer()) {
    const BPath name = qStringToPath(layer->getName());
    if (!name.empty() && name.is_absolute()) return pathToQString(name);
  }
  if (std::shared_ptr<Batch> batch = globals->getCurrentBatch()) return pathToQString(batch->getProjectFolder());
  if (!globals->projectBaseFolder.empty()) return pathToQString(globals->projectBaseFolder);
  return QDir::currentPath();
}

// Opens one file as a layer (and lists it among the recent files). The
// reader refuses a LAZ file with log lines only; the user who chose one is
// told in the window as well.
bool openLayerFile(const BPath& path) {
  if (getGlobals()->openFile(path, true)) return true;
  if (QString::fromStdString(extensionString(path)).toLower() == QStringLiteral(".laz"))
    showWarningBox(QObject::tr("Open Layer"),
                   QObject::tr("%1\ncan not be opened: compressed LAS (LAZ) files are not supported. Convert it to an "
                               "uncompressed LAS file (.las) and open that.")
                       .arg(QDir::toNativeSeparators(pathToQString(path))));
  return false;
}

}  // namespace

std::function<bool(const QUrl&)>& projectFileOpener() {
  static std::function<bool(const QUrl&)> opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return opener;
}

bool saveProjectAndSceneOrWarn(Batch& batch, bool withScene) {
  std::string why;
  if (!batch.saveProjectFile(&why)) {
    showWriteFailedBox(QObject::tr("Error saving project"),
                       pathToQString(batch.getProjectFolder() / "Project.pelimbra"), why);
    return false;
  }
  if (withScene && !batch.saveScene()) {
    showWriteFailedBox(QObject::tr("Error saving project"), pathToQString(batch.getSceneFile()), std::string());
    return false;
  }
  return true;
}

void MainWindow::showOpenedLayers() {
  Globals* globals = getGlobals();
  if (globals->layers.size() == 1) recenter();
  globals->setCurrentLayerAsLast();
}

void MainWindow::newBatchFile() {
  NewBatchRequest request;
  if (!promptService().askDialog(request)) return;
  LOG_INFO("Accepted: " << pathToQString(request.batchFolder).toStdString());
  if (getGlobals()->createBatchFolder(request.batchFolder, request.templateFile)) {
    setSideBarState(1);
    showCameraInfoView();
  }
}

void MainWindow::openBatchFile() {
  PromptService::OpenFileRequest request;
  request.caption = tr("Select Batch File");
  request.startPath = pathToQString(getGlobals()->projectBaseFolder);
  request.filters = tr("Pelimbra Files (*.pelimbra);;Yaml Files (*.yml)").split(QStringLiteral(";;"));
  const std::optional<QString> path = promptService().askOpenFileName(request);
  if (!path || path->isEmpty()) return;
  if (getGlobals()->openBatchYmlFile(qStringToPath(*path))) recenter();
}

void MainWindow::saveBatchFileAs() {
  std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) {
    LOG_INFO("No batch selected");
    return;
  }
  SaveFileRequest request;
  request.caption = tr("Save Config Parameters As");
  request.startPath = QDir::currentPath();
  request.filters = QStringList{tr("Yaml File (*.yml)")};
  const std::optional<SaveFileAnswer> answer = promptService().askSaveFileName(request);
  if (!answer || answer->path.isEmpty()) return;
  std::string why;
  if (!batch->saveProjectFileAs(qStringToPath(answer->path), &why))
    showWriteFailedBox(tr("Error saving file"), answer->path, why);
}

void MainWindow::openFile() {
  PromptService::OpenFileRequest request;
  request.caption = tr("Open Layer");
  request.startPath = openLayerStartPath();
  request.filters = tr(kOpenLayerFilters).split(QStringLiteral(";;"));
  const std::optional<QString> path = promptService().askOpenFileName(request);
  if (!path || path->isEmpty()) return;
  if (openLayerFile(qStringToPath(*path))) showOpenedLayers();
}

void MainWindow::openRecent(QAction* action) {
  if (!action) return;
  LOG_INFO("Open recent: " << action->text().toStdString());
  openLayerFile(qStringToPath(action->text()));
}

void MainWindow::updateRecentFilesMenu() {
  if (!recentFilesMenu) return;
  recentFilesMenu->clear();
  if (!recentFilesGroup_) {
    recentFilesGroup_ = new QActionGroup(this);
    connect(recentFilesGroup_, &QActionGroup::triggered, this, &MainWindow::openRecent);
  }
  const QStringList& recent = getGlobals()->openRecentFiles;
  for (auto it = recent.crbegin(); it != recent.crend(); ++it)
    createAction(this, *it, *it, nullptr, nullptr, recentFilesMenu, nullptr, recentFilesGroup_);
  recentFilesMenu->addSeparator();
  createAction(this, tr("Clear list"), tr("Clear list"), getGlobals(), SLOT(clearOpenRecent()), recentFilesMenu);
}

void MainWindow::closeAll() {
  // Closing now would destroy the batch the step runs on, and its side bar.
  if (cancelRunningStep()) {
    getGlobals()->closeAllWhenStepCallsEnd();
    return;
  }
  // The controller stops at a Cancel or a save that failed: the window then
  // stays as it was, its projects with their side bar.
  if (!getGlobals()->closeAll()) return;
  recenter();
  setSideBarState(0);
}

void MainWindow::editBatchSettings() {
  std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) return;
  showWarningBox(tr("Info"),
                 tr("If you change the settings you will need to close and reopen the batch for the changes to "
                    "take effect!"));
  // Nothing is read back after the editor, so it need not be waited for.
  projectFileOpener()(QUrl::fromLocalFile(pathToQString(batch->getProjectFolder() / "Project.pelimbra")));
}

void MainWindow::editBatchOptions() {
  std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) return;
  BatchOptionsRequest request(batch);
  if (!promptService().askDialog(request)) return;
  saveProjectAndSceneOrWarn(*batch, true);
}

bool MainWindow::cancelRunningStep() {
  BackgroundProcess* process = getGlobals()->heldBackgroundProcess();
  if (!process && !isStepCallRunning()) return false;
  if (process) {
    LOG_INFO("Have to cancel background process first");
    process->cancel();
  }
  return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  Globals* globals = getGlobals();
  if (cancelRunningStep()) {
    // The controller closes the window once the step has stopped and its
    // code has returned: closing now would destroy the batch it runs on.
    globals->quitRequested = true;
    globals->closeWhenStepCallsEnd();
    event->ignore();
    return;
  }
  // The close is decided here: carried out, or refused at the save question
  // (Cancel, or a save that failed). Either way a close asked during a step
  // is due no more, and the end of a later step must not close the window.
  globals->quitRequested = false;
  if (globals->closeAll())
    event->accept();
  else
    event->ignore();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  if (!event->mimeData() || !event->mimeData()->hasUrls()) return;
  bool opened = false;
  for (const QUrl& url : event->mimeData()->urls())
    if (openLayerFile(qStringToPath(url.toLocalFile()))) opened = true;
  if (opened) showOpenedLayers();
}

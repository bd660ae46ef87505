// The main window's textured export and the remote helper of another
// machine's dense point-cloud step.
#include "app/MainWindow.h"

#include "batch/Batch.h"
#include "batch/MvsWorkFolders.h"
#include "controller/Globals.h"
#include "core/Configuration.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PlainName.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "core/TaskProgress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>

#include <atomic>

namespace {

const QStringList& textureSizeChoices() {
  static const QStringList choices{QStringLiteral("256"),  QStringLiteral("512"),  QStringLiteral("1024"),
                                   QStringLiteral("2048"), QStringLiteral("4096"), QStringLiteral("8192"),
                                   QStringLiteral("16384")};
  return choices;
}

// The cancel of the helper's progress dialog, seen by the runner on its
// worker thread.
class RemoteHelperProgress final : public TaskProgress {
 public:
  void setMaximum(int) override {}
  void increment() override {}
  void setProgress(int) override {}
  bool isCanceled() const override { return canceled_.load(); }
  bool isRunning() const override { return !canceled_.load(); }
  void cancel() { canceled_ = true; }

 private:
  std::atomic<bool> canceled_{false};
};

// The helper's dialog stays until the runner has ended: Cancel, Escape and
// closing only ask it to stop (it stops between parts, after the running
// matcher), and the dialog says so meanwhile. Window-modal, it keeps the main
// window's commands and its closing away from the running work.
class RemoteHelperDialog final : public QProgressDialog {
 public:
  RemoteHelperDialog(RemoteHelperProgress& progress, QWidget* parent)
      : QProgressDialog(QCoreApplication::translate("MainWindow", "Remote Dense Point Cloud helper"),
                        QCoreApplication::translate("MainWindow", "Cancel"), 0, 0, parent),
        progress_(progress) {
    setWindowTitle(QCoreApplication::translate("MainWindow", "Remote Dense Point Cloud helper"));
    setWindowModality(Qt::WindowModal);
    setMinimumDuration(0);
    setAutoClose(false);
    setAutoReset(false);
    // Qt's own cancel hides the dialog at once.
    disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
    connect(this, &QProgressDialog::canceled, this, [this] { stop(); });
  }

  void reject() override { stop(); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    stop();
  }

 private:
  void stop() {
    if (progress_.isCanceled()) return;
    progress_.cancel();
    LOG_INFO("Remote dense point cloud helper: stopping after the running part");
    setLabelText(QCoreApplication::translate("MainWindow", "Stopping: waiting for the running part to end ..."));
    for (QPushButton* button : findChildren<QPushButton*>()) button->setEnabled(false);
  }

  RemoteHelperProgress& progress_;
};

// The dense work folder a project's options name: "mvs" / the stem of the
// dense point cloud file, as the project's own dense step uses it.
BPath remoteDenseWorkFolder(const BPath& projectFolder, const Configuration& options) {
  const BPath& denseFile = options.mvs.DensePointCloudFile;
  std::string stem = pathToString(denseFile.stem());
  if (stem.empty() || stem == "." || !isPlainName(stem)) {
    LOG_WARN("The dense point cloud file " << quotedPathForLog(denseFile)
                                           << " names no work folder; using \"DensePointCloud\"");
    stem = "DensePointCloud";
  }
  return projectFolder / "mvs" / stem;
}

}  // namespace

MvsRunnerSettings& remoteDenseRunnerSettings() {
  static MvsRunnerSettings settings;
  return settings;
}

void MainWindow::exportObj() {
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) return;
  // Without a summary ortho there is nothing to texture: refused before the
  // size is asked.
  if (!batch->hasTexturedSummaryObjInputs()) return;
  // A list input that cannot be edited, "8192" preselected.
  ItemRequest request;
  request.title = tr("Max texture size");
  request.label = tr("Max size");
  request.items = textureSizeChoices();
  request.current = static_cast<int>(request.items.indexOf(QStringLiteral("8192")));
  const std::optional<QString> chosen = promptService().askItem(request);
  if (!chosen) return;
  bool ok = false;
  const int maxSize = chosen->toInt(&ok);
  if (!ok) return;
  batch->exportTexturedSummaryObj(maxSize);
}

void MainWindow::remoteDensePointCloudHelper() {
  PromptService::OpenFileRequest request;
  request.caption = tr("Select Batch File");
  request.startPath = pathToQString(getGlobals()->projectBaseFolder);
  request.filters = QStringList{QStringLiteral("Pelimbra Files (*.pelimbra)"), QStringLiteral("Yaml Files (*.yml)")};
  const std::optional<QString> chosen = promptService().askOpenFileName(request);
  if (!chosen || chosen->isEmpty()) return;
  const BPath projectFile = qStringToPath(*chosen);
  Configuration options;
  options.loadYaml(projectFile);
  const BPath workFolder = remoteDenseWorkFolder(projectFile.parent_path(), options);
  const bool usePatchFile = options.mvs.usePatchFile;
  LOG_INFO("Remote dense point cloud helper: " << quotedPathForLog(workFolder));

  // The runner waits for the other machine and runs the matcher on a worker;
  // the dialog's Cancel stops it at its next look between parts.
  RemoteHelperProgress progress;
  const MvsRunnerSettings settings = remoteDenseRunnerSettings();
  QThread* worker = QThread::create([&progress, usePatchFile, workFolder, settings] {
    std::vector<BPath> results;
    runMvsWorkFolders(usePatchFile, workFolder, results, &progress, settings);
  });
  RemoteHelperDialog dialog(progress, this);
  QEventLoop loop;
  connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
  worker->start();
  dialog.show();
  if (!worker->isFinished()) loop.exec();
  worker->wait();
  delete worker;
  dialog.hide();
}

/*
 * Commands that bring scene, camera and image-list files into the current batch or write them out
 * of it. Each command gets the batch through batchForCommand, asks for a file through the prompt
 * service and hands the chosen path to the batch. A cancelled dialog or an empty answer ends the
 * command before the batch is touched. Imports start their dialog in the batch's project folder
 * and exports in the process's working folder. Imports refuse to run while a step runs, and
 * exports leave that argument at its default.
 */
#include "controller/CommandPrompts.h"
#include "controller/Globals.h"

#include "batch/Batch.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"

#include <QDir>

#include <optional>

namespace {

// The one filter shared by adding a partial scene and importing cameras from a scene file.
const QString kSceneFilter = "MivuScene file (*.MivuScene)";

// The file chosen in an open-file dialog starting in the batch's project
// folder; nothing when cancelled.
std::optional<BPath> askFileInProject(const Batch& batch, const QString& caption, const QString& filter) {
  PromptService::OpenFileRequest request;
  request.caption = caption;
  request.startPath = pathToQString(batch.getProjectFolder());
  request.filters = QStringList{filter};
  const std::optional<QString> path = promptService().askOpenFileName(request);
  // An empty answer is treated like a cancel, so an empty path never reaches the batch.
  if (!path || path->isEmpty()) return std::nullopt;
  return qStringToPath(*path);
}

// The file chosen in a save-file dialog starting in the process's working
// folder, as typed; nothing when cancelled.
std::optional<QString> askExportFile(const QString& caption, const QString& filter) {
  SaveFileRequest request;
  request.caption = caption;
  request.startPath = QDir::currentPath();
  request.filters = QStringList{filter};
  const std::optional<SaveFileAnswer> answer = promptService().askSaveFileName(request);
  // An empty path counts as a cancel here too, so the export methods never get an empty file name.
  if (!answer || answer->path.isEmpty()) return std::nullopt;
  return answer->path;
}

}  // namespace

void Globals::addPartialScene() {
  const std::shared_ptr<Batch> batch = batchForCommand(*this, WithoutBatch::Silent, WhileStepRuns::Refuse);
  if (!batch) return;
  if (const std::optional<BPath> file = askFileInProject(*batch, "Add partial scene", kSceneFilter))
    batch->addPartialScene(*file);
}

void Globals::importCamerasFile() {
  const std::shared_ptr<Batch> batch = batchForCommand(*this, WithoutBatch::NeedABatch, WhileStepRuns::Refuse);
  if (!batch) return;
  const std::optional<BPath> file = askFileInProject(*batch, "Select camera file", kSceneFilter);
  if (!file) return;
  // The batch reads the file into a scene of its own and takes it over only
  // when the whole file was read.
  bool loaded = false;
  batch->importCamerasFromScene(*file, loaded);
}

void Globals::importCamerasFromXML() {
  const std::shared_ptr<Batch> batch = batchForCommand(*this, WithoutBatch::NeedABatch, WhileStepRuns::Refuse);
  if (!batch) return;
  const std::optional<BPath> file = askFileInProject(*batch, "Select camera XML file", "XML file (*.xml)");
  if (!file) return;
  FolderRequest request;
  request.caption = "Select Image Directory";
  // The folder dialog opens beside the chosen XML file, where the images are looked for first.
  request.startFolder = pathToQString(file->parent_path());
  const std::optional<QString> folder = promptService().askExistingFolder(request);
  // Cancelling this second dialog drops the whole import, so nothing is read from the XML file
  // already chosen.
  if (!folder || folder->isEmpty()) return;
  batch->importCamerasFromXml(*file, qStringToPath(*folder));
}

void Globals::exportImageList() {
  const std::shared_ptr<Batch> batch = batchForCommand(*this, WithoutBatch::Silent);
  if (!batch) return;
  const std::optional<QString> file = askExportFile("Export Image list", "Text file (*.txt)");
  // Only a failed write is logged, with the path as typed; a cancelled dialog leaves no log line.
  if (file && !batch->exportImageList(qStringToPath(*file))) LOG_ERROR("Saving image list: " << file->toStdString());
}

void Globals::exportBundlerFile() {
  const std::shared_ptr<Batch> batch = batchForCommand(*this, WithoutBatch::Silent);
  if (!batch) return;
  if (const std::optional<QString> file = askExportFile("Export Bundler file", "Bundler file (*.out)"))
    batch->exportBundlerFile(qStringToPath(*file));
}

// Removing a step's results and those of every later step, from disk and
// from memory, so that the steps run again.

#include "batch/Batch.h"

#include "batch/BatchHost.h"
#include "batch/MvsWorkFolders.h"
#include "batch/PathRemoval.h"
#include "batch/ProcessingStep.h"
#include "batch/ProductRecords.h"
#include "core/FileUtils.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "features/AnnFeatureMatcher.h"
#include "features/FeatureMatcher.h"
#include "features/PhotoFeatures.h"
#include "scene/Scene.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::file_status entryStatus(const BPath& path) {
  std::error_code error;
  return fs::symlink_status(path, error);
}

// The common end of every removal: only what lies inside the project folder
// is removed, the outcome is logged, and a path still there afterwards is a
// failure, as is a refusal (the result stays on the disk).
bool removeAndReport(const BPath& projectFolder, const BPath& path) {
  if (!isInsideFolder(projectFolder, path)) {
    LOG_ERROR("Not deleting " << quotedPathForLog(path) << ": it is not inside the project folder");
    return false;
  }
  std::error_code error;
  removePathAndContents(path, error);
  if (fs::exists(entryStatus(path))) {
    LOG_ERROR("Can not delete " << quotedPathForLog(path) << ": "
                                << (error ? error.message() : std::string("it is still there")));
    return false;
  }
  LOG_INFO(error.message());
  return true;
}

// One step's result: whether it exists, its line in the confirmation box
// and its deleter.
struct StepResult {
  bool (*exists)(const Batch& batch);
  const char* line;
  bool (Batch::*remove)();
};

const StepResult stepResults[] = {
    {[](const Batch& b) { return isExistingFolder(b.getFeaturesFolder()); }, "- detected features\n", &Batch::deleteFeatures},
    {[](const Batch& b) { return isExistingFolder(b.getMatchesFolder()); }, "- feature matches\n", &Batch::deleteMatches},
    {[](const Batch& b) { return fs::exists(entryStatus(b.getSceneFile())); }, "- scene\n", &Batch::deleteScene},
    {[](const Batch& b) { return isExistingFolder(b.getUndistortedFolder()); }, "- undistorted images\n",
     &Batch::deleteUndistortedImages},
    {[](const Batch& b) { return isExistingFolder(b.getMvsFolder()); }, "- dense point cloud\n",
     &Batch::deleteDensePointCloud},
    {[](const Batch& b) { return b.gridPointCloudFileExists(); }, "- resampled grid\n", &Batch::deleteGridPointCloud},
    {[](const Batch& b) { return b.finalMeshFileExists(); }, "- mesh\n", &Batch::deleteFinalMesh},
    {[](const Batch& b) { return isExistingFolder(b.getOrthoBitsFolder()); }, "- ortho photos parts\n",
     &Batch::deleteOrthoBits},
    {[](const Batch& b) { return isExistingFolder(b.getResultsFolder()); }, "- combined ortho photos\n",
     &Batch::deleteResults},
};
constexpr int stepCount = int(sizeof(stepResults) / sizeof(stepResults[0]));

// Takes a result layer out of the controller's list and out of the batch.
template <class Layer>
void dropLayer(std::shared_ptr<Layer>& member) {
  if (member) batchHost().removeLayer(member);
  member.reset();
}

}  // namespace

bool Batch::removeFolder(const BPath& folder) const {
  LOG_INFO("Deleting folder " << quotedPathForLog(folder));
  return removeAndReport(projectFolder, folder);
}

bool Batch::removePlyFile(const BPath& file) const {
  LOG_INFO("Deleting file " << quotedPathForLog(file));
  const fs::file_status status = entryStatus(file);
  const char* refusal = nullptr;
  if (fs::is_directory(status))
    refusal = "it is a folder";
  else if (fs::exists(status) && file.extension() != ".ply")
    refusal = "it is not a .ply file";
  if (refusal) {
    LOG_ERROR("Not deleting " << quotedPathForLog(file) << ": " << refusal);
    return false;
  }
  return removeAndReport(projectFolder, file);
}

bool Batch::removeProcessingFrom(int step, bool ask) {
  if (step < 1 || step > stepCount) return true;
  if (refuseWhileStepRuns()) return false;
  if (ask) {
    // Later results are listed only when the step's own result exists.
    QString text = "This operation will cause the existing processing to be removed:\n";
    bool listed = false;
    for (int k = step; k <= stepCount && (k == step || listed); ++k) {
      if (stepResults[k - 1].exists(*this)) {
        text += stepResults[k - 1].line;
        listed = true;
      }
    }
    if (listed) {
      PromptQuestion box;
      box.icon = PromptQuestion::Icon::Warning;
      box.title = "Delete";
      box.text = text;
      box.buttons = PromptButton::Ok | PromptButton::Cancel;
      if (promptService().askQuestion(box) != PromptButton::Ok) return false;
    }
  }
  bool removed = true;
  for (int k = step; k <= stepCount; ++k) {
    // Through a reference: g++ 12's bounds check misreads a member-function
    // call made straight on an array element of a class with virtuals.
    const StepResult& result = stepResults[k - 1];
    removed = (this->*result.remove)() && removed;
  }
  return removed;
}

// The deleters run their disk removal and then empty memory whatever the
// removal's outcome: what memory held is no longer trusted either way.

bool Batch::deleteFeatures() {
  if (refuseWhileStepRuns()) return false;
  const bool removed = removeFolder(getFeaturesFolder());
  featureDetectionJobs.clear();
  imageFeatures.clear();
  featuresInMemory = false;
  return removed;
}

bool Batch::deleteMatches() {
  if (refuseWhileStepRuns()) return false;
  const bool removed = removeFolder(getMatchesFolder());
  featureMatchingJobs.clear();
  featureMatcher.reset();
  matchingDone = false;
  return removed;
}

bool Batch::deleteScene() {
  if (refuseWhileStepRuns()) return false;
  bool removed = true;
  for (const BPath& file : {getSceneFile(), getOriginalSceneFile()}) {
    LOG_INFO("Deleting Scene file: " << quotedPathForLog(file));
    removed = removeAndReport(projectFolder, file) && removed;
  }
  removeSfmRoundState(getSceneFile());
  scene->clearScene();
  dropLayer(sfmLayer);
  return removed;
}

bool Batch::deleteUndistortedImages() {
  if (refuseWhileStepRuns()) return false;
  return removeFolder(getUndistortedFolder());
}

bool Batch::deleteDensePointCloud() {
  if (refuseWhileStepRuns()) return false;
  // Each dense work folder goes by one rename first: removed in directory
  // order, a kill could leave one without its record but with parts of the
  // old work, which the next dense run would resume as done. A link in the
  // place of the folder is removed as a link, as ever.
  bool removed = true;
  std::vector<BPath> workFolders;
  std::error_code error;
  const bool linked = fs::is_symlink(getMvsFolder(), error);
  for (fs::directory_iterator it(getMvsFolder(), error), end; !linked && !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (it->is_directory(typeError) &&
        (pathExists(mvsWorkFolderRecordFile(it->path())) || countMvsPartFolders(it->path()) > 0))
      workFolders.push_back(it->path());
  }
  for (const BPath& workFolder : workFolders) removed = removeMvsWorkFolder(workFolder) && removed;
  removed = removeFolder(getMvsFolder()) && removed;
  dropLayer(denseLayer);
  return removed;
}

namespace {

// The record of what a removed result was made from goes with it; a file
// made later under its name writes its own.
void forgetMadeFrom(const BPath& product) {
  std::error_code error;
  fs::remove(madeFromFileOf(product), error);
}

}  // namespace

bool Batch::deleteGridPointCloud() {
  if (refuseWhileStepRuns()) return false;
  forgetMadeFrom(getGridPointCloudFile());
  const bool removed = removePlyFile(getGridPointCloudFile());
  dropLayer(mHeightGridLayer);
  return removed;
}

bool Batch::deleteFinalMesh() {
  if (refuseWhileStepRuns()) return false;
  forgetMadeFrom(getFinalMeshFile());
  const bool removed = removePlyFile(getFinalMeshFile());
  dropLayer(mFinalMeshLayer);
  return removed;
}

bool Batch::deleteOrthoBits() {
  if (refuseWhileStepRuns()) return false;
  return removeFolder(getOrthoBitsFolder());
}

bool Batch::deleteResults() {
  if (refuseWhileStepRuns()) return false;
  return removeFolder(getResultsFolder());
}

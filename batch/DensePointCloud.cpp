// Step 2 of the dense steps: the dense point cloud.

#include "batch/DensePointCloud.h"

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "batch/DensePartReading.h"
#include "batch/MainThreadCall.h"
#include "batch/MvsPartPhotos.h"
#include "batch/ProcessingStep.h"
#include "batch/ProductClaim.h"
#include "batch/ProductRecords.h"
#include "batch/SceneFingerprints.h"
#include "core/AsciiCase.h"
#include "core/ClaimWaitReport.h"
#include "core/FileUtils.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/MvsOptions.h"
#include "core/OptionLimits.h"
#include "core/PlainName.h"
#include "core/ProcessClaim.h"
#include "core/ReplacingFile.h"
#include "core/StringConversions.h"
#include "core/TaskProgress.h"
#include "core/widgets/BackgroundProcess.h"
#include "features/ViewGraph.h"
#include "layers/LayerModelHost.h"
#include "layers/results/LayerMvsPoints.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudHost.h"
#include "scene/Scene.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <typeinfo>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const size_t kCamerasPerPart = 20;

std::shared_ptr<LayerPointCloud> newDenseLayer() {
  return std::make_shared<LayerPointCloud>(true, false, pointCloudHost().enableVertexBuffers(), true);
}

bool isListedLayer(const std::shared_ptr<LayerPointCloud>& layer) {
  if (!layer) return false;
  const std::vector<std::shared_ptr<Layer>> listed = pointCloudHost().layers();
  return std::find(listed.begin(), listed.end(), layer) != listed.end();
}

// A point layer of no more special kind (not a patch layer).
bool isPlainPointLayer(const LayerPointCloud& layer) { return typeid(layer) == typeid(LayerPointCloud); }

size_t pointCount(const LayerPointCloud* layer) {
  return layer && layer->getVertices() ? layer->getVertices()->size() : 0;
}

bool loadTiles(Batch& batch, const BPath& tilesFolder) {
  LOG_INFO("Loading Mvs tiles");
  if (!batch.denseLayer) batch.denseLayer = newDenseLayer();
  batch.denseLayer->setName("DensePointCloud tile layer");
  size_t added = 0;
  for (const BPath& relative : listFilesRecursive(tilesFolder, true)) {
    const BPath tile = tilesFolder / relative;
    if (!equalsIgnoringCase(extensionString(tile), ".ply")) continue;
    LOG_INFO("Loading tile: " << quotedPathForLog(tile));
    if (std::shared_ptr<LayerPointCloud> layer = LayerPointCloud::loadPlyFile(tile, false, nullptr, false, nullptr)) {
      added += pointCount(layer.get());
      batch.denseLayer->copyFrom(layer.get());
    } else {
      LOG_ERROR("loading " << quotedPathForLog(tile));
    }
  }
  if (added == 0) {
    LOG_ERROR("No tile in " << quotedPathForLog(tilesFolder) << " holds a point: no dense point cloud was made");
    return false;
  }
  return true;
}

// The run's file in the format it writes. The project records it once it is
// written, so that a failed run leaves the project's dense file as it was.
BPath denseFileAs(const Batch& batch, const char* extension) {
  BPath file = batch.getDenseRunFile();
  return file.replace_extension(extension);
}

// The record of a cloud about to be written: today's inputs and "unfinished",
// so that a run killed before the cloud's record is written leaves a cloud
// that is made again. False after its ERROR.
bool recordCloudUnfinished(const BPath& cloud, const MadeFrom& cloudInputs) {
  return writeMadeFrom(densePointCloudRecordFile(cloud), cloudInputs.unfinished());
}

// The record of the cloud just written; false after its ERROR.
bool recordCloudInputs(const BPath& cloud, const MadeFrom& cloudInputs) {
  return writeMadeFrom(densePointCloudRecordFile(cloud), cloudInputs);
}

// Whether the record of the run's cloud names `cloudInputs` (a cloud of
// today's inputs written whole).
bool cloudRecordNames(const Batch& batch, const MadeFrom& cloudInputs) {
  const std::optional<MadeFrom> record = readMadeFrom(densePointCloudRecordFile(denseFileAs(batch, ".ply")));
  return record && *record == cloudInputs;
}

// The work folder whose claim a run holds while it writes the cloud `cloud`
// and its record (denseCloudWriteClaimFile).
BPath cloudWorkFolder(const Batch& batch, const BPath& cloud) {
  const std::string stem = pathToString(cloud.stem());
  return batch.getMvsFolder() / (stem.empty() || !isPlainName(stem) ? std::string("DensePointCloud") : stem);
}

}  // namespace

BPath denseCloudWriteClaimFile(const Batch& batch, const BPath& cloud) {
  return mvsWorkFolderClaimFile(cloudWorkFolder(batch, cloud));
}

bool waitWhileCloudIsWritten(const Batch& batch, const BPath& cloud, TaskProgress* progress) {
  const std::optional<MadeFrom> record = readMadeFrom(densePointCloudRecordFile(cloud));
  if (!record || !record->isUnfinished()) return true;
  return waitWhileClaimHeldByLiveRun(denseCloudWriteClaimFile(batch, cloud), "Dense Points",
                                     "The dense point cloud " + quotedPathForLog(cloud), "use it", progress);
}

std::function<void(const BPath&)>& denseCloudWritingHook() {
  static std::function<void(const BPath&)> hook;
  return hook;
}

namespace {

// Writes the run's cloud `file` with `save` between its unfinished record
// and today's, holding the claim of the run's work folder, unless another
// run wrote it from this run's inputs since this run began (the record did
// not name them then, and does now, with the file there): that cloud is
// this run's, and is taken as it is. False after the ERROR of a failed
// write, or when the claim could not be had.
bool writeCloudOnce(Batch& batch, const BPath& file, const MadeFrom& cloudInputs, bool recordNamedInputsAtStart,
                    TaskProgress* progress, const std::function<bool()>& save) {
  MvsWorkFolderClaim claim(cloudWorkFolder(batch, file));
  if (!claim.acquire(progress, denseStepRunnerSettings(), "The dense point cloud " + quotedPathForLog(file),
                     "write it"))
    return false;
  if (!recordNamedInputsAtStart && cloudRecordNames(batch, cloudInputs) && entryExists(file)) {
    LOG_INFO("The dense point cloud " << quotedPathForLog(file)
                                      << " was written by another run from this run's inputs meanwhile: using it");
    batch.endDenseRun(file);
    return true;
  }
  if (!recordCloudUnfinished(file, cloudInputs)) return false;
  if (denseCloudWritingHook()) denseCloudWritingHook()(file);
  if (!save() || !recordCloudInputs(file, cloudInputs)) return false;
  batch.endDenseRun(file);
  return true;
}

bool useSparsePoints(Batch& batch, const MadeFrom& cloudInputs) {
  const BPath file = denseFileAs(batch, ".ply");
  LOG_INFO("Using Sparse Point Cloud for Dense Point Cloud" << quotedPathForLog(file));
  if (batch.scene->getNumTiePoints() == 0) {
    LOG_ERROR("The scene has no tie point to use as the dense point cloud: nothing saved");
    return false;
  }
  if (!batch.denseLayer) batch.denseLayer = newDenseLayer();
  batch.denseLayer->setFilename(file);
  const Eigen::Vector3d sceneOffset = batch.scene ? batch.scene->offset() : Eigen::Vector3d::Zero();
  batch.denseLayer->updateFeatures(batch, &sceneOffset, 0, batch.options.sfm.inlier_threshold);
  if (pointCount(batch.denseLayer.get()) == 0) {
    LOG_ERROR("No tie point of the scene passed into the dense point cloud: nothing saved");
    return false;
  }
  LOG_INFO("Saving " << quotedPathForLog(file));
  if (!ensureDirectoryExists(file.parent_path()) || !recordCloudUnfinished(file, cloudInputs)) return false;
  if (!batch.denseLayer->savePly(file, nullptr)) {
    LOG_ERROR("Saving " << quotedPathForLog(file));
    return false;
  }
  if (!recordCloudInputs(file, cloudInputs)) return false;
  batch.endDenseRun(file);
  return true;
}

// The image-list numbers of the run's photos (the estimated cameras, or
// those of the mask), as the parts' options files name their references.
std::vector<size_t> runImageIndices(const Scene& scene, const CameraMask* mask) {
  std::vector<size_t> cameras;
  scene.getEstimatedCameraIndicesInSet(cameras, mask);
  std::vector<size_t> rank;
  scene.makeEstimatedCameraIndexMap(rank);
  std::vector<size_t> indices;
  for (size_t camera : cameras) indices.push_back(rank[camera]);
  return indices;
}

// Who holds a part, as the log names a claim's owner.
std::string holderText(const HeldMvsPart& part) {
  std::ostringstream text;
  if (part.state == ProcessClaimOwnerState::OtherHost)
    text << "host " << part.owner.host << ", process " << part.owner.pid;
  else
    text << "process " << part.owner.pid << " of this host";
  return text.str();
}

// A work folder whose parts were made with other options than the run's
// (the options changed since a run was killed or failed), or from another
// scene (its record differs from today's: the cameras moved, the offset
// changed, the photos were undistorted again), finished or not: its parts
// would give a cloud of the old options or scene, and a part the matcher
// refused would fail every resume. It is removed and made again (one WARN
// naming what changed; INFO when the run told it already, naming its
// cloud), unless another run still holds one of its parts, which it would
// pull from under that run: then ERROR and false. False also when it
// cannot be removed.
bool startAgainWorkOfOtherInputs(const Batch& batch, const BPath& workFolder, const CameraMask* mask,
                                 const MadeFrom& workInputs, bool alreadyTold) {
  std::error_code error;
  if (!fs::is_directory(workFolder, error)) return true;
  const std::vector<std::string> changes =
      mvsWorkFolderOptionChanges(workFolder, batch.options.mvs, runImageIndices(*batch.scene, mask));
  std::vector<std::string> sceneChanges;
  std::string recordFault;
  if (const std::optional<MadeFrom> before = readMadeFrom(mvsWorkFolderRecordFile(workFolder))) {
    sceneChanges = changedInputs(*before, workInputs);
    recordFault = recordFaultText(mvsWorkFolderRecordFile(workFolder), *before);
  }
  if (changes.empty() && sceneChanges.empty()) return true;
  std::string changed;
  for (const std::string& change : changes) changed += (changed.empty() ? "" : "; ") + change;
  const std::string otherOptions = changed.empty() ? std::string() : " and with other options (" + changed + ")";
  const std::string made = sceneChanges.empty() ? "with other options than this run's (" + changed + ")"
                           : recordFault.empty()
                               ? "from other " + describeInputs(sceneChanges) + " than this run's" + otherOptions
                               : "from unknown inputs (" + recordFault + ")" + otherOptions;
  const std::vector<HeldMvsPart> held = mvsPartsHeldByOtherRuns(workFolder);
  if (!held.empty()) {
    LOG_ERROR("The dense work folder " << quotedPathForLog(workFolder) << " was made " << made << " and its part "
                                       << quotedPathForLog(held.front().partFolder) << " is held by "
                                       << holderText(held.front()) << " (claim file "
                                       << quotedPathForLog(held.front().claimFile)
                                       << "): nothing was made. Run the step under another name, or with the "
                                       << (sceneChanges.empty() ? "options" : "scene and options")
                                       << " of that run; if that run has ended, delete its claim files first");
    return false;
  }
  if (alreadyTold)
    LOG_INFO("The dense work folder " << quotedPathForLog(workFolder) << " was made " << made
                                      << ": starting it again");
  else
    LOG_WARN("The dense work folder " << quotedPathForLog(workFolder) << " was made " << made
                                      << ": starting it again");
  return removeMvsWorkFolder(workFolder);
}

// The inputs the cloud's record came to hold after its first form: a
// record without them says nothing of them (recordFaultText).
const std::vector<std::string> kCloudInputsAddedLater{"tie points"};

// The dense work's inputs and the cloud's "options" (see denseCloudInputs),
// and, for a matcher run over only some of the placed photos (`mask`, "Use
// only selected cameras"), kSelectedCamerasInput: the photos the run used.
// The options are written over every placed photo, so that they do not
// depend on a selection, which the project does not keep.
MadeFrom withCloudOptions(const Batch& batch, MadeFrom inputs, const CameraMask* mask) {
  if (!batch.scene) return inputs;
  const MvsOptions& mvs = batch.options.mvs;
  const std::vector<size_t> placed = runImageIndices(*batch.scene, nullptr);
  std::string options;
  for (const std::string& line : mvsOptionsLines(mvs, placed)) options += line + "\n";
  options += "usePatchFile " + std::to_string(int(mvs.usePatchFile)) + "\nuseNoiseReduction " +
             std::to_string(int(mvs.useNoiseReduction)) + "\nuseSparse " + std::to_string(int(mvs.useSparse)) + "\n";
  inputs.add("options", fingerprintOfText(options));
  // A cloud of the sparse points is the tie points themselves, whatever the
  // selection.
  if (mvs.useSparse) {
    inputs.add("tie points", tiePointsFingerprint(*batch.scene));
    return inputs;
  }
  if (!mask) return inputs;
  const std::vector<size_t> used = runImageIndices(*batch.scene, mask);
  if (used == placed) return inputs;
  std::string photos = "timages " + std::to_string(used.size());
  for (size_t index : used) photos += " " + std::to_string(index);
  inputs.add(kSelectedCamerasInput, fingerprintOfText(photos));
  return inputs;
}

// A cloud file of the run (".ply" or ".patch") made from other inputs than
// today's: WARN naming it and what changed; true when told.
bool tellCloudOfOtherInputs(const Batch& batch, const MadeFrom& cloudInputs) {
  for (const char* extension : {".ply", ".patch"}) {
    const BPath cloud = denseFileAs(batch, extension);
    if (!entryExists(cloud)) continue;
    const std::optional<MadeFrom> before = readMadeFrom(densePointCloudRecordFile(cloud));
    if (!before) continue;
    const std::vector<std::string> changed = changedInputs(*before, cloudInputs);
    if (changed.empty()) continue;
    if (const std::string fault =
            recordFaultText(densePointCloudRecordFile(cloud), *before, cloudInputs, kCloudInputsAddedLater);
        !fault.empty())
      LOG_WARN("The dense point cloud " << quotedPathForLog(cloud) << " is not used (" << fault
                                        << "): making it again");
    else
      LOG_WARN("The dense point cloud " << quotedPathForLog(cloud) << " was made from other " << describeInputs(changed)
                                        << " than this run's: making it again");
    return true;
  }
  return false;
}

// Partitions the cameras and writes every part folder, then
// "folders_all_made". False (after an ERROR) when any of it fails.
bool prepareWorkFolders(Batch& batch, const BPath& workFolder, const CameraMask* mask) {
  const Scene& scene = *batch.scene;
  std::vector<size_t> cameras;
  scene.getEstimatedCameraIndicesInSet(cameras, mask);
  ViewGraph graph;
  buildViewGraph(graph, scene, cameras);
  std::vector<size_t> rank;
  scene.makeEstimatedCameraIndexMap(rank);

  std::vector<std::vector<size_t>> parts;
  const BPath temp = batch.getTempFolder();
  if (!ensureDirectoryExists(temp) || !partitionViewGraph(graph, kCamerasPerPart, temp, parts)) {
    LOG_ERROR("Partioning scene. Probably because pmetis.exe was not found in you PATH");
    return false;
  }
  LOG_INFO("Partitioned into " << parts.size() << " mvs parts");

  for (size_t p = 0; p < parts.size(); ++p) {
    const int part = int(p + 1);
    std::vector<size_t> images;
    Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
    for (size_t node : parts[p]) {
      const size_t camera = cameras[node];
      images.push_back(rank[camera]);
      centroid += scene.cameras()[camera].getCentre();
    }
    if (!images.empty()) centroid /= double(images.size());
    LOG_INFO("Dense part " << part << ": " << images.size() << (images.size() == 1 ? " photo" : " photos"));

    const BPath folder = mvsPartFolder(workFolder, part);
    if (std::string why; !ensureDirectoryExists(folder, why)) {
      LOG_ERROR("Can not create " << quotedPathForLog(folder) << ": " << why);
      return false;
    }
    if (!batch.writeMvsOptionsFile(folder / mvsOptionsFileName(part), images)) return false;
    if (!writeOffsetFile(folder / "offset.txt", centroid)) return false;
    const Eigen::Vector3d shift = -centroid;
    if (!scene.exportBundlerFile(folder / "cameras.out", &shift, true, false)) return false;
  }
  if (std::string why; !ensureDirectoryExists(workFolder / "folders_all_made", why)) {
    LOG_ERROR("Can not create " << quotedPathForLog(workFolder / "folders_all_made") << ": " << why);
    return false;
  }
  return true;
}

// The offset of part `part` in layer coordinates; nothing (after a WARN) when
// its "offset.txt" cannot be read.
std::optional<Eigen::Vector3d> partLayerOffset(const Batch& batch, const BPath& workFolder, int part) {
  const BPath file = mvsPartFolder(workFolder, part) / "offset.txt";
  Eigen::Vector3d offset;
  if (!readOffsetFile(file, offset.x(), offset.y(), offset.z())) {
    LOG_WARN("Could not read the offset " << quotedPathForLog(file) << "; leaving the part out");
    return std::nullopt;
  }
  return offset + batch.scene->offset() - globalOffsetOrZero();
}

BPath patchFileOf(BPath result) { return result.replace_extension(".patch"); }

struct LoadedParts {
  size_t read = 0;    // the parts whose files were read
  size_t points = 0;  // their points
};

// Reads every part into the dense layer. A part without a point counts as
// read but leaves the layer alone, so that a run that made no point leaves
// the layer as it was. In patch mode the blank patch layer replaces the dense
// layer at the first part with points (`makePatchLayer`, false when it
// could not be made).
LoadedParts loadParts(Batch& batch, const BPath& workFolder, const std::vector<BPath>& results, bool patchVariant,
                      const std::function<bool()>& makePatchLayer) {
  LoadedParts loaded;
  std::shared_ptr<LayerMvsPoints> patchLayer;
  for (size_t k = 0; k < results.size(); ++k) {
    const std::optional<Eigen::Vector3d> offset = partLayerOffset(batch, workFolder, int(k + 1));
    if (!offset) continue;
    if (patchVariant) {
      const BPath patch = patchFileOf(results[k]);
      std::shared_ptr<LayerMvsPoints> part = LayerMvsPoints::createFromPatchFile(patch, false, false, &*offset);
      if (!part) {
        LOG_WARN("Could not load " << quotedPathForLog(patch));
        continue;
      }
      const size_t points = pointCount(part.get());
      if (points > 0 && !patchLayer) {
        if (!makePatchLayer()) return loaded;
        patchLayer = std::dynamic_pointer_cast<LayerMvsPoints>(batch.denseLayer);
      }
      if (points > 0 && !patchLayer->copyFrom(part.get())) {
        LOG_WARN("Could not load " << quotedPathForLog(patch));
        continue;
      }
      ++loaded.read;
      loaded.points += points;
      continue;
    }
    osg::ref_ptr<osg::Geode> geode = readDensePartPly(results[k], *offset);
    if (!geode) {
      LOG_WARN("Could not load " << quotedPathForLog(results[k]));
      continue;
    }
    const osg::Geometry* geometry = geode->getNumDrawables() > 0 ? geode->getDrawable(0)->asGeometry() : nullptr;
    const osg::Array* vertices = geometry ? geometry->getVertexArray() : nullptr;
    const size_t points = vertices ? vertices->getNumElements() : 0;
    if (points == 0) {
      ++loaded.read;
      continue;
    }
    if (loaded.points == 0) {
      // The first part with points replaces what the layer held.
      if (!batch.denseLayer) batch.denseLayer = newDenseLayer();
      if (!batch.denseLayer->setFromLoadedGeode(geode.get())) {
        LOG_WARN("Could not load " << quotedPathForLog(results[k]));
        continue;
      }
    } else {
      LayerPointCloud part(geode, false, true);
      batch.denseLayer->copyFrom(&part);
    }
    ++loaded.read;
    loaded.points += points;
  }
  return loaded;
}

}  // namespace

// Whether the matcher's options lie within their limits (OptionLimits.h)
// and a point can be seen in as many photos as minNumImages asks: a run that
// asks more than the photos it matches makes no point. One ERROR naming the
// option when not.
bool denseOptionsAdmitted(const Batch& batch) {
  const MvsOptions& mvs = batch.options.mvs;
  const std::pair<const char*, double> values[] = {
      {"level", double(mvs.level)},       {"csize", double(mvs.csize)},
      {"threshold", mvs.threshold},       {"wsize", double(mvs.wsize)},
      {"minNumImages", double(mvs.minNumImages)}, {"maxAngle", mvs.maxAngle},
      {"quad", mvs.quad},
  };
  for (const auto& [key, value] : values)
    if (!stepAdmitsOption("mvs", key, value)) return false;
  std::shared_ptr<CameraMask> mask;
  if (mvs.useOnlySelectedCameras) mask = batch.scene->getSelectedCameraMask();
  std::vector<size_t> cameras;
  batch.scene->getEstimatedCameraIndicesInSet(cameras, mask.get());
  if (mvs.minNumImages <= cameras.size()) return true;
  LOG_ERROR("The option mvs.minNumImages = " << mvs.minNumImages << " asks for more photos than the "
                                             << cameras.size() << " placed photos of the dense run; nothing was made");
  return false;
}

MvsRunnerSettings& denseStepRunnerSettings() {
  static MvsRunnerSettings settings;
  return settings;
}

bool runDensePointCloud(Batch& batch, TaskProgress* progress, std::vector<BPath>* unreadablePhotos) {
  if (!batch.scene) return false;
  const BPath tilesFolder = batch.getMvsFolder() / "MvsTiles";
  std::error_code error;
  if (fs::is_directory(tilesFolder, error)) {
    if (!loadTiles(batch, tilesFolder)) return false;
    // Nothing was written: the project keeps the dense file it had.
    batch.endDenseRun(std::nullopt);
    return true;
  }
  // What the cloud is made from, as the run starts (scene commands wait
  // for the step); a cloud of other inputs is made again, and says so.
  std::shared_ptr<CameraMask> mask;
  if (batch.options.mvs.useOnlySelectedCameras) mask = batch.scene->getSelectedCameraMask();
  const MadeFrom workInputs = denseWorkInputs(batch);
  const MadeFrom cloudInputs = withCloudOptions(batch, workInputs, mask.get());
  // A cloud that another run is writing now is judged once it is written:
  // its unfinished record is no stopped run's. One that it writes from this
  // run's inputs is taken as this run's when this run comes to write it.
  const bool recordNamedInputsAtStart = cloudRecordNames(batch, cloudInputs);
  if (!waitWhileCloudIsWritten(batch, denseFileAs(batch, ".ply"), progress)) return false;
  const bool cloudTold = tellCloudOfOtherInputs(batch, cloudInputs);
  if (batch.options.mvs.useSparse) return useSparsePoints(batch, cloudInputs);
  if (!denseOptionsAdmitted(batch)) return false;

  const BPath workFolder = batch.getMvsFolder() / batch.getDensePointCloudStem();
  MvsRunnerSettings settings = denseStepRunnerSettings();
  removeAbandonedMvsWorkFolders(batch.getMvsFolder());
  // Runs that share the project decide about W, remove it and prepare it
  // one at a time: the others find it made from their inputs and share its
  // parts, instead of removing it from under the run that makes it again.
  MvsWorkFolderClaim claim(workFolder);
  if (!claim.acquire(progress, settings)) return false;
  // A resume continues only work made with the run's options, from today's scene.
  if (!startAgainWorkOfOtherInputs(batch, workFolder, mask.get(), workInputs, cloudTold)) return false;
  if (std::string why; !ensureDirectoryExists(workFolder, why)) {
    LOG_ERROR("Can not create " << quotedPathForLog(workFolder) << ": " << why);
    return false;
  }
  // A new work folder, or one of a run before records were kept (taken as
  // made from today's scene), gets its record before its parts.
  if (!readMadeFrom(mvsWorkFolderRecordFile(workFolder)) &&
      !writeMadeFrom(mvsWorkFolderRecordFile(workFolder), workInputs))
    return false;
  // What writers of a run that died left in the step's own files (the part
  // folders are cleaned by the runner that claims them).
  removeStaleTemporaryFiles(workFolder);
  removeStaleTemporaryFiles(batch.getDenseRunFile().parent_path());
  const BPath imageList = workFolder / "image_list_msfm.txt";
  if (!pathExists(imageList) &&
      !batch.scene->saveMvsImageList(imageList, pathToString(batch.getUndistortedFolder().filename())))
    return false;

  if (pathExists(workFolder / "folders_all_made")) {
    releaseAbandonedMvsClaims(workFolder);
  } else if (!prepareWorkFolders(batch, workFolder, mask.get())) {
    return false;
  }
  claim.release();

  // A damaged undistorted photo fails the matcher on every run: the step
  // makes it again (and says so) when the caller takes such photos.
  std::vector<BPath> photosToMakeAgain;
  if (unreadablePhotos) {
    settings.photosMadeAgain = [&photosToMakeAgain](const std::vector<BPath>& photos) {
      photosToMakeAgain = photos;
      return true;
    };
  }
  std::vector<BPath> results;
  const bool usePatchFile = batch.options.mvs.usePatchFile;
  const auto runFreeParts = [&] { return runMvsWorkFolders(usePatchFile, workFolder, results, progress, settings); };
  if (!runFreeParts() || !waitForMvsWorkFoldersToFinish(workFolder, progress, settings, runFreeParts)) {
    // Those of the parts left go to the step with those of the part that
    // failed, so that one undistortion makes them all.
    if (unreadablePhotos && !(progress && progress->isCanceled())) {
      *unreadablePhotos = unreadableMvsPhotos(workFolder);
      for (const BPath& photo : photosToMakeAgain)
        if (std::find(unreadablePhotos->begin(), unreadablePhotos->end(), photo) == unreadablePhotos->end())
          unreadablePhotos->push_back(photo);
    }
    return false;
  }

  const bool patchVariant = usePatchFile && !results.empty() && pathExists(patchFileOf(results.front()));
  if (patchVariant) LOG_INFO("Try loading patch file " << quotedPathForLog(patchFileOf(results.front())));
  bool patchLayerMade = true;
  const auto makePatchLayer = [&batch, &patchLayerMade] {
    callSlotInMainThreadBlocking(&batch, "createBlankMvsPointLayer");
    patchLayerMade = bool(std::dynamic_pointer_cast<LayerMvsPoints>(batch.denseLayer));
    return patchLayerMade;
  };
  const LoadedParts loaded = loadParts(batch, workFolder, results, patchVariant, makePatchLayer);
  if (!patchLayerMade) return false;
  if (loaded.read == 0) {
    LOG_ERROR("No part of the dense point cloud in " << quotedPathForLog(workFolder)
                                                     << " could be read; nothing saved");
    return false;
  }
  if (loaded.points == 0) {
    // Every part is done and empty: kept, a later run would take them as
    // done with the options that made nothing. Removed, the next run
    // prepares and matches them again with the project's options.
    const MvsOptions& mvs = batch.options.mvs;
    LOG_ERROR("The dense matcher reconstructed no point in " << quotedPathForLog(workFolder) << " ("
                                                              << results.size()
                                                              << (results.size() == 1 ? " part" : " parts")
                                                              << "); nothing saved. Check the dense options "
                                                              << "(minNumImages " << mvs.minNumImages
                                                              << ", threshold " << mvs.threshold << ", level "
                                                              << mvs.level << ", csize " << mvs.csize
                                                              << ", maxAngle " << mvs.maxAngle
                                                              << ") and the undistorted photos, then run the step "
                                                              << "again");
    removeMvsWorkFolder(workFolder);
    return false;
  }
  const BPath file = denseFileAs(batch, patchVariant ? ".patch" : ".ply");
  batch.denseLayer->setFilename(file);

  if (batch.options.mvs.useNoiseReduction) {
    // The step's own cleaning: the noisy points go although a step runs.
    std::optional<LayerMvsPoints::StepDeletion> ownEdit;
    if (auto points = std::dynamic_pointer_cast<LayerMvsPoints>(batch.denseLayer)) ownEdit.emplace(*points);
    batch.applySmart3dSmoothing();
  }

  if (pointCount(batch.denseLayer.get()) == 0) {
    LOG_ERROR("The noise reduction removed every point of the dense point cloud: nothing saved; run the step "
              "again without useNoiseReduction");
    return false;
  }
  if (std::string why; !ensureDirectoryExists(file.parent_path(), why)) {
    LOG_ERROR("Can not create " << quotedPathForLog(file.parent_path()) << ": " << why);
    return false;
  }
  const Eigen::Vector3d worldOffset = globalOffsetOrZero();
  return writeCloudOnce(batch, file, cloudInputs, recordNamedInputsAtStart, progress, [&] {
    if (patchVariant) {
      LOG_INFO("Saving patch file: " << quotedPathForLog(file));
      return std::static_pointer_cast<LayerMvsPoints>(batch.denseLayer)->savePatchFile(file, &worldOffset);
    }
    LOG_INFO("Saving " << quotedPathForLog(file));
    return batch.denseLayer->saveAs(file, ".ply", worldOffset);
  });
}

MadeFrom denseWorkInputs(const Batch& batch) {
  MadeFrom inputs;
  if (!batch.scene) return inputs;
  const Eigen::Vector3d offset = batch.scene->offset();
  inputs.add("cameras", camerasFingerprint(*batch.scene));
  inputs.add("offset", fingerprintOfText(std::string_view(reinterpret_cast<const char*>(offset.data()),
                                                          sizeof(double) * 3)));
  std::vector<std::string> undistortion;
  for (const auto& [name, fingerprint] : batch.undistortionInputs().inputs) {
    undistortion.push_back(name);
    undistortion.push_back(fingerprint);
  }
  inputs.add("undistorted photos", combineFingerprints(undistortion));
  return inputs;
}

MadeFrom denseCloudInputs(const Batch& batch) { return withCloudOptions(batch, denseWorkInputs(batch), nullptr); }

BPath densePointCloudRecordFile(const BPath& cloud) { return madeFromFileOf(cloud); }

std::string densePointCloudRecordFault(const Batch& batch) {
  const BPath record = densePointCloudRecordFile(batch.getDensePointCloudFile());
  const std::optional<MadeFrom> before = readMadeFrom(record);
  return before ? recordFaultText(record, *before, denseCloudInputs(batch), kCloudInputsAddedLater) : std::string();
}

std::vector<std::string> Batch::densePointCloudChanges() const {
  const BPath cloud = getDensePointCloudFile();
  if (!scene || !entryExists(cloud)) return {};
  std::optional<MadeFrom> before = readMadeFrom(densePointCloudRecordFile(cloud));
  if (!before) return {};
  // The photos a run of selected cameras used are the cloud's own: no
  // selection outlives the session to compare them with. A run tells them.
  auto& inputs = before->inputs;
  inputs.erase(std::remove_if(inputs.begin(), inputs.end(),
                              [](const auto& input) { return input.first == kSelectedCamerasInput; }),
               inputs.end());
  return changedInputs(*before, denseCloudInputs(*this));
}

bool Batch::doDensePointCloud() {
  // Refused here, so that a refusal touches no layer.
  if (refuseWhileStepRuns()) return false;
  // The run fills a layer of its own in the dense slot. The layer the slot
  // held stays as it was: a run that fails or is cancelled gives it back to
  // the slot (unless the user closed it meanwhile) and leaves no layer of
  // its own behind; a run that ends well releases it from the slot, and a
  // listed one stays listed.
  const std::shared_ptr<LayerPointCloud> previous = denseLayer;
  const bool previousListed = isListedLayer(previous);
  bool bodyResult = false;
  bool cancelled = false;
  std::vector<BPath> unreadablePhotos;
  bool undistortedAgain = false;
  ProcessingStep step;
  step.title = "Dense Points (Step 2/2)";
  step.checkForQuitting = false;
  step.prepare = [this] { denseLayer = newDenseLayer(); };
  step.start = [this, &bodyResult, &cancelled, &unreadablePhotos, &undistortedAgain](BackgroundProcess& process) {
    // Also a cancel that comes before the body starts (which then skips it).
    QObject::connect(&process, &BackgroundProcess::finished, [&cancelled](bool canceled) { cancelled = canceled; });
    return process.startFunction(
        *this,
        [&bodyResult, &unreadablePhotos, &undistortedAgain](TaskProgress* progress, Batch& batch) {
          // Photos are made again once: a run after that names them.
          bodyResult = runDensePointCloud(batch, progress, undistortedAgain ? nullptr : &unreadablePhotos);
        },
        "Dense Points (Step 2/2)", 1);
  };
  // The body's result: a cancel that comes once the body has ended changes
  // nothing of what it made.
  runProcessingStep(step);
  bool ok = bodyResult;
  cancelled = cancelled && !ok;
  // Undistorted photos the matcher cannot read are made again, and the parts
  // left run once more (the parts done are kept).
  const auto workFolder = [this] { return getMvsFolder() / getDensePointCloudStem(); };
  if (!ok && !cancelled && !unreadablePhotos.empty() &&
      undistortAgain(unreadablePhotos, workFolder() / "image_list_msfm.txt")) {
    undistortedAgain = true;
    bodyResult = false;
    runProcessingStep(step);
    ok = bodyResult;
    cancelled = cancelled && !ok;
  }
  if (cancelled) {
    const BPath folder = workFolder();
    LOG_WARN("The dense point cloud run \"" << pathToString(folder.filename()) << "\" was cancelled; the parts it "
                                            << "finished are kept in " << quotedPathForLog(folder)
                                            << " for the next run under that name");
  }
  const bool previousKept = previous && (!previousListed || isListedLayer(previous));
  BatchHost& host = batchHost();
  if (!ok) {
    denseLayer = previousKept ? previous : nullptr;
    host.checkForQuitting();
    return false;
  }
  // The body records the dense file it wrote, in the format it wrote (the
  // dense dialog proposes ".patch"); a project reopened later looks for the
  // file under the name its project file holds.
  saveProjectFile();
  // A plain point layer the slot held takes the written cloud in its place,
  // so that it is listed once however often the step runs; a patch layer,
  // and a cloud that was not written (the tiles), come beside it.
  if (previousKept && denseLayer != previous && isPlainPointLayer(*previous) && isPlainPointLayer(*denseLayer) &&
      !denseLayer->isModified() && previous->setFromLoadedGeode(denseLayer->getNode()->asGeode())) {
    previous->setFilename(denseLayer->getFilename());
    previous->clearModified();
    denseLayer = previous;
  }

  if (denseLayer && host.showDenseCloud()) {
    LOG_INFO("Making MvsLayer visible");
    if (!isListedLayer(denseLayer)) pointCloudHost().addLayer(denseLayer, true);
  }
  host.hideAllLayersExcept(denseLayer);
  host.checkForQuitting();
  return true;
}

bool Batch::undistortImagesAndDoDensePointCloud() {
  if (!doDensePointCloudDialog()) return false;
  if (undistortImages() && doDensePointCloud()) return true;
  // The dialog's dense file went into the project file before the run, so
  // that helpers on other machines find the run's work folder; a run that
  // failed without writing it leaves the project the dense file it had.
  if (!options.mvs.FinishedDensePointCloudFile.empty()) {
    endDenseRun(std::nullopt);
    saveProjectFile();
  }
  return false;
}

bool Batch::revertDensePointCloudLayer() {
  if (!densePointCloudFileExists()) return false;
  batchHost().removeLayer(denseLayer);
  denseLayer.reset();
  return doDensePointCloud();
}

namespace {

// The work folder's name of a run's file; empty when the stem is no plain name.
std::string workFolderStem(const BPath& runFile) {
  const std::string stem = pathToString(runFile.stem());
  return stem.empty() || stem == "." || !isPlainName(stem) ? std::string() : stem;
}

}  // namespace

std::string Batch::getDensePointCloudStem() const {
  const std::string stem = workFolderStem(getDenseRunFile());
  if (stem.empty()) {
    LOG_WARN("The dense point cloud file " << quotedPathForLog(getDenseRunFile())
                                           << " names no work folder; using \"DensePointCloud\"");
    return "DensePointCloud";
  }
  return stem;
}

namespace {

// The work folder of the run's file `run` as unfinishedDenseRun looks at it.
BPath runWorkFolder(const Batch& batch, const BPath& run) {
  const std::string stem = workFolderStem(run);
  return batch.getMvsFolder() / (stem.empty() ? std::string("DensePointCloud") : stem);
}

}  // namespace

std::optional<BPath> Batch::unfinishedDenseRun() const {
  const BPath run = getDenseRunFile();
  if (!options.mvs.FinishedDensePointCloudFile.empty()) return run;
  // A run under the project's own dense file (the runner's, or one under the
  // same name): its work folder tells.
  const BPath workFolder = runWorkFolder(*this, run);
  std::error_code error;
  if (!fs::is_directory(workFolder, error)) return std::nullopt;
  if (isMvsWorkFolderComplete(workFolder) && pathExists(run)) return std::nullopt;
  return run;
}

std::optional<std::string> Batch::unfinishedDenseRunHolder() const {
  const std::optional<BPath> run = unfinishedDenseRun();
  if (!run) return std::nullopt;
  const std::vector<HeldMvsPart> held = mvsPartsHeldByOtherRuns(runWorkFolder(*this, *run));
  if (held.empty()) return std::nullopt;
  return holderText(held.front());
}

void Batch::reportUnfinishedDenseRun() const {
  const std::optional<BPath> run = unfinishedDenseRun();
  if (!run) return;
  const std::string name = pathToString(run->stem());
  const BPath dense = getDensePointCloudFile();
  std::ostringstream kept;
  if (pathExists(dense))
    kept << "the project shows its dense point cloud " << quotedPathForLog(dense) << " meanwhile";
  else
    kept << "the project has no dense point cloud yet";
  const BPath workFolder = runWorkFolder(*this, *run);
  // A part claimed by a run that may still be working: on another machine
  // sharing the folder, or in another process of this one.
  const std::vector<HeldMvsPart> held = mvsPartsHeldByOtherRuns(workFolder);
  if (!held.empty()) {
    const HeldMvsPart& first = held.front();
    LOG_WARN("A dense point cloud run is running elsewhere: \""
             << name << "\" (work folder " << quotedPathForLog(workFolder) << "): its part "
             << quotedPathForLog(first.partFolder) << " is held by " << holderText(first) << " since "
             << claimTimeText(first.claimedAt) << " (claim file " << quotedPathForLog(first.claimFile) << ")"
             << (held.size() > 1 ? " with " + std::to_string(held.size() - 1) + " more parts" : std::string())
             << "; " << kept.str() << ". It is not resumed here: if that run has ended, delete its claim files, "
             << "then generate the dense point cloud again under the name \"" << name << "\"");
    return;
  }
  LOG_WARN("A dense point cloud run is unfinished: \"" << name << "\" (work folder "
                                                       << quotedPathForLog(getMvsFolder() / name) << ") did not "
                                                       << "finish; " << kept.str() << ". To resume it, generate "
                                                       << "the dense point cloud again under the name \"" << name
                                                       << "\" (Generate Dense Point Cloud proposes it)");
}

void Batch::setDensePointCloudExtension(const std::string& extension) {
  BPath file = options.mvs.DensePointCloudFile;
  file.replace_extension(extension);
  options.mvs.DensePointCloudFile = file;
}

bool Batch::writeMvsOptionsFile(const BPath& path, const std::vector<size_t>& imageIndices) const {
  return ::writeMvsOptionsFile(path, options.mvs, imageIndices);
}

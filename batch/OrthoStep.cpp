// The ortho command: the ortho options, the per-photo bits rendered in the
// background, then combining, the mosaic and the results question in the
// GUI thread.

#include "batch/OrthoStep.h"

#include "batch/Batch.h"
#include "batch/BatchHost.h"
#include "batch/DensePointCloud.h"
#include "batch/FrameLessDefaults.h"
#include "batch/OrthoImageType.h"
#include "batch/OrthosRequest.h"
#include "batch/ProcessingStep.h"
#include "batch/ProductClaim.h"
#include "batch/ProductRecords.h"
#include "camera/SceneCamera.h"
#include "camera/Undistorter.h"
#include "core/FileUtils.h"
#include "core/FingerprintMemo.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/OptionLimits.h"
#include "core/PlainName.h"
#include "core/PromptService.h"
#include "core/ReplacingFile.h"
#include "core/StringConversions.h"
#include "core/widgets/BackgroundProcess.h"
#include "pointcloud/LayerPointCloud.h"
#include "products/OrthoBitFiles.h"
#include "products/OrthoBitSize.h"
#include "products/OrthoRendering.h"
#include "scene/CameraToGroundDistance.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

namespace {

// Names become folders and files inside the results folder.
bool isUsableName(const QString& name, const char* key) {
  if (!name.isEmpty() && isPlainName(name.toStdString())) return true;
  LOG_WARN("The " << key << " \"" << name.toStdString() << "\" is not a plain file name: nothing was made");
  return false;
}

// The answer is checked whole before anything of it is stored.
bool isUsableAnswer(const OrthosAnswer& answer) {
  if (!isUsableName(answer.mosaicName, "mosaic name")) return false;
  if (!isUsableName(answer.outputFolderName, "output folder name")) return false;
  const auto tooSmall = [](const char* key, double value) {
    return !std::isfinite(value) || optionLimit("output", key).isTooSmall(value);
  };
  if (tooSmall("tiled_orthos_res", answer.tiledResolution) || tooSmall("tile_size", answer.tileSize)) {
    LOG_WARN("The ortho pixel size " << answer.tiledResolution << " and tile size " << answer.tileSize
                                     << " must be positive numbers: nothing was made");
    return false;
  }
  if (answer.downSampleNTimes < 0 || answer.renderType < 0) {
    LOG_WARN("The mosaic halvings " << answer.downSampleNTimes << " and the image type " << answer.renderType
                                    << " must not be negative: nothing was made");
    return false;
  }
  // Beyond their most values (OptionLimits.h) the steps cannot work.
  return stepAdmitsOption("output", "tiled_orthos_res", answer.tiledResolution) &&
         stepAdmitsOption("output", "tile_size", answer.tileSize) &&
         stepAdmitsOption("output", "downSampleNTimes", answer.downSampleNTimes) &&
         stepAdmitsOption("output", "currentRenderType", answer.renderType);
}

// What the ortho dialog writes when accepted: the step renders at the tile
// pixel size, and no summary is made.
void storeAnswer(const OrthosAnswer& answer, OutputOptions& output) {
  output.sharpen_orthos = answer.sharpen;
  output.do_summary_ortho = false;
  output.orthoFileType = answer.fileType;
  output.do_tiled_orthos = true;
  output.tiled_orthos_res = answer.tiledResolution;
  output.tile_size = answer.tileSize;
  output.tileMesh = answer.tileMesh;
  output.doMosaic = answer.doMosaic;
  output.trimMosaic = answer.trimMosaic;
  output.showMosaicOverlay = answer.showMosaicOverlay;
  output.currentMosaicName = answer.mosaicName;
  output.downSampleNTimes = answer.downSampleNTimes;
  output.currentRenderType = answer.renderType;
  output.currentOutputFolderName = qStringToPath(answer.outputFolderName);
}

}  // namespace

OrthoRenderingResult runOrthos(TaskProgress* progress, Batch& batch) {
  LOG_INFO("Do Orthos");
  const std::shared_ptr<LayerPointCloud> mesh = batch.mFinalMeshLayer;
  if (!mesh) {
    LOG_WARN("Need to have created the smoothed grid layer first");
    OrthoRenderingResult nothing;
    nothing.photos = nothing.missing = batch.scene->getNumEstimatedCameras();
    return nothing;
  }
  const osg::Vec3Array* vertices = mesh->getVertices();
  const osg::DrawElementsUInt* triangles = mesh->getPrimitiveSet(GL_TRIANGLES);
  const size_t vertexCount = vertices ? vertices->size() : 0;
  const size_t indexCount = triangles ? triangles->size() : 0;
  return renderOrthos(*batch.scene, vertexCount ? (*vertices)[0].ptr() : nullptr, vertexCount,
                      indexCount ? &(*triangles)[0] : nullptr, indexCount, batch.getUndistortedFolder(),
                      batch.getOrthoResolutionFolder(), batch.getOrthoResolution(),
                      batch.options.output.currentRenderType, progress, batch.getSceneOffset(),
                      batch.getSpatialReferenceWkt());
}

namespace {

// The bits of the rendered image type whose files are all there.
size_t countRenderedBits(const Batch& batch, size_t& photos) {
  photos = 0;
  size_t rendered = 0;
  const BPath folder = batch.getOrthoResolutionFolder();
  const bool withSpatialReference = !batch.getSpatialReferenceWkt().empty();
  for (const SceneCamera& camera : batch.scene->cameras()) {
    if (!camera.estimated || camera.imageType != batch.options.output.currentRenderType) continue;
    ++photos;
    const BPath bit = folder / orthoBitFileName(camera);
    if (isOrthoBitWhole(bit, withSpatialReference)) ++rendered;
  }
  return rendered;
}

// The bits rendered in the step's background process; true when the
// process ran to its end. A run the user cancelled (also before the body
// started) says so, once.
bool renderOrthoBitsOnce(Batch& batch, OrthoRenderingResult& rendered) {
  bool cancelled = false;
  ProcessingStep step;
  step.title = "Orthos 1/3";
  step.clearSideBar = true;
  step.checkForQuitting = false;  // the ortho step checks after its whole chain
  step.prepare = [&batch] {
    // What writers of an earlier run that died left beside the bits.
    const BPath folder = batch.getOrthoResolutionFolder();
    for (const BPath& own : {folder, folder / "thumbnails", folder / "mask"}) removeStaleTemporaryFiles(own);
  };
  step.start = [&batch, &rendered, &cancelled](BackgroundProcess& process) {
    QObject::connect(&process, &BackgroundProcess::finished, [&cancelled](bool canceled) { cancelled = canceled; });
    return process.startFunction(
        batch,
        [&rendered](TaskProgress* progress, Batch& target) { rendered = runOrthos(progress, target); },
        "Orthos 1/3", 1);
  };
  const bool ran = runProcessingStep(step);
  if (!ran && cancelled && batch.scene) {
    size_t photos = 0;
    const size_t bits = countRenderedBits(batch, photos);
    LOG_WARN("The ortho rendering was cancelled; the "
             << batch.scene->getImageType(batch.options.output.currentRenderType) << " ortho bits it finished ("
             << bits << " of " << photos << " photos) are kept in "
             << quotedPathForLog(batch.getOrthoResolutionFolder()) << " for the next run, which renders the others");
  }
  return ran;
}

// Whether the rendering's marker says every bit is there.
bool orthoBitsMarked(const Batch& batch) {
  const std::string typeName = batch.scene->getImageType(batch.options.output.currentRenderType);
  return entryExists(batch.getOrthoResolutionFolder() / (typeName + "_done.txt"));
}

// Whether the undistorted photos are recorded as made from other inputs
// than today's (other intrinsics, other photo files). Photos without a
// record are taken as they are, as the undistortion takes them.
bool undistortedFromOtherInputs(const Batch& batch) {
  const std::optional<MadeFrom> record = readMadeFrom(batch.getUndistortionRecordFile());
  return record && !changedInputs(*record, batch.undistortionInputs()).empty();
}

// Whether an input of the bits' record is one of a photo (orthoBitsMadeFrom):
// any but the surface, the cameras and the options, today's photos and
// those of the record alike.
bool isPhotoInput(const std::string& name) {
  return name != "surface" && name != "cameras" && name != "ortho options";
}

// Whether the bits' record `before` holds no photo while today's inputs
// `now` hold some: a record of the form written before records held the
// photos (orthoBitsMadeFrom), which says nothing of them.
bool madeBeforeRecordsHeldPhotos(const MadeFrom& before, const MadeFrom& now) {
  const auto holdsPhotos = [](const MadeFrom& record) {
    return std::any_of(record.inputs.begin(), record.inputs.end(),
                       [](const auto& input) { return isPhotoInput(input.first); });
  };
  return !holdsPhotos(before) && holdsPhotos(now);
}

// The changed inputs of the bits for a log line, the photos among them as
// "undistorted photos (<count>: <up to three names>)".
std::string describeBitsInputs(const std::vector<std::string>& changed) {
  std::vector<std::string> names;
  std::vector<std::string> photos;
  for (const std::string& name : changed) (isPhotoInput(name) ? photos : names).push_back(name);
  if (!photos.empty())
    names.push_back("undistorted photos (" + std::to_string(photos.size()) + ": " + firstNamesQuoted(photos) + ")");
  return describeInputs(names);
}

// Bits rendered from another surface, other cameras or other options are
// rendered again: their files and the marker go, with one WARN naming what
// changed. When only photos changed (a photo replaced in place), only their
// bits go. The record of today's inputs is written before the first bit,
// so that a run that stops leaves bits of the inputs recorded. Bits with a
// marker and no record (rendered before records were kept) are kept as they
// are. False after the ERROR of a failed write.
bool recordOrthoBitsInputs(Batch& batch) {
  if (!batch.scene || !batch.mFinalMeshLayer) return true;  // the rendering says what is missing
  const int renderType = batch.options.output.currentRenderType;
  const double resolution = batch.getOrthoResolution();
  const BPath folder = batch.getOrthoResolutionFolder();
  const std::string typeName = batch.scene->getImageType(renderType);
  const BPath marker = folder / (typeName + "_done.txt");
  const BPath record = orthoBitsRecordFile(batch, renderType, resolution);
  const MadeFrom now = orthoBitsMadeFrom(batch, renderType, resolution);
  if (const std::optional<MadeFrom> before = readMadeFrom(record)) {
    std::vector<std::string> changed = changedInputs(*before, now);
    if (changed.empty()) return true;
    // A record written before records held the photos names none of them:
    // their bits are of unknown photos, not of changed ones.
    const bool heldNoPhotos = !before->unreadable && madeBeforeRecordsHeldPhotos(*before, now);
    if (heldNoPhotos) changed.erase(std::remove_if(changed.begin(), changed.end(), isPhotoInput), changed.end());
    const std::set<std::string> changedSet(changed.begin(), changed.end());
    const bool onlyPhotos =
        !before->unreadable && !heldNoPhotos && std::all_of(changed.begin(), changed.end(), isPhotoInput);
    if (before->unreadable)
      LOG_WARN("The " << typeName << " ortho bits in " << quotedPathForLog(folder) << ": their record "
                      << quotedPathForLog(record) << " can not be read; rendering them again");
    else if (changed.empty())
      LOG_WARN("The " << typeName << " ortho bits in " << quotedPathForLog(folder) << ": their record "
                      << quotedPathForLog(record) << " was made before records held the photos; rendering them again");
    else
      LOG_WARN("The " << typeName << " ortho bits in " << quotedPathForLog(folder) << ": "
                      << describeBitsInputs(changed) << " changed since they were rendered; rendering them again");
    std::error_code error;
    std::filesystem::remove(marker, error);
    if (error) {
      LOG_ERROR("Can not remove " << quotedPathForLog(marker) << ": " << error.message());
      return false;
    }
    for (const SceneCamera& camera : batch.scene->cameras()) {
      if (camera.imageType != renderType) continue;
      if (onlyPhotos && !changedSet.count(pathToUtf8String(undistortedImageName(camera.imagePath)))) continue;
      const BPath bit = folder / orthoBitFileName(camera);
      removeOrthoBitFiles(bit);
      for (const char* beside : {"thumbnails", "mask"}) std::filesystem::remove(folder / beside / bit.filename(), error);
    }
  } else if (pathExists(marker)) {
    return true;
  }
  ensureDirectoryExists(folder);  // a failure is told by the write
  return writeMadeFrom(record, now);
}

}  // namespace

bool isFinalMeshOfTheDenseCloud(const Batch& batch, std::string* refusal) {
  // Records that a run still writes are judged once they are written.
  if (!waitWhileMeshesAreWritten(batch) || !waitWhileCloudIsWritten(batch, batch.getDensePointCloudFile()))
    return false;
  const BPath mesh = batch.getFinalMeshFile();
  const BPath recordFile = madeFromFileOf(mesh);
  const std::optional<MadeFrom> record = readMadeFrom(recordFile);
  if (!record) return true;
  if (const std::string fault = recordFaultText(recordFile, *record); !fault.empty()) {
    const std::string message = "The mesh " + quotedPathForLog(mesh) + " is not used (" + fault +
                                "): make the grid and mesh again, then the orthos";
    LOG_ERROR(message);
    if (refusal) *refusal = message;
    return false;
  }
  const std::string cloud = record->fingerprintOf("cloud");
  const BPath dense = batch.getDensePointCloudFile();
  const std::string today = fingerprintOfFileOnce(dense);
  if (cloud.empty() || today.empty()) return true;
  std::ostringstream message;
  if (cloud == today) {
    // The mesh is of the project's cloud; that cloud may be of an earlier scene.
    const std::vector<std::string> changed = batch.densePointCloudChanges();
    if (changed.empty()) return true;
    if (const std::string fault = densePointCloudRecordFault(batch); !fault.empty())
      message << "The mesh " << quotedPathForLog(mesh) << " was made from the dense point cloud "
              << quotedPathForLog(dense) << ", which is not used (" << fault
              << "): generate the dense point cloud again, then the grid and mesh, then the orthos";
    else
      message << "The mesh " << quotedPathForLog(mesh) << " was made from the dense point cloud "
              << quotedPathForLog(dense) << " of an earlier scene (" << describeInputs(changed)
              << " changed): generate the dense point cloud again, then the grid and mesh, then the orthos";
  } else {
    message << "The mesh " << quotedPathForLog(mesh) << " was made from another dense point cloud than "
            << quotedPathForLog(dense) << ": make the grid and mesh again, then the orthos";
  }
  LOG_ERROR(message.str());
  if (refusal) *refusal = message.str();
  return false;
}

bool Batch::renderOrthoBits() {
  // An image type the scene does not have, or without a placed photo, names
  // no bit to render (its rendering would be done with "0 of 0").
  if (scene && !isImageTypeOfScene(*scene, options.output.currentRenderType)) return false;
  // A pixel size whose bits cannot fit would only search the mesh for hours.
  if (scene && !orthoBitsFitInMemory(*scene, getOrthoResolution())) return false;
  if (!isFinalMeshOfTheDenseCloud(*this)) return false;
  // Runs sharing the project render the bits of a type one at a time: a run
  // that waited finds the record and the marker of those the other rendered.
  // Bits rendered whole from today's inputs need no claim: a resume with
  // nothing to do writes nothing.
  std::optional<ProductClaim> claim;
  if (scene && mFinalMeshLayer && !orthosRendered()) {
    const std::string type = scene->getImageType(options.output.currentRenderType);
    claim.emplace(getOrthoResolutionFolder() / (type + "_done.started"),
                  "The " + type + " ortho bits in " + quotedPathForLog(getOrthoResolutionFolder()), "render them");
    if (!claim->acquire("Render Orthos")) return false;
  }
  if (!recordOrthoBitsInputs(*this)) return false;
  // The bits are coloured from the undistorted photos: before bits are
  // rendered, photos undistorted with other intrinsics or from other photo
  // files are made again by the undistortion, which tells it (and a cancel
  // or a failure: the photos it made are rendered then, the others counted
  // missing). Photos missing or damaged are made again as the rendering
  // finds them (below).
  bool undistortionFailed = false;
  if (scene && mFinalMeshLayer && !orthoBitsMarked(*this) && undistortedFromOtherInputs(*this)) {
    bool undistortionCancelled = false;
    if (!undistortImagesTellingCancel(undistortionCancelled)) {
      if (undistortionCancelled) return false;
      undistortionFailed = true;
    }
  }
  OrthoRenderingResult rendered;
  if (!renderOrthoBitsOnce(*this, rendered)) return false;
  // Rendering resumes where it stopped: only the photos made again are left.
  if (!rendered.unreadablePhotos.empty() && !undistortionFailed) {
    bool undistortionCancelled = false;
    if (undistortAgain(rendered.unreadablePhotos, BPath(), &undistortionCancelled)) {
      if (!renderOrthoBitsOnce(*this, rendered)) return false;
    } else if (undistortionCancelled) {
      return false;  // the undistortion said so; the bits left are no failure
    }
  }
  // A bit missing after the run would leave a hole in every product made
  // from the bits: the step has not succeeded.
  if (rendered.missing > 0)
    LOG_ERROR("Ortho rendering failed for " << rendered.missing << " of " << rendered.photos
                                            << " photos; run the step again to render the missing ones");
  return rendered.complete;
}

std::optional<NativeGsd> estimateNativeGsd(const Scene& scene) {
  if (scene.cameras().empty()) return std::nullopt;
  CameraToGroundDistance distance;
  scene.calcCameraToGroundDistance(distance);
  const double width = scene.cameras()[0].imageWidth;
  // Without a placed photo there is no distance, hence no GSD to show.
  if (distance.placedCameras == 0 || distance.widthToFocalRatio <= 0 || width <= 0) return std::nullopt;
  const double metresPerPixelPerMetre = distance.widthToFocalRatio / width;
  return NativeGsd{distance.minimumDistanceM * metresPerPixelPerMetre,
                   distance.maximumDistanceM * metresPerPixelPerMetre,
                   distance.medianDistanceM * metresPerPixelPerMetre};
}

void fillOrthosRequest(const Scene* scene, OrthosRequest& request) {
  if (!scene) return;
  for (const std::string& name : scene->imageTypes()) request.imageTypes.push_back(QString::fromStdString(name));
  request.nativeGsd = estimateNativeGsd(*scene);
  request.sceneUnits = isInSceneUnits(scene);
  // A run to finish keeps its pixel and tile sizes: other ones would add
  // tiles of another grid to its folder.
  if (request.unfinishedRun) return;
  const std::optional<double> scale = frameLessDefaultScale(scene);
  const OutputOptions defaults;
  request.answer.tiledResolution = frameLessStartValue(request.answer.tiledResolution, defaults.tiled_orthos_res, scale);
  request.answer.tileSize = frameLessStartValue(request.answer.tileSize, defaults.tile_size, scale);
}

bool hasUnfinishedOrthoRun(const Batch& batch) {
  if (!pathExists(batch.getOrthoResolutionFolder()) && !pathExists(batch.getResultsOutputFolder())) return false;
  // Tiles of earlier inputs are no unfinished run: the user may choose other sizes.
  if (!entryExists(batch.getResultsOutputFolder() / "ResultsDone.txt")) return true;
  return batch.options.output.doMosaic && !entryExists(batch.getMosaicFile());
}

bool Batch::doOrthos() {
  if (mFinalMeshLayer && !mFinalMeshLayer->askSaveChanges()) return false;
  if (!openResultLayer(mFinalMeshLayer, getFinalMeshFile())) {
    LOG_WARN("Need to have created the smoothed grid layer first");
    return false;
  }
  // The window's click shows why nothing starts, not only the log.
  std::string refusal;
  if (!isFinalMeshOfTheDenseCloud(*this, &refusal)) {
    showWarningBox(kOrthosRefusedTitle, QString::fromStdString(refusal));
    return false;
  }
  BatchHost& host = batchHost();
  host.hideAllLayers();
  if (refuseWhileStepRuns()) return false;

  OrthosRequest request(options.output);
  request.unfinishedRun = hasUnfinishedOrthoRun(*this);
  if (request.unfinishedRun)
    LOG_INFO("The ortho run into " << quotedPathForLog(getResultsOutputFolder())
                                   << " is not finished: its names are proposed again");
  fillOrthosRequest(scene.get(), request);
  if (!promptService().askDialog(request)) return false;
  if (!isUsableAnswer(request.answer)) return false;
  if (scene && !isImageTypeOfScene(*scene, request.answer.renderType, &refusal)) {
    showWarningBox(kOrthosRefusedTitle, QString::fromStdString(refusal));
    return false;
  }
  if (scene && !orthoBitsFitInMemory(*scene, request.answer.tiledResolution)) return false;
  storeAnswer(request.answer, options.output);
  saveProjectFile();

  bool lastSucceeded = renderOrthoBits();
  if (lastSucceeded) {
    lastSucceeded = doCombineOrthos();
    if (lastSucceeded && options.output.doMosaic) lastSucceeded = doStitchOrthoTiles();
  }
  host.checkForQuitting();
  if (lastSucceeded) askOpenResultsFolder();
  host.setSideBarState(getDenseStage());
  return true;
}

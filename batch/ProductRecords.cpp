/*
 * Builds the made-from records that say from which inputs each product (grid, mesh, ortho bits,
 * tiles, summary, combined orthos, mosaic) was written, and compares them with the records on
 * disk. A record is a list of named fingerprints; a later product names an earlier one by the
 * fingerprint of that product's record file, so a change upstream reaches every record below it.
 * Options enter through OptionBytes, each labelled and in a fixed order. A product without a
 * record counts as current, and tiles records in a former form, which held the summary's options,
 * are still accepted.
 */
#include "batch/ProductRecords.h"

#include "batch/Batch.h"
#include "batch/ProductClaim.h"
#include "batch/SceneFingerprints.h"
#include "camera/SceneCamera.h"
#include "camera/Undistorter.h"
#include "core/FileUtils.h"
#include "core/FingerprintMemo.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "pointcloud/LayerPointCloud.h"
#include "scene/Scene.h"

#include <osg/Array>
#include <osg/PrimitiveSet>

#include <string_view>

namespace {

// Each option's name, then its value's exact bytes.
class OptionBytes {
 public:
  template <typename Value>
  OptionBytes& add(const char* name, const Value& value) {
    // Each value follows its option's label and bytes append in call order, so reordering the add
    // calls changes every fingerprint made with them.
    bytes_.addLabel(name).add(value);
    return *this;
  }
  std::string fingerprint() const { return bytes_.fingerprint(); }

 private:
  FingerprintBytes bytes_;
};

// The final mesh as it is rendered: its file's bytes, or, for a layer
// without a readable file, its vertex and triangle arrays.
std::string surfaceFingerprint(const Batch& batch) {
  // The file's fingerprint comes first; an empty one means no readable file, and only then are the
  // layer's arrays used.
  const std::string ofFile = fingerprintOfFileOnce(batch.getFinalMeshFile());
  if (!ofFile.empty()) return ofFile;
  std::string arrays;
  if (const std::shared_ptr<LayerPointCloud>& mesh = batch.mFinalMeshLayer) {
    // Vertices, then triangle indices, as the layer's raw bytes in its own order.
    if (const osg::Vec3Array* vertices = mesh->getVertices(); vertices && !vertices->empty())
      arrays.append(static_cast<const char*>(vertices->getDataPointer()), vertices->getTotalDataSize());
    if (const osg::DrawElementsUInt* triangles = mesh->getPrimitiveSet(GL_TRIANGLES); triangles && !triangles->empty())
      arrays.append(static_cast<const char*>(triangles->getDataPointer()), triangles->getTotalDataSize());
  }
  // With no layer or empty arrays this is the fingerprint of empty text.
  return fingerprintOfText(arrays);
}

// The per-photo inputs of the bits of `renderType`, in the order of the
// scene's cameras: each estimated photo's undistorted name.
std::vector<std::string> orthoBitPhotoInputs(const Batch& batch, int renderType) {
  std::vector<std::string> names;
  if (!batch.scene) return names;
  // Only estimated cameras of this image type give an entry.
  for (const SceneCamera& camera : batch.scene->cameras())
    if (camera.estimated && camera.imageType == renderType)
      names.push_back(pathToUtf8String(undistortedImageName(camera.imagePath)));
  return names;
}

}  // namespace

BPath madeFromFileOf(const BPath& product) {
  // stem drops only the last extension: "a.b.tif" gives "a.b.madefrom.txt" in the same folder.
  return product.parent_path() / BPath(product.stem().string() + ".madefrom.txt");
}

bool isMadeFromFile(const BPath& file) {
  const std::string name = file.filename().string();
  const std::string suffix = ".madefrom.txt";
  // Strictly longer than the suffix, so a file named exactly ".madefrom.txt" does not count.
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string recordFingerprint(const BPath& recordFile) {
  const std::string fingerprint = fingerprintOfFile(recordFile);
  // An empty fingerprint (no readable record) becomes that of empty text, so a dependent record
  // never holds an empty value for this input.
  return fingerprint.empty() ? fingerprintOfText(std::string_view()) : fingerprint;
}

bool madeFromOrUnrecorded(const BPath& recordFile, const MadeFrom& now) {
  const std::optional<MadeFrom> before = readMadeFrom(recordFile);
  // No record read counts as a match; otherwise the two records must be equal.
  return !before || *before == now;
}

MadeFrom gridMadeFrom(const std::string& cloud, double cellSizeM) {
  MadeFrom record;
  record.add("cloud", cloud);
  // Only the cell size shapes the grid; the mesh record adds its two radii.
  record.add("grid options", OptionBytes().add("gridCellSize", cellSizeM).fingerprint());
  return record;
}

MadeFrom meshMadeFrom(const std::string& cloud, double cellSizeM, double edgeTriangleRadiusM,
                      double smoothingRadiusM) {
  MadeFrom record;
  record.add("cloud", cloud);
  record.add("mesh options", OptionBytes()
                                 .add("gridCellSize", cellSizeM)
                                 .add("mesh_edge_triangle_radius", edgeTriangleRadiusM)
                                 .add("mesh_smoothing_radius", smoothingRadiusM)
                                 .fingerprint());
  return record;
}

bool meshesOnDiskAreCurrent(const Batch& batch) {
  const BPath finalMesh = batch.getFinalMeshFile(), gridMesh = batch.getGridMeshFile();
  if (!pathExists(finalMesh) || !pathExists(gridMesh)) return false;
  // The existence check here skips fingerprinting the dense cloud when a mesh file is missing.
  return meshesOnDiskAreCurrent(batch, fingerprintOfFileOnce(batch.getDensePointCloudFile()));
}

bool meshesOnDiskAreCurrent(const Batch& batch, const std::string& cloud) {
  const BPath finalMesh = batch.getFinalMeshFile(), gridMesh = batch.getGridMeshFile();
  if (!pathExists(finalMesh) || !pathExists(gridMesh)) return false;
  // An empty cloud fingerprint cannot be compared, so the existing meshes are taken as current.
  if (cloud.empty()) return true;
  const OutputOptions& output = batch.options.output;
  const MadeFrom now =
      meshMadeFrom(cloud, output.gridCellSize, output.mesh_edge_triangle_radius, output.mesh_smoothing_radius);
  // Both meshes are checked against one record content; either one recorded from other inputs
  // fails the pair.
  return madeFromOrUnrecorded(madeFromFileOf(finalMesh), now) && madeFromOrUnrecorded(madeFromFileOf(gridMesh), now);
}

BPath gridMeshClaimFile(const Batch& batch) { return batch.getDataFolder() / "GridAndMesh.started"; }

bool waitWhileMeshesAreWritten(const Batch& batch) {
  const std::optional<MadeFrom> record = readMadeFrom(madeFromFileOf(batch.getFinalMeshFile()));
  // Only an unfinished record can mean a run is writing the meshes; no record or a finished one
  // needs no wait.
  if (!record || !record->isUnfinished()) return true;
  return waitWhileClaimHeldByLiveRun(gridMeshClaimFile(batch), "Grid and mesh",
                                     "The grid and mesh of " + quotedPathForLog(batch.getDensePointCloudFile()),
                                     "use them");
}

BPath orthoBitsRecordFile(const Batch& batch, int renderType, double resolution) {
  // Needs a scene, since it is dereferenced; one record per image type inside the resolution's
  // folder, e.g. type "RGB" gives "<bits folder>/<resolution text>/RGB_done.madefrom.txt".
  return batch.getOrthoBitsFolder() / toString(resolution) /
         (batch.scene->getImageType(renderType) + "_done.madefrom.txt");
}

MadeFrom orthoBitsMadeFrom(const Batch& batch, double resolution) {
  // The overload for the image type the options currently select.
  return orthoBitsMadeFrom(batch, batch.options.output.currentRenderType, resolution);
}

MadeFrom orthoBitsMadeFrom(const Batch& batch, int renderType, double resolution) {
  MadeFrom record;
  record.add("surface", surfaceFingerprint(batch));
  record.add("cameras", camerasFingerprint(*batch.scene));
  record.add("ortho options", OptionBytes()
                                  .add("resolution", resolution)
                                  .add("spatialReference", batch.getSpatialReferenceWkt())
                                  .fingerprint());
  // Each bit is coloured from its undistorted photo: as the undistortion
  // names it, so that a photo replaced in place makes its bit stale (and a
  // photo that cannot be read today, which keeps what the undistortion
  // recorded for it, does not).
  const MadeFrom undistortion = batch.undistortionInputs();
  // Each photo is its own named input, so adding, removing or renaming a photo of this type
  // changes the record.
  for (const std::string& photo : orthoBitPhotoInputs(batch, renderType))
    record.add(photo, undistortion.fingerprintOf(photo));
  return record;
}

// The tiles' record lies beside ResultsDone.txt, as ResultsDone.madefrom.txt.
BPath tilesRecordFile(const Batch& batch) { return madeFromFileOf(batch.getResultsOutputFolder() / "ResultsDone.txt"); }

MadeFrom tilesMadeFrom(const Batch& batch) {
  MadeFrom record;
  // The bits are named by their record file's fingerprint, so rewriting that record makes the
  // tiles' record differ.
  record.add("ortho bits", recordFingerprint(orthoBitsRecordFile(batch, batch.options.output.currentRenderType,
                                                                 batch.getOrthoResolution())));
  record.add("tiles options", tilesOptionsFingerprint(batch.options.output));
  return record;
}

std::string tilesOptionsFingerprint(const OutputOptions& output) {
  // Only what shapes the tiles: without tiles their options change no byte.
  OptionBytes options;
  // The tiles flag goes in unconditionally, so tiles on and tiles off never give the same
  // fingerprint.
  options.add("do_tiled_orthos", int(output.do_tiled_orthos));
  if (output.do_tiled_orthos)
    options.add("orthoBlendRadius", output.orthoBlendRadius)
        .add("orthoFileType", output.orthoFileType)
        .add("tiled_orthos_res", output.tiled_orthos_res)
        .add("tile_size", output.tile_size)
        .add("sharpen_orthos", int(output.sharpen_orthos))
        .add("tileMesh", int(output.tileMesh));
  return options.fingerprint();
}

std::string formerTilesOptionsFingerprint(const OutputOptions& output, bool withSummary) {
  OptionBytes options;
  // Rebuilds the former byte sequence: the summary flag after the tiles flag, the shared options
  // when either is on, the summary resolution last; old records match only while this order stays.
  options.add("do_tiled_orthos", int(output.do_tiled_orthos)).add("do_summary_ortho", int(withSummary));
  if (output.do_tiled_orthos || withSummary)
    options.add("orthoBlendRadius", output.orthoBlendRadius).add("orthoFileType", output.orthoFileType);
  if (output.do_tiled_orthos)
    options.add("tiled_orthos_res", output.tiled_orthos_res)
        .add("tile_size", output.tile_size)
        .add("sharpen_orthos", int(output.sharpen_orthos))
        .add("tileMesh", int(output.tileMesh));
  if (withSummary) options.add("summary_ortho_res", output.summary_ortho_res);
  return options.fingerprint();
}

namespace {

// Whether `before` is `now` in the former form, whose "tiles options" held
// the summary's options with the summary on (`withSummary`) or off.
bool isFormerFormOf(const MadeFrom& before, const MadeFrom& now, const OutputOptions& output, bool withSummary) {
  MadeFrom former = now;
  // Only the "tiles options" input is swapped; every other input must still equal today's.
  for (auto& [name, fingerprint] : former.inputs)
    if (name == "tiles options") fingerprint = formerTilesOptionsFingerprint(output, withSummary);
  return before == former;
}

}  // namespace

bool tilesRecordNames(const MadeFrom& before, const MadeFrom& now, const OutputOptions& output) {
  // Accepts today's form and both former forms, with the summary off and on.
  return before == now || isFormerFormOf(before, now, output, false) || isFormerFormOf(before, now, output, true);
}

bool tilesRecordIsCurrent(const Batch& batch) {
  const std::optional<MadeFrom> before = readMadeFrom(tilesRecordFile(batch));
  // No tiles record counts as current.
  return !before || tilesRecordNames(*before, tilesMadeFrom(batch), batch.options.output);
}

BPath summaryRecordFile(const Batch& batch) { return madeFromFileOf(batch.getSummaryOrthoFile()); }

MadeFrom summaryMadeFrom(const Batch& batch) {
  const OutputOptions& output = batch.options.output;
  MadeFrom record;
  // The summary names the same bits record as the tiles, at the same resolution.
  record.add("ortho bits", recordFingerprint(orthoBitsRecordFile(batch, output.currentRenderType,
                                                                 batch.getOrthoResolution())));
  record.add("summary options", OptionBytes()
                                    .add("orthoBlendRadius", output.orthoBlendRadius)
                                    .add("orthoFileType", output.orthoFileType)
                                    .add("summary_ortho_res", output.summary_ortho_res)
                                    .fingerprint());
  return record;
}

bool unrecordedSummaryIsCurrent(const Batch& batch) {
  const std::optional<MadeFrom> tiles = readMadeFrom(tilesRecordFile(batch));
  // A summary with no record of its own passes only when the tiles record is the former form with
  // the summary on, or there is no tiles record at all.
  return !tiles || isFormerFormOf(*tiles, tilesMadeFrom(batch), batch.options.output, true);
}

BPath combinedOrthosFolder(const Batch& first) { return first.getProjectFolder() / "CombinedOrthos"; }

BPath combinedOrthosRecordFile(const Batch& first) {
  return combinedOrthosFolder(first) / "CombinedOrthos.madefrom.txt";
}

MadeFrom combinedOrthosMadeFrom(const std::vector<const Batch*>& batches) {
  MadeFrom record;
  // No batches give an empty record.
  if (batches.empty()) return record;
  // The bits of every image type of every batch, at its ortho resolution,
  // each batch named by its project folder as seen from the first one's (the
  // record's), so that the folders moved or copied together stay current.
  const BPath recordFolder = batches.front()->getProjectFolder();
  std::vector<std::string> bits;
  for (const Batch* batch : batches) {
    // Relative to the first project folder: the first batch gives ".", a sibling folder
    // "../other".
    bits.push_back(pathToUtf8String(batch->getProjectFolder().lexically_relative(recordFolder)));
    // A batch without a scene adds only its folder name.
    if (!batch->scene) continue;
    for (int type = 0; type < int(batch->scene->imageTypes().size()); ++type)
      bits.push_back(recordFingerprint(orthoBitsRecordFile(*batch, type, batch->getOrthoResolution())));
  }
  record.add("ortho bits", combineFingerprints(bits));
  // Only the first batch's tiles options are recorded.
  record.add("tiles options", tilesOptionsFingerprint(batches.front()->options.output));
  return record;
}

BPath mosaicRecordFile(const Batch& batch) { return madeFromFileOf(batch.getMosaicFile()); }

MadeFrom mosaicMadeFrom(const Batch& batch) {
  const OutputOptions& output = batch.options.output;
  MadeFrom record;
  // The mosaic names the tiles' record file, not the tile files themselves.
  record.add("tiles", recordFingerprint(tilesRecordFile(batch)));
  // Each mosaic option enters unconditionally, whatever the others are set to.
  record.add("mosaic options", OptionBytes()
                                   .add("trimMosaic", int(output.trimMosaic))
                                   .add("downSampleNTimes", output.downSampleNTimes)
                                   .add("showMosaicOverlay", int(output.showMosaicOverlay))
                                   .add("spatialReference", batch.getSpatialReferenceWkt())
                                   .fingerprint());
  return record;
}

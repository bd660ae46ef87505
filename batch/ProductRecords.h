#pragma once
// What the surface products of a batch were made from (core/MadeFrom.h):
// the grid and meshes from the dense cloud, the ortho bits from the final
// mesh, the cameras and the ortho options, the tiles and the summary from
// the bits and the mosaic from the tiles. Each record lies beside its product as
// "<product name without extension>.madefrom.txt":
//   <grid or mesh>.madefrom.txt     beside the grid point cloud, "Mesh.ply",
//                                   "Mvs/Mesh2.ply" and the final mesh
//   orthoBits/<res>/<type>_done.madefrom.txt
//                                   beside the bits' marker "<type>_done.txt"
//   results/<output folder>/ResultsDone.madefrom.txt
//                                   beside the tiles' "ResultsDone.txt"
//   results/<summary name>.madefrom.txt
//                                   beside the summary
//   results/<mosaic name>.madefrom.txt
//                                   beside the mosaic
//   CombinedOrthos/CombinedOrthos.madefrom.txt
//                                   in the tiles of all loaded batches
//                                   (in the first batch's project)
// A later product records the fingerprint of its input's record, so that
// an input made again from other inputs makes everything after it stale.
// A product without a record (made before records were kept) is taken as
// it is. A product written again gets a record saying "unfinished" first
// (MadeFrom::unfinished) and today's once it is written: the grid, the
// meshes, the dense cloud and the mosaic.

#include "core/BPath.h"
#include "core/MadeFrom.h"

#include <string>
#include <vector>

class Batch;
struct OutputOptions;

// "<directory>/<stem>.madefrom.txt" for "<directory>/<stem>.<extension>".
BPath madeFromFileOf(const BPath& product);

// Whether a file's name is that of a record ("<stem>.madefrom.txt").
bool isMadeFromFile(const BPath& file);

// The fingerprint of a record file: of its bytes, or of no bytes when there
// is none (an input made before records were kept).
std::string recordFingerprint(const BPath& recordFile);

// Whether a product's record, when it has one, equals `now`; a product
// without a record counts as made from `now`.
bool madeFromOrUnrecorded(const BPath& recordFile, const MadeFrom& now);

// The grid point cloud: {"cloud", "grid options"}; `cloud` is the dense
// cloud file's fingerprint.
MadeFrom gridMadeFrom(const std::string& cloud, double cellSizeM);
// The triangulated grid, the grid mesh and the final mesh: {"cloud", "mesh options"}.
MadeFrom meshMadeFrom(const std::string& cloud, double cellSizeM, double edgeTriangleRadiusM,
                      double smoothingRadiusM);

// Whether the combined grid-and-mesh step (Batch::doDenseToGrid2) takes the
// meshes on disk as they are, without its dialog: the final mesh and the
// grid mesh are both there, and each has no record or one made from today's
// dense cloud file with the stored options (or that file cannot be read).
bool meshesOnDiskAreCurrent(const Batch& batch);
// The same for a dense cloud file whose fingerprint the caller has already
// taken (empty: the file cannot be read).
bool meshesOnDiskAreCurrent(const Batch& batch, const std::string& cloud);

// The claim (batch/ProductClaim.h) a run holds while the grid-and-mesh
// steps look at and write the grid, the triangulated grid, the grid mesh and
// the final mesh with their records: data / "GridAndMesh.started", beside
// the claim of the steps up to the saved scene.
BPath gridMeshClaimFile(const Batch& batch);
// When the final mesh's record says "unfinished" while a live run holds
// that claim (isClaimHeldByLiveRun), waits until it is released
// (waitWhileClaimHeldByLiveRun), so that the record is judged once it is
// written; false when the wait was cancelled.
bool waitWhileMeshesAreWritten(const Batch& batch);

// The record of the bits of image type `renderType` at `resolution`.
BPath orthoBitsRecordFile(const Batch& batch, int renderType, double resolution);
// Today's inputs of the bits of `renderType` at `resolution`: {"surface",
// "cameras", "ortho options", then one input per photo rendered}. The
// surface is the final mesh file's content, or the final mesh layer's
// arrays when the layer has no file; the options are the pixel size and the
// coordinate system the bits are written in; each estimated photo of the
// type is named by its undistorted photo's name ("a_b.png") with
// the fingerprint the undistortion gives it (Batch::undistortionInputs: its
// source photo and intrinsics), so that only the bits of the photos that
// changed need rendering again; a source photo that cannot be read today
// keeps the fingerprint of the undistortion's record, as undistortionInputs
// gives it (an unreachable photo is no changed photo). Without
// `renderType`: of the current image type.
MadeFrom orthoBitsMadeFrom(const Batch& batch, int renderType, double resolution);
MadeFrom orthoBitsMadeFrom(const Batch& batch, double resolution);

// The record of the tiles of the results output folder, and their inputs
// today: {"ortho bits", "tiles options"}: the fingerprint of the record of
// the bits combined (the current image type at the ortho resolution) and
// tilesOptionsFingerprint.
BPath tilesRecordFile(const Batch& batch);
MadeFrom tilesMadeFrom(const Batch& batch);
// The options that shape the tiles: whether they are made
// ("do_tiled_orthos"), and with tiles "orthoBlendRadius", "orthoFileType",
// "tiled_orthos_res", "tile_size", "sharpen_orthos" and "tileMesh". The
// summary's options change no byte of the tiles: the summary keeps its own
// record. The coordinate system is the bits' (their record holds it).
std::string tilesOptionsFingerprint(const OutputOptions& output);
// The "tiles options" of records written before the summary had a record of
// its own: they held "do_summary_ortho" (here `withSummary`) and, with the
// summary, "summary_ortho_res", and the blend radius and file type with
// either product.
std::string formerTilesOptionsFingerprint(const OutputOptions& output, bool withSummary);
// Whether `before`, a record of tiles (of one batch or of all loaded
// batches), names the inputs `now`: equal to it, or written in the former
// form (formerTilesOptionsFingerprint) with the other inputs of `now` and
// the options of `output` with the summary on or off, at today's summary
// pixel size: such tiles were made with today's tile options.
bool tilesRecordNames(const MadeFrom& before, const MadeFrom& now, const OutputOptions& output);
// The same for the results output folder's record: true also without one
// (tiles made before records were kept).
bool tilesRecordIsCurrent(const Batch& batch);

// The summary ortho (Batch::getSummaryOrthoFile, one block of the
// combination, products/CombineOrthos.h): its record beside it
// ("<currentSummaryName>.madefrom.txt", so that a summary of another name
// has a record of its own), and its inputs today: {"ortho bits", "summary
// options"}: the fingerprint of the record of the bits combined, as the
// tiles', and "orthoBlendRadius", "orthoFileType" and "summary_ortho_res".
BPath summaryRecordFile(const Batch& batch);
MadeFrom summaryMadeFrom(const Batch& batch);
// Whether a finished summary without a record of its own counts as made
// from today's inputs: one whose tiles have no record either (made before
// records were kept) is taken as it is; one whose tiles' record is of the
// former form (formerTilesOptionsFingerprint), which held the summary's
// options, counts when that record names today's bits and options with the
// summary on; any other is of unknown inputs.
bool unrecordedSummaryIsCurrent(const Batch& batch);

// The tiles of all loaded batches (Batch::doCombinedBatchOrthos): their
// folder in the first batch's project, their record there, and their
// inputs today: {"ortho bits", "tiles options"}: each batch's project
// folder and the records of its bits of every image type at its ortho
// resolution, and the first batch's options, which the combination takes.
BPath combinedOrthosFolder(const Batch& first);
BPath combinedOrthosRecordFile(const Batch& first);
MadeFrom combinedOrthosMadeFrom(const std::vector<const Batch*>& batches);

// The record of the mosaic, and its inputs today: {"tiles", "mosaic
// options"}. While a mosaic is made its record holds one more input,
// kUnfinishedInput (MadeFrom::unfinished), so that a run killed half-way
// leaves no mosaic that counts as made.
BPath mosaicRecordFile(const Batch& batch);
MadeFrom mosaicMadeFrom(const Batch& batch);

#pragma once
// The ortho combination: the per-photo ortho bits (one georeferenced ".tif"
// per photo with its ".tfw", ".size", thumbnail and mask) blended into the
// final orthophotos, a summary over the whole area and square tiles.
//
//   getCombineOrthos   collects the bits into a CombineOrthosData, builds the
//                      brightness reference and cuts the area into blocks;
//   processOrthoTile   renders one block (processBlock) and, when asked,
//                      writes the block's piece of the mesh as a textured OBJ;
//   processBlock       guards the block with its markers and renders it.
//
// Files of one block (folder F, name N):
//   F/N.tif            the block image, 8-bit, three channels, north-up
//                      (a GeoTIFF with file type "GeoTif", else a TIFF with
//   F/N.tfw            its world file
//   F/N.prj            and its coordinate system, when one is given, also
//   F/N.tif.aux.xml    in GDAL's auxiliary file; camera/ProjectionFile.h)
//   F/temp/N.started   the claim: created exclusively by the run that renders
//                      the block, naming its host and process (core/ProcessClaim.h)
//   F/temp/N.done      the block's work ran to its end: empty for a block
//                      with its image, "not covered" for one that no bit
//                      covers (which has no image to make again)
//   F/N.obj (+ .mtl)   the block's piece of the mesh (tiles with tileMesh)
// Several runs (processes or machines sharing one project folder) share the
// blocks through these markers: each block is rendered by the one run that
// created its claim. A claim left by a run that died holds its block until
// releaseAbandonedOrthoBlockClaims (for this host) or a person removes it.
//
// Coordinates are map coordinates (scene coordinates plus the scene's global
// offset), as in the bits' world files. Status-bar progress goes through
// SceneHost when one is registered.

#include "camera/Bounds.h"
#include "camera/SceneCamera.h"
#include "core/BPath.h"
#include "products/CombineOrthosData.h"
#include "products/ProcessOrthoTileData.h"

#include <Eigen/Core>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class LayerPointCloud;
class TaskProgress;

// The inputs of one combination. The first three lists are parallel: for
// input i the path of its ortho bit, its photo's camera (only R and t are
// used) and the global offset of the scene the camera belongs to.
struct CombineOrthosInputs {
  std::vector<BPath> orthoPaths;
  std::vector<SceneCamera> cameras;
  std::vector<Eigen::Vector3d> sceneOffsets;
  BPath outputFolder;            // the tiles' folder (created when missing)
  bool makeTiles = true;         // "do_tiled_orthos"
  double tilePixelSize = 0.1;    // "tiled_orthos_res"; 0: the first bit's pixel size
  bool makeSummary = false;      // "do_summary_ortho"
  double summaryPixelSize = 0.5; // "summary_ortho_res", used as given
  BPath summaryFile;             // the summary's ".tif" (its folder created when missing)
  bool sharpen = false;          // "sharpen_orthos", tiles only
  std::shared_ptr<LayerPointCloud> meshLayer;  // the final mesh; may be empty (no tile meshes)
  Eigen::Vector3d worldOffset = Eigen::Vector3d::Zero();  // the controller's world offset
  double tileSize = 819.2;       // "tile_size", world units
  double blendRadius = 25;       // "orthoBlendRadius", world units
  bool tileMesh = false;         // "tileMesh"
  std::string fileType = "Tif";  // "orthoFileType": "GeoTif" or a TIFF with world file
  // The coordinate system of the map coordinates as WKT (the batch's frame;
  // empty: none): in every block's GeoTIFF, or in a ".prj" and an
  // ".aux.xml" beside every TIFF with a world file (the blocks and
  // "brightnessImage.tif").
  std::string spatialReferenceWkt;
};

// The output type names the ortho options offer, in order: "Tif", "GeoTif".
const std::vector<std::string>& orthoFileTypeNames();

// Fills `data` (which should be empty): one canvas per input, the brightness
// reference ("brightnessImage.tif" beside the first bit), the summary block
// when asked and the tiles (grid of tileSize from the total bounds' floor,
// rows south first, west to east) that some bit overlaps, named after their
// south-west corner (orthoTileName with orthoTileCornerDecimals(tileSize),
// products/OrthoTileNames.h: "0000819_0000000" from one unit up), no two
// alike. A tile size that is no number above 0, that gives more than 10
// million candidate tiles or whose tiles can not be named apart makes no
// tile: ERROR, data.tilesRefused. An input whose world file or size cannot
// be read is left out with an ERROR and listed in data.unreadableBits. Runs
// in the calling thread.
void getCombineOrthos(const CombineOrthosInputs& inputs, CombineOrthosData& data);

// The body a background process runs for each block (the progress handle is
// not used): processBlock, then, for a tile with tileMesh whose block
// succeeded and a mesh layer, its piece of the mesh as F/N.obj textured with
// N.tif unless that OBJ exists.
void processOrthoTile(TaskProgress* progress, ProcessOrthoTileData& block);

// Renders one block under its markers. True when the block was rendered and
// written with at least one bit covering it, or was found finished; false
// when no bit covers it (".done" written, no image), when another run holds
// its claim, or when it could not be sized or written, or needed a bit whose
// image can not be read (ERROR naming the file; claim removed, no ".done",
// so a later run tries again; the bit is marked unreadable for the run,
// CombineOrthosData::damagedBits), or when something other than a regular
// file stands under its ".started" name (ERROR, core/ProcessClaim.h).
bool processBlock(ProcessOrthoTileData& block);

// getCombineOrthos, then processOrthoTile for every tile in order in the
// calling thread; the summary block is not rendered; nothing is rendered
// when a bit was left out for its world file or size. True when the tiles
// were cut (not refused), every tile ended with its ".done" marker and no
// bit was found unreadable; the unreadable bits go to `damagedBits` when
// given.
bool doCombineOrthos(const CombineOrthosInputs& inputs, std::vector<BPath>* damagedBits = nullptr);

// True when some canvas of `data` has bounds that are not valid or overlap
// `block` (edges that only touch do not overlap).
bool overlapsAnyImage(const Bounds& block, const CombineOrthosData& data);

// The markers of a block: F/temp/N.started and F/temp/N.done.
BPath orthoBlockStartedMarker(const ProcessOrthoTileData& block);
BPath orthoBlockDoneMarker(const ProcessOrthoTileData& block);

// Every file a block named `name` writes in `folder` (F/N.tif, F/N.tfw,
// F/N.prj, F/N.tif.aux.xml, F/N.obj, F/N.mtl), whether or not it is there.
std::vector<BPath> orthoBlockFiles(const BPath& folder, const std::string& name);

// Makes a finished block (no run works on it) unfinished, so that the next
// combination renders it anew: removes its files (orthoBlockFiles; regular
// files only, a folder or link in a file's place stays), its ".done" and its
// claim, and what writers of ended processes left of its files. An ERROR
// names each file that can not be removed.
void removeFinishedOrthoBlock(const BPath& folder, const std::string& name);

// Removes, in `blockFolder`/temp, every ".started" claim without its
// ".done" that names a process of this host which no longer runs (a reused
// process id does not count as running), through releaseEndedProcessClaim:
// of several runs that find one such claim, one removes it, and a claim
// made in its place meanwhile is kept. Claims of other hosts, of running
// processes and claims whose owner cannot be read are kept. Logs each release
// at INFO; returns the number released. The private claim files that runs
// killed while they made a claim left there go too
// (removeEndedPrivateClaimFiles, not counted).
int releaseAbandonedOrthoBlockClaims(const BPath& blockFolder);

// The end of a combination that other runs share: waits until every block of
// `blocks` holds its ".done" marker. A block claimed by a process that runs
// (on this host or, as far as this host can tell, another) is waited for; a
// block that becomes free meanwhile, because its claim names an ended
// process of this host (released as by releaseAbandonedOrthoBlockClaims) or
// because the run that held it gave it up, is rendered here
// (processOrthoTile). Every `poll` while blocks are open, when the count
// changed since the last such line: INFO "Waiting for other runs. <done>
// done of <count> ortho blocks"; and for each block held by another run that
// was not named before with that holder, a line naming the block, the host,
// process and time of its claim and the claim file (ClaimWaitReport, work
// "Ortho block <name>": a WARN, saying that deleting the file lets this run
// render the block, for a claim of another host). True when every block
// is done; false when the progress (may be null) reports a cancel, or when
// a block this run took could not be rendered (its ERROR logged, its claim
// withdrawn, so that a later run tries again; a ".started" that is not a
// regular file holds no block and is refused so).
bool waitForOrthoBlocksToFinish(std::vector<ProcessOrthoTileData>& blocks, TaskProgress* progress,
                                std::chrono::milliseconds poll);

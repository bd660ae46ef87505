// The dense cloud made into the grid point cloud, the grid into the smooth
// final mesh, both in one call reusing what is on disk, and the scene's
// per-camera meshes. GUI thread, no background process.

#include "batch/Batch.h"

#include "batch/BatchHost.h"
#include "batch/DensePointCloud.h"
#include "batch/FrameLessDefaults.h"
#include "batch/GridMeshRequests.h"
#include "batch/ProcessingStep.h"
#include "batch/ProductClaim.h"
#include "batch/ProductRecords.h"
#include "core/FileUtils.h"
#include "core/FingerprintMemo.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/MadeFrom.h"
#include "core/OptionLimits.h"
#include "core/OutputOptions.h"
#include "core/PlainName.h"
#include "core/PromptService.h"
#include "core/ReplacingFile.h"
#include "core/StringConversions.h"
#include "georef/HeightGrid.h"
#include "georef/HeightGridWithNormalAndColor.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PlyFiles.h"
#include "pointcloud/PointCloudHost.h"
#include "scene/Scene.h"

#include <osg/Array>
#include <osg/Geode>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

constexpr double kEmptyHeight = -2000;
// The option the grid steps take their cell size from, named when a grid is refused.
constexpr const char* kGridCellSizeOption = "output.gridCellSize";

// Bytes per grid cell the combined grid and mesh step holds at once: the
// weighted height grid with its weights and the rasterised one, and the grid
// mesh and final mesh layers (a vertex, a normal, a colour and two triangles
// per cell each).
constexpr double kBytesPerGridMeshCell = 3 * sizeof(double) + 2 * (3 * 4 + 3 * 4 + 4 + 6 * 4);

// A name from a dialog names a file inside the point-clouds-and-meshes folder.
bool isUsableLayerName(const QString& name) {
  if (!name.isEmpty() && isPlainName(name.toStdString())) return true;
  LOG_WARN("The layer name \"" << name.toStdString() << "\" is not a plain file name: nothing was made");
  return false;
}

// Writes a result layer as PLY as it is stored (no offset added), making its
// folder first. The writer logs the cause of a failure; the step names the file.
bool saveResultLayer(LayerPointCloud& layer, const BPath& file) {
  if (file.has_parent_path()) ensureDirectoryExists(file.parent_path());
  if (layer.savePly(file, nullptr)) return true;
  LOG_ERROR("Could not save " << quotedPathForLog(file));
  return false;
}

// Makes `file` (written by these steps) the layer's geometry. The layer then
// holds what the file holds, so it does not count as changed.
bool readIntoLayer(LayerPointCloud& layer, const BPath& file) {
  const osg::ref_ptr<osg::Geode> geode = readPlyGeode(file, false, nullptr, false, nullptr);
  if (!geode || !layer.setFromLoadedGeode(geode.get())) {
    LOG_WARN("problem opening " << quotedPathForLog(file));
    return false;
  }
  layer.clearModified();
  return true;
}

// A layer a step fills: made outside the layer list, so that a step that
// fails leaves no layer behind; it joins the list once its file is written.
std::shared_ptr<LayerPointCloud> makeStepLayer(const QString& name) {
  return pointCloudHost().createPointCloudLayer(name, true, false);
}

// A layer a step made and wrote joins the layer list as the current layer
// (when `listed`: the host's show switch of its kind).
void listStepLayer(const std::shared_ptr<LayerPointCloud>& layer, bool listed) {
  if (listed) pointCloudHost().addLayer(layer, true);
}

// Triangulates all of the layer's points in x and y through qdelaunay in a
// private folder under `tempFolder` and peels long boundary triangles off.
bool triangulateLayer(LayerPointCloud& layer, const BPath& tempFolder, double edgeTriangleRadius) {
  layer.selectAll();
  const bool triangulated = layer.triangulateSelectionDelaunayXY(tempFolder);
  layer.selectNone();
  if (!triangulated) {
    LOG_ERROR("Could not triangulate the points of " << layer.getName().toStdString());
    return false;
  }
  layer.cleanBoundaryTriangles(edgeTriangleRadius);
  return true;
}

// The start of both grid steps once a dense layer is needed: without one,
// INFO and nothing; with one that holds no point, ERROR and nothing;
// otherwise the grid dialog. Accepted answers are checked,
// the cell size goes into the options and the project file is saved; the
// answer is the grid file to make, which the step records once it exists.
// Nothing when cancelled or refused.
std::optional<BPath> askGridStepOptions(Batch& batch) {
  if (!batch.denseLayer) {
    LOG_INFO("Need to generate Dense point cloud first");
    return std::nullopt;
  }
  const osg::Vec3Array* densePoints = batch.denseLayer->getVertices();
  if (!densePoints || densePoints->empty()) {
    const BPath& file = batch.denseLayer->getFilename();
    LOG_ERROR("The dense point cloud "
              << (file.empty() ? "\"" + batch.denseLayer->getName().toStdString() + "\"" : quotedPathForLog(file))
              << " has no point: no grid made; generate the dense point cloud again");
    return std::nullopt;
  }
  const Scene* scene = batch.scene.get();
  GridResampleRequest request(
      frameLessStartValue(batch.options.output.gridCellSize, OutputOptions().gridCellSize, frameLessDefaultScale(scene)),
      batch.getUniquePointCloudName("GridPointCloud", ".ply"));
  request.sceneUnits = isInSceneUnits(scene);
  if (!promptService().askDialog(request)) return std::nullopt;
  if (!isUsableLayerName(request.layerName)) return std::nullopt;
  if (!std::isfinite(request.cellSize) || optionLimit("output", "gridCellSize").isTooSmall(request.cellSize)) {
    LOG_WARN("The grid cell size " << request.cellSize << " is not a positive number: nothing was made");
    return std::nullopt;
  }
  if (!stepAdmitsOption("output", "gridCellSize", request.cellSize)) return std::nullopt;
  batch.options.output.gridCellSize = request.cellSize;
  batch.saveProjectFile();
  return batch.getPointCloudsAndMeshesFolder() / qStringToPath(request.layerName + ".ply");
}

// Whether a radius typed as `typed` differs from the stored one by more than
// its own relative tolerance (|typed| times 1e-7), so that a value that only
// went through a text field and back counts as unchanged.
bool meshRadiusChanged(double stored, double typed) {
  return std::abs(stored - typed) > std::abs(typed) * 1e-7;
}

// A record a product written without knowing its inputs must not keep: the
// one of an earlier file of that name.
void forgetRecordOf(const BPath& product) {
  std::error_code error;
  std::filesystem::remove(madeFromFileOf(product), error);
}

// Saves `layer` as `product` between a record of `now` saying
// "unfinished" (MadeFrom::unfinished) and today's, so that a run killed in
// between leaves a product that is made again; without `now` the product
// keeps no record. False after the ERROR of a failed write.
bool saveRecorded(LayerPointCloud& layer, const BPath& product, const std::optional<MadeFrom>& now) {
  if (product.has_parent_path()) ensureDirectoryExists(product.parent_path());
  if (!now) {
    forgetRecordOf(product);
    return saveResultLayer(layer, product);
  }
  const BPath record = madeFromFileOf(product);
  return writeMadeFrom(record, now->unfinished()) && saveResultLayer(layer, product) && writeMadeFrom(record, *now);
}

// The products of the grid steps and what each is made from. A product is
// reused only when its record names today's cloud and options (or when it
// has none: made before records were kept); the first one found made from
// other inputs is told in one WARN for the whole step.
class GridMeshRecords {
 public:
  explicit GridMeshRecords(const BPath& cloudFile) : cloudFile_(cloudFile), cloud_(fingerprintOfFileOnce(cloudFile)) {}

  const std::string& cloud() const { return cloud_; }
  // Whether `product` on disk is made from `now`; false when it is not there.
  bool reusable(const BPath& product, const MadeFrom& now) {
    return pathExists(product) && !madeFromOthers(product, now);
  }
  // Whether `product` has a record of other inputs than `now`. Without a
  // cloud file to tell (it was removed) what is there is taken as it is.
  bool madeFromOthers(const BPath& product, const MadeFrom& now) {
    const std::optional<MadeFrom> before = readMadeFrom(madeFromFileOf(product));
    if (!before || cloud_.empty()) return false;
    const std::vector<std::string> changed = changedInputs(*before, now);
    if (changed.empty()) return false;
    if (warned_) return true;
    warned_ = true;
    if (const std::string fault = recordFaultText(madeFromFileOf(product), *before); !fault.empty())
      LOG_WARN("The grid and mesh of " << quotedPathForLog(cloudFile_) << ": " << quotedPathForLog(product)
                                       << " is not used (" << fault << "); making them again");
    else
      LOG_WARN("The grid and mesh of " << quotedPathForLog(cloudFile_) << ": " << describeInputs(changed)
                                       << " changed since " << quotedPathForLog(product)
                                       << " was made; making them again");
    return true;
  }
  // Saves `layer` as `product` with its record (saveRecorded); a product of
  // a cloud without a file to tell gets none, as products made before
  // records were kept.
  bool save(LayerPointCloud& layer, const BPath& product, const MadeFrom& now) const {
    return saveRecorded(layer, product, cloud_.empty() ? std::nullopt : std::optional<MadeFrom>(now));
  }

 private:
  BPath cloudFile_;
  std::string cloud_;
  bool warned_ = false;
};

// Takes the grid-and-mesh claim (gridMeshClaimFile) into `claim`, waiting
// while another run holds it, then waits while the dense cloud is written
// by a live run: the records are looked at only after that. False when a
// wait was cancelled or the claim could not be made.
bool acquireGridMeshClaim(const Batch& batch, std::optional<ProductClaim>& claim) {
  claim.emplace(gridMeshClaimFile(batch),
                "The grid and mesh of " + quotedPathForLog(batch.getDensePointCloudFile()), "make them");
  return claim->acquire("Grid and mesh") && waitWhileCloudIsWritten(batch, batch.getDensePointCloudFile());
}

}  // namespace

BPath Batch::getTriangulatedGridFile() const { return getPointCloudsAndMeshesFolder() / "Mesh.ply"; }

BPath Batch::getGridMeshFile() const { return getMvsFolder() / "Mesh2.ply"; }

bool Batch::doDenseToGrid() {
  if (refuseWhileStepRuns()) return false;
  removeStaleTemporaryFiles(getGridPointCloudFile().parent_path());
  if (denseLayer) denseLayer->askSaveChanges();  // the answer does not stop the step
  LOG_INFO("doDenseToGrid");
  openResultLayer(denseLayer, getDensePointCloudFile());
  const std::optional<BPath> gridFile = askGridStepOptions(*this);
  if (!gridFile) return false;
  std::optional<ProductClaim> claim;
  if (!acquireGridMeshClaim(*this, claim)) return false;
  // The user asked for the grid: it is made, and the cloud's age told.
  tellDenseCloudOfEarlierScene();

  HeightGridWithNormalAndColor grid;
  if (!denseLayer->createHeightGrid(grid, options.output.gridCellSize, nullptr, kGridCellSizeOption)) return false;
  const std::shared_ptr<LayerPointCloud> gridLayer = makeStepLayer(QString());
  gridLayer->setFilename(*gridFile);
  gridLayer->updateFrom(grid, false);
  const GridMeshRecords records(getDensePointCloudFile());
  if (!records.save(*gridLayer, *gridFile, gridMadeFrom(records.cloud(), options.output.gridCellSize))) return false;
  mHeightGridLayer = gridLayer;
  setGridPointCloudFile(*gridFile);
  saveProjectFile();
  listStepLayer(gridLayer, batchHost().showGrid());

  batchHost().hideAllLayersExcept(mHeightGridLayer);
  LOG_INFO("doDenseToGrid - done");
  return true;
}

bool Batch::doGridToSmoothMesh() {
  if (refuseWhileStepRuns()) return false;
  removeStaleTemporaryFiles(getPointCloudsAndMeshesFolder());
  if (mHeightGridLayer && !mHeightGridLayer->askSaveChanges()) return false;

  // Changed radii would make the later results stale: while the user refuses
  // to remove them, the dialog comes back with the answers given.
  const std::optional<double> scale = frameLessDefaultScale(scene.get());
  const OutputOptions defaults;
  MeshRequest request(
      frameLessStartValue(options.output.mesh_smoothing_radius, defaults.mesh_smoothing_radius, scale),
      frameLessStartValue(options.output.mesh_edge_triangle_radius, defaults.mesh_edge_triangle_radius, scale),
      getUniquePointCloudName("FinalMesh", ".ply"));
  request.sceneUnits = isInSceneUnits(scene.get());
  for (;;) {
    if (!promptService().askDialog(request)) return false;
    if (!isUsableLayerName(request.layerName)) return false;
    if (!std::isfinite(request.smoothingRadius) || !std::isfinite(request.edgeTriangleRadius)) {
      LOG_WARN("The mesh radii must be numbers: nothing was made");
      return false;
    }
    if (!stepAdmitsOption("output", "mesh_smoothing_radius", request.smoothingRadius) ||
        !stepAdmitsOption("output", "mesh_edge_triangle_radius", request.edgeTriangleRadius))
      return false;
    const bool changed = meshRadiusChanged(options.output.mesh_smoothing_radius, request.smoothingRadius) ||
                         meshRadiusChanged(options.output.mesh_edge_triangle_radius, request.edgeTriangleRadius);
    if (!changed || !finalMeshFileExists() || removeProcessingFrom(8, true)) break;
  }
  options.output.mesh_smoothing_radius = request.smoothingRadius;
  options.output.mesh_edge_triangle_radius = request.edgeTriangleRadius;
  const double smoothing = options.output.mesh_smoothing_radius;
  const double edge = options.output.mesh_edge_triangle_radius;
  saveProjectFile();
  std::optional<ProductClaim> claim;
  if (!acquireGridMeshClaim(*this, claim)) return false;
  // The user asked for the mesh: it is made, and the cloud's age told.
  tellDenseCloudOfEarlierScene();
  const BPath meshFile = getPointCloudsAndMeshesFile(request.layerName, ".ply");

  if (!openResultLayer(mHeightGridLayer, getGridPointCloudFile())) {
    LOG_INFO("Need to generate a grid point cloud first");
    return false;
  }
  const double cellSize = options.output.gridCellSize;
  // A grid of another cloud (or cell size) is gridded again from today's
  // cloud into its own file first.
  const BPath gridFile = getGridPointCloudFile();
  GridMeshRecords records(getDensePointCloudFile());
  if (pathExists(gridFile) && records.madeFromOthers(gridFile, gridMadeFrom(records.cloud(), cellSize))) {
    if (!openResultLayer(denseLayer, getDensePointCloudFile())) {
      LOG_INFO("Need to generate Dense point cloud first");
      return false;
    }
    HeightGridWithNormalAndColor fromCloud;
    if (!stepAdmitsOption("output", "gridCellSize", cellSize) ||
        !denseLayer->createHeightGrid(fromCloud, cellSize, nullptr, kGridCellSizeOption))
      return false;
    const std::shared_ptr<LayerPointCloud> remade = makeStepLayer(QString());
    remade->setFilename(gridFile);
    remade->updateFrom(fromCloud, false);
    if (!records.save(*remade, gridFile, gridMadeFrom(records.cloud(), cellSize))) return false;
    if (mHeightGridLayer->setFromLoadedGeode(remade->getNode()->asGeode())) mHeightGridLayer->clearModified();
  }
  // The mesh is of the grid's cloud; a grid without a record gives a mesh without one.
  const std::optional<MadeFrom> gridRecord = readMadeFrom(madeFromFileOf(gridFile));
  HeightGridWithNormalAndColor grid;
  const bool smooth = smoothing > 0.0001;
  if (smooth && (!stepAdmitsOption("output", "gridCellSize", cellSize) ||
                 !mHeightGridLayer->createHeightGrid(grid, cellSize, nullptr, kGridCellSizeOption)))
    return false;

  // Until the mesh is written the batch keeps its former mesh layer and file.
  const std::shared_ptr<LayerPointCloud> meshLayer = makeStepLayer(QString());
  meshLayer->setFilename(meshFile);
  if (smooth) {
    grid.smooth(smoothingRadiusInCells(smoothing, cellSize));
    meshLayer->updateFrom(grid, true);
  } else {
    mHeightGridLayer->selectAll();
    mHeightGridLayer->copySelectionTo(meshLayer);
    mHeightGridLayer->selectNone();
  }
  if (!triangulateLayer(*meshLayer, getTempFolder(), edge)) return false;
  const std::string gridCloud = gridRecord ? gridRecord->fingerprintOf("cloud") : std::string();
  if (!saveRecorded(*meshLayer, meshFile,
                    gridCloud.empty() ? std::nullopt
                                      : std::optional<MadeFrom>(meshMadeFrom(gridCloud, cellSize, edge, smoothing))))
    return false;
  mFinalMeshLayer = meshLayer;
  setFinalMeshFile(meshFile);
  saveProjectFile();
  listStepLayer(meshLayer, true);
  batchHost().hideAllLayersExcept(mFinalMeshLayer);
  return true;
}

bool Batch::doDenseToGrid2() {
  if (refuseWhileStepRuns()) return false;
  for (const BPath& folder : {getPointCloudsAndMeshesFolder(), getGridPointCloudFile().parent_path(), getMvsFolder()})
    removeStaleTemporaryFiles(folder);
  batchHost().setSideBarState(0);
  const BPath gridMeshFile = getGridMeshFile();
  const BPath finalMeshFile = getFinalMeshFile();
  BatchHost& host = batchHost();
  // The step reads and builds in layers of its own. The batch's grid and
  // final mesh layers, the layer list and the project's grid file change
  // only once every file was read or written: a step that fails leaves them
  // as they were.
  const std::shared_ptr<LayerPointCloud> grid = makeStepLayer("Grid");
  const std::shared_ptr<LayerPointCloud> finalMesh = makeStepLayer("FinalMesh");
  // A member that holds a layer takes the made layer's geometry (a listed
  // one shows it in its place); an empty one takes the made layer, listed
  // when `listed`.
  const auto takeInto = [](std::shared_ptr<LayerPointCloud>& member, const std::shared_ptr<LayerPointCloud>& made,
                           bool listed) {
    if (!member) {
      member = made;
      listStepLayer(made, listed);
    } else if (member->setFromLoadedGeode(made->getNode()->asGeode())) {
      member->clearModified();
    }
  };
  const auto finish = [this, &host] {
    host.hideAllLayersExcept(mHeightGridLayer);
    host.setSideBarState(6);
    return true;
  };

  // Both meshes on disk, made from today's cloud with the stored options:
  // no dialog, the grid mesh into the batch's grid layer and the final mesh
  // into its final mesh layer. Otherwise the first file made from another
  // cloud or other options is told below, where it is made again.
  const auto takeMeshesOnDisk = [&] {
    if (!readIntoLayer(*grid, gridMeshFile) || !readIntoLayer(*finalMesh, finalMeshFile)) return false;
    takeInto(mHeightGridLayer, grid, host.showGrid());
    takeInto(mFinalMeshLayer, finalMesh, host.showMesh());
    return finish();
  };
  // Taken without a claim: a resume with nothing to do writes nothing.
  if (meshesOnDiskAreCurrent(*this, fingerprintOfFileOnce(getDensePointCloudFile()))) return takeMeshesOnDisk();
  // Runs sharing the project make the meshes one at a time: a run that
  // waited finds those the other made from its cloud, and reads them.
  std::optional<ProductClaim> claim;
  if (!acquireGridMeshClaim(*this, claim)) return false;
  GridMeshRecords records(getDensePointCloudFile());
  const auto meshesNow = [this, &records] {
    const OutputOptions& output = options.output;
    return meshMadeFrom(records.cloud(), output.gridCellSize, output.mesh_edge_triangle_radius,
                        output.mesh_smoothing_radius);
  };
  if (meshesOnDiskAreCurrent(*this, records.cloud())) return takeMeshesOnDisk();
  const std::optional<BPath> gridFile = askGridStepOptions(*this);
  if (!gridFile) return false;
  tellDenseCloudOfEarlierScene();

  const double cellSize = options.output.gridCellSize;
  HeightGrid geometry;
  if (!denseLayer->gridGeometryThatFits(geometry, cellSize, nullptr, kBytesPerGridMeshCell, kGridCellSizeOption))
    return false;
  if (geometry.nRows == 0 || geometry.nCols == 0) {
    LOG_ERROR("The dense point cloud gives a grid of " << geometry.nCols << " x " << geometry.nRows
                                                       << " cells: no grid made");
    return false;
  }

  // Grid points: one per filled cell corner, the dense points weighted. The
  // grid file becomes the project's, and this grid layer the batch's, with
  // the rest of the step.
  // Each file on disk is read instead of made when it was made from
  // today's cloud and options; one made again is recorded.
  const MadeFrom gridNow = gridMadeFrom(records.cloud(), cellSize);
  grid->setFilename(*gridFile);
  if (records.reusable(*gridFile, gridNow)) {
    if (!readIntoLayer(*grid, *gridFile)) return false;
  } else {
    HeightGrid heights;
    heights.reset(geometry, kEmptyHeight);
    denseLayer->toHeightGridA(heights, true);
    grid->updateFromHeightGrid(heights);
    if (!records.save(*grid, *gridFile, gridNow)) return false;
  }

  // The triangulated grid.
  const BPath triangulatedFile = getTriangulatedGridFile();
  if (records.reusable(triangulatedFile, meshesNow())) {
    if (!readIntoLayer(*grid, triangulatedFile)) return false;
  } else {
    if (!triangulateLayer(*grid, getTempFolder(), options.output.mesh_edge_triangle_radius)) return false;
    if (!records.save(*grid, triangulatedFile, meshesNow())) return false;
  }

  // The grid mesh rasterised from those triangles, and the final mesh
  // smoothed from it; both read instead when both are on disk.
  bool finalMeshListed = true;
  if (records.reusable(finalMeshFile, meshesNow()) && records.reusable(gridMeshFile, meshesNow())) {
    if (!readIntoLayer(*grid, gridMeshFile) || !readIntoLayer(*finalMesh, finalMeshFile)) return false;
    finalMeshListed = host.showMesh();
  } else {
    HeightGrid heights;
    heights.reset(geometry, kEmptyHeight);
    grid->trianglesToHeightGrid(heights);
    grid->updateFromWithTris(heights);
    if (!records.save(*grid, gridMeshFile, meshesNow())) return false;
    finalMesh->setFilename(finalMeshFile);
    heights.smooth(smoothingRadiusInCells(options.output.mesh_smoothing_radius, cellSize));
    finalMesh->updateFromWithTris(heights);
    if (!records.save(*finalMesh, finalMeshFile, meshesNow())) return false;
  }
  mHeightGridLayer = grid;
  setGridPointCloudFile(*gridFile);
  saveProjectFile();
  listStepLayer(grid, host.showGrid());
  takeInto(mFinalMeshLayer, finalMesh, finalMeshListed);
  return finish();
}

void Batch::generate3DMesh() {
  if (scene) scene->generate3DMesh(getTempFolder());
}

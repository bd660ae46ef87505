#pragma once
// One project: the photos of one survey in a project folder, with their
// processing options, the structure-from-motion scene, the per-photo
// features and the match table, the ground control points with their marks,
// and the layers that show the results.
//
// The controller creates a batch when a project is created or opened, keeps
// it by shared pointer, sets its project folder, starts its log file and
// calls its operations; the main window, the side bars and the editing
// windows call its slots, mostly by name on whatever batch is current.
//
// Every processing step is a slot or method of this class and runs in the
// step frame (batch/ProcessingStep.h). The object belongs to the GUI thread;
// background step bodies read and fill the members below while the GUI
// thread waits in the frame, and reach widgets and layers only through the
// controller's blocking main-thread call. No member is locked: the rule that
// only one background process exists at a time is the only exclusion.
//
// The project folder (its layout, markers, project file and log file):
//   <projectFolder>/Project.pelimbra        the options (saveProjectFile)
//   images/ imageThumbnails/ data/ temp/ features/ matches/ undistorted/
//   mvs/ orthoBits/ results/ Logs/ PointCloudsAndMeshes/
// Folder and file getters never create anything. Options that name places
// the pipeline writes into or deletes stay inside the project folder: a
// result file resolving outside it, or a results name that is not a plain
// name, is replaced by its default after one WARN. The photo folder
// (`image_folder`) may lie anywhere: photos are read where they lie.

#include "batch/SfmPhaseSeconds.h"
#include "batch/SfmRoundState.h"
#include "core/BPath.h"
#include "core/Configuration.h"
#include "core/FileIdentity.h"
#include "features/ImageFeature.h"
#include "pointcloud/LayerBatch.h"
#include "pointcloud/PointCloudMetaTypes.h"
#include "scene/GcpCameraView.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <Eigen/Core>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

struct AnnFeatureMatcherInfo;
class OGRSpatialReference;  // Coordinate conversions and transforms
class Transform;            // Coordinate conversions and transforms
struct CombineOrthosData;
struct MadeFrom;
struct GpsTemplate;
class FeatureMatcher;
class GeographicCoordinateFrame;
class GroundControl;
class LayerCameras;
class LayerControlPoints;
class LayerFeaturePoints;
class LayerPointCloud;
class LayerSimpleGeometry;
class Scene;
struct ImageFeatureInfo;
class TaskProgress;
class TaskProgress;  // Undistortion and the dense point cloud

// The batch is also the batch its result layers see (LayerBatch).
class Batch : public QObject, public LayerBatch {
  Q_OBJECT

 public:
  // A new, empty scene, every option at its default, no project folder.
  // gpsChanged() refreshes the camera layer (updateGpsLayer) and
  // gcpIndexChanged(int) the control-point layer (updateGcpLayer).
  // Connects gcpViewIndexChangeAttempted(int) to the main window's
  // showCurrentGcpViewValue() (BatchHost::gcpViewReceiver) when there is one.
  Batch();
  // Releases the members in reverse order; writes nothing and leaves the
  // layers in the controller's list.
  ~Batch() override;

  // --- Photos, cameras and results ---------------------------------------------
  size_t getNumPhotos() const;
  // The image path stored for camera `photo`; one shared empty path when
  // `photo` is negative or not below the number of photos.
  const BPath& getPhotoFileName(int photo) const;
  // Appends every camera's image path, in camera order.
  void getPhotoFileNames(std::vector<BPath>& paths) const;
  size_t getNumEstimatedCameras() const;
  // False for a camera beyond the photos.
  bool isCameraEstimated(size_t camera) const;
  // Per photo: the number of tie-point observations in it (`counts`) and
  // their mean reprojection distance in pixels (`errors`, 0 without any).
  bool getCameraStatistics(std::vector<double>& errors, std::vector<size_t>& counts) const;
  bool isSceneModified() const;
  // A match table with at least one photo exists.
  bool hasMatches() const override;
  bool hasDensePointCloud() const { return denseLayer != nullptr; }
  bool hasGridPointCloud() const { return mHeightGridLayer != nullptr; }
  bool hasFinalMesh() const { return mFinalMeshLayer != nullptr; }
  bool isMatchingDone() const { return matchingDone; }
  std::shared_ptr<LayerFeaturePoints> getSfmLayer() const { return sfmLayer; }
  // The scene's coordinate frame; may be empty.
  std::shared_ptr<GeographicCoordinateFrame> getCoordinateFrame() const;
  // The scene's offset (metres; scene positions are relative to it).
  Eigen::Vector3d getSceneOffset() const;
  // The coordinate system of the scene's frame as WKT, which every
  // georeferenced raster of the batch carries (GeoTIFF keys, ".prj" beside
  // a TIFF with its world file); empty without a scene, a frame, or for a
  // frame without one (a local frame).
  std::string getSpatialReferenceWkt() const;
  // An empty control-point set when there is none; otherwise nothing.
  void ensureGroundControl();

  // --- The batch as its result layers see it --------------------------------------
  std::shared_ptr<Scene> getScene() const override { return scene; }
  bool hasCamerasLayer() const override { return camerasLayer != nullptr; }
  std::shared_ptr<GroundControl> getGroundControl() const override { return groundControl; }
  int getCurrentGcpIndex() const override { return currentGcpIndex; }
  // deleteGroundControlPoints and updateSfmLayer: with the ground control and
  // the scene refresh below.

  // Rebuilds fullBundleCheckpoints for `cameraCount` cameras: with l = 2 and
  // f = sqrt(2), int(l + 0.5) is inserted and l multiplied by f while the
  // count is greater than l, giving 2, 3, 4, 6, 8, 11, 16, 23, 32, 45, ...
  // (a count of 2 or less leaves the set empty).
  void resetFullBundleCheckpoints(size_t cameraCount);

  // --- Project folder and files --------------------------------------------------
  BPath getProjectFolder() const { return projectFolder; }
  // `image_folder` resolved against the project folder (an absolute value
  // unchanged; a relative one normalised, also when it climbs out).
  BPath getImagesFolder() const;
  BPath getImageThumbnailsFolder() const;  // "imageThumbnails"
  BPath getDataFolder() const;             // "data"
  BPath getTempFolder() const;             // "temp"
  BPath getFeaturesFolder() const;         // "features"
  BPath getMatchesFolder() const;          // "matches"
  BPath getUndistortedFolder() const;      // "undistorted"
  BPath getMvsFolder() const;              // "mvs"
  BPath getOrthoBitsFolder() const;        // "orthoBits"
  BPath getResultsFolder() const;          // "results"
  BPath getLogsFolder() const;             // "Logs"
  BPath getPointCloudsAndMeshesFolder() const;  // "PointCloudsAndMeshes"

  BPath getSceneFile() const;          // data / "Scene.MivuScene"
  BPath getOriginalSceneFile() const;  // data / "SceneOriginal.MivuScene"
  BPath getImageListFile() const;      // data / "imageList.txt"
  // The result files of the options `DensePointCloudFile`,
  // `GridPointCloudFile` and `FinalMeshFile`, resolved against the project
  // folder. A value resolving outside the project folder (absolute, or
  // climbing out with "..") gives one WARN and the default file
  // ("PointCloudsAndMeshes/DensePointCloud.ply", "GridPointCloud.ply",
  // "FinalMesh.ply"). The dense file is the project's dense point cloud:
  // `FinishedDensePointCloudFile` while a dense run under another file has
  // not finished, else `DensePointCloudFile`.
  BPath getDensePointCloudFile() const;
  // The file the dense step makes (`DensePointCloudFile`, resolved likewise);
  // its stem names the run's work folder. The dense point cloud file once
  // the run finished.
  BPath getDenseRunFile() const;
  BPath getGridPointCloudFile() const;
  BPath getFinalMeshFile() const;
  // results / getOutputFolderName().
  BPath getResultsOutputFolder() const;
  // The options `currentOutputFolderName`, `currentSummaryName` and
  // `currentMosaicName` when they are plain names (not empty, no separator,
  // no ".."); otherwise, after one WARN, their defaults "Color",
  // "Summary_Color" and "Mosaic_Color".
  BPath getOutputFolderName() const;
  QString getSummaryName() const;
  QString getMosaicName() const;

  // Existence: the folder is a directory, the file (anything) exists.
  bool featuresFolderExists() const;
  bool undistortedFolderExists() const;
  bool densePointCloudFileExists() const;
  bool gridPointCloudFileExists() const;
  bool finalMeshFileExists() const;

  // The side-bar state that fits the project's progress: 4 when the dense
  // point cloud file exists and was made from today's inputs
  // (densePointCloudChanges is empty), else 2 (the check of the scene, whose
  // Resume Sfm Dialog resumes it) while structure from motion is unfinished
  // (isStructureFromMotionUnfinished), else 1 when the scene has no tie
  // points, else 3.
  int getDenseStage() const;
  // What differs between the record of what the project's dense point cloud
  // was made from ("<stem>.madefrom.txt" beside it, batch/DensePointCloud.h) and
  // today's scene, undistorted photos and dense options: the inputs'
  // names ("cameras", "offset", "undistorted photos", "options"); the photos
  // a run of selected cameras used are taken as recorded, so that neither
  // the session's selection nor its loss on reopening counts. Empty when
  // nothing differs, when there is no cloud, and for a cloud without a
  // record (made before records were kept: taken as it is). Quiet.
  std::vector<std::string> densePointCloudChanges() const;
  // The name the dense dialog proposes (doDensePointCloudDialog): the
  // unfinished run's own, else the first free "DensePointCloud", ...
  QString proposedDensePointCloudName() const;
  // A project cloud of an earlier scene (densePointCloudChanges non-empty)
  // told once: WARN "The dense point cloud <file> was made from other
  // <inputs> than today's scene: generate it again (the dense dialog
  // proposes "<name>")" (for an unfinished cloud or one whose record cannot
  // be read: "The dense point cloud <file> is not used (<recordFaultText>):
  // generate it again ..."), `proposed` (empty: proposedDensePointCloudName)
  // as that name. True when it was told; the message without its level is
  // then put into `told` when given. The dense dialog tells it (in a box
  // too), and the grid and mesh steps before they make a grid or mesh from
  // such a cloud.
  bool tellDenseCloudOfEarlierScene(const QString& proposed = QString(), std::string* told = nullptr) const;
  // The dense run that did not finish (a process killed during it, or a run
  // of the runner that failed), as the file it makes: one started under
  // another file than the project's dense point cloud
  // (`FinishedDensePointCloudFile` set), or one whose work folder is there
  // but not complete (batch/MvsWorkFolders.h) or whose file was not written.
  // Nothing when no run is unfinished. Quiet; a few file looks.
  std::optional<BPath> unfinishedDenseRun() const;
  // The WARN that names an unfinished dense run (unfinishedDenseRun), the
  // dense point cloud the project keeps meanwhile, and how to resume the
  // run; nothing when there is none. A run with a part held by another run
  // (unfinishedDenseRunHolder) is told as running elsewhere instead,
  // naming the part, its holder, since when and its claim file, and what
  // to do if that run has ended. The opening of a project logs it.
  void reportUnfinishedDenseRun() const;
  // Who holds a part of the unfinished dense run (unfinishedDenseRun) that
  // another run may still be working on (mvsPartsHeldByOtherRuns): "host
  // <host>, process <pid>" or "process <pid> of this host"; nothing when no
  // run is unfinished or none of its parts is held so. Such a run goes on
  // elsewhere: the opening tells it as running there
  // (reportUnfinishedDenseRun) and the dense dialog does not propose its
  // name.
  std::optional<std::string> unfinishedDenseRunHolder() const;

  // Step markers: features / "FeaturesDone.txt"; matches /
  // "FeatureSummary.MivuSummary" or the older "FeatureSummary2.txt";
  // undistorted / "UndistortionDone.txt" with every undistorted photo and
  // mask of today's scene there (missingUndistortedFiles: one deleted by
  // hand is made by the step) and, when the folder holds the record of what
  // its photos were made from, "UndistortionMadeFrom.txt", that record
  // matching today's inputs (undistortionInputs); results
  // output folder / "ResultsDone.txt", and the tiles made from today's bits
  // and tile options (batch/ProductRecords.h: tilesRecordIsCurrent; tiles
  // without a record count as made from them; none for a
  // "currentRenderType" beyond the scene's image types or without a placed
  // photo, batch/OrthoImageType.h), and with
  // "do_summary_ortho" the summary done (isSummaryOrthoDone).
  bool isFeatureDetectionDone() const;
  bool isFeatureMatchingDone() const;
  bool isUndistortionDone() const;
  bool isCombineOrthosDone() const;
  // The summary of today's name (getSummaryOrthoFile) is there with its
  // block's ".done" marker, and its record names today's bits and summary
  // options (summaryMadeFrom; one without a record:
  // unrecordedSummaryIsCurrent).
  bool isSummaryOrthoDone() const;
  // Every file the mosaic step writes: getMosaicFile(), its world file
  // (".tfw") and ECW settings file (".txt") and, with a coordinate system
  // (getSpatialReferenceWkt), its ".prj" and GDAL's ".tif.aux.xml".
  std::vector<BPath> mosaicFiles() const;
  // The mosaic of the tiles as they are: the tiles are done
  // (isCombineOrthosDone), every one of mosaicFiles() exists, and the
  // mosaic's record names today's tiles and mosaic options and a finished
  // run; the files' times do not count then (a copy of the project need not
  // keep them). A mosaic without a record (made before records were kept)
  // is done when none of its files is older than the output folder's
  // "ResultsDone.txt" (rewritten when the tiles are combined again). False
  // without them.
  bool isMosaicDone() const;

  // Writes the options to projectFolder / "Project.pelimbra" (or `path`);
  // false, after an ERROR naming the file and the reason (also put into
  // `whyFailed` when given), when the file cannot be written (an old file
  // then stays).
  bool saveProjectFile(std::string* whyFailed = nullptr);
  bool saveProjectFileAs(const BPath& path, std::string* whyFailed = nullptr);

  // Starts this opening's log file: creates the logs folder, logs INFO
  // "Logging to file: Log_<yyyy-MM-dd_hh.mm.ss>.txt" (to the log current
  // before the switch) and makes that file (in the logs folder) the log
  // file. Local time `now` (the clock when not given). The file is created
  // here, exclusively: when another opening (another run on the project, or
  // this project opened again) took the name within the same second, the
  // name gets "_2", "_3", ... before ".txt", so that every opening logs to
  // a file of its own. Always true.
  bool startLogFile();
  // `openingLines` (lines as the log writes them) become the file's first
  // lines: what was logged while the project opened, before it had a log.
  bool startLogFile(const QDateTime& now, const QStringList& openingLines = {});

  // Store the location relative to the project folder (compared case-
  // sensitively, as file names are here); the project file is not saved.
  // A result file outside the project folder stores the default after one
  // WARN; the photo folder is stored wherever it lies.
  void setImagesFolder(const BPath& folder);
  // The project's dense point cloud: while a dense run under another file has
  // not finished it goes into `FinishedDensePointCloudFile`, the run keeping
  // its file.
  void setDensePointCloudFile(const BPath& file);
  // A dense run under `file` starts: it becomes `DensePointCloudFile`; when
  // it differs from the project's dense point cloud, that one is kept in
  // `FinishedDensePointCloudFile` until the run ends. The project file is not
  // saved.
  void startDenseRun(const BPath& file);
  // The dense run ends: with `written` (the file it wrote) that file is the
  // project's dense point cloud; without, the project keeps the one it had.
  // `FinishedDensePointCloudFile` is cleared; the project file is not saved.
  void endDenseRun(const std::optional<BPath>& written);
  void setGridPointCloudFile(const BPath& file);
  void setFinalMeshFile(const BPath& file);

  // PointCloudsAndMeshes / `name` with its extension replaced by
  // `extension` (".ply"): "cloud" and "cloud.old" both give "cloud.ply".
  BPath getPointCloudsAndMeshesFile(const QString& name, const QString& extension) const;
  // `name` when its file does not exist, else the first free of "name_2",
  // "name_3", ...
  QString getUniquePointCloudName(const QString& name, const QString& extension) const;

  // --- Processing ------------------------------------------------------------------------
  // False after the warning box "No Photos" when the scene has no photos.
  bool checkPhotosBeforeProcessing();

  // Removes the results of `step` (1 features, 2 matches, 3 scene,
  // 4 undistorted photos, 5 dense cloud, 6 grid, 7 mesh, 8 ortho parts,
  // 9 combined orthos) and of every later step. With `ask`, the results
  // that exist from the step's own on are listed in the box "Delete" first
  // (none is shown when the step's own result is missing); anything but OK
  // returns false with nothing removed. A step outside 1 to 9 removes
  // nothing. Otherwise every deleter from the step's on runs; the result is
  // false when one of them failed.
  bool removeProcessingFrom(int step, bool ask);

  // Each removes its folder (with everything in it) or file inside the
  // project folder and empties what memory holds of it; a link is removed
  // as a link. Grid and mesh are removed only as a file ending in ".ply".
  // False, after an ERROR with the system's message, when the folder or
  // file is still there afterwards, and after an ERROR "Not deleting ..."
  // when it is refused (outside the project folder, which is compared made
  // absolute, so "." works; a grid or mesh that is no ".ply" file); the
  // memory is emptied regardless.
  bool deleteFeatures();
  bool deleteMatches();
  // The scene file and the original scene file; the scene is cleared (the
  // photos stay) and the tie-point layer leaves the controller's list.
  bool deleteScene();
  bool deleteUndistortedImages();
  // The "mvs" folder; the dense point cloud file stays.
  bool deleteDensePointCloud();
  bool deleteGridPointCloud();
  bool deleteFinalMesh();
  bool deleteOrthoBits();
  bool deleteResults();

 signals:
  void gpsChanged();
  void gcpChanged();
  void gcpViewIndexChanged(int index);
  void gcpViewIndexChangeAttempted(int index);
  void gcpIndexChanged(int index);
  void gcpMeasurementChanged();

 public slots:
  void emitGpsChanged();
  // Every control point's marks rebuilt from the measured entries of
  // gcpCameraViews.
  void updateViewValues();
  // Rebuilds the camera layer from the scene when both exist.
  void updateCamerasDisplay();
  // Changes nothing; true.
  bool updateAvgCameraFeaturesLayer(std::vector<Eigen::Vector3d> points);
  // Selects the camera of `photo` in the camera layer (the earlier selection
  // stays, as with any single pick) and returns true. False, changing
  // nothing, without a camera layer, for a photo outside the scene, for an
  // unestimated photo, and when the layer shows no vertex of the photo.
  bool selectCurrentImageCamera(int photo);

  // Step 1 of structure from motion (batch/FeatureDetection.cpp): one
  // background task per photo loads its feature cache (or key text file) or
  // detects its features and writes the cache; the lists go to
  // imageFeatures, features / "FeaturesDone.txt" is written and
  // featuresInMemory set. True at once when matching is done (flag, or its
  // summary on disk). Runs under the claim on the steps up to the saved
  // scene (batch/SceneStepsClaim.h): while another run on the project holds
  // it, the step waits (false when that wait is cancelled) and then returns
  // when that run finished the matching. While it runs, the controller's
  // pool has featureDetectionThreadCount() workers, never more than the pool
  // had before (a pool given fewer threads than the machine has bounds the
  // photos detected at once as it bounds every other step), and its earlier
  // size again afterwards (also after a cancel). False when refused (WARN
  // "Another background process is already running"), cancelled (imageFeatures
  // and the flags unchanged) or when a photo yielded no list (one ERROR with
  // their count; no marker, featuresInMemory cleared).
  bool doFeatureDetection();

  // Copies every photo into projectFolder / "images" (batch/PhotoCopy.cpp)
  // under its stored path (an absolute one, or a relative one with a ".."
  // step, which would lead out of the folder: its file name), or, when
  // photoResizeFactor is not 1, converts it there scaled by ImageMagick's
  // `convert` ("-resize" "<factor x 100>%"); a photo already there is kept.
  // A modal progress with "Abort Copy" is shown; aborting returns false with
  // the options and the scene unchanged. Only when every photo is there are
  // those stored paths made file names, the images folder switched to
  // "images", copyPhotosPending cleared and (when photos were converted in
  // this run) the image sizes scaled. A photo that fails, or a second photo
  // with the same destination, gives one ERROR naming both paths and false.
  // The project file is saved unless aborted.
  bool copyPhotosToProject();

  // --- Scene saving and result-layer refresh -----------------------------------
  // Writes the scene to `path` (its folder created first when missing) and
  // clears the scene's modified flag. False without a scene, when the folder
  // cannot be made or the file cannot be written (an ERROR names the folder
  // or the file and the reason; an old file then stays). Background step bodies call these too, while the
  // GUI thread waits in the step frame.
  bool saveScene(const BPath& path);
  // The same into the project's scene file (getSceneFile()). A save of the
  // scene file keeps the round state beside it only when the state names
  // the bytes written (removeSfmRoundStateOfOtherBytes).
  bool saveScene();
  // Logs INFO "UpdateSfmLayer", makes the missing result layers and refills
  // both from the scene: the camera layer "CamerasLayer" always, the
  // tie-point layer "SfmLayer" once the scene has tie points. A new layer
  // takes the host's vertex-buffer setting and is added as the current
  // layer. GUI thread; work threads call it by name through
  // callSlotInMainThreadBlocking (batch/MainThreadCall.h).
  void updateSfmLayer() override;
  // Refills the tie-point layer from the scene with the host's tie-point
  // display type and the option "inlier_threshold"; nothing without that
  // layer. GUI thread.
  void updateFeaturesDisplay();

  // --- Ground control ------------------------------------------------------------
  // The control points live in data / "gcp.txt", their marks in the photos
  // in projectFolder / "gcpViews.csv" (photos named by the scene's image
  // paths in photo order). gcpCameraViews lists, per control point and
  // estimated photo it projects into, where it projects and where it was
  // measured; currentGcpViewIndex is a cursor into it that rebuilds keep (so
  // it may point past the end: every reader checks it).
 public:
  // Reads "gcp.txt" and then the marks. Missing file: INFO "GCP: No", false,
  // the set untouched. Otherwise INFO "GCP: Yes"; the file is read into a
  // new set, which replaces the batch's only when the read succeeded (ERROR
  // "Reading GCP's from <quoted path>" and false otherwise).
  bool loadGcpFiles();
  // The same with a delimited text file read through `gcpTemplate`; on
  // success "gcp.txt" is written before the marks are read.
  bool importGcpFile(const BPath& file, const GpsTemplate& gcpTemplate);
  // Writes "gcp.txt"; false without a set or when it cannot be written, and
  // after WARN "A problem saving GCP's: the batch has no project folder"
  // without one (nothing is written into the current folder).
  bool saveGcpFile();
  // projectFolder / "gcpViews.csv"; empty without a project folder.
  BPath getGcpViewsFile() const;
  // The entry under the cursor; null when the cursor is outside the list.
  // Valid until the list is next rebuilt.
  GcpCameraView* getCurrentGcpView();
  // Moves the current measurement by (dx, dy) pixels and emits gcpChanged()
  // when the current entry has one; saves nothing.
  void moveCurrentGcpViewMeasurement(double dx, double dy);
  // Writes the marks to getGcpViewsFile(); the WARNs and result of saveGcpViews.
  bool writeGcpViewsFile();
  // Adds an active control point (position in the project's frame) and
  // writes "gcp.txt". A name already held: ERROR "Ground Control Point name
  // already exists: <name>. Point not added." and false. With
  // `selectNewView` the cursor goes to the list's last entry.
  bool addGroundControlPoint(const Eigen::Vector3d& position, const std::string& name, bool selectNewView);
  // Adds the points (equal, non-zero lengths) whose names are free; false
  // when none was added.
  bool addGroundControlPoints(const std::vector<Eigen::Vector3d>& positions, const std::vector<std::string>& names);
  // Removes the listed control points and their marks from both files;
  // false without a set.
  bool deleteGroundControlPoints(const std::vector<size_t>& indices) override;
  // Replaces the points by an edited copy; saves nothing.
  void setGroundControlPoints(const GroundControl& edited);
  // The views of the single selected vertex's tie point in the (visible)
  // tie-point layer become marks of the current control point; the marks
  // file is written. False when any of these is missing.
  bool addGcpViewsFromSfmPoints();
  // Copies of the entries of photo `photoIndex`, in list order.
  std::vector<GcpCameraView> getGcpViewsOfPhoto(int photoIndex) const;
  // Mean and largest pixel distance between projected and measured positions
  // over all entries (unmeasured ones count with 0); (0, 0) for none.
  void getGcpViewErrors(double& average, double& maximum) const;

 public slots:
  // The measured entries replace the marks of their (point, photo) pairs
  // (other marks stay) and the marks file is written; false without a set
  // or when writing fails (WARN "A problem saving gcp views: <quoted path>"),
  // and without a project folder (WARN "A problem saving gcp views: the batch
  // has no project folder"; nothing written).
  bool saveGcpViews();
  // Refreshes the result layers, rebuilds gcpCameraViews, refreshes the
  // control-point layer and emits gcpChanged() (the last three with a set).
  void updateSceneViews();
  // Cursor moves: an index outside the list returns false and emits nothing;
  // otherwise a changed index is stored and announced (gcpViewIndexChanged),
  // then gcpViewIndexChangeAttempted(current) follows. True when it changed.
  bool setGcpViewValue(int index);
  bool incrementGcpViewValue(int step);
  bool setPrevGcpViewValue();
  bool setNextGcpViewValue();
  bool setCurrentGcpViewValue();
  bool setFirstGcpViewValue();
  bool setLastGcpViewValue();
  // Stores currentGcpIndex and emits gcpIndexChanged(index).
  void setGcpValue(int index);
  // Clears the current entry's measurement (its coordinates stay) /
  // sets it to (x, y) pixels; then saves the marks and emits
  // gcpMeasurementChanged(). False without a current entry.
  bool setCurrentViewMeasuredPoint();
  bool setCurrentViewMeasuredPoint(double x, double y);
  // Makes the control-point layer "Ground Control" (added as current) when
  // missing and refills it; nothing without a set.
  void updateGcpLayer();
  // Refills the camera layer when there is one.
  void updateGpsLayer();

  // --- Fitting the scene to control points and GPS --------------------------------
  // Positions in the project's frame (metres). The commands that move the
  // scene refuse while a processing step runs (refuseWhileStepRuns) and
  // then return false or do nothing.
  // Saves the marks and fits the scene by a similarity onto the control
  // points with two marks or more, then rebuilds the views. Without a scene
  // or control points, and when the fit fails (fewer than three such
  // points), the warning box "Can not rigid align"; false only in the first
  // case.
  bool alignSceneToGcp();
  // Saves the marks and raises the scene to the control points' heights
  // (tie points within 5 m). Warning box "Can not align to height": "You
  // need some control points to align to height." (false) without a scene
  // or control points, "You need some control points near the scene." (true)
  // when no control point has tie points near it.
  bool alignSceneHeightToGcp();
  // INFO report, active then inactive points with two marks or more: per
  // point "Gcp <name>: (dx, dy, dz) = <e> meters" (control minus triangulated
  // position), then "Avg Offset: " and "Max Error (meters) = " when the pass
  // listed any. "No ground control" without a set. Changes nothing.
  void calc3DGcpError();
  // INFO "Avg Gps offset = " and "Avg Abs Gps diff = ": the mean of (camera
  // centre - location estimate) and of its absolute values over the
  // estimated cameras with a location estimate; nothing without one.
  void calcAverageGpsHeightOffset();
  // Asks "Move GPS up by" (metres) and raises every location estimate by it
  // (it becomes the refined location); then refreshes the result layers.
  void pushPullGPSHeight();
  // Fits the estimated cameras onto their location estimates.
  void alignSceneToNavigationLog();

  // --- Scene cleaning and inspection, bundle adjustment, scene files and exports
  // Commands on the finished reconstruction, run on the GUI thread. Each
  // does nothing (false where it returns bool) without a scene. Those that
  // change the scene (or its control points, or load into it) first refuse
  // while a processing step runs (refuseWhileStepRuns), since the step's
  // body may be using the same scene. "Refresh" below: updateSfmLayer, then,
  // with control points, their views rebuilt, the control-point layer
  // refilled and gcpChanged() (updateSceneViews).
  // Scene cleaning (batch/SceneCleaning.cpp); angles in degrees, thresholds
  // in pixels, amounts in metres. The view removals refill the tie-point
  // layer (updateFeaturesDisplay); removeOutlierViews refreshes.
  void removeLowAngleViews(double angleDeg);
  void removeBadViews();
  void removeFeatureViewsWithDuplicateCameras();
  // Scene::removeInconsistantViews for every estimated camera.
  void removeInconsistentViews();
  void removeOutlierViews(double thresholdPx);
  // Rebuilds the tie points from the match table, then updateSfmLayer; false
  // without a match table (WARN "Need to do feature matching first").
  bool recalcAllTiePoints();
  // Re-triangulates every tie point with two views or more; refresh.
  void reTriangulateAllFeaturePoints();
  // Cameras back at their location estimates, tie points re-triangulated;
  // refresh. False, refreshing nothing, when refused or the reset fails.
  bool resetCamerasToLocationEstimate();
  // Every camera unestimated, every tie point deleted; refresh.
  void clearScene();
  // Cameras placed at their pose estimates (intrinsics reset first when no
  // camera is estimated); "updateSfmLayer" through the main-thread call.
  bool initialiseFromEstimatedCameraPoses();
  // The lens diagnostic over the match table; its result (false without one).
  bool recalcAllIntrinsics();
  // Uniform random offsets within +- amount per axis; "updateCamerasDisplay"
  // through the main-thread call (any thread).
  void jiggleFeaturePoints(double amountM);
  void jiggleCameraPositions(double amountM);
  // Asks "Move cameras up by" (metres); accepted: every camera raised by it,
  // then updateSfmLayer. Cancelled: nothing.
  void pushPullCameraHeight();
  // ERROR "Not supported at the moment"; changes nothing.
  void pushPullFocalLength();
  // Logs the camera-to-ground distances and the ground resolution.
  void showAverageCameraToGroundDistance();
  // Takes the control points' marks from the measured views, then computes
  // and logs the reprojection errors without moving anything (the host's
  // reprojectionErrorsChanged follows). True.
  bool showReprojectionError();
  // Selections of the tie-point layer; nothing without it.
  void selectFeaturesWith2SelectedCams();
  void selectFeaturesWithHighScale();

  // Bundle adjustment (batch/BundleAdjustmentCommands.cpp). One adjustment of
  // every estimated camera with `model`: outlier views (sfm
  // removal_threshold) removed before and after; the control points when
  // `useGcp`; tie points with fewer than `minViews` views left out and, for
  // 3 or more, re-triangulated afterwards; the ground reference layer with
  // sfm useSRTMInBundleAdjustment; cameras and tie points jiggled first by
  // the amounts given (metres); the other open batches joined through the
  // photos they share when `join` (ERROR "Features not loaded - can not do
  // joint feature bundle adjust" and nothing more when a batch has not
  // finished matching; the batch's own control points are never changed);
  // the scene aligned to the navigation log afterwards when `align`. Ends
  // with the refresh and the scene saved. A failed adjustment (WARN
  // "************Full bundle adjustment failed!***************") still
  // cleans, aligns and saves.
  void fullBundleAdjustment(CalibrationOptions::CalibrationModel model, bool useGcp = true, size_t minViews = 0,
                            bool align = false, double* cameraJiggleM = nullptr, double* tiePointJiggleM = nullptr,
                            bool join = false);
  // With main_model and the control points; true.
  bool bundleAdjustSceneUsingGcp();
  // With main_model and without control points.
  void fixedFocalLengthBundleAdjust();
  // Asks "GCP pull strength" (stored in gcp_pull_weight), then as
  // bundleAdjustSceneUsingGcp. False without control points (box "No GCP's")
  // or when cancelled.
  bool bundleAdjustSceneUsingGcpAsk();
  // The bundle adjustment dialog (BundleAdjustmentRequest); accepted: its
  // settings stored in the options and the project file, then the
  // adjustment with them. False when cancelled or refused.
  bool bundleAdjustAsk();

  // Scene files and exports (batch/SceneFiles.cpp).
  // Asks "Save Scene file" (data / "SceneTemp.MivuScene"); saveScene(path).
  bool saveSceneAsk();
  // Loads the scene file into the scene, marks it complete and modified,
  // refreshes and announces reprojectionErrorsChanged. A missing or
  // unreadable file: ERROR "Can not revert scene", false, scene as it was.
  bool reloadScene(const BPath& path);
  // Asks "Reload Scene file" (data / "SceneOriginal.MivuScene"); reloadScene.
  bool revertSceneAsk();
  // Loads a scene computed elsewhere from the same photos, marks it complete
  // and merges its cameras into the scene (Scene::mergePartialScene), then
  // updateSfmLayer. False when it cannot be read (the scene untouched).
  bool addPartialScene(const BPath& path);
  // Renders the textured mesh through every camera into the project folder /
  // paints the undistorted photos onto the mesh's texture.
  bool projectMeshOnToCameraViews(LayerSimpleGeometry* meshLayer);
  bool projectPhotosToMesh(LayerSimpleGeometry* meshLayer);
  // Exports. Refused ("Scene is not complete" on standard output, false)
  // without a scene or while a processing step runs. The asking forms return
  // true also when the user cancelled.
  bool exportCameraPosesAsk();
  // By the extension, in any case: ".wrl" VRML viewpoints, ".xml" the XML
  // cameras file, ".out" a Bundler file with tie points and distortion,
  // anything else the pose table after its options dialog (nothing written
  // when that is cancelled).
  bool exportCameraPoses(const BPath& path);
  // Asks for a ".cal" or text file and exports group 0 into it; a scene
  // without a group is refused (ERROR) before the question.
  bool exportCameraIntrinsicsAsk();
  // The current intrinsics of group `group` as one line (false for a group
  // the scene does not have).
  bool exportCameraIntrinsics(int group, const BPath& path);
  // Not refused while a step runs.
  bool exportBundlerFile(const BPath& path);

 public:
  // Loads a scene file into the scene, marks it complete and sets `loaded`;
  // then the refresh.
  bool importCamerasFromScene(const BPath& path, bool& loaded);
  // Replaces the cameras by those of an XML cameras file; on success the
  // photo folder becomes the images folder, the scene is marked complete
  // and refreshed, the project file and data / "imageList.txt" are written,
  // and an unset world offset becomes (0, 0, 0). False, with nothing
  // changed, when the file cannot be imported.
  bool importCamerasFromXml(const BPath& path, const BPath& photoFolder);
  // The image paths of the estimated cameras, one per line.
  bool exportImageList(const BPath& path);
  // --- Structure from motion (batch/StructureFromMotion*.cpp, InitialPair.cpp, CameraAddition.cpp) ---
  // Step 3: grows the scene from the features and matches in one background
  // process (runStructureFromMotion) and saves it to getSceneFile(). "No
  // features" box and false without a match table. After the refusal test,
  // when there is nothing to do (isSceneFinishedAsSaved) the step runs no
  // process and does only what finishCompleteScene does (a missing original
  // scene written under the claim; else no claim and nothing written), so
  // that a finished project in a folder that may not be written resumes.
  // Otherwise it takes the claim on the steps up to the saved scene
  // (batch/SceneStepsClaim.h) and holds it to its end: while another run on
  // the project holds it, the step waits (false when that wait is
  // cancelled), then goes on from the scene that run saved
  // (prepareSceneForSfm). True when the scene was finished, the scene file
  // held a finished reconstruction or the process ran to its end; then the
  // views are rebuilt and, when missing, getOriginalSceneFile() is written.
  // False when refused, cancelled (the last finished state, the initial pair,
  // the scene as the last finished round left it or the one after the last
  // finished camera addition of the round under way with its round state, is
  // saved and kept in memory, its done flag clear, for the next run to
  // continue as an uninterrupted run would; WARN "The structure from motion was cancelled
  // with <placed> of <photos> photos placed; the next run goes on from them
  // (Resume Sfm Dialog)"), when
  // the run found no initial pair or had fewer than 2 photos (nothing saved),
  // or when the scene or its original could not be written (ERROR). A
  // successful step ends with logSfmSummary (photos not estimated named).
 public slots:
  bool doStructureFromMotion();
  // The same with runStructureFromMotionMinimal (under the same claim, and
  // as little when there is nothing to do): no
  // refinement between the rounds and no original scene; checkpoints below
  // 0.75 x the photos.
  bool doStructureFromMotionMinimal();
  // A background process "Sfm2" that does nothing; the scene is unchanged.
  bool doStructureFromMotion2();

 public:
  // Steps 1 to 3 in turn, each returning at once when its result exists;
  // the first false ends the chain with false. Step 3 runs only with
  // `runStructureFromMotion`, as resumeStructureFromMotion.
  bool runSfmSteps(bool runStructureFromMotion);
  // Step 3 as the chains run it (runSfmSteps, the headless runner): a scene
  // not marked complete goes through doStructureFromMotion; a scene marked
  // complete is not grown again (photos it left out stay out), and only
  // what a run stopped after its scene's save left undone is finished
  // (finishCompleteScene).
  bool resumeStructureFromMotion();
  // For a scene marked complete, what structure from motion may have left
  // undone when it was stopped (killed, or a write failed) after the save of
  // the scene: the original scene. When getOriginalSceneFile() is missing,
  // the claim on the steps up to the saved scene is taken (taking over that
  // of a killed run; a wait as doStructureFromMotion's), the temporary files
  // that killed writers left in the data folder are removed, and the
  // original is written from the complete scene in the scene file, with one
  // WARN "The original scene <quoted path> is missing: writing it from the
  // complete scene <quoted path>". When the original is there (or no scene
  // file is, to make it from), nothing is written: only a claim of an ended
  // process of this host and those temporary files are removed, where the
  // data folder can be written (nothing is tried where it cannot); the
  // files only under the claim, taken when there is a file to remove and
  // only when no wait is needed (while another run holds it, which may be
  // saving the scene from another machine, they stay). When another run
  // saved the scene file while this one waited for the claim, the step goes
  // on from that scene (doStructureFromMotion). True when the original exists at
  // the end (or the scene file holds no complete scene: INFO, nothing
  // written); false when refused while a step runs, when the wait is
  // cancelled, or after an ERROR (no claim, a scene file that does not read,
  // an original that cannot be written).
  bool finishCompleteScene();
  // The original scene written from the scene file, as finishCompleteScene
  // says, under the claim the caller holds.
  bool writeOriginalSceneFromSceneFile();
  // Clears `alreadyDone` and sfmRoundToGoOn; a scene file that another run saved
  // (sceneFileSavedByAnotherRun: INFO "Reading the scene <quoted path> that
  // another run saved") is read and continued from (loadSceneForSfm); else
  // an empty scene is loaded from the scene file (loadSceneForSfm) and a
  // scene with photos is continued; one unchanged since it was saved or
  // read, and unfinished, is read again from the scene file when that file
  // has a round state (it goes on in that round). Always true.
  bool prepareSceneForSfm(bool& alreadyDone);
  // Reads getSceneFile() into the scene; `alreadyDone` is set when it holds
  // a finished reconstruction. An unfinished one saved inside a round sets
  // sfmRoundToGoOn (its round state). False when the file is missing or
  // unreadable.
  bool loadSceneForSfm(bool& alreadyDone);
  // The scene file as this batch last read or wrote it (loadProjectData,
  // loadSceneForSfm, saveScene to getSceneFile()); nothing before that.
  std::optional<FileIdentity> sceneFileSeen;
  // After this batch read or wrote `path`: when it is getSceneFile(), its
  // identity becomes sceneFileSeen.
  void noteSceneFileSeen(const BPath& path);
  // True when getSceneFile() exists and is not the file this batch last read
  // or wrote: another run (another process or machine on the project, or
  // another batch of it) saved it since.
  bool sceneFileSavedByAnotherRun() const;
  // True when structure from motion has nothing to do: the scene is marked
  // complete, every photo is estimated, nothing in it is unsaved
  // (Scene::isModified) and the scene file is the one this batch last read
  // or wrote. A run would only save the same scene again.
  bool isSceneFinishedAsSaved() const;
  // The background bodies of the two step slots; `progress` may be null.
  // They set sfmRunFailed when there was nothing to grow from (fewer than 2
  // photos, no match table, no initial pair) or when the scene could not be
  // saved (saveSceneOfSfm). A cancel keeps the last finished state: the
  // initial pair, the scene of the last finished round (its camera
  // additions and, in the full body, its refinement), or the scene after
  // the last finished camera addition of the round it stops, with what the
  // round needs to go on (saveSceneOfSfmInRound); a cancel at the end of a
  // round that added nothing goes back to the round's start. That state is
  // saved unfinished. Every round draws its PnP samples and jiggles from the
  // same start, and a body that finds a round to go on in (sfmRoundToGoOn)
  // goes on in it with its draws where they stood, so that a run going on
  // from a saved scene gives what the uninterrupted run gives.
  void runStructureFromMotion(TaskProgress* progress);
  void runStructureFromMotionMinimal(TaskProgress* progress);
  // Tries the photo pairs from "init_pair_index" on, most matches first,
  // until one keeps more than "min_inliers" tie points after re-estimation;
  // a rejected pair leaves the solution again. False, after an ERROR, when
  // none does (no camera estimated then).
  bool findInitialPair();
  // Refines, re-triangulates and refines the two estimated cameras a and b,
  // fits them to their GPS and cleans; true when more than 8 tie points stay.
  bool reestimateInitialPair(size_t a, size_t b);
  // One attempt to add cameras: one by resection while every intrinsics
  // group has fewer than 6 estimated cameras, else every camera that
  // resection accepts at once. True when a camera was added.
  bool ConnectCams2();
  // Gives camera `camera` the pose (rotation then translation, camera =
  // R world + t), adds its tie points and adjusts; nothing for -1.
  void addCameraToScene(int camera, const std::array<double, 12>& pose);
  // Rebuilds fullBundleCheckpoints from the terms 2, 2 sqrt 2, 4, ...
  // strictly below `limit`.
  void resetFullBundleCheckpointsBelow(double limit);
  // Saves the scene during structure from motion (the bodies and the camera
  // additions); a scene that cannot be written fails the run: ERROR, then
  // sfmRunFailed is set and the body ends without growing further.
  bool saveSceneOfSfm(const BPath& path);
  // After structure from motion: WARN "<k> photos were not estimated: <names>"
  // (the stored image paths, in scene order) when some are missing, then
  // INFO "Structure from motion: estimated <n> of <m> photos".
  void logSfmSummary() const;
  // Set by a body that had nothing to grow from or could not save the scene;
  // read by the step slots.
  bool sfmRunFailed = false;
  // The round of camera additions a body runs now (its body, start and
  // checkpoints; nothing between rounds and outside the bodies): a save of
  // the scene file inside the round writes it beside the scene
  // (saveSceneOfSfmInRound).
  std::optional<SfmRoundState> sfmRoundUnderWay;
  // The round the scene in memory was saved inside (found by
  // prepareSceneForSfm with the scene file it read): the next body goes on
  // in it, as the uninterrupted run went on, instead of beginning a round.
  std::optional<SfmRoundState> sfmRoundToGoOn;
  // Saves the scene file inside the round under way with its round state
  // (batch/SfmRoundState.h), the draws as they stand now;
  // `inCameraAddition` when the rest of a camera addition follows the save
  // (finishBootstrapAddition). Without a round under way, saveSceneOfSfm.
  // A failure is as saveSceneOfSfm's.
  bool saveSceneOfSfmInRound(bool inCameraAddition);
  // What a bootstrap camera addition does after addCameraToScene: the first
  // time a group reaches 6 estimated cameras, a full adjustment of all
  // cameras, the tie points calculated again and cleaned.
  void finishBootstrapAddition();
  // True when the largest intrinsics group has just the estimated cameras
  // that end the bootstrap additions: a scene saved inside the addition
  // that brought it there lacks finishBootstrapAddition.
  bool bootstrapAdditionMayBeUnfinished() const;
  // The end of finishBootstrapAddition: a full adjustment of all cameras
  // with the main model, the tie points calculated again and cleaned.
  void adjustAllAndRecalcTiePoints();
  // Wall seconds of the phases of the last body run (zeros before one).
  SfmPhaseSeconds sfmPhaseSeconds;
  // --- Undistortion and the dense point cloud ----------------------------------------
  // (batch/UndistortionStep.cpp, batch/DensePointCloud.cpp, batch/DenseLayerManagement.cpp)
 public slots:
  // Step 1 of the dense steps: every photo undistorted into the undistorted
  // folder as PNG (blanks to '_', extension ".png"), one "mask<g>.png" per
  // intrinsics group, then the record of what they were made from
  // (getUndistortionRecordFile) and the marker "UndistortionDone.txt".
  // Photos of other intrinsics or photo files are made again first
  // (undistortWhatChanged). Logs INFO
  // "undistortImages: Here1" first. True at once when it is done
  // (isUndistortionDone: the marker, every file there, and the record
  // matching; even while another step runs); false when refused, cancelled,
  // or when a photo has no PNG after the run (one ERROR with their count;
  // no marker, and the next run does only the missing ones). A cancelled
  // run says so once,
  // whichever path started it: WARN "The undistortion was cancelled; the
  // photos it finished (<k> of <n>) are kept in <folder> for the next run,
  // which undistorts the other <n-k>".
  bool undistortImages();
 public:
  // Undistorted photos (or masks) a later step relies on and cannot read
  // (damaged or gone) made again from the photos: the files removed, the
  // marker removed (WARN "Undistorting again: <n> undistorted files can not
  // be read (<n>: "<name>", ...)", the first three names in the folder), then
  // undistortImages. Only the project's own undistorted
  // files are removed (a scene photo's PNG or a lens group's mask in the
  // undistorted folder, wherever links lead): any other file given (one a
  // work folder's list names elsewhere, `namedBy` when given) is named in an
  // ERROR and nothing is removed or made. True when it made them; false after
  // an ERROR naming a file that cannot be removed or is not the project's, or
  // when the undistortion fails (it names the photo) or is cancelled (then
  // `cancelled`, when given, is set).
  bool undistortAgain(const std::vector<BPath>& unreadable, const BPath& namedBy = BPath(),
                      bool* cancelled = nullptr);
  // undistortImages, setting `cancelled` to whether its run was cancelled.
  // Every path that undistorts comes here, and first through
  // undistortWhatChanged.
  bool undistortImagesTellingCancel(bool& cancelled);
  // What the undistorted photos are made from today (core/MadeFrom.h): per
  // intrinsics group with photos "group <g> intrinsics" (intrinsicsFingerprint)
  // and "mask<g>.png" (the same); per photo of a group its undistorted name
  // ("IMG_1.png": its group's intrinsics with the source photo's size and
  // the bytes of its first 64 KiB; no time, so that a copied project keeps
  // its products). A photo that cannot be read (its folder out of reach) is
  // not known to have changed: it takes its fingerprint from the record
  // (getUndistortionRecordFile) while its group's intrinsics are the
  // recorded ones, else "missing" combined with them. Quiet; reads the head
  // of every photo once per identity of its file (core/FingerprintMemo.h).
  MadeFrom undistortionInputs() const;
  // The names (inside the undistorted folder, in scene order, the masks
  // after the photos) of today's undistorted photos and lens masks
  // ("mask<g>.png" of each intrinsics group with photos) that are not there;
  // empty without a scene. Quiet; one look per file.
  std::vector<std::string> missingUndistortedFiles() const;
  // undistorted / "UndistortionMadeFrom.txt": the record of undistortionInputs
  // that every undistorted photo and mask in the folder was made from.
  BPath getUndistortionRecordFile() const;
  // Before an undistortion runs: the undistorted photos and masks whose
  // inputs differ from the record's are removed (only those of today's
  // scene; the files of photos no longer in the scene stay), after one WARN
  // "The undistorted photos in <folder> were made with other intrinsics
  // (group "<name>", ...) [and from other photo files (<k>: "<name>", ...)]:
  // undistorting <n> of <m> photos again" (or "made from other photo files
  // ..." alone), and the marker is removed. A folder without a record (made
  // before records were kept) is taken as made from today's inputs. A
  // photo whose undistorted file is not there is not counted among those
  // (the undistortion makes it; e.g. a photo that could not be read, back
  // now); when the folder was marked done, the files missing from it
  // (missingUndistortedFiles: deleted by hand) are told in one WARN "The
  // undistorted photos in <folder> were marked done with files missing
  // (<k>: "<name>", ...): making them again" and the marker is removed.
  // When the undistortion is to run, today's record is written at once (so
  // that a cancelled run leaves nothing taken as of another scene; quietly:
  // the step's end writes it again before the marker, and names its
  // failure).
  // Nothing is done without a scene. False after an ERROR naming a file
  // that could not be removed.
  bool undistortWhatChanged();
 public slots:
  // The dense dialog, then undistortImages, then doDensePointCloud; false as
  // soon as one of them is. When the run fails without writing the dense
  // file the dialog named, the run ends without it (endDenseRun): the
  // project's dense file is the one it had before the dialog (and the
  // project file is saved).
  bool undistortImagesAndDoDensePointCloud();
  // False at once while a step runs. Asks the "DensePointCloudDialog"
  // (batch/DensePointCloudRequest.h), proposing the name of the unfinished
  // dense run (unfinishedDenseRun) when there is one and no other run holds
  // a part of it (unfinishedDenseRunHolder), else a free name:
  // "DensePointCloud", "DensePointCloud_2", ... the first with neither a
  // ".ply" nor a ".patch" file in PointCloudsAndMeshes (the run writes
  // either), never the name of a run that goes on elsewhere. A project
  // cloud of an earlier scene (densePointCloudChanges) is told first: WARN
  // "The dense point cloud <file> was made from other <inputs> than today's
  // scene: generate it again (the dense dialog proposes "<name>")", and the
  // same text in the warning box "Dense point cloud of an earlier scene"
  // (the dialog is the window's: side bar and menu);
  // when accepted with a plain layer name writes its answers into the
  // options, starts the run under that name (startDenseRun; ".patch"), saves
  // the project file and returns true.
  bool doDensePointCloudDialog();
  // Step 2 of the dense steps (runDensePointCloud, batch/DensePointCloud.h)
  // as one background task "Dense Points (Step 2/2)", on the run's file
  // (getDenseRunFile: an unfinished run resumes), filling a new layer in
  // the dense slot. On success a plain point layer the slot held before
  // takes the written cloud and its file in its place and stays the slot's;
  // otherwise the run's layer stays in the slot and the one before leaves it
  // (a listed one stays listed). The slot's layer is then listed as the
  // current layer when the host shows dense clouds (not listed twice) and
  // every other layer is hidden. Refused, cancelled or failed, the slot
  // holds the layer it held before, untouched (none when the user closed
  // that one during the run), and the run's layer is not listed. Returns
  // the body's result: false when refused, cancelled or failed (a cancel
  // that comes after the body ended changes nothing). When the matcher
  // failed on undistorted photos that cannot be read whole, they are
  // undistorted again (undistortAgain) and the parts left run once more.
  // A cancelled run says so once: WARN "The dense point cloud run "<stem>"
  // was cancelled; the parts it finished are kept in <W> for the next run
  // under that name".
  bool doDensePointCloud();
  // False when the dense point cloud file does not exist; otherwise the
  // dense layer leaves the layer list and its slot, and the step runs again.
  bool revertDensePointCloudLayer();
  // A new empty, editable LayerMvsPoints of the scene in the dense slot (the
  // old layer stays listed). GUI thread; the dense task calls it by name.
  void createBlankMvsPointLayer();
  // The dense layer written to the dense point cloud file with the world
  // offset: a LayerMvsPoints as ".patch", any other as ".ply" (the option's
  // extension switched to match once the file is written; the project file
  // is not saved). False, the option as it was, without a dense layer or
  // when writing fails.
  bool saveDensePointCloudLayer();
  // The end of a dense run in the user interface: the dense layer listed as
  // the current layer (when shown), the host's process deleted with
  // `cancelled`, side bar 3 when cancelled, else 4 with only the dense layer
  // visible; then checkForQuitting.
  void finishDensePointCloud(bool cancelled);
  // Smooths the dense layer in place (10 neighbours, threshold 1.0); without
  // one, the warning box "Can't Smart 3D Smooth" and false.
  bool applySmart3dSmoothing();
  // The layer's export dialog for the dense layer / the final mesh layer;
  // false when the slot is empty.
  bool exportDensePointCloudLayer();
  bool exportGridMeshLayer();

 public:
  // The undistortion task's body; ERROR "Can not undistort images. No Scene"
  // without a scene.
  void runUndistortImages(TaskProgress* progress);
  // The stem of the run's file (getDenseRunFile), which names the dense
  // work folder.
  std::string getDensePointCloudStem() const;
  // Replaces the extension of `DensePointCloudFile` (".ply", ".patch").
  void setDensePointCloudExtension(const std::string& extension);
  // The matcher's options file of one part with this batch's "mvs" options
  // (batch/MvsWorkFolders.h); false when it cannot be written.
  bool writeMvsOptionsFile(const BPath& path, const std::vector<size_t>& imageIndices) const;
  // --- Opening a project, its result layers, the grid and mesh steps ------------
  // Result-layer rule: denseLayer, mHeightGridLayer and mFinalMeshLayer hold
  // the layers whose file is the dense point cloud file, the grid point
  // cloud file and the final mesh file (isSamePath: character by character,
  // '/' matching '\', case-sensitive, relative paths not resolved).
 public:
  // The second half of opening a project, after the controller read the
  // project file, set the project folder and started the log file: reads
  // the scene file (missing: the warning box "Scene not found" and false;
  // unreadable: false, the reader logs why, then unreadableSceneMessage()
  // is logged at ERROR and put in `unreadableScene` when given), sets the
  // world offset to the scene's, emits gpsChanged(), reads the control
  // points and their marks (a failure there does not fail the opening),
  // rebuilds the control-point views and names an unfinished structure from
  // motion (reportUnfinishedStructureFromMotion) and dense run
  // (reportUnfinishedDenseRun). An exception on the way logs ERROR
  // "Loading <quoted scene file>" and gives false. First of all it removes
  // the temporary files that writers of the project file killed before
  // their rename left ("Project.pelimbra.tmp<pid>_<n>" of a process that
  // does not run here, core/ReplacingFile.h), also when the opening fails.
  bool loadProjectData(std::string* unreadableScene = nullptr);
  // True when structure from motion was stopped before it finished
  // (cancelled, or its process killed) with photos placed: the scene is not
  // marked done (Scene::isSfmDone) and at least one camera is estimated with
  // tie points (Scene::getNumRegisteredCameras). A run that finished is done
  // even when it left photos out: it placed every photo it could. No photo
  // placed: nothing to resume, the project is at its start.
  bool isStructureFromMotionUnfinished() const;
  // For an unfinished structure from motion (isStructureFromMotionUnfinished)
  // one WARN "Structure from motion has not finished: <placed> of <photos>
  // photos are placed (scene <quoted scene file>); Resume Sfm Dialog resumes
  // it"; nothing otherwise.
  void reportUnfinishedStructureFromMotion() const;
  // What to do about a scene file that exists and can not be read. The
  // scene is the project's own work (its photos, their cameras, the marks
  // on them) and is never made again from other files: "The scene file
  // <quoted file> can not be read; it holds the photos and cameras of the
  // project and is not made again. Put back a copy of it (<quoted original
  // scene file> holds the scene as structure from motion first made it),
  // then open the project again"; the original is named only when it reads.
  std::string unreadableSceneMessage() const;
  // "D", "G" and "M", in that order, for a path that is the dense, grid and
  // final mesh file; empty for any other.
  QString getLayerFileTag(const BPath& path) const;
  // Whether `layer` is one of this batch's result layers (control points,
  // tie points, cameras, dense cloud, grid, mesh, SRTM and ground-reference
  // layers); false for null.
  bool holdsResultLayer(const Layer* layer) const;
  // A layer the user closed (it left the controller's layer list): every
  // result member that holds it lets it go, so that nothing of the batch
  // uses it any more. An emptied dense, grid or mesh member is taken from
  // its file again (openResultLayer: the side bar's Load, the steps); the
  // other members are made again by their updates. True when a member held
  // it. GUI thread, never while a step runs (its body may read the members).
  bool releaseLayer(const Layer* layer);
  // The combined grid-and-mesh step's intermediate files: the triangulated
  // grid PointCloudsAndMeshes / "Mesh.ply" and the grid mesh mvs / "Mesh2.ply".
  BPath getTriangulatedGridFile() const;
  BPath getGridMeshFile() const;
  // Fills an empty result member (denseLayer, mHeightGridLayer,
  // mFinalMeshLayer) from its file: opened through the controller (not a
  // recent file), the layer the controller lists for it becomes the member,
  // whether or not a placeholder stood for the file. True when the member
  // holds a layer; false, opening nothing, when the file does not exist.
  bool openResultLayer(std::shared_ptr<LayerPointCloud>& member, const BPath& file);

 public slots:
  // One placeholder layer (LayerUnloaded) per file of the point-clouds-and-
  // meshes folder (not its sub-folders), in listing order, added to the layer
  // list without becoming current; nothing is read. Files a writer left
  // under its temporary name ("<name>.tmp<pid>_<n>") and the records of
  // what results were made from ("<name>.madefrom.txt") are left out.
  void showUnloadedLayers();
  // Opens the dense (grid, mesh) file through the controller when the member
  // is empty (openResultLayer: the layer opened fills the member, in its
  // placeholder's place or, without one, as listed). With the member filled
  // the layer is shown alone.
  // True when the member is filled.
  bool ensureMvsIsLoaded();
  bool ensureGridIsLoaded();
  bool ensureMeshIsLoaded();
  // The member takes `layer` (empty: emptied); a layer's file becomes the
  // option's file (not saved); the controller's layersChanged() follows.
  void setDensePointCloud(const std::shared_ptr<LayerPointCloud>& layer);
  void setGridPointCloud(const std::shared_ptr<LayerPointCloud>& layer);
  void setFinalMesh(const std::shared_ptr<LayerPointCloud>& layer);
  // Called by the controller when an added layer replaced a placeholder:
  // a point-cloud layer goes into the first member whose file it is (dense,
  // grid, mesh); any other layer changes nothing.
  void assignLayerSlot(std::shared_ptr<Layer> layer);
  // With a scene: the scene, the dense layer (when there is one), "gcp.txt"
  // and "gcpViews.csv" (with control points); then, always, the project
  // file. False, after one WARN naming the project folder, when any of these
  // could not be written (the others are written all the same).
  bool saveChanges();

  // The grid and mesh steps (batch/GridMeshSteps.cpp). They run in the GUI
  // thread without a background process and refuse while a step runs
  // (refuseWhileStepRuns). Each is false when refused, when its input is
  // missing, when its dialog is cancelled or answers a name that is not a
  // plain name, and when one of its files cannot be read or written. The
  // dialogs' values are saved in the project file before the work; the file
  // a step makes becomes the project's (grid or mesh file, project file
  // saved) only once it is written, and its layer takes the member and joins
  // the layer list only then (the combined step: once all of its files were
  // written or read). A step that fails leaves the members, the layer list
  // and the project's records as they were. An input the step opens from its
  // file becomes the batch's layer (openResultLayer). Each file written
  // gets its record of the dense cloud file and options it was made from
  // (batch/ProductRecords.h); a file made again from another cloud or other
  // options is told once per step: WARN "The grid and mesh of <dense file>:
  // <inputs> changed since <file> was made; making them again". A project
  // dense cloud of an earlier scene is told once as the step sets out to
  // make a grid or mesh from it (after its dialog; tellDenseCloudOfEarlierScene)
  // and the step goes on. Runs sharing the project make these files one at
  // a time: each step holds the claim gridMeshClaimFile (batch/ProductClaim.h,
  // a wait in a background process) while it looks at their records and
  // writes them, after a dense cloud that a live run is writing is written
  // (waitWhileCloudIsWritten), so that a run that waited reads the meshes
  // the other made from its cloud instead of making them again.
  // Dense cloud -> grid point cloud: one point per filled cell of
  // `gridCellSize` at the cell's mean position, saved to the grid file.
  bool doDenseToGrid();
  // Grid point cloud -> final mesh: the grid smoothed over
  // ceil(mesh_smoothing_radius / gridCellSize) cells (0: the grid points as
  // they are), triangulated in x and y through qdelaunay in the temp folder,
  // boundary triangles longer than mesh_edge_triangle_radius removed. A
  // grid file recorded as made from another dense cloud (or cell size) is
  // gridded again from today's cloud into its file first (the WARN above).
  bool doGridToSmoothMesh();
  // Dense cloud -> grid, "Mesh.ply", "Mesh2.ply" and final mesh in one call,
  // reading each of them instead when its file exists and was made from
  // today's dense cloud and options (or has no record); ends with the create-
  // orthos side bar (state 6). A final mesh layer the batch holds takes the
  // new geometry in its place; the grid layer is a new one, except when
  // both meshes were taken as they are, without the dialog
  // (meshesOnDiskAreCurrent; then a grid layer the batch holds takes the
  // grid mesh).
  bool doDenseToGrid2();
  // The scene's per-camera meshes into the temp folder ("mesh<i>.ply").
  void generate3DMesh();
  // --- Coordinate conversions and transforms, SRTM and ground reference, two-camera stereo
  // (batch/BatchCoordinateConversion.cpp, batch/BatchGroundReference.cpp,
  // batch/BatchStereo.cpp). GUI thread. The conversions move the control
  // points, the scene (tie points, cameras, location estimates) and the
  // dense, grid and mesh layers all or nothing: every piece is converted
  // into a copy first and the copies are taken over only when all
  // converted; otherwise one WARN names the piece that failed and nothing
  // changes. The scene's offset and stored frame stay. Those commands and
  // the SRTM ones refuse while a processing step runs (refuseWhileStepRuns).
 public slots:
  // Asks "From CRS" and "To CRS" (ChooseCrsDialog), then transformCoordinates.
  void convertCoordinates();
  // Asks "From CRS", then convertToLocalCartesianFrom.
  void convertToLocalCartesian();
  // Asks "From CRS", then logSceneWgs84Center.
  void showSceneWgs84Center();

 public:
  // Control points (without a scene: only they), scene, then the result
  // layers, each layer after INFO "Apply transform to Mvs layer",
  // "... mHeightGridLayer layer" or "... mFinalMeshLayer layer". False when
  // refused or a piece failed (nothing changed).
  bool transformCoordinates(const OGRSpatialReference& from, const OGRSpatialReference& to);
  // Into the east-north-up frame around the scene's offset O: origin O in
  // WGS84 (transformToWgs84), offset O, so the centre keeps its numbers.
  // When O does not convert: ERROR "Can not transform location: " and false,
  // nothing converted.
  bool convertToLocalCartesianFrom(const OGRSpatialReference& from);
  // The same pieces as transformCoordinates into the local frame around
  // `originGeodetic` (longitude, latitude degrees, ellipsoidal height), plus
  // `offset` (metres).
  bool transformToLocalCartesian(const OGRSpatialReference& from, const Eigen::Vector3d& originGeodetic,
                                 const Eigen::Vector3d& offset);
  // With a scene: INFO "Apply transform to Scene", the scene moved (estimated
  // cameras and tie points), its layers refreshed, then each result layer
  // after its INFO line. The control points stay. Nothing without a scene
  // or while a step runs.
  void applyTransform(const Transform& transform);
  // A 4x4 matrix file (loadTransformMatrix) applied; ERROR "Could not
  // transform using <quoted path>" and no change when it cannot be read.
  // False then, and when refused.
  bool applyTransformFile(const BPath& file);
  // INFO lines with twelve decimals ("C" rules): "Scene Current center
  // (East, North, Up): ", "Scene WGS84 center (Longitude, Latitude, elev): "
  // and an orthographic "+proj=ortho ..." definition around the centre; WARN
  // "Can not convert vertices" after the first when O does not convert.
  void logSceneWgs84Center(const OGRSpatialReference& from);

 public slots:
  // SRTM tile under the scene's offset (or at the position) becomes "SRTM
  // layer" and the ground reference; with fitToScene only the cells inside
  // the tie-point layer's extent. Warning boxes "Can't perform action"
  // (no coordinate frame) and "Can't find SRTM tile" (each time the tile is
  // missing, unreadable or beyond 60 degrees latitude); false then, and no
  // layer is made or changed.
  bool loadSRTMGroundModel(bool fitToScene);
  bool loadSRTMGroundModel(double longitudeDeg, double latitudeDeg, bool fitToScene);
  // Tie points matched to the SRTM layer within 5 m ("SRTM match layer",
  // shared with the ground-reference match), and "SRTM layer2": the matched
  // points at the model's own heights, in yellow. False without an SRTM
  // layer, frame or match.
  bool createMatchingSRTMLayer();
  // Tie points matched to the ground reference ("Ground match layer" when
  // this makes the shared match layer); false without a reference or match.
  bool createMatchingGroundRefLayer();
  // The reference (null clears it); true when it is not null.
  bool setGroundReferenceLayer(std::shared_ptr<LayerSimpleGeometry> layer);

  // Two-camera stereo of the photos selected in the camera layer: with two,
  // the lower-numbered photo is the left camera; with more, each neighbour
  // pair in turn. Each pair gives a point layer "Stereo"; the rectified pair
  // and the disparity ("rimg1.png", "rimg2.png", "disp.png", "disp16.tif")
  // are written to the temp folder, each pair replacing the last.
  void doStereoFromTwoCams();
  // One pair: photo `leftPhoto` is the left camera, `rightPhoto` the right
  // (which takes its own group's intrinsics). False without a layer: a pose
  // not estimated (silently), a photo unreadable, photos of different sizes.
  bool doStereoFromTwoCams(int rightPhoto, int leftPhoto);
  // --- end of coordinate, ground-reference and stereo commands
  // --- Orthophotos: their results, the ortho step, combining and the mosaic, the
  // textured summary OBJ (batch/OrthoResults.cpp, OrthoStep.cpp,
  // CombineOrthosSteps.cpp, MosaicStep.cpp, TexturedSummaryObj.cpp). GUI thread.
 public:
  // The ground pixel size the bits are rendered at: with both a summary
  // and tiles asked the smaller of summary_ortho_res and tiled_orthos_res,
  // with one of them its own, with neither 0.1.
  double getOrthoResolution() const;
  // orthoBits / the ortho resolution as toString writes it ("0.1", "0.05").
  BPath getOrthoResolutionFolder() const;
  // Whether orthoBits / toString(resolution) / "<image type name>_done.txt"
  // exists (the name from Scene::getImageType) and the bits were made from
  // today's final mesh, cameras and ortho options (batch/ProductRecords.h;
  // bits without a record count as made from them). False for an index
  // beyond the scene's image types.
  bool isOrthoPartDone(int renderType, double resolution) const;
  // The marker of currentRenderType at the ortho resolution.
  bool orthosRendered() const;
  // results / "<currentSummaryName>.tif", results / "<currentMosaicName>.tif"
  // (names checked as getSummaryName and getMosaicName do).
  BPath getSummaryOrthoFile() const;
  BPath getMosaicFile() const;
  // The question "Processing finished!" (Yes, No; No the default); Yes
  // shows the results output folder (openResultsFolder).
  void askOpenResultsFolder();
  // Every batch of the host, in its order, combined into one set of tiles in
  // the first batch's project folder / "CombinedOrthos" with the first
  // batch's options: every estimated camera of every batch (any image type)
  // whose bit exists in its batch's resolution folder. Runs wholly in the
  // calling thread. False without batches (WARN "You have no batches
  // loaded"), when a batch's "currentRenderType" is not one of its scene's
  // image types or has no placed photo (batch/OrthoImageType.h: its ERROR,
  // and the same text in the warning box "Orthos refused"; a command of the
  // window only; before anything is written) or when a
  // batch has not rendered its bits (WARN).
  static bool doCombinedBatchOrthos();
  // The final mesh as results / "theObj.obj", textured with the summary
  // ortho draped over its world file's extent: the summary itself when it
  // fits within maxTextureSize x maxTextureSize pixels, else
  // "summary<maxTextureSize>.png" reduced by ImageMagick's `convert`. False,
  // with no OBJ written, when the summary, its world file, the summary
  // option or the mesh layer is missing (ERROR), when the summary cannot be
  // read, or when the converter fails or leaves no readable PNG (ERROR).
  bool exportTexturedSummaryObj(int maxTextureSize);
  // Whether the textured OBJ has what it is made from: the summary ortho
  // with its world file, the summary option and the final mesh layer. False
  // after the ERROR of exportTexturedSummaryObj for their want, so that a
  // command refuses before it asks for anything.
  bool hasTexturedSummaryObjInputs() const;

 public slots:
  // Shows the results output folder through the host.
  void openResultsFolder();
  // The ortho command: the final mesh (loaded from its file when needed),
  // the ortho dialog ("OrthosDialog", batch/OrthosRequest.h; for a run that
  // was begun and not finished, hasUnfinishedOrthoRun, it asks for that
  // run again, INFO "The ortho run into <folder> is not finished: its names
  // are proposed again"), the bits
  // rendered in one background process "Orthos 1/3" (runOrthos), then
  // doCombineOrthos and, with doMosaic, doStitchOrthoTiles, each only after
  // the one before succeeded; when the last that ran succeeded, the results
  // question. True when the step ran, whatever its outcome; false when the
  // mesh was missing or its save declined, when the mesh was made from
  // another dense cloud than the project's, or from the project's cloud
  // made for an earlier scene (isFinalMeshOfTheDenseCloud, before the
  // dialog; its ERROR, and the same text in the warning box "Orthos
  // refused", kOrthosRefusedTitle, since this is the window's command),
  // when the answer's image type is not one of the scene's or has no
  // placed photo (batch/OrthoImageType.h; its ERROR and the same box;
  // nothing stored, made or removed),
  // when refused (WARN "Another
  // background process is already running") or when the dialog was cancelled
  // or answered with a name that is not plain or a size that is not a
  // positive number (nothing started then).
  bool doOrthos();
  // The ortho step's rendering alone, with the stored options: the side bar
  // cleared, then the background process "Orthos 1/3" running runOrthos
  // (batch/OrthoStep.h), after the temporary files that killed writers left
  // in the resolution folder are removed. Bits rendered from another final
  // mesh, other cameras or other ortho options (their record,
  // batch/ProductRecords.h) are removed and rendered again after WARN "The
  // <type> ortho bits in <folder>: <inputs> changed since they were
  // rendered; rendering them again". Before bits are rendered, undistorted
  // photos recorded as made from other intrinsics or photo files are made
  // again through undistortImagesTellingCancel (its WARN; a cancel there
  // ends the step, after a failure the photos made are rendered and the
  // others counted missing). A cancel of the rendering says so once:
  // WARN "The ortho rendering was cancelled; the <type> ortho bits it
  // finished (<k> of <n> photos) are kept in <folder> for the next run,
  // which renders the others". True when it ran to its end with
  // every bit (the rendering's marker written); false when refused
  // (an image type the scene does not have or without a placed photo,
  // batch/OrthoImageType.h, before
  // anything; orthoBitsFitInMemory, the one check of every path),
  // cancelled, or when photos have no bit afterwards (ERROR "Ortho rendering
  // failed for <k> of <n> photos; ..."). The headless runner's chain calls
  // it in place of doOrthos. Runs sharing the project render the bits of a
  // type one at a time: from the look at their record to the end of the
  // rendering the step holds the claim "<type>_done.started" in the
  // resolution folder (batch/ProductClaim.h), so that a run that waited
  // finds the bits the other rendered, with their marker.
  bool renderOrthoBits();
  // doCombineOrthos2background in this thread; refused (WARN, false) while
  // a step runs.
  bool doCombineOrthos();
  // With "ResultsDone.txt" present only the results question (true);
  // refused while a step runs (WARN, false); otherwise doCombineOrthos is
  // queued to this batch's event loop (dropped should the batch go first)
  // and the result is true at once.
  bool doCombineOrthos2();
  // The combination of the rendered bits of currentRenderType into the
  // summary ("Summary Ortho") and the tiles ("Combine orthos 2/3"), each in
  // a background process. A missing bit is an ERROR and left out. Dead
  // claims of this machine's killed runs are released first.
  // Tile blocks that another live run on the project holds are then waited
  // for in a further "Combine orthos 2/3" process (waitForOrthoBlocksToFinish:
  // a claim of an ended process of this machine is taken over and its block
  // rendered here). "ResultsDone.txt" (one line per tile file name, UTF-8,
  // "\n") is written when every tile block has its ".done" marker. A block
  // that this run could not make (its ERROR names the cause) is not waited
  // for and keeps the step open (WARN "Ortho block <name> failed in this
  // run", then "<k> of <n> ortho blocks failed in this run; ..."); so does a
  // block of another run when the wait was cancelled (WARN "Stopped waiting
  // for the ortho blocks of other runs", "<k> of <n> ortho blocks are not
  // finished; ..."). True when
  // "ResultsDone.txt" was written. Tiles combined from other bits (their
  // record, batch/ProductRecords.h) are combined again after WARN "The ortho
  // tiles in <folder>: ortho bits changed since they were combined;
  // combining them again": "ResultsDone.txt", the finished blocks' files and
  // markers go first; without "do_summary_ortho" so does a finished summary
  // not made from today's bits and options, with its record (WARN "The
  // ortho summary <file>: it was not made from today's ortho bits and
  // options; removing it, as no summary is asked for"). False when the bits are not rendered
  // (WARN "Need to have rendered orthos first"; before it, an image type
  // the scene does not have or without a placed photo is refused:
  // batch/OrthoImageType.h, its ERROR, nothing written or removed;
  // doCombineOrthos2 refuses it before it looks at the tiles), when tiles
  // or a summary
  // are asked for and there is no bit (ERROR "No ortho bit to combine in
  // <folder>: ..."; the rendering's marker is removed, so that the ortho
  // step renders the bits again), when the tile size can not
  // cut the area (ERROR, products/CombineOrthos.h; nothing written), a
  // process was cancelled or a block is left open. A cancelled rendering of
  // blocks says so once: WARN "Combining the orthos was cancelled; the ortho
  // blocks it finished (<k> of <n>) are kept in <folder> for the next run,
  // which makes the others".
  bool doCombineOrthos2background();
  // The tiles of the results output folder joined into the mosaic
  // (getMosaicFile) in one background process "Stiching Mosaic 3/3", after
  // the temporary files that killed writers left in the results folder are
  // removed. A mosaic of other tiles or options is made again after WARN
  // "The mosaic <file>: <inputs> changed since it was made; making it
  // again"; its record (batch/ProductRecords.h) is marked unfinished while
  // the step runs and names its inputs once every file is written. False
  // at once, silently, while a step runs; false when "currentRenderType" is
  // not one of the scene's image types or has no placed photo
  // (batch/OrthoImageType.h, its ERROR, nothing written); false when
  // cancelled (WARN "The
  // mosaic was cancelled; the tiles are kept in <folder> and the next run
  // makes <file> anew") or when no mosaic was made (no tile, a write failed).
  // Runs sharing the project make the mosaic one at a time: the step holds
  // the claim "<mosaic file's stem>.started" beside it (batch/ProductClaim.h)
  // from before the look at its record; a run that waited for it takes the
  // mosaic the other made when that is done (isMosaicDone): true, nothing written.
  bool doStitchOrthoTiles();
  // --- end of orthophotos

 public:
  // The members, in the order their owners expect (the destructor releases
  // them in reverse). Step bodies read and fill them by name.
  std::shared_ptr<GroundControl> groundControl;
  std::vector<ImageFeaturesPtr> imageFeatures;          // per photo, all features
  std::vector<ImageFeaturesPtr> scaleFilteredFeatures;  // per photo, those handed to the matcher
  std::vector<std::vector<size_t>> selectedFeatureIndices;
  std::shared_ptr<FeatureMatcher> featureMatcher;
  std::shared_ptr<Scene> scene;  // never empty
  std::vector<GcpCameraView> gcpCameraViews;
  int32_t currentGcpViewIndex = -1;  // -1: none
  int32_t currentGcpIndex = -1;      // -1: none
  BPath projectFolder;
  Configuration options;
  bool featuresInMemory = false;
  bool matchingDone = false;
  std::shared_ptr<LayerControlPoints> gcpLayer;
  std::shared_ptr<LayerFeaturePoints> sfmLayer;
  std::shared_ptr<LayerCameras> camerasLayer;
  std::shared_ptr<LayerPointCloud> denseLayer;
  std::shared_ptr<LayerPointCloud> srtmLayer;
  std::shared_ptr<LayerPointCloud> groundMatchLayer;
  std::shared_ptr<LayerPointCloud> srtmHeightLayer;
  std::shared_ptr<LayerPointCloud> mHeightGridLayer;
  std::shared_ptr<LayerPointCloud> mFinalMeshLayer;
  std::shared_ptr<CombineOrthosData> combineOrthosData;
  std::shared_ptr<LayerSimpleGeometry> groundReferenceLayer;
  std::vector<ImageFeatureInfo> featureDetectionJobs;
  std::vector<AnnFeatureMatcherInfo> featureMatchingJobs;
  std::set<int> fullBundleCheckpoints;
  bool copyPhotosPending = false;
  double photoResizeFactor = 1.0;

  // --- Feature matching step (batch/FeatureMatching.cpp) ---------------------------
 public slots:
  // Step 2 of structure from motion. True at once when matchingDone is set.
  // Refused (WARN "Another background process is alread running", false)
  // while a step runs. Then, unless an earlier matching finished (its
  // summary on disk: then only read, so a project in a folder that may not
  // be written still opens), takes the claim on the steps up to the saved
  // scene (batch/SceneStepsClaim.h; false when its wait for another run is
  // cancelled). Makes a new featureMatcher (ratio
  // "featureSimilarityThreshold") before anything else can fail. Features
  // come from the summary of an earlier matching when it is on disk (the
  // rows then from its matches files), else from memory (featuresInMemory);
  // neither: INFO "Need to do feature detection first", false. Lists that
  // do not cover exactly the scene's photos: ERROR, false. The configured
  // filters are added (the distance pre-filter over the cameras' known
  // locations; the post-filters on imageFeatures); with "fast_mode" only the
  // features of scale within [minFeatureScale, maxFeatureScale] are matched
  // (scaleFilteredFeatures, selectedFeatureIndices). One background task per
  // photo fills its row ("matchesFiltered_<k>.MivuMatches"). Cancelled, or a
  // row that could not be produced (one ERROR with their count): false,
  // nothing mirrored, matchingDone clear. Otherwise the table is mirrored,
  // matchingDone set, the descriptors of imageFeatures emptied,
  // featuresInMemory cleared and matches / "FeatureSummary.MivuSummary"
  // written unless it exists (ERROR "Saving feature summary: <quoted path>"
  // and false when it cannot be; matchingDone stays set). A finished
  // matching whose summary, or a row of which, can not be read (the readers
  // name the files) is no longer done: WARN "Matching again: the feature
  // summary in <folder> can not be read" or "Matching again: the matches of
  // <n> of <photos> photos can not be read", the summary and the row files
  // that did not read are removed, then doFeatureDetection (which loads the
  // features with their descriptors from its caches) and this step run
  // again, the rows that read being kept; their result is returned. False,
  // after an ERROR, when a file can not be removed.
  bool doFeatureMatching();
  // Logs the match distances: INFO "Raw matches", then per row of the table
  // "Min: <min>, Max: <max>, Avg: <mean>" (a row without matches: the largest
  // float, 0 and 0/0), then "Scene matches" and one such line over the
  // matches that join two views of one tie point (views of photos beyond
  // the table are skipped). Nothing without a featureMatcher.
  void calcMatchingInfo();

 public:
  // Per photo, the length of its full feature list while rows are matched
  // (what a row read from a file must fit).
  std::vector<size_t> matchingFeatureCounts;

 private:
  // The result file of an option: inside the project folder, else the
  // default after a WARN naming `key`.
  BPath resultFile(const BPath& value, const BPath& defaultValue, const char* key) const;
  // What the setters store for a result file: its location relative to the
  // project folder, or the default (after a WARN) when it lies outside.
  BPath storedResultFile(const BPath& file, const BPath& defaultValue, const char* key) const;
  // Removes one result; see the deleters.
  bool removeFolder(const BPath& folder) const;
  bool removePlyFile(const BPath& file) const;
};

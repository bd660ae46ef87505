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

#include "core/BPath.h"
#include "core/Configuration.h"
#include "features/ImageFeature.h"
#include "pointcloud/LayerBatch.h"
#include "pointcloud/PointCloudMetaTypes.h"
#include "scene/GcpCameraView.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

struct AnnFeatureMatcherInfo;
class OGRSpatialReference;  // Coordinate conversions and transforms
class Transform;            // Coordinate conversions and transforms
struct CombineOrthosData;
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
  // "FinalMesh.ply").
  BPath getDensePointCloudFile() const;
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
  // point cloud file exists, else 1 when the scene has no tie points, else 3.
  int getDenseStage() const;

  // Step markers: features / "FeaturesDone.txt"; matches /
  // "FeatureSummary.MivuSummary" or the older "FeatureSummary2.txt";
  // undistorted / "UndistortionDone.txt"; results output folder /
  // "ResultsDone.txt".
  bool isFeatureDetectionDone() const;
  bool isFeatureMatchingDone() const;
  bool isUndistortionDone() const;
  bool isCombineOrthosDone() const;

  // Writes the options to projectFolder / "Project.pelimbra" (or `path`);
  // false when the file cannot be written (an old file then stays).
  bool saveProjectFile();
  bool saveProjectFileAs(const BPath& path);

  // Starts this opening's log file: creates the logs folder, logs INFO
  // "Logging to file: Log_<yyyy-MM-dd_hh.mm.ss>.txt" (to the log current
  // before the switch) and makes that file (in the logs folder) the log
  // file. Local time `now` (the clock when not given). Always true.
  bool startLogFile();
  bool startLogFile(const QDateTime& now);

  // Store the location relative to the project folder (compared case-
  // sensitively, as file names are here); the project file is not saved.
  // A result file outside the project folder stores the default after one
  // WARN; the photo folder is stored wherever it lies.
  void setImagesFolder(const BPath& folder);
  void setDensePointCloudFile(const BPath& file);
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
  // file is still there afterwards; the memory is emptied regardless.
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
  // summary on disk). While it runs, the controller's pool has
  // featureDetectionThreadCount() workers, and the hardware thread count
  // again afterwards (also after a cancel). False when refused (WARN
  // "Another background process is already running"), cancelled (imageFeatures
  // and the flags unchanged) or when a photo yielded no list (one ERROR with
  // their count; no marker, featuresInMemory cleared).
  bool doFeatureDetection();

  // Copies every photo into projectFolder / "images" (batch/PhotoCopy.cpp)
  // under its stored path (an absolute one: its file name), or, when
  // photoResizeFactor is not 1, converts it there scaled by ImageMagick's
  // `convert` ("-resize" "<factor x 100>%"); a photo already there is kept.
  // A modal progress with "Abort Copy" is shown; aborting returns false with
  // the options and the scene unchanged. Only when every photo is there are
  // the absolute stored paths made file names, the images folder switched to
  // "images", copyPhotosPending cleared and (when photos were converted in
  // this run) the image sizes scaled. A photo that fails, or a second photo
  // with the same destination, gives one ERROR naming both paths and false.
  // The project file is saved unless aborted.
  bool copyPhotosToProject();

  // --- Scene saving and result-layer refresh -----------------------------------
  // Writes the scene to `path` (its folder created first when missing) and
  // clears the scene's modified flag. False without a scene, when the folder
  // cannot be made or the file cannot be written (the scene writer logs; an
  // old file then stays). Background step bodies call these too, while the
  // GUI thread waits in the step frame.
  bool saveScene(const BPath& path);
  // The same into the project's scene file (getSceneFile()).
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
  // Writes "gcp.txt"; false without a set or when it cannot be written.
  bool saveGcpFile();
  BPath getGcpViewsFile() const;  // projectFolder / "gcpViews.csv"
  // The entry under the cursor; null when the cursor is outside the list.
  // Valid until the list is next rebuilt.
  GcpCameraView* getCurrentGcpView();
  // Moves the current measurement by (dx, dy) pixels and emits gcpChanged()
  // when the current entry has one; saves nothing.
  void moveCurrentGcpViewMeasurement(double dx, double dy);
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
  // or when writing fails (WARN "A problem saving gcp views: <quoted path>").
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

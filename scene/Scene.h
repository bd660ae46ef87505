#pragma once
// One batch's sparse reconstruction: the photos as cameras with their poses,
// the intrinsics groups the cameras share, the image-type names, the
// coordinate frame, the tie points (3D points with their observations), a
// global offset and two flags.
//
// Frames: tie-point positions and camera poses are relative to the global
// offset (world position = stored position + offset()); a camera maps a
// stored point X to R X + t (x right, y down, looking along +z). Location
// estimates of cameras are absolute frame coordinates; the offset does not
// apply to them.
//
// Invariants: a camera's intrinsics group is an index into the groups; a
// view's camera is an index into the cameras. Deleting compacts a list and
// shifts later indices down. The scene has no lock: one thread at a time
// (its caller) uses it. A copy shares the coordinate frame object.
//
// The scene file ("MSCN", version 11 written, 1 to 11 read) is described
// with save() and load().

#include "camera/CameraIntrinsics.h"
#include "camera/DelaunayTriangulation.h"
#include "camera/SceneCamera.h"
#include "camera/TiePoint.h"
#include "core/BPath.h"
#include "features/ImageFeature.h"
#include "features/MatchFilterScene.h"
#include "features/PairMatches.h"
#include "features/ViewGraphScene.h"
#include "georef/GeographicCoordinateFrame.h"
#include "scene/FeatureTiePointIndex.h"
#include "scene/GcpCameraView.h"
#include "scene/FloatIntPair.h"

#include <Eigen/Core>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class FeatureMatcher;
class GroundControl;
class NavigationLog;
class NavigationLogGps;
class OGRSpatialReference;
class Transform;
class ProjectableMesh;
class TaskProgress;
struct CameraPoseExportOptions;
struct CameraTiePointMatch;
struct CameraToGroundDistance;
struct LoggingOptions;
struct ResectionCandidate;
struct SfmOptions;
struct TiePointMesh;

// One bit per camera of a scene.
using CameraMask = std::vector<bool>;
// Photos that two batches share: (camera in this scene, camera in the other).
using SharedCameraPairs = std::vector<std::pair<size_t, size_t>>;

class Configuration;
class GroundControl;
struct BundleProblem;

// Per camera its observations: (tie point, view position in its views).
using CameraToFeatureViewLookup = std::vector<std::vector<std::pair<size_t, size_t>>>;

class Scene final : public MatchFilterScene, public ViewGraphScene {
 public:
  // Offset zero, the default image types, no groups, frame, cameras or tie
  // points, both flags false.
  Scene();

  // --- Members ---------------------------------------------------------------
  const Eigen::Vector3d& offset() const { return offset_; }
  void setOffset(const Eigen::Vector3d& offset) { offset_ = offset; }
  const std::vector<std::string>& imageTypes() const { return imageTypes_; }
  std::vector<std::string>& imageTypes() { return imageTypes_; }
  const std::vector<CameraIntrinsics>& intrinsicsGroups() const { return intrinsics_; }
  std::vector<CameraIntrinsics>& intrinsicsGroups() { return intrinsics_; }
  const GeographicCoordinateFramePtr& frame() const { return frame_; }
  void setFrame(GeographicCoordinateFramePtr frame) { frame_ = std::move(frame); }
  const std::vector<SceneCamera>& cameras() const { return cameras_; }
  std::vector<SceneCamera>& cameras() { return cameras_; }
  const std::vector<TiePoint>& tiePoints() const { return tiePoints_; }
  std::vector<TiePoint>& tiePoints() { return tiePoints_; }
  // Structure from motion has been completed for this scene.
  bool isSfmDone() const { return sfmDone_; }
  void setSfmDone(bool done) { sfmDone_ = done; }
  // The scene differs from what was last saved or loaded. Editors that
  // write into the lists above set it themselves.
  bool isModified() const { return modified_; }
  void setModified(bool modified) { modified_ = modified; }

  // --- Copying and clearing ----------------------------------------------------
  // Takes offset, groups, frame (the same object) and cameras from `other`.
  // With another offset the tie points move by the old minus the new
  // offset, keeping their world positions. Image types and flags stay.
  void copyCamerasFrom(const Scene& other);
  // No camera estimated, no tie points, sfm not done, modified. Poses,
  // groups and everything else stay.
  void clearScene();
  // No cameras, tie points or groups; sfm not done, modified. Offset, image
  // types and frame stay.
  void clearAll();
  // Every group's initial intrinsics copied over its current ones.
  void resetIntrinsicsToInitial();

  // --- Counting and lists --------------------------------------------------------
  size_t getNumEstimatedCameras() const;
  // Registered: estimated and seen by at least one tie point (a camera that
  // the cleaning left without tie points has a pose that nothing supports).
  CameraMask getRegisteredCameraMask() const;
  size_t getNumRegisteredCameras() const;
  size_t getNumCamerasWithLocationEstimate() const;
  // The estimated cameras' indices in order (`out` cleared first).
  void getEstimatedCameraIndices(std::vector<size_t>& out) const;
  // The same, keeping only cameras whose bit is set in `mask` (null: all).
  void getEstimatedCameraIndicesInSet(std::vector<size_t>& out, const CameraMask* mask) const;
  // One entry per camera: its running number among the estimated cameras,
  // or the number of cameras when it is not estimated.
  void makeEstimatedCameraIndexMap(std::vector<size_t>& out) const;
  CameraMask getEstimatedCameraMask() const;
  std::shared_ptr<CameraMask> getSelectedCameraMask() const;
  // The number of cameras whose selected flag is set.
  size_t countSelectedCameras() const;
  // One list per group (grown to a camera's group beyond the end) of the
  // cameras' indices in camera order; cameras with a negative group are left out.
  void getCamerasByIntrinsicsGroup(std::vector<std::vector<int>>& out) const;
  // The same for estimated cameras; returns the length of the longest list.
  size_t getEstimatedCamerasByIntrinsicsGroup(std::vector<std::vector<int>>& out) const;
  // The image-type index of every camera.
  void getUsedImageTypes(std::set<int>& out) const;
  // Every camera's image path in camera order.
  void getImageFilenames(std::vector<BPath>& out) const;

  // --- Intrinsics and image types ------------------------------------------------
  // The current (refined) or initial intrinsics of the camera's group. The
  // camera and its group must exist.
  Intrinsics getCameraIntrinsics(size_t camera, bool refined) const override;
  // (k1, k2, p1, p2) of the current intrinsics of the camera's group.
  Eigen::Vector4d getCameraDistortion(int camera) const;
  // The name of an image type; "RGB" and a WARN "ImageTypeIndex out of
  // bounds: <index> of <count>" outside the list.
  std::string getImageType(int index) const;
  std::string getCameraImageType(size_t camera) const;
  // The first image type named exactly `name`, or -1.
  int findImageType(const std::string& name) const;
  // Every group scaled (CameraIntrinsics::scale) and every camera's size
  // multiplied and truncated; sets modified.
  void scaleImageSize(double factor);
  // At INFO: "Camera intrinsics", then per group "Intrinsics name: <name>",
  // "Initial", the initial ".cal" line, "Refined", the current ".cal" line.
  void logIntrinsics() const;

  // --- Geometry --------------------------------------------------------------------
  // World position of the camera centre, -R^T t + offset; zero for an index
  // outside the cameras.
  Eigen::Vector3d getCameraCentre(int camera) const;
  // Pixel of a stored point (relative to the offset) in the camera, through
  // the current intrinsics of its group, with lens distortion when
  // `distort`. The camera and its group must exist.
  Eigen::Vector2d projectPoint(int camera, const Eigen::Vector3d& point, bool distort) const;
  // offset() minus the host's world offset, or offset() while none is set.
  Eigen::Vector3d getOffsetFromWorld() const;
  // Per camera the mean pixel distance between its views' image points and
  // their tie points' distorted projections, and the number of views (a
  // camera without views: 0 and 0).
  void getMeanReprojectionErrors(std::vector<double>& meanError, std::vector<unsigned>& viewCount) const;

  // --- Connectivity ----------------------------------------------------------------
  // One bit per camera: the other estimated cameras that share a tie point
  // with `camera` (and `camera` itself with `includeSelf`).
  void getCamerasSharingPoints(size_t camera, CameraMask& out, bool includeSelf) const;
  // `out` = `in` (or all clear without `keepIn`) plus the estimated cameras
  // outside `in` that share a tie point with a camera in `in`.
  void growCameraSet(const CameraMask& in, CameraMask& out, bool keepIn) const;
  // One map per camera: for every tie point and every pair of its views of
  // cameras a < b, entry b of map a counts one more.
  void getCameraConnectivity(std::vector<std::map<int, int>>& out) const;
  // One map per camera. A view's residual is its tie point's distorted
  // projection into the view's camera minus its image point; views of
  // cameras that are not estimated have none. For every pair of views i
  // before j of a tie point (cameras a and b), residual i goes under a for
  // partner b and residual j under b for partner a (a == b: both under a).
  void getCameraPairResiduals(std::vector<std::map<int, std::vector<Eigen::Vector2d>>>& out) const;
  // Per camera and partner, the length of the mean of those residuals.
  void getCameraPairMeanResiduals(std::vector<std::map<int, double>>& out) const;

  // --- Tie points and cameras ------------------------------------------------------
  // The tie point's colour becomes the truncated mean of its views'
  // colours; a point without views keeps its colour.
  void computeTiePointColour(size_t tiePoint);
  // The same, after each view takes the colour of its feature in
  // `features` (a view whose photo has no list there, or whose feature is
  // beyond it, keeps its own). The scene file keeps no view colours, so a
  // point read from it is coloured as in the scene that was saved.
  void computeTiePointColour(size_t tiePoint, const std::vector<ImageFeaturesPtr>& features);
  // Deletes the listed tie points (any order; repeats and indices beyond
  // the list delete nothing more); sets modified.
  void deleteTiePoints(const std::vector<size_t>& indices);
  // False, and nothing changes, while the scene has tie points. Otherwise
  // deletes the listed cameras as deleteTiePoints does the tie points, sets
  // modified when the list is not empty, and returns true.
  bool deleteCameras(const std::vector<size_t>& indices);

  // --- Triangulation ---------------------------------------------------------------
  // Recomputes the tie point's position (relative to the offset) from its
  // views, the current poses of their cameras and the current intrinsics of
  // their groups; every image point is undistorted with its own camera's
  // group. Two views: the midpoint of the closest points of the two viewing
  // rays (parallel rays: the first ray's point at depth 1 of its camera).
  // Three or more: the linear least-squares (DLT) point of all views. No test
  // of depth or reprojection error. Fewer than two views: WARN "Cannot
  // triangulate a point from <n> views" and the position stays. The point,
  // its views' cameras and their groups must exist. Leaves modified alone.
  void triangulatePoint(size_t tiePoint);
  // triangulatePoint for every tie point, in order, with minViews <= view
  // count < maxViews; sets modified (also when none qualifies). Returns the
  // number of all tie points.
  size_t reTriangulateFeaturePoints(size_t minViews, size_t maxViews);

  // --- Tie points from photo pairs ---------------------------------------------------
  // `features` holds one feature list per photo (null: not loaded); the
  // matches of a pair (a, b) map a feature of a to a feature of b and are
  // visited in ascending order of the feature of a (the match number).
  //
  // The index from the scene's tie points (makeEmptyFeatureTiePointIndex,
  // then entry [camera][feature] = i for every view of tie point i, the last
  // tie point winning). Views of a photo without a list, or naming a feature
  // beyond it, have no entry.
  void buildFeatureTiePointIndex(const std::vector<ImageFeaturesPtr>& features, FeatureTiePointIndex& index) const;
  // Robust relative pose of photo b with photo a at [I | 0], from the
  // matches normalised with each photo's current group intrinsics
  // (distortion removed): five-point RANSAC (confidence 0.999, at most 200
  // iterations, threshold tau = two pixels of a's group in normalised
  // units), the pose with most points in front (t of unit length), then
  // every match flagged (one byte per match, in match-number order) by
  // whether the midpoint of its two rays reprojects within tau in both
  // photos. True when 24 or more are flagged. Fewer than 24 matches: false
  // at once, flags untouched. A photo that is not a camera of the scene or
  // has no feature list, or a match naming a feature beyond a list: one
  // ERROR and false. `essentialMatrixInliers`, when given, receives the
  // RANSAC's inlier count (0 when it did not run). The estimator may throw
  // (cv::Exception, std::bad_alloc). Changes nothing in the scene.
  bool estimateTwoCameraGeometry(const std::vector<ImageFeaturesPtr>& features, const PairMatches& matches, size_t a,
                                 size_t b, CameraPose12& relativePose, std::vector<uint8_t>& inlierFlags,
                                 int* essentialMatrixInliers = nullptr) const;
  // Merges the flagged matches of (a, b) into the tie points: two features
  // without a tie point start one (views of a, then b), a match touching one
  // tie point extends it, a match joining two merges the second into the
  // first (the second keeps no views: removeTiePointsWithFewViews removes it
  // later; every index entry of its views is rewritten). Every tie point a
  // kept match touches is re-triangulated and recoloured from the features
  // its views name (computeTiePointColour with `features`). Views are not
  // checked for repeated photos. True with matchCount = the pair's matches
  // and inlierCount = the kept ones (and essentialMatrixInliers = the RANSAC's
  // inliers). False, with all given counts 0 and the scene and the index
  // unchanged, when estimateTwoCameraGeometry fails, an exception leaves it
  // (ERROR "Crashed in findRobustInlierMatchesBetweenTwoCameras"), or the
  // index does not fit the feature lists or names a tie point beyond the
  // scene's (ERROR). An exception while merging (out of memory) logs ERROR
  // "Error creating features: <a>, <b>" and returns false, possibly with
  // the pair half merged. Leaves modified alone.
  bool findRobustInlierMatchesBetweenTwoCameras(const std::vector<ImageFeaturesPtr>& features,
                                                const PairMatches& matches, size_t a, size_t b,
                                                FeatureTiePointIndex& index, int* matchCount, int* inlierCount,
                                                int* essentialMatrixInliers = nullptr);

  // --- Rebuilding tie points ------------------------------------------------------------
  // Pairs are processed only while both photos lie in the match table (one
  // ERROR per call when it has fewer photos than the scene has cameras) and
  // FeatureMatcher::passesPreFilters accepts them; a pair that fails is
  // skipped. Progress goes to the host's status bar.
  //
  // Deletes all tie points and rebuilds them from every pair (i < j) of
  // estimated cameras, i then j ascending, with one shared index; logs
  // "Total: <kept>/<RANSAC inliers> inliers from <matches> points" and
  // "recalcAllTiePoints time: <duration>" at INFO (sums over the pairs that
  // succeeded), removes the tie points left with fewer than two views, sets
  // modified and clears the status bar. Always true.
  bool recalcAllTiePoints(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher);
  // Adds the tie points of `camera` with every estimated camera: the index
  // from the current tie points, matchCameraWithEstimatedCameras, then
  // removeTiePointsWithFewViews(2). True when a pair succeeded; sets modified
  // either way. The camera itself need not be estimated.
  bool addTiePointsForCamera(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                             size_t camera);
  // The batch's entry after a resection: addTiePointsForCamera; the two
  // radii are not used.
  bool addTiePointsForNewCamera(size_t camera, const std::vector<ImageFeaturesPtr>& features,
                                const FeatureMatcher& matcher, double existingRadius, double newRadius);
  // The pairs (camera, j) for every estimated camera j != camera, j
  // ascending, with the given index. True when a pair succeeded; sets
  // modified.
  bool matchCameraWithEstimatedCameras(FeatureTiePointIndex& index, const std::vector<ImageFeaturesPtr>& features,
                                       const FeatureMatcher& matcher, size_t camera);
  // For every estimated camera i in `cameras`, ascending: the pairs (i, k)
  // with every other estimated camera k, ascending, a pair of two cameras of
  // the set once as (lower, higher). One index for all, built from the
  // current tie points. Then removeTiePointsWithFewViews(2); sets modified,
  // clears the status bar. Always true.
  bool addTiePointsForCameras(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                              const CameraMask& cameras);
  // Removes the tie points with fewer than `minViews` views, keeping the
  // order of the rest; sets modified only when one was removed.
  void removeTiePointsWithFewViews(size_t minViews);

  // --- Bundle refinement -------------------------------------------------------------
  // The bundle adjustment of the scene. The cameras of `constantCameras` and
  // `variableCameras` (one bit per camera each; a camera in both is constant,
  // with WARN "Camera is both variable and constant!"; a camera that is not
  // estimated is used with its stored pose after ERROR "Camera is varible or
  // const, but not estimated!") and the tie points with at least `minViews`
  // views in them are adjusted by the GPS-constrained adjuster: the variable
  // poses, the points and the group intrinsics the calibration model frees.
  // Robust image threshold `inlierThresholdPx` pixels of the first group.
  // With `useGps` every bundle camera gets a position prior (its known
  // location minus offset(), deviation from its stated accuracy times the
  // sfm GPS factors, else 20 times them; without a location estimate its own
  // centre with deviation 99999); the prior enters the adjustment only with
  // `use3DGps` and the sfm option useGpsInBundleAdjustment as well. Active
  // control points and ground-reference pairs enter as fixed points that are
  // never written anywhere. Logs the set-up, signals the host's
  // reprojectionErrorsChanged, and with `adjust` false stops there and
  // returns false. Otherwise runs at most `iterationLimit` iterations and
  // writes back (whatever the optimizer's status) intrinsics, variable poses
  // and the points that took part, sets modified, signals again and returns
  // true. False with an ERROR and the scene unchanged for masks without one
  // bit per camera, a scene without groups or a bundle camera whose group
  // does not exist.
  bool refineInternal(const Configuration& config, double inlierThresholdPx, CameraMask variableCameras,
                      const CameraMask& constantCameras, int iterationLimit, int calibrationModel,
                      const std::shared_ptr<GroundControl>& groundControl, bool useGps, bool adjust, bool use3DGps,
                      size_t minViews, const std::vector<floatIntPair>* groundReference);
  // The set-up of refineInternal alone (its checks and its log lines up to
  // the control points; nothing signalled or adjusted): false exactly when
  // refineInternal refuses the input.
  bool buildBundleProblem(const Configuration& config, double inlierThresholdPx, CameraMask variableCameras,
                          const CameraMask& constantCameras, int calibrationModel,
                          const std::shared_ptr<GroundControl>& groundControl, bool useGps, bool use3DGps,
                          size_t minViews, const std::vector<floatIntPair>* groundReference,
                          BundleProblem& problem) const;
  // Variable: the camera and the estimated cameras sharing a tie point with
  // it; constant: the estimated cameras sharing a tie point with those.
  // Adjusts with minimum views 2 and no ground reference.
  bool refineCamera(const Configuration& config, double inlierThresholdPx, size_t camera, int iterationLimit,
                    int calibrationModel, const std::shared_ptr<GroundControl>& groundControl, bool useGps,
                    bool use3DGps);
  // refineInternal with these variable cameras and no constant ones.
  bool refineCameras(const Configuration& config, double inlierThresholdPx, const CameraMask& variableCameras,
                     int iterationLimit, int calibrationModel, const std::shared_ptr<GroundControl>& groundControl,
                     bool useGps, bool adjust, bool use3DGps, size_t minViews,
                     const std::vector<floatIntPair>* groundReference);
  // refineCameras with every estimated camera.
  bool refineEstimatedCameras(const Configuration& config, double inlierThresholdPx, int iterationLimit,
                              int calibrationModel, const std::shared_ptr<GroundControl>& groundControl, bool useGps,
                              bool adjust, bool use3DGps, size_t minViews,
                              const std::vector<floatIntPair>* groundReference);

  // --- Removing bad views ----------------------------------------------------------------
  // Each operation removes views by one test and deletes tie points left
  // with too few; poses, intrinsics and positions stay. Depth is the third
  // component of R X + t, the reprojection error the pixel distance of a
  // view from its point's distorted projection (a camera that is not
  // estimated is tested at its stored pose). "The deletion rule": a point
  // with views to remove keeps the rest when two or more remain, else it is
  // deleted; a point with nothing to remove stays. Each sets modified.
  //
  // With the sfm option do_median_clipping removeBadViewsWithThresholds with
  // its ratios, the mask and the inlier threshold as keepExplainedPx (so the
  // cleaning never cuts a flight in two: a photo sharing only distant ground
  // with its neighbours keeps those tie points), else
  // removeViewsBehindCameras.
  void removeBadViews(const Configuration& config, const CameraMask& cameras);
  // Per camera of the mask (empty: all): views deeper than far x or nearer
  // than near x the median depth of that camera's views are removed, except,
  // when keepExplainedPx >= 0, views of estimated cameras in front of them
  // whose reprojection error is at most keepExplainedPx (logged as kept when
  // there are any); every point left with fewer than two views is deleted.
  void removeBadViewsWithThresholds(double nearRatio, double farRatio, const CameraMask& cameras,
                                    double keepExplainedPx = -1);
  // Views of estimated cameras at depth 0 or less; the deletion rule. Views
  // of unestimated cameras stay, with a WARN each.
  void removeViewsBehindCameras();
  // Views in other cameras b of points whose error in the reference camera
  // is above 5 x the median of such errors that b records; the deletion
  // rule.
  void removeInconsistantViews(int referenceCamera);
  // removeInconsistantViews for every estimated camera of the mask (empty: all).
  void removeInconsistantViewsInSet(const CameraMask& cameras);
  // Views whose widest ray angle to another view of their point is below
  // the limit (degrees); then every point with fewer than two views is
  // deleted. A ray of length zero makes no angle. Sets modified only when
  // something was removed.
  void removeLowAngleViews(double minAngleDegrees);
  // Views with a reprojection error above the threshold (pixels); the
  // deletion rule.
  void removeOutlierViews(double thresholdPx);
  // Every view whose camera already observed the point earlier in its list;
  // then removeTiePointsWithFewViews(2).
  void removeFeatureViewsWithDuplicateCameras();
  // Every view of a listed camera; the deletion rule.
  void removeViewsOfCameras(const std::vector<size_t>& cameras);
  // removeViewsOfCameras, then the cameras are no longer estimated and the
  // host's batchesChanged is called.
  void unestimateCameras(const std::vector<size_t>& cameras);

  // --- Tie-point queries ------------------------------------------------------------------
  // One list per camera of its (tie point, view) pairs, in tie-point then
  // view order; estimated or not.
  void buildCameraToFeatureViewLookup(CameraToFeatureViewLookup& out) const;
  // `out` replaced by the tie points, ascending, whose every pair of rays
  // meets within the limit of 0 or 180 degrees (points with fewer than two
  // views included).
  void getLowAngleFeatures(std::vector<size_t>& out, double minAngleDegrees) const;
  // Appends, ascending and once each, the tie points with a view more than
  // maxErrorPx pixels off.
  void getHighErrorFeatures(std::vector<size_t>& out, double maxErrorPx) const;
  // Per camera (both resized to the camera count): the number of tie-point
  // views in it (`counts`) and their mean reprojection error in pixels
  // (`errors`, 0 without views).
  void getCameraErrorStats(std::vector<double>& errors, std::vector<size_t>& counts) const;
  // At DEBUG, per estimated camera: its views, their mean reprojection error
  // (0 without views) and how many lie behind it.
  void printCameraStats() const;

  // --- Growing the reconstruction ----------------------------------------------------
  // Photos take part only while they lie in the match table and are cameras
  // of the scene; a photo without a feature list, or a match naming a
  // feature beyond it, fails with an ERROR and changes nothing.
  //
  // Places photo a at [I | 0] and photo b from the pair's matches: pixels
  // undistorted with each photo's group, a RANSAC fundamental matrix (1 px,
  // confidence 0.9999, 2000 iterations), then the eight-point relative pose
  // on the inliers normalised through K^-1. Every inlier becomes a tie point
  // with the views (a, b), triangulated and coloured; sets modified. False,
  // with nothing changed, for 7 matches or fewer (WARN "Insiufficient
  // matches (<n>) to establish initial pair geometery") or fewer than 8
  // inliers (INFO "Found <k> inliers").
  bool estimateInitialPair(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher, size_t a,
                           size_t b);
  // With exactly two estimated cameras c < b: a tie point for every match of
  // (c, b) whose linear triangulation lies in front of both cameras and
  // reprojects (distorted) within matchNewFeatureRadius pixels of both raw
  // feature positions, re-placed at the two-view midpoint and coloured.
  // Poses stay; sets modified. Another count: WARN "Cannot re-estimate
  // initial cameras with more (less) than 2 estimated cameras", false.
  bool reestimateInitialCameras(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                                const SfmOptions& options);
  // Every camera with an initial location estimate gets its centre at its
  // known location (refined when present) minus offset(); rotations,
  // `estimated` and modified stay. Cameras without an estimate stay where
  // they are. Always true.
  bool resetCamerasToLocationEstimate();
  // A diagnostic of the lenses, the scene unchanged: the robust two-view
  // geometry of (a, b) and the ray midpoints of its consistent matches; with
  // 1000 or more of them the host shows them as the point layer "a b before",
  // a two-camera bundle adjustment (100 iterations) refines copies of the
  // intrinsics, poses and points, "After:  <intrinsics>" is logged at INFO
  // for a's and then b's group, and the adjusted points become "a b after".
  // True when the layers were made.
  bool checkPairIntrinsics(const std::vector<ImageFeaturesPtr>& features, const PairMatches& matches, size_t a,
                           size_t b);
  // checkPairIntrinsics on every pair j < k of the match table's cameras, in
  // order, until five succeeded; status-bar progress per j, then cleared.
  // Always true.
  bool recalcAllIntrinsics(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher);
  // The camera takes the pose and becomes estimated; sets modified.
  void setCameraPose(size_t camera, const CameraPose12& pose);

  // The unestimated cameras (in `mask` when given) whose match counts to the
  // estimated cameras sum to at least `minimum`, largest sum first. Only
  // cameras below the number of cameras, of match-table rows and of mask
  // bits are looked at; a mismatch of those counts logs an ERROR.
  void findResectionCandidates(std::vector<ResectionCandidate>& out, const FeatureMatcher& matcher, size_t minimum,
                               const CameraMask* mask) const;
  // The feature of `camera` that the views of the tie point match, with the
  // first match's distance; noFeatureMatch when none matches or two views
  // match different features.
  FeatureMatch findTiePointMatchInCamera(size_t camera, size_t tiePoint, const FeatureMatcher& matcher) const;
  // Appends (distance, feature, tie point) for every tie point that
  // findTiePointMatchInCamera links to a feature of `camera`, then sorts the
  // list by distance, feature and tie point. Visits only the tie points seen
  // by features that the camera's matches name.
  void findCameraTiePointMatches(size_t camera, std::vector<CameraTiePointMatch>& out,
                                 const FeatureMatcher& matcher) const;
  // Places one unestimated camera by PnP RANSAC on its 2D-3D matches (the
  // candidates in order, each with tightening thresholds, then a second
  // pass at 6000 iterations): returns its index, with `pose` set and the
  // inliers' views (those that add more than minFeatureAngle of parallax)
  // appended to their tie points, modified set; the camera itself is not
  // changed. -1 when no candidate is placed.
  int addCamerasByResection(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                            size_t estimatedCount, CameraPose12& pose, int iterations, const SfmOptions& options,
                            const LoggingOptions& logging, const CameraMask* mask);
  // Places every candidate that one PnP RANSAC resects with more than
  // min_inliers inliers while its match sum stays at 30 % of the first
  // placed camera's, setting its pose and views at once; marks them in
  // `placed` (sized to the cameras), then adds the tie points of all placed
  // cameras (addTiePointsForCameras). Returns how many were placed; no
  // candidate: 0 with nothing logged or changed. The PnP draws its samples
  // from the 200 best-matched correspondences and, with log_pnp_ransac_data
  // set, refines its pose on all inliers. `tiePointSeconds`, when given,
  // receives the seconds spent adding the tie points.
  int findNewTiePoints(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher,
                       CameraMask& placed, int iterations, const SfmOptions& options, const LoggingOptions& logging,
                       const CameraMask* mask, double* tiePointSeconds = nullptr);

  // --- Navigation logs and location estimates --------------------------------------
  // A camera's known location is its refined location when it has one, else
  // its initial location estimate, and exists only while the initial
  // estimate is present. Both are absolute frame coordinates. A known
  // location that is not finite counts as none, with a WARN naming the photo
  // wherever it is used (offset, log from the cameras, poses from priors,
  // push-pull): no NaN reaches the offset or a camera.
  //
  // Per camera from its navigation reading in the frame: with roll, pitch
  // and yaw, the rotation prior rotationFromYaw(angles + the group's attitude
  // offset); with a GPS position, the initial estimate frame.toFrame(GPS)
  // plus rotationFromYaw(angles) (identity without angles) times the group's
  // GPS-unit offset, and no refined location. Angles or a GPS position that
  // are not finite count as absent (WARN naming the photo). Without a frame
  // one is asked
  // for first (createCoordinateFrameFromCameras; sets modified even when
  // none is chosen); still none: INFO "recalcAllLocationEst: Scene has no
  // coordinate frame" and nothing changes. GUI thread only.
  void recalcAllLocationEst();
  // The coordinate-system question with the GPS position of the first camera
  // that has one as reference (the automatic UTM zone takes its zone); when
  // that gives no frame, or no camera has GPS, asked once more without one.
  // Empty when the user chose nothing usable. GUI thread only.
  GeographicCoordinateFramePtr createCoordinateFrameFromCameras() const;
  // False for an empty frame, nothing changed. Otherwise the frame is taken,
  // every camera's location estimates are cleared, recalcAllLocationEst
  // runs, modified is set, true.
  bool setCoordinateFrame(GeographicCoordinateFramePtr frame);
  // One entry per camera in order: its known location ((0, 0, 0) without
  // one), its photo path and its reading's accuracy (unset without one).
  // The log has no frame.
  std::shared_ptr<NavigationLogGps> createNavigationLogFromCameras() const;
  // Fits the estimated cameras' centres onto the log's positions by a
  // similarity (see NavigationAlignment.h for the pairs, weights and the
  // removal of distant pairs) and, with `apply`, moves the scene by it
  // (applyTransform), also when the fit is ill-conditioned. True when at
  // least two pairs remain and their ratio is minAlignmentRatio or more
  // (INFO "Data is close to a line, ..." otherwise). A null log, or fewer
  // than two pairs: normaliseScene() with `apply`, else false. The frame,
  // the offset and the location estimates stay.
  bool alignToNavigationLog(const NavigationLog* log, bool apply);
  // alignToNavigationLog on createNavigationLogFromCameras().
  bool alignSceneToNavigationLog(bool apply);
  // Whether the cameras' own log gives a usable alignment now: false below
  // 16 estimated cameras, true from 60, between them the fit without moving
  // the scene. Never moves the scene.
  bool autoAlignToNavigationLog();
  // Every estimated camera moved by Transform::applyToCamera and every tie
  // point by the transform (both relative to the offset); sets modified.
  void applyTransform(const Transform& transform);
  // Moves the tie points' centroid to the origin and their mean distance
  // from it to 80 (Transform::makeNormalising, applyTransform). False, and
  // nothing changed, without tie points or when they all coincide.
  bool normaliseScene();
  // Every camera with an initial location estimate and a rotation prior
  // gets the rotation prior as R, its known location as centre, and becomes
  // estimated. Leaves modified alone. Always true.
  bool initialiseFromEstimatedCameraPoses();
  // Every camera's centre raised by dz (metres); sets modified.
  void pushPullCameraHeight(double dz);
  // Every camera with a known location gets the refined location known +
  // (0, 0, dz); repeated calls add up. Sets modified.
  void pushPullGpsHeight(double dz);
  // The offset becomes (floor(mean x + 0.5), floor(mean y + 0.5), 0) of the
  // cameras' known locations ((0, 0, 0) without any; INFO "Offset = x, y,
  // z"). Camera centres and tie points move by the old minus the new offset,
  // so world positions stay. Leaves modified alone.
  void setOffsetFromLocationEstimates();

  // --- Ground control points ------------------------------------------------------
  // Control-point positions are absolute; within the scene a point sits at
  // its position minus the offset. Every control point takes part, active or
  // not. Marks are TiePointView records (makeGcpMark).
  //
  // Refills `out` (null `gcp`: unchanged) with one entry per control point
  // and estimated camera, by point then camera, where the point lies in
  // front of the camera, its ideal pixel within 100 px of the photo, and its
  // distorted pixel strictly inside it; measured = the first mark of the
  // point in that camera, if any.
  void projectGcpsToCameras(const std::shared_ptr<GroundControl>& gcp, std::vector<GcpCameraView>& out) const;
  // The list's (control point, camera) pairs replace the matching marks:
  // for every pair in the list the point's marks in that camera are dropped,
  // then every measured entry is appended as a mark, in list order. Marks in
  // cameras the list does not name for a point are kept. Entries naming a
  // control point beyond the list are skipped (WARN). Null `gcp`: nothing.
  void updateGcpViews(const std::shared_ptr<GroundControl>& gcp, const std::vector<GcpCameraView>& views) const;
  // Mean, RMS and largest pixel distance between every view's image point
  // and its tie point's distorted projection (all 0 without views). With
  // `histogram`, the counts of 40 bins of 0.05 px (larger errors in none)
  // are printed on standard output, one line.
  void calcReprojectionError(double& mean, double& rms, double& worst, bool histogram) const;
  // Shifts the scene up by the mean over the control points of (point
  // height - median height of the tie points within 5 m horizontally); the
  // camera centres follow. False (INFO) when no control point has such tie
  // points. Sets modified.
  bool alignSceneHeightToGcp(const std::shared_ptr<GroundControl>& gcp);
  // Triangulates every control point with two marks or more (rejecting only
  // points behind a marking camera) and fits the scene onto the control
  // points by a similarity (applyTransform), warning when they lie close to
  // a line. False (INFO) with fewer than three triangulated points. Marks of
  // cameras beyond the scene are skipped (WARN). Sets modified.
  bool alignSceneToGcp(const std::shared_ptr<GroundControl>& gcp);
  // The point (relative to the offset) triangulated from the marks of one
  // control point through the current intrinsics and poses. Nothing with
  // fewer than two usable marks (WARN "Cannot triangulate a point from <n>
  // views") or when the triangulation has no finite point; marks of cameras
  // beyond the scene are skipped (WARN).
  std::optional<Eigen::Vector3d> calc3DGcpError(const std::vector<TiePointView>& marks) const;

  // --- Coordinate conversion ---------------------------------------------------------
  // Converts, in four stages of one GDAL call each, the tie points, every
  // camera's centre (rotations stay), the initial location estimates and
  // the refined locations (absolute values; the offset is added to tie
  // points and centres before and taken off after). Each stage logs its
  // line ("Transformed tie-point locations", "... Camera positions", "... GPS
  // locations1", "... GPS locations2" at INFO, or "Can not transform ..." at
  // WARN). Everything is written back only when every stage succeeded;
  // otherwise the scene stays as it was and the result is false. The offset,
  // frame, flags and modified stay.
  bool transformCoordinates(OGRSpatialReference source, OGRSpatialReference target);
  // The same into the local east-north-up frame around `originGeodetic`
  // (lon, lat, ellipsoidal height), via WGS84, with `offset` added to every
  // local coordinate.
  bool transformCoordinatesToLocalCartesian(OGRSpatialReference source, const Eigen::Vector3d& originGeodetic,
                                            const Eigen::Vector3d& offset);

  // --- Importing GPS data ----------------------------------------------------------------
  // Giving a reading to a camera is SceneCamera::setImportedNavigationReading.
  // A camera mask has one bit per camera; null admits every camera.
  //
  // Reading l is named by names[l]. Each reading goes to the one camera its
  // name matches: by whole path ("/" and "\" alike), file name, stem or
  // trailing number of the stem, the first test that holds per camera; the
  // loosest test still allowed falls to the tightest that has matched so far
  // in this call. A reading matching two or more cameras goes to none. A
  // mask of another length is ignored. Returns the readings given; fewer
  // names than readings: ERROR, 0, nothing changed. Leaves modified alone.
  int matchImageNamesToCameras(const std::vector<BPath>& names, const std::vector<GpsFix>& readings,
                               const CameraMask* mask);
  // Reading i to the i-th admitted camera (a mask of another length admits
  // all) until the readings run out; sets modified. Without a mask and with
  // another count than cameras it warns first ("Photos mismatch"); with a
  // mask it reports "Imported <i> of <readings>" ("Import to selection
  // done"), both through the prompt service. Always true. GUI thread only.
  bool importNavigationLogToSelection(const std::vector<GpsFix>& readings, const CameraMask* mask);
  // Every admitted camera with a camera time gets the reading (with a GPS
  // time; triggered ones only with `triggeredOnly`) closest to camera time
  // + `offset`, when strictly closer than `maxDifferenceS` seconds (the
  // first of equal ones). A mask of another length: ERROR, nothing changed.
  // Leaves modified alone.
  void setLocationEstimatesByTime(const std::vector<GpsFix>& readings, boost::posix_time::time_duration offset,
                                  double maxDifferenceS, const CameraMask* mask, bool triggeredOnly);
  // Every GPS elevation becomes a height above the current geoid model:
  // (ellipsoid elevation when present, else the elevation) - separation;
  // then recalcAllLocationEst. GUI thread only.
  void convertHeightsAboveGeoid();
  // --- Joining reconstructions (SceneJoining.cpp) ------------------------------------
  // Adopts the estimated cameras of `other` (computed over the same photo
  // list) that are not estimated here, matched by index: each becomes a copy
  // of the other's camera, and every tie point of `other` with a view in an
  // adopted camera is appended whole. With another offset the copied
  // centres and tie points move by other.offset() - offset(), keeping their
  // world positions. Logs "Merging <n> cameras with <m>", "Merged <k> of
  // <count> cameras", "Merged <p> tie points" and "After merge: <e> cameras"
  // at INFO; sets modified. False, with nothing changed, when the camera
  // counts differ (nothing logged) or an adopted camera names an intrinsics
  // group beyond this scene's groups (WARN).
  bool mergePartialScene(const Scene& other);
  // Appends to `groundControl` one control point "Auto_<i>" for every tie
  // point i of `other` seen in three or more shared photos through features
  // found at exactly the same pixel position in this batch's list of that
  // photo: active, at its world position (other's offset plus position),
  // with one mark per such view (this scene's camera and feature, the view's
  // image point, colour, orientation and contrast, scale `markScale`). The
  // name index is rebuilt. The host shows the points (minus this scene's
  // offset) as the point layer "Join Points". Logs "<n> shared cams", each
  // pair as "<a> <-> <b>", and "Added <k> control points (from overlapping
  // batches). Avg reprojection error = <e>" at INFO: e is the mean over the
  // new points of their marks' mean pixel distance between the undistorted
  // image point and the undistorted projection through this scene (0 when
  // none was added). `features` and `otherFeatures` hold one list per photo
  // of each batch. False, with nothing appended and no layer: a null
  // `groundControl` or `other` (nothing logged); a pair naming a camera
  // beyond either scene or either batch's lists (WARN naming the pair); a
  // list of a shared photo not loaded (WARN "We don't have features loaded.
  // Can not perform addSharedCameraFeaturesToGcp"). Neither scene changes.
  bool addSharedCameraFeaturesToGcp(const std::shared_ptr<GroundControl>& groundControl,
                                    const SharedCameraPairs& sharedCameras,
                                    const std::vector<ImageFeaturesPtr>& features, const Scene* other,
                                    const std::vector<ImageFeaturesPtr>& otherFeatures, float markScale) const;

  // --- Ground reference and perturbation (GroundReferenceMatch.cpp, ScenePerturbation.cpp)
  // Compares the tie points with a reference surface given by its vertices
  // (float x, y, z in layer coordinates, e.g. an osg::Vec3Array): every tie
  // point (position minus `offset` when given) joins the reference vertex
  // nearest to it in x and y when their squared horizontal distance d2 is
  // below `maxRadius` -- the limit is compared with the SQUARED distance, so
  // 5.0 admits tie points within about 2.24 units. For every vertex that
  // gained tie points, in vertex order, appends (vertex z minus the mean z of
  // its tie points, the tie point with the smallest d2, the first on ties) to
  // `output`. Logs "refVertexArray->size() == <n>", "count = <tie points>"
  // and "Avg height diff = <mean of the appended differences, 0 for none>" at
  // INFO. False, `output` untouched and nothing logged, for a null or empty
  // array. Changes nothing in the scene.
  template <class Vec3Array>
  bool updateGroundReferenceMatch(const Vec3Array* referenceVertices, std::vector<floatIntPair>& output,
                                  double maxRadius, const Eigen::Vector3d* offset) const {
    static_assert(sizeof((*referenceVertices)[0]) == 3 * sizeof(float), "vertices of three floats");
    const bool empty = !referenceVertices || referenceVertices->empty();
    return updateGroundReferenceMatch(empty ? nullptr : reinterpret_cast<const float*>(&(*referenceVertices)[0]),
                                      empty ? 0 : referenceVertices->size(), output, maxRadius, offset);
  }
  // The same for `count` consecutive (x, y, z) float triples.
  bool updateGroundReferenceMatch(const float* xyzVertices, size_t count, std::vector<floatIntPair>& output,
                                  double maxRadius, const Eigen::Vector3d* offset) const;
  // Adds (2 n / 32767 - 1) r to every coordinate of every tie point, n drawn
  // from the program's random sequence (RandomSequence.h) for x, y and z in
  // turn; sets modified.
  void jiggleFeaturePoints(double r);
  // The same for the centre of every camera, estimated or not; rotations
  // stay. Sets modified.
  void jiggleCameraPositions(double r);

  // --- Meshes and photos through the cameras (MeshProjection.cpp) ---------------------
  // Every camera, in order, sees the mesh with the refined intrinsics of its
  // group (focal lengths; principal point at the image centre; no lens
  // distortion). Mesh vertices are layer coordinates: the host's world
  // offset minus this scene's offset takes them into the frame of the poses.
  // A camera's file names come from its image path made relative: the root
  // is dropped and a path with a ".." step keeps only its file name, so
  // every file lies inside its folder.
  //
  // Renders the textured mesh into an image of each camera's size (black
  // where the mesh is not seen) and writes it as
  // "<projectFolder>/projectionBits/<image path>.tif" (extension replaced),
  // creating its folders; logs "Generating projected texture for <quoted
  // image path>" at INFO. `imagesFolder` is not used. A camera whose
  // rendering fails (a mesh without texture image) still gets its black
  // image; a failed rendering, folder or write logs a WARN and the result is
  // false after the last camera. A null mesh or one without texture
  // coordinates: INFO "projectMeshOnToCameraViews requires a mesh layer with
  // texture coordinates", false, nothing written.
  bool projectMeshOnToCameraViews(ProjectableMesh* mesh, const BPath& projectFolder,
                                  const BPath& imagesFolder) const;
  // Rebuilds the mesh's texture from the undistorted photos in
  // `photoFolder` (named as the undistortion names them: blanks to
  // underscores, extension ".png"): clears the texture to transparent black,
  // paints every photo onto the texels it sees best, fills the texels no
  // photo reached from their neighbours and tells the renderer. Logs
  // "Opening image: <quoted path>", "Generating depth map", "Projecting image
  // to mesh" per photo and "Fill texture gaps mesh" at INFO; a photo that
  // cannot be read is skipped with WARN "Can not load <quoted path>.
  // Skipping". True after the last camera. A null mesh or one without
  // texture coordinates: INFO "projectPhotosToMesh requires a mesh layer with
  // texture coordinates", false; a mesh without texture image, or of size
  // (0, 0): false without a message. The layer's modified flag stays.
  bool projectPhotosToMesh(ProjectableMesh* mesh, const BPath& projectFolder, const BPath& photoFolder) const;

  // --- The scene file -------------------------------------------------------------
  // Writes the scene file, version 11 (little-endian): "MSCN", the version
  // byte, the offset (3 doubles), the sfm-done byte, a frame byte and, when
  // 1, the frame's definition (u32 length + bytes), the image types (u32
  // count, texts), the groups (u32 count, CameraIntrinsics records), the
  // cameras (u32 count, SceneCamera records), the tie points (u32 count; per
  // point the position, r, g, b bytes, u32 view count, and per view u32
  // camera, u32 feature, x and y doubles, scale, orientation and contrast
  // floats). Logs "Saving Scene: <quoted path>" at INFO. True, and modified
  // cleared, only when the file was written completely and put in place;
  // otherwise false with what was there before left in place.
  bool save(const BPath& path);
  // The same written to `path` and named `namedAs` in its log lines
  // ("Saving Scene: <quoted namedAs>", a failed write): for a writer that
  // puts the file in place under `namedAs` itself after the write (`path` a
  // temporary file beside it).
  bool save(const BPath& path, const BPath& namedAs);
  // Replaces the content with the scene file's (versions 1 to 11; the two
  // folders serve the legacy versions 1 and 2 only, see writeImageList).
  // Logs "scene version: ", "Num cams: " and "Num features: " at INFO. Below
  // version 6 (or without a stored frame) the frame stays; below version 5
  // the image types become the default list. True, with modified cleared,
  // when the whole file was read. On any failure the scene stays exactly as
  // it was and the result is false: a wrong tag or a version outside 1 to 11
  // (WARN "Version error: <quoted path>"), a legacy image name not among the
  // project's images (ERROR "Unexpected image name found in ..."), or a
  // truncated file, a count beyond the bytes left, a camera group outside
  // the groups or a view camera outside the cameras (one ERROR naming the
  // file and the item). Counts are checked before anything is sized.
  bool load(const BPath& scenePath, const BPath& imagesFolder, const BPath& projectFolder);
  // The project's photo names: those of "data/imageList.txt" in the project
  // folder when it can be read (and `rescan` is false); otherwise every file
  // under the images folder (recursively) with an extension holding ".jpg",
  // ".jpeg", ".tif", ".tiff" or ".png" in any case, relative and sorted,
  // which is then saved as that list (creating "data"). Empty when the
  // images folder is not a folder.
  static void writeImageList(std::vector<BPath>& names, const BPath& imagesFolder, const BPath& projectFolder,
                             bool rescan);

  // --- Exports ----------------------------------------------------------------------------
  // Files for other tools. The Bundler, XML and VRML files and the image
  // lists end their lines with CR LF through the buffered writer's text
  // mode; the pose and GPS tables write CR LF themselves. Numbers are written
  // by the "C" rules. Every writer returns false (after an ERROR line) when
  // its file cannot be created or written, leaving any earlier file of that
  // name as it was, and true once the whole file is in place.
  //
  // Bundler v0.3 ("# Bundle file v0.3", stream precision 18): the estimated
  // cameras, numbered in camera order (focal length (fx + fy) / 2, k1 k2 with
  // distortion or "0.0 0.0", then diag(1, -1, -1) R and diag(1, -1, -1) t in
  // Eigen's row form), then unless `camerasOnly` every tie point (position,
  // colour, views as "camera feature x y" with x, y relative to the image
  // centre, y up). With `shift` every camera centre and tie point is moved by
  // it. Views of cameras that are not estimated are left out.
  bool exportBundlerFile(const BPath& path, const Eigen::Vector3d* shift, bool camerasOnly, bool withDistortion) const;
  // The XML cameras file (version "0.9.1"): one sensor per intrinsics group
  // with cameras (id = group index), then every camera with its image path,
  // sensor, estimated flag ("enabled"), size and the camera-to-world matrix
  // [R^T | C - shift] row by row.
  bool exportCamerasXml(const BPath& path, const Eigen::Vector3d& shift) const;
  // Replaces the groups and cameras by those of an XML cameras file: a group
  // (unnamed, initial = current intrinsics) per sensor with a calibration,
  // and every camera with a transform of 16 numbers, estimated; a camera's
  // "sensor_id" names the sensor with that "id" (a sensor without a numeric
  // id answers to its position). Tie points go; offset, image types and frame
  // stay. False, with the scene as it was, when the file cannot be read as
  // XML or has no "chunk", "sensors" or "cameras" element, no sensor or no
  // camera (WARN "Could not find <...> element", "No <sensor> elements
  // found", "No <camera> elements found"). A camera whose sensor_id is no
  // number or names no sensor is skipped with a WARN; one whose transform
  // holds another count of numbers is skipped silently.
  bool importCamerasXml(const BPath& path);
  // A VRML 2.0 viewpoint per estimated camera: its centre relative to the
  // scene offset, the orientation that turns VRML's default view (looking
  // along -z, y up) into the camera's, and the horizontal field of view.
  bool exportVrmlViewpoints(const BPath& path) const;
  // The camera-pose table: a header, then per camera its quoted image path
  // and, when estimated, its world position (stored centre + offset(), see
  // CameraPoseExportOptions) and the rotation columns asked for; a camera
  // that is not estimated gets empty cells, as many as the header has.
  bool exportCameraPosesCsv(const BPath& path, const CameraPoseExportOptions& options) const;
  // Asks for the options through the prompt service ("ExportCameraPosesDialog",
  // preset with the host's world offset as the local origin) and writes the
  // table with them; false, writing nothing, when the dialog is cancelled.
  bool exportCameraPosesWithDialog(const BPath& path) const;
  // "Filename, Latitude, Longitude, Elevation(m), UtcTime": per camera its
  // quoted image path, its GPS reading (empty cells without one) and its GPS
  // UTC time in Boost's simple form ("2015-Jun-01 10:20:30").
  bool exportGpsCsv(const BPath& path) const;
  // The image path of every estimated camera, one per line.
  bool saveEstimatedImageList(const BPath& path) const;
  // Per estimated camera "../../../<folderName>/" and its undistorted photo's
  // name (undistortedImageName: blanks to underscores, ".png").
  bool saveMvsImageList(const BPath& path, const std::string& folderName) const;

  // --- Tie-point mesh, undistorted photos, ground resolution ------------------------------
  // For every estimated camera j whose tie points triangulate in its image
  // plane, writes "mesh<j>.ply" into `folder` (writePlyMesh, binary per the
  // host's setting): every tie point as a vertex (stored coordinates, the
  // comment holding offset()) and the triangles of camera j and of every
  // earlier camera that triangulated. The triangulations' temporary files go
  // to private folders under `folder`. The scene is not changed.
  void generate3DMesh(const BPath& folder) const;
  // triangulateTiePointsXY for the camera; on success its triangles (as
  // tie-point indices) are appended to the mesh's faces. Returns its result.
  bool appendCameraMeshFaces(TiePointMesh& mesh, size_t camera, const BPath& folder) const;
  // Delaunay triangulation of the tie points that `camera` sees, projected
  // through its pose and current group intrinsics without distortion (points
  // behind the camera or outside the photo included): `local` gets their
  // positions and the triangles of local indices, `out` (appended to) the
  // same triangles as tie-point indices. False when the triangulation fails
  // (fewer than three points, all on one line, no qdelaunay).
  bool triangulateTiePointsXY(const BPath& folder, size_t camera, TiePointMesh& local,
                              std::vector<IndexTriangle>& out) const;
  // The positions and indices of the tie points with a view of `camera`, in
  // tie-point order (both lists emptied first).
  void getTiePointsSeenByCamera(size_t camera, std::vector<Eigen::Vector3d>& positions,
                                std::vector<size_t>& indices) const;
  // Undistorts every camera's photo (relative to `imagesFolder`) into
  // `outputFolder`, one Undistorter per intrinsics group (its current
  // intrinsics, mask "mask<g>.png", written when the group's first photo is
  // actually undistorted); photos already there are skipped. One progress
  // step per photo; cancelling stops after the current photo. True when
  // every photo is there and the run was not cancelled.
  bool undistortImages(TaskProgress* progress, const BPath& imagesFolder, const BPath& outputFolder) const;
  // One list per intrinsics group of its cameras' image paths, in camera
  // order, estimated or not.
  void getImagePathsByIntrinsicsGroup(std::vector<std::vector<BPath>>& out) const;
  // The distances from the estimated cameras to the tie points they see and
  // the ground resolution of the first group (see CameraToGroundDistance);
  // logs "Camera to ground distance range <min> - <max>, median = <median>"
  // and "Median ground width = <w>. Median ground res = <r>" at INFO, and
  // WARN "Only showing results for first intrinsics group" with several
  // groups. Without cameras only minimum and maximum are set (0); without a
  // group, or with a first camera of width 0 or a focal length of 0, the
  // ratio, width and resolution stay as they were.
  void calcCameraToGroundDistance(CameraToGroundDistance& out) const;

  // --- ViewGraphScene -----------------------------------------------------------------
  size_t getNumCameras() const override { return cameras_.size(); }
  size_t getNumTiePoints() const override { return tiePoints_.size(); }
  void getTiePointCameras(size_t tiePoint, std::vector<size_t>& cameras) const override;

 private:
  bool loadFile(const BPath& scenePath, const BPath& imagesFolder, const BPath& projectFolder);
  // Sums over the successful pairs of a rebuilding run.
  struct PairTotals {
    long long matches = 0;
    long long kept = 0;
    long long essentialMatrixInliers = 0;
  };
  // The pair (a, b) of a rebuilding run: passesPreFilters, then
  // findRobustInlierMatchesBetweenTwoCameras; a successful pair adds its
  // counts to `totals` when given.
  bool matchPair(const std::vector<ImageFeaturesPtr>& features, const FeatureMatcher& matcher, size_t a, size_t b,
                 FeatureTiePointIndex& index, PairTotals* totals = nullptr);
  // How many photos pairs may use: the cameras that lie in the match table.
  // One ERROR when the table has fewer photos than the scene has cameras.
  size_t photosInMatchTable(const FeatureMatcher& matcher) const;
  // Pixel distance between the view's image point and the distorted
  // projection of `point` in the view's camera.
  double reprojectionErrorPx(const TiePointView& view, const Eigen::Vector3d& point) const;
  // The deletion rule over per-point lists of view positions to remove;
  // returns the number of deleted points. `removed` counts the listed views.
  size_t removeMarkedViews(const std::vector<std::vector<size_t>>& marked, size_t& removed);

  Eigen::Vector3d offset_ = Eigen::Vector3d::Zero();
  std::vector<std::string> imageTypes_;
  std::vector<CameraIntrinsics> intrinsics_;
  GeographicCoordinateFramePtr frame_;
  std::vector<SceneCamera> cameras_;
  std::vector<TiePoint> tiePoints_;
  bool sfmDone_ = false;
  bool modified_ = false;
};

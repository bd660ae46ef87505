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
#include "camera/SceneCamera.h"
#include "camera/TiePoint.h"
#include "core/BPath.h"
#include "features/ImageFeature.h"
#include "features/MatchFilterScene.h"
#include "features/PairMatches.h"
#include "features/ViewGraphScene.h"
#include "georef/GeographicCoordinateFrame.h"
#include "scene/FeatureTiePointIndex.h"

#include <Eigen/Core>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class FeatureMatcher;
struct CameraTiePointMatch;
struct LoggingOptions;
struct ResectionCandidate;
struct SfmOptions;

// One bit per camera of a scene.
using CameraMask = std::vector<bool>;

class Configuration;
class GroundControl;
struct BundleProblem;

// A height difference (metres) to the ground reference below a tie point,
// and that tie point's index.
using floatIntPair = std::pair<float, int>;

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
  // kept match touches is re-triangulated and recoloured. Views are not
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
  // its ratios and the mask, else removeViewsBehindCameras.
  void removeBadViews(const Configuration& config, const CameraMask& cameras);
  // Per camera of the mask (empty: all): views deeper than far x or nearer
  // than near x the median depth of that camera's views are removed; every
  // point left with fewer than two views is deleted.
  void removeBadViewsWithThresholds(double nearRatio, double farRatio, const CameraMask& cameras);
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

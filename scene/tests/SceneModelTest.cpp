/*
 * Tests the Scene data model. This covers its defaults, camera and tie point queries, masks,
 * intrinsics groups, image types, offsets and world positions, and reprojection errors. It also
 * covers clearing, copying, scaling and deleting. Small builders make scenes of numbered photos in
 * one lens group with chosen cameras estimated. The Examples test keeps many short cases as named
 * lambdas run under SCOPED_TRACE. Larger cases start from a noise-free synthetic reconstruction,
 * so projections and residuals can be checked against exact values.
 */
#include "scene/Scene.h"

#include "core/testing/LogCapture.h"
#include "georef/CoordinateFrameFactory.h"
#include "scene/ImageTypes.h"
#include "scene/SceneHost.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/SyntheticScene.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <functional>

namespace {

SceneCamera cameraInGroup(int group, bool estimated) {
  SceneCamera camera;
  camera.intrinsicsGroup = group;
  camera.estimated = estimated;
  return camera;
}

// A view of a camera at a pixel, the origin unless given; feature and colour stay at their
// defaults.
TiePointView viewOf(size_t camera, const Eigen::Vector2d& pixel = Eigen::Vector2d::Zero()) {
  TiePointView view;
  view.camera = camera;
  view.imagePoint = pixel;
  return view;
}

// `count` cameras in one group of the default lens; the estimated ones in `estimated`.
Scene sceneWithCameras(size_t count, const std::vector<size_t>& estimated = {}) {
  Scene scene;
  scene.intrinsicsGroups().emplace_back(QStringLiteral("lens"), syntheticIntrinsics(), syntheticIntrinsics());
  for (size_t i = 0; i < count; ++i) {
    SceneCamera camera = cameraInGroup(0, false);
    camera.imagePath = "photo" + std::to_string(i) + ".jpg";
    // Odd sizes make scaling by 0.5 give halves, 2000.5 and 1500.5, which the scaling example
    // expects as 2000 and 1500.
    camera.imageWidth = 4001;
    camera.imageHeight = 3001;
    scene.cameras().push_back(camera);
  }
  for (size_t i : estimated) scene.cameras()[i].estimated = true;
  return scene;
}

// makeEstimatedCameraIndexMap fills its argument; this returns the filled map.
std::vector<size_t> indexMapOf(const Scene& scene) {
  std::vector<size_t> map;
  scene.makeEstimatedCameraIndexMap(map);
  return map;
}

// The examples of the data model, one row each: a scene, an action on it and
// what must hold afterwards.
struct ModelExample {
  const char* name;
  // Builds its own scene and checks what must hold.
  std::function<void()> check;
};

TEST(SceneModel, Examples) {
  // In the index map each estimated camera gets its rank among the estimated cameras, and every
  // other camera gets the camera count, 5 here.
  const ModelExample examples[] = {
      {"a new scene: default image types, no frame, flags false",
       [] {
         const Scene scene;
         // Four image types by default, so index 4 below is one past the end.
         EXPECT_EQ(scene.imageTypes(), (std::vector<std::string>{"RGB", "Infrared", "Grayscale", "Other"}));
         EXPECT_EQ(scene.frame(), nullptr);
         EXPECT_FALSE(scene.isSfmDone());
         EXPECT_FALSE(scene.isModified());
         EXPECT_EQ(scene.offset(), Eigen::Vector3d::Zero());
       }},
      {"index map of five cameras, the second and fifth estimated: 5, 0, 5, 5, 1",
       [] { EXPECT_EQ(indexMapOf(sceneWithCameras(5, {1, 4})), (std::vector<size_t>{5, 0, 5, 5, 1})); }},
      {"getImageType(4) on a new scene: RGB and the WARN",
       [] {
         LogCapture log;
         const Scene scene;
         // An index out of range falls back to the first type and logs a WARN with the index and
         // the number of types.
         EXPECT_EQ(scene.getImageType(4), "RGB");
         EXPECT_TRUE(log.contains("WARN - ImageTypeIndex out of bounds: 4 of 4"));
         EXPECT_EQ(scene.getImageType(-1), "RGB");
         EXPECT_TRUE(log.contains("WARN - ImageTypeIndex out of bounds: -1 of 4"));
         EXPECT_EQ(scene.getImageType(3), "Other");
       }},
      {"estimated cameras by group without any estimated: 0 and one empty list per group",
       [] {
         Scene scene = sceneWithCameras(3);
         scene.intrinsicsGroups().push_back(scene.intrinsicsGroups().front());
         // Old contents are replaced: one empty list per group, since no camera is estimated.
         std::vector<std::vector<int>> groups{{7}};
         EXPECT_EQ(scene.getEstimatedCamerasByIntrinsicsGroup(groups), 0u);
         EXPECT_EQ(groups, (std::vector<std::vector<int>>{{}, {}}));
       }},
      {"connectivity of a point seen by cameras 3, 1, 3: camera 1 gets 2 for partner 3, nothing for (3, 3)",
       [] {
         Scene scene = sceneWithCameras(4, {0, 1, 2, 3});
         // Entries are stored only under the lower camera of a pair. View pairs (3, 1) and (1, 3)
         // both add to connectivity[1][3], giving 2, and (3, 3) adds nothing, so camera 3's map
         // stays empty.
         scene.tiePoints().push_back(TiePoint{{0, 0, 10}, {viewOf(3), viewOf(1), viewOf(3)}, {0, 0, 0}});
         std::vector<std::map<int, int>> connectivity;
         scene.getCameraConnectivity(connectivity);
         ASSERT_EQ(connectivity.size(), 4u);
         EXPECT_EQ(connectivity[1], (std::map<int, int>{{3, 2}}));
         EXPECT_TRUE(connectivity[3].empty());
         EXPECT_TRUE(connectivity[0].empty());
       }},
      {"scaling a 4001 x 3001 camera by 0.5 gives 2000 x 1500",
       [] {
         Scene scene = sceneWithCameras(1);
         // Halving also scales the group's lens, from focal length and width 1000 to 500.
         scene.scaleImageSize(0.5);
         EXPECT_EQ(scene.cameras()[0].imageWidth, 2000);
         EXPECT_EQ(scene.cameras()[0].imageHeight, 1500);
         EXPECT_EQ(scene.intrinsicsGroups()[0].intrinsics.focalX, 500.0);
         EXPECT_EQ(scene.intrinsicsGroups()[0].initIntrinsics.width, 500);
         EXPECT_TRUE(scene.isModified());
       }},
      {"colour of views (255, 0, 10) and (0, 1, 11) is (127, 0, 10)",
       [] {
         Scene scene = sceneWithCameras(2);
         TiePoint point;
         point.views = {viewOf(0), viewOf(1)};
         point.views[0].colour = {255, 0, 10};
         point.views[1].colour = {0, 1, 11};
         scene.tiePoints().push_back(point);
         // Each channel is the integer mean: (255 + 0) / 2 = 127, (0 + 1) / 2 = 0, (10 + 11) / 2 =
         // 10, with fractions dropped.
         scene.computeTiePointColour(0);
         EXPECT_EQ(scene.tiePoints()[0].colour, (std::array<uint8_t, 3>{127, 0, 10}));
         // A point without views keeps its colour.
         scene.tiePoints().push_back(TiePoint{{0, 0, 0}, {}, {9, 8, 7}});
         scene.computeTiePointColour(1);
         EXPECT_EQ(scene.tiePoints()[1].colour, (std::array<uint8_t, 3>{9, 8, 7}));
       }},
      {"deleteCameras 2, 0, 2 with tie points: false, cameras stay",
       [] {
         Scene scene = sceneWithCameras(4);
         scene.tiePoints().emplace_back();
         // While any tie point exists, deletion is refused: false, nothing removed, modified flag
         // unchanged.
         EXPECT_FALSE(scene.deleteCameras({2, 0, 2}));
         EXPECT_EQ(scene.cameras().size(), 4u);
         EXPECT_FALSE(scene.isModified());
       }},
      {"deleteCameras 2, 0, 2 without tie points removes cameras 0 and 2",
       [] {
         Scene scene = sceneWithCameras(4);
         // Duplicate indices count once and their order does not matter; cameras 1 and 3 remain,
         // in their old order.
         EXPECT_TRUE(scene.deleteCameras({2, 0, 2}));
         ASSERT_EQ(scene.cameras().size(), 2u);
         EXPECT_EQ(scene.cameras()[0].imagePath, BPath("photo1.jpg"));
         EXPECT_EQ(scene.cameras()[1].imagePath, BPath("photo3.jpg"));
         EXPECT_TRUE(scene.isModified());
         Scene untouched = sceneWithCameras(2);
         // An empty list succeeds without marking the scene modified.
         EXPECT_TRUE(untouched.deleteCameras({}));
         EXPECT_FALSE(untouched.isModified());
       }},
      {"clearScene keeps poses and groups but leaves no camera estimated",
       [] {
         Scene scene = makeSyntheticScene(smallSceneOptions(3)).trueScene;
         // Saved to show that the pose itself survives while the estimated flags are cleared.
         const Eigen::Matrix3d rotation = scene.cameras()[1].rotation;
         const size_t groups = scene.intrinsicsGroups().size();
         scene.clearScene();
         EXPECT_EQ(scene.getNumEstimatedCameras(), 0u);
         EXPECT_EQ(scene.cameras()[1].rotation, rotation);
         EXPECT_EQ(scene.intrinsicsGroups().size(), groups);
         EXPECT_TRUE(scene.tiePoints().empty());
         EXPECT_FALSE(scene.isSfmDone());
         EXPECT_TRUE(scene.isModified());
       }},
      {"clearAll keeps only offset, image types and frame",
       [] {
         Scene scene = makeSyntheticScene(smallSceneOptions(3)).trueScene;
         // An added type, to show the image type list survives clearAll.
         scene.imageTypes().push_back("Thermal");
         const Eigen::Vector3d offset = scene.offset();
         // The frame pointer is compared by identity after the clear.
         const GeographicCoordinateFramePtr frame = scene.frame();
         scene.clearAll();
         EXPECT_TRUE(scene.cameras().empty());
         EXPECT_TRUE(scene.tiePoints().empty());
         EXPECT_TRUE(scene.intrinsicsGroups().empty());
         EXPECT_EQ(scene.offset(), offset);
         EXPECT_EQ(scene.frame(), frame);
         EXPECT_EQ(scene.imageTypes().back(), "Thermal");
         EXPECT_FALSE(scene.isSfmDone());
         EXPECT_TRUE(scene.isModified());
       }},
      {"copyCamerasFrom at the same offset leaves tie points and flags",
       [] {
         const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
         Scene scene = survey.trueScene;
         scene.imageTypes() = {"A"};
         // Set before the copy; afterwards the image types are unchanged, modified stays true and
         // SfM done stays false.
         scene.setModified(true);
         scene.setSfmDone(false);
         const std::vector<TiePoint> points = scene.tiePoints();
         // The starting scene has no estimated cameras, so none are estimated after the copy.
         scene.copyCamerasFrom(survey.startingScene);
         EXPECT_EQ(scene.getNumEstimatedCameras(), 0u);
         EXPECT_EQ(scene.frame(), survey.startingScene.frame());  // shared, not copied
         ASSERT_EQ(scene.tiePoints().size(), points.size());
         EXPECT_EQ(scene.tiePoints()[0].position, points[0].position);
         EXPECT_EQ(scene.imageTypes(), std::vector<std::string>{"A"});
         EXPECT_TRUE(scene.isModified());
         EXPECT_FALSE(scene.isSfmDone());
       }},
      {"copyCamerasFrom with another offset keeps the tie points' world positions",
       [] {
         Scene scene = sceneWithCameras(1);
         scene.setOffset({100, 200, 0});
         scene.tiePoints().push_back(TiePoint{{1, 2, 3}, {}, {0, 0, 0}});
         Scene other = sceneWithCameras(2);
         other.setOffset({110, 190, 5});
         scene.copyCamerasFrom(other);
         EXPECT_EQ(scene.offset(), Eigen::Vector3d(110, 190, 5));
         EXPECT_EQ(scene.cameras().size(), 2u);
         // World position (1, 2, 3) + (100, 200, 0) = (101, 202, 3), which against the new offset
         // (110, 190, 5) is (-9, 12, -2).
         EXPECT_EQ(scene.tiePoints()[0].position, Eigen::Vector3d(-9, 12, -2));
       }},
  };
  for (const ModelExample& example : examples) {
    SCOPED_TRACE(example.name);
    example.check();
  }
}

TEST(SceneModel, CountsListsAndMasks) {
  // Five cameras with 1, 2 and 4 estimated; camera 2 is in group 1 and camera 3 names group 3,
  // which does not exist.
  Scene scene = sceneWithCameras(5, {1, 2, 4});
  scene.intrinsicsGroups().push_back(scene.intrinsicsGroups().front());
  scene.cameras()[2].intrinsicsGroup = 1;
  scene.cameras()[3].intrinsicsGroup = 3;  // beyond the groups: the lists grow
  scene.cameras()[0].hasInitLocationEstimate = true;
  scene.cameras()[4].hasInitLocationEstimate = true;
  scene.cameras()[3].selected = true;
  scene.cameras()[1].imageType = 2;
  EXPECT_EQ(scene.getNumEstimatedCameras(), 3u);
  EXPECT_EQ(scene.getNumCamerasWithLocationEstimate(), 2u);

  // Starts non-empty to show the list is replaced, not appended to.
  std::vector<size_t> indices{99};
  scene.getEstimatedCameraIndices(indices);
  EXPECT_EQ(indices, (std::vector<size_t>{1, 2, 4}));
  const CameraMask mask{true, false, true, true};  // one short: camera 4 counts as not set
  // Estimated 1, 2, 4 against set bits 0, 2, 3: only camera 2 is in both.
  scene.getEstimatedCameraIndicesInSet(indices, &mask);
  EXPECT_EQ(indices, std::vector<size_t>{2});
  // A null mask admits every estimated camera.
  scene.getEstimatedCameraIndicesInSet(indices, nullptr);
  EXPECT_EQ(indices, (std::vector<size_t>{1, 2, 4}));

  EXPECT_EQ(scene.getEstimatedCameraMask(), (CameraMask{false, true, true, false, true}));
  EXPECT_EQ(*scene.getSelectedCameraMask(), (CameraMask{false, false, false, true, false}));
  EXPECT_EQ(scene.countSelectedCameras(), 1u);

  std::vector<std::vector<int>> groups;
  scene.getCamerasByIntrinsicsGroup(groups);
  // The plain lists grow to reach group 3, leaving group 2 empty.
  EXPECT_EQ(groups, (std::vector<std::vector<int>>{{0, 1, 4}, {2}, {}, {3}}));
  EXPECT_EQ(scene.getEstimatedCamerasByIntrinsicsGroup(groups), 2u);
  // Here there is one list per intrinsics group, holding only estimated cameras.
  EXPECT_EQ(groups, (std::vector<std::vector<int>>{{1, 4}, {2}}));

  std::set<int> types{42};
  scene.getUsedImageTypes(types);
  // Camera 1 has type 2 and the rest the default 0; the old 42 is gone.
  EXPECT_EQ(types, (std::set<int>{0, 2}));
  std::vector<BPath> names{"old"};
  scene.getImageFilenames(names);
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[4], BPath("photo4.jpg"));
  EXPECT_EQ(scene.getCameraImageType(1), "Grayscale");
  // Lookup is exact: letter case and the whole name must match.
  EXPECT_EQ(scene.findImageType("Grayscale"), 2);
  EXPECT_EQ(scene.findImageType("grayscale"), -1);
  EXPECT_EQ(scene.findImageType("Gray"), -1);
}

TEST(SceneModel, IntrinsicsOfCameras) {
  Scene scene = sceneWithCameras(2);
  Intrinsics initial = syntheticIntrinsics(900);
  initial.setDistortion({0.1, 0.2, 0.3, 0.4});
  // Group 1 has refined focal length 1100 and initial 900, with its own distortion.
  scene.intrinsicsGroups().emplace_back(QStringLiteral("second"), syntheticIntrinsics(1100), initial);
  scene.cameras()[1].intrinsicsGroup = 1;
  // true asks for the refined intrinsics, false for the initial ones.
  EXPECT_EQ(scene.getCameraIntrinsics(1, true).focalX, 1100.0);
  EXPECT_EQ(scene.getCameraIntrinsics(1, false).focalX, 900.0);
  EXPECT_EQ(scene.getCameraIntrinsics(0, true).focalX, 1000.0);
  // The distortion comes from the refined lens, so it is the synthetic default here rather than
  // the values set on the initial lens.
  EXPECT_EQ(scene.getCameraDistortion(1), Eigen::Vector4d(-0.05, 0, 0, 0));
  const MatchFilterScene& filterView = scene;
  // Through the MatchFilterScene base, the fourth distortion value set above appears as p2.
  EXPECT_EQ(filterView.getCameraIntrinsics(1, false).p2, 0.4);

  // After the reset, the refined lens equals the initial one and the distortion follows it.
  scene.resetIntrinsicsToInitial();
  EXPECT_TRUE(scene.intrinsicsGroups()[1].intrinsics.approxEqual(initial, 1e-300));
  EXPECT_EQ(scene.getCameraDistortion(1), Eigen::Vector4d(0.1, 0.2, 0.3, 0.4));
}

TEST(SceneModel, LogsIntrinsicsLineByLine) {
  Scene scene = sceneWithCameras(1);
  scene.intrinsicsGroups()[0].name = QStringLiteral("Lens é");
  LogCapture log;
  scene.logIntrinsics();
  const QStringList lines = log.lines();
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0], "INFO - Camera intrinsics");
  EXPECT_EQ(lines[1], QStringLiteral("INFO - Intrinsics name: Lens é"));
  EXPECT_EQ(lines[2], "INFO - Initial");
  // The lens as one line of numbers, with the distortion printed at full precision.
  EXPECT_EQ(lines[3].toStdString(), "INFO - 1000 0 500 1000 375 -0.0500000000000000028 0 0 0 1000 750");
  EXPECT_EQ(lines[4], "INFO - Refined");
  EXPECT_EQ(lines[5], lines[3]);

  const int threshold = currentLogLevel;
  // Raising the threshold to Warn silences the INFO lines; the old level is restored before
  // checking.
  currentLogLevel = int(LogLevel::Warn);
  log.clear();
  scene.logIntrinsics();
  currentLogLevel = threshold;
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST(SceneModel, CentresAndOffsetFromWorld) {
  Scene scene = sceneWithCameras(2);
  scene.setOffset({1000, 2000, 10});
  scene.cameras()[1].rotation = Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  scene.cameras()[1].setCentre({1, 2, 3});
  // The centre plus the offset: (1, 2, 3) + (1000, 2000, 10).
  EXPECT_LT((scene.getCameraCentre(1) - Eigen::Vector3d(1001, 2002, 13)).norm(), 1e-12);
  // Camera indices out of range give zero.
  EXPECT_EQ(scene.getCameraCentre(-1), Eigen::Vector3d::Zero());
  EXPECT_EQ(scene.getCameraCentre(2), Eigen::Vector3d::Zero());

  EXPECT_EQ(scene.getOffsetFromWorld(), Eigen::Vector3d(1000, 2000, 10));  // no host
  {
    FakeSceneHost host;
    EXPECT_EQ(scene.getOffsetFromWorld(), Eigen::Vector3d(1000, 2000, 10));  // no world offset set
    host.offset = Eigen::Vector3d(900, 2100, 0);
    // With a world offset set on the host, the result is the scene offset minus it: (1000, 2000,
    // 10) - (900, 2100, 0) = (100, -100, 10).
    EXPECT_EQ(scene.getOffsetFromWorld(), Eigen::Vector3d(100, -100, 10));
  }
  // After the host's scope ends, no host is registered.
  EXPECT_EQ(sceneHost(), nullptr);
}

TEST(SceneModel, ProjectionAndMeanReprojectionErrors) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  Scene scene = survey.trueScene;
  const TiePoint& point = scene.tiePoints().front();
  const TiePointView& view = point.views.front();
  const SceneCamera& camera = scene.cameras()[view.camera];
  const Intrinsics lens = scene.getCameraIntrinsics(view.camera, true);
  // Camera coordinates are rotation times the world point plus translation; projectPoint must
  // agree with the lens projection with either flag.
  const Eigen::Vector3d inCamera = camera.rotation * point.position + camera.translation;
  EXPECT_EQ(scene.projectPoint(int(view.camera), point.position, false), lens.project(inCamera, false));
  EXPECT_EQ(scene.projectPoint(int(view.camera), point.position, true), lens.project(inCamera, true));

  std::vector<double> errors;
  std::vector<unsigned> counts;
  // One mean error and one view count per camera.
  scene.getMeanReprojectionErrors(errors, counts);
  ASSERT_EQ(errors.size(), 3u);
  for (size_t c = 0; c < 3; ++c) {
    EXPECT_GT(counts[c], 100u);
    EXPECT_LT(errors[c], 1e-9);  // noise-free observations
  }
  // Move one view by (3, 4): its camera's mean grows by 5 / count.
  scene.tiePoints()[0].views[0].imagePoint += Eigen::Vector2d(3, 4);
  scene.getMeanReprojectionErrors(errors, counts);
  EXPECT_NEAR(errors[view.camera], 5.0 / counts[view.camera], 1e-9);
  // A camera without views: 0 and 0.
  scene.cameras().emplace_back(cameraInGroup(0, true));
  scene.getMeanReprojectionErrors(errors, counts);
  EXPECT_EQ(errors.back(), 0.0);
  EXPECT_EQ(counts.back(), 0u);
}

TEST(SceneModel, CamerasSharingPointsAndGrowing) {
  // Cameras 0-4; 3 is not estimated. Points: {0, 1}, {1, 2, 3}, {4}.
  Scene scene = sceneWithCameras(5, {0, 1, 2, 4});
  scene.tiePoints().push_back(TiePoint{{}, {viewOf(0), viewOf(1)}, {}});
  scene.tiePoints().push_back(TiePoint{{}, {viewOf(1), viewOf(2), viewOf(3)}, {}});
  scene.tiePoints().push_back(TiePoint{{}, {viewOf(4)}, {}});
  CameraMask mask;
  // Camera 1 shares points with 0 (first point) and 2 (second point); unestimated 3 is left out,
  // and the flag decides whether 1 itself is set.
  scene.getCamerasSharingPoints(1, mask, false);
  EXPECT_EQ(mask, (CameraMask{true, false, true, false, false}));
  scene.getCamerasSharingPoints(1, mask, true);
  EXPECT_EQ(mask, (CameraMask{true, true, true, false, false}));
  scene.getCamerasSharingPoints(3, mask, false);  // 3 itself unestimated, sees 1 and 2
  EXPECT_EQ(mask, (CameraMask{false, true, true, false, false}));

  CameraMask grown;
  // Growing adds estimated cameras that share a point with the set; with false the starting
  // cameras are not kept.
  scene.growCameraSet({true, false, false, false, false}, grown, true);
  EXPECT_EQ(grown, (CameraMask{true, true, false, false, false}));
  scene.growCameraSet({true, false, false, false, false}, grown, false);
  EXPECT_EQ(grown, (CameraMask{false, true, false, false, false}));
  scene.growCameraSet(grown, grown, true);  // from {1}: 0 and 2 join (3 is not estimated)
  EXPECT_EQ(grown, (CameraMask{true, true, true, false, false}));
}

TEST(SceneModel, CameraPairResiduals) {
  Scene scene = makeSyntheticScene(smallSceneOptions(3)).trueScene;
  scene.tiePoints().resize(1);
  TiePoint& point = scene.tiePoints()[0];
  point.views.resize(2);
  // Keeps the first two views of the first tie point; a and b are their cameras.
  const size_t a = point.views[0].camera, b = point.views[1].camera;
  // A third view of camera a and a view of an unestimated camera.
  point.views.push_back(point.views[0]);
  point.views[0].imagePoint -= Eigen::Vector2d(1, 0);  // residual (1, 0)
  point.views[1].imagePoint -= Eigen::Vector2d(0, 2);  // residual (0, 2)
  point.views[2].imagePoint += Eigen::Vector2d(3, 0);  // residual (-3, 0)
  // A copy of camera 0 becomes camera 3, marked unestimated.
  scene.cameras().push_back(scene.cameras()[0]);
  scene.cameras().back().estimated = false;
  TiePointView unestimated = point.views[0];
  unestimated.camera = 3;
  point.views.push_back(unestimated);

  std::vector<std::map<int, std::vector<Eigen::Vector2d>>> residuals;
  scene.getCameraPairResiduals(residuals);
  // One map per camera, including the unestimated one.
  ASSERT_EQ(residuals.size(), 4u);
  const auto near = [](const std::vector<Eigen::Vector2d>& list, std::vector<Eigen::Vector2d> expected) {
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) EXPECT_LT((list[i] - expected[i]).norm(), 1e-9) << i;
  };
  // Pairs (0,1), (0,2), (0,3), (1,2), (1,3), (2,3) of views with cameras a, b, a, 3.
  near(residuals[a][int(b)], {{1, 0}, {-3, 0}});
  // Camera b lists its own residual once for each pair it forms with a view of a.
  near(residuals[b][int(a)], {{0, 2}, {0, 2}});
  near(residuals[a][int(a)], {{1, 0}, {-3, 0}});  // two views of one camera: both under its own key
  near(residuals[a][3], {{1, 0}, {-3, 0}});
  near(residuals[b][3], {{0, 2}});
  EXPECT_TRUE(residuals[3].empty());  // the unestimated camera has no residuals

  std::vector<std::map<int, double>> means;
  scene.getCameraPairMeanResiduals(means);
  EXPECT_NEAR(means[a][int(b)], 1.0, 1e-9);  // |mean of (1,0), (-3,0)|
  EXPECT_NEAR(means[b][int(a)], 2.0, 1e-9);
  EXPECT_TRUE(means[3].empty());
}

TEST(SceneModel, DeletingTiePoints) {
  Scene scene = sceneWithCameras(1);
  for (int i = 0; i < 6; ++i) scene.tiePoints().push_back(TiePoint{{double(i), 0, 0}, {}, {}});
  // Duplicate and out-of-range indices are tolerated: points 1 and 4 go, 17 is ignored, and the
  // rest keep their order.
  scene.deleteTiePoints({4, 1, 4, 17});
  ASSERT_EQ(scene.tiePoints().size(), 4u);
  EXPECT_EQ(scene.tiePoints()[0].position.x(), 0);
  EXPECT_EQ(scene.tiePoints()[1].position.x(), 2);
  EXPECT_EQ(scene.tiePoints()[2].position.x(), 3);
  EXPECT_EQ(scene.tiePoints()[3].position.x(), 5);
  EXPECT_TRUE(scene.isModified());
}

TEST(SceneModel, ViewGraphSceneReadsCamerasOfTiePoints) {
  Scene scene = sceneWithCameras(4);
  scene.tiePoints().push_back(TiePoint{{}, {viewOf(3), viewOf(0)}, {}});
  // Through the ViewGraphScene base, a tie point's cameras come back in view order and replace the
  // list's old contents.
  const ViewGraphScene& graph = scene;
  EXPECT_EQ(graph.getNumCameras(), 4u);
  EXPECT_EQ(graph.getNumTiePoints(), 1u);
  std::vector<size_t> cameras{9};
  graph.getTiePointCameras(0, cameras);
  EXPECT_EQ(cameras, (std::vector<size_t>{3, 0}));
}

}  // namespace

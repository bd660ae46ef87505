/*
 * Tests two ways of combining reconstructions of the same photos. mergePartialScene adopts cameras
 * estimated only in another scene, together with their tie points. addSharedCameraFeaturesToGcp
 * turns tie points seen in photos shared by two batches into ground control points. Helpers build
 * scenes with one lens group and chosen cameras estimated at distinct poses, tie points with
 * simple views, and the log lines a merge should write. JoinBatches sets up two batches whose
 * feature lists hold the same pixel positions in different orders. The tests check logs, counts,
 * world positions across differing offsets, and that a refused call changes nothing.
 */
#include "scene/Scene.h"

#include "core/testing/LogCapture.h"
#include "georef/GroundControl.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/SyntheticScene.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// `count` cameras of the default lens (one group), those in `estimated`
// estimated at distinct poses.
Scene joiningSceneWithCameras(size_t count, const std::vector<size_t>& estimated) {
  Scene scene;
  // The second argument is the group's refined intrinsics and the third its initial ones; both are
  // the synthetic lens here.
  scene.intrinsicsGroups().emplace_back(QStringLiteral("lens"), syntheticIntrinsics(), syntheticIntrinsics());
  for (size_t i = 0; i < count; ++i) {
    SceneCamera camera;
    camera.imagePath = "photo" + std::to_string(i) + ".jpg";
    camera.imageWidth = 1000;
    camera.imageHeight = 750;
    scene.cameras().push_back(camera);
  }
  for (size_t i : estimated) {
    SceneCamera& camera = scene.cameras()[i];
    // Rotation angle and centre grow with the index so no two estimated cameras share a pose;
    // camera 2 sits at (20, 4, 100).
    camera.rotation = Eigen::AngleAxisd(0.1 * double(i + 1), Eigen::Vector3d(0.2, 0.3, 1).normalized()).toRotationMatrix();
    camera.setCentre(Eigen::Vector3d(10.0 * double(i), 2.0 * double(i), 100));
    camera.estimated = true;
  }
  return scene;
}

// The pixel (100 + camera, 200 + feature) keeps views of different cameras and features apart.
TiePointView viewOfCamera(size_t camera, size_t feature = 0) {
  TiePointView v;
  v.camera = camera;
  v.feature = feature;
  v.imagePoint = Eigen::Vector2d(100.0 + double(camera), 200.0 + double(feature));
  return v;
}

TiePoint tiePoint(const Eigen::Vector3d& position, const std::vector<TiePointView>& views) {
  TiePoint point;
  point.position = position;
  point.views = views;
  // A fixed colour lets a test check that adopted points keep it.
  point.colour = {{1, 2, 3}};
  return point;
}

// Compares pose, group, path and estimated flag exactly; labels and location estimates are left
// out.
bool sameCamera(const SceneCamera& a, const SceneCamera& b) {
  return a.rotation == b.rotation && a.translation == b.translation && a.intrinsicsGroup == b.intrinsicsGroup &&
         a.imagePath == b.imagePath && a.estimated == b.estimated;
}

// The log of a merge.
QStringList mergeLines(int ours, int theirs, int merged, int cameras, int tiePoints, int after) {
  // The four INFO lines of a merge in order: the estimated counts of both scenes, cameras adopted
  // out of all cameras, tie points copied, and the estimated count after.
  return {QString("INFO - Merging %1 cameras with %2").arg(ours).arg(theirs),
          QString("INFO - Merged %1 of %2 cameras").arg(merged).arg(cameras),
          QString("INFO - Merged %1 tie points").arg(tiePoints), QString("INFO - After merge: %1 cameras").arg(after)};
}

}  // namespace

// --- Merging partial scenes ---------------------------------------------------

TEST(MergePartialScene, NothingToAdoptLogsZeroAndStillSetsModified) {
  // Both scenes estimate cameras 0 and 1, so nothing is adopted and the other's tie point, seen
  // only by cameras estimated on both sides, is not copied; a successful merge still marks the
  // scene modified.
  Scene scene = joiningSceneWithCameras(4, {0, 1});
  scene.tiePoints().push_back(tiePoint({1, 2, 3}, {viewOfCamera(0), viewOfCamera(1)}));
  Scene other = joiningSceneWithCameras(4, {0, 1});
  other.tiePoints().push_back(tiePoint({4, 5, 6}, {viewOfCamera(0), viewOfCamera(1)}));
  // A copy to compare poses and tie points against after the merge.
  const Scene before = scene;

  LogCapture log;
  ASSERT_TRUE(scene.mergePartialScene(other));
  EXPECT_EQ(log.lines(), mergeLines(2, 2, 0, 4, 0, 2));
  EXPECT_TRUE(scene.isModified());
  ASSERT_EQ(scene.tiePoints().size(), 1u);
  EXPECT_EQ(scene.tiePoints()[0].position, before.tiePoints()[0].position);
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(sameCamera(scene.cameras()[i], before.cameras()[i])) << i;
}

TEST(MergePartialScene, AdoptsCamerasEstimatedOnlyThereWithTheirTiePoints) {
  Scene scene = joiningSceneWithCameras(5, {0, 1});
  Scene other = joiningSceneWithCameras(5, {0, 1, 2});
  other.cameras()[0].setCentre(Eigen::Vector3d(-50, 0, 80));  // estimated on both sides: ours stays
  other.cameras()[2].label = "from elsewhere";
  other.cameras()[2].hasInitLocationEstimate = true;
  other.cameras()[2].initLocationEstimate = Eigen::Vector3d(7, 8, 9);
  other.tiePoints().push_back(tiePoint({1, 1, 1}, {viewOfCamera(0), viewOfCamera(1)}));             // no adopted camera
  other.tiePoints().push_back(tiePoint({2, 2, 2}, {viewOfCamera(0, 4), viewOfCamera(2, 5), viewOfCamera(1, 6)}));  // one adopted, two ours
  // Seen by adopted camera 2 and by camera 3, which neither scene estimates; it is still copied.
  other.tiePoints().push_back(tiePoint({3, 3, 3}, {viewOfCamera(2, 7), viewOfCamera(3, 8)}));
  const Scene before = scene;

  LogCapture log;
  ASSERT_TRUE(scene.mergePartialScene(other));
  // Worked counts: ours 2, theirs 3, one camera (2) adopted of 5, two tie points copied, 3
  // estimated after.
  EXPECT_EQ(log.lines(), mergeLines(2, 3, 1, 5, 2, 3));

  EXPECT_TRUE(sameCamera(scene.cameras()[0], before.cameras()[0]));
  // The adopted camera takes the other's pose, label and initial location estimate as they stand.
  EXPECT_TRUE(sameCamera(scene.cameras()[2], other.cameras()[2]));
  EXPECT_EQ(scene.cameras()[2].label, "from elsewhere");
  EXPECT_EQ(scene.cameras()[2].initLocationEstimate, Eigen::Vector3d(7, 8, 9));
  // Camera 3 is estimated in neither scene and stays unestimated.
  EXPECT_FALSE(scene.cameras()[3].estimated);

  ASSERT_EQ(scene.tiePoints().size(), 2u);  // appended once each, whole
  EXPECT_EQ(scene.tiePoints()[0].position, Eigen::Vector3d(2, 2, 2));
  ASSERT_EQ(scene.tiePoints()[0].views.size(), 3u);
  // View camera and feature indices are copied unchanged, which fits since both scenes list the
  // same cameras in the same order.
  EXPECT_EQ(scene.tiePoints()[0].views[1].camera, 2u);
  EXPECT_EQ(scene.tiePoints()[0].views[1].feature, 5u);
  EXPECT_EQ(scene.tiePoints()[0].colour, (std::array<uint8_t, 3>{{1, 2, 3}}));
  EXPECT_EQ(scene.tiePoints()[1].position, Eigen::Vector3d(3, 3, 3));
  EXPECT_EQ(other.getNumEstimatedCameras(), 3u);  // the other scene is left alone
  EXPECT_EQ(other.tiePoints().size(), 3u);
}

// A merge needs equal camera counts; otherwise it returns false, logs nothing and changes nothing.
TEST(MergePartialScene, DifferentCameraCountsMergeNothing) {
  Scene scene = joiningSceneWithCameras(3, {0});
  const Scene other = joiningSceneWithCameras(4, {0, 1, 2, 3});
  LogCapture log;
  EXPECT_FALSE(scene.mergePartialScene(other));
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_EQ(scene.getNumEstimatedCameras(), 1u);
  EXPECT_FALSE(scene.isModified());
}

// The other scene stores positions relative to its own offset. Merged cameras and points must keep
// their world positions while our offset stays as it is.
TEST(MergePartialScene, AnotherOffsetKeepsWorldPositions) {
  Scene scene = joiningSceneWithCameras(3, {0});
  scene.setOffset(Eigen::Vector3d(1000, 2000, 10));
  Scene other = joiningSceneWithCameras(3, {1, 2});
  // This offset differs from ours by (3, -5, 2).
  other.setOffset(Eigen::Vector3d(1003, 1995, 12));
  other.tiePoints().push_back(tiePoint({4, 5, 6}, {viewOfCamera(1), viewOfCamera(2)}));

  ASSERT_TRUE(scene.mergePartialScene(other));
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    // getCameraCentre includes the scene offset, so equal values mean equal world positions.
    EXPECT_TRUE(scene.getCameraCentre(i).isApprox(other.getCameraCentre(i), 1e-12));
    // A pure shift between offsets leaves rotations unchanged.
    EXPECT_EQ(scene.cameras()[size_t(i)].rotation, other.cameras()[size_t(i)].rotation);
  }
  ASSERT_EQ(scene.tiePoints().size(), 1u);
  EXPECT_TRUE((scene.tiePoints()[0].position + scene.offset())
                  .isApprox(other.tiePoints()[0].position + other.offset(), 1e-12));
  EXPECT_EQ(scene.offset(), Eigen::Vector3d(1000, 2000, 10));
}

// The merge checks every camera before changing anything. A camera naming group 1 when we hold
// only group 0 makes it refuse with a WARN, adopt nothing, copy no tie point and leave the
// modified flag clear.
TEST(MergePartialScene, CameraOfAnUnknownGroupRefusesTheWholeMerge) {
  Scene scene = joiningSceneWithCameras(3, {0});
  Scene other = joiningSceneWithCameras(3, {1, 2});
  // Gives the other scene a second group so that its camera 2 can name group 1 there.
  other.intrinsicsGroups().push_back(other.intrinsicsGroups()[0]);
  other.cameras()[2].intrinsicsGroup = 1;  // we have group 0 only
  other.tiePoints().push_back(tiePoint({4, 5, 6}, {viewOfCamera(1), viewOfCamera(2)}));

  LogCapture log;
  EXPECT_FALSE(scene.mergePartialScene(other));
  EXPECT_TRUE(log.contains("WARN - Can not merge the partial scene: camera 2 names intrinsics group 1 of 1"));
  EXPECT_EQ(scene.getNumEstimatedCameras(), 1u);
  EXPECT_TRUE(scene.tiePoints().empty());
  EXPECT_FALSE(scene.isModified());
}

// --- Join points from shared cameras -------------------------------------------

namespace {

// A feature at pixel (x, y); nothing else is looked at.
ImageFeature featureAt(double x, double y) {
  ImageFeature feature;
  feature.x = x;
  feature.y = y;
  return feature;
}

// This batch: four photos; the other batch shares three of them (ours 1, 2,
// 3 are its 0, 1, 2) and has a fourth of its own. Our feature lists hold the
// same positions as the other's in another order, plus one more.
struct JoinBatches {
  // Both batches estimate all four cameras. The offsets differ by (-10, 10, 5), so join positions
  // must be moved between offsets.
  JoinBatches() : scene(joiningSceneWithCameras(4, {0, 1, 2, 3})), other(joiningSceneWithCameras(4, {0, 1, 2, 3})) {
    scene.setOffset(Eigen::Vector3d(100, 200, 0));
    other.setOffset(Eigen::Vector3d(90, 210, 5));
    for (size_t photo = 0; photo < 4; ++photo) {
      auto theirs = std::make_shared<ImageFeatures>();
      // Their photo p, feature f sits at (10 f + p, 20 f + 0.5), distinct for each photo and
      // feature; photo 2, feature 1 is at (12, 20.5).
      for (int f = 0; f < 4; ++f) theirs->push_back(featureAt(10.0 * f + double(photo), 20.0 * f + 0.5));
      otherFeatures.push_back(theirs);
    }
    for (size_t photo = 0; photo < 4; ++photo) {
      auto ours = std::make_shared<ImageFeatures>();
      // Each of our lists starts with (-1, -1), which matches none of theirs, so after the
      // reversal their feature 1 is our feature 3.
      ours->push_back(featureAt(-1, -1));
      if (photo >= 1) {  // the other's photo photo - 1, reversed
        const ImageFeatures& theirs = *otherFeatures[photo - 1];
        for (auto it = theirs.rbegin(); it != theirs.rend(); ++it) ours->push_back(*it);
      }
      features.push_back(ours);
    }
    // Pairs are (our camera, their camera): our 1, 2, 3 are their 0, 1, 2, and their photo 3 has
    // no partner.
    pairs = {{1, 0}, {2, 1}, {3, 2}};
    // One existing point, P1, so joins are appended after index 0 and P1 must survive.
    groundControl->addPoint(Eigen::Vector3d(1, 2, 3), "P1", false);
  }

  // A view of the other batch's photo `camera`, feature `feature`, at its position.
  TiePointView theirView(size_t camera, size_t feature) const {
    TiePointView v;
    v.camera = camera;
    v.feature = feature;
    v.imagePoint = Eigen::Vector2d((*otherFeatures[camera])[feature].x, (*otherFeatures[camera])[feature].y);
    // Colour, orientation and contrast must be carried over into the marks, while scale is
    // replaced by the mark scale passed to the join.
    v.colour = {{7, 8, 9}};
    v.scale = 3.5f;
    v.orientation = 0.25f;
    v.contrast = 0.75f;
    return v;
  }
  // Our feature index of the other's feature `feature` (lists reversed after one more).
  static size_t ourFeature(size_t feature) { return 4 - feature; }

  // Runs the join on the fixture's state; refusal tests change features, pairs, groundControl or
  // otherScene first.
  bool join(float markScale = 2.5f) {
    return scene.addSharedCameraFeaturesToGcp(groundControl, pairs, features, otherScene, otherFeatures, markScale);
  }

  // Lives as long as the fixture; while it exists, the layers the join reports are recorded in
  // pointLayers and pointLayerPoints.
  FakeSceneHost host;
  Scene scene;
  Scene other;
  std::vector<ImageFeaturesPtr> features;
  std::vector<ImageFeaturesPtr> otherFeatures;
  SharedCameraPairs pairs;
  // Shared so the join can add points and the test can read them; a case may set it to null.
  std::shared_ptr<GroundControl> groundControl = std::make_shared<GroundControl>();
  // A pointer so a case can clear it.
  const Scene* otherScene = &other;
};

}  // namespace

// Only tie points with at least three views in shared photos, each found among our features at the
// same position, become control points. Each is named Auto_ followed by the tie point's index; the
// one with two usable views is dropped.
TEST(SharedCameraJoinPoints, TiePointsSeenInThreeSharedPhotosBecomeControlPoints) {
  JoinBatches b;
  b.other.tiePoints().push_back(tiePoint({1, 2, 3}, {b.theirView(0, 1), b.theirView(1, 2), b.theirView(2, 3)}));
  // Photo 3 of theirs is not shared: two usable views.
  b.other.tiePoints().push_back(tiePoint({4, 5, 6}, {b.theirView(0, 0), b.theirView(3, 1), b.theirView(1, 0)}));
  // Its views are made before the shift below, so only their feature list entry moves; the point
  // is dropped, which shows the position compared is taken from their feature list.
  const TiePoint offByALittle = tiePoint({7, 8, 9}, {b.theirView(0, 2), b.theirView(1, 2), b.theirView(2, 2)});
  (*b.otherFeatures[2])[2].x += 1e-9;  // no longer at the position of any of ours
  b.other.tiePoints().push_back(offByALittle);
  b.other.tiePoints().push_back(
      tiePoint({10, 11, 12}, {b.theirView(3, 0), b.theirView(2, 0), b.theirView(0, 3), b.theirView(1, 1)}));

  LogCapture log;
  ASSERT_TRUE(b.join());
  // The log gives the number of shared cameras and each pair as ours <-> theirs.
  EXPECT_TRUE(log.contains("INFO - 3 shared cams"));
  EXPECT_TRUE(log.contains("INFO - 1 <-> 0"));
  EXPECT_TRUE(log.contains("INFO - 3 <-> 2"));
  EXPECT_TRUE(log.containsPart("INFO - Added 2 control points (from overlapping batches). Avg reprojection error = "));

  ASSERT_EQ(b.groundControl->points.size(), 3u);
  // Index 0 is P1, so the joins follow it.
  const GroundControlPoint& first = b.groundControl->points[1];
  EXPECT_EQ(first.name, "Auto_0");
  EXPECT_TRUE(first.active);
  // (90, 210, 5) + (1, 2, 3) = (91, 212, 8).
  EXPECT_EQ(first.position, Eigen::Vector3d(91, 212, 8));  // the other's offset plus position
  ASSERT_EQ(first.views.size(), 3u);
  for (size_t m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    const TiePointView& mark = first.views[m];
    // Their view m of this point is photo m, feature m + 1, which maps to our camera m + 1 and our
    // feature 4 - (m + 1).
    const TiePointView source = b.theirView(m, m + 1);
    EXPECT_EQ(mark.camera, m + 1);
    EXPECT_EQ(mark.feature, JoinBatches::ourFeature(m + 1));
    // The mark keeps their pixel, which equals ours because both lists hold the same positions.
    EXPECT_EQ(mark.imagePoint, source.imagePoint);
    EXPECT_EQ(mark.colour, source.colour);
    EXPECT_EQ(mark.scale, 2.5f);
    EXPECT_EQ(mark.orientation, 0.25f);
    EXPECT_EQ(mark.contrast, 0.75f);
  }
  const GroundControlPoint& second = b.groundControl->points[2];
  EXPECT_EQ(second.name, "Auto_3");  // the dropped ones leave gaps
  ASSERT_EQ(second.views.size(), 3u);
  // Views keep the tie point's order with the unshared photo left out: their 2, 0, 1 become our 3,
  // 1, 2.
  EXPECT_EQ(second.views[0].camera, 3u);
  EXPECT_EQ(second.views[2].camera, 2u);

  size_t index = 0;
  // The new points can be found by name, and P1 is still there.
  ASSERT_TRUE(b.groundControl->findIndex("Auto_3", index));
  EXPECT_EQ(index, 2u);
  EXPECT_TRUE(b.groundControl->contains("P1"));

  ASSERT_EQ(b.host.pointLayers.size(), 1u);
  EXPECT_EQ(b.host.pointLayers[0].first, "Join Points");
  ASSERT_EQ(b.host.pointLayerPoints[0].size(), 2u);
  EXPECT_EQ(b.host.pointLayerPoints[0][0], Eigen::Vector3d(-9, 12, 8));  // minus our offset
  // The second join: (10, 11, 12) + (90, 210, 5) - (100, 200, 0) = (0, 21, 17).
  EXPECT_EQ(b.host.pointLayerPoints[0][1], Eigen::Vector3d(0, 21, 17));
  // Our scene is not marked modified and the other keeps all its tie points.
  EXPECT_FALSE(b.scene.isModified());
  EXPECT_EQ(b.other.tiePoints().size(), 4u);
}

// A tie point with only two shared views is not added. The log reports 0 with an average error of
// 0, and an empty layer is still created.
TEST(SharedCameraJoinPoints, NoneAddedReportsZeroAndAnEmptyLayer) {
  JoinBatches b;
  b.other.tiePoints().push_back(tiePoint({1, 2, 3}, {b.theirView(0, 1), b.theirView(1, 2)}));
  LogCapture log;
  ASSERT_TRUE(b.join());
  EXPECT_TRUE(log.contains(
      "INFO - Added 0 control points (from overlapping batches). Avg reprojection error = 0"));
  EXPECT_EQ(b.groundControl->points.size(), 1u);
  ASSERT_EQ(b.host.pointLayers.size(), 1u);
  // Each layer entry pairs its name with its point count.
  EXPECT_EQ(b.host.pointLayers[0], (std::pair<std::string, size_t>("Join Points", 0)));
}

TEST(SharedCameraJoinPoints, RefusedBeforeAnythingIsAdded) {
  // Each case spoils one input of a valid fixture; the join must then return false before adding
  // any control point or layer.
  struct Case {
    const char* name;
    std::function<void(JoinBatches&)> spoil;
    const char* warning;  // null: refused without a message
  };
  // Range checks name the first pair that fails, with both camera counts and both feature list
  // counts; with only two of our lists, pair 2 <-> 1 is the first out of range.
  const Case cases[] = {
      {"our features of a shared photo not loaded", [](JoinBatches& b) { b.features[2] = nullptr; },
       "WARN - We don't have features loaded. Can not perform addSharedCameraFeaturesToGcp"},
      {"their features of a shared photo not loaded", [](JoinBatches& b) { b.otherFeatures[0] = nullptr; },
       "WARN - We don't have features loaded. Can not perform addSharedCameraFeaturesToGcp"},
      {"a pair naming a camera beyond our scene", [](JoinBatches& b) { b.pairs.emplace_back(4, 3); },
       "WARN - Shared camera pair 4 <-> 3 lies beyond the cameras (4 and 4) or feature lists (4 and 4) of the two "
       "batches. Can not perform addSharedCameraFeaturesToGcp"},
      {"a pair naming a camera beyond theirs", [](JoinBatches& b) { b.pairs.emplace_back(0, 9); },
       "WARN - Shared camera pair 0 <-> 9 lies beyond the cameras (4 and 4) or feature lists (4 and 4) of the two "
       "batches. Can not perform addSharedCameraFeaturesToGcp"},
      {"a pair beyond our feature lists", [](JoinBatches& b) { b.features.resize(2); },
       "WARN - Shared camera pair 2 <-> 1 lies beyond the cameras (4 and 4) or feature lists (2 and 4) of the two "
       "batches. Can not perform addSharedCameraFeaturesToGcp"},
      {"no ground control", [](JoinBatches& b) { b.groundControl = nullptr; }, nullptr},
      {"no other scene", [](JoinBatches& b) { b.otherScene = nullptr; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JoinBatches b;
    // A point that would qualify, so a refusal comes from the spoiled input alone.
    b.other.tiePoints().push_back(tiePoint({1, 2, 3}, {b.theirView(0, 1), b.theirView(1, 2), b.theirView(2, 3)}));
    c.spoil(b);
    LogCapture log;
    EXPECT_FALSE(b.join());
    if (c.warning) {
      // Prints the whole log when the warning is missing.
      EXPECT_TRUE(log.contains(c.warning)) << log.lines().join("\n").toStdString();
    } else {
      EXPECT_TRUE(log.lines().isEmpty());
    }
    // Skipped when the case cleared the ground control itself.
    if (b.groundControl) {
      EXPECT_EQ(b.groundControl->points.size(), 1u);
    }
    // A refused join reports no layer.
    EXPECT_TRUE(b.host.pointLayers.empty());
  }
}

namespace {

// The average error of the log line reporting `added` join points; -1 without it.
double averageError(const LogCapture& log, size_t added) {
  const QString prefix = "INFO - Added " + QString::number(added) +
                         " control points (from overlapping batches). Avg reprojection error = ";
  for (const QString& line : log.lines())
    if (line.startsWith(prefix)) return line.mid(prefix.size()).toDouble();
  return -1;
}

}  // namespace

// Joins a synthetic reconstruction with a copy of itself stored against an offset moved by (5, -3,
// 2). Each tie point with three or more views becomes a join at the same world position with
// almost no error, and moving one of our cameras raises the error.
TEST(SharedCameraJoinPoints, SameReconstructionElsewhereJoinsWithoutReprojectionError) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(4));
  const Scene& scene = survey.trueScene;
  // The same reconstruction stored against another offset.
  Scene other = survey.trueScene;
  // Adding the shift to the offset while subtracting it from points and centres keeps every world
  // position the same.
  const Eigen::Vector3d shift(5, -3, 2);
  other.setOffset(scene.offset() + shift);
  for (TiePoint& point : other.tiePoints()) point.position -= shift;
  for (SceneCamera& camera : other.cameras()) camera.setCentre(camera.getCentre() - shift);
  SharedCameraPairs pairs;
  // Every camera is paired with the camera of the same index.
  for (size_t i = 0; i < scene.cameras().size(); ++i) pairs.emplace_back(i, i);

  size_t expected = 0;
  // All photos are shared, so every tie point with at least three views should qualify.
  for (const TiePoint& point : scene.tiePoints()) expected += point.views.size() >= 3 ? 1 : 0;
  // Makes sure the synthetic scene is large enough for the average to mean something.
  ASSERT_GT(expected, 50u);

  FakeSceneHost host;
  auto groundControl = std::make_shared<GroundControl>();
  LogCapture log;
  // Both sides pass the same feature lists, so every feature matches itself.
  ASSERT_TRUE(scene.addSharedCameraFeaturesToGcp(groundControl, pairs, survey.features, &other, survey.features, 1.0f));
  ASSERT_EQ(groundControl->points.size(), expected);
  for (const GroundControlPoint& join : groundControl->points) {
    // substr(5) skips the five-character Auto_ prefix, leaving the tie point index.
    const size_t i = std::stoul(join.name.substr(5));
    ASSERT_LT(i, scene.tiePoints().size());
    EXPECT_TRUE(join.position.isApprox(scene.tiePoints()[i].position + scene.offset(), 1e-12)) << join.name;
    // Every view survives because all photos are shared.
    EXPECT_EQ(join.views.size(), scene.tiePoints()[i].views.size());
  }

  EXPECT_GE(averageError(log, expected), 0.0);
  EXPECT_LT(averageError(log, expected), 1e-5);
  ASSERT_EQ(host.pointLayerPoints.size(), 1u);
  EXPECT_EQ(host.pointLayerPoints[0].size(), expected);

  // A camera of ours 1 m off its place shows in the error.
  Scene moved = scene;
  // A 1 m move of camera 0 must push the average error above 0.5.
  moved.cameras()[0].setCentre(moved.cameras()[0].getCentre() + Eigen::Vector3d(1, 0, 0));
  // Cleared so averageError reads only the second run's line.
  log.clear();
  // The same ground control is reused; the second call's log line again reports `expected` points
  // added.
  ASSERT_TRUE(moved.addSharedCameraFeaturesToGcp(groundControl, pairs, survey.features, &other, survey.features, 1.0f));
  EXPECT_GT(averageError(log, expected), 0.5);
}

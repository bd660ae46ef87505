// The camera layer on a solved generator survey and on small hand-made
// scenes: what a rebuild draws, the selection kept in the scene, picking,
// frustum sizes, connectivity colours, deleting photos and positions from
// GPS tracks.
#include "layers/results/LayerCameras.h"

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/GpsArray.h"
#include "layers/LineModifier.h"
#include "layers/results/GpsTrackLayer.h"
#include "layers/results/tests/FakeResultLayersHost.h"
#include "layers/results/tests/TestScenes.h"
#include "layers/testing/OpaqueColours.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

#include <osg/Geometry>

#include <cmath>

namespace {

// Expected colour of refined-position vertices and of heading lines.
const osg::Vec4ub kYellow(255, 255, 0, 255);

Eigen::Vector3d toEigen(const osg::Vec3& v) { return Eigen::Vector3d(v.x(), v.y(), v.z()); }

// The polylines drawn per estimated photo with the default items: the
// initial-refined line, four frustum edges, the outline, the up mark and
// three axes.
constexpr size_t kLinesPerPhoto = 10;

class CameraLayer : public ::testing::Test {
 protected:
  // Four photos with 3 m GPS noise, so initial and solved positions differ and a photo's two
  // vertices are apart.
  void SetUp() override {
    SyntheticSceneOptions options = smallSceneOptions(4);
    options.gpsNoiseM = 3;
    survey = makeSyntheticScene(options);
    // The layer works on a copy of the true scene, so tests edit cameras without touching survey.
    useScene(std::make_shared<Scene>(survey.trueScene));
  }

  void useScene(std::shared_ptr<Scene> newScene) {
    // The old layer is destroyed before scene and batch change, so it never sees the new scene
    // half set up.
    layer.reset();
    scene = std::move(newScene);
    batch.scene = scene;
    // The model and scene hosts take the scene's offset as world offset, which W() returns.
    hosts.setWorldOffset(scene->offset());
    hosts.base.pointCloud.batch = &batch;
    layer = std::make_unique<LayerCameras>(&batch, false, true);
    // Builds the vertices, colours and line sets the tests read.
    layer->updateCameras();
  }

  // The world offset subtracted from every drawn coordinate.
  Eigen::Vector3d W() const { return hosts.base.model.offset; }
  const std::vector<LineArrays>& lines() const { return layer->getLineSet()->lines; }

  // Declared first, so the hosts outlive the layer, which is destroyed before them.
  FakeResultHosts hosts;
  SyntheticScene survey;
  std::shared_ptr<Scene> scene;
  FakeLayerBatch batch;
  std::unique_ptr<LayerCameras> layer;
};

TEST_F(CameraLayer, DefaultItemsShowInitialAndSolvedPositionsLinesAndSolvedFrusta) {
  const size_t n = scene->cameras().size();
  ASSERT_EQ(n, 4u);
  const osg::Vec3Array& vertices = *layer->getVertices();
  // With the default items each photo has two vertices: initial at 2j, refined at 2j+1.
  ASSERT_EQ(vertices.size(), 2 * n);
  // 4 photos × 10 lines = 40 polylines.
  ASSERT_EQ(lines().size(), kLinesPerPhoto * n);
  EXPECT_TRUE(layer->getConnectivityLineSet()->lines.empty());
  for (size_t j = 0; j < n; ++j) {
    SCOPED_TRACE(j);
    const SceneCamera& camera = scene->cameras()[j];
    ASSERT_TRUE(camera.hasInitLocationEstimate && camera.estimated);
    EXPECT_EQ(layer->getVertexCameraIndices()[2 * j], int32_t(j));
    EXPECT_EQ(layer->getVertexCameraIndices()[2 * j + 1], int32_t(j));
    EXPECT_EQ((*layer->getBackupColors())[2 * j], kBlack);
    EXPECT_EQ((*layer->getBackupColors())[2 * j + 1], kYellow);
    // Drawn vertices are world positions less W, compared within 1e-4 because they are floats.
    EXPECT_LT((toEigen(vertices[2 * j]) - (camera.initLocationEstimate - W())).norm(), 1e-4);
    EXPECT_LT((toEigen(vertices[2 * j + 1]) - (scene->getCameraCentre(int(j)) - W())).norm(), 1e-4);
    const LineArrays& initialToSolved = lines()[kLinesPerPhoto * j];
    ASSERT_EQ(initialToSolved.vertices->size(), 2u);
    EXPECT_TRUE(initialToSolved.colors->empty());  // the line set's black
    EXPECT_EQ((*initialToSolved.vertices)[1], vertices[2 * j + 1]);
  }
  const std::vector<std::string> names = layer->getDisplayItemNames();
  EXPECT_EQ(names, (std::vector<std::string>{"Initial Position", "Initial Frustum", "Refined Position",
                                             "Refined Frustum", "Initial-Refined line", "Connectivity",
                                             "Initial Direction", "Gps Position"}));
  // By item index: initial position, refined position, refined frustum and initial-refined line
  // are on.
  const bool defaults[] = {true, false, true, true, true, false, false, false};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(layer->isDisplayItemVisible(i), defaults[i]) << i;
  // Indices outside 0 to 7 report hidden rather than failing.
  EXPECT_FALSE(layer->isDisplayItemVisible(8));
  EXPECT_FALSE(layer->isDisplayItemVisible(-1));
  EXPECT_FALSE(layer->isModified());
}

TEST_F(CameraLayer, FrustumCornersProjectBackToTheImageCornersAtFrustumDepth) {
  const Intrinsics lens = scene->getCameraIntrinsics(0, true);
  const Eigen::Vector2d corners[4] = {{0, 0}, {double(lens.width), 0}, {0, double(lens.height)},
                                      {double(lens.width), double(lens.height)}};
  for (size_t j = 0; j < scene->cameras().size(); ++j) {
    const SceneCamera& camera = scene->cameras()[j];
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(testing::Message() << "photo " << j << " corner " << c);
      const LineArrays& edge = lines()[kLinesPerPhoto * j + 1 + size_t(c)];
      ASSERT_EQ(edge.vertices->size(), 2u);
      // Adding W and subtracting the scene offset turns the drawn point into scene coordinates for
      // the camera's rotation and translation.
      const Eigen::Vector3d stored = toEigen((*edge.vertices)[1]) + W() - scene->offset();
      // The corner's depth in camera coordinates equals the frustum size.
      EXPECT_NEAR((camera.rotation * stored + camera.translation).z(), layer->getFrustumSize(), 1e-4);
      const Eigen::Vector2d pixel = scene->getCameraIntrinsics(j, true).project(
          camera.rotation * stored + camera.translation, false);
      // Projected back through the lens, each corner lands within 0.05 pixel of its image corner.
      EXPECT_LT((pixel - corners[c]).norm(), 0.05);
      EXPECT_EQ((*edge.colors)[0], kBlack);
    }
    // Axes: x red, image up green, viewing direction blue.
    EXPECT_EQ((*lines()[kLinesPerPhoto * j + 7].colors)[0], kRed);
    EXPECT_EQ((*lines()[kLinesPerPhoto * j + 8].colors)[0], osg::Vec4ub(0, 255, 0, 255));
    EXPECT_EQ((*lines()[kLinesPerPhoto * j + 9].colors)[0], osg::Vec4ub(0, 0, 255, 255));
  }
}

TEST_F(CameraLayer, RectangleSelectionSpreadsToEveryVertexOfThePhoto) {
  // A small square around photo 1's initial vertex, in overlay units of a
  // view that shrinks metres a thousandfold.
  const osg::Vec3 v = (*layer->getVertices())[2];
  const osg::Vec3 other = (*layer->getVertices())[3];
  // Photo 1's two vertices must be more than 0.2 apart so the square catches only the initial one.
  ASSERT_GT((v - other).length(), 0.2f);
  // Half-side in overlay units; with the 0.001 scale the square spans 0.2 m around the vertex.
  const float h = 0.0001f;
  osg::ref_ptr<osg::Vec3Array> square = new osg::Vec3Array;
  for (const osg::Vec2& corner : {osg::Vec2(-h, -h), osg::Vec2(h, -h), osg::Vec2(h, h), osg::Vec2(-h, h)})
    square->push_back(osg::Vec3(v.x() * 0.001f + corner.x(), v.y() * 0.001f + corner.y(), 0));
  layer->selectRegion(square, osg::Matrixd::scale(0.001, 0.001, 0.001), Selection::Add);

  // Only vertex 2 lay inside, yet both of photo 1's vertices, 2 and 3, end up selected.
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false, false, true, true, false, false, false, false}));
  EXPECT_TRUE(scene->cameras()[1].selected);
  EXPECT_EQ(scene->countSelectedCameras(), 1u);
  EXPECT_EQ(layer->getSelectionText(), "Selection: 1/4 Cameras");

  // Another photo not current: its selected vertices are red.
  hosts.results.setCurrentCamera(0);
  // Photo 0 becomes current while photo 1 stays selected, so both of photo 1's vertices show red.
  EXPECT_EQ((*layer->getBackupColors())[2], kRed);
  EXPECT_EQ((*layer->getBackupColors())[3], kRed);

  // Inverting flips every vertex, then the photos follow.
  layer->invertSelection();
  // Photos 0, 2 and 3 are now selected: 3 of 4.
  EXPECT_EQ(scene->countSelectedCameras(), 3u);
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{true, true, false, false, true, true, true, true}));
}

TEST_F(CameraLayer, PickingMakesThePhotoCurrentAndCyan) {
  // Vertex 3 is photo 1's refined vertex, so photo 1 becomes current.
  layer->selectedOne(3);
  EXPECT_EQ(hosts.results.currentCamera, 1);
  EXPECT_EQ((*layer->getBackupColors())[2], kCyan);
  EXPECT_EQ((*layer->getBackupColors())[3], kCyan);
  // Photo 0's refined vertex keeps its yellow.
  EXPECT_EQ((*layer->getBackupColors())[1], kYellow);
  EXPECT_EQ((*lines()[kLinesPerPhoto + 1].colors)[0], kCyan);  // photo 1's frustum
  EXPECT_EQ((*lines()[1].colors)[0], kBlack);

  // The current camera of another batch is not shown.
  FakeLayerBatch other;
  // The rebuild reads the host's batch, which now differs from the layer's.
  hosts.base.pointCloud.batch = &other;
  layer->updateCameras();
  EXPECT_EQ((*layer->getBackupColors())[3], kYellow);
}

TEST_F(CameraLayer, WheelOverAFrustumRowScalesTheFrustum) {
  // Three notches up multiply the default 5 by 1.2 each: 5 × 1.728 = 8.64.
  EXPECT_TRUE(layer->handleMouseWheel(LayerCameras::kRefinedFrustum, 3));
  EXPECT_NEAR(layer->getFrustumSize(), 5 * 1.728, 1e-12);
  // One notch down divides by 1.2.
  EXPECT_TRUE(layer->handleMouseWheel(LayerCameras::kInitialFrustum, -1));
  EXPECT_NEAR(layer->getFrustumSize(), 5 * 1.728 / 1.2, 1e-12);
  const double size = layer->getFrustumSize();
  // Only the two frustum rows react to the wheel; every other row, and -1, returns false and keeps
  // the size.
  for (int row : {-1, 0, 2, 4, 5, 6, 7}) EXPECT_FALSE(layer->handleMouseWheel(row, 2)) << row;
  EXPECT_EQ(layer->getFrustumSize(), size);
  // The menu steps use 1.5 both ways, so increase then decrease returns to the same size.
  layer->increaseFrustumSize();
  EXPECT_NEAR(layer->getFrustumSize(), size * 1.5, 1e-12);
  layer->decreaseFrustumSize();
  EXPECT_NEAR(layer->getFrustumSize(), size, 1e-12);
  // The frusta follow: photo 0's first corner at the new depth.
  const SceneCamera& camera = scene->cameras()[0];
  const Eigen::Vector3d stored = toEigen((*lines()[1].vertices)[1]) + W() - scene->offset();
  EXPECT_NEAR((camera.rotation * stored + camera.translation).z(), size, 1e-4);
}

TEST_F(CameraLayer, SetFrustumSizeAsksAndACancelChangesNothing) {
  // The scripted prompts answer the dialog; the first form is cancelled.
  ScriptedPromptService prompts;
  prompts.cancelForm();
  layer->setFrustumSize();
  // Cancel keeps the default 5, and the form offered 5 in its Size row.
  EXPECT_EQ(layer->getFrustumSize(), 5.0);
  ASSERT_EQ(prompts.forms.size(), 1u);
  EXPECT_EQ(prompts.forms[0].title(), "Set frustum size");
  ASSERT_NE(prompts.forms[0].findRow(PromptForm::RowKind::Double, "Size"), nullptr);
  EXPECT_EQ(prompts.forms[0].findRow(PromptForm::RowKind::Double, "Size")->doubleValue, 5.0);

  // This answer sets Size to 7.5 and accepts.
  prompts.answerForm([](PromptForm& form) {
    form.findRow(PromptForm::RowKind::Double, "Size")->doubleValue = 7.5;
    return true;
  });
  layer->setFrustumSize();
  EXPECT_EQ(layer->getFrustumSize(), 7.5);
}

TEST_F(CameraLayer, ConnectivityLinesShowSharedPointsAsAlphaAndResidualsAsRed) {
  struct Case {
    int shared;
    double residualPx;
    osg::Vec4ub color;
  };
  // Alpha grows with the shared count and is 255 from 64 shared points up; red grows with the
  // residual, 1.5 px giving 150 and 3 px giving 255.
  const Case cases[] = {
      {10, 0.0, osg::Vec4ub(0, 0, 0, 40)},
      {64, 0.0, osg::Vec4ub(0, 0, 0, 255)},
      {70, 0.0, osg::Vec4ub(0, 0, 0, 255)},
      {10, 1.5, osg::Vec4ub(150, 0, 0, 40)},
      {10, 3.0, osg::Vec4ub(255, 0, 0, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shared << " shared, residual " << c.residualPx);
    // Two photos; each tie point is added as seen by photo 1.
    std::shared_ptr<Scene> pair = rowOfCameras(2);
    for (int i = 0; i < c.shared; ++i) {
      const Eigen::Vector3d position(-5 + 0.3 * i, 2.0 - 0.05 * i, 50);
      const size_t index = addTiePoint(*pair, position, {1});
      TiePointView view;  // photo 0's view, off by the residual
      view.camera = 0;
      // Photo 0's observation is moved by the residual in x, so its reprojection error is that
      // many pixels.
      view.imagePoint = pair->projectPoint(0, position, true) - Eigen::Vector2d(c.residualPx, 0);
      pair->tiePoints()[index].views.insert(pair->tiePoints()[index].views.begin(), view);
    }
    // The layer is rebuilt on the new scene for each case.
    useScene(pair);
    layer->setDisplayItemVisible(LayerCameras::kConnectivity, true);
    const std::vector<LineArrays>& links = layer->getConnectivityLineSet()->lines;
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ((*links[0].colors)[0], c.color);
    // The link's second end is photo 1's drawn position, (10, 0, 0).
    EXPECT_EQ((*links[0].vertices)[1], osg::Vec3(10, 0, 0));
    layer->setDisplayItemVisible(LayerCameras::kConnectivity, false);
    // Hiding the item empties the connectivity set rather than only masking it.
    EXPECT_TRUE(layer->getConnectivityLineSet()->lines.empty());
  }
}

TEST_F(CameraLayer, DeletingWithMatchesTakesThePhotoOutOfTheSolution) {
  // With matches the photo is only marked unestimated: the scene keeps four cameras and the SfM
  // layer updates once.
  batch.matches = true;
  // Vertex 3 is photo 1's refined vertex.
  layer->deleteIndices({3});
  EXPECT_FALSE(scene->cameras()[1].estimated);
  EXPECT_EQ(scene->cameras().size(), 4u);
  EXPECT_EQ(batch.sfmLayerUpdates, 1);
  layer->updateCameras();
  // Photo 1 keeps only its initial vertex, 8 − 1 = 7, so vertex 2 is photo 1 and vertex 3 already
  // belongs to photo 2.
  EXPECT_EQ(layer->getVertices()->size(), 7u);  // photo 1 keeps its initial vertex
  EXPECT_EQ(layer->getVertexCameraIndices()[2], 1);
  EXPECT_EQ(layer->getVertexCameraIndices()[3], 2);
}

TEST_F(CameraLayer, DeletingWithoutMatchesOrTiePointsRemovesThePhotoOnce) {
  // Without tie points and without matches the photo leaves the scene entirely.
  scene->tiePoints().clear();
  hosts.results.currentCamera = 2;
  // Both vertices name photo 0, which is removed once: 4 cameras become 3.
  layer->deleteIndices({0, 1});  // both vertices of photo 0
  EXPECT_EQ(scene->cameras().size(), 3u);
  // The current camera of the layer's batch is reset to -1.
  EXPECT_EQ(hosts.results.currentCamera, -1);
  EXPECT_EQ(hosts.results.batchesChangedCount, 1);
  EXPECT_EQ(batch.sfmLayerUpdates, 0);
  // 3 remaining photos × 2 vertices = 6.
  EXPECT_EQ(layer->getVertices()->size(), 6u);  // rebuilt by batchesChanged()

  // Another batch is current: its camera stays.
  FakeLayerBatch other;
  hosts.base.pointCloud.batch = &other;
  hosts.results.currentCamera = 1;
  // With another batch current the photo still goes, but that batch's current camera is left
  // alone.
  layer->deleteIndices({0});
  EXPECT_EQ(scene->cameras().size(), 2u);
  EXPECT_EQ(hosts.results.currentCamera, 1);
}

TEST_F(CameraLayer, DeletingDoesNothingWhileAStepRunsOrWhenNotEditable) {
  // While a process runs, deletion is ignored.
  hosts.base.pointCloud.processRunning = true;
  layer->deleteIndices({0});
  EXPECT_TRUE(scene->cameras()[0].estimated);
  hosts.base.pointCloud.processRunning = false;

  LayerCameras locked(&batch, false, false);
  locked.updateCameras();
  locked.deleteIndices({0});
  EXPECT_TRUE(scene->cameras()[0].estimated);

  // A layer without batch builds nothing and ignores deletion; its selection text reads 0/0.
  LayerCameras empty(nullptr, false, true);
  empty.updateCameras();
  empty.deleteIndices({0});
  EXPECT_EQ(empty.getVertices()->size(), 0u);
  EXPECT_EQ(empty.getNumCameras(), 0u);
  EXPECT_EQ(empty.getSelectionText(), "Selection: 0/0 Cameras");
  EXPECT_EQ(batch.sfmLayerUpdates, 0);
}

// A track over one day: fixes at 00:00, 01:00 and 02:00 UTC.
GpsArray trackOverMidnight(const GeographicCoordinateFramePtr& frame, const std::vector<Eigen::Vector3d>& positions) {
  GpsArray gps;
  gps.frame = frame;
  const boost::posix_time::ptime day(boost::gregorian::date(2020, 3, 1));
  for (size_t i = 0; i < positions.size(); ++i) {
    GpsFix fix;
    fix.framePosition = positions[i];
    fix.hasFramePosition = true;
    // Fix i is stamped i hours after midnight.
    fix.reading.gpsUtcTime = day + boost::posix_time::hours(long(i));
    fix.reading.hasGpsUtcTime = true;
    gps.fixes.push_back(fix);
  }
  return gps;
}

TEST_F(CameraLayer, GpsTrackPositionsPhotosThirteenHoursEarlier) {
  const boost::posix_time::ptime day(boost::gregorian::date(2020, 3, 1));
  std::vector<SceneCamera>& cameras = scene->cameras();
  const Eigen::Vector3d keep = cameras[1].initLocationEstimate;
  // Camera clocks read 13 hours ahead of UTC: 14:00 matches fix B at 01:00.
  cameras[0].cameraTime = day + boost::posix_time::hours(14);                                   // 01:00 UTC
  // 12:00 maps to 23:00 the day before, ahead of the first fix, so photo 1 keeps its position.
  cameras[1].cameraTime = day + boost::posix_time::hours(12);                                   // before the track
  // 15:30 maps to 02:30, past the last fix at 02:00.
  cameras[2].cameraTime = day + boost::posix_time::hours(15) + boost::posix_time::minutes(30);  // after it
  // Photo 3 has no time and cannot be matched.
  cameras[3].hasCameraTime = false;
  // Only photo 0 has a refined location, which is expected to move to B as well.
  for (SceneCamera& camera : cameras) camera.hasRefinedLocation = false;
  cameras[0].hasRefinedLocation = true;
  const Eigen::Vector3d A = scene->offset() + Eigen::Vector3d(0, 0, 100);
  const Eigen::Vector3d B = scene->offset() + Eigen::Vector3d(30, 40, 110);
  const Eigen::Vector3d C = scene->offset() + Eigen::Vector3d(60, 80, 120);
  const GpsArray gps = trackOverMidnight(scene->frame(), {A, B, C});
  // Cleared so the test can see that improving the GPS marks the scene modified.
  scene->setModified(false);

  LogCapture log;
  layer->improveGpsUsingGpsArray(&gps);
  EXPECT_LT((cameras[0].initLocationEstimate - B).norm(), 1e-9);
  EXPECT_LT((cameras[0].refinedLocation - B).norm(), 1e-9);
  EXPECT_TRUE(cameras[0].navigation.hasGpsReading);
  EXPECT_LT((scene->frame()->toFrame(cameras[0].navigation.gpsReading) - B).norm(), 1e-3);
  EXPECT_EQ(cameras[1].initLocationEstimate, keep);
  EXPECT_TRUE(log.contains("INFO - Changed 1 cameras init position"));
  EXPECT_TRUE(scene->isModified());
  // Vertex 0 is photo 0's first vertex, rebuilt at B − W.
  EXPECT_LT((toEigen((*layer->getVertices())[0]) - (B - W())).norm(), 1e-4);  // rebuilt

  // A track bracketing no photo changes nothing and does not rebuild.
  const GpsArray late = trackOverMidnight(scene->frame(), {A, A, A, A, A, A, A, A, A, A});
  // Every photo at 11:00 maps to 22:00 the day before, ahead of the first fix at 00:00.
  for (SceneCamera& camera : cameras) camera.cameraTime = day + boost::posix_time::hours(11);
  // Emptying the lines shows whether a rebuild happens: without a change they stay empty.
  layer->getLineSet()->lines.clear();
  log.clear();
  layer->improveGpsUsingGpsArray(&late);
  EXPECT_TRUE(log.contains("INFO - Changed 0 cameras init position"));
  EXPECT_TRUE(layer->getLineSet()->lines.empty());
  // A null track is accepted; the call only has to return.
  layer->improveGpsUsingGpsArray(nullptr);
}

TEST_F(CameraLayer, GpsTrackInAnotherFrameIsConvertedThroughGeodeticCoordinates) {
  // The track is in NZTM, a frame other than the scene's, so positions pass through geodetic
  // coordinates.
  const GeographicCoordinateFramePtr nztm = createCoordinateFrame("NZTM");
  ASSERT_TRUE(nztm && scene->frame());
  ASSERT_NE(nztm->getName(), scene->frame()->getName());
  const Eigen::Vector3d B = scene->offset() + Eigen::Vector3d(30, 40, 110);
  // B expressed in NZTM by way of geodetic coordinates.
  const Eigen::Vector3d inNztm = nztm->toFrame(scene->frame()->toGeodetic(B));
  const GpsArray gps = trackOverMidnight(nztm, {inNztm, inNztm, inNztm});
  // 14:30 camera time is 01:30 UTC, between two fixes that both lie at B.
  scene->cameras()[0].cameraTime = boost::posix_time::ptime(boost::gregorian::date(2020, 3, 1)) +
                                   boost::posix_time::hours(14) + boost::posix_time::minutes(30);
  layer->improveGpsUsingGpsArray(&gps);
  // Within 1 mm after the two frame conversions.
  EXPECT_LT((scene->cameras()[0].initLocationEstimate - B).norm(), 1e-3);
}

// A GPS track layer as the camera layer finds it in the layer list.
class TrackLayer : public Layer, public GpsTrackLayer {
 public:
  // Owns a new group node and takes the given name, which the camera layer logs when it uses the
  // track.
  TrackLayer(QString layerName, std::shared_ptr<GpsArray> track) : gps(std::move(track)) {
    node = new osg::Group;
    setName(std::move(layerName));
  }
  std::shared_ptr<GpsArray> getGpsArray() const override { return gps; }
  std::shared_ptr<GpsArray> gps;
};

TEST_F(CameraLayer, VisibleGpsTrackLayersOfTheListAreUsedInOrder) {
  const boost::posix_time::ptime day(boost::gregorian::date(2020, 3, 1));
  scene->cameras()[0].cameraTime = day + boost::posix_time::hours(14);
  const Eigen::Vector3d P = scene->offset() + Eigen::Vector3d(1, 2, 3);
  const Eigen::Vector3d Q = scene->offset() + Eigen::Vector3d(4, 5, 6);
  // first is visible and listed before hidden; the plain Layer is no GPS track layer and is passed
  // over.
  auto first = std::make_shared<TrackLayer>("first", std::make_shared<GpsArray>(trackOverMidnight(scene->frame(), {P, P, P})));
  auto hidden = std::make_shared<TrackLayer>("hidden", std::make_shared<GpsArray>(trackOverMidnight(scene->frame(), {Q, Q, Q})));
  hidden->setVisible(false);
  hosts.base.pointCloud.layerList = {first, hidden, std::make_shared<Layer>()};
  LogCapture log;
  layer->improveGpsUsingGpsArrayLayers();
  // Only the visible track is used; the hidden one never appears in the log.
  EXPECT_TRUE(log.contains("INFO - Using GpsLayer: first"));
  EXPECT_FALSE(log.containsPart("hidden"));
  // Photo 0's 14:00 maps to 01:00, where the first track lies at P.
  EXPECT_LT((scene->cameras()[0].initLocationEstimate - P).norm(), 1e-9);
}

TEST_F(CameraLayer, HidingHidesBothLineSetsAndClosingDetachesThem) {
  // The model host's camera group receives both line sets.
  osg::Group* cameraGroup = hosts.base.model.cameraGroup.get();
  EXPECT_TRUE(cameraGroup->containsNode(layer->getLineSet()));
  EXPECT_TRUE(cameraGroup->containsNode(layer->getConnectivityLineSet()));
  layer->setVisible(false);
  // Node mask 0 on the layer node and on both line sets.
  EXPECT_EQ(layer->getNode()->getNodeMask(), 0u);
  EXPECT_EQ(layer->getLineSet()->getNodeMask(), 0u);
  EXPECT_EQ(layer->getConnectivityLineSet()->getNodeMask(), 0u);
  layer->setVisible(true);
  EXPECT_NE(layer->getLineSet()->getNodeMask(), 0u);
  // Destroying the layer takes its line sets out of the group.
  layer.reset();
  EXPECT_EQ(cameraGroup->getNumChildren(), 0u);
}

TEST_F(CameraLayer, MenusCopyingAndLabels) {
  FakePointCloudHost& host = hosts.base.pointCloud;
  // The host records menus and actions so they can be checked by text and triggered.
  QMenu* menu = host.menuToken();
  layer->addLayerActions(menu);
  // Two submenus; the second is the camera menu with its four actions.
  ASSERT_EQ(host.submenus.size(), 2u);
  EXPECT_EQ(host.submenus[1].title, "Cameras");
  EXPECT_EQ(host.actionTexts(host.submenus[1].menu),
            (std::vector<QString>{"Increase frustum size", "Decrease frustum size", "Set frustum size",
                                  "Improve GPS using other GpsArray layers"}));
  QMenu* context = host.menuToken();
  // The context menu is filled only for a frustum row.
  EXPECT_FALSE(layer->fillContextMenu(-1, context));
  EXPECT_FALSE(layer->fillContextMenu(0, context));
  EXPECT_TRUE(layer->fillContextMenu(LayerCameras::kRefinedFrustum, context));
  EXPECT_EQ(host.actionTexts(context).size(), 3u);
  // The three context actions are the last three recorded; the first of them increases the size.
  const size_t increase = host.actions.size() - 3;
  ASSERT_TRUE(host.trigger(increase));
  // 5 × 1.5 = 7.5.
  EXPECT_NEAR(layer->getFrustumSize(), 7.5, 1e-12);

  LogCapture log;
  // Copying into a LayerCameras, even from itself seen as a simple geometry, is refused with a
  // warning.
  EXPECT_FALSE(layer->copyFrom(static_cast<const LayerSimpleGeometry*>(layer.get())));
  EXPECT_TRUE(log.contains("WARN - Can not copy to a LayerCameras"));

  scene->cameras()[2].label = "P7";
  // Translating rebuilds the layer; photo 2's label sits on its initial vertex, 2 × 2 = 4.
  layer->translate(Eigen::Vector3d(1, 2, 3));  // a rebuild; the coordinates stay
  ASSERT_EQ(layer->getLabels().size(), 1u);
  EXPECT_EQ(layer->getLabels()[0].vertexIndex, 4);
  EXPECT_EQ(layer->getLabels()[0].text, "P7");
  // Vertex 4 is still the initial location less W, so translate left the cameras where they were.
  EXPECT_LT((toEigen((*layer->getVertices())[4]) - (scene->cameras()[2].initLocationEstimate - W())).norm(), 1e-4);
}

TEST_F(CameraLayer, GpsPositionsInitialFrustaAndHeadings) {
  SceneCamera& camera = scene->cameras()[0];
  ASSERT_TRUE(camera.navigation.hasGpsReading);
  // Heading 90 degrees points east; the transposed solved rotation is reused as the initial
  // rotation.
  camera.navigation.orientationReading = Eigen::Vector3d(0, 0, 90);  // heading east
  camera.navigation.hasOrientationReading = true;
  camera.navigation.initRotation = camera.rotation.transpose();
  camera.navigation.hasInitRotation = true;
  // Hides items 0, 2, 3 and 4, so only GPS position, initial direction and initial frustum are
  // drawn.
  for (int item : {0, 2, 3, 4}) layer->setDisplayItemVisible(item, false);
  layer->setDisplayItemVisible(LayerCameras::kGpsPosition, true);
  layer->setDisplayItemVisible(LayerCameras::kInitialDirection, true);
  layer->setDisplayItemVisible(LayerCameras::kInitialFrustum, true);

  const Eigen::Vector3d gps = scene->frame()->toFrame(camera.navigation.gpsReading) - W();
  // One GPS vertex per photo replaces the two default vertices.
  EXPECT_EQ(layer->getVertices()->size(), scene->cameras().size());  // one GPS vertex per photo
  EXPECT_LT((toEigen((*layer->getVertices())[0]) - gps).norm(), 1e-3);
  EXPECT_EQ((*layer->getBackupColors())[0], kBlack);
  // Photo 0: its initial frustum (9 lines), then the heading from the GPS vertex.
  ASSERT_GE(lines().size(), 10u);
  const LineArrays& heading = lines()[9];
  EXPECT_EQ((*heading.colors)[0], kYellow);
  // The heading line ends 5 east of the GPS vertex.
  EXPECT_LT((toEigen((*heading.vertices)[1]) - (gps + Eigen::Vector3d(5, 0, 0))).norm(), 1e-3);
  // The initial frustum sits at the location estimate with the initial lens.
  const Eigen::Vector3d location = camera.initLocationEstimate - W();
  // Photo 0's first frustum line starts at its initial location estimate less W.
  EXPECT_LT((toEigen((*lines()[0].vertices)[0]) - location).norm(), 1e-4);
}

}  // namespace

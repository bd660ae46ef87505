// The tie-point layer and the tie-point fill of point layers on small
// hand-made scenes: colours by display mode, the filtered fill, the
// selections, picking, deletion and the view lines.
#include "layers/results/LayerFeaturePoints.h"

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "layers/LineModifier.h"
#include "layers/results/tests/FakeResultLayersHost.h"
#include "layers/results/tests/TestScenes.h"

#include <gtest/gtest.h>

namespace {

// Display modes passed to updateFeatures; in the scale test below a mode outside these (7) leaves
// the colours of the previous fill in place.
constexpr int kColor = 0, kError = 1, kScale = 2, kViewCount = 3;

// Fixture on rowOfCameras(4); the view-line test below expects camera c to sit at (10·c, 0, 0) and
// look along z.
class TiePointLayer : public ::testing::Test {
 protected:
  void SetUp() override { useScene(rowOfCameras(4)); }

  // Keeps batch.scene and the layer's scene the same, and builds a new layer under whatever hosts
  // are set at that moment, which the picking test relies on.
  void useScene(std::shared_ptr<Scene> newScene) {
    scene = std::move(newScene);
    batch.scene = scene;
    layer = std::make_unique<LayerFeaturePoints>(scene, false, true);
  }
  // A tie point above the cameras at x.
  size_t addPoint(double x, const std::vector<size_t>& cameras, double errorPx = 0, float scale = 1) {
    // Every point sits at y 1.5 and depth 50, so x alone tells the points apart; the deletion
    // tests read x back to see which points survived.
    return addTiePoint(*scene, Eigen::Vector3d(x, 1.5, 50), cameras, errorPx, scale);
  }
  // The threshold defaults to 2 px, the value the error colours below are worked against.
  void fill(int mode, double thresholdPx = 2.0) { layer->updateFeatures(batch, &scene->offset(), mode, thresholdPx); }
  // The filtered fill, showing the tie points of the selected photos.
  void fillFiltered(int mode, const std::vector<size_t>& selectedPhotos, double thresholdPx = 2.0) {
    // Clears every photo's selection first, so selections made earlier in a test do not widen the
    // filter.
    for (SceneCamera& camera : scene->cameras()) camera.selected = false;
    for (size_t photo : selectedPhotos) scene->cameras()[photo].selected = true;
    // Both flags are set; the end of the filtered-fill test shows that without the cameras layer
    // the fill goes back to every tie point.
    hosts.results.onlySelectedCameraFeatures = true;
    batch.camerasLayer = true;
    fill(mode, thresholdPx);
  }
  // The fills write one backup colour per vertex, in vertex order.
  osg::Vec4ub color(size_t vertex) const { return (*layer->getBackupColors())[vertex]; }

  FakeResultHosts hosts;
  std::shared_ptr<Scene> scene;
  FakeLayerBatch batch;
  std::unique_ptr<LayerFeaturePoints> layer;
};

TEST_F(TiePointLayer, ViewCountColours) {
  const osg::Vec4ub expected[] = {{128, 0, 0, 255},   {0, 128, 0, 255},   {0, 0, 128, 255}, {255, 255, 0, 255},
                                  {255, 0, 255, 255}, {0, 255, 255, 255}, {128, 0, 0, 255}, {128, 0, 0, 255}};
  // Point i gets i views cycling over the four photos (v % 4), so counts from 5 up repeat photos;
  // the colours expected for 6 and 7 views equal the one for 0 views.
  for (size_t views = 0; views < 8; ++views) {
    std::vector<size_t> cameras;
    for (size_t v = 0; v < views; ++v) cameras.push_back(v % 4);
    addPoint(double(views), cameras);
  }
  fill(kViewCount);
  ASSERT_EQ(layer->getVertices()->size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(color(i), expected[i]) << i << " views";
}

// The expected greys fit four times the mean view scale, truncated and capped at 255: scale 10
// gives 40, a mean of 61.875 gives 247, 63.75 gives 255 and 200 is capped at 255.
TEST_F(TiePointLayer, ScaleGreyAndOwnColour) {
  addPoint(0, {0, 1}, 0, 10);
  addPoint(1, {0, 1}, 0, 63.75f);
  addPoint(2, {0, 1}, 0, 200);
  scene->tiePoints()[1].views[0].scale = 60;  // mean 61.875: 247
  LogCapture log;
  fill(kScale);
  EXPECT_EQ(color(0), osg::Vec4ub(40, 40, 40, 255));
  EXPECT_EQ(color(1), osg::Vec4ub(247, 247, 247, 255));
  EXPECT_EQ(color(2), osg::Vec4ub(255, 255, 255, 255));
  EXPECT_TRUE(log.contains("INFO - Smallest scale = 10"));
  EXPECT_TRUE(log.contains("INFO - Largest scale = 200"));
  // Setting the view back to 63.75 and refilling turns vertex 1 white, so the scale colours are
  // taken from the scene at each fill.
  scene->tiePoints()[1].views[0].scale = 63.75f;
  fill(kScale);
  EXPECT_EQ(color(1), osg::Vec4ub(255, 255, 255, 255));

  fill(kColor);
  EXPECT_EQ(color(0), osg::Vec4ub(10, 20, 30, 255));
  fill(7);  // no colour of its own: the colours stay
  EXPECT_EQ(color(0), osg::Vec4ub(10, 20, 30, 255));
}

// The expected reds fit error / (2 × threshold) × 255 in the full fill and error / threshold × 255
// in the filtered one, truncated. With 2 px: 1 px gives 63 and 127, 2 px gives 127 and 255, and 4
// px or more saturates both.
TEST_F(TiePointLayer, ErrorRedSaturatesAtTwiceTheThresholdInTheFullFillAndAtItInTheFilteredOne) {
  struct Case {
    double errorPx;
    unsigned char fullRed;
    unsigned char filteredRed;
  };
  const Case cases[] = {{0, 0, 0}, {1, 63, 127}, {2, 127, 255}, {4, 255, 255}, {9, 255, 255}};
  // Each point's x equals its error, and photos 0 to 2 see it; since all four photos are selected
  // in the filtered fill, every point has a vertex there too.
  for (const Case& c : cases) addPoint(c.errorPx, {0, 1, 2}, c.errorPx, 10);
  fill(kError);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(color(i), osg::Vec4ub(cases[i].fullRed, 40, 40, 255)) << cases[i].errorPx << " px";
  fillFiltered(kError, {0, 1, 2, 3});
  ASSERT_EQ(layer->getVertices()->size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(color(i), osg::Vec4ub(cases[i].filteredRed, 40, 40, 255)) << cases[i].errorPx << " px";
}

TEST_F(TiePointLayer, ViewsWithoutAPoseAreReportedAndLeftOutOfTheError) {
  addPoint(0, {0, 1}, 2);
  TiePointView outside;
  outside.camera = 9;
  scene->tiePoints()[0].views.push_back(outside);
  // A view of photo 9 in a four-photo scene and a view of photo 1, which is now unestimated, each
  // give one "Bad point projection" warning. The only view left is photo 0's at 2 px, and against
  // the 2 px threshold the full fill gives red 127.
  scene->cameras()[1].estimated = false;
  LogCapture log;
  fill(kError);
  EXPECT_EQ(log.lines().count("WARN - Bad point projection"), 2);
  EXPECT_EQ(color(0)[0], 127);  // photo 0's 2 px alone
}

// The expected vertex is the tie point plus the scene offset minus the world offset: (3 + 1000 −
// 900, 1.5 + 2000 − 2100, 50 + 10 − 0) = (103, −98.5, 60).
TEST_F(TiePointLayer, PositionsFollowTheOffsetAndTheWorldOffset) {
  addPoint(3, {0, 1});
  scene->setOffset(Eigen::Vector3d(1000, 2000, 10));
  hosts.setWorldOffset(Eigen::Vector3d(900, 2100, 0));
  fill(kColor);
  EXPECT_EQ((*layer->getVertices())[0], osg::Vec3(103, -98.5f, 60));
  // With a null offset only the world offset is subtracted: (3 − 900, 1.5 − 2100, 50).
  layer->updateFeatures(batch, nullptr, kColor, 2);
  EXPECT_EQ((*layer->getVertices())[0], osg::Vec3(-897, -2098.5f, 50));
}

TEST_F(TiePointLayer, FullFillOfAPlainPointLayerReplacesEverything) {
  addPoint(0, {0, 1});
  addPoint(1, {1, 2});
  // A plain point cloud also takes the tie-point fill. Its five vertices are replaced by the two
  // tie points, the selection and GL_POINTS set are resized to two, and its normals are dropped.
  LayerPointCloud cloud(true, true, false, true);
  for (int i = 0; i < 5; ++i) cloud.addVertex(osg::Vec3(float(i), 0, 0), true);
  LogCapture log;
  cloud.updateFeatures(batch, nullptr, kViewCount, 2);
  EXPECT_TRUE(log.contains("INFO - LayerPointCloud::updateFeatures"));
  EXPECT_EQ(cloud.getVertices()->size(), 2u);
  EXPECT_EQ(cloud.getSelection(), (std::vector<bool>{false, false}));
  EXPECT_EQ(cloud.getNormals(), nullptr);
  EXPECT_EQ(cloud.getPrimitiveSet(GL_POINTS)->size(), 2u);
  // Tie point 0 has two views, so view-count mode gives (0, 0, 128), as in the first test.
  EXPECT_EQ((*cloud.getBackupColors())[0], osg::Vec4ub(0, 0, 128, 255));

  // A batch with no scene leaves the earlier fill untouched.
  FakeLayerBatch noScene;
  cloud.updateFeatures(noScene, nullptr, kViewCount, 2);
  EXPECT_EQ(cloud.getVertices()->size(), 2u);
}

TEST_F(TiePointLayer, SelectionsAddToTheSelection) {
  addPoint(0, {0, 1}, 0, 40);     // 0: a view of scale exactly 40
  addPoint(1, {0, 1}, 0, 39.9f);  // 1
  addPoint(2, {});                // 2: no view
  addPoint(3, {2});               // 3: one view
  addPoint(4, {0, 1, 2});         // 4: three views
  fill(kColor);
  // Lowers one view of point 0 after the fill. At threshold 40, point 0 is still the only point
  // selected and point 1, at 39.9, is not.
  scene->tiePoints()[0].views[0].scale = 1;

  ScriptedPromptService prompts;
  // The scripted service accepts the next form with its default, the 40 read back below.
  prompts.acceptForm();
  layer->selectFeaturesWithHighScale();
  ASSERT_EQ(prompts.forms.size(), 1u);
  EXPECT_EQ(prompts.forms[0].title(), "Select feature above a scale");
  EXPECT_EQ(prompts.forms[0].findRow(PromptForm::RowKind::Double, "Scale threshold")->doubleValue, 40.0);
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{true, false, false, false, false}));
  // A cancelled form changes nothing; the next expectation still carries point 0.
  prompts.cancelForm();
  layer->selectFeaturesWithHighScale();

  // Points 1, 2 (no view) and 3 have fewer than three views and join point 0; point 4, with three
  // views, does not.
  layer->selectFeaturesWithLessThanNViews(3);
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{true, true, true, true, false}));
  // No point has fewer than zero views, so nothing is added.
  layer->selectFeaturesWithLessThanNViews(0);
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{true, true, true, true, false}));
  // A new fill resets the selection to all false.
  fill(kColor);
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>(5, false)));
}

TEST_F(TiePointLayer, HighErrorAndLowAngleSelectionsFollowTheSceneQueries) {
  addPoint(0, {0, 1}, 0);
  addPoint(1, {0, 1}, 3);
  // At depth 5000 the two photos, 10 apart, see this point along almost parallel rays; the
  // low-angle query adds only it, and point 1 stays selected from the error query.
  addTiePoint(*scene, Eigen::Vector3d(0, 0, 5000), {0, 1});  // far: rays almost parallel
  fill(kColor);
  // Only point 1, at 3 px, exceeds 2 px.
  layer->selectFeaturesWithHighReprojectionError(2);
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false, true, false}));
  layer->selectLowAngleFeatures(1.0);
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false, true, true}));
}

TEST_F(TiePointLayer, TwoOfThreeSelectedPhotos) {
  addPoint(0, {0, 1});     // two selected photos
  addPoint(1, {0, 1, 2});  // all three
  addPoint(2, {0, 3});     // one selected
  addPoint(3, {2, 2});     // one photo twice
  fill(kColor);
  // With photos 0 to 2 selected, point 1 has three selected photos and is left out, and point 2
  // has one. Point 3 lists photo 2 twice; this is warned about and still counts as two.
  for (size_t photo : {0, 1, 2}) scene->cameras()[photo].selected = true;
  LogCapture log;
  layer->selectFeaturesWith2SelectedCams();
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{true, false, false, true}));
  EXPECT_TRUE(log.contains("WARN - Tie point with duplicate camera! Camera 2"));

  // Filtering on photo 3 leaves one vertex, for point 2, against four tie points. The call warns
  // and leaves a one-entry selection of false.
  fillFiltered(kColor, {3});  // one vertex for four tie points
  log.clear();
  layer->selectFeaturesWith2SelectedCams();
  EXPECT_TRUE(log.contains("WARN - Num features and points not the same size"));
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false}));
}

TEST_F(TiePointLayer, PickingEmitsTheTiePointIndex) {
  for (int i = 0; i < 20; ++i) addPoint(i * 0.5, {0, 1});
  fill(kColor);
  FakeMainWindow mainWindow;
  hosts.results.mainWindow = &mainWindow;
  // Rebuilds the layer once the main window is set, and fills it again; the main window then
  // re-emits the index the layer emits.
  useScene(scene);
  fill(kColor);
  std::vector<int> emitted, passedOn;
  QObject::connect(layer.get(), &LayerFeaturePoints::featureIndexChanged, [&](int i) { emitted.push_back(i); });
  QObject::connect(&mainWindow, &FakeMainWindow::featureIndexChanged, [&](int i) { passedOn.push_back(i); });
  LogCapture log;
  // In a full fill, vertex 17 is tie point 17.
  layer->selectedOne(17);
  EXPECT_EQ(emitted, std::vector<int>{17});
  EXPECT_EQ(passedOn, std::vector<int>{17});
  EXPECT_TRUE(log.contains("INFO - LayerFeaturePoints::selectedOne"));
}

TEST_F(TiePointLayer, DeletingVerticesDeletesTheirTiePoints) {
  for (int i = 0; i < 10; ++i) addPoint(i, {0, 1});
  fill(kColor);
  LogCapture log;
  // The indices are given out of order, 7 before 3; both points go, and the others keep their
  // order.
  layer->deleteIndices({7, 3});
  EXPECT_TRUE(log.contains("INFO - Deleting 2 scene features"));
  ASSERT_EQ(scene->tiePoints().size(), 8u);
  std::vector<double> xs;
  for (const TiePoint& point : scene->tiePoints()) xs.push_back(point.position.x());
  EXPECT_EQ(xs, (std::vector<double>{0, 1, 2, 4, 5, 6, 8, 9}));
  EXPECT_EQ(layer->getVertices()->size(), 8u);
  // The vertex-to-tie-point map is renumbered to match the smaller scene.
  EXPECT_EQ(layer->getVertexTiePoints(), (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}));

  // While the point-cloud host reports a running process, deletion does nothing.
  hosts.base.pointCloud.processRunning = true;
  layer->deleteIndices({0});
  hosts.base.pointCloud.processRunning = false;
  // A layer built with false as its last argument also leaves the tie points alone; the count
  // stays 8 after both attempts.
  LayerFeaturePoints locked(scene, false, false);
  locked.updateFeatures(batch, nullptr, kColor, 2);
  locked.deleteIndices({0});
  EXPECT_EQ(scene->tiePoints().size(), 8u);
}

TEST_F(TiePointLayer, FilteredFillShowsThePointsOfSelectedPhotosAndDeletesTheirOwnTiePoints) {
  addPoint(0, {2, 3});  // T0
  addPoint(1, {0, 1});  // T1
  addPoint(2, {1, 2});  // T2
  addPoint(3, {3});     // T3
  // Only T1 and T2 have a view in photo 0 or 1, so vertex 0 shows T1 and vertex 1 shows T2, at x
  // 2.
  fillFiltered(kColor, {0, 1});
  EXPECT_EQ(layer->getVertexTiePoints(), (std::vector<size_t>{1, 2}));
  EXPECT_EQ((*layer->getVertices())[1].x(), 2.0f);

  // Deleting vertex 1 removes T2, not the scene's tie point 1. T3 moves down to index 2, and the
  // map keeps vertex 0 on T1.
  layer->deleteIndices({1});
  ASSERT_EQ(scene->tiePoints().size(), 3u);
  EXPECT_EQ(scene->tiePoints()[1].position.x(), 1.0);  // T1 stays, T2 went
  EXPECT_EQ(scene->tiePoints()[2].position.x(), 3.0);
  EXPECT_EQ(layer->getVertexTiePoints(), (std::vector<size_t>{1}));

  std::vector<int> emitted;
  QObject::connect(layer.get(), &LayerFeaturePoints::featureIndexChanged, [&](int i) { emitted.push_back(i); });
  // Picking emits the tie-point index 1, not the vertex index 0.
  layer->selectedOne(0);
  EXPECT_EQ(emitted, std::vector<int>{1});

  // Without a camera layer the full fill shows every tie point.
  batch.camerasLayer = false;
  // The full fill now shows the three remaining tie points.
  fill(kColor);
  EXPECT_EQ(layer->getVertices()->size(), 3u);
  EXPECT_EQ(layer->getVertexTiePoints(), (std::vector<size_t>{0, 1, 2}));
}

TEST_F(TiePointLayer, ViewLinesRunFromThePhotosThroughTheTiePoint) {
  const Eigen::Vector3d position(12, 1.5, 50);
  // Seen by all four photos; the second point adds a vertex, so the selection has two entries.
  addTiePoint(*scene, position, {0, 1, 2, 3});
  addPoint(0, {0, 1});
  fill(kColor);
  LogCapture log;
  // With nothing selected the call still makes the line set, empty, and adds it under the model's
  // camera group.
  layer->showLinesForSelectedFeatures();
  ASSERT_NE(layer->getViewLineSet(), nullptr);
  EXPECT_TRUE(layer->getViewLineSet()->lines.empty());
  EXPECT_TRUE(hosts.base.model.cameraGroup->containsNode(layer->getViewLineSet()));

  layer->setSelection({true, false});
  layer->showLinesForSelectedFeatures();
  EXPECT_TRUE(log.contains("INFO - Show 4 lines"));
  const std::vector<LineArrays>& lines = layer->getViewLineSet()->lines;
  ASSERT_EQ(lines.size(), 4u);
  // Each line starts at camera c and runs 100 along z. Halfway along, at depth 50, it passes
  // through the tie point.
  for (size_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const osg::Vec3 start = (*lines[c].vertices)[0], end = (*lines[c].vertices)[1];
    EXPECT_EQ(start, osg::Vec3(10.0f * c, 0, 0));
    EXPECT_TRUE(lines[c].colors->empty());
    EXPECT_NEAR(end.z() - start.z(), 100, 1e-3);  // camera depth 1, times 100
    const osg::Vec3 through = start + (end - start) * 0.5f;  // depth 50: the tie point
    EXPECT_NEAR(through.x(), position.x(), 1e-3);
    EXPECT_NEAR(through.y(), position.y(), 1e-3);
  }
  // Hiding the layer masks the line set, and destroying the layer takes the set out of the camera
  // group.
  layer->setVisible(false);
  EXPECT_EQ(layer->getViewLineSet()->getNodeMask(), 0u);
  layer.reset();
  EXPECT_EQ(hosts.base.model.cameraGroup->getNumChildren(), 0u);
}

TEST_F(TiePointLayer, MenusCopyingAndNoScene) {
  FakePointCloudHost& host = hosts.base.pointCloud;
  QMenu* menu = host.menuToken();
  // Only index −1 fills the menu, and it adds a single action.
  EXPECT_FALSE(layer->fillContextMenu(0, menu));
  EXPECT_TRUE(layer->fillContextMenu(-1, menu));
  EXPECT_EQ(host.actionTexts(menu), std::vector<QString>{"Show feature lines"});
  EXPECT_FALSE(layer->isModified());
  LogCapture log;
  // Copying from a layer seen as plain geometry, here the layer itself, is refused with a warning.
  EXPECT_FALSE(layer->copyFrom(static_cast<const LayerSimpleGeometry*>(layer.get())));
  EXPECT_TRUE(log.contains("WARN - Can not copy to a LayerFeaturePoints"));

  // Without a scene, each of these calls changes nothing and no line set is made.
  LayerFeaturePoints none(nullptr, false, true);
  none.selectFeaturesWithLessThanNViews(3);
  none.selectFeaturesWith2SelectedCams();
  none.showLinesForSelectedFeatures();
  none.deleteIndices({0});
  EXPECT_EQ(none.getViewLineSet(), nullptr);

  // A scene the batch let go counts as none.
  std::shared_ptr<Scene> gone = rowOfCameras(2);
  addTiePoint(*gone, Eigen::Vector3d(1, 1, 50), {0, 1});
  // The layer does not keep the scene alive: once both the batch and the local pointer let go,
  // getScene returns null.
  LayerFeaturePoints orphan(gone, false, true);
  FakeLayerBatch owner(gone);
  orphan.updateFeatures(owner, nullptr, kColor, 2);
  owner.scene.reset();
  gone.reset();
  EXPECT_EQ(orphan.getScene(), nullptr);
  orphan.setSelection({true});
  orphan.deleteIndices({0});
  orphan.showLinesForSelectedFeatures();
  orphan.selectFeaturesWithLessThanNViews(5);
  // The vertex from the earlier fill stays, and no line set is made.
  EXPECT_EQ(orphan.getVertices()->size(), 1u);
  EXPECT_EQ(orphan.getViewLineSet(), nullptr);
}

}  // namespace

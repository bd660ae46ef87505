/*
 * Tests the controller's transform commands. The jiggles move tie points and camera centres of the
 * current batch by the project's random sequence. Other commands scale and translate the current
 * layer, select, smooth or reduce a point layer along a line opened from a lines file, and set the
 * current batch's ground reference layer. Prompts are answered before each call, and the results
 * are compared with a replay of the sequence or with the layer operation applied directly to a
 * twin. Without a batch or a suitable layer, or while a background process is held, the commands
 * ask nothing.
 */
#include "EditingCommandTestSupport.h"

#include "batch/Batch.h"
#include "core/RandomSequence.h"
#include "core/widgets/BackgroundProcess.h"
#include "layers/results/LayerCameras.h"
#include "layers/results/LayerLines.h"
#include "scene/Scene.h"

#include <QMetaObject>

#include <functional>

namespace {

class GlobalsTransforms : public EditingCommandTest {
 protected:
  // A current batch whose scene has two estimated cameras and three tie
  // points, with a cameras layer that has not been filled yet.
  std::shared_ptr<Batch> useBatch() {
    // The batch holds one intrinsics group, two cameras and three tie points, with an empty
    // cameras layer so the refresh after a jiggle can be seen.
    auto batch = std::make_shared<Batch>();
    batch->scene->intrinsicsGroups().resize(1);
    batch->scene->cameras().resize(2);
    for (size_t i = 0; i < 2; ++i) {
      SceneCamera& camera = batch->scene->cameras()[i];
      // The centres are (0, 5, 100) and (10, 5, 100), and both cameras are marked estimated.
      camera.setCentre(Eigen::Vector3d(10.0 * double(i), 5, 100));
      camera.estimated = true;
    }
    batch->scene->tiePoints().resize(3);
    // The tie points are (0, 2, 3), (1, 2, 3) and (2, 2, 3).
    for (size_t i = 0; i < 3; ++i) batch->scene->tiePoints()[i].position = Eigen::Vector3d(double(i), 2, 3);
    batch->camerasLayer = std::make_shared<LayerCameras>(batch.get(), false, true);
    g->batches = {batch};
    g->currentBatchIndex = 0;
    return batch;
  }

  // Copies the positions out so they can be compared before and after a command.
  static std::vector<Eigen::Vector3d> centresOf(const Batch& batch) {
    std::vector<Eigen::Vector3d> centres;
    for (const SceneCamera& camera : batch.scene->cameras()) centres.push_back(camera.getCentre());
    return centres;
  }
  static std::vector<Eigen::Vector3d> tiePointsOf(const Batch& batch) {
    std::vector<Eigen::Vector3d> points;
    for (const TiePoint& point : batch.scene->tiePoints()) points.push_back(point.position);
    return points;
  }
};

// The displacement of one coordinate by the project's sequence.
double jiggleOf(int drawn, double amount) { return (2.0 * drawn / kRandomSequenceMax - 1) * amount; }

}  // namespace

TEST_F(GlobalsTransforms, JigglesMoveByTheSequenceAndRefreshTheCameras) {
  struct Case {
    const char* slot;
    const char* title;
    bool points;
    bool cameras;
  };
  const Case cases[] = {
      {"jiggleFeaturePoints", "Jiggle feature points", true, false},
      {"jiggleCameraPositions", "Jiggle camera positions", false, true},
      {"jiggleFeatureAndCameraPositions", "Jiggle feature and camera positions", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    // An amount of 0 runs the same path but leaves every coordinate where it was.
    for (const double amount : {0.5, 0.0}) {
      SCOPED_TRACE(amount);
      const std::shared_ptr<Batch> batch = useBatch();
      const std::vector<Eigen::Vector3d> centres = centresOf(*batch);
      const std::vector<Eigen::Vector3d> points = tiePointsOf(*batch);
      // The draws the batch will make: tie points first, then cameras.
      seedRandomSequence(7);
      std::vector<int> draws;
      for (int i = 0; i < 3 * 5; ++i) draws.push_back(nextRandomInSequence());
      seedRandomSequence(7);
      prompts.answerNumber(amount);
      ASSERT_TRUE(QMetaObject::invokeMethod(g, c.slot));

      const NumberRequest& request = prompts.numberRequests.back();
      EXPECT_EQ(request.title, c.title);
      EXPECT_EQ(request.label, "Amount (meters)");
      // The dialog's preset is 0.08, its range runs from 0 to the largest int, and it shows 3
      // decimals.
      EXPECT_EQ(request.value, 0.08);
      EXPECT_EQ(request.minimum, 0);
      EXPECT_EQ(request.maximum, 2147483647);
      EXPECT_EQ(request.decimals, 3);

      // next advances only for coordinates that move, so when tie points are left alone the camera
      // centres take the first draws.
      size_t next = 0;
      for (size_t i = 0; i < points.size(); ++i)
        for (int axis = 0; axis < 3; ++axis) {
          const double expected = points[i][axis] + (c.points ? jiggleOf(draws[next++], amount) : 0);
          EXPECT_NEAR(tiePointsOf(*batch)[i][axis], expected, 1e-12);
        }
      for (size_t i = 0; i < centres.size(); ++i)
        for (int axis = 0; axis < 3; ++axis) {
          const double expected = centres[i][axis] + (c.cameras ? jiggleOf(draws[next++], amount) : 0);
          // A looser tolerance is used for centres, whose z coordinate is 100.
          EXPECT_NEAR(centresOf(*batch)[i][axis], expected, 1e-9);
        }
      // The camera display was refreshed: one refined position per camera.
      EXPECT_EQ(batch->camerasLayer->getVertices()->size(), 2u);
    }
  }
}

TEST_F(GlobalsTransforms, JigglesAskNothingWithoutABatchOrWhileAProcessRuns) {
  for (const char* slot : {"jiggleFeaturePoints", "jiggleCameraPositions", "jiggleFeatureAndCameraPositions"})
    ASSERT_TRUE(QMetaObject::invokeMethod(g, slot));
  EXPECT_TRUE(prompts.numberRequests.empty());

  const std::shared_ptr<Batch> batch = useBatch();
  const std::vector<Eigen::Vector3d> centres = centresOf(*batch);
  const std::vector<Eigen::Vector3d> points = tiePointsOf(*batch);
  // While a background process is held, the jiggles neither prompt, move anything nor warn.
  g->holdBackgroundProcess(new BackgroundProcess);
  for (const char* slot : {"jiggleFeaturePoints", "jiggleCameraPositions", "jiggleFeatureAndCameraPositions"})
    ASSERT_TRUE(QMetaObject::invokeMethod(g, slot));
  EXPECT_TRUE(prompts.numberRequests.empty());
  EXPECT_EQ(centresOf(*batch), centres);
  EXPECT_EQ(tiePointsOf(*batch), points);
  EXPECT_TRUE(log.lines().filter("WARN - ").isEmpty());
  // Releases the held process so it does not outlive the test.
  g->deleteBackgroundProcess(true);
}

TEST_F(GlobalsTransforms, LayerTransforms) {
  const std::vector<osg::Vec3> points = {{1, 2, 3}, {3, 4, -1}, {5, 0, 1}};
  const std::shared_ptr<LayerPointCloud> cloud = makeCloud(points, "cloud");
  cloud->setVisible(false);  // the transforms take hidden layers too
  g->layers = {cloud};
  g->currentLayerIndex = 0;

  // Scale 1.0 from the dialog: the vertices stay, the layer counts as changed.
  cloud->clearModified();
  // Accepting the form with its preset scale of 1.0 leaves the vertices unchanged but still marks
  // the layer modified.
  prompts.acceptForm();
  g->currentLayerScale();
  EXPECT_EQ(verticesOf(*cloud), points);
  EXPECT_TRUE(cloud->isModified());

  g->currentLayerScale(2.0);
  // Doubling takes (3, 4, -1) to (6, 8, -2). Scaling by 0.5 then restores the points exactly,
  // since both factors are powers of two.
  EXPECT_EQ(verticesOf(*cloud)[1], osg::Vec3(6, 8, -2));
  g->currentLayerScale(0.5);

  // Cancelled at "Translate Y": nothing moves although x was entered.
  prompts.answerNumber(5);
  prompts.cancelNumber();
  g->translateCurrentLayer();
  EXPECT_EQ(verticesOf(*cloud), points);
  // Only x and y were asked: the cancel at y ends the command before z and before any move.
  EXPECT_EQ(prompts.numberRequests.size(), 2u);

  ASSERT_TRUE(
      QMetaObject::invokeMethod(g, "translateCurrentLayer", Q_ARG(Eigen::Vector3d, Eigen::Vector3d(1, -2, 0.5))));
  EXPECT_EQ(verticesOf(*cloud)[0], osg::Vec3(2, 0, 3.5));

  // To the origin: minus the vertex mean (3 + 1, 2 - 2, 1 + 0.5).
  g->translateCurrentLayerToOrigin();
  // The original mean (3, 2, 1) plus the offset (1, -2, 0.5) gives the mean of the translated
  // vertices.
  const osg::Vec3 mean(4, 0, 1.5);
  for (size_t i = 0; i < points.size(); ++i)
    EXPECT_EQ(verticesOf(*cloud)[i], points[i] + osg::Vec3(1, -2, 0.5) - mean);

  // A layer that is no geometry layer, or none: nothing asked.
  for (std::shared_ptr<Layer> other :
       {std::shared_ptr<Layer>(std::make_shared<PlainLayer>()), std::shared_ptr<Layer>()}) {
    g->layers = {other};
    if (!other) g->layers.clear();
    g->currentLayerIndex = other ? 0 : -1;
    g->currentLayerScale();
    g->translateCurrentLayer();
    g->translateCurrentLayerToOrigin();
  }
  // The counts are unchanged from the earlier calls, so neither the PlainLayer nor the missing
  // layer prompted.
  EXPECT_EQ(prompts.forms.size(), 1u);
  EXPECT_EQ(prompts.numberRequests.size(), 2u);
}

namespace {

// Fixture for the active-line commands, whose line comes from a saved lines file.
class GlobalsActiveLine : public EditingCommandTest {
 protected:
  // Opens a lines file holding one line from (0, 0, 0) to (10, 0, 0) in
  // layer coordinates, under the world offset (100, 200, 0).
  void openRoad() {
    const Eigen::Vector3d offset(100, 200, 0);
    g->setGlobalOffset(offset);
    LayerLines road(false);
    LineArrays line;
    line.vertices->push_back({0, 0, 0});
    line.vertices->push_back({10, 0, 0});
    road.setLines({line});
    const BPath file = root() / "road.MivuLines";
    // Saved under the world offset and read back by openFile, which leaves the line as the active
    // line layer.
    ASSERT_TRUE(road.saveMivuLines(file, &offset));
    ASSERT_TRUE(g->openFile(file, false));
    ASSERT_NE(g->activeLineLayer, nullptr);
  }

  // A dense grid of points over the road and beside it, every 0.5 from x -2
  // to 12 and y -8 to 8, heights rippling.
  static std::vector<osg::Vec3> roadPoints() {
    // 29 x values by 33 y values give 957 points. Heights are 0.4 times the remainder modulo 7, so
    // they vary across the grid.
    std::vector<osg::Vec3> points;
    for (int ix = -4; ix <= 24; ++ix)
      for (int iy = -16; iy <= 16; ++iy) {
        const float x = 0.5f * float(ix), y = 0.5f * float(iy);
        points.emplace_back(x, y, float((ix * 3 + iy * 5 + 70) % 7) * 0.4f);
      }
    return points;
  }
};

}  // namespace

TEST_F(GlobalsActiveLine, SelectionAlongTheLineOfALinesFile) {
  openRoad();
  // With width 4, a point 1.9 to the side at x 5 is selected and one 2.1 to the side is not. Past
  // the end at x 10, x 11.5 is selected and x 12.5 is not. Height plays no part, since the point
  // at z 3 is selected.
  const std::vector<osg::Vec3> points = {{5, 1.9f, 0}, {5, 2.1f, 0}, {5, -1.5f, 3}, {11.5f, 0, 0}, {12.5f, 0, 0}};
  const std::shared_ptr<LayerPointCloud> cloud = makeCloud(points, "cloud");
  g->addLayer(cloud, true);
  prompts.answerNumber(4);
  g->selectCurrentLayerAlongActiveLine();
  const NumberRequest& request = prompts.numberRequests.back();
  EXPECT_EQ(request.title, "Select width");
  EXPECT_EQ(request.label, "Select width");
  // The dialog's preset width is 10.
  EXPECT_EQ(request.value, 10);
  EXPECT_EQ(request.minimum, 0);
  EXPECT_EQ(request.decimals, 3);
  EXPECT_EQ(cloud->getSelection(), (std::vector<bool>{true, false, true, true, false}));

  // A point layer made the active line clears it: the dialog still comes,
  // nothing is selected.
  g->setCurrentLayerAsActiveLineLayer();
  EXPECT_EQ(g->activeLineLayer, nullptr);
  cloud->selectNone();
  prompts.answerNumber(40);
  g->selectCurrentLayerAlongActiveLine();
  EXPECT_EQ(cloud->getNumSelected(), 0u);

  // A line layer current becomes the active line.
  g->setCurrentLayer(0);
  g->setCurrentLayerAsActiveLineLayer();
  EXPECT_EQ(g->activeLineLayer, g->layers[0]);
  // It leaves with the layer: a layer that left the list is held by nothing.
  g->removeLayer(0);
  EXPECT_EQ(g->activeLineLayer, nullptr);
}

// The along-line commands do to their layer what the operations with the
// form's values do to a twin.
TEST_F(GlobalsActiveLine, FormsReachTheOperations) {
  openRoad();
  LayerLines* line = g->activeLineLayer.get();
  struct Case {
    const char* slot;
    const char* title;
    std::vector<std::pair<const char*, double>> rows;  // number rows, with presets
    std::vector<double> answers;                       // null answer list: the presets
    std::function<void(LayerPointCloud&)> operation;
  };
  const Case cases[] = {
      {"smoothCurrentLayerAlongActiveLine", "Smooth current layer along active line",
       {{"Width", 10}, {"Radius perpenidicular", 1.2}, {"Radius along", 10}}, {},
       [line](LayerPointCloud& l) { l.smoothAlongLine(line, 10, 1.2f, 10); }},
      {"smoothCurrentLayerAlongActiveLine", "Smooth current layer along active line",
       {{"Width", 10}, {"Radius perpenidicular", 1.2}, {"Radius along", 10}}, {4, 0.5, 3},
       [line](LayerPointCloud& l) { l.smoothAlongLine(line, 4, 0.5f, 3); }},
      {"reduceSelectionToMedianNoiseAlongActiveLine", "Reduce selection to median noise along active line",
       {{"Width", 10}, {"Radius perpenidicular", 1.2}, {"Radius along", 10}, {"Threshold", 0.5}}, {},
       [line](LayerPointCloud& l) { l.reduceSelectionToMedianNoiseAlongLine(line, 10, 1.2f, 10, 0.5f); }},
      {"reduceSelectionToMedianNoiseAlongActiveLine", "Reduce selection to median noise along active line",
       {{"Width", 10}, {"Radius perpenidicular", 1.2}, {"Radius along", 10}, {"Threshold", 0.5}}, {6, 1, 2, 0.2},
       [line](LayerPointCloud& l) { l.reduceSelectionToMedianNoiseAlongLine(line, 6, 1, 2, 0.2f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    const std::shared_ptr<LayerPointCloud> cloud = makeCloud(roadPoints(), "cloud");
    const std::shared_ptr<LayerPointCloud> twin = makeCloud(roadPoints(), "twin");
    g->addLayer(cloud, true);
    // The twin gets the operation directly, with the values the form should pass on.
    c.operation(*twin);
    const std::vector<double> answers = c.answers;
    // The callback overwrites only the first rows, one per answer, so an empty list keeps the
    // presets.
    prompts.answerForm([answers](PromptForm& form) {
      for (size_t i = 0; i < answers.size(); ++i) form.rows()[i].doubleValue = answers[i];
      return true;
    });
    ASSERT_TRUE(QMetaObject::invokeMethod(g, c.slot));
    const PromptForm& form = prompts.forms.back();
    EXPECT_EQ(form.title(), c.title);
    EXPECT_FALSE(form.onMainWindow());
    ASSERT_EQ(form.rows().size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(form.rows()[i].kind, PromptForm::RowKind::Double);
      EXPECT_EQ(form.rows()[i].name, c.rows[i].first);
      EXPECT_EQ(form.rows()[i].doubleValue, c.rows[i].second);
    }
    EXPECT_EQ(verticesOf(*cloud), verticesOf(*twin));
    EXPECT_EQ(cloud->getSelection(), twin->getSelection());
    // Guards the comparison: the operation must actually select points on the road.
    EXPECT_GT(twin->getNumSelected(), 0u) << "the operation works on the road";
  }
}

TEST_F(GlobalsActiveLine, SmoothedRoadGoesIntoANewLayer) {
  struct Case {
    const char* name;
    bool withLine;
    double rows;
    int addLabels;
    int expectedRows;
  };
  const Case cases[] = {
      {"rows 10.9 pass 10, labels", true, 10.9, 1, 10},
      {"presets without labels", true, 10, 0, 10},
      {"rows 3", true, 3, 2, 3},
      {"no active line", false, 10, 1, 0},
  };
  openRoad();
  const std::shared_ptr<LayerLines> road = g->activeLineLayer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g->setActiveLineLayer(c.withLine ? road : nullptr);
    const std::shared_ptr<LayerPointCloud> cloud = makeCloud(roadPoints(), "cloud");
    g->addLayer(cloud, true);
    const size_t listed = g->layers.size();
    prompts.answerForm([&c](PromptForm& form) {
      // Row 3 is "Rows" and row 5 is "Add labels". A rows value of 10.9 reaches the operation as
      // 10.
      form.rows()[3].doubleValue = c.rows;
      form.rows()[5].intValue = c.addLabels;
      return true;
    });
    g->smoothCurrentLayerAlongActiveLine2();
    const PromptForm& form = prompts.forms.back();
    EXPECT_EQ(form.title(), "Smooth current layer along active line2");
    const std::vector<std::pair<const char*, double>> presets = {
        {"Width", 10}, {"Radius perpenidicular", 2.5}, {"Radius along", 15}, {"Rows", 10}, {"Step", 1.0}};
    ASSERT_EQ(form.rows().size(), 6u);
    for (size_t i = 0; i < presets.size(); ++i) {
      EXPECT_EQ(form.rows()[i].kind, PromptForm::RowKind::Double);
      EXPECT_EQ(form.rows()[i].name, presets[i].first);
      EXPECT_EQ(form.rows()[i].doubleValue, presets[i].second);
    }
    EXPECT_EQ(form.rows()[5].kind, PromptForm::RowKind::Int);
    EXPECT_EQ(form.rows()[5].name, "Add labels");
    EXPECT_EQ(form.rows()[5].intValue, 1);

    // Even without an active line a new current layer is added, named "Smoothed road", and it has
    // no vertices because the expected row count is 0.
    ASSERT_EQ(g->layers.size(), listed + 1);
    EXPECT_EQ(g->currentLayerIndex, int(listed));
    auto& output = dynamic_cast<LayerPointCloud&>(*g->layers.back());
    EXPECT_EQ(output.getName(), "Smoothed road");
    EXPECT_EQ(verticesOf(*cloud), roadPoints()) << "the source keeps its vertices";
    // The road is 10 long with a station every 1: each station gives a row of points.
    const size_t stations = 10;
    EXPECT_EQ(verticesOf(output).size(), stations * size_t(c.expectedRows));
    if (c.withLine) {
      auto twin = makeCloud({}, "twin");
      // The twin is filled by smoothAlongLine2 with the presets and the expected row count, with a
      // step of 1.0.
      cloud->smoothAlongLine2(road.get(), 10, 2.5f, 15, c.expectedRows, 1.0f, twin.get(), c.addLabels != 0);
      EXPECT_EQ(verticesOf(output), verticesOf(*twin));
    }
    // There is one label per output vertex whenever "Add labels" is nonzero, so 2 also counts as
    // on.
    EXPECT_EQ(output.getLabels().size(), c.addLabels != 0 ? verticesOf(output).size() : 0u);
  }
}

TEST_F(GlobalsActiveLine, AlongLineCommandsNeedAVisibleSelectableLayer) {
  // Every slot is run three times: with the line layer current, with a hidden point layer current,
  // and with no current layer. None of these runs prompts.
  openRoad();  // a line layer is current: a geometry layer, not selectable
  for (const char* slot : {"selectCurrentLayerAlongActiveLine", "smoothCurrentLayerAlongActiveLine",
                           "smoothCurrentLayerAlongActiveLine2", "reduceSelectionToMedianNoiseAlongActiveLine"}) {
    ASSERT_TRUE(QMetaObject::invokeMethod(g, slot));
    const std::shared_ptr<LayerPointCloud> hidden = makeCloud(roadPoints(), "hidden");
    hidden->setVisible(false);
    g->addLayer(hidden, true);
    ASSERT_TRUE(QMetaObject::invokeMethod(g, slot));
    g->currentLayerIndex = -1;
    ASSERT_TRUE(QMetaObject::invokeMethod(g, slot));
  }
  EXPECT_TRUE(prompts.forms.empty());
  EXPECT_TRUE(prompts.numberRequests.empty());
}

TEST_F(GlobalsActiveLine, GroundReferenceLayerOfTheCurrentBatch) {
  auto batch = std::make_shared<Batch>();
  g->batches = {batch};
  g->currentBatchIndex = 0;
  const auto lines = std::make_shared<LayerLines>(false);
  g->addLayer(lines, true);
  // With no argument, the current layer becomes the batch's ground reference. No current layer
  // sets it to null.
  g->setGroundReferenceLayer();
  EXPECT_EQ(batch->groundReferenceLayer, lines);

  g->currentLayerIndex = -1;
  g->setGroundReferenceLayer();
  EXPECT_EQ(batch->groundReferenceLayer, nullptr);

  // A layer of no geometry kind: none.
  g->addLayer(std::make_shared<PlainLayer>(), true);
  batch->groundReferenceLayer = lines;
  g->setGroundReferenceLayer();
  EXPECT_EQ(batch->groundReferenceLayer, nullptr);

  // Without a batch nothing happens.
  g->currentBatchIndex = -1;
  g->setCurrentLayer(0);
  g->setGroundReferenceLayer();
  EXPECT_EQ(batch->groundReferenceLayer, nullptr);
}

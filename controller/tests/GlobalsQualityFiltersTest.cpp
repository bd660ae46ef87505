// The controller's quality filters of dense points and tie points: the
// questions with their defaults, the selections they make on small layers,
// the layer-kind rules, and the two scene removals of the current batch.
#include "EditingCommandTestSupport.h"

#include "batch/Batch.h"
#include "core/widgets/BackgroundProcess.h"
#include "layers/results/LayerFeaturePoints.h"
#include "layers/results/tests/TestMvsLayers.h"
#include "layers/results/tests/TestScenes.h"

#include <QMetaObject>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Four dense points: views, bad views and the scores (correlation, dScale,
// aScale, avgScale) chosen so that each command selects its own points.
std::vector<MvsPoint> qualityTestPoints() {
  return {
      {osg::Vec3(0, 0, 0), {0.9f, 0.9f, 0.9f, 0.9f}, {0, 1, 2}, {}},
      {osg::Vec3(1, 0, 0), {0.5f, 0.8f, 0.6f, 0.65f}, {0, 1}, {3}},
      {osg::Vec3(10, 0, 0), {0.8f, 0.6f, 0.9f, 0.75f}, {0, 1, 2, 3, 4}, {5, 6}},
      {osg::Vec3(30, 0, 0), {0.95f, 0.95f, 0.5f, 0.9f}, {0}, {1, 2, 3}},
  };
}

// A form answer that sets the number rows named in `values` (in form
// order) and accepts.
ScriptedPromptService::FormAnswer setNumbers(std::vector<std::pair<QString, double>> values) {
  return [values](PromptForm& form) {
    for (const auto& [name, value] : values) {
      if (PromptForm::Row* row = form.findRow(PromptForm::RowKind::Double, name))
        row->doubleValue = value;
      else if (PromptForm::Row* intRow = form.findRow(PromptForm::RowKind::Int, name))
        intRow->intValue = static_cast<int>(value);
      else
        ADD_FAILURE() << "no number row " << name.toStdString();
    }
    return true;
  };
}

// The rows of a shown form as "name=value" texts, in order.
std::vector<std::string> formRows(const PromptForm& form) {
  std::vector<std::string> rows;
  for (const PromptForm::Row& row : form.rows()) {
    std::ostringstream text;
    text << row.name.toStdString() << '=';
    if (row.kind == PromptForm::RowKind::Int)
      text << row.intValue;
    else
      text << row.doubleValue;
    rows.push_back(text.str());
  }
  return rows;
}

class GlobalsQualityFilters : public EditingCommandTest {
 protected:
  // A current dense layer holding the test points, with a scene (kept here)
  // and the two view-angle attributes given, so no scene geometry is needed.
  std::shared_ptr<TestMvsLayer> listDenseLayer() {
    scene = std::make_shared<Scene>();
    std::shared_ptr<TestMvsLayer> layer(makeMvsLayer(qualityTestPoints(), scene).release());
    // cos 16 deg = 0.961, cos 8 deg = 0.990.
    layer->setFloatAttribute("mvsMinCosAngle", {0.97f, 0.5f, 0.5f, 0.f});
    layer->setFloatAttribute("mvsMaxCosAngle", {0.5f, 0.995f, 0.9f, 0.f});
    listLayers({layer}, 0);
    return layer;
  }

  // A current batch whose scene has four cameras in a row 10 m apart and
  // three tie points: 0 wide and accurate (four views), 1 far away between
  // two cameras (a low angle, two views), 2 with 6 px errors (three views);
  // and its tie-point layer, current.
  std::shared_ptr<LayerFeaturePoints> listTiePointBatch() {
    scene = rowOfCameras(4);
    addTiePoint(*scene, Eigen::Vector3d(5, 1.5, 50), {0, 1, 2, 3});
    addTiePoint(*scene, Eigen::Vector3d(15, 1.5, 400), {1, 2});
    addTiePoint(*scene, Eigen::Vector3d(5, 1.5, 50), {0, 1, 2}, 6.0);
    batch = std::make_shared<Batch>();
    batch->scene = scene;
    g->batches.push_back(batch);
    g->setCurrentBatch(0);
    batch->updateSfmLayer();
    EXPECT_TRUE(batch->sfmLayer);
    EXPECT_EQ(g->getCurrentLayer(), batch->sfmLayer);
    return batch->sfmLayer;
  }

  // The selection flag of each tie point of the scene.
  static std::vector<bool> selectedTiePoints(const LayerFeaturePoints& layer, size_t tiePoints) {
    std::vector<bool> selected(tiePoints, false);
    const std::vector<size_t>& owners = layer.getVertexTiePoints();
    for (size_t v = 0; v < owners.size() && v < layer.getSelection().size(); ++v)
      if (layer.getSelection()[v]) selected.at(owners[v]) = true;
    return selected;
  }

  size_t viewCount() const {
    size_t views = 0;
    for (const TiePoint& point : scene->tiePoints()) views += point.views.size();
    return views;
  }

  void run(const char* command) { ASSERT_TRUE(QMetaObject::invokeMethod(g, command)) << command; }

  void TearDown() override {
    g->batches.clear();
    g->currentBatchIndex = -1;
    EditingCommandTest::TearDown();
  }

  std::shared_ptr<Scene> scene;
  std::shared_ptr<Batch> batch;
};

TEST_F(GlobalsQualityFilters, DenseCommandsAskTheirDefaultsAndSelect) {
  using Script = std::function<void(ScriptedPromptService&)>;
  const Script accept = [](ScriptedPromptService& p) { p.acceptForm(); };
  struct Case {
    const char* command;
    Script script;
    std::string title;
    std::vector<std::string> rows;  // as shown
    std::vector<bool> selected;
  };
  const Case cases[] = {
      {"selectPointsWithLessThanNViews", accept, "Select points with less than N views", {"Less than N views=3"},
       {false, true, false, true}},
      {"selectPointsWithLessThanNViews",
       [](ScriptedPromptService& p) { p.answerForm(setNumbers({{"Less than N views", 5}})); },
       "Select points with less than N views", {"Less than N views=3"}, {true, true, false, true}},
      // 0 bad views allowed: every point with a bad view.
      {"selectPointsWithMoreThanNBadViews", accept, "Select points with more than N bad views",
       {"More than N bad views=0"}, {false, true, true, true}},
      {"selectPointsWithGoodBadViewRatio", accept, "Select points with good-bad ratio",
       {"Less than a good/bad ratio=1"}, {false, false, false, true}},
      {"selectPointsWithLowCorrelation", accept, "Select points low correlation", {"Correlation threshold=0.7"},
       {false, true, false, false}},
      {"selectPointsWithLowDScale", accept, "Select points low D-scale", {"D-scale threshold=0.7"},
       {false, false, true, false}},
      {"selectPointsWithLowAScale", accept, "Select points low A-scale", {"A-scale threshold=0.7"},
       {false, true, false, true}},
      {"selectPointsWithLowAvgScale", accept, "Select points low Avg-scale", {"Avg-scale threshold=0.7"},
       {false, true, false, false}},
      {"selectPointsWithLowAvgScale",
       [](ScriptedPromptService& p) { p.answerForm(setNumbers({{"Avg-scale threshold", 0.8}})); },
       "Select points low Avg-scale", {"Avg-scale threshold=0.7"}, {false, true, true, false}},
      // Two views with a point of three views 1 m away.
      {"select2CameraPointsInNonGaps", accept, "Select 2 camera points in non-gaps", {"Neighbourhood radius=2"},
       {false, true, false, false}},
      // Point 0's neighbour 1 has the much smaller minimum cosine.
      {"selectWorstMvsPoints", accept, "Select worst mvs points", {"neighbourRadius=2", "cosDiffRatioThreshold=0.98"},
       {true, false, false, false}},
      {"selectLowAngleMvsPoints", accept, "Select low angle Mvs Points", {"Largest Angle=16", "Smallest Angle=8"},
       {true, true, false, false}},
      // Narrower limits: only point 1's narrowest pair (cos 0.995, 5.7 degrees)
      // is narrower than 6 degrees.
      {"selectLowAngleMvsPoints", [](ScriptedPromptService& p) {
         p.answerForm(setNumbers({{"Largest Angle", 10}, {"Smallest Angle", 6}}));
       },
       "Select low angle Mvs Points", {"Largest Angle=16", "Smallest Angle=8"}, {false, true, false, false}},
      {"selectPointsWithLowCorrelation", [](ScriptedPromptService& p) { p.cancelForm(); },
       "Select points low correlation", {"Correlation threshold=0.7"}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::shared_ptr<TestMvsLayer> layer = listDenseLayer();
    layer->setVisible(false);  // the dense commands act on a hidden layer too
    const size_t formsBefore = prompts.forms.size();
    c.script(prompts);
    run(c.command);
    ASSERT_EQ(prompts.forms.size(), formsBefore + 1);
    const PromptForm& form = prompts.forms.back();
    EXPECT_EQ(form.title().toStdString(), c.title);
    EXPECT_EQ(formRows(form), c.rows);
    EXPECT_EQ(selectionOf(*layer), c.selected);
    g->removeLayer(0);
  }
}

TEST_F(GlobalsQualityFilters, ViewCountIsLoggedOnlyAfterAcceptance) {
  listDenseLayer();
  prompts.answerForm(setNumbers({{"Less than N views", 5}}));
  run("selectPointsWithLessThanNViews");
  EXPECT_TRUE(log.contains("INFO - nViews = 5"));
  // The form on the main window, an integer row.
  ASSERT_EQ(prompts.forms.size(), 1u);
  EXPECT_TRUE(prompts.forms[0].onMainWindow());
  EXPECT_EQ(prompts.forms[0].rows().at(0).kind, PromptForm::RowKind::Int);

  log.clear();
  prompts.cancelForm();
  run("selectPointsWithLessThanNViews");
  EXPECT_FALSE(log.containsPart("nViews"));
}

TEST_F(GlobalsQualityFilters, TwoSelectionsLeaveTheirUnion) {
  const std::shared_ptr<TestMvsLayer> layer = listDenseLayer();
  prompts.acceptForm();
  prompts.acceptForm();
  run("selectPointsWithLowCorrelation");
  run("selectPointsWithLowDScale");
  EXPECT_EQ(selectionOf(*layer), (std::vector<bool>{false, true, true, false}));
}

TEST_F(GlobalsQualityFilters, DenseCommandsOnOtherLayersSayWhatTheyNeed) {
  const char* const commands[] = {
      "selectPointsWithLessThanNViews", "selectPointsWithMoreThanNBadViews", "selectPointsWithGoodBadViewRatio",
      "selectPointsWithLowCorrelation", "selectPointsWithLowDScale",         "selectPointsWithLowAScale",
      "selectPointsWithLowAvgScale",    "select2CameraPointsInNonGaps",      "selectWorstMvsPoints",
  };
  for (const bool withPointCloud : {true, false}) {
    SCOPED_TRACE(withPointCloud ? "a point-cloud layer" : "no layer");
    if (withPointCloud) listLayers({makeCloud({osg::Vec3(0, 0, 0)}, "cloud")}, 0);
    for (const char* command : commands) {
      SCOPED_TRACE(command);
      log.clear();
      run(command);
      EXPECT_EQ(log.lines(), QStringList{"INFO - Requires a Mvs layer to perform this action"});
    }
    log.clear();
    run("selectLowAngleMvsPoints");
    EXPECT_TRUE(log.lines().isEmpty());
    if (withPointCloud) g->removeLayer(0);
  }
  EXPECT_TRUE(prompts.forms.empty());
}

TEST_F(GlobalsQualityFilters, TiePointSelectionsAskNumbersAndSelect) {
  using Script = std::function<void(ScriptedPromptService&)>;
  struct Case {
    const char* command;
    Script script;
    std::string title;
    std::string label;
    double preset;
    int decimals;
    std::vector<bool> selected;  // per tie point
  };
  const Case cases[] = {
      {"selectFeaturesWithLessThanNViews", [](ScriptedPromptService& p) { p.answerNumber(3); },
       "Select features less than N views", "Less than N views:", 3, 0, {false, true, false}},
      // Whole numbers from 0: 0 selects nothing.
      {"selectFeaturesWithLessThanNViews", [](ScriptedPromptService& p) { p.answerNumber(0); },
       "Select features less than N views", "Less than N views:", 3, 0, {false, false, false}},
      {"selectFeaturesWithLessThanNViews", [](ScriptedPromptService& p) { p.answerNumber(4); },
       "Select features less than N views", "Less than N views:", 3, 0, {false, true, true}},
      {"selectLowAngleFeatures", [](ScriptedPromptService& p) { p.answerNumber(10); }, "Select low angle features",
       "Angle (degrees)", 10, 3, {false, true, false}},
      {"selectFeaturesWithHighReprojectionError", [](ScriptedPromptService& p) { p.answerNumber(4); },
       "Select features with high reprojection error", "Threshold (pixels)", 4, 3, {false, false, true}},
      {"selectFeaturesWithHighReprojectionError", [](ScriptedPromptService& p) { p.cancelNumber(); },
       "Select features with high reprojection error", "Threshold (pixels)", 4, 3, {false, false, false}},
  };
  const std::shared_ptr<LayerFeaturePoints> layer = listTiePointBatch();
  ASSERT_EQ(layer->getVertices()->size(), 3u);
  layer->setVisible(false);  // hidden layers too
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.selected.size()));
    layer->selectNone();
    c.script(prompts);
    run(c.command);
    ASSERT_FALSE(prompts.numberRequests.empty());
    const NumberRequest& request = prompts.numberRequests.back();
    EXPECT_EQ(request.title.toStdString(), c.title);
    EXPECT_EQ(request.label.toStdString(), c.label);
    EXPECT_EQ(request.value, c.preset);
    EXPECT_EQ(request.minimum, 0);
    EXPECT_EQ(request.maximum, 2147483647);
    EXPECT_EQ(request.decimals, c.decimals);
    EXPECT_EQ(selectedTiePoints(*layer, 3), c.selected);
  }

  // Union of two selections.
  layer->selectNone();
  prompts.answerNumber(3);
  prompts.answerNumber(4);
  run("selectFeaturesWithLessThanNViews");
  run("selectFeaturesWithHighReprojectionError");
  EXPECT_EQ(selectedTiePoints(*layer, 3), (std::vector<bool>{false, true, true}));

  // Another kind of layer: silently nothing.
  const size_t asked = prompts.numberRequests.size();
  listLayers({makeCloud({osg::Vec3(0, 0, 0)}, "cloud")}, int(g->layers.size()));
  log.clear();
  for (const char* command :
       {"selectLowAngleFeatures", "selectFeaturesWithHighReprojectionError", "selectFeaturesWithLessThanNViews"})
    run(command);
  EXPECT_EQ(prompts.numberRequests.size(), asked);
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(GlobalsQualityFilters, SceneRemovalsNeedAnIdleBatch) {
  listTiePointBatch();
  const size_t views = viewCount();

  // A held process: no question, no change, nothing said.
  auto* process = new BackgroundProcess;
  g->holdBackgroundProcess(process);
  log.clear();
  run("removeLowAngleFeatures");
  run("removeViewsWithHighReprojectionError");
  g->holdBackgroundProcess(nullptr);
  delete process;
  EXPECT_TRUE(prompts.numberRequests.empty());
  EXPECT_EQ(viewCount(), views);
  EXPECT_TRUE(log.lines().isEmpty());

  // Cancelled: no change.
  prompts.cancelNumber();
  run("removeLowAngleFeatures");
  EXPECT_EQ(viewCount(), views);

  // The low-angle tie point loses its views.
  prompts.answerNumber(10);
  run("removeLowAngleFeatures");
  ASSERT_EQ(prompts.numberRequests.size(), 2u);
  for (const NumberRequest& request : prompts.numberRequests) {
    EXPECT_EQ(request.title, "Remove low angle features");
    EXPECT_EQ(request.label, "Angle (degrees)");
    EXPECT_EQ(request.value, 10);
    EXPECT_EQ(request.decimals, 3);
  }
  const size_t afterLowAngle = viewCount();
  EXPECT_LT(afterLowAngle, views);

  // The 6 px views go at a threshold of 4 px.
  prompts.answerNumber(4);
  run("removeViewsWithHighReprojectionError");
  EXPECT_EQ(prompts.numberRequests.back().title, "Remove views with high reprojection error");
  EXPECT_EQ(prompts.numberRequests.back().label, "Threshold (pixels)");
  EXPECT_EQ(prompts.numberRequests.back().value, 10);
  EXPECT_EQ(viewCount(), afterLowAngle - 3);

  // Without a batch: nothing asked.
  g->currentBatchIndex = -1;
  const size_t asked = prompts.numberRequests.size();
  run("removeLowAngleFeatures");
  run("removeViewsWithHighReprojectionError");
  EXPECT_EQ(prompts.numberRequests.size(), asked);
}

}  // namespace

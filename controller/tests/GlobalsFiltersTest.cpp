/*
 * Checks the controller's filter and mesh commands, run by slot name. The answers given to their
 * forms or number inputs must become the arguments of the layer operation they call, and a cancel
 * must stop before that operation. Hidden layers are taken or skipped as each command says, and
 * wrong kinds of layer, or layers without normals, are refused before any dialog. The
 * EditingCommandTest fixture supplies the controller g, a ScriptedPromptService prompts that
 * records each form, number request and question and replays scripted answers in order, and a log.
 * Overridable operations are checked through a recording layer's call strings; the others are
 * compared against the same operation run on an identical twin mesh.
 */
#include "EditingCommandTestSupport.h"

#include "core/StringConversions.h"
#include "layers/results/LayerLines.h"

#include <QDir>
#include <QMetaObject>

#include <cmath>
#include <functional>

namespace {

class GlobalsFilters : public EditingCommandTest {
 protected:
  // Runs the slot of that name (no arguments) on the controller.
  void invoke(const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(g, slot)) << slot; }
};

using RowKind = PromptForm::RowKind;

// A row of a form as it must be shown.
struct FormRow {
  RowKind kind;
  const char* name;
  double preset;  // a number, or the preselected index of a choice
};

// A single-number input as it must be shown.
struct NumberInput {
  const char* title;
  const char* label;
  double preset;
  // The defaults fit most inputs: a minimum of 0 and 3 decimals. The translate inputs override
  // both.
  double minimum = 0;
  int decimals = 3;
};

// Scripts the answers of a command's dialogs: the form's rows take
// `answers` in order (a choice its index), or each number input its answer;
// with `cancelAt` >= 0 that dialog is cancelled (and nothing after it is
// scripted).
void scriptAnswers(ScriptedPromptService& prompts, bool isForm, size_t numberCount, const std::vector<double>& answers,
                   int cancelAt) {
  if (isForm) {
    if (cancelAt == 0) {
      prompts.cancelForm();
      return;
    }
    // Fills rows in order, using one answer for each Double, Int or ComboBox row and leaving other
    // row kinds untouched. Once the answers run out, the remaining rows keep their presets.
    // Returning true accepts the form.
    prompts.answerForm([answers](PromptForm& form) {
      size_t next = 0;
      for (PromptForm::Row& row : form.rows()) {
        if (next == answers.size()) break;
        if (row.kind == RowKind::Double) row.doubleValue = answers[next++];
        // An Int row takes the answer truncated toward zero, and a ComboBox takes it as the
        // selected index.
        if (row.kind == RowKind::Int) row.intValue = int(answers[next++]);
        if (row.kind == RowKind::ComboBox) row.currentIndex = int(answers[next++]);
      }
      return true;
    });
    return;
  }
  // A cancelAt of -1 never matches, so every input is answered. With cancelAt 1, the first input
  // gets answers[0] and the second is cancelled, leaving later inputs unscripted.
  for (size_t i = 0; i < numberCount; ++i) {
    if (int(i) == cancelAt) {
      prompts.cancelNumber();
      return;
    }
    prompts.answerNumber(answers[i]);
  }
}

// The command's form must have been shown as `title` with `rows`.
void expectForm(const PromptForm& form, const char* title, bool onMainWindow, const std::vector<FormRow>& rows) {
  EXPECT_EQ(form.title(), title);
  EXPECT_EQ(form.onMainWindow(), onMainWindow);
  ASSERT_EQ(form.rows().size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const PromptForm::Row& row = form.rows()[i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(row.kind, rows[i].kind);
    EXPECT_EQ(row.name, rows[i].name);
    if (row.kind == RowKind::Double) { EXPECT_EQ(row.doubleValue, rows[i].preset); }
    if (row.kind == RowKind::Int) { EXPECT_EQ(row.intValue, int(rows[i].preset)); }
    if (row.kind == RowKind::ComboBox) {
      // Every choice row must offer exactly False and True, so a preset of 1 preselects True.
      EXPECT_EQ(row.items, (QStringList{"False", "True"}));
      EXPECT_EQ(row.currentIndex, int(rows[i].preset));
    }
  }
}

// Checks a number input's title, label, preset, range and decimals against the expectation.
void expectNumber(const NumberRequest& request, const NumberInput& input) {
  EXPECT_EQ(request.title, input.title);
  EXPECT_EQ(request.label, input.label);
  EXPECT_EQ(request.value, input.preset);
  EXPECT_EQ(request.minimum, input.minimum);
  // The upper bound is always the largest 32-bit int.
  EXPECT_EQ(request.maximum, 2147483647);
  EXPECT_EQ(request.decimals, input.decimals);
}

}  // namespace

// From the scripted answers of each command's dialogs to the arguments its
// layer operation receives; the dialogs open with their presets also after
// a run with other values; a cancel calls nothing; hidden layers are taken
// or passed over as the command says; another kind of layer asks nothing.
TEST_F(GlobalsFilters, DialogAnswersBecomeTheOperationsArguments) {
  struct Case {
    const char* slot;
    bool actsOnHidden;
    const char* formTitle;  // null: single-number inputs
    bool formOnMainWindow;
    std::vector<FormRow> rows;
    std::vector<NumberInput> numbers;
    std::vector<double> answers;
    std::vector<std::string> callsWithAnswers;
    std::vector<std::string> callsWithPresets;
    int cancelAt;                             // the dialog cancelled in the cancel run
    std::vector<std::string> callsAfterCancel;
  };
  // Each case gives: the slot; whether it acts on a hidden layer; its form rows or number inputs;
  // the answers; and the layer calls expected with the answers, with the presets and after the
  // cancel.
  const Case cases[] = {
      {"reduceSelectionToMeanNoise3D", false, "Reduce selection to mean noise", false,
       {{RowKind::Int, "Number of neighbouring points", 10}, {RowKind::Double, "Mean threshold distance", 0.75}},
       {}, {7, 0.25}, {"reduceSelectionToMeanPointsNoise3d(7, 0.25)"},
       {"reduceSelectionToMeanPointsNoise3d(10, 0.75)"}, 0, {}},
      {"reduceSelectionToMeanNoiseRatio3D", false, "Reduce selection to mean noise ratio", false,
       {{RowKind::Int, "Number of neighbouring points (in varance)", 10},
        {RowKind::Int, "N'th neighbour to test", 1},
        {RowKind::Double, "Mean distance ration threshold", 1.0}},
       {}, {6, 3, 2.5}, {"reduceSelectionToMeanPointsNoiseRatio3d(6, 3, 2.5)"},
       {"reduceSelectionToMeanPointsNoiseRatio3d(10, 1, 1)"}, 0, {}},
      {"medianNoiseRemoval", false, "Reduce selection to Median noise", false,
       {{RowKind::Double, "Median radius (x,y)", 5.0}, {RowKind::Double, "Noise threshold(x,y)", 0.75}}, {},
       {2.5, 0.5}, {"medianNoiseRemoval(2.5, 0.5)"}, {"medianNoiseRemoval(5, 0.75)"}, 0, {}},
      {"triangulateSelectionPoisson", false, "Poisson triangulation (from selection)", false,
       {{RowKind::Int, "Depth (of voxel grid)", 9}}, {}, {7}, {"triangulateSelectionPoisson(7)"},
       {"triangulateSelectionPoisson(9)"}, 0, {}},
      {"currentLayerSplitLargeTriangles", true, "Split large triangles", false,
       {{RowKind::Double, "Maximum edge size", 10.0}}, {}, {2.5}, {"splitLargeTriangles(2.5)"},
       {"splitLargeTriangles(10)"}, 0, {}},
      {"smart3dSmoothing", true, "Select number of neighbours", false,
       {{RowKind::Int, "# Neighbours", 10}, {RowKind::Double, "Threshold", 1.0}}, {}, {5, 0.5},
       {"smart3dSmoothing(5, 0.5, false, all)"}, {"smart3dSmoothing(10, 1, false, all)"}, 0, {}},
      {"smart3dSmoothing2", true, "Select number of neighbours", false,
       {{RowKind::Int, "# Neighbours", 10},
        {RowKind::Double, "Angle Threshold (degrees)", 45.0},
        {RowKind::ComboBox, "Smooth normals", 1}},
       {}, {8, 30, 0}, {"smart3dSmoothing2(8, 30, false, all)"}, {"smart3dSmoothing2(10, 45, true, all)"}, 0, {}},
      {"smoothCurrentLayerNormals", true, "Smooth normals", false, {{RowKind::Int, "# Neighbours", 10}}, {}, {4},
       {"smoothNormals(4)"}, {"smoothNormals(10)"}, 0, {}},
      {"mergeCurrentLayerClosePoints", true, "Merge duplicate points", false,
       {{RowKind::Double, "Merge radius", 1.0}}, {}, {0.25}, {"mergeClosePoints(0.25, false)"},
       {"mergeClosePoints(1, false)"}, 0, {}},
      {"gaussianSmoothSelection", false, nullptr, false, {}, {{"Guassian smoothing", "Smoothing radius", 5}},
       {2.5}, {"gaussianSmoothSelection(2.5)"}, {"gaussianSmoothSelection(5)"}, 0, {}},
      {"medianSmoothSelection", false, nullptr, false, {}, {{"Median smoothing", "Smoothing radius", 5}}, {2.5},
       {"medianSmoothSelection(2.5)"}, {"medianSmoothSelection(5)"}, 0, {}},
      {"triangulateSelectionDelaunayXY", false, nullptr, false, {},
       {{"Clean edge triangles", "Smallest edge triangle radius", 30}}, {12},
       {"triangulateSelectionDelaunayXY()", "selectNone()", "cleanBoundaryTriangles(12)"},
       {"triangulateSelectionDelaunayXY()", "selectNone()", "cleanBoundaryTriangles(30)"}, 0,
       {"triangulateSelectionDelaunayXY()"}},  // the triangles stay after a cancel
      {"currentLayerScale", true, "Scale the current layer", true, {{RowKind::Double, "Amount (ratio)", 1.0}}, {},
       {2.5}, {"scale(2.5)"}, {"scale(1)"}, 0, {}},
      {"translateCurrentLayer", true, nullptr, false, {},
       {{"Translate X", "x", 0, -2147483647, 4}, {"Translate Y", "y", 0, -2147483647, 4},
        {"Translate Z", "z", 0, -2147483647, 4}},
       {1, -2, 3.5}, {"translate(1, -2, 3.5)"}, {"translate(0, 0, 0)"}, 1, {}},  // cancelled at "Translate Y"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    const bool isForm = c.formTitle != nullptr;
    // Presets are gathered in the order scriptAnswers consumes them, form rows first and then
    // number inputs, so replaying them reproduces the dialogs' defaults.
    const std::vector<double> presets = [&] {
      std::vector<double> values;
      for (const FormRow& row : c.rows) values.push_back(row.preset);
      for (const NumberInput& input : c.numbers) values.push_back(input.preset);
      return values;
    }();
    auto layer = std::make_shared<RecordingCloud>();
    // Four vertices make the layer non-empty. The base-qualified call bypasses any override of
    // addVertex in RecordingCloud.
    for (int i = 0; i < 4; ++i) layer->LayerPointCloud::addVertex(osg::Vec3(float(i), 0, 0), false);
    g->layers = {layer};
    g->currentLayerIndex = 0;

    // Run with answers, then with the presets: the dialogs show the presets
    // both times.
    for (const bool withPresets : {false, true}) {
      SCOPED_TRACE(withPresets ? "presets" : "answers");
      // Cleared so each run sees only its own calls.
      layer->calls.clear();
      const size_t formsBefore = prompts.forms.size();
      const size_t numbersBefore = prompts.numberRequests.size();
      // The second run answers with the presets, and expectForm checks the same presets both
      // times. So a dialog must reopen with its presets, not the first run's answers.
      scriptAnswers(prompts, isForm, c.numbers.size(), withPresets ? presets : c.answers, -1);
      invoke(c.slot);
      // For smart3dSmoothing2, the choice answer 0 becomes false and the preset 1 becomes true.
      EXPECT_EQ(layer->calls, withPresets ? c.callsWithPresets : c.callsWithAnswers);
      if (isForm) {
        ASSERT_EQ(prompts.forms.size(), formsBefore + 1);
        expectForm(prompts.forms.back(), c.formTitle, c.formOnMainWindow, c.rows);
      } else {
        ASSERT_EQ(prompts.numberRequests.size(), numbersBefore + c.numbers.size());
        for (size_t i = 0; i < c.numbers.size(); ++i)
          expectNumber(prompts.numberRequests[numbersBefore + i], c.numbers[i]);
      }
    }
    // Triangulation commands hand the layer the system temp folder.
    if (std::string(c.slot).rfind("triangulate", 0) == 0) {
      EXPECT_EQ(layer->lastTempFolder, qStringToPath(QDir::tempPath()));
    }

    // A cancel: no operation (but what came before the cancelled dialog).
    layer->calls.clear();
    const size_t numbersBefore = prompts.numberRequests.size();
    scriptAnswers(prompts, isForm, c.numbers.size(), c.answers, c.cancelAt);
    invoke(c.slot);
    // triangulateSelectionDelaunayXY triangulates before its dialog, so a cancel keeps the
    // triangles but skips selectNone and the cleaning.
    EXPECT_EQ(layer->calls, c.callsAfterCancel);
    // The number requests grow by the cancelled index plus one. For translateCurrentLayer, X is
    // asked and answered, Y is asked and cancelled, and Z is never asked.
    if (!isForm) { EXPECT_EQ(prompts.numberRequests.size(), numbersBefore + size_t(c.cancelAt) + 1); }

    // A hidden layer.
    layer->calls.clear();
    layer->setVisible(false);
    // A command that acts on hidden layers is replayed with the presets. For the others nothing is
    // scripted, and no form may appear.
    if (c.actsOnHidden) scriptAnswers(prompts, isForm, c.numbers.size(), presets, -1);
    const size_t formsBefore = prompts.forms.size();
    invoke(c.slot);
    EXPECT_EQ(layer->calls, c.actsOnHidden ? c.callsWithPresets : std::vector<std::string>());
    if (!c.actsOnHidden) { EXPECT_EQ(prompts.forms.size(), formsBefore); }

    // Another kind of layer, or none: nothing asked.
    for (std::shared_ptr<Layer> other :
         {std::shared_ptr<Layer>(std::make_shared<PlainLayer>()), std::shared_ptr<Layer>()}) {
      // Nothing is scripted for these runs: first a single PlainLayer, then an empty list with no
      // current index.
      g->layers = {other};
      if (!other) g->layers.clear();
      g->currentLayerIndex = other ? 0 : -1;
      invoke(c.slot);
    }
  }
}

// Selectable-layer commands refuse a line layer, which is a geometry layer
// but not selectable; the geometry-layer commands take it.
TEST_F(GlobalsFilters, KindsAreTestedAtRunTime) {
  // A line layer is a geometry layer without selection support.
  auto lines = std::make_shared<LayerLines>(false);
  g->layers = {lines};
  g->currentLayerIndex = 0;
  // Each of these slots must refuse before showing any form or number input.
  for (const char* slot :
       {"reduceSelectionToMeanNoise3D", "medianNoiseRemoval", "smart3dSmoothing", "gaussianSmoothSelection",
        "triangulateSelectionDelaunayXY", "reduceCurrentLayerMeshNoise", "currentLayerQuickMeshSmooth",
        "smoothGridCurrentLayer"})
    invoke(slot);
  EXPECT_TRUE(prompts.forms.empty());
  EXPECT_TRUE(prompts.numberRequests.empty());
  // The cancelled form shows that split-large-triangles still reaches its dialog for a line layer.
  prompts.cancelForm();
  invoke("currentLayerSplitLargeTriangles");
  EXPECT_EQ(prompts.forms.size(), 1u);
}

namespace {

// A mesh with spikes and texture coordinates for the commands on whole
// meshes: a 6 x 6 grid of unit cells, some heights raised.
std::shared_ptr<LayerPointCloud> makeBumpyMesh(const QString& name) {
  std::vector<osg::Vec3> points;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      // Worked: at x = 1, y = 2, (7 + 6) % 5 = 3 gives z = 0.6. Heights cycle through 0 to 0.8 in
      // steps of 0.2, apart from the two spikes.
      float z = float((x * 7 + y * 3) % 5) * 0.2f;
      // A peak of 6 and a pit of -4 give the noise and smoothing commands something to change.
      if (x == 2 && y == 3) z = 6;
      if (x == 4 && y == 1) z = -4;
      points.emplace_back(float(x), float(y), z);
    }
  std::shared_ptr<LayerPointCloud> mesh = makeCloud(points, name);
  osg::DrawElementsUInt* triangles = mesh->getOrCreateTriangles();
  for (unsigned y = 0; y + 1 < 6; ++y)
    for (unsigned x = 0; x + 1 < 6; ++x) {
      // The vertex index is row * 6 + column. Each cell makes two triangles sharing the diagonal
      // from a to a + 7, so the 25 cells give 50 triangles.
      const unsigned a = y * 6 + x;
      for (unsigned t : {a, a + 1, a + 7, a, a + 7, a + 6}) triangles->push_back(t);
    }
  osg::Vec2Array* texCoords = mesh->getOrCreateTexCoords();
  // Each texture coordinate gets a distinct u, so an offset of the coordinates shows in the
  // comparison.
  for (size_t i = 0; i < texCoords->size(); ++i) (*texCoords)[i] = osg::Vec2(float(i) / 36, 0.5f);
  return mesh;
}

std::vector<float> heightsOf(const LayerSimpleGeometry& layer) {
  std::vector<float> heights;
  // Heights are listed in vertex order, so two meshes compare point by point.
  for (const osg::Vec3& v : verticesOf(layer)) heights.push_back(v.z());
  return heights;
}

}  // namespace

// The commands whose layer operations are no overridable members: the
// command does to its layer what the operation with the expected arguments
// does to a twin (and another argument would do otherwise).
TEST_F(GlobalsFilters, MeshCommandsMatchTheOperationOnATwin) {
  struct Case {
    const char* name;
    const char* slot;
    bool hidden;
    std::function<void(ScriptedPromptService&)> script;
    std::function<void(LayerPointCloud&)> operation;     // null: nothing happens
    std::function<void(LayerPointCloud&)> otherArgument;  // null: not checked
    std::vector<std::string> questions;                  // titles asked
  };
  // Short scripts for a Yes or a No answer to the median question.
  auto yes = [](ScriptedPromptService& p) { p.answerQuestion(PromptButton::Yes); };
  auto no = [](ScriptedPromptService& p) { p.answerQuestion(PromptButton::No); };
  const Case cases[] = {
      {"mesh noise", "reduceCurrentLayerMeshNoise", true, [](ScriptedPromptService& p) { p.answerNumber(0.5); },
       [](LayerPointCloud& l) { l.reduceMeshNoise(0.5f); }, [](LayerPointCloud& l) { l.reduceMeshNoise(1.0f); }, {}},
      {"quick smooth, median", "currentLayerQuickMeshSmooth", true,
       [&](ScriptedPromptService& p) {
         p.answerNumber(1.5);
         yes(p);
       },
       [](LayerPointCloud& l) { l.quickMeshSmooth(1.5f, true); },
       [](LayerPointCloud& l) { l.quickMeshSmooth(1.5f, false); }, {"Use median smoothing?"}},
      {"quick smooth, No", "currentLayerQuickMeshSmooth", false,
       [&](ScriptedPromptService& p) {
         p.answerNumber(1.5);
         no(p);
       },
       [](LayerPointCloud& l) { l.quickMeshSmooth(1.5f, false); }, nullptr, {"Use median smoothing?"}},
      {"quick smooth, box closed", "currentLayerQuickMeshSmooth", false,
       [](ScriptedPromptService& p) {
         p.answerNumber(1.5);
         // Closing the question box counts as No; the expected twin operation uses false.
         p.answerQuestion(PromptButton::NoButton);
       },
       [](LayerPointCloud& l) { l.quickMeshSmooth(1.5f, false); }, nullptr, {"Use median smoothing?"}},
      {"quick smooth cancelled: no question", "currentLayerQuickMeshSmooth", false,
       [](ScriptedPromptService& p) { p.cancelNumber(); }, nullptr, nullptr, {}},
      {"mesh smooth, median", "currentLayerMeshSmooth", true,
       [&](ScriptedPromptService& p) {
         p.answerNumber(2.0);
         yes(p);
       },
       [](LayerPointCloud& l) { l.meshSmooth(2.0f, true); }, [](LayerPointCloud& l) { l.meshSmooth(2.0f, false); },
       {"Use median smoothing?"}},
      {"texture offset", "offsetCurrentLayerTextureCoordinates", true,
       [](ScriptedPromptService& p) {
         p.answerForm([](PromptForm& form) {
           form.rows()[0].doubleValue = 0.5;
           form.rows()[1].doubleValue = -0.25;
           return true;
         });
       },
       [](LayerPointCloud& l) { l.offsetTexCoords(0.5, -0.25); }, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<LayerPointCloud> mesh = makeBumpyMesh("mesh");
    // Some cases hide the mesh to show that the command still acts on a hidden layer.
    mesh->setVisible(!c.hidden);
    const std::shared_ptr<LayerPointCloud> twin = makeBumpyMesh("twin");
    const std::vector<float> before = heightsOf(*twin);
    const std::vector<osg::Vec2> texBefore(twin->getTexCoords()->begin(), twin->getTexCoords()->end());
    // The operation changes the twin directly, so the command's result must equal it in heights,
    // texture coordinates and selection.
    if (c.operation) c.operation(*twin);
    g->layers = {mesh};
    g->currentLayerIndex = 0;
    const size_t questionsBefore = prompts.questions.size();
    c.script(prompts);
    invoke(c.slot);
    EXPECT_EQ(heightsOf(*mesh), heightsOf(*twin));
    const std::vector<osg::Vec2> tex(mesh->getTexCoords()->begin(), mesh->getTexCoords()->end());
    EXPECT_EQ(tex, std::vector<osg::Vec2>(twin->getTexCoords()->begin(), twin->getTexCoords()->end()));
    EXPECT_EQ(mesh->getSelection(), twin->getSelection());
    if (c.operation) {
      // Guards against an empty match: the operation must change the heights or the texture
      // coordinates.
      EXPECT_TRUE(heightsOf(*twin) != before || tex != texBefore) << "the operation changes the mesh";
    }
    if (c.otherArgument) {
      const std::shared_ptr<LayerPointCloud> other = makeBumpyMesh("other");
      c.otherArgument(*other);
      // A different argument must give different heights, which shows the argument came from the
      // dialog.
      EXPECT_NE(heightsOf(*other), heightsOf(*twin)) << "another argument gives another result";
    }
    std::vector<std::string> asked;
    // Every question recorded during this case must have the same text and Yes and No buttons;
    // their titles are compared in order.
    for (size_t i = questionsBefore; i < prompts.questions.size(); ++i) {
      asked.push_back(prompts.questions[i].title.toStdString());
      EXPECT_EQ(prompts.questions[i].text, "Use median smoothing");
      EXPECT_EQ(prompts.questions[i].buttons, PromptButton::Yes | PromptButton::No);
    }
    EXPECT_EQ(asked, c.questions);
  }
  // The presets and ranges of the single numbers.
  const NumberInput inputs[] = {{"Reduce mesh noise", "Maximum steepness of spike", 1},
                                {"Quick mesh smooth", "Maximum radius of smooth (meters)", 2},
                                {"Quick mesh smooth", "Maximum radius of smooth (meters)", 2},
                                {"Quick mesh smooth", "Maximum radius of smooth (meters)", 2},
                                {"Quick mesh smooth", "Maximum radius of smooth (meters)", 2},
                                {"Mesh smooth", "Maximum radius of smooth (meters)", 3}};
  ASSERT_EQ(prompts.numberRequests.size(), std::size(inputs));
  for (size_t i = 0; i < std::size(inputs); ++i) expectNumber(prompts.numberRequests[i], inputs[i]);
  // The texture-offset form is the only form shown in this test, so it is the first one recorded.
  expectForm(prompts.forms.at(0), "Offset texture coordinates", false,
             {{RowKind::Double, "x offset", 0}, {RowKind::Double, "y offset", 0}});
}

TEST_F(GlobalsFilters, GridSmoothingAsksCellSizeThenRadius) {
  struct Case {
    const char* name;
    std::vector<std::optional<double>> answers;  // none: cancelled
    size_t asked;
    bool smoothed;
  };
  // The cell size is asked first, and a cancel there skips the radius. A layer is added only when
  // both are accepted.
  const Case cases[] = {
      {"first cancelled: no second dialog", {std::nullopt}, 1, false},
      {"second cancelled", {1.0, std::nullopt}, 2, false},
      {"both accepted", {1.0, 2.0}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<LayerPointCloud> mesh = makeBumpyMesh("mesh");
    // A hidden mesh is still smoothed.
    mesh->setVisible(false);
    g->layers = {mesh};
    g->currentLayerIndex = 0;
    // Cleared so that indexing from 0 sees only this case's requests.
    prompts.numberRequests.clear();
    for (const std::optional<double>& answer : c.answers) {
      if (answer)
        prompts.answerNumber(*answer);
      else
        prompts.cancelNumber();
    }
    invoke("smoothGridCurrentLayer");
    ASSERT_EQ(prompts.numberRequests.size(), c.asked);
    expectNumber(prompts.numberRequests[0], {"Smooth Grid", "Grid cell size (meters)", 2});
    if (c.asked > 1) expectNumber(prompts.numberRequests[1], {"Smooth Grid", "Radius of grid smooth (meters)", 6});
    ASSERT_EQ(g->layers.size(), c.smoothed ? 2u : 1u);
    if (!c.smoothed) continue;
    // What the operation makes of a twin with the same arguments.
    const std::shared_ptr<LayerPointCloud> twin = makeBumpyMesh("twin");
    // Running the operation on the twin adds its result to the same controller's list, which grows
    // to three, so the two results can be compared.
    ASSERT_TRUE(twin->smoothGridCurrentLayer(1.0, 2.0));
    ASSERT_EQ(g->layers.size(), 3u);
    EXPECT_EQ(g->layers[1]->getName(), "FinalMesh");
    EXPECT_EQ(verticesOf(dynamic_cast<LayerPointCloud&>(*g->layers[1])),
              verticesOf(dynamic_cast<LayerPointCloud&>(*g->layers[2])));
  }
}

TEST_F(GlobalsFilters, NormalsBecomeALineLayer) {
  const std::shared_ptr<LayerPointCloud> cloud = makeCloud({{0, 0, 0}, {1, 2, 3}, {5, 5, 5}}, "cloud");
  (*cloud->getNormals())[0] = osg::Vec3(0, 0, 3);
  (*cloud->getNormals())[1] = osg::Vec3(1, 1, 0);
  // The third normal stays zero.
  cloud->setVisible(false);
  g->layers = {cloud};
  g->currentLayerIndex = 0;
  Emissions currentChanges(g, &Globals::currentLayerChanged);
  // Each normal is drawn as a line from its point with the given length, whatever the normal's own
  // length. (0, 0, 3) gives length 2, not 6, and a zero normal gives a zero-length line.
  g->displayCurrentLayerNormals(2.0);
  ASSERT_EQ(g->layers.size(), 2u);
  // The new line layer becomes current.
  EXPECT_EQ(g->currentLayerIndex, 1);
  auto* normals = dynamic_cast<LayerLines*>(g->layers[1].get());
  ASSERT_NE(normals, nullptr);
  EXPECT_EQ(normals->getName(), "normals");
  const std::vector<LineArrays>& lines = normals->getLines();
  ASSERT_EQ(lines.size(), 3u);
  const std::vector<osg::Vec3> points = verticesOf(*cloud);
  const float expectedLength[] = {2, 2, 0};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(lines[i].vertices->size(), 2u);
    EXPECT_EQ((*lines[i].vertices)[0], points[i]);
    EXPECT_NEAR(((*lines[i].vertices)[1] - points[i]).length(), expectedLength[i], 1e-6);
    // No colours are set for the lines.
    EXPECT_TRUE(lines[i].colors->empty());
  }
  // Worked: (1, 1, 0) normalised is about (0.707, 0.707, 0). Times 2, it moves x from 1 to 1 +
  // sqrt(2), about 2.414.
  EXPECT_NEAR((*lines[1].vertices)[1].x(), 1 + std::sqrt(2.0f), 1e-6);

  // The dialog's length reaches the same drawing.
  g->setCurrentLayer(0);
  prompts.answerForm([](PromptForm& form) {
    form.rows()[0].doubleValue = 0.5;
    return true;
  });
  g->displayCurrentLayerNormals();
  // The form's preset length is 1.0, and the answer 0.5 sets the drawn length.
  expectForm(prompts.forms.back(), "Normal length", false, {{RowKind::Double, "length", 1.0}});
  ASSERT_EQ(g->layers.size(), 3u);
  const auto& shorter = dynamic_cast<LayerLines&>(*g->layers[2]);
  EXPECT_NEAR(((*shorter.getLines()[0].vertices)[1] - points[0]).length(), 0.5, 1e-6);
}

TEST_F(GlobalsFilters, LayersWithoutNormalsAreRefusedBeforeAnyDialog) {
  // A layer read without normals, and a layer without vertices.
  auto withoutNormals = std::make_shared<LayerPointCloud>(true, false, false, true);
  withoutNormals->addVertex(osg::Vec3(1, 2, 3), false);
  // makeCloud with no points gives a layer with no vertices.
  auto empty = makeCloud({}, "empty");
  for (const std::shared_ptr<LayerPointCloud>& layer : {withoutNormals, empty}) {
    g->layers = {layer};
    g->currentLayerIndex = 0;
    log.clear();
    g->displayCurrentLayerNormals();
    g->smoothCurrentLayerNormals();
    g->displayCurrentLayerNormals(2.0);
    // Each of the three calls logs the warning once and adds no layer.
    EXPECT_EQ(log.lines().filter("WARN - Layer does not have normals").size(), 3);
    EXPECT_EQ(g->layers.size(), 1u);
  }
  EXPECT_TRUE(prompts.forms.empty());
}

TEST_F(GlobalsFilters, GridFromALayer) {
  // A null layer returns false and adds nothing.
  EXPECT_FALSE(g->makeGridFromLayer(nullptr, 1.0));
  EXPECT_TRUE(g->layers.empty());

  const std::shared_ptr<LayerPointCloud> source = makeBumpyMesh("source");
  g->layers = {source};
  g->currentLayerIndex = 0;
  ASSERT_TRUE(g->makeGridFromLayer(source.get(), 2.0));
  ASSERT_EQ(g->layers.size(), 2u);
  // The grid becomes the current layer.
  EXPECT_EQ(g->currentLayerIndex, 1);
  EXPECT_EQ(g->layers[1]->getName(), "Grid");
  // A 6 x 6 grid of unit spacing in cells of 2: at most 4 x 4 cells hold points.
  const size_t cells = verticesOf(dynamic_cast<LayerPointCloud&>(*g->layers[1])).size();
  // Worked: coordinates 0 to 5 in cells of 2 span 3 or 4 cells per axis, depending on where the
  // cells start, giving 9 to 16 cells.
  EXPECT_GE(cells, 9u);
  EXPECT_LE(cells, 16u);

  // A refused grid: the layer stays, the result is false.
  EXPECT_FALSE(g->makeGridFromLayer(source.get(), -1.0));
  EXPECT_EQ(g->layers.size(), 3u);
  EXPECT_EQ(g->layers[2]->getName(), "Grid");
}

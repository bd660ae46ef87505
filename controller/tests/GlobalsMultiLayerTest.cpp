// The controller's commands over several layers: merging the visible
// geometry layers, comparing two visible layers, and the volume between two
// surfaces.
#include "EditingCommandTestSupport.h"

#include "layers/LineArrays.h"
#include "layers/results/LayerLines.h"

#include <QMetaObject>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

// A square mesh over [0, size] x [0, size] at height z, vertices 1 m apart,
// two triangles per square.
std::shared_ptr<LayerPointCloud> flatMesh(float z, int size, const QString& name) {
  std::vector<osg::Vec3> points;
  for (int j = 0; j <= size; ++j)
    for (int i = 0; i <= size; ++i) points.emplace_back(float(i), float(j), z);
  std::shared_ptr<LayerPointCloud> mesh = makeCloud(points, name);
  mesh->getOrCreateTriangles();
  const unsigned n = unsigned(size) + 1;
  for (unsigned j = 0; j + 1 < n; ++j)
    for (unsigned i = 0; i + 1 < n; ++i) {
      const unsigned a = j * n + i, b = a + 1, c = a + n, d = c + 1;
      EXPECT_TRUE(mesh->addTriangle(a, b, d));
      EXPECT_TRUE(mesh->addTriangle(a, d, c));
    }
  return mesh;
}

// Chooses the two surfaces (by list position among the surfaces) and the
// resolution, and accepts.
ScriptedPromptService::FormAnswer chooseSurfaces(int top, int bottom, double resolution = 0.5) {
  return [=](PromptForm& form) {
    form.findRow(PromptForm::RowKind::ComboBox, "Top surface")->currentIndex = top;
    form.findRow(PromptForm::RowKind::ComboBox, "Bottom surface")->currentIndex = bottom;
    form.findRow(PromptForm::RowKind::Double, "Grid resolution")->doubleValue = resolution;
    return true;
  };
}

class GlobalsMultiLayer : public EditingCommandTest {
 protected:
  void run(const char* command) { ASSERT_TRUE(QMetaObject::invokeMethod(g, command)) << command; }

  // The volume of the last "Volume = " line; -1 without one. The folder of
  // the rasters it names is removed.
  double loggedVolume() {
    double volume = -1;
    for (const QString& line : log.lines()) {
      if (line.startsWith("INFO - Volume = ")) {
        QString number = line.mid(int(strlen("INFO - Volume = ")));
        number.chop(int(strlen(" (meters cubed)")));
        volume = number.toDouble();
      }
      if (line.startsWith("INFO - Volume rasters in \""))
        std::filesystem::remove_all(line.mid(26).chopped(1).toStdString());
    }
    return volume;
  }
};

TEST_F(GlobalsMultiLayer, MergingTakesTheLaterVisibleLayersIntoTheFirst) {
  const auto a = makeCloud({osg::Vec3(0, 0, 0), osg::Vec3(10, 0, 0)}, "A");
  const auto b = makeCloud({osg::Vec3(1, 0, 5), osg::Vec3(5, 0, 0)}, "B");
  const auto d = makeCloud({osg::Vec3(7, 7, 7)}, "D");
  const auto c = makeCloud({osg::Vec3(20, 0, 0)}, "C");

  // Whole: A holds A, B and C; the hidden D stays.
  listLayers({a, b, d, c}, 0);
  d->setVisible(false);
  run("mergeAllVisibleLayers");
  EXPECT_EQ(g->layers, (std::vector<std::shared_ptr<Layer>>{a, d}));
  EXPECT_EQ(verticesOf(*a), (std::vector<osg::Vec3>{{0, 0, 0}, {10, 0, 0}, {1, 0, 5}, {5, 0, 0}, {20, 0, 0}}));
  EXPECT_EQ(a->getName(), "A");
  EXPECT_EQ(verticesOf(*d), (std::vector<osg::Vec3>{{7, 7, 7}}));
  g->layers.clear();
  g->currentLayerIndex = -1;

  // Gaps only: B's point within 2 m of A's (0, 0) is left out; B is taken in
  // and removed all the same.
  const auto a2 = makeCloud({osg::Vec3(0, 0, 0), osg::Vec3(10, 0, 0)}, "A");
  const auto b2 = makeCloud({osg::Vec3(1, 0, 5), osg::Vec3(5, 0, 0)}, "B");
  listLayers({a2, b2}, 1);
  run("mergeGaps2DAllVisibleLayers");
  EXPECT_EQ(g->layers, (std::vector<std::shared_ptr<Layer>>{a2}));
  EXPECT_EQ(verticesOf(*a2), (std::vector<osg::Vec3>{{0, 0, 0}, {10, 0, 0}, {5, 0, 0}}));
  EXPECT_TRUE(log.contains("INFO - merged 1 of 2 points into gaps"));
}

TEST_F(GlobalsMultiLayer, AVisibleLineLayerFirstBecomesTheTarget) {
  auto lines = std::make_shared<LayerLines>(false);
  std::vector<LineArrays> list;
  LineArrays& line = appendLineArrays(list);
  line.vertices->push_back(osg::Vec3(0, 0, 0));
  line.vertices->push_back(osg::Vec3(1, 1, 0));
  lines->setLines(list);
  const auto a = makeCloud({osg::Vec3(3, 0, 0)}, "A");
  listLayers({lines, a}, 1);
  run("mergeAllVisibleLayers");
  EXPECT_EQ(g->layers, (std::vector<std::shared_ptr<Layer>>{lines}));
  EXPECT_EQ(lines->getVertices()->size(), 3u);

  // A single visible geometry layer: nothing changes.
  run("mergeAllVisibleLayers");
  run("mergeGaps2DAllVisibleLayers");
  EXPECT_EQ(g->layers.size(), 1u);
  EXPECT_EQ(lines->getVertices()->size(), 3u);
}

TEST_F(GlobalsMultiLayer, ComparingNeedsExactlyTwoVisibleSelectableLayers) {
  const auto makeA = [] { return makeCloud({osg::Vec3(0, 0, 0), osg::Vec3(20, 0, 0)}, "A"); };
  const auto makeB = [] { return makeCloud({osg::Vec3(0.5f, 0, 3), osg::Vec3(20.5f, 0, 0.2f)}, "B"); };
  struct Case {
    const char* what;
    int layers;        // A, B, then a third
    bool thirdHidden;
    bool swapped;      // B before A
    bool runs;
  };
  const Case cases[] = {
      {"one visible layer", 1, false, false, false},
      {"three visible layers", 3, false, false, false},
      {"a hidden third", 3, true, false, true},
      {"two layers", 2, false, false, true},
      {"two layers swapped", 2, false, true, true},
  };
  for (const char* command : {"reduceNoiseByCombiningVisibleLayers", "selectPointsThatMatchOtherVisibleLayer3d"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.what);
      g->layers.clear();
      g->currentLayerIndex = -1;
      log.clear();
      const auto a = makeA();
      const auto b = makeB();
      const auto third = makeCloud({osg::Vec3(0, 0, 3)}, "third");
      std::vector<std::shared_ptr<Layer>> listed;
      if (c.swapped)
        listed = {b, a};
      else
        listed = {a, b};
      if (c.layers == 1) listed.pop_back();
      if (c.layers == 3) listed.push_back(third);
      listLayers(listed, 0);
      if (c.thirdHidden) third->setVisible(false);
      const size_t forms = prompts.forms.size();
      if (c.runs) prompts.acceptForm();
      run(command);
      if (!c.runs) {
        EXPECT_EQ(log.lines(), QStringList{"WARN - Requires 2 visible point layers"});
        EXPECT_EQ(prompts.forms.size(), forms);
        EXPECT_EQ(a->getSelection(), (std::vector<bool>{false, false}));
        continue;
      }
      ASSERT_EQ(prompts.forms.size(), forms + 1);
      // A's first point has B's first 0.5 m away and 3 m higher: noise, but
      // too far for a match; A's second has B's second 0.54 m away, 0.2 m
      // higher: a match, no noise. Swapped, B's points are judged by A's.
      const bool noise = std::string(command) == "reduceNoiseByCombiningVisibleLayers";
      const std::vector<bool> first = c.swapped ? b->getSelection() : a->getSelection();
      const std::vector<bool> second = c.swapped ? a->getSelection() : b->getSelection();
      EXPECT_EQ(first, noise ? (std::vector<bool>{true, false}) : (std::vector<bool>{false, true}));
      EXPECT_EQ(second, (std::vector<bool>{false, false}));
      EXPECT_EQ(third->getSelection(), std::vector<bool>{false});
    }
  }
  // The forms with their defaults (the last of each command).
  ASSERT_GE(prompts.forms.size(), 2u);
  const PromptForm& noiseForm = prompts.forms.at(0);
  EXPECT_EQ(noiseForm.title(), "Reduce noise by combining 2 visible layers");
  EXPECT_FALSE(noiseForm.onMainWindow());
  ASSERT_EQ(noiseForm.rows().size(), 2u);
  EXPECT_EQ(noiseForm.rows()[0].name, "Neighbourhood radius (Horizontal)");
  EXPECT_EQ(noiseForm.rows()[0].doubleValue, 6.0);
  EXPECT_EQ(noiseForm.rows()[1].name, "Height Threshold");
  EXPECT_EQ(noiseForm.rows()[1].doubleValue, 0.75);
  const PromptForm& matchForm = prompts.forms.back();
  EXPECT_EQ(matchForm.title(), "Select points that match other visible layer (3D)");
  ASSERT_EQ(matchForm.rows().size(), 1u);
  EXPECT_EQ(matchForm.rows()[0].name, "Neighbourhood radius");
  EXPECT_EQ(matchForm.rows()[0].doubleValue, 1.0);
}

TEST_F(GlobalsMultiLayer, TheAnswersReachTheComparison) {
  // B's point 0.5 m away and 3 m higher: within a height threshold of 3.5
  // it is no noise; within a radius of 3.5 it is a match.
  const auto a = makeCloud({osg::Vec3(0, 0, 0)}, "A");
  const auto b = makeCloud({osg::Vec3(0.5f, 0, 3)}, "B");
  listLayers({a, b}, 0);
  prompts.answerForm([](PromptForm& form) {
    form.findRow(PromptForm::RowKind::Double, "Height Threshold")->doubleValue = 3.5;
    return true;
  });
  run("reduceNoiseByCombiningVisibleLayers");
  EXPECT_EQ(a->getSelection(), std::vector<bool>{false});
  prompts.answerForm([](PromptForm& form) {
    form.findRow(PromptForm::RowKind::Double, "Neighbourhood radius")->doubleValue = 3.5;
    return true;
  });
  run("selectPointsThatMatchOtherVisibleLayer3d");
  EXPECT_EQ(a->getSelection(), std::vector<bool>{true});
  // Cancelled: the selection stays as it is.
  a->selectNone();
  prompts.cancelForm();
  run("selectPointsThatMatchOtherVisibleLayer3d");
  EXPECT_EQ(a->getSelection(), std::vector<bool>{false});
}

TEST_F(GlobalsMultiLayer, VolumeNeedsTwoSurfaces) {
  // One mesh and one point cloud: the box.
  const auto mesh = flatMesh(0, 2, "mesh");
  listLayers({mesh, makeCloud({osg::Vec3(0, 0, 0)}, "cloud")}, 0);
  prompts.answerQuestion(PromptButton::Ok);
  run("calcVolumeBetweenToSurfaces");
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].icon, PromptQuestion::Icon::Warning);
  EXPECT_EQ(prompts.questions[0].title, "No enough surfaces");
  EXPECT_EQ(prompts.questions[0].text, "You need at least 2 surface layers to perform volume calculations");
  EXPECT_EQ(prompts.questions[0].buttons, static_cast<PromptButtons>(PromptButton::Ok));
  EXPECT_TRUE(prompts.forms.empty());

  // A hidden mesh counts: the form lists both surfaces by name.
  const auto hidden = flatMesh(1, 2, "");
  hidden->setFilename("/data/hidden.ply");
  listLayers({hidden}, 0);
  hidden->setVisible(false);
  prompts.cancelForm();
  run("calcVolumeBetweenToSurfaces");
  ASSERT_EQ(prompts.forms.size(), 1u);
  const PromptForm& form = prompts.forms[0];
  EXPECT_EQ(form.title(), "Calculate volume between surfaces");
  EXPECT_FALSE(form.onMainWindow());
  ASSERT_EQ(form.rows().size(), 3u);
  for (int row : {0, 1}) {
    EXPECT_EQ(form.rows()[size_t(row)].kind, PromptForm::RowKind::ComboBox);
    EXPECT_EQ(form.rows()[size_t(row)].items, (QStringList{"mesh", "hidden.ply"}));
    EXPECT_EQ(form.rows()[size_t(row)].currentIndex, 0);
  }
  EXPECT_EQ(form.rows()[0].name, "Top surface");
  EXPECT_EQ(form.rows()[1].name, "Bottom surface");
  EXPECT_EQ(form.rows()[2].name, "Grid resolution");
  EXPECT_EQ(form.rows()[2].doubleValue, 0.5);
  EXPECT_EQ(loggedVolume(), -1);  // cancelled: nothing computed
}

TEST_F(GlobalsMultiLayer, VolumeBetweenTwoSurfaces) {
  const auto bottom = flatMesh(0, 10, "bottom");
  const auto top = flatMesh(1, 10, "top");
  listLayers({bottom, top}, 0);

  // The working folder gets no raster.
  const std::filesystem::path working = root() / "working";
  std::filesystem::create_directories(working);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(working);

  struct Case {
    const char* what;
    int top, bottom;
    double resolution;
    double volume;
    double tolerance;
  };
  // 10 x 10 m one metre apart: 100 cubic metres, give or take one border
  // row of cells (10 m x 0.5 m x 1 m).
  const Case cases[] = {
      {"one metre apart", 1, 0, 0.5, 100, 5.0},
      {"the same surface twice", 1, 1, 0.5, 0, 0},
      {"top below bottom", 0, 1, 0.5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    prompts.answerForm(chooseSurfaces(c.top, c.bottom, c.resolution));
    run("calcVolumeBetweenToSurfaces");
    EXPECT_NEAR(loggedVolume(), c.volume, c.tolerance);
    EXPECT_FALSE(log.containsPart("Can not calculate volume"));
  }

  // A resolution the calculation refuses.
  log.clear();
  prompts.answerForm(chooseSurfaces(1, 0, 0));
  run("calcVolumeBetweenToSurfaces");
  EXPECT_TRUE(log.contains("WARN - Can not calculate volume"));
  EXPECT_EQ(loggedVolume(), -1);

  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::is_empty(working));
}

}  // namespace

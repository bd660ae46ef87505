// Layers made from a project's layer (a copy, a grid, a selection moved or
// copied out, a merge, normals, a smoothed road) hold that project's
// coordinates, so their files carry its coordinate system whichever project
// is current; a layer that took in layers of different systems carries none.
#include "ControllerLayerTestSupport.h"
#include "EditingCommandTestSupport.h"
#include "SavedLayerSystems.h"

#include "batch/Batch.h"
#include "batch/GridMeshRequests.h"
#include "georef/UtmFrame.h"
#include "layers/LineArrays.h"
#include "layers/results/LayerLines.h"
#include "pointcloud/LasFile.h"
#include "scene/Scene.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class DerivedLayers : public EditingCommandTest {
 protected:
  void SetUp() override {
    EditingCommandTest::SetUp();
    g->setGlobalOffset({500000, 4980000, 200});
    projectA = openProject("A15", 15);
    projectB = openProject("B11", 11);  // current from here on
  }

  // A new project whose scene is in UTM zone `zone` north, made current.
  std::shared_ptr<Batch> openProject(const std::string& name, int zone) {
    EXPECT_TRUE(g->createBatchFolder(root() / "projects" / name, BPath()));
    const std::shared_ptr<Batch> batch = g->getCurrentBatch();
    if (!batch->scene) batch->scene = std::make_shared<Scene>();
    batch->scene->setFrame(std::make_shared<UtmFrame>(zone, true));
    return batch;
  }

  // A grid mesh over x -2 to 12 and y -8 to 8 (0.5 m), the final mesh of
  // `project`.
  static std::shared_ptr<LayerPointCloud> meshOf(Batch& project, const QString& name) {
    constexpr int columns = 29;
    constexpr int rows = 33;
    std::vector<osg::Vec3> points;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        points.emplace_back(-2 + 0.5f * float(c), -8 + 0.5f * float(r), float((c * 3 + r * 5) % 7) * 0.2f);
    const std::shared_ptr<LayerPointCloud> mesh = makeCloud(points, name);
    mesh->getOrCreateTriangles();
    for (int r = 0; r + 1 < rows; ++r)
      for (int c = 0; c + 1 < columns; ++c) {
        const unsigned corner = unsigned(r * columns + c);
        mesh->addTriangle(corner, corner + 1, corner + columns);
        mesh->addTriangle(corner + 1, corner + columns + 1, corner + columns);
      }
    project.mFinalMeshLayer = mesh;
    return mesh;
  }

  static size_t vertexCount(const std::shared_ptr<Layer>& layer) {
    const auto* geometry = dynamic_cast<const LayerSimpleGeometry*>(layer.get());
    return geometry && geometry->getVertices() ? geometry->getVertices()->size() : 0;
  }

  int warnings(const QString& part) const {
    int count = 0;
    for (const QString& line : log.lines())
      if (line.startsWith("WARN") && line.contains(part)) ++count;
    return count;
  }

  AttachedMainWindow window;
  std::shared_ptr<Batch> projectA;
  std::shared_ptr<Batch> projectB;
};

}  // namespace

// Each command runs on project A's mesh (UTM 15N) while project B (UTM 11N)
// is current; the layer it makes is saved as LAS and, when it has triangles,
// exported as a height map; then saved into B's folder and saved again.
TEST_F(DerivedLayers, TakeTheSystemOfTheLayerTheyAreMadeFrom) {
  using Command = std::function<std::shared_ptr<Layer>(const std::shared_ptr<LayerPointCloud>& source)>;
  // The whole source's selection passed on by `command` to the layer after
  // it: a new one, or (`toNextLayer`) a layer of no project listed there.
  const auto passSelection = [this](void (Globals::*command)(), bool toNextLayer) -> Command {
    return [this, command, toNextLayer](const std::shared_ptr<LayerPointCloud>& source) {
      if (toNextLayer) {
        g->newLayer();
        g->setCurrentLayer(0);
      }
      source->selectAll();
      (g->*command)();
      return g->layers[1];
    };
  };
  // `command` merging the visible layers into a layer of no project listed
  // before the source.
  const auto mergeIntoNewLayer = [this](void (Globals::*command)()) -> Command {
    return [this, command](const std::shared_ptr<LayerPointCloud>&) {
      const std::shared_ptr<LayerPointCloud> target = g->createPointCloudLayer("New layer", true, false);
      g->insertLayer(0, target, false);
      (g->*command)();
      return target;
    };
  };
  // The layer the command made current.
  const auto current = [this](std::function<void()> command) -> Command {
    return [this, command](const std::shared_ptr<LayerPointCloud>&) {
      command();
      return g->getCurrentLayer();
    };
  };
  struct Case {
    const char* command;
    Command run;
    bool heightMap;  // the layer made has triangles
  };
  const Case cases[] = {
      {"Duplicate layer", current([this] { g->duplicateCurrentLayer(); }), true},
      {"Copy selection to new layer", passSelection(&Globals::copySelectionToNewLayer, false), false},
      {"Move selection to new layer", passSelection(&Globals::moveSelectionToNewLayer, false), false},
      {"Copy selection to next layer", passSelection(&Globals::copySelectionToNextLayer, true), false},
      {"Move selection to next layer", passSelection(&Globals::moveSelectionToNextLayer, true), false},
      {"Resample to 2D grid", current([this] {
         prompts.answerDialog<GridResampleRequest>([](GridResampleRequest&) { return true; });
         EXPECT_TRUE(g->makeGridFromCurrentLayer());
       }),
       false},
      {"Resample to 2D grid with smoothing", current([this] {
         prompts.answerNumber(2);
         prompts.answerNumber(6);
         g->smoothGridCurrentLayer();
       }),
       false},
      {"Display layer normals", current([this] { g->displayCurrentLayerNormals(1.0); }), false},
      {"Smooth along Active Line2", current([this] {
         auto road = std::make_shared<LayerLines>(false);
         LineArrays line;
         line.vertices->push_back({0, 0, 0});
         line.vertices->push_back({10, 0, 0});
         road->setLines({line});
         g->setActiveLineLayer(road);
         prompts.acceptForm();
         g->smoothCurrentLayerAlongActiveLine2();
       }),
       false},
      {"Merge all visible layers", mergeIntoNewLayer(&Globals::mergeAllVisibleLayers), true},
      {"Merge to fill gaps (2D) all visible layers", mergeIntoNewLayer(&Globals::mergeGaps2DAllVisibleLayers), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    g->layers.clear();
    g->currentLayerIndex = -1;
    const std::shared_ptr<LayerPointCloud> source = meshOf(*projectA, "meshA");
    listLayers({source}, 0);
    ASSERT_EQ(g->getCurrentBatch(), projectB);

    const std::shared_ptr<Layer> made = c.run(source);
    ASSERT_TRUE(made);
    ASSERT_NE(made, source);
    ASSERT_GT(vertexCount(made), 0u);
    const std::string file = c.command;
    EXPECT_EQ(savedLasSystem(*g, prompts, made, root() / (file + ".las")), 32615);
    if (c.heightMap) {
      EXPECT_EQ(heightMapSystem(made, root() / (file + ".tif")), 32615);
    }
    // Saved into project B's folder, and saved again there: still A's system.
    EXPECT_EQ(savedLasSystem(*g, prompts, made, projectB->getProjectFolder() / (file + ".las")), 32615);
    EXPECT_EQ(resavedLasSystem(*g, prompts, made), 32615);
  }
  EXPECT_EQ(warnings("coordinate systems"), 0);
}

// A layer that took in layers of different systems carries none, also a
// project's own layer, and so does a copy of it; it says so once. Two frames
// of one system (a project's and a LAS file's record) are one system.
TEST_F(DerivedLayers, MergedFromDifferentSystemsCarryNone) {
  const std::shared_ptr<LayerPointCloud> meshA = meshOf(*projectA, "meshA");
  const std::shared_ptr<LayerPointCloud> meshB = meshOf(*projectB, "meshB");
  const std::shared_ptr<LayerPointCloud> loose = g->createPointCloudLayer("loose", true, false);
  listLayers({loose, meshA, meshB}, 0);
  g->mergeAllVisibleLayers();
  ASSERT_EQ(g->layers.size(), 1u);
  EXPECT_TRUE(loose->holdsMixedCoordinateSystems());
  EXPECT_EQ(savedLasSystem(*g, prompts, loose, root() / "loose.las"), 0);
  EXPECT_EQ(heightMapSystem(loose, root() / "loose.tif"), 0);
  EXPECT_EQ(warnings("Layer \"loose\" holds data of different coordinate systems (UTM zone 15N, UTM zone 11N): "
                     "it is saved without a coordinate system"),
            1);
  g->duplicateCurrentLayer();
  EXPECT_EQ(savedLasSystem(*g, prompts, g->getCurrentLayer(), root() / "copy.las"), 0);
  EXPECT_EQ(warnings("Layer \"New layer\" holds data of different coordinate systems: it is saved without"), 1);

  // Project B's own mesh takes in A's points: saved while B is current, it
  // carries none.
  g->layers.clear();
  const std::shared_ptr<LayerPointCloud> otherA = meshOf(*projectA, "otherA");
  const std::shared_ptr<LayerPointCloud> ownB = meshOf(*projectB, "ownB");
  listLayers({otherA, ownB}, 0);
  otherA->selectAll();
  g->copySelectionToNextLayer();
  EXPECT_EQ(savedLasSystem(*g, prompts, ownB, root() / "ownB.las"), 0);
  EXPECT_EQ(heightMapSystem(ownB, root() / "ownB.tif"), 0);
  EXPECT_EQ(warnings("Layer \"ownB\" holds data of different coordinate systems (UTM zone 11N, UTM zone 15N)"), 1);

  // A file in zone 15N (no project's) merged with A's mesh: one system.
  g->layers.clear();
  const UtmFrame zone15(15, true);
  const Eigen::Vector3d offset = g->getGlobalOffset();
  std::filesystem::create_directories(root() / "elsewhere");
  const std::vector<Eigen::Vector3d> points = {offset + Eigen::Vector3d(20, 1, 0), offset + Eigen::Vector3d(21, 2, 0)};
  ASSERT_TRUE(writeLasFile(root() / "elsewhere" / "marked.las", points, nullptr, nullptr, zone15.getWkt()));
  ASSERT_TRUE(g->openFile(root() / "elsewhere" / "marked.las", false));
  const std::shared_ptr<LayerPointCloud> target = g->createPointCloudLayer("target", true, false);
  g->insertLayer(0, target, false);
  g->addLayer(meshOf(*projectA, "thirdA"), false);
  g->mergeAllVisibleLayers();
  ASSERT_EQ(g->layers.size(), 1u);
  EXPECT_EQ(savedLasSystem(*g, prompts, target, root() / "target.las"), 32615);
  EXPECT_EQ(warnings("coordinate systems"), 3);  // none for the last merge
}

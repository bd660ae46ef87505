// A project's result layer that the user closes (Layer > Close Layer, a
// merge) is its project's no more: the project takes its file again (the
// side bar's Load and the steps read the file), an edited one is asked about
// first as Close All asks, and nothing else keeps it (the active line layer);
// while a step runs a result layer stays.
#include "EditingCommandTestSupport.h"

#include "batch/Batch.h"
#include "batch/DensePointCloudRequest.h"
#include "batch/GridMeshRequests.h"
#include "core/Configuration.h"
#include "core/FileUtils.h"
#include "core/testing/TempFolderTest.h"
#include "core/widgets/BackgroundProcess.h"
#include "layers/results/LayerLines.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

size_t vertexCount(const std::shared_ptr<LayerPointCloud>& layer) {
  return layer && layer->getVertices() ? layer->getVertices()->size() : 0;
}

size_t triangleCount(const std::shared_ptr<LayerPointCloud>& layer) {
  const osg::DrawElementsUInt* triangles = layer ? layer->getPrimitiveSet(GL_TRIANGLES) : nullptr;
  return triangles ? triangles->size() / 3 : 0;
}

class ClosedResultLayers : public EditingCommandTest {
 protected:
  // A project of a small photo block with its dense cloud (the tie points),
  // grid and mesh, each dialog accepted as proposed; closed and opened
  // again, so that its results are placeholders.
  Batch& projectWithProducts() {
    folder = root() / "projects" / "block";
    EXPECT_TRUE(g->createBatchFolder(folder, BPath()));
    const std::shared_ptr<Batch> batch = g->getCurrentBatch();
    SyntheticSceneOptions block = flightBlockOptions(2, 6);
    block.groundPointsPerPhoto = 60;
    batch->scene = std::make_shared<Scene>(makeSyntheticScene(block).trueScene);
    EXPECT_TRUE(batch->saveScene());
    prompts.answerDialog<DensePointCloudRequest>([](DensePointCloudRequest& request) {
      request.answer.useNoiseReduction = false;
      request.answer.useSparse = true;
      return true;
    });
    EXPECT_TRUE(batch->doDensePointCloudDialog());
    EXPECT_TRUE(batch->doDensePointCloud()) << log.lines().join("\n").toStdString();
    prompts.answerDialog<GridResampleRequest>([](GridResampleRequest&) { return true; });
    EXPECT_TRUE(batch->doDenseToGrid());
    prompts.answerDialog<MeshRequest>([](MeshRequest&) { return true; });
    EXPECT_TRUE(batch->doGridToSmoothMesh());
    EXPECT_TRUE(g->closeAll());
    Batch* reopened = g->openBatchYmlFile(folder / "Project.pelimbra");
    EXPECT_TRUE(reopened);
    return *reopened;
  }

  // Makes a loaded layer the current one, as a click in the layer panel does.
  void makeCurrent(const std::shared_ptr<Layer>& layer) {
    const auto listed = std::find(g->layers.begin(), g->layers.end(), layer);
    ASSERT_NE(listed, g->layers.end());
    g->setCurrentLayer(int(listed - g->layers.begin()));
  }

  bool isListed(const std::shared_ptr<Layer>& layer) const {
    return std::find(g->layers.begin(), g->layers.end(), layer) != g->layers.end();
  }

  AttachedMainWindow window;
  BPath folder;
};

}  // namespace

// Every point of the loaded grid deleted, then Layer > Close Layer: the
// question of Close All (Cancel keeps the layer, its project's), No closes it
// and leaves the file as it was; the mesh step then reads the grid file and
// makes the mesh of its points, asking nothing about the closed layer.
TEST_F(ClosedResultLayers, AnEditedGridIsAskedForAndTheMeshIsMadeFromItsFile) {
  Batch& batch = projectWithProducts();
  const BPath gridFile = batch.getGridPointCloudFile();
  const std::string gridBytes = readFileText(gridFile);
  ASSERT_TRUE(batch.ensureGridIsLoaded());
  const std::shared_ptr<LayerPointCloud> grid = batch.mHeightGridLayer;
  const size_t gridPoints = vertexCount(grid);
  ASSERT_GT(gridPoints, 20u);
  makeCurrent(grid);
  grid->selectAll();
  grid->deleteSelection();
  ASSERT_TRUE(grid->isModified());
  ASSERT_EQ(vertexCount(grid), 0u);

  prompts.answerQuestion(PromptButton::Cancel);
  EXPECT_FALSE(g->closeCurrentLayer());
  EXPECT_TRUE(isListed(grid));
  EXPECT_EQ(batch.mHeightGridLayer, grid);

  prompts.answerQuestion(PromptButton::No);
  EXPECT_TRUE(g->closeCurrentLayer());
  ASSERT_EQ(prompts.questions.size(), 2u);
  for (const PromptQuestion& question : prompts.questions) {
    EXPECT_EQ(question.title, "Save changes to layer?");
    EXPECT_EQ(question.text, "Save changes to layer: GridPointCloud.ply (project " + pathToQString(folder) + ")");
  }
  EXPECT_FALSE(isListed(grid));
  EXPECT_FALSE(batch.hasGridPointCloud());  // the side bar shows "[GridPointCloud.ply]", to be loaded
  EXPECT_TRUE(batch.gridPointCloudFileExists());
  EXPECT_EQ(readFileText(gridFile), gridBytes);

  // Generate Mesh: the grid read from its file.
  prompts.answerDialog<MeshRequest>([](MeshRequest&) { return true; });
  ASSERT_TRUE(batch.doGridToSmoothMesh()) << log.lines().join("\n").toStdString();
  EXPECT_EQ(prompts.questions.size(), 2u);
  ASSERT_TRUE(batch.hasGridPointCloud());
  EXPECT_NE(batch.mHeightGridLayer, grid);
  EXPECT_EQ(batch.mHeightGridLayer->getFilename(), gridFile);
  EXPECT_EQ(vertexCount(batch.mHeightGridLayer), gridPoints);
  EXPECT_FALSE(log.containsPart("Could not triangulate"));
  EXPECT_GT(triangleCount(batch.mFinalMeshLayer), gridPoints / 2);
  const BPath meshFile = folder / "PointCloudsAndMeshes" / "FinalMesh_2.ply";
  EXPECT_EQ(batch.getFinalMeshFile(), meshFile);
  EXPECT_TRUE(fs::is_regular_file(meshFile));
  EXPECT_EQ(readFileText(gridFile), gridBytes);
  ASSERT_TRUE(g->closeAll());
}

// Each result layer loaded, closed, and loaded again by the side bar's Load:
// the closed layer is its project's no more, and Load opens the file again
// into a new layer of the project.
TEST_F(ClosedResultLayers, LoadAfterCloseLayerOpensTheFileAgain) {
  Batch& batch = projectWithProducts();
  struct Case {
    const char* name;
    bool (Batch::*load)();
    std::shared_ptr<LayerPointCloud> Batch::*member;
    BPath (Batch::*file)() const;
  };
  const Case cases[] = {
      {"dense cloud", &Batch::ensureMvsIsLoaded, &Batch::denseLayer, &Batch::getDensePointCloudFile},
      {"grid", &Batch::ensureGridIsLoaded, &Batch::mHeightGridLayer, &Batch::getGridPointCloudFile},
      {"mesh", &Batch::ensureMeshIsLoaded, &Batch::mFinalMeshLayer, &Batch::getFinalMeshFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE((batch.*c.load)());
    const std::shared_ptr<LayerPointCloud> loaded = batch.*c.member;
    ASSERT_TRUE(loaded);
    const size_t points = vertexCount(loaded);
    ASSERT_GT(points, 0u);
    makeCurrent(loaded);
    ASSERT_TRUE(g->closeCurrentLayer());
    EXPECT_FALSE(isListed(loaded));
    EXPECT_FALSE(batch.*c.member);
    EXPECT_TRUE(pathExists((batch.*c.file)()));

    ASSERT_TRUE((batch.*c.load)());
    const std::shared_ptr<LayerPointCloud> again = batch.*c.member;
    ASSERT_TRUE(again);
    EXPECT_NE(again, loaded);
    EXPECT_TRUE(isListed(again));
    EXPECT_EQ(again->getFilename(), (batch.*c.file)());
    EXPECT_EQ(vertexCount(again), points);
  }
  EXPECT_TRUE(prompts.questions.empty());  // nothing was edited
  ASSERT_TRUE(g->closeAll());
}

// Whatever removes a layer from the list lets nothing keep it: a result
// layer merged into another leaves its project, a closed or Close-All'd
// active line layer is no longer the active line. While a step runs, a
// project's result layer is neither closed nor merged away.
TEST_F(ClosedResultLayers, NothingKeepsALayerThatLeftTheList) {
  Batch& batch = projectWithProducts();
  ASSERT_TRUE(batch.ensureGridIsLoaded());
  const std::shared_ptr<LayerPointCloud> grid = batch.mHeightGridLayer;

  // While a step runs: refused, the layer listed and its project's.
  g->holdBackgroundProcess(new BackgroundProcess);
  makeCurrent(grid);
  EXPECT_FALSE(g->closeCurrentLayer());
  auto target = std::make_shared<LayerPointCloud>(true, true, false, true);
  target->addVertex(osg::Vec3(0, 0, 0), false);
  g->insertLayer(0, target, false);
  g->hideAllLayersExcept(target.get());
  grid->setVisible(true);
  g->mergeAllVisibleLayers();
  EXPECT_EQ(log.lines().count("WARN - Another background process is already running"), 2);
  EXPECT_TRUE(isListed(grid));
  EXPECT_EQ(batch.mHeightGridLayer, grid);
  EXPECT_EQ(vertexCount(target), 1u);
  g->deleteBackgroundProcess(true);

  // Merged into the layer before it: the grid leaves the list and its project.
  g->mergeAllVisibleLayers();
  EXPECT_GT(vertexCount(target), 1u);
  EXPECT_FALSE(isListed(grid));
  EXPECT_FALSE(batch.hasGridPointCloud());

  ASSERT_TRUE(g->removeLayer(target.get()));

  // The active line layer, closed, and closed with everything.
  for (const bool closeAll : {false, true}) {
    SCOPED_TRACE(closeAll ? "Close All" : "Close Layer");
    const std::shared_ptr<LayerLines> lines = g->createLinesLayer("Lines");
    g->setCurrentLayerAsActiveLineLayer();
    ASSERT_EQ(g->activeLineLayer, lines);
    prompts.answerQuestion(PromptButton::No);  // a new layer counts as changed
    EXPECT_TRUE(closeAll ? g->closeAll() : g->closeCurrentLayer());
    EXPECT_FALSE(g->activeLineLayer);
  }
}

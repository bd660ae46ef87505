// Two projects of different coordinate frames open in one session, as a user
// has them: every layer of a project writes that project's coordinate system
// whichever project is current, a layer read with a system (or made from
// layers that have one) writes that one wherever its file lies, a layer of
// no project and no system writes none; the product layers that the steps
// wrote or that were opened from a project's results are not modified when
// the other project opens, and the question for an edited one names its
// project.
#include "ControllerLayerTestSupport.h"
#include "EditingCommandTestSupport.h"
#include "SavedLayerSystems.h"

#include "batch/Batch.h"
#include "batch/DensePointCloudRequest.h"
#include "batch/GridMeshRequests.h"
#include "georef/UtmFrame.h"
#include "layers/LayerUnloaded.h"
#include "pointcloud/LasFile.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class LayersOfTwoProjects : public EditingCommandTest {
 protected:

  // A project of a small photo block at `originGeodetic` (its UTM zone is the
  // project's frame), written and closed.
  BPath makeProject(const std::string& name, const Eigen::Vector3d& originGeodetic) {
    const BPath folder = root() / "projects" / name;
    EXPECT_TRUE(g->createBatchFolder(folder, BPath()));
    const std::shared_ptr<Batch> batch = g->getCurrentBatch();
    SyntheticSceneOptions block = flightBlockOptions(2, 6);
    block.groundPointsPerPhoto = 60;
    block.originGeodetic = originGeodetic;
    batch->scene = std::make_shared<Scene>(makeSyntheticScene(block).trueScene);
    EXPECT_TRUE(batch->saveScene());
    EXPECT_TRUE(g->closeAll());
    return folder;
  }

  Batch& open(const BPath& folder) {
    Batch* batch = g->openBatchYmlFile(folder / "Project.pelimbra");
    EXPECT_TRUE(batch);
    return *batch;
  }

  // The dense cloud (the tie points), the grid and the mesh, each dialog
  // accepted as proposed.
  void makeProducts(Batch& batch) {
    prompts.answerDialog<DensePointCloudRequest>([](DensePointCloudRequest& request) {
      request.answer.useNoiseReduction = false;
      request.answer.useSparse = true;
      return true;
    });
    ASSERT_TRUE(batch.doDensePointCloudDialog());
    ASSERT_TRUE(batch.doDensePointCloud()) << log.lines().join("\n").toStdString();
    prompts.answerDialog<GridResampleRequest>([](GridResampleRequest&) { return true; });
    ASSERT_TRUE(batch.doDenseToGrid());
    prompts.answerDialog<MeshRequest>([](MeshRequest&) { return true; });
    ASSERT_TRUE(batch.doGridToSmoothMesh());
  }

  void makeCurrent(const BPath& projectFolder) {
    for (size_t i = 0; i < g->batches.size(); ++i)
      if (g->batches[i]->getProjectFolder() == projectFolder) g->setCurrentBatchAndCamera(int(i), -1);
  }

  // The layer at `file`, loaded from its placeholder when it is one.
  std::shared_ptr<Layer> layerOfFile(const BPath& file) {
    const int placeholder = g->getUnloadedLayerIndex(file);
    if (placeholder >= 0) g->loadLayer(placeholder);
    for (const std::shared_ptr<Layer>& layer : g->layers)
      if (layer->getFilename() == file && !dynamic_cast<LayerUnloaded*>(layer.get())) return layer;
    return nullptr;
  }

  static BPath resultFile(const BPath& project, const char* name) {
    return project / "PointCloudsAndMeshes" / name;
  }

  AttachedMainWindow window;
  // UTM zones 15N and 11N.
  const Eigen::Vector3d zone15{-93.0, 45.0, 200.0};
  const Eigen::Vector3d zone11{-117.0, 34.0, 300.0};
};

}  // namespace

TEST_F(LayersOfTwoProjects, EachLayerWritesItsOwnProjectsSystemWhicheverIsCurrent) {
  const BPath a = makeProject("A15", zone15);
  const BPath b = makeProject("B11", zone11);

  // The steps' layers: each project's mesh saved while the other is current.
  makeProducts(open(a));
  makeProducts(open(b));
  const std::shared_ptr<Layer> meshA = g->batches[0]->mFinalMeshLayer;
  const std::shared_ptr<Layer> meshB = g->batches[1]->mFinalMeshLayer;
  ASSERT_TRUE(meshA && meshB);
  makeCurrent(b);
  EXPECT_EQ(savedLasSystem(*g, prompts, meshA, root() / "meshA.las"), 32615);
  EXPECT_EQ(heightMapSystem(meshA, root() / "meshA.tif"), 32615);
  makeCurrent(a);
  EXPECT_EQ(savedLasSystem(*g, prompts, meshB, root() / "meshB.las"), 32611);
  EXPECT_EQ(heightMapSystem(meshB, root() / "meshB.tif"), 32611);
  ASSERT_TRUE(g->closeAll());

  // Reopened: the results opened from their placeholders, each saved while
  // the other project is current.
  open(a);
  open(b);
  const std::shared_ptr<Layer> denseA = layerOfFile(resultFile(a, "DensePointCloud.ply"));
  const std::shared_ptr<Layer> gridA = layerOfFile(resultFile(a, "GridPointCloud.ply"));
  ASSERT_TRUE(denseA && gridA);
  EXPECT_EQ(savedLasSystem(*g, prompts, denseA, root() / "denseA.las"), 32615);
  EXPECT_EQ(savedLasSystem(*g, prompts, gridA, root() / "gridA.las"), 32615);
  // Saved outside its project, a layer still writes the project's system.
  EXPECT_EQ(savedLasSystem(*g, prompts, denseA, root() / "denseA-again.las"), 32615);
  makeCurrent(a);
  const std::shared_ptr<Layer> finalB = layerOfFile(resultFile(b, "FinalMesh.ply"));
  ASSERT_TRUE(finalB);
  EXPECT_EQ(savedLasSystem(*g, prompts, finalB, root() / "finalB.las"), 32611);
  EXPECT_EQ(heightMapSystem(finalB, root() / "finalB.tif"), 32611);

  // Layers of no project: one read without a system writes none, one read
  // from a LAS file with a system writes that one.
  const BPath plain = writeAsciiPly(root() / "elsewhere" / "plain.ply",
                                    {{500010, 4982010, 201}, {500020, 4982030, 202}, {500040, 4982015, 203}});
  const UtmFrame zone33(33, false);
  ASSERT_TRUE(writeLasFile(root() / "elsewhere" / "marked.las",
                           std::vector<Eigen::Vector3d>{{500010, 4982010, 201}, {500020, 4982030, 202}}, nullptr,
                           nullptr, zone33.getWkt()));
  ASSERT_TRUE(g->openFile(plain, false));
  EXPECT_EQ(savedLasSystem(*g, prompts, g->layers.back(), root() / "plain.las"), 0);
  ASSERT_TRUE(g->openFile(root() / "elsewhere" / "marked.las", false));
  EXPECT_EQ(savedLasSystem(*g, prompts, g->layers.back(), root() / "marked.las"), 32733);
  EXPECT_TRUE(prompts.questions.empty());
}

// Close All asks nothing for the product layers nobody edited: neither those
// the steps wrote nor those opened from a project's results, also after the
// other project moved the world offset; an edited one is asked for with its
// project's folder.
TEST_F(LayersOfTwoProjects, OnlyEditedLayersAreAskedForWithTheirProject) {
  const BPath a = makeProject("A15", zone15);
  const BPath b = makeProject("B11", zone11);
  makeProducts(open(a));
  const Eigen::Vector3d offsetA = g->getGlobalOffset();
  open(b);
  ASSERT_NE(g->getGlobalOffset(), offsetA);  // the steps' layers of A moved
  for (const std::shared_ptr<Layer>& layer : g->layers) EXPECT_FALSE(layer->isModified()) << layer->getName().toStdString();
  ASSERT_TRUE(g->closeAll());
  EXPECT_TRUE(prompts.questions.empty());

  // Opened again, the results loaded, then the other project opened.
  Batch& reopened = open(a);
  ASSERT_TRUE(reopened.ensureMvsIsLoaded());
  ASSERT_TRUE(reopened.ensureGridIsLoaded());
  ASSERT_TRUE(reopened.ensureMeshIsLoaded());
  open(b);
  ASSERT_TRUE(g->closeAll());
  EXPECT_TRUE(prompts.questions.empty());

  // A real edit: the question names the layer and its project.
  Batch& edited = open(a);
  ASSERT_TRUE(edited.ensureMvsIsLoaded());
  edited.denseLayer->deleteIndices({0});
  ASSERT_TRUE(edited.denseLayer->isModified());
  open(b);
  prompts.answerQuestion(PromptButton::No);
  ASSERT_TRUE(g->closeAll());
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Save changes to layer?");
  EXPECT_EQ(prompts.questions[0].text, "Save changes to layer: DensePointCloud.ply (project " + pathToQString(a) + ")");
}

// A file's own coordinate system holds wherever the file lies: a LAS file
// whose records declare UTM 11N, lying in the folder of the UTM 15N project
// or saved into it, writes 11N on every save; a copy of the 15N project's
// mesh saved into the 11N project's folder writes 15N on every save.
TEST_F(LayersOfTwoProjects, AFilesOwnSystemHoldsInAnotherProjectsFolder) {
  const BPath a = makeProject("A15", zone15);
  const BPath b = makeProject("B11", zone11);
  makeProducts(open(a));
  open(b);
  const UtmFrame utm11(11, true);
  const std::vector<Eigen::Vector3d> survey{{400010, 3762010, 301}, {400020, 3762030, 302}, {400040, 3762015, 303}};

  // Lying in A's folder when opened, A current.
  makeCurrent(a);
  const BPath lying = resultFile(a, "survey11.las");
  ASSERT_TRUE(writeLasFile(lying, survey, nullptr, nullptr, utm11.getWkt()));
  ASSERT_TRUE(g->openFile(lying, false));
  const auto lyingLayer = std::dynamic_pointer_cast<LayerPointCloud>(g->layers.back());
  ASSERT_TRUE(lyingLayer);
  ASSERT_EQ(lyingLayer->getFilename(), lying);
  EXPECT_EQ(resavedLasSystem(*g, prompts, lyingLayer), 32611);
  EXPECT_EQ(savedLasSystem(*g, prompts, lyingLayer, root() / "survey-out.las"), 32611);
  lyingLayer->getOrCreateTriangles();
  lyingLayer->addTriangle(0, 1, 2);
  EXPECT_EQ(heightMapSystem(lyingLayer, root() / "survey.tif"), 32611);

  // Opened from elsewhere, saved into A's folder, then saved again there.
  fs::create_directories(root() / "elsewhere");
  ASSERT_TRUE(writeLasFile(root() / "elsewhere" / "survey11.las", survey, nullptr, nullptr, utm11.getWkt()));
  ASSERT_TRUE(g->openFile(root() / "elsewhere" / "survey11.las", false));
  const std::shared_ptr<Layer> moved = g->layers.back();
  EXPECT_EQ(savedLasSystem(*g, prompts, moved, a / "moved.las"), 32611);
  ASSERT_EQ(moved->getFilename(), a / "moved.las");
  EXPECT_EQ(resavedLasSystem(*g, prompts, moved), 32611);

  // A copy of A's mesh made while B is current, saved into B's folder, then
  // saved again there.
  const std::shared_ptr<Layer> meshA = g->batches[0]->mFinalMeshLayer;
  ASSERT_TRUE(meshA);
  ASSERT_EQ(g->batches[0]->getProjectFolder(), a);
  makeCurrent(b);
  g->setCurrentLayer(int(std::find(g->layers.begin(), g->layers.end(), meshA) - g->layers.begin()));
  g->duplicateCurrentLayer();
  const std::shared_ptr<Layer> copy = g->getCurrentLayer();
  ASSERT_NE(copy, meshA);
  EXPECT_EQ(savedLasSystem(*g, prompts, copy, b / "copyOfA.las"), 32615);
  ASSERT_EQ(copy->getFilename(), b / "copyOfA.las");
  EXPECT_EQ(resavedLasSystem(*g, prompts, copy), 32615);
  EXPECT_EQ(heightMapSystem(copy, root() / "copyOfA.tif"), 32615);

  // The projects' own results keep their project's system.
  const std::shared_ptr<Layer> denseA = g->batches[0]->denseLayer;
  ASSERT_TRUE(denseA);
  EXPECT_EQ(savedLasSystem(*g, prompts, denseA, root() / "denseA.las"), 32615);
}

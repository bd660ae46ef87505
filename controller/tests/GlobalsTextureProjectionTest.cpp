// The controller's texture projection and scene maintenance commands: the
// layer handed to the batch and its refusals, trimming the active line to
// the current layer, and the label switch of the 3D view.
#include "BatchCommandTestSupport.h"

#include "layers/results/LayerLines.h"

#include <osg/Camera>

#include <string>
#include <vector>

namespace {

// Fixture for the texture projection, active line trimming and label switch commands, built on the
// batch command support.
class GlobalsTextureProjection : public BatchCommandTest {
 protected:
  // A current line layer with one line through `points`.
  std::shared_ptr<LayerLines> activeLine(const std::vector<osg::Vec3>& points) {
    auto lines = std::make_shared<LayerLines>(false);
    LineArrays line;
    for (const osg::Vec3& p : points) line.vertices->push_back(p);
    lines->setLines({line});
    // This only sets the active line; a test lists the layer with listLayers when it must also be
    // current, as at 506.
    g->setActiveLineLayer(lines);
    return lines;
  }

  // Flattens every line's vertices in order, so the result can be compared with the input points.
  static std::vector<osg::Vec3> linePoints(const LayerLines& layer) {
    std::vector<osg::Vec3> points;
    for (const LineArrays& line : layer.getLines())
      points.insert(points.end(), line.vertices->begin(), line.vertices->end());
    return points;
  }
};

}  // namespace

// For both commands, with no batch the error is the only log line. With a batch but either no
// current layer (the null pointer) or a PlainLayer, the same info line naming
// projectTexturesToMesh is logged.
TEST_F(GlobalsTextureProjection, ProjectionsNeedABatchAndAGeometryLayer) {
  for (const char* command : {"projectMeshOnToCameraViews", "projectPhotosToMesh"}) {
    SCOPED_TRACE(command);
    g->batches.clear();
    g->currentBatchIndex = -1;
    g->layers.clear();
    g->currentLayerIndex = -1;
    log.clear();
    run(command);
    EXPECT_EQ(log.lines(), QStringList{"ERROR - Need a batch"});

    useSceneBatch(2);
    const std::shared_ptr<Layer> plain = std::make_shared<PlainLayer>();
    for (const std::shared_ptr<Layer>& layer : {std::shared_ptr<Layer>(), plain}) {
      g->layers.clear();
      g->currentLayerIndex = -1;
      if (layer) listLayers({layer}, 0);
      log.clear();
      run(command);
      EXPECT_EQ(log.lines(), QStringList{"INFO - projectTexturesToMesh Requires a mesh layer to be selected"});
    }
  }
}

TEST_F(GlobalsTextureProjection, LayersWithoutTextureCoordinatesAreRefusedByTheBatch) {
  const std::shared_ptr<Batch> batch = useSceneBatch(2);
  const auto cloud = makeCloud({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "cloud");
  const auto mesh = makeCloud({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "mesh");
  // The triangle makes a mesh, but without texture coordinates the batch still refuses it.
  mesh->getOrCreateTriangles();
  mesh->addTriangle(0, 1, 2);
  const std::vector<osg::Vec3> meshVertices = verticesOf(*mesh);
  struct Case {
    const char* command;
    std::shared_ptr<LayerPointCloud> layer;
    const char* refusal;
  };
  const Case cases[] = {
      {"projectPhotosToMesh", mesh, "INFO - projectPhotosToMesh requires a mesh layer with texture coordinates"},
      {"projectPhotosToMesh", cloud, "INFO - projectPhotosToMesh requires a mesh layer with texture coordinates"},
      {"projectMeshOnToCameraViews", cloud,
       "INFO - projectMeshOnToCameraViews requires a mesh layer with texture coordinates"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.layer->getName().toStdString());
    g->layers.clear();
    listLayers({c.layer}, 0);
    // Hiding the layer does not stop it from reaching the batch, which logs its own refusal.
    c.layer->setVisible(false);  // hidden layers are handed on too
    log.clear();
    run(c.command);
    EXPECT_TRUE(log.contains(c.refusal));
    // After each refusal the mesh keeps its vertices and gains no texture coordinates.
    EXPECT_EQ(verticesOf(*mesh), meshVertices);
    EXPECT_EQ(mesh->getTexCoords(), nullptr);
  }
  // No refusal created the projectionBits folder under the project folder.
  EXPECT_FALSE(std::filesystem::exists(batch->projectFolder / "projectionBits"));

  // While a background process is held, the refusal for a running process is the only line logged.
  holdProcess();
  log.clear();
  run("projectPhotosToMesh");
  EXPECT_EQ(log.lines(), QStringList{kRefusal});
}

TEST_F(GlobalsTextureProjection, ActiveLineTrimmedToTheCurrentLayer) {
  const std::vector<osg::Vec3> road{{0, 0, 0}, {5, 5, 1}, {10, 0, 2}, {20, 20, 3}};
  // Without an active line, and without a current layer.
  listLayers({makeCloud({{0, 0, 0}}, "cloud")}, 0);
  // The first warning comes with a current layer but no active line, the second with an active
  // line but no current layer.
  run("removeActiveLinePointsNotInCurrentLayer");
  EXPECT_EQ(log.lines(), QStringList{"WARN - Need an active line layer, and current layer"});
  g->layers.clear();
  g->currentLayerIndex = -1;
  const std::shared_ptr<LayerLines> line = activeLine(road);
  log.clear();
  run("removeActiveLinePointsNotInCurrentLayer");
  EXPECT_EQ(log.lines(), QStringList{"WARN - Need an active line layer, and current layer"});

  // The active line itself as the current layer keeps every point.
  listLayers({line}, 0);
  run("removeActiveLinePointsNotInCurrentLayer");
  EXPECT_EQ(linePoints(*line), road);

  // A layer without vertices has no box: nothing is removed.
  g->layers.clear();
  listLayers({makeCloud({}, "empty")}, 0);
  run("removeActiveLinePointsNotInCurrentLayer");
  EXPECT_EQ(linePoints(*line), road);

  // A box from (-1, -1) to (11, 6): the last point lies outside.
  g->layers.clear();
  // The box spans x from -1 to 11 and y from -1 to 6. The points (0, 0), (5, 5) and (10, 0) fall
  // inside, while (20, 20) falls outside. The z span from -50 to 50 covers all heights.
  listLayers({makeCloud({{-1, -1, 50}, {11, 6, -50}}, "box")}, 0);
  run("removeActiveLinePointsNotInCurrentLayer");
  EXPECT_EQ(linePoints(*line), std::vector<osg::Vec3>(road.begin(), road.begin() + 3));
}

// Only the bit with value 2 in the main camera's cull mask changes. With 0x5 before, false leaves
// 0x5 and true gives 0x7. Each call logs one line.
TEST_F(GlobalsTextureProjection, LabelSwitchChangesOnlyItsBitOfTheCullMask) {
  osg::ref_ptr<osg::Camera> camera = new osg::Camera;
  g->mainCamera = camera;
  for (const osg::Node::NodeMask before : {osg::Node::NodeMask(0xffffffff), osg::Node::NodeMask(0x5)}) {
    camera->setCullMask(before);
    log.clear();
    g->showLabelsUpdated(false);
    EXPECT_EQ(camera->getCullMask(), before & ~osg::Node::NodeMask(2));
    g->showLabelsUpdated(true);
    EXPECT_EQ(camera->getCullMask(), before | 2u);
    EXPECT_EQ(log.lines(), (QStringList{"INFO - showLabelsUpdated: 0", "INFO - showLabelsUpdated: 1"}));
  }
  // The controller's switch drives it once connected, as the main window does.
  QObject::connect(&g->showLabels, &SignaledBool::valueChanged, g, &Globals::showLabelsUpdated);
  // After the connection, set(false) runs showLabelsUpdated: 0xffffffff becomes 0xfffffffd.
  camera->setCullMask(0xffffffff);
  g->showLabels.set(false);
  EXPECT_EQ(camera->getCullMask(), 0xfffffffdu);
}

#include "ControllerLayerTestSupport.h"

#include "controller/Camera2d.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/LayerPointCloud.h"

#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osg/Viewport>
#include <osgViewer/View>

#include <limits>

namespace {

constexpr double kWidth = 800;
constexpr double kHeight = 600;

// A view 800 x 600 pixels looking down on the origin from 100 m, with its
// overlay camera; no window.
class GlobalsPicking : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
    view = new osgViewer::View;
    osg::Camera* camera = view->getCamera();
    camera->setViewport(new osg::Viewport(0, 0, kWidth, kHeight));
    camera->setProjectionMatrixAsPerspective(45.0, kWidth / kHeight, 1.0, 1000.0);
    camera->setViewMatrixAsLookAt(osg::Vec3d(0, 0, 100), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
    overlay = new Camera2d;
    overlay->setViewport(new osg::Viewport(0, 0, kWidth, kHeight));
    Globals* g = getGlobals();
    g->mainCamera = camera;
    g->overlayCamera = overlay.get();
  }
  void TearDown() override {
    getGlobals()->overlayCamera = nullptr;
    ControllerTest::TearDown();
  }

  // The layer point under window pixel (x, y) at window depth `depth`.
  osg::Vec3 pointAtPixel(double x, double y, double depth) const {
    return osg::Vec3(osg::Vec3d(x, y, depth) *
                     getGlobals()->getInverseModelViewProjectionMatrix(getGlobals()->getSceneNodePath()));
  }

  osg::ref_ptr<osgViewer::View> view;
  osg::ref_ptr<Camera2d> overlay;
};

std::shared_ptr<LayerPointCloud> cloudOf(const std::vector<osg::Vec3>& points) {
  auto layer = std::make_shared<LayerPointCloud>(true, true, false, true);
  for (const osg::Vec3& p : points) layer->addVertex(p, false);
  return layer;
}

// One triangle around the view's centre at height `z`.
std::shared_ptr<LayerPointCloud> meshAt(float z) {
  auto mesh = cloudOf({osg::Vec3(-20, -20, z), osg::Vec3(20, -20, z), osg::Vec3(0, 20, z)});
  mesh->getOrCreateTriangles();
  mesh->addTriangle(0, 1, 2);
  mesh->dirtyTriangles();
  mesh->dirtyBound();
  return mesh;
}

// A visible layer that records the closeness it is asked with and finds
// nothing.
class RecordingLayer : public Layer {
 public:
  RecordingLayer() { node = new osg::Geode; }
  bool findScenePointAtScreenPos(osg::Vec2 point2d, osg::Vec3&, float closenessSquared, float& depth,
                                 bool ignoreSelected) override {
    positions.push_back(point2d);
    closenesses.push_back(closenessSquared);
    depths.push_back(depth);
    ignoredSelection.push_back(ignoreSelected);
    return false;
  }
  std::vector<osg::Vec2> positions;
  std::vector<float> closenesses;
  std::vector<float> depths;
  std::vector<bool> ignoredSelection;
};

}  // namespace

TEST_F(GlobalsPicking, TwoPassesOverTheVisibleLayers) {
  Globals* g = getGlobals();
  auto recording = std::make_shared<RecordingLayer>();
  auto hidden = std::make_shared<RecordingLayer>();
  g->addLayer(recording, true);
  g->addLayer(hidden, true);
  hidden->setVisible(false);
  osg::Vec3 out(7, 7, 7);

  EXPECT_FALSE(g->findScenePointAtScreenPos(view.get(), osg::Vec2(600, 150), out));
  ASSERT_EQ(recording->closenesses.size(), 2u);
  EXPECT_FLOAT_EQ(recording->closenesses[0], (1.5f / 300) * (1.5f / 300));
  EXPECT_FLOAT_EQ(recording->closenesses[1], (5.0f / 300) * (5.0f / 300));
  EXPECT_EQ(recording->depths[0], std::numeric_limits<float>::max());
  EXPECT_EQ(recording->depths[1], std::numeric_limits<float>::max());
  EXPECT_NEAR(recording->positions[0].x(), 0.5, 1e-6);  // overlay coordinates
  EXPECT_NEAR(recording->positions[0].y(), -0.5, 1e-6);
  EXPECT_EQ(recording->ignoredSelection, (std::vector<bool>{false, false}));
  EXPECT_TRUE(hidden->closenesses.empty());
  EXPECT_EQ(out, osg::Vec3(7, 7, 7));

  g->hideSelection.set(true);
  g->findScenePointAtScreenPos(view.get(), osg::Vec2(400, 300), out);
  EXPECT_TRUE(recording->ignoredSelection.back());

  // Units without a view: a viewport of 800 pixels.
  EXPECT_FLOAT_EQ(g->getPointRadiusInViewUnits(nullptr), 1.5f / 400);
  EXPECT_FLOAT_EQ(g->getPickToleranceInViewUnits(nullptr), 5.0f / 400);
  EXPECT_FLOAT_EQ(g->getPickToleranceInViewUnits(view.get()), 5.0f / 300);
}

TEST_F(GlobalsPicking, PointsAndMeshes) {
  Globals* g = getGlobals();
  const osg::Vec3 offCentre = pointAtPixel(400, 304, 0.5);  // 4 pixels above the centre
  auto cloud = cloudOf({offCentre});
  g->addLayer(cloud, true);

  // Found in the second pass only.
  osg::Vec3 out;
  float depth = std::numeric_limits<float>::max();
  const float radius = g->getPointRadiusInViewUnits(view.get());
  EXPECT_FALSE(g->findScenePointAtScreenPos(view.get(), osg::Vec2(400, 300), out, radius * radius, depth));
  ASSERT_TRUE(g->findScenePointAtScreenPos(view.get(), osg::Vec2(400, 300), out));
  EXPECT_EQ(out, offCentre);

  // Of two overlapping layers the point nearer the eye, in either order.
  const osg::Vec3 far = pointAtPixel(200, 100, 0.9), near = pointAtPixel(200, 100, 0.3);
  for (bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst);
    g->removeLayers({0, 1, 2});
    g->addLayer(cloudOf({nearFirst ? near : far}), true);
    g->addLayer(cloudOf({nearFirst ? far : near}), true);
    ASSERT_TRUE(g->findScenePointAtScreenPos(view.get(), osg::Vec2(200, 100), out));
    EXPECT_EQ(out, near);
  }

  // A mesh listed after a point layer wins whenever the ray hits it, even
  // behind the point; listed before it, the point (the last success) wins.
  g->removeLayers({0, 1});
  const osg::Vec3 inFront = pointAtPixel(400, 300, 0.2);
  g->addLayer(cloudOf({inFront}), true);
  g->addLayer(meshAt(-5), true);
  ASSERT_TRUE(g->findScenePointAtScreenPos(view.get(), osg::Vec2(400, 300), out));
  EXPECT_NEAR(out.z(), -5, 1e-4);
  EXPECT_NEAR(out.x(), 0, 1e-3);
  std::swap(g->layers[0], g->layers[1]);
  ASSERT_TRUE(g->findScenePointAtScreenPos(view.get(), osg::Vec2(400, 300), out));
  EXPECT_EQ(out, inFront);
  // Off the mesh only the point layer is asked.
  EXPECT_FALSE(g->findScenePointAtScreenPos(view.get(), osg::Vec2(10, 10), out));

  // The node-path pick alone: below the path's last node, in its
  // coordinates; nothing without a view or a hit.
  osg::NodePath path = g->getSceneNodePath();
  path.push_back(g->layers[0]->getNode());
  out.set(1, 2, 3);
  EXPECT_FALSE(g->findScenePointAtScreenPos(path, nullptr, osg::Vec2(400, 300), out));
  EXPECT_FALSE(g->findScenePointAtScreenPos(path, view.get(), osg::Vec2(5, 5), out));
  EXPECT_EQ(out, osg::Vec3(1, 2, 3));

  // Selected vertices are passed over while the selection is hidden.
  g->removeLayers({0, 1});
  auto selected = cloudOf({inFront});
  selected->selectAll();
  g->addLayer(selected, true);
  EXPECT_TRUE(g->findScenePointAtScreenPos(view.get(), osg::Vec2(400, 300), out));
  g->hideSelection.set(true);
  EXPECT_FALSE(g->findScenePointAtScreenPos(view.get(), osg::Vec2(400, 300), out));
}

TEST_F(GlobalsPicking, MatricesAndRays) {
  Globals* g = getGlobals();
  osg::ref_ptr<osg::MatrixTransform> moved = new osg::MatrixTransform(osg::Matrixd::translate(3, -2, 1));
  osg::ref_ptr<osg::Geode> leaf = new osg::Geode;
  moved->addChild(leaf);
  g->sceneGroup->addChild(moved);
  const osg::NodePath path{g->rootGroup.get(), g->sceneGroup.get(), moved.get(), leaf.get()};

  // p times the matrix is gluProject's window position of the world point.
  const osg::Vec3d local(4.25, -7.5, 2.125);
  const osg::Vec3d world = local + osg::Vec3d(3, -2, 1);
  const osg::Camera& camera = *view->getCamera();
  const osg::Vec4d clip = osg::Vec4d(world, 1.0) * camera.getViewMatrix() * camera.getProjectionMatrix();
  const osg::Vec3d ndc(clip.x() / clip.w(), clip.y() / clip.w(), clip.z() / clip.w());
  const osg::Vec3d glu(kWidth * (ndc.x() + 1) / 2, kHeight * (ndc.y() + 1) / 2, (ndc.z() + 1) / 2);
  const osg::Vec3d window = local * g->getModelViewProjectionMatrix(path);
  EXPECT_LT((window - glu).length(), 1e-9);
  EXPECT_LT((window * g->getInverseModelViewProjectionMatrix(path) - local).length(), 1e-9);

  // World to overlay: the overlay camera's view of the window position.
  const osg::Vec3d overlayPoint = world * g->getWorldToOverlayMatrix();
  const osg::Vec2d expected = overlay->windowToCamera(glu.x(), glu.y());
  EXPECT_NEAR(overlayPoint.x(), expected.x(), 1e-6);
  EXPECT_NEAR(overlayPoint.y(), expected.y(), 1e-6);
  EXPECT_NEAR(overlayPoint.z(), -ndc.z(), 1e-9);
  EXPECT_EQ(layerModelHost().worldToOverlayMatrix(), g->getWorldToOverlayMatrix());
  EXPECT_EQ(overlay->windowToCamera(0, 0), osg::Vec2d(-1, -1));
  EXPECT_EQ(overlay->windowToCamera(400, 300), osg::Vec2d(0, 0));

  // A click ray passes through the pixel; a one-node path takes the
  // identity as its local-to-world matrix.
  osg::Vec3d start, end;
  ASSERT_TRUE(g->getClickRay(path, view.get(), osg::Vec2(glu.x(), glu.y()), start, end));
  const osg::Vec3d direction = end - start;
  const osg::Vec3d offRay = (local - start) ^ direction;
  EXPECT_LT(offRay.length() / direction.length(), 1e-4);  // metres off the ray
  osg::Vec3d oneStart, oneEnd;
  ASSERT_TRUE(g->getClickRay(osg::NodePath{moved.get()}, view.get(), osg::Vec2(glu.x(), glu.y()), oneStart, oneEnd));
  EXPECT_LT((oneStart - (start + osg::Vec3d(3, -2, 1))).length(), 1e-6);
  EXPECT_LT((((world - oneStart) ^ (oneEnd - oneStart)).length() / (oneEnd - oneStart).length()), 1e-4);
  EXPECT_FALSE(g->getClickRay(osg::NodePath(), view.get(), osg::Vec2(1, 1), start, end));
  EXPECT_FALSE(g->getClickRay(path, nullptr, osg::Vec2(1, 1), start, end));
}

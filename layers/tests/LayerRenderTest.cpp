// Rendering of geometry layers through OpenGL (Mesa under Xvfb): edits after
// the first frame reach the screen through buffer objects and display lists.
// Skipped when there is no X display.
#include "layers/LayerSimpleGeometry.h"

#include "layers/LineModifier.h"
#include "layers/tests/TestLayers.h"

#include <gtest/gtest.h>

#include <osg/Camera>
#include <osg/GraphicsContext>
#include <osg/Group>
#include <osg/Image>
#include <osg/Point>
#include <osgViewer/Viewer>

#include <chrono>
#include <cstdlib>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

// Mesa unloads its driver when the display closes, after which LeakSanitizer
// cannot name the driver's own allocations still held at exit. Keep the
// driver loaded and leave its leaks out of the report.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\nleak:libgallium\nleak:libGLX_mesa.so\n";
}
static const bool mesaDriverKeptLoaded = [] {
  return dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr;
}();
#endif

namespace {

constexpr int kSize = 64;

// A hidden drawing surface (a pixel buffer of the X display: no window
// appears) whose camera renders into a frame buffer object with an attached
// image, looking down -z at x and y from -1 to 1.
class OffscreenView {
 public:
  OffscreenView() {
    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    traits->readDISPLAY();
    traits->x = 0;
    traits->y = 0;
    traits->width = kSize;
    traits->height = kSize;
    traits->windowDecoration = false;
    traits->pbuffer = true;
    traits->doubleBuffer = true;
    // A virtual X server started without -noreset refuses connections for
    // a moment after its previous client left.
    for (int attempt = 0; attempt < 20 && !context_; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      context_ = osg::GraphicsContext::createGraphicsContext(traits);
    }
    if (!context_) return;

    image_ = new osg::Image;
    image_->allocateImage(kSize, kSize, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    osg::Camera* camera = viewer_.getCamera();
    camera->setGraphicsContext(context_);
    camera->setViewport(0, 0, kSize, kSize);
    camera->setRenderTargetImplementation(osg::Camera::FRAME_BUFFER_OBJECT);
    camera->attach(osg::Camera::COLOR_BUFFER, image_.get());
    camera->setClearColor(osg::Vec4(0, 0, 0, 1));
    camera->setProjectionMatrixAsOrtho(-1, 1, -1, 1, -10, 10);
    camera->setViewMatrix(osg::Matrixd::identity());
    camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    viewer_.setThreadingModel(osgViewer::Viewer::SingleThreaded);

    root_ = new osg::Group;
    osg::StateSet* state = root_->getOrCreateStateSet();
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
    state->setAttribute(new osg::Point(3));
    viewer_.setSceneData(root_);
    viewer_.realize();
  }

  bool ready() const { return context_ && viewer_.isRealized(); }
  osg::Camera& camera() { return *viewer_.getCamera(); }
  void show(osg::Node* node) { root_->addChild(node); }
  void frame() { viewer_.frame(); }

  // Whether a pixel near the place of (x, y) is lit.
  bool litAt(float x, float y) const {
    const int column = static_cast<int>((x + 1) / 2 * kSize);
    const int row = static_cast<int>((y + 1) / 2 * kSize);
    for (int r = row - 2; r <= row + 2; ++r)
      for (int c = column - 2; c <= column + 2; ++c)
        if (r >= 0 && r < kSize && c >= 0 && c < kSize && image_->data(c, r)[0] > 128) return true;
    return false;
  }

 private:
  osg::ref_ptr<osg::GraphicsContext> context_;
  osgViewer::Viewer viewer_;
  osg::ref_ptr<osg::Image> image_;
  osg::ref_ptr<osg::Group> root_;
};

class LayerRendering : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  }
};

}  // namespace

TEST_P(LayerRendering, VertexAddedAfterTheFirstFrameIsDrawn) {
  const bool dynamic = GetParam();
  OffscreenView view;
  ASSERT_TRUE(view.ready());
  auto layer = TestGeometryLayer::points({{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}}, dynamic);
  view.show(layer->getNode());

  view.frame();
  EXPECT_TRUE(view.litAt(-0.5f, -0.5f));
  EXPECT_TRUE(view.litAt(0.5f, 0.5f));
  EXPECT_FALSE(view.litAt(0.5f, -0.5f));
  EXPECT_FALSE(view.litAt(0, 0));

  layer->addVertex(osg::Vec3(0.5f, -0.5f, 0), osg::Vec4ub(255, 255, 255, 255));
  view.frame();
  EXPECT_TRUE(view.litAt(0.5f, -0.5f));
  EXPECT_TRUE(view.litAt(-0.5f, -0.5f));

  // A colour edit reaches the screen too.
  (*layer->getColorArray())[0] = osg::Vec4ub(0, 0, 0, 255);
  layer->dirtyColors();
  view.frame();
  EXPECT_FALSE(view.litAt(-0.5f, -0.5f));
}

TEST_P(LayerRendering, VertexAddedInViewOfALayerOutOfViewIsDrawn) {
  OffscreenView view;
  ASSERT_TRUE(view.ready());
  auto layer = TestGeometryLayer::points({{-3, 0, 0}, {-3, 0.5f, 0}}, GetParam());
  view.show(layer->getNode());
  view.frame();  // culled: its extent lies left of the view
  layer->addVertex(osg::Vec3(0.5f, 0.5f, 0), osg::Vec4ub(255, 255, 255, 255));
  view.frame();
  EXPECT_TRUE(view.litAt(0.5f, 0.5f));
}

TEST_P(LayerRendering, OnePointIsASmallFeature) {
  OffscreenView view;
  ASSERT_TRUE(view.ready());
  auto layer = TestGeometryLayer::points({{0.25f, 0.25f, 0}}, GetParam());
  view.show(layer->getNode());
  view.frame();
  EXPECT_FALSE(view.litAt(0.25f, 0.25f));  // a bound of radius 0 covers no pixel

  view.camera().setCullingMode(view.camera().getCullingMode() & ~osg::CullSettings::SMALL_FEATURE_CULLING);
  view.frame();
  EXPECT_TRUE(view.litAt(0.25f, 0.25f));
}

TEST(LineModifierRendering, RebuiltLinesAreDrawn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  OffscreenView view;
  ASSERT_TRUE(view.ready());
  osg::ref_ptr<LineModifier> modifier = new LineModifier;
  view.show(modifier);
  LineArrays line;
  line.vertices->push_back(osg::Vec3(-0.5f, -0.5f, 0));
  line.vertices->push_back(osg::Vec3(0.5f, -0.5f, 0));
  line.colors->push_back(osg::Vec4ub(255, 255, 255, 255));
  modifier->setLines({line});
  view.frame();
  EXPECT_TRUE(view.litAt(0, -0.5f));
  EXPECT_FALSE(view.litAt(0.5f, 0));

  line.vertices->push_back(osg::Vec3(0.5f, 0.5f, 0));  // the polyline grows
  modifier->update();
  view.frame();
  EXPECT_TRUE(view.litAt(0, -0.5f));
  EXPECT_TRUE(view.litAt(0.5f, 0));
}

INSTANTIATE_TEST_SUITE_P(DynamicAndDisplayList, LayerRendering, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "BufferObjects" : "DisplayList";
                         });

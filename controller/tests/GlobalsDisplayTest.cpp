/*
 * Checks how the controller's Globals object handles display settings. Point size and line width
 * move in steps with a floor of 1. The mouse wheel goes to the current layer before it falls back
 * to point size. Colours reach both the camera and the settings file. Every layer is flagged
 * transparent while the selection is hidden, and vertex buffers are switched off when the GL
 * context lacks them. Each test takes its Globals from getGlobals() after SetUp has run
 * installProgram(), and counts signals with Emissions counters made after any setup writes.
 */
#include "ControllerTestSupport.h"

#include "controller/UserSettings.h"
#include "core/testing/LogCapture.h"
#include "layers/Layer.h"

#include <osg/BlendFunc>
#include <osg/Geode>

namespace {

class GlobalsDisplay : public ControllerTest {
 protected:
  // installProgram runs after the base SetUp, so each test starts from the installed controller
  // state.
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
  }
};

// A layer that may take the mouse wheel and remembers what it was given.
class WheelLayer : public Layer {
 public:
  // The Geode gives each layer a node whose state set hideSelectionUpdated can change.
  explicit WheelLayer(bool usesWheel) : usesWheel_(usesWheel) { node = new osg::Geode; }
  // Records the item and amount it was handed, then returns the flag given at construction. The
  // mouse-wheel test expects true to leave the point size alone.
  bool handleMouseWheel(int displayItemIndex, float amount) override {
    lastItem = displayItemIndex;
    lastAmount = amount;
    return usesWheel_;
  }
  // -2 lets a check tell an untouched layer from one that was handed item 2.
  int lastItem = -2;
  float lastAmount = 0;

 private:
  bool usesWheel_;
};

}  // namespace

// Point size starts at 3 here, since two steps down reach 1. Line width starts at 2, since three
// steps up reach 5.
TEST_F(GlobalsDisplay, PointSizeAndLineWidthSteps) {
  Globals* g = getGlobals();
  Emissions pointSizes(&g->pointSize, &SignaledFloat::valueChanged);
  g->decrementCurrentPointSizeByOne();
  g->decrementCurrentPointSizeByOne();
  EXPECT_EQ(g->pointSize.value(), 1.0f);
  g->decrementCurrentPointSizeByOne();  // at the floor: nothing emitted
  EXPECT_EQ(pointSizes.count, 2);
  // The state attribute follows the clamped value, so drawing uses the same size the signal
  // reported.
  EXPECT_EQ(g->pointSizeAttribute->getSize(), 1.0f);
  g->incrementCurrentPointSizeByOne();
  EXPECT_EQ(g->pointSizeAttribute->getSize(), 2.0f);

  Emissions lineWidths(&g->lineWidth, &SignaledFloat::valueChanged);
  for (int i = 0; i < 3; ++i) g->incrementLineWidthByOne();
  EXPECT_EQ(g->lineWidth.value(), 5.0f);
  EXPECT_EQ(lineWidths.count, 3);
  EXPECT_EQ(g->lineWidthAttribute->getWidth(), 5.0f);
  // Five steps down from 5 stop at the floor after four, so the count goes from 3 to 7, not 8.
  for (int i = 0; i < 5; ++i) g->decrementLineWidthByOne();
  EXPECT_EQ(g->lineWidthAttribute->getWidth(), 1.0f);
  EXPECT_EQ(lineWidths.count, 7);
}

TEST_F(GlobalsDisplay, MouseWheel) {
  struct Case {
    const char* name;
    int layerUsesWheel;  // -1: no current layer
    float step;
    float pointSizeAfter;
  };
  // Point size starts at 3 in every case. With no current layer the step is added: 3 - 1 = 2, and
  // 3 - 5 is clamped to 1. A layer that takes the wheel leaves it at 3, and one that refuses lets
  // +1 give 4.
  const Case cases[] = {
      {"no current layer", -1, -1.0f, 2.0f},
      {"no current layer, at the floor", -1, -5.0f, 1.0f},
      {"layer that uses the wheel", 1, -1.0f, 3.0f},
      {"layer that does not", 0, 1.0f, 4.0f},
  };
  Globals* g = getGlobals();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g->pointSize.set(3.0f);
    g->layers.clear();
    g->currentLayerIndex = -1;
    // Made in every case but placed in the list only when the case has a current layer.
    auto layer = std::make_shared<WheelLayer>(c.layerUsesWheel == 1);
    if (c.layerUsesWheel >= 0) {
      // A decoy at index 0 makes sure the wheel reaches the current layer, not the first one.
      g->layers = {std::make_shared<WheelLayer>(false), layer};
      g->currentLayerIndex = 1;
      g->currentDisplayItemIndex = 2;
    }
    g->handleMouseWheel(c.step);
    EXPECT_EQ(g->pointSize.value(), c.pointSizeAfter);
    if (c.layerUsesWheel >= 0) {
      EXPECT_EQ(layer->lastItem, 2);
      EXPECT_EQ(layer->lastAmount, c.step);
    }
  }
}

TEST_F(GlobalsDisplay, ColoursReachTheViewAndTheStore) {
  Globals* g = getGlobals();
  g->setBackgroundColor(osg::Vec4ub(1, 2, 3, 4));  // no camera yet: stored only
  osg::ref_ptr<osg::Camera> camera = new osg::Camera;
  g->mainCamera = camera.get();
  g->setBackgroundColor(osg::Vec4ub(10, 20, 30, 255));
  EXPECT_EQ(g->backgroundColor, osg::Vec4ub(10, 20, 30, 255));
  // The 8-bit channels are divided by 255 for the camera's clear colour, so an alpha of 255
  // becomes 1.0.
  EXPECT_EQ(camera->getClearColor(), osg::Vec4(10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f));
  g->setRulerColor(osg::Vec4ub(200, 100, 0, 128));
  EXPECT_EQ(g->rulerColor, osg::Vec4ub(200, 100, 0, 128));
  {
    // Read straight from the settings file, where each colour is stored as four space-separated
    // integers.
    QSettings stored(pathToQString(settingsFile()), QSettings::IniFormat);
    EXPECT_EQ(stored.value("BackgroundColor").toString(), "10 20 30 255");
    EXPECT_EQ(stored.value("RulerColor").toString(), "200 100 0 128");
  }
  camera = nullptr;  // the view went: the controller does not keep it
  g->setBackgroundColor(osg::Vec4ub(5, 5, 5, 255));

  // Called by name, as the preferences dialog's colour choice does.
  EXPECT_TRUE(QMetaObject::invokeMethod(g, "setRulerColor", Q_ARG(osg::Vec4ub, osg::Vec4ub(9, 9, 9, 9))));
  // The fresh controller reads back the last background colour and the ruler colour set by name,
  // so both setters write through to the settings.
  resetGlobalsForTests();
  EXPECT_EQ(getGlobals()->backgroundColor, osg::Vec4ub(5, 5, 5, 255));
  EXPECT_EQ(getGlobals()->rulerColor, osg::Vec4ub(9, 9, 9, 9));
}

TEST_F(GlobalsDisplay, HideSelectionReachesEveryLayer) {
  Globals* g = getGlobals();
  g->hideSelectionUpdated(true);  // no layers: nothing
  g->layers = {std::make_shared<WheelLayer>(false), std::make_shared<WheelLayer>(false)};
  // With layers present, each layer's node gets a state set marked for the transparent bin.
  g->hideSelectionUpdated(true);
  for (const std::shared_ptr<Layer>& layer : g->layers) {
    const osg::StateSet* state = layer->getNode()->getStateSet();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getRenderingHint(), osg::StateSet::TRANSPARENT_BIN);
  }
  g->hideSelectionUpdated(false);
  for (const std::shared_ptr<Layer>& layer : g->layers)
    EXPECT_NE(layer->getNode()->getStateSet()->getRenderingHint(), osg::StateSet::TRANSPARENT_BIN);
}

TEST_F(GlobalsDisplay, VertexBufferCheck) {
  struct Case {
    const char* name;
    bool enabled;
    bool supported;
    QStringList lines;
    bool enabledAfter;
  };
  const Case cases[] = {
      {"on, context without them", true, false,
       {"INFO - Vertex buffer objects not supported", "INFO - Using vertex buffer objects: No"}, false},
      {"on, context with them", true, true, {"INFO - Using vertex buffer objects: Yes"}, true},
      {"off", false, true, {"INFO - Using vertex buffer objects: No"}, false},
  };
  Globals* g = getGlobals();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 99 is not the context id passed below, so the check can tell that the callback ran.
    unsigned askedContext = 99;
    g->vertexBuffersSupported = [&](unsigned contextId) {
      askedContext = contextId;
      return c.supported;
    };
    g->enableVertexBuffers.set(c.enabled);
    // Created after the set above so that only a change made by checkGLExtensions is counted.
    Emissions switched(&g->enableVertexBuffers, &SignaledBool::valueChanged);
    LogCapture log;
    g->checkGLExtensions(3);
    EXPECT_EQ(log.lines(), c.lines);
    EXPECT_EQ(g->enableVertexBuffers.value(), c.enabledAfter);
    // The flag is switched off, with one emission, only when it was on and the context lacks
    // support.
    EXPECT_EQ(switched.count, c.enabled != c.enabledAfter ? 1 : 0);
    if (c.enabled) {
      EXPECT_EQ(askedContext, 3u);
    }
  }
}

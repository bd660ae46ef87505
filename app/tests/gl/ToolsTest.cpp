// The editing tools on the main window's real view under an X display,
// driven by synthetic events through the viewer's event queue (each run()
// is the event traversal of a frame); drawn frames are grabbed where the
// tools draw.
#include "app/MainWindow.h"

#include "app/Tools.h"
#include "app/ViewerWidget.h"
#include "app/tests/AppTestSupport.h"
#include "core/testing/ScriptedPromptService.h"
#include "layers/SelectableGeometry.h"
#include "layers/TextLabel.h"
#include "layers/results/LayerLines.h"

#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <osg/Viewport>
#include <osgGA/EventQueue>
#include <osgGA/OrbitManipulator>

namespace {

using Event = osgGA::GUIEventAdapter;

class ToolsTest : public ShellTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ShellTest::SetUp();
    window = &makeWindow();
    window->show();
    window->viewerWidget->glWidget()->setFixedSize(800, 600);
    QApplication::processEvents();
    window->viewerWidget->glWidget()->grabFramebuffer();  // a frame at the widget's size
    // Points of a test cloud; the measure pair (0, 0, 0) and (3, 4, 12).
    writeColouredPly(root() / "tool.ply", {{0, 0, 0, 255, 0, 0},
                                           {3, 4, 12, 0, 255, 0},
                                           {40, 0, 0, 0, 0, 255},
                                           {0, 40, 0, 255, 255, 0},
                                           {40, 40, 0, 255, 0, 255},
                                           {-40, -40, 0, 0, 255, 255}});
    Globals* g = getGlobals();
    ASSERT_TRUE(g->openFile(root() / "tool.ply", false));
    layer = std::dynamic_pointer_cast<SelectableGeometry>(g->getCurrentLayer());
    ASSERT_TRUE(layer);
    const Eigen::Vector3d o = g->getGlobalOffset();
    offset = osg::Vec3d(o.x(), o.y(), o.z());
    look(osg::Vec3d(0, 0, 0), 150);
  }
  void TearDown() override {
    layer.reset();
    ShellTest::TearDown();
  }

  osgGA::EventQueue* queue() const { return window->viewerWidget->graphicsWindow->getEventQueue(); }
  // Looks straight down at the file position `centre` from `height` above.
  void look(const osg::Vec3d& centre, double height) {
    auto* orbit = dynamic_cast<osgGA::OrbitManipulator*>(window->viewerWidget->getView()->getCameraManipulator());
    const osg::Vec3d c = centre - offset;
    orbit->setTransformation(c + osg::Vec3d(0, 0, height), c, osg::Vec3d(0, 1, 0));
    run();
  }
  // The window position of a file position.
  osg::Vec2 screen(const osg::Vec3d& file) const {
    osg::ref_ptr<osg::Camera> camera;
    getGlobals()->mainCamera.lock(camera);
    const osg::Vec3d p = (file - offset) * camera->getViewMatrix() * camera->getProjectionMatrix() *
                         camera->getViewport()->computeWindowMatrix();
    return osg::Vec2(float(p.x()), float(p.y()));
  }
  Event* add(unsigned modifiers, const std::function<void()>& addEvent) {
    return queueKeptEvent(*queue(), events_, modifiers, addEvent);
  }
  Event* push(osg::Vec2 at, unsigned button = 1, unsigned modifiers = 0) {
    return add(modifiers, [&] { queue()->mouseButtonPress(at.x(), at.y(), button); });
  }
  Event* release(osg::Vec2 at, unsigned button = 1, unsigned modifiers = 0) {
    return add(modifiers, [&] { queue()->mouseButtonRelease(at.x(), at.y(), button); });
  }
  Event* motion(osg::Vec2 at, unsigned modifiers = 0) {
    return add(modifiers, [&] { queue()->mouseMotion(at.x(), at.y()); });
  }
  // A click (press and release) and a double click (press, release, double
  // press, release) at `at`.
  void click(osg::Vec2 at, unsigned modifiers = 0) {
    push(at, 1, modifiers);
    release(at, 1, modifiers);
    run();
  }
  Event* doubleClick(osg::Vec2 at, unsigned modifiers = 0) {
    push(at, 1, modifiers);
    release(at, 1, modifiers);
    Event* second = add(modifiers, [&] { queue()->mouseDoubleButtonPress(at.x(), at.y(), 1); });
    release(at, 1, modifiers);
    run();
    return second;
  }
  Event* key(int code) {
    Event* event = add(0, [&] { queue()->keyPress(code); });
    run();
    return event;
  }
  void run() const {
    window->viewerWidget->advance();
    window->viewerWidget->eventTraversal();
    window->viewerWidget->updateTraversal();
  }
  // A drawn frame and the pixel (column, row from the top) of a file
  // position in it.
  QImage frame() const { return window->viewerWidget->glWidget()->grabFramebuffer(); }
  QPoint pixel(const osg::Vec3d& file) const {
    const osg::Vec2 at = screen(file);
    return QPoint(int(std::floor(at.x())), 600 - 1 - int(std::floor(at.y())));
  }
  template <class Tool>
  Tool* tool() const {
    return dynamic_cast<Tool*>(window->currentTool.get());
  }

  MainWindow* window = nullptr;
  std::shared_ptr<SelectableGeometry> layer;
  osg::Vec3d offset;
  std::vector<osg::ref_ptr<Event>> events_;
};

}  // namespace

TEST_F(ToolsTest, SelectionModifiersAndPolygon) {
  look(osg::Vec3d(0, 0, 0), 300);  // every point in view
  window->selectionToolAction->trigger();
  ToolSelect* select = tool<ToolSelect>();
  ASSERT_NE(select, nullptr);
  auto polygon = [&](float left, float right, unsigned modifiers) {
    push(osg::Vec2(left, 5));
    push(osg::Vec2(right, 5));
    push(osg::Vec2(right, 595));
    doubleClick(osg::Vec2(left, 595), modifiers);
  };
  const float middle = screen(osg::Vec3d(20, 0, 0)).x();  // right of x = 3, left of x = 40
  struct Case {
    const char* name;
    float left, right;
    unsigned modifiers;
    size_t selected;
  };
  const Case cases[] = {
      {"add everything", 1, 799, 0, 6},
      {"Shift subtracts the left part", 1, middle, Event::MODKEY_SHIFT, 2},
      {"Ctrl+Shift adds", 1, middle, Event::MODKEY_SHIFT | Event::MODKEY_CTRL, 6},
      {"Ctrl keeps the left part", 1, middle, Event::MODKEY_CTRL, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    polygon(c.left, c.right, c.modifiers);
    EXPECT_EQ(layer->getNumSelected(), c.selected);
    EXPECT_EQ(getLineModifierPointCount(select->rubberBand), 0u);
  }

  // A double click alone hands over one vertex: nothing inside it.
  layer->selectNone();
  doubleClick(osg::Vec2(430, 330));
  EXPECT_EQ(layer->getNumSelected(), 0u);
  EXPECT_EQ(getLineModifierPointCount(select->rubberBand), 0u);

  // The band is drawn in the overlay while the polygon grows (black on the
  // grey background).
  push(osg::Vec2(100, 100));
  push(osg::Vec2(300, 100));
  run();
  const QImage drawnBand = frame();
  EXPECT_EQ(drawnBand.pixelColor(200, 600 - 1 - 100), QColor(0, 0, 0));
  EXPECT_EQ(drawnBand.pixelColor(200, 600 - 1 - 150), QColor(128, 128, 128));
  key(Event::KEY_Escape);

  // Escape drops the polygon and passes on; the wheel drops it too.
  push(osg::Vec2(10, 10));
  motion(osg::Vec2(20, 20));
  run();
  EXPECT_EQ(getLineModifierPointCount(select->rubberBand), 1u);
  EXPECT_FALSE(key(Event::KEY_Escape)->getHandled());
  EXPECT_EQ(getLineModifierPointCount(select->rubberBand), 0u);
  push(osg::Vec2(10, 10));
  add(0, [&] { queue()->mouseScroll(Event::SCROLL_UP); });
  run();
  EXPECT_EQ(getLineModifierPointCount(select->rubberBand), 0u);

  // Another tool takes the band out of the overlay.
  osg::ref_ptr<LineModifier> band = select->rubberBand;
  EXPECT_EQ(band->getNumParents(), 1u);
  window->movementToolAction->trigger();
  EXPECT_EQ(band->getNumParents(), 0u);
}

TEST_F(ToolsTest, LabelsByClick) {
  ScriptedPromptService prompts;
  window->labelToolAction->trigger();
  for (int v = 2; v <= 5; ++v) layer->addLabel(VertexLabel(v, "L" + std::to_string(v)), false, true);
  const osg::Vec2 first = screen(osg::Vec3d(0, 0, 0));
  click(first);
  const VertexLabel* added = layer->findLabel(0);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->text, "5");
  click(first);  // a second plain click keeps it
  EXPECT_EQ(layer->findLabel(0)->text, "5");
  EXPECT_EQ(layer->getLabels().size(), 5u);

  // Ctrl renames (an empty text too); Shift on an unlabelled vertex changes
  // nothing.
  prompts.answerForm([](PromptForm& form) {
    EXPECT_EQ(form.title(), "Rename Label");
    EXPECT_EQ(form.getText("Name"), "5");
    form.findRow(PromptForm::RowKind::Text, "Name")->text = QString();
    return true;
  });
  click(first, Event::MODKEY_CTRL);
  EXPECT_EQ(layer->findLabel(0)->text, "");
  click(screen(osg::Vec3d(3, 4, 12)), Event::MODKEY_SHIFT);
  EXPECT_EQ(layer->getLabels().size(), 5u);
  click(first, Event::MODKEY_SHIFT);
  EXPECT_EQ(layer->findLabel(0), nullptr);
}

TEST_F(ToolsTest, LinesOnTheSurface) {
  Globals* g = getGlobals();
  window->linesToolAction->trigger();
  ToolLines* lines = tool<ToolLines>();
  ASSERT_NE(lines, nullptr);
  const float tolerancePx = g->pickTolerance.value();
  // Far from every point (more than nine tolerances): nothing, not even a
  // layer.
  click(screen(osg::Vec3d(40, 0, 0)) + osg::Vec2(0, 10 * tolerancePx + 5));
  EXPECT_EQ(g->layers.size(), 2u);  // a "Line" layer was made by the first click
  auto lineLayer = std::dynamic_pointer_cast<LayerLines>(g->getCurrentLayer());
  ASSERT_TRUE(lineLayer);
  EXPECT_EQ(lineLayer->getName(), "Line");
  ASSERT_EQ(lineLayer->getLines().size(), 1u);
  EXPECT_EQ(lineLayer->getLines()[0].vertices->size(), 0u);
  // Within eight tolerances of a point: added under the mouse.
  click(screen(osg::Vec3d(40, 0, 0)) + osg::Vec2(0, 8 * tolerancePx));
  ASSERT_EQ(lineLayer->getLines()[0].vertices->size(), 1u);
  EXPECT_EQ(lineLayer->getLines()[0].colors->at(0), osg::Vec4ub(255, 0, 0, 255));

  // Backspace: one point goes, then nothing; the key passes on.
  EXPECT_FALSE(key(Event::KEY_BackSpace)->getHandled());
  EXPECT_EQ(lineLayer->getLines()[0].vertices->size(), 0u);
  key(Event::KEY_BackSpace);
  EXPECT_EQ(lineLayer->getLines()[0].vertices->size(), 0u);
  EXPECT_EQ(g->layers.size(), 2u);
  // "n" starts a new line layer; Backspace with another kind current too.
  EXPECT_FALSE(key('n')->getHandled());
  EXPECT_EQ(g->layers.size(), 3u);
  g->setCurrentLayer(0);
  key(Event::KEY_BackSpace);
  EXPECT_EQ(g->layers.size(), 4u);
  EXPECT_EQ(g->currentLayerIndex, 3);
}

TEST_F(ToolsTest, MeasureTwoPoints) {
  Globals* g = getGlobals();
  look(osg::Vec3d(1.5, 2, 0), 60);
  g->rulerColor = osg::Vec4ub(0, 128, 255, 255);
  window->measureToolAction->trigger();
  ToolMeasure* measure = tool<ToolMeasure>();
  ASSERT_NE(measure, nullptr);
  ASSERT_TRUE(measure->measurementsLabel);
  EXPECT_EQ(measure->measurementsDock->windowTitle(), "Measurements");
  EXPECT_EQ(measure->measurementsLabel->text(), "3D Distance:");

  push(screen(osg::Vec3d(0, 0, 0)));
  motion(screen(osg::Vec3d(3, 4, 12)));
  release(screen(osg::Vec3d(3, 4, 12)));
  run();
  EXPECT_EQ(measure->measurementsLabel->text(), "3D distance: 13\nHorizontal distance: 5\n(x, y, z): (3, 4, 12)");
  EXPECT_EQ(measure->distanceLabel->getText(), "13");
  EXPECT_LT((osg::Vec3d(measure->distanceLabel->getPosition()) - (osg::Vec3d(1.5, 2, 6) - offset)).length(), 1e-3);
  EXPECT_EQ(measure->measureLine->lines[0].vertices->size(), 2u);
  EXPECT_EQ(getLineModifierPointCount(measure->rubberBand), 0u);
  // The segment is drawn in the ruler colour, over the scene.
  const QImage drawn = frame();
  const QPoint quarter = pixel(osg::Vec3d(0.75, 1, 3));
  bool ruler = false;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      ruler = ruler || drawn.pixelColor(quarter + QPoint(dx, dy)) == QColor(0, 128, 255);
  EXPECT_TRUE(ruler) << drawn.pixelColor(quarter).name().toStdString();

  // Backspace removes the segment but not the text.
  key(Event::KEY_BackSpace);
  EXPECT_EQ(measure->measureLine->lines[0].vertices->size(), 0u);
  EXPECT_EQ(measure->distanceLabel->getText(), "13");

  // A release on the background: one point, no distance; the next ruler
  // colour is used.
  g->rulerColor = osg::Vec4ub(10, 20, 30, 255);  // for the next measurement
  push(screen(osg::Vec3d(0, 0, 0)));
  release(osg::Vec2(790, 590));
  run();
  EXPECT_EQ(measure->measureLine->lines[0].vertices->size(), 1u);
  EXPECT_EQ(measure->measureLine->lines[0].colors->at(0), osg::Vec4ub(10, 20, 30, 255));
  EXPECT_EQ(measure->distanceLabel->getText(), "");
  EXPECT_EQ(measure->measurementsLabel->text(), "3D Distance: ");

  // Switching away removes the dock; choosing the tool again makes a new one.
  QPointer<QDockWidget> dock = measure->measurementsDock;
  window->movementToolAction->trigger();
  EXPECT_TRUE(dock.isNull());
  window->measureToolAction->trigger();
  const QList<QDockWidget*> docks = window->findChildren<QDockWidget*>();
  EXPECT_EQ(std::count_if(docks.begin(), docks.end(),
                          [](QDockWidget* d) { return d->windowTitle() == "Measurements"; }),
            1);
}

TEST_F(ToolsTest, TransformFollowsTheGrabbedPoint) {
  Globals* g = getGlobals();
  look(osg::Vec3d(40, 40, 0), 100);  // the grabbed point 100 below the eye
  window->transformToolAction->trigger();
  ToolTransform* transform = tool<ToolTransform>();
  ASSERT_NE(transform, nullptr);
  ASSERT_TRUE(transform->toolBar);
  EXPECT_TRUE(transform->continuousAction->isChecked());
  EXPECT_FALSE(transform->selectionOnlyAction->isChecked());

  const osg::Vec3 before = layer->getVertices()->at(4);  // (40, 40, 0)
  const osg::Vec2 from = screen(osg::Vec3d(40, 40, 0));
  const osg::Vec2 to = from + osg::Vec2(30, -20);
  push(from);
  run();
  EXPECT_TRUE(transform->moving);
  EXPECT_NEAR(transform->grabDistance, 100, 1e-3);
  // The expected move: the difference of the points 100 along the two rays.
  auto along = [&](osg::Vec2 at) {
    osg::Vec3d start, end;
    EXPECT_TRUE(g->getClickRay(g->getSceneNodePath(), window->viewerWidget->getView(), at, start, end));
    osg::Vec3d v = end - start;
    v.normalize();
    return v * 100.0;
  };
  const osg::Vec3d expected = along(to) - along(from);
  add(0, [&] { queue()->mouseMotion(to.x(), to.y()); });
  release(to);
  run();
  const osg::Vec3 moved = layer->getVertices()->at(4) - before;
  EXPECT_LT((osg::Vec3d(moved) - expected).length(), 1e-3);
  EXPECT_GT(expected.length(), 1);

  // "Selection Only" with nothing selected moves nothing.
  transform->selectionOnlyAction->trigger();
  layer->selectNone();
  const osg::Vec3 still = layer->getVertices()->at(4);
  const osg::Vec2 now = screen(osg::Vec3d(still) + offset);
  push(now);
  motion(now + osg::Vec2(30, 30));
  release(now + osg::Vec2(30, 30));
  run();
  EXPECT_EQ(layer->getVertices()->at(4), still);

  // A new transform tool starts with the defaults.
  window->movementToolAction->trigger();
  window->transformToolAction->trigger();
  EXPECT_TRUE(tool<ToolTransform>()->continuousAction->isChecked());
  EXPECT_FALSE(tool<ToolTransform>()->selectionOnlyAction->isChecked());
  const QList<QToolBar*> bars = window->findChildren<QToolBar*>();
  EXPECT_EQ(std::count_if(bars.begin(), bars.end(), [](QToolBar* bar) { return bar->windowTitle() == "Transform"; }),
            1);
}

TEST_F(ToolsTest, CutPolygonAndRightClickCentre) {
  window->cutToolAction->trigger();
  ToolCut* cut = tool<ToolCut>();
  ASSERT_NE(cut, nullptr);
  auto* orbit = dynamic_cast<osgGA::OrbitManipulator*>(window->viewerWidget->getView()->getCameraManipulator());
  // The right button over the background changes nothing, over a point the
  // orbit turns about it.
  const osg::Vec3d centre = orbit->getCenter();
  push(osg::Vec2(790, 590), 3);
  release(osg::Vec2(790, 590), 3);
  run();
  EXPECT_LT((orbit->getCenter() - centre).length(), 1e-9);
  push(screen(osg::Vec3d(40, 0, 0)), 3);
  release(screen(osg::Vec3d(40, 0, 0)), 3);
  run();
  EXPECT_LT((orbit->getCenter() - (osg::Vec3d(40, 0, 0) - offset)).length(), 1e-3);
  EXPECT_EQ(getLineModifierPointCount(cut->rubberBand), 0u);

  // Left clicks draw; a right double click keeps the polygon, a left one
  // hands it over and empties it.
  push(osg::Vec2(100, 100));
  push(osg::Vec2(300, 100));
  run();
  EXPECT_EQ(getLineModifierPointCount(cut->rubberBand), 2u);
  add(0, [&] { queue()->mouseDoubleButtonPress(300, 300, 3); });
  release(osg::Vec2(300, 300), 3);
  run();
  EXPECT_EQ(getLineModifierPointCount(cut->rubberBand), 2u);
  doubleClick(osg::Vec2(300, 300));
  EXPECT_EQ(getLineModifierPointCount(cut->rubberBand), 0u);
  EXPECT_EQ(layer->getVertices()->size(), 6u);  // points have no triangles to cut
  // "N" (upper case) is no command and passes on.
  EXPECT_FALSE(key('N')->getHandled());
}

TEST_F(ToolsTest, LinesGrabInALayerOfSeveralLinesAndALayerWithoutLines) {
  Globals* g = getGlobals();
  window->linesToolAction->trigger();
  auto toLayer = [&](double x, double y) { return osg::Vec3(osg::Vec3d(x, y, 0) - offset); };
  std::shared_ptr<LayerLines> two = g->createLinesLayer("two");
  std::vector<LineArrays> lines;
  LineArrays& first = appendLineArrays(lines);
  first.vertices->push_back(toLayer(-20, -20));
  first.vertices->push_back(toLayer(-10, -10));
  LineArrays& second = appendLineArrays(lines);
  second.vertices->push_back(toLayer(10, -30));
  second.vertices->push_back(toLayer(30, -30));
  two->setLines(lines);

  // Grabbing the second point of the second line (index 3 over all lines)
  // moves that point to the surface under the release.
  push(screen(osg::Vec3d(30, -30, 0)));
  run();
  ASSERT_TRUE(tool<ToolLines>()->grabbing);
  EXPECT_EQ(tool<ToolLines>()->grabbedIndex, 3u);
  release(screen(osg::Vec3d(40, 40, 0)));
  run();
  EXPECT_FALSE(tool<ToolLines>()->grabbing);
  ASSERT_EQ(two->getLines().size(), 2u);
  EXPECT_LT(((*two->getLines()[1].vertices)[1] - toLayer(40, 40)).length(), 1e-3);
  EXPECT_EQ((*two->getLines()[1].vertices)[0], toLayer(10, -30));
  EXPECT_EQ((*two->getLines()[0].vertices)[1], toLayer(-10, -10));

  // A line layer without any line gets one with the first click.
  std::shared_ptr<LayerLines> empty = g->createLinesLayer("empty");
  click(screen(osg::Vec3d(40, 0, 0)));
  ASSERT_EQ(empty->getLines().size(), 1u);
  EXPECT_EQ(empty->getLines()[0].vertices->size(), 1u);
  EXPECT_EQ(g->getCurrentLayer(), empty);
}

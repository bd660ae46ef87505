// The measure tool.
#include "app/Tools.h"

#include "controller/Camera2d.h"
#include "controller/Globals.h"
#include "controller/MainWindowHost.h"
#include "layers/TextLabel.h"

#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>

#include <osg/Depth>
#include <osg/StateSet>
#include <osgText/Text>
#include <osgViewer/View>

#include <cmath>
#include <locale>
#include <sstream>

namespace {

using Event = osgGA::GUIEventAdapter;

// Drawn after the scene, without depth test: always in front.
void drawOnTop(osg::Node& node) {
  osg::StateSet* state = node.getOrCreateStateSet();
  state->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
  state->setRenderBinDetails(11, "RenderBin");
}

}  // namespace

ToolMeasure::ToolMeasure() {
  Globals* globals = getGlobals();
  // The rubber band is the 2D overlay line drawn while dragging; measureLine is the 3D segment
  // between the picked scene points.
  createOverlayLineModifier(rubberBand);
  osg::ref_ptr<osg::Camera> mainCamera;
  // The globals hold the main camera through an observer; a failed lock leaves mainCamera null,
  // and the segment is then attached to no camera.
  globals->mainCamera.lock(mainCamera);
  distanceLabel = std::make_unique<TextLabel>(mainCamera.get());

  measureLine = new LineModifier;
  // measureLine holds one line, which every handler reaches through lines.front().
  measureLine->lines.emplace_back();
  measureLine->update();
  if (mainCamera) mainCamera->addChild(measureLine.get());
  measureLine->getOrCreateStateSet()->setAttribute(globals->lineWidthAttribute.get());
  drawOnTop(*measureLine);

  if (osg::Geode* geode = distanceLabel->getGeode())
    if (auto* text = dynamic_cast<osgText::Text*>(geode->getDrawable(0))) {
      text->setCharacterSizeMode(osgText::Text::SCREEN_COORDS);
      // Screen-coordinate sizing keeps the distance text 30 pixels high at any zoom.
      text->setCharacterSize(30);
    }

  MainWindowHost* host = globals->attachedMainWindow();
  // Without an attached main window the dock is made with no parent and shown in no window; the
  // destructor then deletes it.
  QMainWindow* window = host ? host->mainWindowWidget() : nullptr;
  measurementsDock = new QDockWidget(QStringLiteral("Measurements"), window);
  measurementsDock->setAllowedAreas(Qt::AllDockWidgetAreas);
  measurementsLabel = new QLabel(QStringLiteral("3D Distance:"));
  measurementsDock->setWidget(measurementsLabel);
  if (window) window->addDockWidget(Qt::RightDockWidgetArea, measurementsDock);
}

ToolMeasure::ToolMeasure(const ToolMeasure& other, const osg::CopyOp& copyOp)
    : osg::Object(other, copyOp), osg::Callback(other, copyOp), ToolBase(other, copyOp) {
  // A copy starts as a fresh tool of its own (band, segment, label, dock).
  osg::ref_ptr<ToolMeasure> fresh = new ToolMeasure;
  // After the swaps the throwaway tool holds only empty members, so destroying it at the end of
  // this constructor removes nothing from the scene and deletes no dock.
  std::swap(rubberBand, fresh->rubberBand);
  std::swap(measureLine, fresh->measureLine);
  std::swap(distanceLabel, fresh->distanceLabel);
  std::swap(measurementsDock, fresh->measurementsDock);
  std::swap(measurementsLabel, fresh->measurementsLabel);
}

ToolMeasure::~ToolMeasure() {
  osg::ref_ptr<osg::Camera> mainCamera;
  // The segment is detached only while the main camera still exists.
  if (measureLine && getGlobals()->mainCamera.lock(mainCamera)) mainCamera->removeChild(measureLine.get());
  measureLine = nullptr;
  distanceLabel.reset();
  removeOverlayNode(rubberBand);
  // Without deactivate (a window that goes with its tool) the dock goes with
  // the window.
  if (measurementsDock && !measurementsDock->parent()) delete measurementsDock.data();
}

bool ToolMeasure::push(const Event& event, osgGA::GUIActionAdapter& action) {
  Globals* globals = getGlobals();
  if (!globals->overlayCamera) return true;
  const osg::Vec2d p = globals->overlayCamera->windowToCamera(event.getX(), event.getY());
  osg::Vec3 found;
  // A press that hits no scene point adds nothing to the band, so the following drag and release
  // do nothing.
  if (!globals->findScenePointAtScreenPos(dynamic_cast<osgViewer::View*>(&action),
                                          osg::Vec2(event.getX(), event.getY()), found))
    return true;

  // Each press starts a new measurement: the old segment is replaced by the picked point alone, in
  // the ruler colour.
  LineArrays& segment = measureLine->lines.front();
  segment.vertices->clear();
  segment.colors->clear();
  segment.colors->push_back(globals->rulerColor);
  segment.vertices->push_back(found);
  measureLine->update();

  setLineModifierColor(rubberBand, globals->rulerColor);
  addLineModifierPoint(rubberBand, p);  // the fixed start
  addLineModifierPoint(rubberBand, p);  // the end that follows the mouse
  // The label and the dock text stay blank until a release gives a distance.
  distanceLabel->setText(std::string());
  if (measurementsLabel) measurementsLabel->setText(QStringLiteral("3D Distance: "));
  return true;
}

bool ToolMeasure::drag(const Event& event, osgGA::GUIActionAdapter&) {
  Globals* globals = getGlobals();
  // Only the band's end follows the mouse; the 3D segment changes only on release.
  if (globals->overlayCamera && getLineModifierPointCount(rubberBand) > 0)
    setLastLineModifierPoint(rubberBand, globals->overlayCamera->windowToCamera(event.getX(), event.getY()));
  return true;
}

bool ToolMeasure::release(const Event& event, osgGA::GUIActionAdapter& action) {
  // An empty band means the press found no scene point or reset() has cleared it; the release is
  // then ignored.
  if (getLineModifierPointCount(rubberBand) == 0) return true;
  Globals* globals = getGlobals();
  osg::Vec3 found;
  if (globals->findScenePointAtScreenPos(dynamic_cast<osgViewer::View*>(&action),
                                         osg::Vec2(event.getX(), event.getY()), found)) {
    LineArrays& segment = measureLine->lines.front();
    segment.vertices->push_back(found);
    measureLine->update();
    // The distance is shown only when both ends hit the scene; a release over empty space leaves
    // the segment with its start alone.
    if (segment.vertices->size() == 2) {
      const osg::Vec3 s = (*segment.vertices)[0];
      const osg::Vec3 e = (*segment.vertices)[1];
      const float dx = e.x() - s.x();
      const float dy = e.y() - s.y();
      const float dz = e.z() - s.z();
      const float horizontal = std::sqrt(dx * dx + dy * dy);
      // Example: dx 3, dy 4 and dz 12 give a horizontal distance of 5 and a 3D distance of 13.
      const float distance = std::sqrt(dz * dz + dx * dx + dy * dy);
      distanceLabel->setPosition((s + e) / 2);
      std::ostringstream text;
      // The classic locale keeps the decimal point a period whatever the user's locale.
      text.imbue(std::locale::classic());
      text << distance;
      distanceLabel->setText(text.str());
      if (measurementsLabel)
        measurementsLabel->setText(QStringLiteral("3D distance: %1\nHorizontal distance: %2\n(x, y, z): (%3, %4, %5)")
                                       .arg(double(distance))
                                       .arg(double(horizontal))
                                       .arg(double(dx))
                                       .arg(double(dy))
                                       .arg(double(dz)));
    }
  }
  // The band is cleared whether or not the end was found.
  clearLineModifier(rubberBand);
  return true;
}

bool ToolMeasure::keyDown(const Event& event, osgGA::GUIActionAdapter& action) {
  if (event.getKey() == Event::KEY_BackSpace) {
    LineArrays& segment = measureLine->lines.front();
    // Backspace clears the 3D segment; the distance label and the dock text keep their last
    // values.
    segment.vertices->clear();
    segment.colors->clear();
    measureLine->update();
  }
  return ToolBase::keyDown(event, action);
}

// Only the overlay band is dropped; a finished segment and its distance stay shown.
void ToolMeasure::reset() { clearLineModifier(rubberBand); }

void ToolMeasure::deactivate() {
  if (!measurementsDock) return;
  // Both pointers are cleared after deletion, so the destructor's later check finds no dock to
  // delete.
  delete measurementsLabel.data();
  delete measurementsDock.data();
  measurementsLabel = nullptr;
  measurementsDock = nullptr;
}

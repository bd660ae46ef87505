/*
 * Embeds the scene-graph viewer in a Qt widget. ViewerWidget is both the widget and the viewer: it
 * holds an embedded graphics window, the main camera and an overlay camera added as a slave.
 * ViewerGLWidget is the OpenGL surface: it feeds Qt mouse, wheel and key events into the window's
 * event queue and renders one frame per paint. Frames are pulled by a 17 ms timer that repaints
 * only when takeFrameWanted finds a request, recent input, queued events, a moved camera or scene
 * work. The surface releases the library's OpenGL objects before its context goes, and the
 * extension check runs at the first draw.
 */
#include "app/ViewerWidget.h"

#include "app/ToolBase.h"
#include "controller/Camera2d.h"
#include "controller/Globals.h"
#include "layers/ViewFrameRequest.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include <osg/GLExtensions>
#include <osg/DisplaySettings>
#include <osg/GLObjects>
#include <osg/State>
#include <osgDB/DatabasePager>
#include <osgGA/CameraManipulator>
#include <osgGA/EventQueue>

#include <cstdlib>
#include <utility>

namespace {

// One check in the program's run, whatever the contexts.
bool extensionsPending = true;
// Set only around renderFrame's call to frame(); viewerFrameRunning reports it.
bool frameRunning = false;

// These are the event queue's button numbers; buttons other than left, middle and right become 0.
unsigned buttonNumber(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
  }
}

unsigned modifierMask(Qt::KeyboardModifiers modifiers) {
  using Event = osgGA::GUIEventAdapter;
  unsigned mask = 0;
  if (modifiers & Qt::ShiftModifier) mask |= Event::MODKEY_SHIFT;
  if (modifiers & Qt::ControlModifier) mask |= Event::MODKEY_CTRL;
  if (modifiers & Qt::AltModifier) mask |= Event::MODKEY_ALT;
  if (modifiers & Qt::MetaModifier) mask |= Event::MODKEY_META;
  return mask;
}

// The scene-graph library's key symbol of a Qt key event; letters and other
// printable keys by the character they type.
int keySymbol(const QKeyEvent& event) {
  using Event = osgGA::GUIEventAdapter;
  struct KeyPair {
    int qt;
    int osg;
  };
  // Lookup order: this table, then F1–F12 by offset (F5 gives KEY_F1 + 4), then the typed
  // character, then letters, then small codes.
  static constexpr KeyPair kKeys[] = {
      {Qt::Key_Space, Event::KEY_Space},         {Qt::Key_Delete, Event::KEY_Delete},
      {Qt::Key_Escape, Event::KEY_Escape},       {Qt::Key_Backspace, Event::KEY_BackSpace},
      {Qt::Key_Return, Event::KEY_Return},       {Qt::Key_Enter, Event::KEY_KP_Enter},
      {Qt::Key_Tab, Event::KEY_Tab},             {Qt::Key_Insert, Event::KEY_Insert},
      {Qt::Key_Home, Event::KEY_Home},           {Qt::Key_End, Event::KEY_End},
      {Qt::Key_PageUp, Event::KEY_Page_Up},      {Qt::Key_PageDown, Event::KEY_Page_Down},
      {Qt::Key_Left, Event::KEY_Left},           {Qt::Key_Right, Event::KEY_Right},
      {Qt::Key_Up, Event::KEY_Up},               {Qt::Key_Down, Event::KEY_Down},
      {Qt::Key_Shift, Event::KEY_Shift_L},       {Qt::Key_Control, Event::KEY_Control_L},
      {Qt::Key_Alt, Event::KEY_Alt_L},           {Qt::Key_Meta, Event::KEY_Meta_L},
  };
  for (const KeyPair& pair : kKeys)
    if (event.key() == pair.qt) return pair.osg;
  if (event.key() >= Qt::Key_F1 && event.key() <= Qt::Key_F12) return Event::KEY_F1 + (event.key() - Qt::Key_F1);
  const QString text = event.text();
  // Checking the text before the letter range makes Shift+A give 'A' here, while
  // unmodifiedKeySymbol gives 'a'.
  if (!text.isEmpty() && text[0].isPrint()) return text[0].unicode();
  if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) return 'a' + (event.key() - Qt::Key_A);
  // Codes under 0x100 pass through unchanged; larger unmatched codes become 0.
  return event.key() < 0x100 ? event.key() : 0;
}

// The key without Shift: letters in lower case.
int unmodifiedKeySymbol(const QKeyEvent& event) {
  if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) return 'a' + (event.key() - Qt::Key_A);
  return keySymbol(event);
}

}  // namespace

void InitExtensions::operator()(osg::RenderInfo& renderInfo) const {
  if (!extensionsPending) return;
  // This runs as the main camera's pre-draw callback; without a state, context id 0 is checked.
  const unsigned contextId = renderInfo.getState() ? renderInfo.getState()->getContextID() : 0;
  getGlobals()->checkGLExtensions(contextId);
  extensionsPending = false;
}

void resetExtensionCheckForTests() { extensionsPending = true; }

bool viewerFrameRunning() { return frameRunning; }

// --- ViewerGLWidget ------------------------------------------------------------------

ViewerGLWidget::ViewerGLWidget(ViewerWidget& viewer) : QOpenGLWidget(&viewer), viewer_(viewer) {
  // The surface format takes the depth, stencil, alpha and sample sizes from the traits built in
  // createMainCamera, so the embedded window and Qt's context agree. Samples count only when
  // sampleBuffers is set.
  const osg::GraphicsContext::Traits* traits = viewer_.graphicsWindow->getTraits();
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(2, 1);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setDepthBufferSize(static_cast<int>(traits->depth));
  format.setStencilBufferSize(static_cast<int>(traits->stencil));
  format.setAlphaBufferSize(static_cast<int>(traits->alpha));
  format.setSamples(traits->sampleBuffers ? static_cast<int>(traits->samples) : 0);
  setFormat(format);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);  // tools follow the mouse without a button held
  // prepareMouseEvent flips Qt's downward y, so the event state is told that y grows upward.
  viewer_.graphicsWindow->getEventQueue()->getCurrentEventState()->setMouseYOrientation(
      osgGA::GUIEventAdapter::Y_INCREASING_UPWARDS);
}

ViewerGLWidget::~ViewerGLWidget() {
  // The context goes with the base class; its objects must go first, while
  // this object can still reach the viewer.
  if (QOpenGLContext* glContext = context()) disconnect(glContext, nullptr, this, nullptr);
  releaseGLObjects(false);
}

void ViewerGLWidget::initializeGL() {
  // A direct connection runs the release while the old context can still be made current.
  // `forNewContext` is true because another context can follow for this widget.
  connect(
      context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseGLObjects(true); }, Qt::DirectConnection);
}

void ViewerGLWidget::releaseGLObjects(bool forNewContext) {
  osgViewer::GraphicsWindowEmbedded* window = viewer_.graphicsWindow.get();
  // This returns early without a window, a state or a Qt context.
  if (!window || !window->getState() || !context()) return;
  // A context that never drew a frame holds no objects of ours, and the
  // state's OpenGL entry points for it were never looked up; nor were they
  // when the library found no usable context while drawing.
  if (!drewInContext_) return;
  osg::State* state = window->getState();
  const osg::GLExtensions* extensions = state->get<osg::GLExtensions>();
  if (!extensions || extensions->glVersion <= 0) {
    // Cleared so later calls return early until paintGL draws again.
    drewInContext_ = false;
    return;
  }
  makeCurrent();
  // The cameras release their own objects first; then everything left for this context id is
  // deleted, all with the context current.
  for (osg::Camera* camera : window->getCameras()) camera->releaseGLObjects(state);
  osg::deleteAllGLObjects(state->getContextID());
  if (forNewContext) {
    // The next context starts from OpenGL's defaults: forget what was
    // applied and which vertex arrays were enabled in this one.
    state->setCurrentToGlobalVertexArrayState();
    state->disableAllVertexArrays();
    state->getCurrentVertexArrayState()->resetBufferObjectPointers();
    state->reset();
    // Cleared so a release before the next paint does nothing.
    drewInContext_ = false;
  }
  doneCurrent();
}

void ViewerGLWidget::resizeGL(int width, int height) {
  const qreal ratio = devicePixelRatioF();
  // Qt gives logical pixels, and the window gets rounded device pixels. For example, at a ratio of
  // 1.5 a width of 801 gives 1201.5 + 0.5, which truncates to 1202.
  const int deviceWidth = static_cast<int>(width * ratio + 0.5);
  const int deviceHeight = static_cast<int>(height * ratio + 0.5);
  viewer_.graphicsWindow->getEventQueue()->windowResize(0, 0, deviceWidth, deviceHeight);
  viewer_.graphicsWindow->resized(0, 0, deviceWidth, deviceHeight);
}

void ViewerGLWidget::paintGL() {
  // Set before every frame so drawing goes into the widget's own framebuffer object.
  viewer_.graphicsWindow->setDefaultFboId(defaultFramebufferObject());
  viewer_.renderFrame();
  drewInContext_ = true;
}

osg::Vec2 ViewerGLWidget::prepareMouseEvent(const QPointF& position, Qt::KeyboardModifiers modifiers) {
  osgGA::EventQueue* queue = viewer_.graphicsWindow->getEventQueue();
  // The mask is set before the caller queues the event, so the event carries the current
  // modifiers.
  queue->getCurrentEventState()->setModKeyMask(modifierMask(modifiers));
  const qreal ratio = devicePixelRatioF();
  // For example, at a ratio of 2 in a 300-high widget, (10, 50) becomes (20, 500).
  return osg::Vec2(static_cast<float>(position.x() * ratio),
                   static_cast<float>((height() - position.y()) * ratio));
}

void ViewerGLWidget::mousePressEvent(QMouseEvent* event) {
  const osg::Vec2 at = prepareMouseEvent(event->position(), event->modifiers());
  viewer_.graphicsWindow->getEventQueue()->mouseButtonPress(at.x(), at.y(), buttonNumber(event->button()));
}

void ViewerGLWidget::mouseReleaseEvent(QMouseEvent* event) {
  const osg::Vec2 at = prepareMouseEvent(event->position(), event->modifiers());
  viewer_.graphicsWindow->getEventQueue()->mouseButtonRelease(at.x(), at.y(), buttonNumber(event->button()));
}

void ViewerGLWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  const osg::Vec2 at = prepareMouseEvent(event->position(), event->modifiers());
  viewer_.graphicsWindow->getEventQueue()->mouseDoubleButtonPress(at.x(), at.y(), buttonNumber(event->button()));
}

void ViewerGLWidget::mouseMoveEvent(QMouseEvent* event) {
  const osg::Vec2 at = prepareMouseEvent(event->position(), event->modifiers());
  viewer_.graphicsWindow->getEventQueue()->mouseMotion(at.x(), at.y());
}

void ViewerGLWidget::wheelEvent(QWheelEvent* event) {
  // Called only to set the modifier mask; its position result is not used.
  prepareMouseEvent(event->position(), event->modifiers());
  const QPoint delta = event->angleDelta();
  using Event = osgGA::GUIEventAdapter;
  Event::ScrollingMotion motion = Event::SCROLL_NONE;
  // Vertical scrolling wins when both axes move. Only the direction is kept, so a delta of 120 and
  // one of 3 both make one scroll event.
  if (delta.y() != 0)
    motion = delta.y() > 0 ? Event::SCROLL_UP : Event::SCROLL_DOWN;
  else if (delta.x() != 0)
    motion = delta.x() > 0 ? Event::SCROLL_LEFT : Event::SCROLL_RIGHT;
  if (motion != Event::SCROLL_NONE) viewer_.graphicsWindow->getEventQueue()->mouseScroll(motion);
}

void ViewerGLWidget::keyPressEvent(QKeyEvent* event) {
  // Auto-repeats leave the space state alone, so holding the bar sets it once.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) setSpaceBarDown(true);
  osgGA::EventQueue* queue = viewer_.graphicsWindow->getEventQueue();
  queue->getCurrentEventState()->setModKeyMask(modifierMask(event->modifiers()));
  queue->keyPress(keySymbol(*event), unmodifiedKeySymbol(*event));
}

void ViewerGLWidget::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) setSpaceBarDown(false);
  osgGA::EventQueue* queue = viewer_.graphicsWindow->getEventQueue();
  queue->getCurrentEventState()->setModKeyMask(modifierMask(event->modifiers()));
  queue->keyRelease(keySymbol(*event), unmodifiedKeySymbol(*event));
}

void ViewerGLWidget::focusOutEvent(QFocusEvent* event) {
  // Without this, a release while another widget has focus would leave the space bar down.
  setSpaceBarDown(false);
  QOpenGLWidget::focusOutEvent(event);
}

// --- ViewerWidget --------------------------------------------------------------------

ViewerWidget::ViewerWidget(QWidget* parent, osgViewer::ViewerBase::ThreadingModel threadingModel)
    : QWidget(parent, Qt::WindowFlags()) {
  setMinimumSize(400, 300);
  setThreadingModel(threadingModel);
  // Keys belong to the tools and the program: Escape ends no frame loop,
  // and a window-close event from the library closes nothing.
  setKeyEventSetsDone(0);
  setQuitEventSetsDone(false);

  Globals* globals = getGlobals();
  // 50×50 is only the start size; the real size comes through resizeGL.
  osg::Camera* camera = createMainCamera(0, 0, 50, 50, "", false);
  globals->mainCamera = camera;
  // The first draw, with the context current, runs the extension check.
  camera->setPreDrawCallback(new InitExtensions);
  QWidget* glView = createView(camera, globals->rootGroup.get());

  auto* layout = new QGridLayout;
  layout->setContentsMargins(0, 1, 0, 0);
  layout->addWidget(glView, 0, 0);
  setLayout(layout);

  // The signals are split by signature, since each brace list must hold pointers of one type. Each
  // change only asks for a frame.
  for (auto signal : {&Globals::layersChanged, &Globals::batchesChanged, &Globals::reprojectionErrorsChanged,
                      &Globals::selectionChanged})
    connect(globals, signal, this, [] { requestViewFrame(); });
  for (auto signal : {&Globals::currentCameraChanged, &Globals::currentLayerChanged, &Globals::layerVisibleChanged})
    connect(globals, signal, this, [] { requestViewFrame(); });
  // The application-wide filter sees input to any widget, so activity anywhere, such as a
  // shortcut, marks a frame as wanted.
  qApp->installEventFilter(this);

  // A tick asks for a repaint of the OpenGL surface, which renders one
  // frame, only when a frame was asked for; the tick itself never renders.
  connect(&frameTimer, &QTimer::timeout, this, [this] {
    if (takeFrameWanted()) glWidget_->update();
  });
  // 17 ms gives about 59 ticks a second.
  frameTimer.start(17);
}

bool ViewerWidget::takeFrameWanted() {
  bool wanted = takeViewFrameRequest();
  // `exchange` stands left of `||`, so both one-shot flags are cleared on every call and each
  // causes at most one repaint.
  wanted = std::exchange(inputSeen_, false) || wanted;
  // Before createView there is no view, so only the two flags count.
  if (!view) return wanted;
  return wanted || _requestRedraw || _requestContinousUpdate || !graphicsWindow->getEventQueue()->empty() ||
         cameraPoseStale() || sceneNeedsUpdate();
}

void ViewerWidget::renderFrame() {
  frameRunning = true;
  frame();
  frameRunning = false;
  // What a handler asked for while events were handled is in this frame;
  // continuous updates stay until their manipulator ends them.
  _requestRedraw = false;
}

bool ViewerWidget::cameraPoseStale() const {
  const osgGA::CameraManipulator* manipulator = view->getCameraManipulator();
  // A manipulator whose inverse matrix differs from the camera's view matrix has a pose that the
  // next frame's update has yet to apply.
  return manipulator && manipulator->getInverseMatrix() != view->getCamera()->getViewMatrix();
}

bool ViewerWidget::sceneNeedsUpdate() const {
  const auto needsUpdate = [](const osg::Node* node) {
    return node && (node->getUpdateCallback() || node->getNumChildrenRequiringUpdateTraversal() > 0);
  };
  // Update callbacks anywhere under the main camera, the scene root or a slave camera (the overlay
  // too) keep frames coming.
  if (needsUpdate(view->getCamera()) || needsUpdate(view->getSceneData())) return true;
  for (unsigned i = 0; i < view->getNumSlaves(); ++i)
    if (needsUpdate(view->getSlave(i)._camera.get())) return true;
  const osgDB::DatabasePager* pager = view->getDatabasePager();
  // Pending merges or loads of the database pager also need frames.
  return pager && (pager->requiresUpdateSceneGraph() || pager->getRequestsInProgress());
}

bool ViewerWidget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::WindowActivate:
      // Input is only noted here, never consumed.
      inputSeen_ = true;
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

ViewerWidget::~ViewerWidget() {
  // The timer stops first so no tick repaints during teardown.
  frameTimer.stop();
  // The OpenGL surface and its context go while the viewer still lives.
  delete glWidget_;
  glWidget_ = nullptr;
  Globals* globals = getGlobals();
  // The Globals overlay pointer is cleared only when it is a slave of this view.
  if (view && globals->overlayCamera && view->findSlaveIndexForCamera(globals->overlayCamera) <
                                            view->getNumSlaves())
    globals->overlayCamera = nullptr;
}

osg::Camera* ViewerWidget::createMainCamera(int x, int y, int width, int height, const std::string& name,
                                            bool windowDecoration) {
  osg::DisplaySettings* settings = osg::DisplaySettings::instance().get();
  osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits(settings);
  traits->windowName = name;
  traits->windowDecoration = windowDecoration;
  traits->x = x;
  traits->y = y;
  traits->width = width;
  traits->height = height;
  traits->doubleBuffer = true;
  traits->alpha = settings->getMinimumNumAlphaBits();
  traits->stencil = settings->getMinimumNumStencilBits();
  // sampleBuffers is 1 only when the display settings enable multisampling; ViewerGLWidget reads
  // these traits for its surface format.
  traits->sampleBuffers = settings->getMultiSamples() ? 1 : 0;
  traits->samples = settings->getNumMultiSamples();

  osg::ref_ptr<osg::Camera> camera = new osg::Camera;
  // The state a view's own camera starts with (depth test, a material that
  // takes the vertex colours for ambient and diffuse), which the camera
  // replacing it must carry too.
  camera->getOrCreateStateSet()->setGlobalDefaults();
  graphicsWindow = new osgViewer::GraphicsWindowEmbedded(traits.get());
  camera->setGraphicsContext(graphicsWindow.get());
  const osg::Vec4ub& background = getGlobals()->backgroundColor;
  // The background bytes are scaled to 0–1: 255 gives 1.0 and 128 gives about 0.502.
  camera->setClearColor(osg::Vec4(background.r() / 255.0f, background.g() / 255.0f, background.b() / 255.0f,
                                  background.a() / 255.0f));
  camera->setViewport(new osg::Viewport(0, 0, width, height));
  // A 30° vertical field, the aspect of the start size, and near and far planes at 1 and 10000.
  camera->setProjectionMatrixAsPerspective(30.0, static_cast<double>(width) / static_cast<double>(height), 1.0,
                                           10000.0);
  // release() hands out the camera without deleting it. view->setCamera in createView takes the
  // lasting reference.
  return camera.release();
}

QWidget* ViewerWidget::createView(osg::Camera* camera, osg::Node* scene) {
  view = new osgViewer::View;
  view->setCamera(camera);
  addView(view.get());
  // Without a scene the program exits with status 1.
  if (!scene) std::exit(1);

  const osg::GraphicsContext::Traits* traits = graphicsWindow->getTraits();
  osg::ref_ptr<Camera2d> overlay = new Camera2d;
  getGlobals()->overlayCamera = overlay.get();
  overlay->setGraphicsContext(graphicsWindow.get());
  overlay->setViewport(new osg::Viewport(0, 0, traits->width, traits->height));
  // false makes the overlay draw its own children rather than the view's scene.
  view->addSlave(overlay.get(), false);
  view->setSceneData(scene);

  // Made last because its constructor reads `graphicsWindow`'s traits and event queue.
  glWidget_ = new ViewerGLWidget(*this);
  return glWidget_;
}

#pragma once
// The 3D view: a widget that is also a composite viewer with exactly one
// view. Its content is an OpenGL widget (OpenGL 2.1, compatibility profile)
// into which the scene-graph library draws through an embedded graphics
// window: every repaint of the OpenGL widget runs one frame of the viewer
// (event handling, update, cull, draw).
//
// A 17 ms timer asks for a repaint only when something asked for a frame
// since the last one, so a view that shows nothing new costs no processor
// time. A frame is asked for by: input to the view (queued for the
// viewer's handlers); any key, mouse-button, wheel or shortcut input
// elsewhere in the program and the activation of a window (commands change
// the scene in many ways; a closed dialog's command has run by then); a
// handler or manipulator asking the view for a redraw or for continuous
// updates (a camera animation or throw); a manipulator pose the camera does
// not have yet (a camera moved from a menu); update callbacks in the scene
// or the overlay; the controller's layer, batch, camera and selection
// signals; and requestViewFrame() (layers/ViewFrameRequest.h) from code
// that changes what is shown. Qt's own repaints (showing, resizing,
// exposing, grabbing) render too.
//
// Building it creates the main camera (Globals::mainCamera), which shows the
// controller's scene root, and the 2-D overlay camera (Globals::overlayCamera).
// The first draw of the main camera in the program's run checks the OpenGL
// capabilities (Globals::checkGLExtensions), once.
//
// Qt's mouse, wheel and key input reaches the graphics window's event queue
// in device pixels with the origin at the bottom left (y up), which is what
// the tools and manipulators read. A Space press that is not an auto-repeat
// marks the space bar as held until its release or the loss of focus
// (spaceBarDown(), ToolBase.h).
//
// When Qt re-creates the OpenGL context (the widget moved to another
// window), the scene's OpenGL objects are released with the old context and
// built again in the new one.
//
// GUI thread only.

#include <QOpenGLWidget>
#include <QTimer>
#include <QWidget>

#include <osg/Camera>
#include <osgViewer/CompositeViewer>
#include <osgViewer/GraphicsWindow>
#include <osgViewer/View>

#include <string>

class ViewerWidget;

// The OpenGL surface of the viewer widget.
class ViewerGLWidget : public QOpenGLWidget {
  Q_OBJECT

 public:
  explicit ViewerGLWidget(ViewerWidget& viewer);
  ~ViewerGLWidget() override;

 protected:
  void initializeGL() override;
  void resizeGL(int width, int height) override;
  void paintGL() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Releases every OpenGL object of the viewer's cameras and their scenes
  // while the old context is still current; for a new context, the
  // library's record of the OpenGL state starts afresh too.
  void releaseGLObjects(bool forNewContext);
  // Sets the event state's modifier mask from Qt's and returns the
  // position in device pixels, y up.
  osg::Vec2 prepareMouseEvent(const QPointF& position, Qt::KeyboardModifiers modifiers);

  ViewerWidget& viewer_;
  bool drewInContext_ = false;  // a frame was drawn in the current context
};

class ViewerWidget : public QWidget, public osgViewer::CompositeViewer {
  Q_OBJECT

 public:
  ViewerWidget(QWidget* parent, osgViewer::ViewerBase::ThreadingModel threadingModel);
  ~ViewerWidget() override;

  // The graphics window (traits from the display settings, double
  // buffered) and the main camera drawing into it: clear colour the
  // background colour setting, viewport (0, 0, width, height), perspective
  // of 30 degrees vertically, aspect width / height, near 1, far 10000.
  osg::Camera* createMainCamera(int x, int y, int width, int height, const std::string& name,
                                bool windowDecoration);
  // The view with `camera` as its master camera and `scene` as its scene,
  // the overlay camera as a slave drawing only its own children; returns the
  // OpenGL widget. A null scene ends the program with status 1.
  QWidget* createView(osg::Camera* camera, osg::Node* scene);

  osgViewer::View* getView() const { return view.get(); }
  ViewerGLWidget* glWidget() const { return glWidget_; }

  QTimer frameTimer;
  osg::ref_ptr<osgViewer::View> view;
  osg::ref_ptr<osgViewer::GraphicsWindowEmbedded> graphicsWindow;

 protected:
  // Input anywhere in the program asks for a frame; never consumes it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class ViewerGLWidget;
  // Whether this tick of the timer asks for a repaint (see above); takes
  // the requests made so far.
  bool takeFrameWanted();
  // One frame of the viewer; then the library's redraw request is met.
  void renderFrame();
  // The scene or the overlay holds update callbacks, or the pager has work.
  bool sceneNeedsUpdate() const;
  // The installed manipulator's pose is not the camera's yet.
  bool cameraPoseStale() const;

  ViewerGLWidget* glWidget_ = nullptr;
  bool inputSeen_ = false;
};

// The pre-draw callback of the main camera that runs the controller's
// capability check at the first draw in the program's run (with the drawing
// context's ID) and never again, for any context.
class InitExtensions : public osg::Camera::DrawCallback {
 public:
  void operator()(osg::RenderInfo& renderInfo) const override;
};

// Lets the next draw run the capability check again. Tests only.
void resetExtensionCheckForTests();

// True while a viewer frame runs (the log view then repaints later instead
// of at once: a repaint inside a repaint is refused).
bool viewerFrameRunning();

/*
 * Display settings of Globals: point size, line width, background and ruler colours, and the use
 * of vertex buffers. Size and width values reach the shared render attributes through
 * updatePointSize and updateLineWidth, which also ask for a new frame. Colour changes are written
 * to the user settings and synced at once.
 */
#include "controller/Globals.h"

#include "controller/UserSettings.h"
#include "core/Log.h"
#include "layers/Layer.h"
#include "layers/ViewFrameRequest.h"

#include <QSettings>

void Globals::incrementCurrentPointSizeByOne() { pointSize.incrementByOne(); }

void Globals::decrementCurrentPointSizeByOne() { pointSize.decrementByOne(); }

void Globals::incrementLineWidthByOne() { lineWidth.incrementByOne(); }

void Globals::decrementLineWidthByOne() { lineWidth.decrementByOne(); }

void Globals::updatePointSize() {
  pointSizeAttribute->setSize(pointSize.value());
  requestViewFrame();
}

void Globals::updateLineWidth() {
  lineWidthAttribute->setWidth(lineWidth.value());
  requestViewFrame();
}

// The current layer gets the wheel step first, with the current display item. Only when it
// declines does the step change the point size, e.g. size 3 and step 1 give 4.
void Globals::handleMouseWheel(float step) {
  if (const std::shared_ptr<Layer> layer = getCurrentLayer())
    if (layer->handleMouseWheel(currentDisplayItemIndex, step)) return;
  pointSize.set(pointSize.value() + step);
}

void Globals::setBackgroundColor(osg::Vec4ub color) {
  backgroundColor = color;
  osg::ref_ptr<osg::Camera> camera;
  // The clear colour is set only while the main camera still exists, with each channel scaled from
  // 0–255 to 0–1.
  if (mainCamera.lock(camera))
    camera->setClearColor(osg::Vec4(color.r() / 255.0f, color.g() / 255.0f, color.b() / 255.0f, color.a() / 255.0f));
  requestViewFrame();
  std::unique_ptr<QSettings> settings = openUserSettings();
  settings->setValue("BackgroundColor", colorText(color));
  settings->sync();
}

void Globals::setRulerColor(osg::Vec4ub color) {
  rulerColor = color;
  std::unique_ptr<QSettings> settings = openUserSettings();
  settings->setValue("RulerColor", colorText(color));
  settings->sync();
}

void Globals::hideSelectionUpdated(bool hide) {
  for (const std::shared_ptr<Layer>& layer : layers)
    if (layer) layer->hideSelectionUpdated(hide);
}

void Globals::checkGLExtensions(unsigned contextId) {
  // Vertex buffers stay on only when a support test is installed and reports support for this
  // context; a missing test counts as no support.
  if (enableVertexBuffers.value() && !(vertexBuffersSupported && vertexBuffersSupported(contextId))) {
    LOG_INFO("Vertex buffer objects not supported");
    enableVertexBuffers.set(false);
  }
  LOG_INFO("Using vertex buffer objects: " << (enableVertexBuffers.value() ? "Yes" : "No"));
}

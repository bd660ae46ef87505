/*
 * Sets up the fixed state of the overlay camera and maps window pixels back to overlay coordinates
 * by inverting projection followed by viewport.
 */
#include "controller/Camera2d.h"

#include <osg/Matrixd>
#include <osg/Viewport>

Camera2d::Camera2d() {
  setProjectionMatrix(osg::Matrixd::ortho2D(-1, 1, -1, 1));
  setReferenceFrame(osg::Transform::ABSOLUTE_RF);
  setViewMatrix(osg::Matrixd::identity());
  setClearMask(GL_DEPTH_BUFFER_BIT);
  setRenderOrder(osg::Camera::POST_RENDER, 0);
  setAllowEventFocus(false);
}

osg::Vec2d Camera2d::windowToCamera(double x, double y) const {
  osg::Matrixd overlayToWindow = getProjectionMatrix();
  // Vectors are rows here, so postMult applies the viewport after the projection, and the inverse
  // undoes the viewport first.
  if (const osg::Viewport* viewport = getViewport()) overlayToWindow.postMult(viewport->computeWindowMatrix());
  const osg::Vec3d overlay = osg::Vec3d(x, y, 0) * osg::Matrixd::inverse(overlayToWindow);
  return osg::Vec2d(float(overlay.x()), float(overlay.y()));
}

// Turning window positions into scene points, rays and matrices over the
// main and overlay cameras.

#include "controller/Globals.h"

#include "controller/Camera2d.h"
#include "layers/Layer.h"
#include "layers/LayerSimpleGeometry.h"

#include <osg/Transform>
#include <osg/Viewport>
#include <osgUtil/LineSegmentIntersector>

#include <limits>

namespace {

// Without a viewport the unit conversions take a view this high.
constexpr float kDefaultViewportHeight = 800.0f;

// The local-to-world matrix of the path without its last node (cameras on
// the path ignored); identity for fewer than two nodes.
osg::Matrixd parentLocalToWorld(const osg::NodePath& path) {
  if (path.size() < 2) return osg::Matrixd::identity();
  return osg::computeLocalToWorld(osg::NodePath(path.begin(), path.end() - 1));
}

osg::Matrixd modelViewProjectionOf(const osg::Camera& camera, const osg::NodePath& path) {
  osg::Matrixd matrix = parentLocalToWorld(path);
  matrix.postMult(camera.getViewMatrix());
  matrix.postMult(camera.getProjectionMatrix());
  if (const osg::Viewport* viewport = camera.getViewport()) matrix.postMult(viewport->computeWindowMatrix());
  return matrix;
}

float viewportHeightOf(osgViewer::View* view) {
  const osg::Camera* camera = view ? view->getCamera() : nullptr;
  const osg::Viewport* viewport = camera ? camera->getViewport() : nullptr;
  return viewport ? float(viewport->height()) : kDefaultViewportHeight;
}

// The view's camera that contains the window position, with the position in
// its own window (x, y); without one (also a view without a window) the
// view's master camera with the position as it is.
const osg::Camera* viewCameraAt(const osgViewer::View& view, const osg::Vec2& position, float& x, float& y) {
  if (const osg::Camera* camera = view.getCameraContainingPosition(position.x(), position.y(), x, y)) return camera;
  x = position.x();
  y = position.y();
  return view.getCamera();
}

}  // namespace

osg::NodePath Globals::getSceneNodePath() const { return osg::NodePath{rootGroup.get(), sceneGroup.get()}; }

osg::Matrixd Globals::getModelViewProjectionMatrix(osg::NodePath path) const {
  osg::ref_ptr<osg::Camera> camera;
  if (!mainCamera.lock(camera)) return parentLocalToWorld(path);
  return modelViewProjectionOf(*camera, path);
}

osg::Matrixd Globals::getInverseModelViewProjectionMatrix(osg::NodePath path) const {
  return osg::Matrixd::inverse(getModelViewProjectionMatrix(path));
}

osg::Matrixd Globals::getWorldToOverlayMatrix() const {
  osg::ref_ptr<osg::Camera> camera;
  if (!mainCamera.lock(camera) || !overlayCamera) return osg::Matrixd::identity();
  return camera->getViewMatrix() * camera->getProjectionMatrix() *
         osg::Matrixd::inverse(overlayCamera->getProjectionMatrix());
}

bool Globals::getClickRay(osg::NodePath path, osgViewer::View* view, osg::Vec2 position, osg::Vec3d& start,
                          osg::Vec3d& end) const {
  if (!view || !view->getCamera() || path.empty()) return false;
  float localX = position.x();
  float localY = position.y();
  const osg::Camera* camera = viewCameraAt(*view, position, localX, localY);
  const osg::Matrixd inverse = osg::Matrixd::inverse(modelViewProjectionOf(*camera, path));
  start = osg::Vec3d(localX, localY, -1.0) * inverse;
  end = osg::Vec3d(localX, localY, 1.0) * inverse;
  return true;
}

float Globals::getPointRadiusInViewUnits(osgViewer::View* view) const {
  return (pointSize.value() * 0.5f) / (viewportHeightOf(view) * 0.5f);
}

float Globals::getPickToleranceInViewUnits(osgViewer::View* view) const {
  return pickTolerance.value() / (viewportHeightOf(view) * 0.5f);
}

bool Globals::findScenePointAtScreenPos(osgViewer::View* view, osg::Vec2 position, osg::Vec3& outputPoint) {
  if (!overlayCamera) return false;
  // The last layer that finds something gives the point. When the list ends
  // in visible meshes, the last of them that the ray hits decides without
  // the layers before it, whose depths are of no further use here; the meshes
  // that it misses need no second look.
  size_t searched = layers.size();
  for (; searched > 0; --searched) {
    Layer& layer = *layers[searched - 1];
    if (!layer.isVisible()) continue;
    if (!isMeshLayer(layer)) break;
    if (pickMesh(layer, view, position, outputPoint)) return true;
  }
  float bestDepth = std::numeric_limits<float>::max();
  const float pointRadius = getPointRadiusInViewUnits(view);
  if (pickLayers(searched, view, position, outputPoint, pointRadius * pointRadius, bestDepth)) return true;
  const float tolerance = getPickToleranceInViewUnits(view);
  return pickLayers(searched, view, position, outputPoint, tolerance * tolerance, bestDepth);
}

bool Globals::findScenePointAtScreenPos(osgViewer::View* view, osg::Vec2 position, osg::Vec3& outputPoint,
                                        float closenessSquared, float& bestDepth) {
  if (!overlayCamera) return false;
  return pickLayers(layers.size(), view, position, outputPoint, closenessSquared, bestDepth);
}

bool Globals::isMeshLayer(const Layer& layer) {
  const auto* geometry = dynamic_cast<const LayerSimpleGeometry*>(&layer);
  return geometry && geometry->hasTriangles();
}

bool Globals::pickMesh(const Layer& layer, osgViewer::View* view, const osg::Vec2& position, osg::Vec3& outputPoint) {
  osg::NodePath path = getSceneNodePath();
  path.push_back(layer.getNode());
  return findScenePointAtScreenPos(path, view, position, outputPoint);
}

bool Globals::pickLayers(size_t layerCount, osgViewer::View* view, const osg::Vec2& position,
                         osg::Vec3& outputPoint, float closenessSquared, float& bestDepth) {
  const osg::Vec2d overlay = overlayCamera->windowToCamera(position.x(), position.y());
  const osg::Vec2 overlayPoint(float(overlay.x()), float(overlay.y()));
  const bool ignoreSelected = hideSelection.value();
  bool found = false;
  for (size_t i = 0; i < layerCount && i < layers.size(); ++i) {
    Layer& layer = *layers[i];
    if (!layer.isVisible()) continue;
    if (isMeshLayer(layer)) {
      if (pickMesh(layer, view, position, outputPoint)) found = true;
    } else if (layer.findScenePointAtScreenPos(overlayPoint, outputPoint, closenessSquared, bestDepth,
                                               ignoreSelected)) {
      found = true;
    }
  }
  return found;
}

bool Globals::findScenePointAtScreenPos(osg::NodePath path, osgViewer::View* view, osg::Vec2 position,
                                        osg::Vec3& outputPoint) {
  if (!view || !view->getCamera() || path.empty()) return false;
  float localX = position.x();
  float localY = position.y();
  const osg::Camera* camera = viewCameraAt(*view, position, localX, localY);
  osgUtil::LineSegmentIntersector::Intersections intersections;
  const osgUtil::Intersector::CoordinateFrame frame =
      camera->getViewport() ? osgUtil::Intersector::WINDOW : osgUtil::Intersector::PROJECTION;
  if (!view->computeIntersections(camera, frame, localX, localY, path, intersections, ~0u)) return false;
  // Sorted from the nearest to the farthest.
  for (const osgUtil::LineSegmentIntersector::Intersection& hit : intersections) {
    if (!hit.drawable) continue;
    osg::Vec3d point = hit.localIntersectionPoint;
    if (hit.matrix.valid()) point = point * (*hit.matrix);
    outputPoint = osg::Vec3(point);
    return true;
  }
  return false;
}

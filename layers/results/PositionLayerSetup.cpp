/*
 * Helpers shared by the position layers: they attach a point-size attribute tied to the host's
 * setting and the controller's camera signal, turn a world position into a float vertex, and hand
 * out a layer's colour array only when its size matches the vertices and selection flags.
 */
#include "layers/results/PositionLayerSetup.h"

#include "core/Log.h"
#include "core/SignaledValues.h"
#include "layers/SelectableGeometry.h"
#include "layers/LayerModelHost.h"
#include "layers/results/ResultLayersHost.h"
#include "pointcloud/PointCloudHost.h"

#include <osg/Node>
#include <osg/Point>
#include <osg/StateSet>

osg::Point* attachPointSize(osg::Node& node, QObject& layer) {
  SignaledFloat& pointSize = resultLayersHost().pointSize();
  // The ref_ptrs hold point and state set until the state set and node take their own references;
  // the returned raw pointer stays valid while the node keeps the state set.
  osg::ref_ptr<osg::Point> point = new osg::Point(pointSize.value());
  osg::ref_ptr<osg::StateSet> stateSet = new osg::StateSet;
  stateSet->setAttribute(point.get());
  node.setStateSet(stateSet.get());
  QObject::connect(&pointSize, SIGNAL(valueChanged(float)), &layer, SLOT(updatePointSize()));
  // Without a controller no camera signal is connected, so colours then change only through other
  // calls.
  if (QObject* controller = resultLayersHost().controllerObject())
    QObject::connect(controller, SIGNAL(currentCameraChanged(int)), &layer, SLOT(updateDisplayedColors()));
  return point.get();
}

osg::Vec3 positionToVertex(const Eigen::Vector3d& position) {
  // The offset is subtracted in double before narrowing to float, so large world coordinates keep
  // precision near the origin.
  const Eigen::Vector3d p = pointCloudHost().offsetToOrigin() ? Eigen::Vector3d(position - globalOffsetOrZero()) : position;
  return osg::Vec3(float(p.x()), float(p.y()), float(p.z()));
}

osg::Vec4ubArray* colorsInStep(SelectableGeometry& layer, const char* logPrefix) {
  osg::Vec4ubArray* colors = layer.getColorArray();
  const osg::Vec3Array* vertices = layer.getVertices();
  const size_t colorCount = colors ? colors->size() : 0;
  const size_t vertexCount = vertices ? vertices->size() : 0;
  const size_t flagCount = layer.getSelection().size();
  // All three sizes must agree; a null colour array never passes, even when vertices and flags are
  // empty too.
  if (colors && colorCount == vertexCount && colorCount == flagCount) return colors;
  LOG_ERROR(logPrefix << "Array size mismatch. " << colorCount << " vs " << vertexCount << " vs " << flagCount);
  return nullptr;
}

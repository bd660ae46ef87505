#pragma once
// What the GPS-track and camera-position layers share: the point-size
// attribute of their node, and the rule by which a position of a track or
// log becomes a vertex.

#include <Eigen/Core>
#include <osg/Array>
#include <osg/Vec3>

class QObject;
class SelectableGeometry;
namespace osg {
class Node;
class Point;
}  // namespace osg

// Puts an osg::Point of the host's point size into a new state set of
// `node` (which owns it) and connects the setting's valueChanged(float) to
// `layer`'s updatePointSize() and the controller's currentCameraChanged(int)
// to its updateDisplayedColors(). Returns the attribute.
osg::Point* attachPointSize(osg::Node& node, QObject& layer);

// The position less the world offset when "Offset to origin" is on (zero
// when no offset is set), in single precision.
osg::Vec3 positionToVertex(const Eigen::Vector3d& position);

// The layer's shown colours when it has one per vertex and per selection
// flag; otherwise null, after ERROR "<logPrefix>Array size mismatch. <colours>
// vs <vertices> vs <selection flags>".
osg::Vec4ubArray* colorsInStep(SelectableGeometry& layer, const char* logPrefix);

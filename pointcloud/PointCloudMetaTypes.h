#pragma once
// Meta-types of the argument types of the point layers' slots, registered
// under the names in the slot signatures, so that the caller objects and
// queued calls reach the slots by name.

#include "camera/Bounds.h"
#include "georef/GeographicCoordinateFrame.h"
#include "georef/HeightGridWithNormalAndColor.h"
#include "layers/LayerMetaTypes.h"

#include <QMetaType>


#include <Eigen/Core>
#include <osg/Array>
#include <osg/Vec4ub>
#include <osg/ref_ptr>

#include <memory>
#include <vector>

class LayerSimpleGeometry;
class LayerPointCloud;

Q_DECLARE_METATYPE(osg::ref_ptr<osg::Vec3dArray>)
Q_DECLARE_METATYPE(osg::ref_ptr<osg::Vec4ubArray>)
Q_DECLARE_METATYPE(std::vector<Eigen::Vector3d>)
Q_DECLARE_METATYPE(std::vector<osg::Vec4ub>)
Q_DECLARE_METATYPE(const osg::Vec3Array*)
// The crop's arguments.
Q_DECLARE_METATYPE(std::shared_ptr<LayerPointCloud>)
Q_DECLARE_METATYPE(Bounds)
Q_DECLARE_METATYPE(const Eigen::Vector3d*)
Q_DECLARE_METATYPE(HeightGrid)
Q_DECLARE_METATYPE(HeightGridWithNormalAndColor)
Q_DECLARE_METATYPE(GeographicCoordinateFrame*)
Q_DECLARE_METATYPE(const Bounds*)

// Registers the types above and the layer ones (once; any thread). Every
// point layer's constructor calls it.
void registerPointCloudMetaTypes();

/*
 * Registers the point-cloud slot argument types with Qt's meta-type system, the layer types first.
 * It does this inside a single call_once, so repeated or concurrent calls from layer constructors
 * register them only once.
 */
#include "pointcloud/PointCloudMetaTypes.h"

#include <mutex>

void registerPointCloudMetaTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerLayerMetaTypes();
    // Each name string must match the type's spelling in the slot signatures, since queued and
    // by-name calls look types up by that string.
    qRegisterMetaType<osg::ref_ptr<osg::Vec3dArray>>("osg::ref_ptr<osg::Vec3dArray>");
    qRegisterMetaType<osg::ref_ptr<osg::Vec4ubArray>>("osg::ref_ptr<osg::Vec4ubArray>");
    qRegisterMetaType<std::vector<Eigen::Vector3d>>("std::vector<Eigen::Vector3d>");
    qRegisterMetaType<std::vector<osg::Vec4ub>>("std::vector<osg::Vec4ub>");
    qRegisterMetaType<const osg::Vec3Array*>("const osg::Vec3Array*");
    qRegisterMetaType<std::shared_ptr<LayerPointCloud>>("std::shared_ptr<LayerPointCloud>");
    qRegisterMetaType<Bounds>("Bounds");
    qRegisterMetaType<const Eigen::Vector3d*>("const Eigen::Vector3d*");
    qRegisterMetaType<HeightGrid>("HeightGrid");
    qRegisterMetaType<HeightGridWithNormalAndColor>("HeightGridWithNormalAndColor");
    qRegisterMetaType<GeographicCoordinateFrame*>("GeographicCoordinateFrame*");
    qRegisterMetaType<const Bounds*>("const Bounds*");
  });
}

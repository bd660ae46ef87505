/*
 * Registers the layers' slot argument types with Qt's meta-type system once per process, after the
 * core types, each under the exact name its slot signatures spell.
 */
#include "layers/LayerMetaTypes.h"

#include <mutex>

void registerLayerMetaTypes() {
  static std::once_flag once;
  // std::call_once makes concurrent first callers wait until one of them has finished registering;
  // every later call returns at once.
  std::call_once(once, [] {
    registerCoreMetaTypes();
    qRegisterMetaType<osg::Vec2>("osg::Vec2");
    qRegisterMetaType<osg::Vec3>("osg::Vec3");
    qRegisterMetaType<osg::Vec4ub>("osg::Vec4ub");
    qRegisterMetaType<osg::Matrixd>("osg::Matrixd");
    qRegisterMetaType<osg::ref_ptr<osg::Vec3Array>>("osg::ref_ptr<osg::Vec3Array>");
    qRegisterMetaType<osg::PolygonMode::Mode>("osg::PolygonMode::Mode");
    qRegisterMetaType<Selection::SelectionMode>("Selection::SelectionMode");
    qRegisterMetaType<Eigen::Vector3d>("Eigen::Vector3d");
    qRegisterMetaType<std::shared_ptr<Layer>>("std::shared_ptr<Layer>");
    qRegisterMetaType<LayerSaveTypes>("std::vector<std::pair<QString,std::string>>");
    qRegisterMetaType<std::vector<uint>>("std::vector<uint>");
    qRegisterMetaType<std::vector<bool>>("std::vector<bool>");
  });
}

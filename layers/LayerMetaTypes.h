#pragma once
// Meta-types of the argument types of the layers' slots, which the
// controller's caller objects, the viewer tools and queued calls reach by
// name. Each is registered under the name that appears in the slot
// signatures ("osg::ref_ptr<osg::Vec3Array>", "Selection::SelectionMode",
// "std::shared_ptr<Layer>", ...), so that QMetaObject::invokeMethod finds
// the slot and a queued call can copy the argument.

#include "core/MetaTypes.h"
#include "layers/Selection.h"

#include <QMetaType>
#include <QString>

#include <Eigen/Core>
#include <osg/Array>
#include <osg/Matrixd>
#include <osg/PolygonMode>
#include <osg/Vec2>
#include <osg/Vec3>
#include <osg/Vec4ub>
#include <osg/ref_ptr>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class Layer;

// The (filter text, extension) pairs of the formats a layer can save.
using LayerSaveTypes = std::vector<std::pair<QString, std::string>>;

Q_DECLARE_METATYPE(osg::Vec2)
Q_DECLARE_METATYPE(osg::Vec3)
Q_DECLARE_METATYPE(osg::Vec4ub)
Q_DECLARE_METATYPE(osg::Matrixd)
Q_DECLARE_METATYPE(osg::ref_ptr<osg::Vec3Array>)
Q_DECLARE_METATYPE(osg::PolygonMode::Mode)
Q_DECLARE_METATYPE(Selection::SelectionMode)
Q_DECLARE_METATYPE(Eigen::Vector3d)
Q_DECLARE_METATYPE(std::shared_ptr<Layer>)
Q_DECLARE_METATYPE(LayerSaveTypes)
Q_DECLARE_METATYPE(std::vector<uint>)
Q_DECLARE_METATYPE(std::vector<bool>)

// Registers the types above and the core ones (once; any thread). Every
// layer's constructor calls it.
void registerLayerMetaTypes();

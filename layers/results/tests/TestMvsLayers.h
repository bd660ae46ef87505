#pragma once
// Dense point layers for the tests: direct access to the six arrays, and
// layers built point by point from a table.

#include "layers/results/LayerMvsPoints.h"

#include <osg/Geometry>

#include <array>
#include <memory>
#include <vector>

class TestMvsLayer : public LayerMvsPoints {
 public:
  using LayerMvsPoints::LayerMvsPoints;

  // The patch data of point i.
  void setPatch(size_t i, const std::array<float, 4>& scores, std::vector<unsigned int> viewList,
                std::vector<unsigned int> badViewList) {
    correlation.at(i) = scores[0];
    dScale.at(i) = scores[1];
    aScale.at(i) = scores[2];
    avgScale.at(i) = scores[3];
    views.at(i) = std::move(viewList);
    badViews.at(i) = std::move(badViewList);
  }
  void setModified(bool value) { modified = value; }
  void dropTrueColors() { mBackupColors = nullptr; }
  void dropNormals() { getGeometry()->setNormalArray(nullptr); }
  // The float attribute of that name holding `values` (one per vertex).
  void setFloatAttribute(const std::string& name, std::vector<float> values) {
    addVertexAttribute(name, std::make_shared<MyDynamicTypes::DynamicVectorTemplate<float>>(std::move(values)));
  }
  const std::vector<float>* floatAttribute(const std::string& name) { return findFloatAttribute(name); }
  // The lengths of the six arrays, in declared order.
  std::array<size_t, 6> arrayLengths() const {
    return {correlation.size(), dScale.size(), aScale.size(), avgScale.size(), views.size(), badViews.size()};
  }
};

struct MvsPoint {
  osg::Vec3 position;
  std::array<float, 4> scores{1, 1, 1, 1};
  std::vector<unsigned int> views;
  std::vector<unsigned int> badViews;
};

// A layer (colours and normals, editable, not modified) holding the points
// with normal (0, 0, 1) and colour (10 i, 20, 30, 255).
inline std::unique_ptr<TestMvsLayer> makeMvsLayer(const std::vector<MvsPoint>& points,
                                                  std::shared_ptr<Scene> scene = nullptr, bool editable = true) {
  auto layer = std::make_unique<TestMvsLayer>(std::move(scene), false, editable);
  for (size_t i = 0; i < points.size(); ++i) {
    layer->addVertex(points[i].position, false, osg::Vec4ub(static_cast<unsigned char>(10 * i), 20, 30, 255),
                     osg::Vec3(0, 0, 1));
    layer->setPatch(i, points[i].scores, points[i].views, points[i].badViews);
  }
  layer->setModified(false);
  return layer;
}

// The selection as a list of flags.
inline std::vector<bool> selectionOf(const LayerMvsPoints& layer) { return layer.getSelection(); }

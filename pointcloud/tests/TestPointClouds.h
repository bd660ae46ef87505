/*
 * Test helpers that build point-cloud layers through the layer's public calls and copy their osg
 * arrays into plain vectors for comparison. expectConsistent checks that every per-vertex array
 * agrees in length with the vertices. TestCloud opens the protected modified flag and true-colour
 * array, so tests can reset the one and remove the other. makeCloud builds a known cloud from
 * CloudOptions and always returns it unmodified.
 */
#pragma once
// Point-cloud layers for the tests, built through the public operations,
// and the check of the layer's per-vertex invariant.

#include "pointcloud/LayerPointCloud.h"

#include <gtest/gtest.h>

#include <osg/Geometry>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// Access to the modified flag and to dropping the true colours.
class TestCloud : public LayerPointCloud {
 public:
  using LayerPointCloud::LayerPointCloud;
  // modified and mBackupColors are inherited protected members of LayerPointCloud.
  void setModified(bool value) { modified = value; }
  // After this the layer has no true colours to show or fall back to.
  void dropTrueColors() { mBackupColors = nullptr; }
};

// The field order matters, because tests pass brace lists positionally: {true, false, false, true}
// turns classes on.
struct CloudOptions {
  bool colors = true;
  bool normals = false;
  bool texCoords = false;
  bool classes = false;    // a "Class" attribute, class i % 4 for point i
  bool triangles = false;  // one triangle per three consecutive points
  bool labels = false;     // "L<i>" on every second point
  bool editable = true;
};

// Points (i, 2i, i % 5) with true colours (10 i, 20, 30, 255), unmodified.
inline std::unique_ptr<TestCloud> makeCloud(size_t count, const CloudOptions& options = {}) {
  // texCoords is not a constructor argument; texture coordinates and triangles are created before
  // any vertex is added.
  auto cloud = std::make_unique<TestCloud>(options.colors, options.normals, false, options.editable);
  if (options.texCoords) cloud->getOrCreateTexCoords();
  if (options.triangles) cloud->getOrCreateTriangles();
  for (size_t i = 0; i < count; ++i)
    cloud->addVertex(osg::Vec3(float(i), float(2 * i), float(i % 5)), false,
                     osg::Vec4ub(static_cast<unsigned char>(10 * i), 20, 30, 255), osg::Vec3(0, 0, 1),
                     osg::Vec2(0.5f, 0.5f));
  if (options.classes) {
    auto classes = MyDynamicTypes::makeDynamicVector();
    for (size_t i = 0; i < count; ++i) classes->push_back(static_cast<unsigned char>(i % 4));
    cloud->addVertexAttribute("Class", classes);
  }
  if (options.triangles)
    for (size_t i = 0; i + 2 < count; i += 3) cloud->addTriangle(unsigned(i), unsigned(i + 1), unsigned(i + 2));
  if (options.labels)
    for (size_t i = 0; i < count; i += 2) cloud->addLabel(VertexLabel(int(i), "L" + std::to_string(i)), true, false);
  cloud->updateLabels();
  // Building sets the flag, so it is reset here and every test starts from an unmodified cloud.
  cloud->setModified(false);
  return cloud;
}

// osg arrays holding the listed elements.
inline osg::ref_ptr<osg::Vec3Array> vec3Array(std::initializer_list<osg::Vec3> elements) {
  // The returned ref_ptr takes ownership of the new array.
  return new osg::Vec3Array(elements.begin(), elements.end());
}
inline osg::ref_ptr<osg::Vec3dArray> vec3dArray(std::initializer_list<osg::Vec3d> elements) {
  return new osg::Vec3dArray(elements.begin(), elements.end());
}
inline osg::ref_ptr<osg::Vec4ubArray> vec4ubArray(std::initializer_list<osg::Vec4ub> elements) {
  return new osg::Vec4ubArray(elements.begin(), elements.end());
}
inline osg::ref_ptr<osg::Vec4ubArray> vec4ubArray(size_t count, const osg::Vec4ub& color) {
  osg::ref_ptr<osg::Vec4ubArray> array = new osg::Vec4ubArray;
  array->assign(count, color);
  return array;
}

inline std::vector<osg::Vec3> verticesOf(const LayerSimpleGeometry& layer) {
  const osg::Vec3Array* vertices = layer.getVertices();
  // A missing array reads as an empty vector, here and in the two helpers below.
  return vertices ? std::vector<osg::Vec3>(vertices->begin(), vertices->end()) : std::vector<osg::Vec3>();
}

inline std::vector<osg::Vec4ub> shownColorsOf(const LayerSimpleGeometry& layer) {
  const osg::Vec4ubArray* colors = layer.getColorArray();
  return colors ? std::vector<osg::Vec4ub>(colors->begin(), colors->end()) : std::vector<osg::Vec4ub>();
}

inline std::vector<osg::Vec4ub> trueColorsOf(const LayerPointCloud& layer) {
  const osg::Vec4ubArray* colors = layer.getBackupColors();
  return colors ? std::vector<osg::Vec4ub>(colors->begin(), colors->end()) : std::vector<osg::Vec4ub>();
}

// Every per-vertex array, attribute and the selection hold one entry per
// vertex, the point set is 0 .. n-1, and triangles and labels name
// existing vertices.
inline void expectConsistent(const LayerPointCloud& layer) {
  // ASSERT in a void function returns from this function only; the calling test carries on.
  const osg::Vec3Array* vertices = layer.getVertices();
  ASSERT_NE(vertices, nullptr);
  const size_t n = vertices->size();
  EXPECT_EQ(layer.getSelection().size(), n);
  // Optional arrays are checked only when the layer has them.
  if (const osg::Vec4ubArray* colors = layer.getBackupColors()) {
    EXPECT_EQ(colors->size(), n);
  }
  if (const osg::Vec4ubArray* colors = layer.getColorArray()) {
    EXPECT_EQ(colors->size(), n);
  }
  if (const osg::Vec3Array* normals = layer.getNormals()) {
    EXPECT_EQ(normals->size(), n);
  }
  if (const osg::Vec2Array* texCoords = layer.getTexCoords()) {
    EXPECT_EQ(texCoords->size(), n);
  }
  for (const auto& [name, attribute] : layer.getVertexAttributes().entries())
    EXPECT_EQ(MyDynamicTypes::asDynamicVector(attribute)->size(), n) << name;
  // The point primitive must list exactly 0, 1, ..., n - 1, in order.
  if (const osg::DrawElementsUInt* points = layer.getPrimitiveSet(GL_POINTS)) {
    ASSERT_EQ(points->size(), n);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ((*points)[i], i);
  }
  if (const osg::DrawElementsUInt* triangles = layer.getPrimitiveSet(GL_TRIANGLES)) {
    EXPECT_EQ(triangles->size() % 3, 0u);
    for (unsigned index : *triangles) ASSERT_LT(index, n);
  }
  for (const VertexLabel& label : layer.getLabels()) {
    EXPECT_GE(label.vertexIndex, 0);
    EXPECT_LT(size_t(label.vertexIndex), n);
  }
}

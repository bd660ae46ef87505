/*
 * Tests of LayerSimpleGeometry run through TestGeometryLayer and NodelessGeometryLayer, with no
 * graphics context. They cover the node and arrays a layer builds, how appending vertices and
 * triangles grows the per-vertex arrays, named attributes and index sets, and bounds and world
 * coordinates with a FakeLayerModelHost offset. They also cover planar texture coordinates, which
 * operations set the modified flag, which arrays a dynamic layer marks for upload, and
 * eraseSortedIndices checked against std::remove_if. Most tests build a layer from Options or with
 * TestGeometryLayer::points, change it, then read the results back through the layer's own
 * accessors.
 */
#include "layers/LayerSimpleGeometry.h"

#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/TestLayers.h"

#include <gtest/gtest.h>

#include <osg/BufferObject>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/StateSet>
#include <osg/Texture2D>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>

namespace {

using Options = TestGeometryLayer::Options;

// Reduces a vertex array to its x coordinates. The erase tests give each vertex an x equal to its
// starting index, so this list shows which positions survived.
std::vector<float> xs(const osg::Vec3Array& array) {
  std::vector<float> result;
  for (const osg::Vec3& v : array) result.push_back(v.x());
  return result;
}

// A null set yields an empty vector, so a test can compare the set for a mode that may not exist
// without dereferencing null.
std::vector<unsigned> indices(const osg::DrawElementsUInt* set) {
  return set ? std::vector<unsigned>(set->begin(), set->end()) : std::vector<unsigned>();
}

}  // namespace

// Covers all eight combinations of dynamic, colors and normals. Each fresh layer holds one geode
// with one geometry, an empty vertex array, and colour and normal arrays exactly when asked for.
// It has no texture coordinates and one empty set of the mode given.
TEST(LayerSimpleGeometry, CreateNodeBuildsOneGeometryInAGeode) {
  for (bool dynamic : {false, true}) {
    for (bool colors : {false, true}) {
      for (bool normals : {false, true}) {
        // The trace names the combination, so a failure inside the triple loop can be told apart.
        SCOPED_TRACE(::testing::Message() << "dynamic " << dynamic << " colors " << colors << " normals " << normals);
        // The Options fields are, in order, dynamic, colors, normals and the primitive mode of the
        // first index set.
        TestGeometryLayer layer(Options{dynamic, colors, normals, GL_LINE_STRIP});
        // A newly built layer reports itself modified until something clears the flag.
        EXPECT_TRUE(layer.isModified());
        ASSERT_NE(layer.getNode(), nullptr);
        osg::Geode* geode = layer.getNode()->asGeode();
        ASSERT_NE(geode, nullptr);
        ASSERT_EQ(geode->getNumDrawables(), 1u);
        osg::Geometry* geometry = layer.getGeometry();
        ASSERT_EQ(geometry, geode->getDrawable(0));
        ASSERT_NE(layer.getVertices(), nullptr);
        EXPECT_TRUE(layer.getVertices()->empty());
        EXPECT_EQ(layer.getColorArray() != nullptr, colors);
        EXPECT_EQ(layer.getNormals() != nullptr, normals);
        if (colors) { EXPECT_EQ(layer.getColorArray()->getBinding(), osg::Array::BIND_PER_VERTEX); }
        if (normals) { EXPECT_EQ(layer.getNormals()->getBinding(), osg::Array::BIND_PER_VERTEX); }
        EXPECT_EQ(layer.getTexCoords(), nullptr);
        ASSERT_EQ(geometry->getNumPrimitiveSets(), 1u);
        ASSERT_NE(layer.getPrimitiveSet(GL_LINE_STRIP), nullptr);
        EXPECT_TRUE(layer.getPrimitiveSet(GL_LINE_STRIP)->empty());
        // Only the mode given in Options gets a set; other modes stay null until created on
        // demand.
        EXPECT_EQ(layer.getPrimitiveSet(GL_POINTS), nullptr);
        EXPECT_FALSE(layer.hasTriangles());

        // A static layer draws through a display list and a dynamic one through buffer objects,
        // never both.
        EXPECT_EQ(geometry->getUseDisplayList(), !dynamic);
        EXPECT_EQ(geometry->getUseVertexBufferObjects(), dynamic);
        if (dynamic) {
          const osg::BufferObject* buffer = layer.getVertices()->getBufferObject();
          ASSERT_NE(buffer, nullptr);
          EXPECT_EQ(buffer->getUsage(), 35048u);  // GL_DYNAMIC_DRAW
          // The colour array shares the vertex array's buffer object rather than having its own.
          if (colors) { EXPECT_EQ(layer.getColorArray()->getBufferObject(), buffer); }
        }
      }
    }
  }
}

// A layer without a node has no geometry, so every accessor returns null and every appending call
// does nothing. The flag is cleared first so that any change would show.
TEST(LayerSimpleGeometry, LayerWithoutNode) {
  NodelessGeometryLayer layer;
  layer.setModified(false);
  EXPECT_EQ(layer.getGeometry(), nullptr);
  EXPECT_EQ(layer.getVertices(), nullptr);
  EXPECT_EQ(layer.getVertex(0), nullptr);
  EXPECT_EQ(layer.getColorArray(), nullptr);
  EXPECT_EQ(layer.getNormals(), nullptr);
  EXPECT_EQ(layer.getTexCoords(), nullptr);
  EXPECT_EQ(layer.getPrimitiveSet(GL_POINTS), nullptr);
  EXPECT_EQ(layer.getTexture(), nullptr);
  EXPECT_EQ(layer.getTextureImage(), nullptr);
  EXPECT_FALSE(layer.hasTriangles());

  // The sentinel 7 in each output proves that a failing getBounds writes none of them.
  float minX = 7, maxX = 7, minY = 7, maxY = 7, minZ = 7, maxZ = 7;
  EXPECT_FALSE(layer.getBounds(minX, maxX, minY, maxY, minZ, maxZ));
  for (float value : {minX, maxX, minY, maxY, minZ, maxZ}) EXPECT_EQ(value, 7);
  const Bounds bounds = layer.getBounds2d();
  EXPECT_FALSE(bounds.valid);
  EXPECT_EQ(bounds.minX, 0);
  EXPECT_EQ(bounds.minY, 0);
  EXPECT_EQ(bounds.maxX, 0);
  EXPECT_EQ(bounds.maxY, 0);
  // The vector is pre-filled with three entries; getWorldVertices empties it even when there are
  // no vertices.
  std::vector<Eigen::Vector3d> world(3, Eigen::Vector3d::Ones());
  layer.getWorldVertices(world);
  EXPECT_TRUE(world.empty());

  // Appending operations change nothing.
  layer.getVertexAttributes().add("Class", MyDynamicTypes::makeDynamicVector());
  layer.addVertex(osg::Vec3(1, 2, 3));
  // The attribute is still stored, but addVertex has no vertex array to extend, so it stays at
  // length 0.
  EXPECT_EQ(layer.getVertexAttribute("Class")->size(), 0u);
  EXPECT_FALSE(layer.addTriangle(0, 1, 2));
  EXPECT_EQ(layer.getOrCreatePoints(), nullptr);
  EXPECT_EQ(layer.getOrCreateTriangles(), nullptr);
  EXPECT_EQ(layer.getOrCreateTexCoords(), nullptr);
  EXPECT_FALSE(layer.removePrimitiveSet(GL_POINTS));
  const double offset[2] = {0, 0};
  layer.setTexCoordsFromBounds(Bounds{0, 0, 1, 1, true}, offset);
  layer.offsetTexCoords(1, 1);
  // Not one of the calls above sets the modified flag.
  EXPECT_FALSE(layer.isModified());
}

// With three vertices, only indices 0 to 2 are valid; -1 and 3 return null rather than reading
// outside the array.
TEST(LayerSimpleGeometry, GetVertexChecksItsIndex) {
  auto layer = TestGeometryLayer::points({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  EXPECT_EQ(layer->getVertex(-1), nullptr);
  EXPECT_EQ(layer->getVertex(3), nullptr);
  ASSERT_NE(layer->getVertex(2), nullptr);
  EXPECT_EQ(layer->getVertex(2), &(*layer->getVertices())[2]);  // the array itself, no copy
  EXPECT_EQ(layer->getVertex(0)->x(), 1);
}

// addVertex appends to every per-vertex array, using the value given or a default: opaque black, a
// zero normal and a zero texture coordinate. The point set gets the new vertex's position, so two
// calls give indices 0 and 1.
TEST(LayerSimpleGeometry, AddVertexOnAPointLayerGivesTheNextIndex) {
  TestGeometryLayer layer(Options{false, true, true, GL_POINTS});
  // The texture coordinate array is created first so that addVertex has it to extend.
  layer.getOrCreateTexCoords();
  layer.addVertex(osg::Vec3(1, 2, 3), osg::Vec4ub(10, 20, 30, 40), osg::Vec3(0, 0, 1), osg::Vec2(0.5f, 0.25f));
  layer.addVertex(osg::Vec3(4, 5, 6));
  ASSERT_EQ(layer.getVertices()->size(), 2u);
  EXPECT_EQ((*layer.getVertices())[1], osg::Vec3(4, 5, 6));
  EXPECT_EQ(indices(layer.getPrimitiveSet(GL_POINTS)), (std::vector<unsigned>{0, 1}));
  ASSERT_EQ(layer.getColorArray()->size(), 2u);
  EXPECT_EQ((*layer.getColorArray())[0], osg::Vec4ub(10, 20, 30, 40));
  EXPECT_EQ((*layer.getColorArray())[1], osg::Vec4ub(0, 0, 0, 255));  // default colour
  ASSERT_EQ(layer.getNormals()->size(), 2u);
  EXPECT_EQ((*layer.getNormals())[0], osg::Vec3(0, 0, 1));
  EXPECT_EQ((*layer.getNormals())[1], osg::Vec3(0, 0, 0));
  ASSERT_EQ(layer.getTexCoords()->size(), 2u);
  EXPECT_EQ((*layer.getTexCoords())[0], osg::Vec2(0.5f, 0.25f));
  EXPECT_EQ((*layer.getTexCoords())[1], osg::Vec2(0, 0));
}

// On a triangle layer addVertex only grows the arrays. The triangle set keeps {0, 1, 2}, and no
// point set is made for the new vertex.
TEST(LayerSimpleGeometry, AddVertexToAMeshChangesNoIndexSet) {
  TestGeometryLayer mesh(Options{false, true, false, GL_TRIANGLES});
  for (int i = 0; i < 3; ++i) mesh.addVertex(osg::Vec3(i, 0, 0));
  ASSERT_TRUE(mesh.addTriangle(0, 1, 2));
  mesh.addVertex(osg::Vec3(9, 9, 9));
  EXPECT_EQ(mesh.getVertices()->size(), 4u);
  EXPECT_EQ(indices(mesh.getPrimitiveSet(GL_TRIANGLES)), (std::vector<unsigned>{0, 1, 2}));
  EXPECT_EQ(mesh.getGeometry()->getNumPrimitiveSets(), 1u);
  EXPECT_EQ(mesh.getPrimitiveSet(GL_POINTS), nullptr);
}

// A named attribute grows with each added vertex, padded with 0, so {2, 6} becomes {2, 6, 0}.
TEST(LayerSimpleGeometry, AddVertexGrowsTheNamedAttributes) {
  auto layer = TestGeometryLayer::points({{0, 0, 0}, {1, 0, 0}});
  auto classes = MyDynamicTypes::makeDynamicVector();
  classes->assign({2, 6});
  layer->getVertexAttributes().add("Class", classes);
  layer->addVertex(osg::Vec3(2, 0, 0));
  // The pointer check shows the stored vector is the caller's own object, grown in place.
  ASSERT_EQ(layer->getVertexAttribute("Class"), classes);
  EXPECT_EQ(*layer->getVertexAttributeVector("Class"), (std::vector<unsigned char>{2, 6, 0}));
}

// addVertexAttribute fits the given vector to the vertex count. With three vertices, five entries
// are cut to {1, 2, 3} and an empty vector becomes three zeros.
TEST(LayerSimpleGeometry, AddVertexAttributeGivesEveryAttributeTheVertexCount) {
  auto layer = TestGeometryLayer::points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  auto longer = MyDynamicTypes::makeDynamicVector();
  longer->assign({1, 2, 3, 4, 5});
  EXPECT_TRUE(layer->addVertexAttribute("Long", longer));
  EXPECT_EQ(*longer, (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_TRUE(layer->addVertexAttribute("Class", MyDynamicTypes::makeDynamicVector()));
  EXPECT_EQ(*layer->getVertexAttributeVector("Class"), (std::vector<unsigned char>{0, 0, 0}));

  // A value that is not an attribute vector is refused.
  EXPECT_FALSE(layer->addVertexAttribute("Single", MyDynamicTypes::makeDynamicValue(7)));
  // The refused value is not stored under its name either.
  EXPECT_EQ(layer->getVertexAttributes().entries().count("Single"), 0u);

  // A layer with no vertex array counts zero vertices, so the vector is accepted but emptied from
  // two entries to none.
  NodelessGeometryLayer nodeless;
  auto classes = MyDynamicTypes::makeDynamicVector();
  classes->assign({9, 9});
  EXPECT_TRUE(nodeless.addVertexAttribute("Class", classes));
  EXPECT_TRUE(classes->empty());  // no vertex array: no vertices
}

// A float vector stored under "Class" reads as null through both getters, the same as a name never
// added.
TEST(LayerSimpleGeometry, AttributeOfAnotherTypeIsNotAClassVector) {
  auto layer = TestGeometryLayer::points({{0, 0, 0}});
  layer->getVertexAttributes().add("Class", std::make_shared<MyDynamicTypes::DynamicVectorTemplate<float>>(
                                                std::vector<float>{1.5f}));
  EXPECT_EQ(layer->getVertexAttribute("Class"), nullptr);
  EXPECT_EQ(layer->getVertexAttributeVector("Class"), nullptr);
  EXPECT_EQ(layer->getVertexAttribute("Missing"), nullptr);
}

// Without a triangle set, addTriangle fails and creates no set. Once getOrCreateTriangles has made
// one, it appends three indices.
TEST(LayerSimpleGeometry, AddTriangleNeedsATriangleSet) {
  auto layer = TestGeometryLayer::points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  EXPECT_FALSE(layer->addTriangle(0, 1, 2));
  EXPECT_FALSE(layer->hasTriangles());
  // The failed call leaves the flag as points() left it, clear.
  EXPECT_FALSE(layer->isModified());
  EXPECT_EQ(layer->getGeometry()->getNumPrimitiveSets(), 1u);

  osg::DrawElementsUInt* triangles = layer->getOrCreateTriangles();
  ASSERT_NE(triangles, nullptr);
  EXPECT_TRUE(layer->hasTriangles());
  // Index 7 is accepted although the layer holds only three vertices.
  EXPECT_TRUE(layer->addTriangle(2, 1, 7));  // not checked against the vertex count
  EXPECT_EQ(indices(triangles), (std::vector<unsigned>{2, 1, 7}));
  // Triangle 0 is read from positions 0 to 2 of the set.
  EXPECT_EQ(LayerSimpleGeometry::getTriangleIndices(*triangles, 0), (std::array<unsigned, 3>{2, 1, 7}));
  EXPECT_EQ(layer->getOrCreateTriangles(), triangles);
}

// On a mesh of four vertices, getOrCreatePoints makes a set listing every vertex, and
// getOrCreateTexCoords fills zeros up to the vertex count. A repeat call to either returns the
// existing object.
TEST(LayerSimpleGeometry, SetsCreatedOnDemand) {
  TestGeometryLayer mesh(Options{false, false, false, GL_TRIANGLES});
  for (int i = 0; i < 4; ++i) mesh.addVertex(osg::Vec3(i, 0, 0));
  osg::DrawElementsUInt* points = mesh.getOrCreatePoints();
  EXPECT_EQ(indices(points), (std::vector<unsigned>{0, 1, 2, 3}));
  EXPECT_EQ(mesh.getOrCreatePoints(), points);

  osg::Vec2Array* texCoords = mesh.getOrCreateTexCoords();
  ASSERT_NE(texCoords, nullptr);
  EXPECT_EQ(texCoords->size(), 4u);
  EXPECT_EQ((*texCoords)[3], osg::Vec2(0, 0));
  EXPECT_EQ(mesh.getTexCoords(), texCoords);
  EXPECT_EQ(mesh.getOrCreateTexCoords(), texCoords);

  // Removing the triangle set leaves the point set in place; a second removal fails because no
  // triangle set remains.
  EXPECT_TRUE(mesh.removePrimitiveSet(GL_TRIANGLES));
  EXPECT_FALSE(mesh.hasTriangles());
  EXPECT_FALSE(mesh.removePrimitiveSet(GL_TRIANGLES));
  EXPECT_EQ(mesh.getPrimitiveSet(GL_POINTS), points);
}

// With two GL_POINTS sets, lookup and removal both act on the first in order, the one built with
// the layer. After it is removed, the added set is found.
TEST(LayerSimpleGeometry, RemovePrimitiveSetTakesTheFirstOfItsMode) {
  auto layer = TestGeometryLayer::points({{0, 0, 0}});
  osg::ref_ptr<osg::DrawElementsUInt> second = new osg::DrawElementsUInt(GL_POINTS);
  layer->getGeometry()->addPrimitiveSet(second);
  osg::DrawElementsUInt* first = layer->getPrimitiveSet(GL_POINTS);
  EXPECT_NE(first, second.get());
  EXPECT_TRUE(layer->removePrimitiveSet(GL_POINTS));
  EXPECT_EQ(layer->getPrimitiveSet(GL_POINTS), second.get());
}

// getTexture reads the texture on unit 0 of the geometry's state set, and getTextureImage returns
// that texture's image.
TEST(LayerSimpleGeometry, TextureOfUnitZero) {
  auto layer = TestGeometryLayer::points({{0, 0, 0}});
  EXPECT_EQ(layer->getTexture(), nullptr);  // no state set
  osg::ref_ptr<osg::Image> image = new osg::Image;
  image->allocateImage(4, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE);
  osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image);
  layer->getGeometry()->getOrCreateStateSet()->setTextureAttributeAndModes(0, texture);
  EXPECT_EQ(layer->getTexture(), texture.get());
  EXPECT_EQ(layer->getTextureImage(), image.get());
}

// getBounds gives each axis's minimum and maximum over the vertices: x from -4 to 2, y from -2 to
// 5, z from -1 to 3. getBounds2d keeps x and y.
TEST(LayerSimpleGeometry, BoundsInLayerCoordinates) {
  auto layer = TestGeometryLayer::points({{1, -2, 3}, {-4, 5, 0.5f}, {2, 0, -1}});
  float minX, maxX, minY, maxY, minZ, maxZ;
  ASSERT_TRUE(layer->getBounds(minX, maxX, minY, maxY, minZ, maxZ));
  EXPECT_EQ(minX, -4);
  EXPECT_EQ(maxX, 2);
  EXPECT_EQ(minY, -2);
  EXPECT_EQ(maxY, 5);
  EXPECT_EQ(minZ, -1);
  EXPECT_EQ(maxZ, 3);
  const Bounds bounds = layer->getBounds2d();
  EXPECT_TRUE(bounds.valid);
  EXPECT_EQ(bounds.minX, -4);
  EXPECT_EQ(bounds.minY, -2);
  EXPECT_EQ(bounds.maxX, 2);
  EXPECT_EQ(bounds.maxY, 5);

  // One variable is passed for all six outputs; it stays 9 because an empty layer writes none of
  // them.
  auto empty = TestGeometryLayer::points({});
  float untouched = 9;
  EXPECT_FALSE(empty->getBounds(untouched, untouched, untouched, untouched, untouched, untouched));
  EXPECT_EQ(untouched, 9);
  EXPECT_FALSE(empty->getBounds2d().valid);
}

// getWorldVertices adds the host's offset to each vertex in double precision. With no host, or a
// host whose offset was never set, the coordinates pass through unchanged.
TEST(LayerSimpleGeometry, WorldVerticesAddTheWorldOffset) {
  auto layer = TestGeometryLayer::points({{1.5f, -2, 3}, {0, 0, 0}});
  std::vector<Eigen::Vector3d> world;
  layer->getWorldVertices(world);  // no host: no offset
  ASSERT_EQ(world.size(), 2u);
  EXPECT_EQ(world[0], Eigen::Vector3d(1.5, -2, 3));

  // Constructing the host is enough for the layer to pick up its offset; the layer is given no
  // reference to it here.
  FakeLayerModelHost host;
  layer->getWorldVertices(world);  // offset not set
  EXPECT_EQ(world[0], Eigen::Vector3d(1.5, -2, 3));
  host.setOffset(Eigen::Vector3d(500000.25, 6000000.5, 40));
  layer->getWorldVertices(world);
  ASSERT_EQ(world.size(), 2u);
  // 500000.25 + 1.5 = 500001.75, 6000000.5 - 2 = 5999998.5 and 40 + 3 = 43. A float sum would lose
  // the fractions at this size.
  EXPECT_EQ(world[0], Eigen::Vector3d(500001.75, 5999998.5, 43));  // exact in double precision
  EXPECT_EQ(world[1], Eigen::Vector3d(500000.25, 6000000.5, 40));
  // Reading world vertices does not mark the layer modified.
  EXPECT_FALSE(layer->isModified());
}

// setTexCoordsFromBounds shifts each vertex by the offset and scales it across the bounds. For
// example (10, 20) + (100, 200) = (110, 220), giving u = (110 - 100) / 40 = 0.25 and v = (220 -
// 200) / 80 = 0.25. Vertices outside the bounds give values outside 0 to 1, such as -2.5.
TEST(LayerSimpleGeometry, PlanarTextureCoordinates) {
  auto layer = TestGeometryLayer::points({{10, 20, 0}, {30, 60, 5}, {-100, -200, 1}});
  const Bounds orthophoto{100, 200, 140, 280, true};
  const double offset[2] = {100, 200};
  layer->setTexCoordsFromBounds(orthophoto, offset);
  const osg::Vec2Array* texCoords = layer->getTexCoords();
  ASSERT_NE(texCoords, nullptr);
  ASSERT_EQ(texCoords->size(), 3u);
  EXPECT_EQ((*texCoords)[0], osg::Vec2(0.25f, 0.25f));
  EXPECT_EQ((*texCoords)[1], osg::Vec2(0.75f, 0.75f));
  EXPECT_EQ((*texCoords)[2], osg::Vec2(-2.5f, -2.5f));
  // Unlike offsetTexCoords, this leaves the flag clear.
  EXPECT_FALSE(layer->isModified());

  // An existing, shorter array is resized to the vertex count.
  layer->getTexCoords()->resize(1);
  layer->setTexCoordsFromBounds(orthophoto, offset);
  EXPECT_EQ(layer->getTexCoords(), texCoords);
  EXPECT_EQ(texCoords->size(), 3u);

  // The shift is added to every coordinate, so (0.25, 0.25) becomes (0.75, 0.0).
  layer->offsetTexCoords(0.5, -0.25);
  EXPECT_EQ((*texCoords)[0], osg::Vec2(0.75f, 0.0f));
  EXPECT_TRUE(layer->isModified());
}

// deleteIndices removes positions 1 and 3 from the named attributes only, so {10, 11, 12, 13}
// becomes {10, 12}. Order and duplicates in the list do not matter, and vertices, the point set
// and the flag are left alone.
TEST(LayerSimpleGeometry, DeleteIndicesTouchesOnlyTheAttributes) {
  auto layer = TestGeometryLayer::points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  auto classes = MyDynamicTypes::makeDynamicVector();
  classes->assign({10, 11, 12, 13});
  layer->getVertexAttributes().add("Class", classes);
  layer->deleteIndices({3, 1, 3});
  EXPECT_EQ(*layer->getVertexAttributeVector("Class"), (std::vector<unsigned char>{10, 12}));
  EXPECT_EQ(layer->getVertices()->size(), 4u);
  EXPECT_EQ(layer->getPrimitiveSet(GL_POINTS)->size(), 4u);
  EXPECT_FALSE(layer->isModified());
}

// Each case sets the flag to "before", runs one operation on a fresh layer, and expects "after".
// dirtyColors neither sets nor clears the flag, unlike the other dirty calls, and getOrCreate
// calls on an existing set leave it untouched.
TEST(LayerSimpleGeometry, ModifiedFlagTable) {
  using Op = std::function<void(TestGeometryLayer&)>;
  struct Case {
    const char* operation;
    Options options;
    Op op;
    bool before;
    bool after;
  };
  const Options pointsWithAll{false, true, true, GL_POINTS};
  const Options mesh{false, true, true, GL_TRIANGLES};
  const double offset[2] = {0, 0};
  const std::vector<Case> cases = {
      {"createNode", pointsWithAll, [](TestGeometryLayer& l) { l.createNode(true, false, GL_POINTS); }, false, true},
      {"addVertex", pointsWithAll, [](TestGeometryLayer& l) { l.addVertex(osg::Vec3(1, 1, 1)); }, false, true},
      {"addTriangle", mesh, [](TestGeometryLayer& l) { l.addTriangle(0, 1, 2); }, false, true},
      {"addTriangle without set", pointsWithAll, [](TestGeometryLayer& l) { l.addTriangle(0, 1, 2); }, false, false},
      {"getOrCreatePoints creating", mesh, [](TestGeometryLayer& l) { l.getOrCreatePoints(); }, false, true},
      {"getOrCreatePoints existing", pointsWithAll, [](TestGeometryLayer& l) { l.getOrCreatePoints(); }, false, false},
      {"getOrCreateTriangles creating", pointsWithAll, [](TestGeometryLayer& l) { l.getOrCreateTriangles(); }, false,
       true},
      {"getOrCreateTriangles existing", mesh, [](TestGeometryLayer& l) { l.getOrCreateTriangles(); }, false, false},
      {"getOrCreateTexCoords creating", pointsWithAll, [](TestGeometryLayer& l) { l.getOrCreateTexCoords(); }, false,
       true},
      {"removePrimitiveSet", pointsWithAll, [](TestGeometryLayer& l) { l.removePrimitiveSet(GL_POINTS); }, false,
       true},
      {"removePrimitiveSet of none", pointsWithAll, [](TestGeometryLayer& l) { l.removePrimitiveSet(GL_LINES); },
       false, false},
      {"offsetTexCoords", pointsWithAll,
       [](TestGeometryLayer& l) {
         // The flag is cleared after creating the array, so only offsetTexCoords can set it.
         l.getOrCreateTexCoords();
         l.setModified(false);
         l.offsetTexCoords(1, 2);
       },
       false, true},
      {"dirtyVertices", pointsWithAll, [](TestGeometryLayer& l) { l.dirtyVertices(); }, false, true},
      {"dirtyNormals", pointsWithAll, [](TestGeometryLayer& l) { l.dirtyNormals(); }, false, true},
      {"dirtyTexCoords", pointsWithAll, [](TestGeometryLayer& l) { l.dirtyTexCoords(); }, false, true},
      {"dirtyPrimitives", pointsWithAll, [](TestGeometryLayer& l) { l.dirtyPrimitives(GL_POINTS); }, false, true},
      {"dirtyPoints", pointsWithAll, [](TestGeometryLayer& l) { l.dirtyPoints(); }, false, true},
      {"dirtyTriangles", mesh, [](TestGeometryLayer& l) { l.dirtyTriangles(); }, false, true},
      {"dirtyBound", pointsWithAll, [](TestGeometryLayer& l) { l.dirtyBound(); }, false, true},
      {"dirtyColors on a clear flag", pointsWithAll, [](TestGeometryLayer& l) { l.dirtyColors(); }, false, false},
      {"dirtyColors on a set flag", pointsWithAll, [](TestGeometryLayer& l) { l.dirtyColors(); }, true, true},
      {"setTexCoordsFromBounds", pointsWithAll,
       [&offset](TestGeometryLayer& l) { l.setTexCoordsFromBounds(Bounds{0, 0, 2, 2, true}, offset); }, false, false},
      {"deleteIndices", pointsWithAll, [](TestGeometryLayer& l) { l.deleteIndices({0}); }, false, false},
      {"accessors", pointsWithAll,
       [](TestGeometryLayer& l) {
         l.getGeometry();
         l.getVertices();
         l.getVertex(0);
         l.getColorArray();
         l.getColors();
         l.getNormals();
         l.getTexCoords();
         l.getPrimitiveSet(GL_POINTS);
         l.getTexture();
         l.getTextureImage();
         l.hasTriangles();
         l.getVertexAttribute("Class");
         float a, b, c, d, e, f;
         l.getBounds(a, b, c, d, e, f);
         l.getBounds2d();
         std::vector<Eigen::Vector3d> world;
         l.getWorldVertices(world);
       },
       false, false},
  };
  for (bool dynamic : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.operation << (dynamic ? ", dynamic" : ", display list"));
      Options options = c.options;
      options.dynamic = dynamic;
      TestGeometryLayer layer(options);
      // Three vertices give addTriangle valid indices 0 to 2; setModified then replaces the flag
      // that addVertex set.
      for (int i = 0; i < 3; ++i) layer.addVertex(osg::Vec3(i, i, 0));
      layer.setModified(c.before);
      c.op(layer);
      EXPECT_EQ(layer.isModified(), c.after);
    }
  }
}

// On a dynamic layer, each dirty call raises the modified count of its own array or set only.
// OpenGL scene graph uses that count to decide which buffer data to send again.
TEST(LayerSimpleGeometry, DynamicLayersUploadOnlyTheNotifiedArray) {
  TestGeometryLayer layer(Options{true, true, true, GL_POINTS});
  layer.addVertex(osg::Vec3(0, 0, 0));
  const unsigned vertices = layer.getVertices()->getModifiedCount();
  const unsigned colors = layer.getColorArray()->getModifiedCount();
  const unsigned normals = layer.getNormals()->getModifiedCount();
  const unsigned points = layer.getPrimitiveSet(GL_POINTS)->getModifiedCount();

  layer.dirtyColors();
  EXPECT_EQ(layer.getColorArray()->getModifiedCount(), colors + 1);
  layer.dirtyPoints();
  EXPECT_EQ(layer.getPrimitiveSet(GL_POINTS)->getModifiedCount(), points + 1);
  EXPECT_EQ(layer.getVertices()->getModifiedCount(), vertices);
  EXPECT_EQ(layer.getNormals()->getModifiedCount(), normals);

  layer.addVertex(osg::Vec3(1, 0, 0));  // every array of the vertex, and the point set
  EXPECT_EQ(layer.getVertices()->getModifiedCount(), vertices + 1);
  EXPECT_EQ(layer.getNormals()->getModifiedCount(), normals + 1);
  // Colours and points are each two ahead: one from their dirty call and one from the second
  // addVertex.
  EXPECT_EQ(layer.getColorArray()->getModifiedCount(), colors + 2);
  EXPECT_EQ(layer.getPrimitiveSet(GL_POINTS)->getModifiedCount(), points + 2);
}

// The geometry and geode bounds are computed before the new vertex, so they are cached; addVertex
// must drop both caches for the point at y = 50 to fall inside.
TEST(LayerSimpleGeometry, AddedVertexWidensTheDrawnBound) {
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic);
    auto layer = TestGeometryLayer::points({{0, 0, 0}, {1, 0, 0}}, dynamic);
    EXPECT_FALSE(layer->getGeometry()->getBound().contains(osg::Vec3(0, 50, 0)));
    EXPECT_FALSE(layer->getNode()->getBound().contains(osg::Vec3(0, 50, 0)));
    layer->addVertex(osg::Vec3(0, 50, 0));
    EXPECT_TRUE(layer->getGeometry()->getBoundingBox().contains(osg::Vec3(0, 50, 0)));
    EXPECT_TRUE(layer->getNode()->getBound().contains(osg::Vec3(0, 50, 0)));
  }
}

// eraseSortedIndices removes the positions in an ascending list, counting a duplicate once, so {1,
// 1, 3} on 0 to 4 leaves 0, 2 and 4. It works the same on vertex and colour arrays.
TEST(LayerSimpleGeometry, EraseSortedIndicesKeepsTheOthersInOrder) {
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray;
  for (int i = 0; i < 5; ++i) {
    vertices->push_back(osg::Vec3(i, 0, 0));
    colors->push_back(osg::Vec4ub(i, 0, 0, 255));
  }
  LayerSimpleGeometry::eraseSortedIndices(*vertices, {1, 1, 3});
  LayerSimpleGeometry::eraseSortedIndices(*colors, {1, 1, 3});
  EXPECT_EQ(xs(*vertices), (std::vector<float>{0, 2, 4}));
  ASSERT_EQ(colors->size(), 3u);
  EXPECT_EQ((*colors)[2], osg::Vec4ub(4, 0, 0, 255));

  LayerSimpleGeometry::eraseSortedIndices(*vertices, {});
  EXPECT_EQ(xs(*vertices), (std::vector<float>{0, 2, 4}));
  // Index 2 removes the value 4, while 9 lies past the new end of three entries.
  LayerSimpleGeometry::eraseSortedIndices(*vertices, {2, 9});  // beyond the end: ignored
  EXPECT_EQ(xs(*vertices), (std::vector<float>{0, 2}));
}

// A randomised check over 200 trials: arrays of up to 39 elements whose x equals their index, and
// sorted lists of up to 29 indices with repeats. The expected result comes from remove_if with
// binary_search, and the fixed seed 17 makes any failure repeatable.
TEST(LayerSimpleGeometry, EraseSortedIndicesEqualsRemoveIf) {
  std::mt19937 random(17);
  for (int trial = 0; trial < 200; ++trial) {
    const size_t count = random() % 40;
    std::vector<size_t> list(random() % 30);
    // When count is 0 the modulo would divide by zero. Those indices become 0 instead, which lies
    // beyond the end of the empty array.
    for (size_t& index : list) index = count ? random() % count : 0;
    std::sort(list.begin(), list.end());

    osg::ref_ptr<osg::Vec3Array> array = new osg::Vec3Array;
    std::vector<float> expected;
    for (size_t i = 0; i < count; ++i) {
      array->push_back(osg::Vec3(static_cast<float>(i), 0, 0));
      expected.push_back(static_cast<float>(i));
    }
    expected.erase(std::remove_if(expected.begin(), expected.end(),
                                  [&](float x) {
                                    return std::binary_search(list.begin(), list.end(), static_cast<size_t>(x));
                                  }),
                   expected.end());
    LayerSimpleGeometry::eraseSortedIndices(*array, list);
    ASSERT_EQ(xs(*array), expected) << "trial " << trial;
  }
}

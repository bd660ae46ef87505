/*
 * Checks how LayerPointCloud keeps its per-vertex arrays in step when the layer is built, adopts a
 * geode, or has its vertices set, padded, deleted, copied, moved or assigned. Those arrays are the
 * true and shown colours, selection, normals, texture coordinates, the "Class" attribute, labels
 * and triangles. Each test creates a fresh FakeHosts; its model records the world offset and
 * selection announcements, and its pointCloud records offset broadcasts and the open layers.
 * Layers come from makeCloud, whose vertex i sits at (i, 2i, i) with true colour (10i, 20, 30,
 * 255). expectConsistent checks every array against the vertex count.
 */
#include "layers/testing/OpaqueColours.h"
#include "pointcloud/LayerPointCloud.h"

#include "core/testing/LogCapture.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Geometry>

#include <optional>

namespace {

// Covers all four combinations of the colour and normal flags, with the last two constructor
// arguments fixed.
TEST(LayerPointCloud, ConstructionBuildsAnEmptyPointGeometry) {
  FakeHosts hosts;
  for (const bool colors : {false, true})
    for (const bool normals : {false, true}) {
      SCOPED_TRACE(std::to_string(colors) + std::to_string(normals));
      LayerPointCloud layer(colors, normals, false, true);
      ASSERT_NE(layer.getVertices(), nullptr);
      EXPECT_EQ(layer.getColorArray() != nullptr, colors);
      EXPECT_EQ(layer.getBackupColors() != nullptr, colors);
      if (colors) {
        // The true colours are a separate array, so tinting the shown colours leaves them
        // untouched.
        EXPECT_NE(layer.getBackupColors(), layer.getColorArray());  // kept apart
      }
      EXPECT_EQ(layer.getNormals() != nullptr, normals);
      EXPECT_EQ(layer.getTexCoords(), nullptr);
      EXPECT_EQ(layer.getPrimitiveSet(GL_TRIANGLES), nullptr);
      ASSERT_NE(layer.getPrimitiveSet(GL_POINTS), nullptr);
      EXPECT_TRUE(layer.getDisplayType().empty());
      EXPECT_EQ(layer.getColors(), layer.getBackupColors());  // the writers' colours
    }
}

// Builds count points at (i, 0, 0) with shown colour (i + 1, 2, 3, 255); the colour array is
// attached only when colors is set.
osg::ref_ptr<osg::Geode> geodeWith(size_t count, bool colors) {
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4ubArray> shown = new osg::Vec4ubArray;
  for (size_t i = 0; i < count; ++i) {
    vertices->push_back(osg::Vec3(float(i), 0, 0));
    // Red i + 1 makes each vertex's colour traceable: vertex 0 gets (1, 2, 3, 255), as
    // SetFromLoadedGeode expects.
    shown->push_back(osg::Vec4ub(static_cast<unsigned char>(i + 1), 2, 3, 255));
  }
  geometry->setVertexArray(vertices);
  if (colors) geometry->setColorArray(shown, osg::Array::BIND_PER_VERTEX);
  osg::ref_ptr<osg::DrawElementsUInt> points = new osg::DrawElementsUInt(GL_POINTS);
  for (size_t i = 0; i < count; ++i) points->push_back(unsigned(i));
  geometry->addPrimitiveSet(points);
  geode->addDrawable(geometry);
  return geode;
}

// Adopting a node sizes the selection to its vertex count, all unselected. It deep-copies the
// node's colours as true colours and switches the geometry to vertex buffer objects without
// display lists. A node without colours leaves no true colours.
TEST(LayerPointCloud, AdoptingANodeCopiesItsColoursAsTrueColours) {
  FakeHosts hosts;
  LayerPointCloud dynamicLayer(geodeWith(3, true), true, true);
  EXPECT_EQ(dynamicLayer.getSelection(), std::vector<bool>(3, false));
  ASSERT_NE(dynamicLayer.getBackupColors(), nullptr);
  EXPECT_NE(dynamicLayer.getBackupColors(), dynamicLayer.getColorArray());  // a deep copy
  EXPECT_EQ(trueColorsOf(dynamicLayer), shownColorsOf(dynamicLayer));
  EXPECT_TRUE(dynamicLayer.getGeometry()->getUseVertexBufferObjects());
  EXPECT_FALSE(dynamicLayer.getGeometry()->getUseDisplayList());

  LayerPointCloud plain(geodeWith(2, false), false, true);
  EXPECT_EQ(plain.getBackupColors(), nullptr);
  EXPECT_EQ(plain.getSelection().size(), 2u);
}

// World coordinates fix the world offset from their mean x and y when none
// is set, and are stored relative to it.
TEST(LayerPointCloud, SetWorldVertices) {
  struct Case {
    const char* name;
    std::optional<Eigen::Vector3d> offsetBefore;
    std::vector<osg::Vec3d> points;
    std::optional<Eigen::Vector3d> offsetAfter;
    std::vector<osg::Vec3> vertices;
  };
  // Example for the first case: the mean x of 100 and 102 is 101, the mean y of 200 and 204 is
  // 202, and the offset z is 0. The point (100, 200, 10) is then stored as (-1, -2, 10).
  const Case cases[] = {
      {"first points fix the offset", std::nullopt, {{100, 200, 10}, {102, 204, 30}},
       Eigen::Vector3d(101, 202, 0), {{-1, -2, 10}, {1, 2, 30}}},
      {"an offset set stays", Eigen::Vector3d(101, 202, 0), {{111, 212, 5}}, Eigen::Vector3d(101, 202, 0),
       {{10, 10, 5}}},
      {"no points, no offset", std::nullopt, {}, std::nullopt, {}},
      {"rounded once after subtracting", Eigen::Vector3d(1e6, 2e6, 0), {{1e6 + 0.25, 2e6 + 0.5, 1}},
       Eigen::Vector3d(1e6, 2e6, 0), {{0.25f, 0.5f, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHosts hosts;
    if (c.offsetBefore) hosts.model.setOffset(*c.offsetBefore);
    auto layer = makeCloud(4, {true, true, true, true});
    osg::ref_ptr<osg::Vec3dArray> points = new osg::Vec3dArray(c.points.begin(), c.points.end());
    layer->setWorldVertices(points);
    EXPECT_EQ(hosts.model.offsetSet, c.offsetAfter.has_value());
    if (c.offsetAfter) {
      EXPECT_EQ(hosts.model.offset, *c.offsetAfter);
    }
    // A broadcast is recorded only when this call fixes the offset, which needs no offset before
    // and at least one point.
    EXPECT_EQ(hosts.pointCloud.offsetsSet.size(), c.offsetBefore || c.points.empty() ? 0u : 1u);
    EXPECT_EQ(verticesOf(*layer), c.vertices);
    expectConsistent(*layer);
  }
}

// Fixing the offset shifts every layer in openLayers by it: (5, 5, 5) becomes (-96, -197, 5). A
// later call reuses the offset without a new broadcast.
TEST(LayerPointCloud, SetWorldVerticesMovesTheOpenLayersAndASecondCallKeepsTheOffset) {
  FakeHosts hosts;
  auto other = makeCloud(1);
  (*other->getVertices())[0] = osg::Vec3(5, 5, 5);
  hosts.pointCloud.openLayers.push_back(other.get());
  auto layer = makeCloud(0);
  layer->setWorldVertices(vec3dArray({{100, 200, 10}, {102, 204, 30}}));
  EXPECT_EQ(verticesOf(*other), (std::vector<osg::Vec3>{{5 - 101, 5 - 202, 5}}));

  layer->setWorldVertices(vec3dArray({{0, 0, 0}}));
  EXPECT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
  EXPECT_EQ(verticesOf(*layer), (std::vector<osg::Vec3>{{-101, -202, 0}}));

  // A null array leaves the vertices unchanged.
  layer->setWorldVertices(nullptr);  // null: nothing
  EXPECT_EQ(verticesOf(*layer).size(), 1u);
}

TEST(LayerPointCloud, SetColors) {
  FakeHosts hosts;
  // A layer without true colours ignores them.
  auto plain = makeCloud(3, {false});
  // Built with the first option off, the layer keeps its three vertices.
  plain->setColors(vec4ubArray(1, kBlack));
  EXPECT_EQ(verticesOf(*plain).size(), 3u);

  auto layer = makeCloud(4, {true, true, true, true, true, true});
  layer->selectAll();
  const int announcements = hosts.model.selectionChangedCount;
  layer->setColors(vec4ubArray({{1, 2, 3, 255}, {4, 5, 6, 255}}));
  // The vertex count follows the number of colours, so the four vertices are cut to two.
  EXPECT_EQ(verticesOf(*layer), (std::vector<osg::Vec3>{{0, 0, 0}, {1, 2, 1}}));  // cut to the colours
  EXPECT_EQ(trueColorsOf(*layer), (std::vector<osg::Vec4ub>{{1, 2, 3, 255}, {4, 5, 6, 255}}));
  // Both vertices stay selected and are shown tinted, unlike their true colours.
  EXPECT_EQ(shownColorsOf(*layer), (std::vector<osg::Vec4ub>{{128, 1, 1, 255}, {129, 2, 3, 255}}));
  EXPECT_GT(hosts.model.selectionChangedCount, announcements);
  expectConsistent(*layer);

  // A longer list lengthens the vertices.
  layer->setColors(vec4ubArray(3, osg::Vec4ub(9, 9, 9, 9)));
  // The added third vertex is at the origin and unselected.
  EXPECT_EQ(verticesOf(*layer).back(), osg::Vec3(0, 0, 0));
  EXPECT_FALSE(layer->getSelection()[2]);
  expectConsistent(*layer);
}

// The replacing form, a const array plus one colour, resets the layer. Every true colour becomes
// that colour, the selection is cleared, normals and texture coordinates are zeroed, and triangles
// and labels that refer to vertices past the new count are dropped.
TEST(LayerPointCloud, ReplacingSetVerticesResetsTheLayer) {
  FakeHosts hosts;
  LogCapture log;
  auto layer = makeCloud(9, {true, true, true, true, true, true});
  layer->selectAll();
  (*layer->getNormals())[0] = osg::Vec3(1, 0, 0);

  osg::ref_ptr<osg::Vec3Array> vertices = vec3Array({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}});
  layer->setVertices(static_cast<const osg::Vec3Array*>(vertices.get()), osg::Vec4ub(7, 8, 9, 255));
  EXPECT_EQ(verticesOf(*layer), std::vector<osg::Vec3>(vertices->begin(), vertices->end()));
  EXPECT_EQ(trueColorsOf(*layer), std::vector<osg::Vec4ub>(4, osg::Vec4ub(7, 8, 9, 255)));
  EXPECT_EQ(layer->getSelection(), std::vector<bool>(4, false));
  EXPECT_EQ((*layer->getNormals())[0], osg::Vec3(0, 0, 0));
  EXPECT_EQ((*layer->getTexCoords())[0], osg::Vec2(0, 0));
  // The triangle (0, 1, 2) stays, (3, 4, 5) and (6, 7, 8) go; labels past 3 go.
  EXPECT_EQ(layer->getPrimitiveSet(GL_TRIANGLES)->size(), 3u);
  EXPECT_TRUE(log.contains("WARN - 2 triangles used vertices beyond the 4 left and were dropped"));
  EXPECT_EQ(layer->getLabels().size(), 2u);
  EXPECT_TRUE(layer->isModified());
  expectConsistent(*layer);

  // Doubles are layer coordinates: no offset is applied.
  hosts.model.setOffset(Eigen::Vector3d(1000, 0, 0));
  // The Eigen overload takes layer coordinates, so the 1000 offset set just before is not
  // subtracted.
  layer->setVertices(std::vector<Eigen::Vector3d>{{1000.5, 0, 0}, {2, 3, 4}},
                     std::vector<osg::Vec4ub>{{1, 1, 1, 255}, {2, 2, 2, 255}});
  EXPECT_EQ(verticesOf(*layer), (std::vector<osg::Vec3>{{1000.5f, 0, 0}, {2, 3, 4}}));
  EXPECT_EQ(trueColorsOf(*layer), (std::vector<osg::Vec4ub>{{1, 1, 1, 255}, {2, 2, 2, 255}}));
  // Without colours, each vertex gets opaque black.
  layer->setVertices(std::vector<Eigen::Vector3d>{{5, 5, 5}});
  EXPECT_EQ(trueColorsOf(*layer), (std::vector<osg::Vec4ub>{kBlack}));
  expectConsistent(*layer);

  // Too few colours: the rest opaque black.
  layer->setVertices(std::vector<Eigen::Vector3d>{{1, 0, 0}, {2, 0, 0}}, std::vector<osg::Vec4ub>{{5, 5, 5, 5}});
  EXPECT_EQ(trueColorsOf(*layer), (std::vector<osg::Vec4ub>{{5, 5, 5, 5}, kBlack}));
}

// The keeping form, a non-const array without a colour, keeps the data of the surviving vertices.
// Vertices 0 and 1 keep their true colours (0, 20, 30) and (10, 20, 30), vertex 1 stays selected,
// and their Class values {0, 1} stay.
TEST(LayerPointCloud, KeepingSetVerticesKeepsTheSurvivingData) {
  FakeHosts hosts;
  auto layer = makeCloud(4, {true, true, false, true, false, true});
  layer->selectOne(1);
  layer->setVertices(vec3Array({{9, 9, 9}, {8, 8, 8}}));
  EXPECT_EQ(verticesOf(*layer), (std::vector<osg::Vec3>{{9, 9, 9}, {8, 8, 8}}));
  EXPECT_EQ(trueColorsOf(*layer), (std::vector<osg::Vec4ub>{{0, 20, 30, 255}, {10, 20, 30, 255}}));
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false, true}));
  EXPECT_EQ(*layer->getVertexAttributeVector("Class"), (std::vector<unsigned char>{0, 1}));
  EXPECT_EQ(layer->getLabels().size(), 1u);
  expectConsistent(*layer);

  layer->setVertices(vec3Array({{}, {}, {}}));
  // Growing this way pads with all-zero true colours, not with the opaque black of the replacing
  // forms.
  EXPECT_EQ(trueColorsOf(*layer).back(), osg::Vec4ub(0, 0, 0, 0));  // new true colours
  expectConsistent(*layer);
}

// Shrinks or grows a six-vertex layer to 0, 3, 6 and 10 vertices. Vertices that are kept stay as
// they were; added ones are zero, unselected, all-zero in colour and class 0.
TEST(LayerPointCloud, EnsureNElementsBringsEveryArrayToTheCount) {
  FakeHosts hosts;
  for (const size_t n : {size_t(0), size_t(3), size_t(6), size_t(10)}) {
    SCOPED_TRACE(n);
    auto layer = makeCloud(6, {true, true, true, true, true, true});
    layer->selectAll();
    layer->ensureNElements(n);
    expectConsistent(*layer);
    if (n > 6) {
      EXPECT_FALSE(layer->getSelection().back());
      EXPECT_EQ(verticesOf(*layer).back(), osg::Vec3(0, 0, 0));
      EXPECT_EQ(trueColorsOf(*layer).back(), osg::Vec4ub(0, 0, 0, 0));
      EXPECT_EQ(layer->getVertexAttributeVector("Class")->back(), 0);
    }
    if (n >= 3) {
      EXPECT_EQ(verticesOf(*layer)[2], osg::Vec3(2, 4, 2));
    }
  }
}

// A selected vertex is shown red, while its true colour keeps the given value.
TEST(LayerPointCloud, AddVertexShowsSelectedPointsRed) {
  FakeHosts hosts;
  auto layer = makeCloud(0);
  layer->addVertex(osg::Vec3(1, 2, 3), true, osg::Vec4ub(10, 20, 30, 40));
  layer->addVertex(osg::Vec3(4, 5, 6), false, osg::Vec4ub(50, 60, 70, 80));
  layer->addVertex(osg::Vec3(7, 8, 9));  // the short form: unselected, opaque black
  EXPECT_EQ(shownColorsOf(*layer), (std::vector<osg::Vec4ub>{{255, 0, 0, 255}, {50, 60, 70, 80}, kBlack}));
  EXPECT_EQ(trueColorsOf(*layer), (std::vector<osg::Vec4ub>{{10, 20, 30, 40}, {50, 60, 70, 80}, kBlack}));
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{true, false, false}));
  expectConsistent(*layer);
}

TEST(LayerPointCloud, DeleteIndices) {
  struct Case {
    const char* name;
    std::vector<size_t> indices;
    std::vector<unsigned char> keptReds;
  };
  // True colour reds 0, 10, 20, 30 and 40 identify the survivors; deleting {3, 0} leaves 10, 20
  // and 40.
  const Case cases[] = {
      {"in any order", {3, 0}, {10, 20, 40}},
      {"listed twice, removed once", {2, 2, 1}, {0, 30, 40}},
      {"past the end ignored", {4, 7, 100}, {0, 10, 20, 30}},
      {"none", {}, {0, 10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHosts hosts;
    auto layer = makeCloud(5, {true, true, true, true, false, true});
    layer->deleteIndices(c.indices);
    std::vector<unsigned char> reds;
    for (const osg::Vec4ub& color : trueColorsOf(*layer)) reds.push_back(color.r());
    EXPECT_EQ(reds, c.keptReds);
    expectConsistent(*layer);
  }

  FakeHosts hosts;
  // With the seventh option off, deletion leaves all three vertices and their colours in place.
  auto locked = makeCloud(3, {true, false, false, false, false, false, false});
  locked->deleteIndices({0});
  EXPECT_EQ(trueColorsOf(*locked).size(), 3u);
  EXPECT_EQ(verticesOf(*locked).size(), 3u);
}

// A geometry layer that is no point cloud, with one coloured vertex.
class PlainGeometry : public LayerSimpleGeometry {
 public:
  // One vertex at (1, 1, 1) with colour (1, 2, 3, 4).
  PlainGeometry() : LayerSimpleGeometry(false) {
    node = createNode(true, false, GL_POINTS);
    addVertex(osg::Vec3(1, 1, 1), osg::Vec4ub(1, 2, 3, 4));
  }
};

// Appending three vertices to two puts source vertex 2 at index 4, with its true colour and its
// selection.
TEST(LayerPointCloud, CopyFromAppendsTrueColoursAndSelection) {
  FakeHosts hosts;
  auto layer = makeCloud(2);
  auto source = makeCloud(3);
  source->selectOne(2);
  ASSERT_TRUE(layer->copyFrom(source.get()));
  EXPECT_EQ(trueColorsOf(*layer)[4], osg::Vec4ub(20, 20, 30, 255));
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false, false, false, false, true}));
  expectConsistent(*layer);

  // A plain geometry layer: opaque black true colours, unselected.
  PlainGeometry plain;
  // The plain layer's vertex arrives with opaque black as its true colour, not its own colour.
  ASSERT_TRUE(layer->copyFrom(&plain));
  EXPECT_EQ(trueColorsOf(*layer).back(), kBlack);
  EXPECT_FALSE(layer->getSelection().back());
  expectConsistent(*layer);

  // Into itself: doubles once.
  ASSERT_TRUE(layer->copyFrom(layer.get()));
  EXPECT_EQ(verticesOf(*layer).size(), 12u);
  expectConsistent(*layer);

  EXPECT_FALSE(layer->copyFrom(nullptr));
}

// Flags past the source's four vertices are ignored. Only vertices 1 and 3 are flagged, and they
// follow the layer's own vertex 0.
TEST(LayerPointCloud, CopyFromWithFlagsAppendsTheFlaggedPoints) {
  FakeHosts hosts;
  auto layer = makeCloud(1, {true, true});
  auto source = makeCloud(4, {true, false, true});
  layer->copyFrom(source.get(), std::vector<bool>{false, true, false, true, true, true});  // longer than the source
  EXPECT_EQ(verticesOf(*layer), (std::vector<osg::Vec3>{{0, 0, 0}, {1, 2, 1}, {3, 6, 3}}));
  EXPECT_EQ(trueColorsOf(*layer)[2], osg::Vec4ub(30, 20, 30, 255));
  EXPECT_EQ((*layer->getNormals())[1], osg::Vec3(0, 0, 0));  // the source has no normals
  expectConsistent(*layer);
}

// Copying the selection appends the selected vertices unselected, along with their labels
// renumbered for the target. Moving also removes them from the source, but only when the source is
// editable.
TEST(LayerPointCloud, CopyAndMoveSelection) {
  FakeHosts hosts;
  auto source = makeCloud(4, {true, false, false, false, false, true});
  auto target = std::shared_ptr<TestCloud>(makeCloud(1));

  // Nothing selected: nothing added, the target still marked and recoloured.
  const int announcements = hosts.model.selectionChangedCount;
  source->copySelectionTo(target);
  EXPECT_EQ(verticesOf(*target).size(), 1u);
  EXPECT_TRUE(target->isModified());
  EXPECT_GT(hosts.model.selectionChangedCount, announcements);

  source->selectOne(2);
  source->selectOne(3);
  source->copySelectionTo(target);
  EXPECT_EQ(verticesOf(*target), (std::vector<osg::Vec3>{{0, 0, 0}, {2, 4, 2}, {3, 6, 3}}));
  EXPECT_EQ(trueColorsOf(*target)[1], osg::Vec4ub(20, 20, 30, 255));
  EXPECT_EQ(target->getSelection(), std::vector<bool>(3, false));
  ASSERT_EQ(target->getLabels().size(), 1u);  // the label of vertex 2
  // Vertex 2 of the source becomes index 1 of the target, after the target's own vertex 0.
  EXPECT_EQ(target->getLabels()[0].vertexIndex, 1);
  EXPECT_EQ(target->getLabels()[0].text, "L2");
  EXPECT_EQ(verticesOf(*source).size(), 4u);
  expectConsistent(*target);

  // Moving needs the editable flag.
  auto locked = makeCloud(2, {true, false, false, false, false, false, false});
  locked->selectAll();
  locked->moveSelectionTo(target);
  EXPECT_EQ(verticesOf(*target).size(), 3u);
  EXPECT_EQ(verticesOf(*locked).size(), 2u);

  source->moveSelectionTo(target);
  EXPECT_EQ(verticesOf(*target).size(), 5u);
  EXPECT_EQ(verticesOf(*source).size(), 2u);
  expectConsistent(*source);
  expectConsistent(*target);

  // Not a point-cloud target: nothing.
  source->selectAll();
  source->copySelectionTo(std::make_shared<Layer>());
  EXPECT_EQ(verticesOf(*source).size(), 2u);
}

// assignFrom replaces the geometry arrays with the source's. Missing colours become opaque black,
// missing normals zero, and an absent triangle set becomes an empty one. The selection is cleared,
// the Class values of the surviving vertices are kept, and labels past the new count go.
TEST(LayerPointCloud, AssignFromCopiesTheGeometryArrays) {
  FakeHosts hosts;
  auto layer = makeCloud(5, {true, true, true, true, true, true});
  layer->selectAll();
  auto source = makeCloud(2, {false, false, false});
  layer->assignFrom(source.get());
  EXPECT_EQ(verticesOf(*layer), verticesOf(*source));
  EXPECT_EQ(trueColorsOf(*layer), std::vector<osg::Vec4ub>(2, kBlack));  // the source has none
  EXPECT_EQ((*layer->getNormals())[1], osg::Vec3(0, 0, 0));
  EXPECT_EQ(layer->getPrimitiveSet(GL_TRIANGLES)->size(), 0u);
  EXPECT_EQ(layer->getSelection(), std::vector<bool>(2, false));
  EXPECT_EQ(*layer->getVertexAttributeVector("Class"), (std::vector<unsigned char>{0, 1}));  // resized, kept
  EXPECT_EQ(layer->getLabels().size(), 1u);
  expectConsistent(*layer);

  auto mesh = makeCloud(6, {true, false, false, false, true});
  // A source with triangles passes on its six triangle indices.
  layer->assignFrom(mesh.get());
  EXPECT_EQ(trueColorsOf(*layer), trueColorsOf(*mesh));
  EXPECT_EQ(layer->getPrimitiveSet(GL_TRIANGLES)->size(), 6u);
  expectConsistent(*layer);

  // A null source changes nothing.
  layer->assignFrom(nullptr);
  EXPECT_EQ(verticesOf(*layer).size(), 6u);
}

// Without colours in the geode, the old true colours stay, padded with opaque black up to the new
// count. With colours, the geode's geometry is taken over and its colours become the true colours.
// A geometry without vertices, or a null geode, is refused.
TEST(LayerPointCloud, SetFromLoadedGeode) {
  FakeHosts hosts;
  LogCapture log;
  auto layer = makeCloud(2, {true, false, false, true, false, true});
  layer->selectOne(1);

  // Without colours the old true colours stay, brought to the vertex count.
  ASSERT_TRUE(layer->setFromLoadedGeode(geodeWith(4, false)));
  EXPECT_EQ(verticesOf(*layer).size(), 4u);
  EXPECT_EQ(trueColorsOf(*layer),
            (std::vector<osg::Vec4ub>{{0, 20, 30, 255}, {10, 20, 30, 255}, kBlack, kBlack}));
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(layer->getVertexAttributeVector("Class")->size(), 4u);
  EXPECT_TRUE(layer->isModified());

  // With colours they become the true colours.
  osg::ref_ptr<osg::Geode> colored = geodeWith(1, true);
  ASSERT_TRUE(layer->setFromLoadedGeode(colored));
  EXPECT_EQ(layer->getGeometry(), colored->getDrawable(0));  // taken over, not copied
  EXPECT_EQ(trueColorsOf(*layer), (std::vector<osg::Vec4ub>{{1, 2, 3, 255}}));
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false}));
  expectConsistent(*layer);

  // A geometry without vertices.
  osg::ref_ptr<osg::Geode> empty = new osg::Geode;
  empty->addDrawable(new osg::Geometry);
  EXPECT_FALSE(layer->setFromLoadedGeode(empty));
  EXPECT_TRUE(log.contains("ERROR - None has no vertices!"));
  EXPECT_FALSE(layer->setFromLoadedGeode(nullptr));
}

}  // namespace

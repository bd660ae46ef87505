/*
 * Checks the whole-layer vertex edits of LayerSimpleGeometry: removing duplicates, merging chosen
 * or nearby points, smoothing normals, copying from another layer, merging gaps and transforming.
 * Each edit is compared with exact expected arrays, the index lists passed to deleteIndices, the
 * modified flag, the log lines and any line layer sent to the host. Each case builds an
 * EditableTestLayer from an Arrays value with makeLayer, runs one operation under a fresh
 * FakeLayerModelHost and LogCapture, and compares arraysOf the result with the expected Arrays
 * through expectArrays. An absent optional means an absent array, so the cases also check that an
 * operation neither creates nor drops an array. A randomized test compares duplicate removal with
 * an ordered-map model.
 */
#include "layers/LayerSimpleGeometry.h"

#include "camera/Transform.h"
#include "core/testing/LogCapture.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/TestLayers.h"

#include <gtest/gtest.h>

#include <osg/Quat>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>

namespace {

// The arrays of a test layer; an absent optional is an absent array.
struct Arrays {
  // vertices is always present; each optional stands for an array the layer may lack.
  std::vector<osg::Vec3> vertices{};
  std::optional<std::vector<osg::Vec4ub>> colors{};
  std::optional<std::vector<osg::Vec3>> normals{};
  std::optional<std::vector<osg::Vec2>> texCoords{};
  std::optional<std::vector<unsigned>> triangles{};
};

using Link = std::pair<osg::Vec3, osg::Vec3>;

// A layer holding the arrays (a point set listing every vertex when it has
// no triangles), flag cleared.
std::unique_ptr<EditableTestLayer> makeLayer(const Arrays& a, bool compacts = true) {
  // Colours and normals are requested exactly when the case supplies them. The primitive type is
  // triangles when indices are given and points otherwise.
  auto layer = std::make_unique<EditableTestLayer>(TestGeometryLayer::Options{
      false, a.colors.has_value(), a.normals.has_value(), GLenum(a.triangles ? GL_TRIANGLES : GL_POINTS)});
  // compacts decides whether the layer really removes the indices passed to deleteIndices. When it
  // is false the deletions are only recorded, as the NaN case expects.
  layer->compacts = compacts;
  layer->getVertices()->assign(a.vertices.begin(), a.vertices.end());
  if (a.colors) layer->getColorArray()->assign(a.colors->begin(), a.colors->end());
  if (a.normals) layer->getNormals()->assign(a.normals->begin(), a.normals->end());
  if (a.texCoords) {
    layer->getOrCreateTexCoords()->assign(a.texCoords->begin(), a.texCoords->end());
  }
  if (a.triangles) {
    layer->getPrimitiveSet(GL_TRIANGLES)->assign(a.triangles->begin(), a.triangles->end());
  } else {
    // Without triangles, each vertex gets its own point index, so the point set covers all
    // vertices.
    for (unsigned i = 0; i < a.vertices.size(); ++i) layer->getPrimitiveSet(GL_POINTS)->push_back(i);
  }
  // Cleared last, so the modified expectation reflects only the operation under test.
  layer->setModified(false);
  return layer;
}

// Reads back each array the layer has. A missing array stays an empty optional, so expectArrays
// can tell it apart from an empty array.
Arrays arraysOf(const LayerSimpleGeometry& layer) {
  Arrays a;
  a.vertices.assign(layer.getVertices()->begin(), layer.getVertices()->end());
  if (const auto* colors = layer.getColorArray()) a.colors.emplace(colors->begin(), colors->end());
  if (const auto* normals = layer.getNormals()) a.normals.emplace(normals->begin(), normals->end());
  if (const auto* texCoords = layer.getTexCoords()) a.texCoords.emplace(texCoords->begin(), texCoords->end());
  if (const auto* triangles = layer.getPrimitiveSet(GL_TRIANGLES)) a.triangles.emplace(triangles->begin(), triangles->end());
  return a;
}

// Compares component by component. An expected NaN requires a NaN, a tolerance of 0 requires exact
// equality, and otherwise the difference must lie within the tolerance. A size mismatch stops the
// comparison.
template <class Vec>
void expectNear(const std::vector<Vec>& actual, const std::vector<Vec>& expected, float tolerance, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) {
    for (int c = 0; c < Vec::num_components; ++c) {
      if (std::isnan(expected[i][c])) {
        EXPECT_TRUE(std::isnan(actual[i][c])) << what << " " << i << "[" << c << "]";
      } else if (tolerance == 0) {
        EXPECT_EQ(actual[i][c], expected[i][c]) << what << " " << i << "[" << c << "]";
      } else {
        EXPECT_NEAR(actual[i][c], expected[i][c], tolerance) << what << " " << i << "[" << c << "]";
      }
    }
  }
}

// Colours and triangle indices are integers and are always compared exactly. Each optional array
// must be present in both or absent in both before its contents are compared.
void expectArrays(const Arrays& actual, const Arrays& expected, float tolerance) {
  expectNear(actual.vertices, expected.vertices, tolerance, "vertices");
  ASSERT_EQ(actual.colors.has_value(), expected.colors.has_value());
  if (expected.colors) { EXPECT_EQ(*actual.colors, *expected.colors); }
  ASSERT_EQ(actual.normals.has_value(), expected.normals.has_value());
  if (expected.normals) expectNear(*actual.normals, *expected.normals, tolerance, "normals");
  ASSERT_EQ(actual.texCoords.has_value(), expected.texCoords.has_value());
  if (expected.texCoords) expectNear(*actual.texCoords, *expected.texCoords, tolerance, "texture coordinates");
  ASSERT_EQ(actual.triangles.has_value(), expected.triangles.has_value());
  if (expected.triangles) { EXPECT_EQ(*actual.triangles, *expected.triangles); }
}

const osg::Vec4ub kDarkRed(200, 0, 0, 255);
const osg::Vec4ub kDarkGreen(0, 200, 0, 255);
const osg::Vec4ub kDarkBlue(0, 0, 200, 255);
const osg::Vec4ub kOpaqueBlack(0, 0, 0, 255);

// The six info lines that duplicate removal logs. For example, 5 vertices with 2 duplicates gives
// "Duplicate vertices: 2 of 5" and "Vertices after merge: 3". after stays equal to before when the
// layer does not compact.
std::vector<std::string> duplicateLog(size_t before, size_t removed, size_t after) {
  const auto text = [](size_t n) { return std::to_string(n); };
  return {"INFO - Vertices before merge: " + text(before), "INFO - Duplicate vertices: " + text(removed) + " of " + text(before),
          "INFO - Re-jiging triangle vertices", "INFO - Removing " + text(removed) + " vertices",
          "INFO - Vertices after merge: " + text(after), "INFO - Done"};
}

// Builds a std::vector<uint> from a brace list, giving mergeVertices and Q_ARG the exact argument
// type.
std::vector<uint> sources(std::initializer_list<uint> list) { return list; }

}  // namespace

// A table of whole-layer edits. Each is checked for its resulting arrays, the deletions passed to
// deleteIndices, the modified flag, the exact log lines and the optional links layer.
TEST(LayerVertexOperations, CasesOfTheWholeLayerEdits) {
  using Operation = std::function<void(EditableTestLayer&)>;
  struct Case {
    const char* name;
    Arrays before;
    bool compacts;  // the layer removes what deleteIndices lists
    Operation operation;
    Arrays after;
    // One entry per deleteIndices call, each holding the index list that call received.
    std::vector<std::vector<size_t>> deletions;
    bool modified;
    std::vector<std::string> log;
    std::optional<std::vector<Link>> links{};  // the "smooth normals" layer, when one is made
    float tolerance = 0;                       // 0: exact
  };
  // mergeVertices writes the merged values to the destination index and deletes no source. For
  // sources 0 and 1 into destination 2, the position becomes (0.5,1,2) and the normal becomes
  // (0,0.5,0.5), left unnormalised. Colour components are averaged and truncated, (10.5,20.5,30)
  // becoming (10,20,30), with alpha 255. An index outside the vertices logs a warning and changes
  // nothing, and no sources leaves the layer unmodified.
  const osg::Vec3 a(1, 2, 3), b(4, 5, 6), c(7, 8, 9);
  // smoothNormals makes each normal the unit mean of its own unit normal and those of its k
  // nearest other points. With k 1, the point at x 10 averages (1,0,0) with the normal of the
  // point at x 1, giving (0.707,0.707,0). A zero normal stays zero, a k above the point count uses
  // every point, and a layer without normals only logs.
  const osg::Vec3 up(0, 0, 1), north(0, 1, 0);
  const auto removeDuplicates = [](EditableTestLayer& l) { l.removeDuplicateVertices(); };
  // mergeClose wraps mergeClosePoints. Points gather against a running group centre: 0 and 0.6
  // give the centre 0.3, and 1.2 lies 0.9 from it, so it joins and the mean becomes 0.6. 1.35 lies
  // 1.05 away and stays out. Finished groups are not joined, even when their members lie within
  // the radius of each other.
  const auto mergeClose = [](double radius, bool links) {
    return [=](EditableTestLayer& l) { l.mergeClosePoints(radius, links); };
  };
  // In the first case, vertices 2 and 4 repeat a and b, so {2,4} is deleted and the kept copies
  // keep their first colours. Normals and texture coordinates join the duplicate key only when
  // they are as long as the vertex array. Removing duplicates marks the layer even when none are
  // found. With triangles, corners pointing at a removed vertex move to its first copy:
  // (0,1,3,2,3,1) becomes (0,1,2,0,2,1) once index 2 goes and 3 shifts down.
  const Case cases[] = {
      {"duplicate positions with other colours: the first colour survives",
       {{a, b, a, c, b}, std::vector<osg::Vec4ub>{kDarkRed, kDarkGreen, kDarkBlue, kDarkRed, kOpaqueBlack}},
       true,
       removeDuplicates,
       {{a, b, c}, std::vector<osg::Vec4ub>{kDarkRed, kDarkGreen, kDarkRed}},
       {{2, 4}},
       true,
       duplicateLog(5, 2, 3)},
      {"other normals of full length are not duplicates",
       {{a, a}, std::nullopt, std::vector<osg::Vec3>{up, north}},
       true,
       removeDuplicates,
       {{a, a}, std::nullopt, std::vector<osg::Vec3>{up, north}},
       {{}},
       true,
       duplicateLog(2, 0, 2)},
      {"a short normal array does not count",
       {{a, a, b}, std::nullopt, std::vector<osg::Vec3>{up, north}},
       true,
       removeDuplicates,
       {{a, b}, std::nullopt, std::vector<osg::Vec3>{up}},
       {{1}},
       true,
       duplicateLog(3, 1, 2)},
      {"texture coordinates of full length count",
       {{a, a, a}, std::nullopt, std::nullopt, std::vector<osg::Vec2>{{0, 0}, {0.5f, 0}, {0, 0}}},
       true,
       removeDuplicates,
       {{a, a}, std::nullopt, std::nullopt, std::vector<osg::Vec2>{{0, 0}, {0.5f, 0}}},
       {{2}},
       true,
       duplicateLog(3, 1, 2)},
      {"a key with NaN equals no other",
       {{osg::Vec3(std::nanf(""), 0, 0), osg::Vec3(std::nanf(""), 0, 0), a, a}},
       false,
       removeDuplicates,
       {{osg::Vec3(std::nanf(""), 0, 0), osg::Vec3(std::nanf(""), 0, 0), a, a}},
       {{3}},
       true,
       duplicateLog(4, 1, 4)},
      {"(a, b, c) with b a copy of a becomes (a, a, c) and stays",
       {{a, a, c}, std::nullopt, std::nullopt, std::nullopt, std::vector<unsigned>{0, 1, 2, 2, 1, 0}},
       false,
       removeDuplicates,
       {{a, a, c}, std::nullopt, std::nullopt, std::nullopt, std::vector<unsigned>{0, 0, 2, 2, 0, 0}},
       {{1}},
       true,
       duplicateLog(3, 1, 3)},
      {"on an editable layer the remaining corners are renumbered",
       {{a, b, a, c}, std::nullopt, std::nullopt, std::nullopt, std::vector<unsigned>{0, 1, 3, 2, 3, 1}},
       true,
       removeDuplicates,
       {{a, b, c}, std::nullopt, std::nullopt, std::nullopt, std::vector<unsigned>{0, 1, 2, 0, 2, 1}},
       {{2}},
       true,
       duplicateLog(4, 1, 3)},
      {"Removing 0 still marks the layer",
       {{a, b, c}},
       true,
       removeDuplicates,
       {{a, b, c}},
       {{}},
       true,
       duplicateLog(3, 0, 3)},
      {"mergeVertices: mean position, plain mean normal, truncated colour with alpha 255",
       {{osg::Vec3(0, 0, 0), osg::Vec3(1, 2, 4), c},
        std::vector<osg::Vec4ub>{{10, 20, 30, 7}, {11, 21, 30, 9}, kDarkBlue},
        std::vector<osg::Vec3>{up, north, up}},
       true,
       [](EditableTestLayer& l) { l.mergeVertices(sources({0, 1}), 2); },
       {{osg::Vec3(0, 0, 0), osg::Vec3(1, 2, 4), osg::Vec3(0.5f, 1, 2)},
        std::vector<osg::Vec4ub>{{10, 20, 30, 7}, {11, 21, 30, 9}, {10, 20, 30, 255}},
        std::vector<osg::Vec3>{up, north, osg::Vec3(0, 0.5f, 0.5f)}},
       {},
       true,
       {}},
      {"mergeVertices with no sources changes nothing",
       {{a, b}},
       true,
       [](EditableTestLayer& l) { l.mergeVertices({}, 0); },
       {{a, b}},
       {},
       false,
       {}},
      {"mergeVertices with a destination outside the vertices changes nothing",
       {{a, b}},
       true,
       [](EditableTestLayer& l) { l.mergeVertices(sources({0, 1}), 2); },
       {{a, b}},
       {},
       false,
       {"WARN - mergeVertices: index 2 is not a vertex of the layer (2 vertices); nothing merged"}},
      {"mergeVertices with a source outside the vertices changes nothing",
       {{a, b}},
       true,
       [](EditableTestLayer& l) { l.mergeVertices(sources({0, 7}), 0); },
       {{a, b}},
       {},
       false,
       {"WARN - mergeVertices: index 7 is not a vertex of the layer (2 vertices); nothing merged"}},
      {"0, 0.6 and 1.2 with radius 1: the third joins the centre 0.3",
       {{osg::Vec3(0, 0, 0), osg::Vec3(0.6f, 0, 0), osg::Vec3(1.2f, 0, 0)}},
       true,
       mergeClose(1, false),
       {{osg::Vec3(0.6f, 0, 0)}},
       {{1, 2}},
       true,
       {},
       std::nullopt,
       1e-6f},
      {"1.05 from the centre 0.3 stays out, though 0.75 from its neighbour",
       {{osg::Vec3(0, 0, 0), osg::Vec3(0.6f, 0, 0), osg::Vec3(1.35f, 0, 0)}},
       true,
       mergeClose(1, false),
       {{osg::Vec3(0.3f, 0, 0), osg::Vec3(1.35f, 0, 0)}},
       {{1}},
       true,
       {},
       std::nullopt,
       1e-6f},
      {"groups within the radius of each other are never joined",
       {{osg::Vec3(0, 0, 0), osg::Vec3(0.8f, 0, 0), osg::Vec3(1.7f, 0, 0), osg::Vec3(2.5f, 0, 0)}},
       true,
       mergeClose(1, false),
       {{osg::Vec3(0.4f, 0, 0), osg::Vec3(2.1f, 0, 0)}},
       {{1, 3}},
       true,
       {},
       std::nullopt,
       1e-6f},
      {"links on: one line per grouped vertex to its centre before merging",
       {{osg::Vec3(0, 0, 0), osg::Vec3(0, 0.5f, 0), osg::Vec3(9, 0, 0)}},
       true,
       mergeClose(1, true),
       {{osg::Vec3(0, 0.25f, 0), osg::Vec3(9, 0, 0)}},
       {{1}},
       true,
       {},
       std::vector<Link>{{osg::Vec3(0, 0, 0), osg::Vec3(0, 0.25f, 0)}, {osg::Vec3(0, 0.5f, 0), osg::Vec3(0, 0.25f, 0)}},
       1e-6f},
      {"links on and no group: an empty line layer",
       {{a, c}},
       true,
       mergeClose(1, true),
       {{a, c}},
       {{}},
       true,
       {},
       std::vector<Link>{}},
      {"merging close points keeps the data colour and normal means",
       {{osg::Vec3(0, 0, 0), osg::Vec3(0, 0, 0.5f)},
        std::vector<osg::Vec4ub>{{10, 0, 0, 1}, {11, 0, 0, 1}},
        std::vector<osg::Vec3>{up, north}},
       true,
       mergeClose(1, false),
       {{osg::Vec3(0, 0, 0.25f)}, std::vector<osg::Vec4ub>{{10, 0, 0, 255}}, std::vector<osg::Vec3>{{0, 0.5f, 0.5f}}},
       {{1}},
       true,
       {}},
      {"merging close points of an empty layer changes nothing",
       {{}},
       true,
       mergeClose(1, true),
       {{}},
       {},
       false,
       {}},
      {"smoothNormals with 0 neighbours: unit normals stay, others become unit",
       {{a, b, c, osg::Vec3(20, 0, 0)}, std::nullopt, std::vector<osg::Vec3>{up, {0, 3, 4}, {0, 0, 0}, {0, -0.5f, 0}}},
       true,
       [](EditableTestLayer& l) { l.smoothNormals(0); },
       {{a, b, c, osg::Vec3(20, 0, 0)}, std::nullopt, std::vector<osg::Vec3>{up, {0, 0.6f, 0.8f}, {0, 0, 0}, {0, -1, 0}}},
       {},
       true,
       {"INFO - Building ANN", "INFO - Building ANN - Done"},
       std::nullopt,
       1e-6f},
      {"smoothNormals: the unit mean of the neighbours' unit normals",
       {{osg::Vec3(0, 0, 0), osg::Vec3(1, 0, 0), osg::Vec3(10, 0, 0)},
        std::nullopt,
        std::vector<osg::Vec3>{{0, 0, 2}, {0, 3, 0}, {5, 0, 0}}},
       true,
       [](EditableTestLayer& l) { l.smoothNormals(1); },
       {{osg::Vec3(0, 0, 0), osg::Vec3(1, 0, 0), osg::Vec3(10, 0, 0)},
        std::nullopt,
        std::vector<osg::Vec3>{{0, 0.70710678f, 0.70710678f}, {0, 0.70710678f, 0.70710678f}, {0.70710678f, 0.70710678f, 0}}},
       {},
       true,
       {"INFO - Building ANN", "INFO - Building ANN - Done"},
       std::nullopt,
       1e-6f},
      {"smoothNormals asking for more neighbours than exist uses all",
       {{osg::Vec3(0, 0, 0), osg::Vec3(1, 0, 0)}, std::nullopt, std::vector<osg::Vec3>{{0, 0, 1}, {1, 0, 0}}},
       true,
       [](EditableTestLayer& l) { l.smoothNormals(10); },
       {{osg::Vec3(0, 0, 0), osg::Vec3(1, 0, 0)},
        std::nullopt,
        std::vector<osg::Vec3>{{0.70710678f, 0, 0.70710678f}, {0.70710678f, 0, 0.70710678f}}},
       {},
       true,
       {"INFO - Building ANN", "INFO - Building ANN - Done"},
       std::nullopt,
       1e-6f},
      {"smoothNormals without normals",
       {{a, b}},
       true,
       [](EditableTestLayer& l) { l.smoothNormals(3); },
       {{a, b}},
       {},
       false,
       {"INFO - No normals to smooth"}},
      {"smoothNormals on an empty layer changes nothing",
       {{}, std::nullopt, std::vector<osg::Vec3>{}},
       true,
       [](EditableTestLayer& l) { l.smoothNormals(3); },
       {{}, std::nullopt, std::vector<osg::Vec3>{}},
       {},
       false,
       {}},
      {"copyFrom appends black colours and shifted triangles",
       {{a, b, c}, std::vector<osg::Vec4ub>{kDarkRed, kDarkGreen, kDarkBlue}, std::nullopt, std::nullopt, std::vector<unsigned>{0, 1, 2}},
       true,
       [&](EditableTestLayer& l) {
         // The other layer's triangles are appended shifted by this layer's 3 vertices, so (0,2,1)
         // becomes (3,5,4). Its missing colours become opaque black.
         auto other = makeLayer({{c, a, b, a}, std::nullopt, std::nullopt, std::nullopt, std::vector<unsigned>{0, 2, 1, 3, 1, 2}});
         EXPECT_TRUE(l.copyFrom(other.get()));
       },
       {{a, b, c, c, a, b, a},
        std::vector<osg::Vec4ub>{kDarkRed, kDarkGreen, kDarkBlue, kOpaqueBlack, kOpaqueBlack, kOpaqueBlack, kOpaqueBlack},
        std::nullopt,
        std::nullopt,
        std::vector<unsigned>{0, 1, 2, 3, 5, 4, 6, 4, 5}},
       {},
       true,
       {"INFO - Appending 6 triangle indices"}},
      {"copyFrom fills normals and texture coordinates the other lacks",
       {{a}, std::nullopt, std::vector<osg::Vec3>{up}, std::vector<osg::Vec2>{{1, 1}}},
       true,
       [&](EditableTestLayer& l) {
         // The other layer has colours but no normals or texture coordinates. This layer's normals
         // and texture coordinates grow with zeros for the 2 new vertices, and the other layer's
         // colours are dropped because this layer has none.
         auto other = makeLayer({{b, c}, std::vector<osg::Vec4ub>{kDarkRed, kDarkRed}});
         EXPECT_TRUE(l.copyFrom(other.get()));
       },
       {{a, b, c}, std::nullopt, std::vector<osg::Vec3>{up, {0, 0, 0}, {0, 0, 0}}, std::vector<osg::Vec2>{{1, 1}, {0, 0}, {0, 0}}},
       {},
       true,
       {}},
      {"copyFrom nothing",
       {{a}},
       true,
       [](EditableTestLayer& l) {
         // Copying returns false and changes nothing with a null source, or with a
         // NodelessGeometryLayer as either the source or the target.
         NodelessGeometryLayer nodeless;
         EXPECT_FALSE(l.copyFrom(nullptr));
         EXPECT_FALSE(l.copyFrom(&nodeless));
         EXPECT_FALSE(nodeless.copyFrom(&l));
       },
       {{a}},
       {},
       false,
       {}},
      {"copyFrom with flags does nothing at this level",
       {{a}},
       true,
       [&](EditableTestLayer& l) { l.copyFrom(makeLayer({{b}}).get(), std::vector<bool>{true}); },
       {{a}},
       {},
       false,
       {}},
      {"mergeGaps2D logs the gap points and adds nothing here",
       {{osg::Vec3(0, 0, 0)}},
       true,
       [](EditableTestLayer& l) {
         // With radius 2, the point at x 1.9 counts as merged although its z is 50, so the
         // distance is measured in 2D. The point at x 2.1 does not count. This layer's vertices
         // stay unchanged, and a null source returns false.
         EXPECT_TRUE(l.mergeGaps2D(makeLayer({{osg::Vec3(1.9f, 0, 50), osg::Vec3(2.1f, 0, 0)}}).get(), 2.0));
         EXPECT_FALSE(l.mergeGaps2D(nullptr, 2.0));
       },
       {{osg::Vec3(0, 0, 0)}},
       {},
       false,
       {"INFO - FixedRadiusSearch2d: 1, 1: 2", "INFO - merged 1 of 2 points into gaps"}},
      {"scale 2 then 0.5 restores the vertices exactly",
       {{osg::Vec3(0.1f, -3.3f, 1e7f), osg::Vec3(1e-30f, 7.77f, -0.001f)}},
       true,
       [](EditableTestLayer& l) {
         // Scaling by 2 and by 0.5 is exact in binary floating point, so the round trip must
         // restore every value exactly, 1e-30 and 1e7 included, while still marking the layer.
         l.scale(2);
         l.scale(0.5);
       },
       {{osg::Vec3(0.1f, -3.3f, 1e7f), osg::Vec3(1e-30f, 7.77f, -0.001f)}},
       {},
       true,
       {}},
      {"applyTransform keeps the normals",
       {{osg::Vec3(1, 0, 0), osg::Vec3(0, 2, 0)}, std::nullopt, std::vector<osg::Vec3>{up, north}},
       true,
       [](EditableTestLayer& l) {
         // The comma initializer fills the matrix row by row. (1,0,0) turns to (0,1,0), scales to
         // (0,2,0) and moves to (10,2,0); (0,2,0) becomes (-4,0,0) and then (6,0,0). The normals
         // stay as they were.
         Transform t;
         t.rotation << 0, -1, 0, 1, 0, 0, 0, 0, 1;  // 90 degrees about z
         t.scale = 2;
         t.translation = Eigen::Vector3d(10, 0, 0);
         l.applyTransform(t);
       },
       {{osg::Vec3(10, 2, 0), osg::Vec3(6, 0, 0)}, std::nullopt, std::vector<osg::Vec3>{up, north}},
       {},
       true,
       {"INFO - points = 2"},
       std::nullopt,
       1e-6f},
      {"rotate turns the normals",
       {{osg::Vec3(1, 0, 0), osg::Vec3(0, 2, 0)}, std::nullopt, std::vector<osg::Vec3>{up, north}},
       true,
       [](EditableTestLayer& l) { l.rotate(osg::Quat(osg::PI_2, osg::Vec3d(1, 0, 0))); },
       {{osg::Vec3(1, 0, 0), osg::Vec3(0, 0, 2)}, std::nullopt, std::vector<osg::Vec3>{{0, -1, 0}, up}},
       {},
       true,
       {},
       std::nullopt,
       1e-6f},
      {"translate rounds the delta to float first; translateToOrigin moves the mean to 0",
       {{osg::Vec3(1, 2, 3), osg::Vec3(3, 4, 5)}},
       true,
       [](EditableTestLayer& l) {
         // The delta becomes a float before it is added, so 1e-12 vanishes and (1,2,3) moves to
         // (1.5,1,3). translateToOrigin then subtracts the mean (2.5,2,4), giving (-1,-1,-1) and
         // (1,1,1).
         l.translate(Eigen::Vector3d(0.5, -1, 1e-12));
         EXPECT_EQ(l.getVertices()->front(), osg::Vec3(1.5f, 1, 3));
         l.translateToOrigin();
       },
       {{osg::Vec3(-1, -1, -1), osg::Vec3(1, 1, 1)}},
       {},
       true,
       {}},
  };
  // Each case gets its own host. The log capture starts after makeLayer, so setup messages are not
  // counted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLayerModelHost host;
    auto layer = makeLayer(c.before, c.compacts);
    LogCapture log;
    c.operation(*layer);
    expectArrays(arraysOf(*layer), c.after, c.tolerance);
    EXPECT_EQ(layer->deletions, c.deletions);
    EXPECT_EQ(layer->isModified(), c.modified);
    std::vector<std::string> lines;
    for (const QString& line : log.lines()) lines.push_back(line.toStdString());
    EXPECT_EQ(lines, c.log);
    // A links layer is expected only when the case lists links. Its name is checked, and each
    // two-point line must match the expected pair within 1e-6.
    ASSERT_EQ(host.linesLayers.size(), c.links ? 1u : 0u);
    if (c.links) {
      EXPECT_EQ(host.linesLayers[0].first, "smooth normals");
      std::vector<Link> links;
      for (const LineArrays& line : host.linesLayers[0].second) {
        ASSERT_EQ(line.vertices->size(), 2u);
        links.emplace_back((*line.vertices)[0], (*line.vertices)[1]);
      }
      ASSERT_EQ(links.size(), c.links->size());
      for (size_t i = 0; i < links.size(); ++i) {
        EXPECT_LT((links[i].first - (*c.links)[i].first).length(), 1e-6f);
        EXPECT_LT((links[i].second - (*c.links)[i].second).length(), 1e-6f);
      }
    }
  }
}

// Checks removeDuplicateVertices on 3000 random vertices against a model. A std::map keyed by
// position, texture coordinate and normal keeps the first index of each key, and every later index
// with the same key is a duplicate. The layer must report exactly those duplicates in one
// deleteIndices call and keep the survivors in their original order.
TEST(LayerVertexOperations, RemoveDuplicateVerticesEqualsAnOrderedMap) {
  // Random keys on a coarse lattice, so that many repeat; -0 equals 0.
  std::mt19937 random(9);
  std::uniform_int_distribution<int> lattice(-2, 2);
  Arrays before;
  before.normals.emplace();
  before.texCoords.emplace();
  for (int i = 0; i < 3000; ++i) {
    // Every 97th z is -0.0. The map's float comparison treats -0.0 as equal to 0.0, so the layer
    // must treat them as equal too.
    before.vertices.emplace_back(float(lattice(random)) * 0.5f, float(lattice(random)), i % 97 == 0 ? -0.0f : 0.0f);
    before.normals->emplace_back(0, 0, float(lattice(random) > 0));
    before.texCoords->emplace_back(float(lattice(random) > 1), 0);
  }
  std::map<std::array<float, 8>, size_t> firstOf;
  std::vector<size_t> duplicates;
  std::vector<osg::Vec3> kept;
  for (size_t i = 0; i < before.vertices.size(); ++i) {
    const osg::Vec3& v = before.vertices[i];
    const std::array<float, 8> key{v.x(), v.y(), v.z(), (*before.texCoords)[i].x(), (*before.texCoords)[i].y(),
                                   (*before.normals)[i].x(), (*before.normals)[i].y(), (*before.normals)[i].z()};
    if (firstOf.emplace(key, i).second) {
      kept.push_back(v);
    } else {
      duplicates.push_back(i);
    }
  }
  // Ensures the lattice is coarse enough that the comparison covers many duplicates.
  ASSERT_GT(duplicates.size(), 1000u);
  auto layer = makeLayer(before);
  layer->removeDuplicateVertices();
  EXPECT_EQ(layer->deletions, std::vector<std::vector<size_t>>{duplicates});
  EXPECT_EQ(std::vector<osg::Vec3>(layer->getVertices()->begin(), layer->getVertices()->end()), kept);
}

// mergeVertices can be called by name with its registered argument types. Averaging (0,0,0) and
// (2,0,0) into destination 0 gives (1,0,0).
TEST(LayerVertexOperations, MergeVerticesIsASlot) {
  auto layer = makeLayer({{osg::Vec3(0, 0, 0), osg::Vec3(2, 0, 0)}});
  ASSERT_TRUE(QMetaObject::invokeMethod(layer.get(), "mergeVertices", Q_ARG(std::vector<uint>, sources({0, 1})),
                                        Q_ARG(int, 0)));
  EXPECT_EQ(layer->getVertices()->front(), osg::Vec3(1, 0, 0));
}

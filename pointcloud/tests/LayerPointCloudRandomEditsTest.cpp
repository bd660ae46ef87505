// Random sequences of every operation that changes a point-cloud layer's
// vertices, colours, selection, classes, labels or triangles keep the
// per-vertex invariant.
#include "pointcloud/LayerPointCloud.h"

#include "core/testing/LogCapture.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/Geometry>

#include <random>

namespace {

// Draws random operations from a seeded std::mt19937, so each seed replays the same sequence. step
// picks one of nineteen operations and sizes its arguments from the layer's current vertex count
// n, so lists shorter than, equal to and longer than the layer all come up.
class RandomEdits {
 public:
  explicit RandomEdits(unsigned seed) : random_(seed) {}

  // Gives a value from 0 to n - 1. For n of 0 it returns 0 rather than building a distribution,
  // because n - 1 would wrap to the largest size_t.
  size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool coin() { return below(2) == 1; }
  // Integral coordinates: x and y from 0 to 99, z from 0 to 29.
  osg::Vec3 vertex() { return osg::Vec3(float(below(100)), float(below(100)), float(below(30))); }
  osg::Vec4ub color() {
    // Blue is fixed at 7 and alpha is opaque; only red and green vary.
    return osg::Vec4ub(static_cast<unsigned char>(below(256)), static_cast<unsigned char>(below(256)), 7, 255);
  }

  // Builds a geode of n random points with GL_POINTS indices 0 to n - 1. The colour array is
  // attached on only half the draws, so setFromLoadedGeode sees geodes both with and without
  // colours.
  osg::ref_ptr<osg::Geode> loadedGeode(size_t n) {
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray;
    osg::ref_ptr<osg::DrawElementsUInt> points = new osg::DrawElementsUInt(GL_POINTS);
    for (size_t i = 0; i < n; ++i) {
      vertices->push_back(vertex());
      colors->push_back(color());
      points->push_back(unsigned(i));
    }
    geometry->setVertexArray(vertices);
    if (coin()) geometry->setColorArray(colors, osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(points);
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry);
    return geode;
  }

  // One random operation on `layer`, with `other` as second layer.
  void step(TestCloud& layer, const std::shared_ptr<TestCloud>& other) {
    // n is read before the operation runs; arguments sized up to n + 3 or n + 4 reach past the
    // current end.
    const size_t n = layer.getVertices()->size();
    switch (below(19)) {
      case 0:
        layer.addVertex(vertex(), coin(), color(), osg::Vec3(0, 0, 1), osg::Vec2(0.5f, 0.5f));
        break;
      case 1: {
        std::vector<size_t> indices;
        // Zero to three indices, any of which may lie up to two past the last vertex.
        for (size_t k = below(4); k > 0; --k) indices.push_back(below(n + 3));  // repeats and past the end
        // Repeating the first index gives a vertex that is listed twice.
        if (!indices.empty() && coin()) indices.push_back(indices.front());
        layer.deleteIndices(indices);
        break;
      }
      case 2: {
        osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray;
        for (size_t k = below(n + 4); k > 0; --k) colors->push_back(color());
        layer.setColors(colors);
        break;
      }
      case 3: {
        osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
        for (size_t k = below(n + 4); k > 0; --k) vertices->push_back(vertex());
        layer.setVertices(vertices);
        break;
      }
      case 4: {
        osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
        for (size_t k = below(n + 4); k > 0; --k) vertices->push_back(vertex());
        // The cast to a const array selects the overload that also takes a single colour.
        layer.setVertices(static_cast<const osg::Vec3Array*>(vertices.get()), color());
        break;
      }
      case 5: {
        std::vector<Eigen::Vector3d> vertices;
        std::vector<osg::Vec4ub> colors;
        for (size_t k = below(n + 4); k > 0; --k) {
          vertices.emplace_back(double(below(50)), 1.5, 2.5);
          colors.push_back(color());
        }
        layer.setVertices(vertices, colors);
        break;
      }
      case 6: {
        osg::ref_ptr<osg::Vec3dArray> world = new osg::Vec3dArray;
        // World points far from the origin, so the world-offset handling runs.
        for (size_t k = below(n + 4); k > 0; --k) world->push_back(osg::Vec3d(5000.0 + double(below(10)), 7000, 3));
        layer.setWorldVertices(world);
        break;
      }
      case 7:
        // Counts from 0 to n + 3 both shrink and grow the layer.
        layer.ensureNElements(below(n + 4));
        break;
      case 8:
        layer.copyFrom(other.get());
        break;
      case 9: {
        std::vector<bool> flags;
        // Up to two more flags than other has vertices.
        for (size_t k = below(other->getVertices()->size() + 3); k > 0; --k) flags.push_back(coin());
        layer.copyFrom(other.get(), flags);
        break;
      }
      case 10:
        // The second target is an aliasing shared_ptr that shares other's ownership but points at
        // layer, so copying a selection into its own layer is also exercised.
        layer.copySelectionTo(coin() ? other : std::shared_ptr<Layer>(other, &layer));
        break;
      case 11:
        layer.moveSelectionTo(other);
        break;
      case 12:
        layer.assignFrom(other.get());
        break;
      case 13:
        layer.setFromLoadedGeode(loadedGeode(below(n + 4)));
        break;
      case 14:
        if (coin())
          layer.selectByClassification(int(below(4)));
        else
          layer.classifySelectedPoints(int(below(20)));
        break;
      case 15: {
        // Three named display types plus an empty name.
        static const char* const kTypes[] = {"Color", "Height", "Class", ""};
        layer.setDisplayType(kTypes[below(4)]);
        break;
      }
      case 16:
        // selectOne may get n, one past the last vertex.
        if (coin())
          layer.selectOne(below(n + 1));
        else
          layer.invertSelection();
        break;
      case 17:
        // Guarded because below(0) returns 0, which would not be a valid vertex of an empty layer.
        if (n > 0) layer.addLabel(VertexLabel(int(below(n)), "R"), coin(), true);
        break;
      case 18:
        // Indices are drawn independently, so a triangle may repeat a vertex.
        if (n > 0) layer.addTriangle(unsigned(below(n)), unsigned(below(n)), unsigned(below(n)));
        break;
    }
  }

 private:
  // The only state; with a fixed seed the whole run repeats exactly.
  std::mt19937 random_;
};

// For four seeds and four option sets, runs 300 random steps on layer. Every seventh step also
// runs on other, with layer as its second layer. After each step both layers must pass
// expectConsistent.
TEST(LayerPointCloudRandomEdits, KeepEveryArrayAtTheVertexCount) {
  const CloudOptions configurations[] = {
      {true, false, false, false, false, false},
      {true, true, true, true, true, true},
      {false, true, false, true, false, true},
      {false, false, true, false, true, false},
  };
  for (unsigned seed = 1; seed <= 4; ++seed)
    for (const CloudOptions& options : configurations) {
      SCOPED_TRACE(seed);
      FakeHosts hosts;
      LogCapture log;  // the WARNs of dropped triangles and ignored indices
      RandomEdits edits(seed);
      auto layer = makeCloud(6, options);
      // Each seed pairs other with a different configuration.
      std::shared_ptr<TestCloud> other = makeCloud(4, configurations[seed % 4]);
      for (int i = 0; i < 300; ++i) {
        edits.step(*layer, other);
        // The no-op deleter leaves layer owned by its unique_ptr.
        if (i % 7 == 0) edits.step(*other, std::shared_ptr<TestCloud>(layer.get(), [](TestCloud*) {}));
        ASSERT_NO_FATAL_FAILURE(expectConsistent(*layer)) << "step " << i;
        ASSERT_NO_FATAL_FAILURE(expectConsistent(*other)) << "step " << i;
        // Stops at the first failure so that one broken step does not flood the output.
        if (::testing::Test::HasFailure()) return;
      }
    }
}

}  // namespace

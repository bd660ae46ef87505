// Click pick and polygon selection on a large point cloud against
// osgUtil::PolytopeIntersector over the same geometry and view (a small
// box around the click; the polygon's bounding box).
// Usage: screen_pick_vs_polytope [point count, default 10000000]

#include "bench/MedianTime.h"
#include "layers/ScreenSearch.h"
#include "layers/SelectableGeometry.h"
#include "layers/tests/FakeLayerModelHost.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/PolytopeIntersector>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

namespace {

class BenchCloud : public SelectableGeometry {
 public:
  // Fills the cloud with count points spread uniformly over x and y in [-50, 50] and z in [-2, 2],
  // seeded with 7 so every run times the same cloud. Each point is white and indexed once, and no
  // point starts selected.
  explicit BenchCloud(size_t count) : SelectableGeometry(false, true) {
    node = createNode(true, false, GL_POINTS);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> xy(-50.0f, 50.0f), z(-2.0f, 2.0f);
    osg::Vec3Array& vertices = *getVertices();
    vertices.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const float x = xy(random), y = xy(random), zz = z(random);
      vertices.push_back(osg::Vec3(x, y, zz));
    }
    // The colour array gets one entry per vertex, so its length matches the vertex array.
    getColorArray()->assign(count, osg::Vec4ub(255, 255, 255, 255));
    osg::DrawElementsUInt* points = getPrimitiveSet(GL_POINTS);
    points->resize(count);
    for (size_t i = 0; i < count; ++i) (*points)[i] = unsigned(i);
    // Gives one selection flag per vertex, the flags that selectRegion sets and getNumSelected
    // counts.
    selection.assign(count, false);
  }
};

// The view: from above and behind the cloud, looking at its centre.
struct BenchView {
  // The eye is at (0, -60, 80), aimed at the origin with z up.
  osg::Matrixd view = osg::Matrixd::lookAt(osg::Vec3d(0, -60, 80), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 0, 1));
  osg::Matrixd projection = osg::Matrixd::perspective(45.0, 1.5, 1.0, 1000.0);
  osg::Matrixd worldToOverlay() const {
    // The ortho box from -1 to 1 is diag(1, 1, -1, 1), and its inverse is the same matrix. It only
    // flips z, so the overlay's x and y stay the normalised device x and y of view * projection.
    return view * projection * osg::Matrixd::inverse(osg::Matrixd::ortho(-1, 1, -1, 1, -1, 1));
  }
};

// Hits of a polytope box in normalised device x and y (the overlay's x and
// y) over the geode.
size_t polytopeHits(osg::Geode& geode, const BenchView& host, double xMin, double yMin, double xMax, double yMax) {
  // PROJECTION frame: the box corners are read in normalised device coordinates, -1 to 1.
  osg::ref_ptr<osgUtil::PolytopeIntersector> intersector =
      new osgUtil::PolytopeIntersector(osgUtil::Intersector::PROJECTION, xMin, yMin, xMax, yMax);
  // Only point primitives are tested, and the cloud draws nothing else.
  intersector->setPrimitiveMask(osgUtil::PolytopeIntersector::POINT_PRIMITIVES);
  osgUtil::IntersectionVisitor visitor(intersector.get());
  visitor.pushProjectionMatrix(new osg::RefMatrix(host.projection));
  visitor.pushViewMatrix(new osg::RefMatrix(host.view));
  // The model matrix is the identity because the vertices are already in world coordinates.
  visitor.pushModelMatrix(new osg::RefMatrix(osg::Matrixd::identity()));
  geode.accept(visitor);
  return intersector->getIntersections().size();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? size_t(std::atoll(argv[1])) : 10000000;
  FakeLayerModelHost fakeHost;
  const BenchView host;
  fakeHost.worldToOverlay = host.worldToOverlay();
  BenchCloud cloud(count);
  osg::Geode& geode = *cloud.getNode()->asGeode();

  // The click at the screen position of a vertex.
  const osg::Vec3 clickTarget = (*cloud.getVertices())[count / 2] * osg::Matrixf(host.worldToOverlay());
  const osg::Vec2 click(clickTarget.x(), clickTarget.y());
  // The polytope box's half-width is the pick's closeness radius. Both sides therefore search the
  // same square around the click.
  const double r = std::sqrt(double(kClickClosenessSquared));
  bool picked = false;
  size_t polytopeClickHits = 0;
  // Each side runs five times, alternating with the other, and nullptr means that side needs
  // nothing done before each run.
  const auto [oursClick, theirsClick] = medianSecondsAlternating(
      5, nullptr,
      [&] {
        osg::Vec3 point;
        // Depth starts at the largest float, so any hit counts as nearer.
        float depth = std::numeric_limits<float>::max();
        picked = cloud.findScenePointAtScreenPos(click, point, kClickClosenessSquared, depth, false);
      },
      nullptr, [&] { polytopeClickHits = polytopeHits(geode, host, click.x() - r, click.y() - r, click.x() + r, click.y() + r); });

  // An eight-corner polygon around the view's centre.
  osg::ref_ptr<osg::Vec3Array> polygon = new osg::Vec3Array;
  // The eight corners lie 45 degrees apart on an ellipse with half-axes 0.3 and 0.25. k = 2 gives
  // (0, 0.25), so the bounding box is exactly the polytope box below.
  for (int k = 0; k < 8; ++k) {
    const double angle = k * M_PI / 4.0;
    polygon->push_back(osg::Vec3(float(0.3 * std::cos(angle)), float(0.25 * std::sin(angle)), 0.0f));
  }
  size_t selected = 0, polytopePolygonHits = 0;
  const auto [oursPolygon, theirsPolygon] = medianSecondsAlternating(
      5, [&] { cloud.selectNone(); },
      [&] { cloud.selectRegion(polygon, host.worldToOverlay(), Selection::Add); }, nullptr,
      [&] { polytopePolygonHits = polytopeHits(geode, host, -0.3, -0.25, 0.3, 0.25); });
  selected = cloud.getNumSelected();

  std::printf("points: %zu\n", count);
  // A ratio above 1 means ours took longer.
  std::printf("click pick:   ours %.4f s (hit %s), PolytopeIntersector %.4f s (%zu intersections), ratio %.2fx\n",
              oursClick, picked ? "yes" : "no", theirsClick, polytopeClickHits, oursClick / theirsClick);
  std::printf("polygon:      ours %.4f s (%zu selected), PolytopeIntersector %.4f s (%zu intersections), ratio %.2fx\n",
              oursPolygon, selected, theirsPolygon, polytopePolygonHits, oursPolygon / theirsPolygon);
  return 0;
}

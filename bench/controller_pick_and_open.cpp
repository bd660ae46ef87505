// The controller's scene pick and its file opening beside their peers, one
// thread each, on the same data.
//
// Pick: Globals::findScenePointAtScreenPos at the same window positions over
// a point cloud and a mesh (listed in that order) against OSG's
// PolytopeIntersector over the cloud's points (a box of the same pixel
// tolerance: the point radius first, the pick tolerance when that finds
// nothing) plus a LineSegmentIntersector through the pixel, on the same
// scene graph and view, combined by the same rule (a mesh hit decides, else
// the nearest point). Target: at most 1.0 x.
//
// Open: Globals::openFile of a binary PLY with colours (read, offset fixed,
// layer built and listed) against Open3D 0.16's io::ReadPointCloud of the
// same file. Target: at most 1.5 x.
//
//   controller_pick_and_open [points [triangles [positions [folder]]]]
//       defaults: 10000000 points, 1000000 triangles, 1000 positions, the
//       system's temporary folder

#include "bench/MedianTime.h"
#include "bench/OwnHome.h"
#include "controller/Camera2d.h"
#include "controller/Globals.h"
#include "core/Log.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PlyFiles.h"

#include <QApplication>
#include <QTemporaryDir>

#include <open3d/geometry/PointCloud.h>
#include <open3d/io/PointCloudIO.h>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Viewport>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>
#include <osgUtil/PolytopeIntersector>
#include <osgViewer/View>

#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>

namespace {

constexpr int kViewSize = 1024;  // square, so pixel tolerances are circles in both axes

// The cloud: points over 100 m x 100 m, 0 to 2 m high, random colours.
osg::ref_ptr<osg::Geode> makeCloud(size_t count) {
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray;
  osg::ref_ptr<osg::DrawElementsUInt> points = new osg::DrawElementsUInt(GL_POINTS);
  vertices->reserve(count);
  colors->reserve(count);
  points->reserve(count);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> xy(-50.0f, 50.0f), z(0.0f, 2.0f);
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t i = 0; i < count; ++i) {
    const float x = xy(random), y = xy(random);
    vertices->push_back(osg::Vec3(x, y, z(random)));
    colors->push_back(osg::Vec4ub(byte(random), byte(random), byte(random), 255));
    points->push_back(unsigned(i));
  }
  osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
  geometry->setVertexArray(vertices);
  geometry->setColorArray(colors, osg::Array::BIND_PER_VERTEX);
  geometry->addPrimitiveSet(points);
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(geometry);
  return geode;
}

// The mesh: a wavy grid surface below the points over the right half (x from
// 0 to 50), two triangles per cell, about `triangles` of them.
osg::ref_ptr<osg::Geode> makeMesh(size_t triangles) {
  const size_t side = size_t(std::sqrt(double(triangles) / 2.0)) + 1;  // vertices per row
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray;
  for (size_t row = 0; row < side; ++row)
    for (size_t column = 0; column < side; ++column) {
      const float x = 50.0f * float(column) / float(side - 1);
      const float y = -50.0f + 100.0f * float(row) / float(side - 1);
      vertices->push_back(osg::Vec3(x, y, -1.0f + 0.5f * std::sin(x * 0.3f) * std::cos(y * 0.2f)));
      colors->push_back(osg::Vec4ub(200, 200, 200, 255));
    }
  osg::ref_ptr<osg::DrawElementsUInt> faces = new osg::DrawElementsUInt(GL_TRIANGLES);
  faces->reserve((side - 1) * (side - 1) * 6);
  for (size_t row = 0; row + 1 < side; ++row)
    for (size_t column = 0; column + 1 < side; ++column) {
      const unsigned a = unsigned(row * side + column), b = a + 1, c = unsigned(a + side), d = c + 1;
      for (unsigned corner : {a, b, d, a, d, c}) faces->push_back(corner);
    }
  osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
  geometry->setVertexArray(vertices);
  geometry->setColorArray(colors, osg::Array::BIND_PER_VERTEX);
  geometry->addPrimitiveSet(faces);
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(geometry);
  return geode;
}

struct Hit {
  bool found = false;
  osg::Vec3 point;
};

// The peer: OSG's own intersectors through the view's camera.
class PeerPicker {
 public:
  PeerPicker(osg::Camera& camera, const osg::Matrixd& worldToWindow) : camera_(camera), worldToWindow_(worldToWindow) {}

  Hit pick(const osg::Vec2& position, float pointRadiusPx, float tolerancePx) {
    Hit hit;
    osg::ref_ptr<osgUtil::LineSegmentIntersector> ray =
        new osgUtil::LineSegmentIntersector(osgUtil::Intersector::WINDOW, position.x(), position.y());
    osgUtil::IntersectionVisitor rayVisitor(ray.get());
    camera_.accept(rayVisitor);
    for (const osgUtil::LineSegmentIntersector::Intersection& i : ray->getIntersections()) {
      if (!i.drawable) continue;
      hit.found = true;
      hit.point = osg::Vec3(i.matrix.valid() ? i.localIntersectionPoint * (*i.matrix) : i.localIntersectionPoint);
      return hit;
    }
    if (nearestPoint(position, pointRadiusPx, hit)) return hit;
    nearestPoint(position, tolerancePx, hit);
    return hit;
  }

 private:
  // The point nearest the eye within `radius` pixels: the intersector's box
  // of that half-width, its hits outside the circle passed over.
  bool nearestPoint(const osg::Vec2& position, float radius, Hit& hit) {
    osg::ref_ptr<osgUtil::PolytopeIntersector> box =
        new osgUtil::PolytopeIntersector(osgUtil::Intersector::WINDOW, position.x() - radius, position.y() - radius,
                                          position.x() + radius, position.y() + radius);
    box->setPrimitiveMask(osgUtil::PolytopeIntersector::POINT_PRIMITIVES);
    osgUtil::IntersectionVisitor visitor(box.get());
    camera_.accept(visitor);
    double bestDepth = std::numeric_limits<double>::max();
    for (const osgUtil::PolytopeIntersector::Intersection& i : box->getIntersections()) {
      const osg::Vec3d world = i.matrix.valid() ? i.localIntersectionPoint * (*i.matrix) : i.localIntersectionPoint;
      const osg::Vec3d window = world * worldToWindow_;
      const double dx = window.x() - position.x(), dy = window.y() - position.y();
      if (dx * dx + dy * dy > double(radius) * radius) continue;
      const double depth = window.z();
      if (depth < bestDepth) {
        bestDepth = depth;
        hit.found = true;
        hit.point = osg::Vec3(world);
      }
    }
    return hit.found;
  }

  osg::Camera& camera_;
  osg::Matrixd worldToWindow_;
};

double seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OMP_NUM_THREADS", "1", 1);
  omp_set_num_threads(1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  currentLogLevel = static_cast<int>(LogLevel::Off);
  const size_t pointCount = argc > 1 ? size_t(std::atoll(argv[1])) : 10000000;
  const size_t triangleCount = argc > 2 ? size_t(std::atoll(argv[2])) : 1000000;
  const int positionCount = argc > 3 ? std::atoi(argv[3]) : 1000;
  const std::filesystem::path folder = argc > 4 ? std::filesystem::path(argv[4]) : std::filesystem::temp_directory_path();

  // A user of its own: the controller reads and writes its settings there.
  QTemporaryDir home;
  useOwnHome(home);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  Globals* g = getGlobals();

  // --- Pick ----------------------------------------------------------------------------
  osg::ref_ptr<osgViewer::View> view = new osgViewer::View;
  osg::Camera* camera = view->getCamera();
  camera->setViewport(new osg::Viewport(0, 0, kViewSize, kViewSize));
  camera->setProjectionMatrixAsPerspective(60.0, 1.0, 1.0, 1000.0);
  camera->setViewMatrixAsLookAt(osg::Vec3d(0, -60, 80), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 0, 1));
  view->setSceneData(g->rootGroup.get());
  osg::ref_ptr<Camera2d> overlay = new Camera2d;
  overlay->setViewport(new osg::Viewport(0, 0, kViewSize, kViewSize));
  g->mainCamera = camera;
  g->overlayCamera = overlay.get();
  g->addLayer(std::make_shared<LayerPointCloud>(makeCloud(pointCount), false, true), false);
  g->addLayer(std::make_shared<LayerPointCloud>(makeMesh(triangleCount), false, true), false);
  const size_t meshTriangles = g->layers[1] ? std::dynamic_pointer_cast<LayerPointCloud>(g->layers[1])
                                                      ->getPrimitiveSet(GL_TRIANGLES)
                                                      ->size() /
                                                  3
                                            : 0;

  std::mt19937 random(3);
  std::uniform_real_distribution<float> pixel(0.0f, float(kViewSize));
  std::vector<osg::Vec2> positions;
  for (int i = 0; i < positionCount; ++i) positions.emplace_back(pixel(random), pixel(random));

  // The two sides alternate position by position, so that a change in the
  // machine's load falls on both alike.
  std::vector<Hit> ours(positions.size()), theirs(positions.size());
  PeerPicker peer(*camera, g->getModelViewProjectionMatrix(g->getSceneNodePath()));
  const float pointRadiusPx = g->pointSize.value() * 0.5f;
  const float tolerancePx = g->pickTolerance.value();
  double oursPick = 0, theirPick = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    auto start = std::chrono::steady_clock::now();
    ours[i].found = g->findScenePointAtScreenPos(view.get(), positions[i], ours[i].point);
    oursPick += seconds(start);
    start = std::chrono::steady_clock::now();
    theirs[i] = peer.pick(positions[i], pointRadiusPx, tolerancePx);
    theirPick += seconds(start);
  }

  size_t oursFound = 0, theirsFound = 0, equal = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    oursFound += ours[i].found;
    theirsFound += theirs[i].found;
    if (ours[i].found == theirs[i].found && (!ours[i].found || (ours[i].point - theirs[i].point).length() < 1e-3f))
      ++equal;
  }
  std::printf("pick: %zu points, %zu triangles, %zu positions in a %d x %d view, one thread\n", pointCount,
              meshTriangles, positions.size(), kViewSize, kViewSize);
  std::printf("  ours %.3f s (%.2f ms a pick, %zu found)  PolytopeIntersector + LineSegmentIntersector %.3f s "
              "(%.2f ms a pick, %zu found)  ratio %.2f x  equal hits %.1f %%\n",
              oursPick, 1e3 * oursPick / double(positions.size()), oursFound, theirPick,
              1e3 * theirPick / double(positions.size()), theirsFound, oursPick / theirPick,
              100.0 * double(equal) / double(positions.size()));
  g->overlayCamera = nullptr;
  g->removeLayers({0, 1});

  // --- Open ----------------------------------------------------------------------------
  const BPath file = folder / "controller_open_bench.ply";
  {
    osg::ref_ptr<osg::Geode> cloud = makeCloud(pointCount);
    const osg::Geometry* geometry = cloud->getDrawable(0)->asGeometry();
    if (!writePlyFile(file, true, static_cast<const osg::Vec3Array*>(geometry->getVertexArray()), nullptr,
                      static_cast<const osg::Vec4ubArray*>(geometry->getColorArray()), nullptr)) {
      std::printf("could not write %s\n", file.c_str());
      return 1;
    }
  }
  bool opened = false;
  open3d::geometry::PointCloud loaded;
  const auto [oursOpen, theirOpen] = medianSecondsAlternating(
      5, [&] { g->removeLayers({0}); }, [&] { opened = g->openFile(file, false, nullptr); },
      [&] { loaded = open3d::geometry::PointCloud(); }, [&] { open3d::io::ReadPointCloud(file.string(), loaded); });

  // Where our time goes: the reader alone, without the layer.
  osg::ref_ptr<osg::Geode> readAlone;
  const double readerOnly = medianSeconds(5, [&] { readAlone = nullptr; },
                                          [&] { readAlone = readPlyGeode(file, false, nullptr, true, nullptr); });
  readAlone = nullptr;

  size_t oursPoints = 0;
  Eigen::Vector3d oursSum = Eigen::Vector3d::Zero(), theirSum = Eigen::Vector3d::Zero();
  if (auto layer = std::dynamic_pointer_cast<LayerPointCloud>(g->getLayer(0)); opened && layer) {
    const Eigen::Vector3d offset = g->getGlobalOffset();
    for (const osg::Vec3& v : *layer->getVertices()) oursSum += Eigen::Vector3d(v.x(), v.y(), v.z()) + offset;
    oursPoints = layer->getVertices()->size();
  }
  for (const Eigen::Vector3d& p : loaded.points_) theirSum += p;
  std::printf("open: binary PLY with colours, %.0f MB, median of 5\n", std::filesystem::file_size(file) / 1e6);
  std::printf("  ours (openFile) %.3f s: %zu points, coordinate sums %.6g %.6g %.6g\n", oursOpen, oursPoints,
              oursSum.x(), oursSum.y(), oursSum.z());
  std::printf("  Open3D (ReadPointCloud) %.3f s: %zu points, coordinate sums %.6g %.6g %.6g\n", theirOpen,
              loaded.points_.size(), theirSum.x(), theirSum.y(), theirSum.z());
  std::printf("  ratio %.2f x (our reader alone, readPlyGeode: %.3f s)\n", oursOpen / theirOpen, readerOnly);
  std::filesystem::remove(file);
  g->removeLayers({0});
  resetGlobalsForTests();
  return 0;
}

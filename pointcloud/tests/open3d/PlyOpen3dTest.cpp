// Our PLY, XYZ and CSV-like XYZ files as other programs read them (Open3D's
// readers, GDAL's CSV driver), and files other programs wrote as ours reads
// them.

#include "FakePointCloudHost.h"
#include "core/LogPath.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/PlyFiles.h"
#include "pointcloud/XyzTinFiles.h"
#include "scene/PlyMesh.h"

#include <gdal.h>
#include <ogr_api.h>
#include <open3d/geometry/PointCloud.h>
#include <open3d/geometry/TriangleMesh.h>
#include <open3d/io/PointCloudIO.h>
#include <open3d/io/TriangleMeshIO.h>
#include <osg/Geode>
#include <osg/Geometry>

#include <gtest/gtest.h>

#include <random>

namespace {

// Each test gets a temp folder from TempFolderTest for path() and write(), and a FakeHosts whose
// model offset some tests set before writing or reading.
class PlyOpen3d : public TempFolderTest {
 protected:
  // The first drawable of a geode returned by readPlyGeode, as geometry; the tests expect the
  // points or the mesh there.
  static const osg::Geometry* geometryOf(const osg::ref_ptr<osg::Geode>& geode) {
    return geode->getDrawable(0)->asGeometry();
  }
  // Casts the vertex array unchecked; the tests call it only after asserting that the geode is not
  // null.
  static const osg::Vec3Array* verticesOf(const osg::ref_ptr<osg::Geode>& geode) {
    return static_cast<const osg::Vec3Array*>(geometryOf(geode)->getVertexArray());
  }

  FakeHosts hosts;
};

// Matching vertex, normal and colour arrays plus a triangle index list, each held by ref_ptr, so
// every Cloud owns a fresh set.
struct Cloud {
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray;
  osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
};

// The seed is fixed at 5, so every call with the same n yields the same cloud. x and y fall in
// [-500, 500), z is scaled by 0.1 into [-50, 50), colours are opaque random bytes and normals are
// unit length.
Cloud makeCloud(size_t n) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(-500, 500);
  std::uniform_int_distribution<int> byte(0, 255);
  Cloud cloud;
  for (size_t i = 0; i < n; ++i) {
    cloud.vertices->push_back({coordinate(random), coordinate(random), coordinate(random) * 0.1f});
    osg::Vec3 normal(coordinate(random), coordinate(random), coordinate(random));
    normal.normalize();
    cloud.normals->push_back(normal);
    cloud.colors->push_back(osg::Vec4ub(byte(random), byte(random), byte(random), 255));
  }
  // A strip of triangles (i, i+1, i+2) for even i: for n = 101 that is i = 0..98, giving 50
  // triangles and 150 indices; for n = 20 it gives 9 triangles.
  for (unsigned i = 0; i + 2 < n; i += 2) {
    cloud.triangles->push_back(i);
    cloud.triangles->push_back(i + 1);
    cloud.triangles->push_back(i + 2);
  }
  return cloud;
}

TEST_F(PlyOpen3d, Open3dReadsOurCloudsAndMeshes) {
  // The assertions below expect the local vertices back unchanged, so setting this offset checks
  // that writePlyFile does not add it.
  hosts.model.setOffset({500000, 6000000, 0});
  const Cloud cloud = makeCloud(101);
  // Both encodings overwrite the same file names, so each pass reads only its own output.
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "ascii");
    ASSERT_TRUE(writePlyFile(path("cloud.ply"), binary, cloud.vertices, cloud.normals, cloud.colors, nullptr));
    open3d::geometry::PointCloud points;
    ASSERT_TRUE(open3d::io::ReadPointCloud(path("cloud.ply").string(), points));
    ASSERT_EQ(points.points_.size(), cloud.vertices->size());
    ASSERT_EQ(points.colors_.size(), cloud.vertices->size());
    ASSERT_EQ(points.normals_.size(), cloud.vertices->size());
    for (size_t i = 0; i < points.points_.size(); ++i) {
      const osg::Vec3& v = (*cloud.vertices)[i];
      // Exact equality: the float values must survive the file unchanged, in ascii as well as in
      // binary.
      ASSERT_EQ(points.points_[i], Eigen::Vector3d(v.x(), v.y(), v.z())) << i;
      const osg::Vec4ub& c = (*cloud.colors)[i];
      // Open3D keeps colours as doubles in [0, 1], so a byte of 255 must read as exactly 1.0.
      ASSERT_EQ(points.colors_[i], Eigen::Vector3d(c.r(), c.g(), c.b()) / 255.0) << i;
      // Only the x of each normal is compared, and within 1e-5 rather than exactly.
      ASSERT_NEAR(points.normals_[i].x(), (*cloud.normals)[i].x(), 1e-5);
    }

    // The mesh is written without normals; Open3D must still see as many vertices as the cloud has
    // and one face for every three indices.
    ASSERT_TRUE(writePlyFile(path("mesh.ply"), binary, cloud.vertices, nullptr, cloud.colors, cloud.triangles));
    open3d::geometry::TriangleMesh mesh;
    ASSERT_TRUE(open3d::io::ReadTriangleMesh(path("mesh.ply").string(), mesh));
    ASSERT_EQ(mesh.vertices_.size(), cloud.vertices->size());
    ASSERT_EQ(mesh.triangles_.size(), cloud.triangles->size() / 3);
    for (size_t t = 0; t < mesh.triangles_.size(); ++t)
      ASSERT_EQ(mesh.triangles_[t], Eigen::Vector3i(int((*cloud.triangles)[3 * t]), int((*cloud.triangles)[3 * t + 1]),
                                                    int((*cloud.triangles)[3 * t + 2])));
    ASSERT_EQ(mesh.vertex_colors_.size(), cloud.vertices->size());
  }
}

// Open3D writes double coordinates; with the model offset (5000, 6000, 0) set, readPlyGeode is
// expected to return them less the offset, so 5001.75 becomes 1.75.
TEST_F(PlyOpen3d, WeReadACloudOpen3dWrote) {
  open3d::geometry::PointCloud points;
  // Open3D prints ascii values at 6 significant digits.
  points.points_ = {{5000.25, 6000.5, 10}, {5001.75, 6001.5, 12.5}};
  points.normals_ = {{0, 0, 1}, {1, 0, 0}};
  points.colors_ = {{1, 0.5, 0}, {0, 0, 1}};
  hosts.model.setOffset({5000, 6000, 0});
  for (bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "ascii" : "binary");
    ASSERT_TRUE(open3d::io::WritePointCloud(path("o3d.ply").string(), points,
                                            open3d::io::WritePointCloudOption(ascii)));
    osg::ref_ptr<osg::Geode> geode = readPlyGeode(path("o3d.ply"), false, nullptr, true, nullptr);
    ASSERT_NE(geode, nullptr);
    const osg::Vec3Array* vertices = verticesOf(geode);
    ASSERT_EQ(vertices->size(), 2u);
    EXPECT_EQ((*vertices)[0], osg::Vec3(0.25f, 0.5f, 10));
    EXPECT_EQ((*vertices)[1], osg::Vec3(1.75f, 1.5f, 12.5f));
    // Colours come back as bytes with alpha 255: Open3D's (0, 0, 1) must read as (0, 0, 255, 255).
    const auto* colors = static_cast<const osg::Vec4ubArray*>(geometryOf(geode)->getColorArray());
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ((*colors)[1], osg::Vec4ub(0, 0, 255, 255));
    EXPECT_EQ(geometryOf(geode)->getNormalArray(), nullptr);  // double normals are not read
  }
}

// Open3D writes its faces as "list uchar uint": the mesh opens with them,
// in both of its encodings.
TEST_F(PlyOpen3d, WeReadAnOpen3dMeshWithItsUintFaces) {
  // Four vertices and two triangles sharing the edge 1-2; no offset is set, so the vertices must
  // come back exactly as written.
  open3d::geometry::TriangleMesh mesh;
  mesh.vertices_ = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5}};
  mesh.triangles_ = {{0, 1, 2}, {2, 1, 3}};
  for (bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "ascii" : "binary");
    ASSERT_TRUE(open3d::io::WriteTriangleMesh(path("o3d.ply").string(), mesh, ascii));
    // Collects the log lines of the read so the test can require that the uint face lists cause no
    // WARN or ERROR line.
    LogCapture log;
    osg::ref_ptr<osg::Geode> geode = readPlyGeode(path("o3d.ply"), false, nullptr, false, nullptr);
    ASSERT_NE(geode, nullptr);
    ASSERT_EQ(verticesOf(geode)->size(), 4u);
    EXPECT_EQ((*verticesOf(geode))[3], osg::Vec3(1, 1, 0.5f));
    ASSERT_EQ(geometryOf(geode)->getNumPrimitiveSets(), 1u);
    const auto* triangles = static_cast<const osg::DrawElementsUInt*>(geometryOf(geode)->getPrimitiveSet(0));
    EXPECT_EQ(triangles->getMode(), GLenum(GL_TRIANGLES));
    EXPECT_EQ(std::vector<unsigned>(triangles->begin(), triangles->end()), (std::vector<unsigned>{0, 1, 2, 2, 1, 3}));
    EXPECT_TRUE(log.lines().filter("WARN").isEmpty() && log.lines().filter("ERROR").isEmpty());
  }
}

// Each expected vertex is the input vertex plus writePlyMesh's last argument, less the model
// offset: (1.5, 2.5, 3) + (101, 202, 3) - (100, 200, 0) = (2.5, 4.5, 6), and (7, 8, 9.25) likewise
// becomes (8, 10, 12.25).
TEST_F(PlyOpen3d, WeReadTheSceneMeshForm) {
  const std::vector<Eigen::Vector3d> vertices{{1.5, 2.5, 3}, {4, 5, 6}, {7, 8, 9.25}};
  const std::vector<IndexTriangle> faces{{0, 1, 2}, {2, 1, 0}};
  hosts.model.setOffset({100, 200, 0});
  for (bool binary : {true, false}) {
    ASSERT_TRUE(writePlyMesh(path("scene.ply"), binary, vertices, &faces, {101, 202, 3}));
    osg::ref_ptr<osg::Geode> geode = readPlyGeode(path("scene.ply"), false, nullptr, true, nullptr);
    ASSERT_NE(geode, nullptr);
    EXPECT_EQ((*verticesOf(geode))[0], osg::Vec3(2.5f, 4.5f, 6));
    EXPECT_EQ((*verticesOf(geode))[2], osg::Vec3(8, 10, 12.25f));
    const auto* triangles = static_cast<const osg::DrawElementsUInt*>(geometryOf(geode)->getPrimitiveSet(0));
    EXPECT_EQ(std::vector<unsigned>(triangles->begin(), triangles->end()), (std::vector<unsigned>{0, 1, 2, 2, 1, 0}));
  }
}

// writeXyzFile is given the offset here, and Open3D must read back each local vertex plus that
// offset exactly, e.g. x + 500000.
TEST_F(PlyOpen3d, Open3dReadsOurBlankSeparatedXyz) {
  const Cloud cloud = makeCloud(20);
  const Eigen::Vector3d offset(500000, 6000000, 0);
  ASSERT_TRUE(writeXyzFile(path("c.xyz"), cloud.vertices, nullptr, &offset, ' ', false));
  open3d::geometry::PointCloud points;
  ASSERT_TRUE(open3d::io::ReadPointCloud(path("c.xyz").string(), points));
  ASSERT_EQ(points.points_.size(), cloud.vertices->size());
  for (size_t i = 0; i < points.points_.size(); ++i) {
    const osg::Vec3& v = (*cloud.vertices)[i];
    EXPECT_EQ(points.points_[i], Eigen::Vector3d(v.x(), v.y(), v.z()) + offset) << i;
  }
}

TEST_F(PlyOpen3d, GdalCsvReadsOurCommaSeparatedXyzWithItsHeader) {
  const std::vector<Eigen::Vector3d> world{{500000.125, 6000000.5, 10.25}, {500001, 6000002, -3}};
  // No offset is passed, so the world values are written as they stand; the test expects a header
  // row naming the columns x, y and z.
  ASSERT_TRUE(writeXyzFile(path("c.xyz"), world, nullptr, nullptr, ',', true));
  // Registers GDAL's drivers, which GDALOpenEx needs before it can find the CSV driver.
  GDALAllRegister();
  // The "CSV:" prefix makes GDAL open the file with its CSV driver despite the .xyz extension.
  const std::string name = "CSV:" + path("c.xyz").string();
  GDALDatasetH dataset = GDALOpenEx(name.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_NE(dataset, nullptr);
  OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
  ASSERT_NE(layer, nullptr);
  OGR_L_ResetReading(layer);
  size_t i = 0;
  // The loop ends when the layer has no more features; OGR_L_GetNextFeature hands each feature to
  // the caller, which is why it is destroyed below.
  while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    ASSERT_LT(i, world.size());
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    for (int c = 0; c < 3; ++c) {
      const char* column = c == 0 ? "x" : c == 1 ? "y" : "z";
      const int field = OGR_FD_GetFieldIndex(definition, column);
      ASSERT_GE(field, 0) << column;
      // Exact equality for doubles such as 500000.125 requires the writer to print every digit
      // needed to recover them.
      EXPECT_EQ(OGR_F_GetFieldAsDouble(feature, field), world[i][c]) << column;
    }
    OGR_F_Destroy(feature);
    ++i;
  }
  // This check also catches rows missing from the file, not only extra ones.
  EXPECT_EQ(i, world.size());
  GDALClose(dataset);
}

}  // namespace

// Converting layers between coordinate reference systems and into a local
// frame.
#include "layers/LayerSimpleGeometry.h"

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "georef/LocalCartesianFrame.h"
#include "georef/SpatialReferenceUtils.h"
#include "georef/UtmFrame.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/TestLayers.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <ogr_spatialref.h>

#include <random>
#include <sstream>

namespace {

// Forces traditional GIS axis order, so x is easting or longitude and y is northing or latitude
// whatever order the EPSG authority lists; every comparison below relies on x being longitude
// after a transform into a geographic system.
OGRSpatialReference epsg(int code) {
  OGRSpatialReference srs;
  srs.importFromEPSG(code);
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// Copies the vertices out, because conversion rewrites the layer's own array in place and a
// before-state is needed to compare against.
std::vector<osg::Vec3> vertexCopy(const LayerSimpleGeometry& layer) {
  return std::vector<osg::Vec3>(layer.getVertices()->begin(), layer.getVertices()->end());
}

// PROJ's own command-line answer, longitude and latitude in degrees.
std::vector<Eigen::Vector3d> cs2csToWgs84(const std::vector<Eigen::Vector3d>& utm) {
  std::ostringstream input;
  // 17 significant digits let each double go to cs2cs and back unchanged, so the 1e-8 degree
  // comparison measures PROJ against GDAL and not text rounding.
  input.precision(17);
  for (const Eigen::Vector3d& p : utm) input << p.x() << ' ' << p.y() << ' ' << p.z() << '\n';
  QProcess process;
  process.start("cs2cs", {"-f", "%.12f", "EPSG:32760", "EPSG:4326"});
  // An empty result is how the caller learns cs2cs could not be run, and it then skips instead of
  // failing.
  if (!process.waitForStarted(30000)) return {};
  process.write(QByteArray::fromStdString(input.str()));
  // Closing the write side ends cs2cs's input; without it the process keeps waiting and the 30 s
  // finish wait runs out.
  process.closeWriteChannel();
  process.waitForFinished(30000);
  std::istringstream output(process.readAllStandardOutput().toStdString());
  std::vector<Eigen::Vector3d> lonLat;
  // Reading stops at the first triple that fails to parse, so short or missing output gives fewer
  // than 20 points, which the caller's size check catches.
  double lat, lon, h;
  while (output >> lat >> lon >> h) lonLat.emplace_back(lon, lat, h);  // EPSG:4326 prints latitude first
  return lonLat;
}

// Each test gets a fresh fake host, which holds the world offset, the folder and the layer
// batches, and a fresh log capture to check the layer's messages.
class LayerConversion : public ::testing::Test {
 protected:
  FakeLayerModelHost host;
  LogCapture log;
};

}  // namespace

// The layer stores vertices relative to the host offset, so a point's world position is vertex
// plus offset; the fixed seed 7 gives the same 20 points, within 20 km horizontally and 200 m
// vertically of the offset, on each run.
TEST_F(LayerConversion, UtmToWgs84AgreesWithProj) {
  const Eigen::Vector3d offset(500000, 5900000, 10);
  host.setOffset(offset);
  auto layer = TestGeometryLayer::points({});
  layer->setName("Cloud");
  std::mt19937 random(7);
  std::uniform_real_distribution<float> metres(-20000, 20000);
  std::vector<Eigen::Vector3d> world;
  for (int i = 0; i < 20; ++i) {
    const osg::Vec3 v(metres(random), metres(random), metres(random) / 100);
    layer->addVertex(v);
    world.push_back(Eigen::Vector3d(v.x(), v.y(), v.z()) + offset);
  }
  // Cleared so that the modified flag seen after conversion can only have been set by the
  // conversion.
  layer->setModified(false);

  // GDAL's answer for the same world points.
  OGRSpatialReference utm = epsg(32760), wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::vector<double> x, y, z;
  for (const Eigen::Vector3d& p : world) {
    x.push_back(p.x());
    y.push_back(p.y());
    z.push_back(p.z());
  }
  OGRCoordinateTransformation* transform = OGRCreateCoordinateTransformation(&utm, &wgs84);
  ASSERT_NE(transform, nullptr);
  // GDAL transforms the arrays in place: afterwards x, y and z hold longitude, latitude and height
  // for the 20 world points.
  ASSERT_TRUE(transform->Transform(20, x.data(), y.data(), z.data()));
  OGRCoordinateTransformation::DestroyCT(transform);

  const std::vector<Eigen::Vector3d> proj = cs2csToWgs84(world);
  // The skip comes after the GDAL transform, so the GDAL part has still run when cs2cs is missing.
  if (proj.empty()) GTEST_SKIP() << "cs2cs not available";
  ASSERT_EQ(proj.size(), 20u);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_NEAR(x[i], proj[i].x(), 1e-8) << i;
    EXPECT_NEAR(y[i], proj[i].y(), 1e-8) << i;
  }

  // The expectations below mean the layer adds the offset, transforms, then subtracts the same
  // offset again: a longitude near 176 is stored as about 176 - 500000 = -499824. Exact float
  // equality needs the layer to work in double and round only once at the end.
  layer->convertCoordinates(epsg(32760), wgs84);
  for (size_t i = 0; i < 20; ++i) {
    const osg::Vec3& v = (*layer->getVertices())[i];
    EXPECT_EQ(v.x(), float(x[i] - offset.x())) << i;
    EXPECT_EQ(v.y(), float(y[i] - offset.y())) << i;
    EXPECT_EQ(v.z(), float(z[i] - offset.z())) << i;
  }
  EXPECT_TRUE(layer->isModified());
  EXPECT_TRUE(log.contains("INFO - Transformed layer (Cloud) points"));
  EXPECT_EQ(host.offset, offset);  // the offset itself is not touched
}

TEST_F(LayerConversion, SameSystemAndUnsetOffset) {
  auto layer = TestGeometryLayer::points({{410000, 5800000, 12}, {420000, 5810000, 30}});
  layer->setName("Grid");
  const std::vector<osg::Vec3> before = vertexCopy(*layer);
  // Converting a system into itself leaves every vertex unchanged but still logs the
  // transformation.
  layer->convertCoordinates(epsg(32760), epsg(32760));
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ((*layer->getVertices())[i], before[i]);
  EXPECT_TRUE(log.contains("INFO - Transformed layer (Grid) points"));

  // No offset set: the vertices are world coordinates themselves.
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  // This wgs84 has no axis mapping set, yet the expected x is the longitude near 176 and y the
  // latitude near -37.9.
  layer->convertCoordinates(epsg(32760), wgs84);
  const osg::Vec3& lonLat = (*layer->getVertices())[0];
  EXPECT_NEAR(lonLat.x(), 175.99, 0.02);
  EXPECT_NEAR(lonLat.y(), -37.9, 0.1);
}

TEST_F(LayerConversion, FailuresLeaveTheLayer) {
  // One point with an impossible latitude is enough for the layer to keep all vertices unchanged
  // and stay unmodified: the conversion is all or nothing.
  auto layer = TestGeometryLayer::points({{174.5f, -37.5f, 0}, {174.6f, 95, 0}});  // latitude 95 fails
  layer->setName("Bad");
  layer->setModified(false);
  const std::vector<osg::Vec3> before = vertexCopy(*layer);
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  layer->convertCoordinates(wgs84, epsg(32760));
  EXPECT_EQ(vertexCopy(*layer), before);
  EXPECT_FALSE(layer->isModified());
  EXPECT_TRUE(log.contains("WARN - Can not transform layer (Bad) points"));

  // No transformation between an empty system and another.
  log.clear();
  // An empty source system gets the same warning as a point that fails.
  layer->convertCoordinates(OGRSpatialReference(), epsg(32760));
  EXPECT_EQ(vertexCopy(*layer), before);
  EXPECT_TRUE(log.contains("WARN - Can not transform layer (Bad) points"));
  layer->convertCoordinatesToLocal(OGRSpatialReference(), Eigen::Vector3d(174, -37, 0), Eigen::Vector3d::Zero());
  EXPECT_EQ(vertexCopy(*layer), before);
  EXPECT_FALSE(layer->isModified());

  // A layer with no scene node returns without touching anything.
  NodelessGeometryLayer nodeless;
  nodeless.convertCoordinates(wgs84, epsg(32760));  // nothing, no crash
}

TEST_F(LayerConversion, LocalFrameAroundAVertex) {
  const Eigen::Vector3d offset(400000, 5800000, 0);
  host.setOffset(offset);
  auto layer = TestGeometryLayer::points({{1000, 2000, 50}, {1100, 2000, 50}});
  layer->setName("Mesh");
  // The geodetic position of vertex 0.
  OGRSpatialReference utm = epsg(32760), wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // The world position of vertex 0: (1000, 2000, 50) plus the offset (400000, 5800000, 0).
  double x = 401000, y = 5802000, z = 50;
  OGRCoordinateTransformation* transform = OGRCreateCoordinateTransformation(&utm, &wgs84);
  ASSERT_TRUE(transform->Transform(1, &x, &y, &z));
  OGRCoordinateTransformation::DestroyCT(transform);

  // Vertex 0's geodetic position is passed as the local origin, so that vertex should land on (0,
  // 0, 0) in the local frame.
  layer->convertCoordinatesToLocal(epsg(32760), Eigen::Vector3d(x, y, z), Eigen::Vector3d::Zero());
  const osg::Vec3& first = (*layer->getVertices())[0];
  // Local (0, 0, 0) minus the host offset, because the layer still stores its vertices relative to
  // that offset.
  EXPECT_EQ(first, osg::Vec3(float(-offset.x()), float(-offset.y()), float(-offset.z())));
  const osg::Vec3& second = (*layer->getVertices())[1];
  EXPECT_NEAR(second.x() + offset.x(), 100, 0.1);  // 100 m east, give or take the grid convergence
  EXPECT_TRUE(log.contains("INFO - Transformed layer (Mesh) points"));
}

TEST_F(LayerConversion, InteractiveAsksFromAndTo) {
  ScriptedPromptService prompts;
  auto layer = TestGeometryLayer::points({{410000, 5800000, 12}});
  layer->setModified(false);
  // Scripted answers are consumed in order: a system for "From CRS", then a cancel for "To CRS",
  // so no conversion takes place, the flag stays clear and nothing is logged.
  prompts.answerCoordinateSystem(exportSrsToWkt(epsg(32760)));
  prompts.cancelCoordinateSystem();
  layer->convertCoordinates();
  ASSERT_EQ(prompts.crsRequests.size(), 2u);
  EXPECT_EQ(prompts.crsRequests[0].title, "From CRS");
  EXPECT_EQ(prompts.crsRequests[1].title, "To CRS");
  EXPECT_FALSE(layer->isModified());
  EXPECT_TRUE(log.lines().isEmpty());

  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  // This time both questions are answered, and the one vertex becomes a longitude near 175.99.
  prompts.answerCoordinateSystem(exportSrsToWkt(epsg(32760)));
  prompts.answerCoordinateSystem(exportSrsToWkt(wgs84));
  layer->convertCoordinates();
  EXPECT_NEAR((*layer->getVertices())[0].x(), 175.99, 0.02);
  EXPECT_TRUE(layer->isModified());
}

// A converted layer's data are in the system converted to: its files carry
// that one, not the one it was read in, even in a project of another; a
// failed conversion keeps the one it was read in, and a layer converted
// into a local frame carries none of its own.
TEST_F(LayerConversion, ConvertedLayerCarriesTheSystemConvertedTo) {
  auto layer = TestGeometryLayer::points({{410000, 5800000, 12}, {420000, 5810000, 30}});
  layer->setReadSpatialReferenceWkt(exportSrsToWkt(epsg(32760)));
  // The batch's frame, UTM zone 33, differs from both systems involved, yet the converted layer
  // reports 4326, the system converted to.
  host.layerBatches[layer.get()] = LayerOwningBatch{"/projects/p", std::make_shared<UtmFrame>(33, false)};
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  layer->convertCoordinates(epsg(32760), wgs84);
  EXPECT_EQ(epsgIdentityOfWkt(layer->spatialReferenceWkt()).code, 4326);

  auto bad = TestGeometryLayer::points({{174.5f, 95, 0}});  // latitude 95 fails
  bad->setReadSpatialReferenceWkt(exportSrsToWkt(wgs84));
  // The failing latitude leaves the layer in the system it was read with.
  bad->convertCoordinates(wgs84, epsg(32760));
  EXPECT_EQ(epsgIdentityOfWkt(bad->spatialReferenceWkt()).code, 4326);

  auto local = TestGeometryLayer::points({{410000, 5800000, 12}});
  local->setReadSpatialReferenceWkt(exportSrsToWkt(epsg(32760)));
  // After conversion into a local frame the layer reports an empty system.
  local->convertCoordinatesToLocal(epsg(32760), Eigen::Vector3d(175.9, -37.9, 0), Eigen::Vector3d::Zero());
  EXPECT_EQ(local->spatialReferenceWkt(), "");
}

/*
 * Checks that the batch's coordinate commands move the control points, the scene's tie points and
 * camera centres, and the dense, grid and mesh result layers in step, with GDAL/OGR run directly
 * as the reference. The fixture loads a synthetic survey into the batch and puts the layer model
 * at the scene's offset, so layer vertices stay small and must be lifted by that offset before OGR
 * sees them. Expected values are taken before a command runs, since the commands change the same
 * objects in place. Further tests cover similarity transforms and matrix files, a refused point
 * leaving everything unchanged, the local tangent frame, the centre report under any locale, the
 * prompts, and refusal while a background process is held.
 */
#include "batch/Batch.h"

#include "FakeBatchHosts.h"
#include "batch/Wgs84Conversion.h"
#include "camera/Transform.h"
#include "core/testing/CommaDecimalLocale.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "core/widgets/BackgroundProcess.h"
#include "georef/GeographicCoordinateFrame.h"
#include "georef/GroundControl.h"
#include "georef/SpatialReferenceUtils.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <Eigen/Geometry>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Built fresh on each call and returned by value, so a caller can change its copy, as ogrConverted
// does, without touching anyone else's.
OGRSpatialReference epsg(int code) {
  OGRSpatialReference srs;
  srs.importFromEPSG(code);
  return srs;
}

// `points` converted by GDAL/OGR directly, in the GIS axis order.
std::vector<Eigen::Vector3d> ogrConverted(OGRSpatialReference from, OGRSpatialReference to,
                                          std::vector<Eigen::Vector3d> points) {
  // Both copies are switched to easting-then-northing, longitude-then-latitude order; GDAL's EPSG
  // default for geographic systems puts latitude first, which would swap x and y against these
  // points. The parameters are copies, so the callers' objects keep their own settings.
  from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformation* transform = OGRCreateCoordinateTransformation(&from, &to);
  EXPECT_NE(transform, nullptr);
  // Without a transformation the test is already marked failed above; the points come back
  // unconverted instead of going through a null pointer.
  if (!transform) return points;
  // One call per point, converted in place, so a point OGR refuses is reported while the others
  // still convert.
  for (Eigen::Vector3d& p : points) EXPECT_TRUE(transform->Transform(1, &p.x(), &p.y(), &p.z()));
  OGRCoordinateTransformation::DestroyCT(transform);
  return points;
}

// Layer vertices are floats relative to the layer model's offset; this widens them to doubles
// without adding the offset back.
std::vector<Eigen::Vector3d> layerPoints(const LayerPointCloud& layer) {
  std::vector<Eigen::Vector3d> points;
  for (const osg::Vec3& v : *layer.getVertices()) points.emplace_back(v.x(), v.y(), v.z());
  return points;
}

std::vector<Eigen::Vector3d> gcpPositions(const GroundControl& gcp) {
  std::vector<Eigen::Vector3d> positions;
  for (const GroundControlPoint& point : gcp.points) positions.push_back(point.position);
  return positions;
}

// Absolute tie-point positions and camera centres of a scene.
std::vector<Eigen::Vector3d> scenePositions(const Scene& scene) {
  std::vector<Eigen::Vector3d> positions;
  // Tie points and camera centres are stored relative to the scene offset, so the offset is added
  // to get positions OGR can convert. Tie points come first, then cameras, so two calls on the
  // same scene line up entry by entry.
  for (const TiePoint& point : scene.tiePoints()) positions.push_back(point.position + scene.offset());
  for (const SceneCamera& camera : scene.cameras()) positions.push_back(camera.getCentre() + scene.offset());
  return positions;
}

// Each test starts from a batch holding copies of a synthetic survey's true scene and control
// points; result layers are added only where a test asks for them.
class CoordinateConversion : public TempFolderTest, protected FakeBatchHosts {
 protected:
  void SetUp() override {
    batch.projectFolder = path("project");
    SyntheticSceneOptions options = smallSceneOptions(3);
    options.controlPoints = 3;
    options.groundPointsPerPhoto = 40;
    survey = makeSyntheticScene(options);
    // Copies, so a test can move the batch's scene and still compare it with survey.trueScene.
    batch.scene = std::make_shared<Scene>(survey.trueScene);
    batch.groundControl = std::make_shared<GroundControl>(survey.controlPoints);
    // The layers' world offset is the scene's, so their vertices are small.
    model.setOffset(batch.scene->offset());
  }

  // Three points around the scene's centre, in layer coordinates.
  std::shared_ptr<LayerPointCloud> makeLayer(const char* name, double shift) {
    auto layer = std::make_shared<LayerPointCloud>(true, true, false, true);
    layer->setName(name);
    // The shift keeps the three layers apart: Grid, with shift 2, gets (2, 2, 50), (-30, 2, 45)
    // and (12.5, -40, 57). These are layer coordinates, small beside the scene offset.
    layer->setVertices(std::vector<Eigen::Vector3d>{{shift, 2, 50}, {-30, shift, 45}, {12.5, -40, 55 + shift}});
    return layer;
  }
  void addResultLayers() {
    batch.denseLayer = makeLayer("Dense", 1);
    batch.mHeightGridLayer = makeLayer("Grid", 2);
    batch.mFinalMeshLayer = makeLayer("Mesh", 3);
  }
  // Always in Dense, Grid, Mesh order, which the conversion test relies on to index its expected
  // points.
  std::vector<std::shared_ptr<LayerPointCloud>> resultLayers() const {
    return {batch.denseLayer, batch.mHeightGridLayer, batch.mFinalMeshLayer};
  }

  Batch batch;
  SyntheticScene survey;
};

// A point fails on its largest absolute coordinate difference; piece and index name the failing
// entry.
void expectNear(const std::vector<Eigen::Vector3d>& actual, const std::vector<Eigen::Vector3d>& expected,
                double tolerance, const char* piece) {
  ASSERT_EQ(actual.size(), expected.size()) << piece;
  for (size_t i = 0; i < actual.size(); ++i)
    EXPECT_LT((actual[i] - expected[i]).cwiseAbs().maxCoeff(), tolerance) << piece << " " << i;
}

// All expected values are computed with OGR before the conversion, because transformCoordinates
// changes the control points, scene and layers in place.
TEST_F(CoordinateConversion, EveryPieceAgreesWithGdalFromZone59SouthTo60South) {
  addResultLayers();
  const OGRSpatialReference from = epsg(32759), to = epsg(32760);
  const Eigen::Vector3d offset = batch.scene->offset();
  const std::vector<Eigen::Vector3d> gcpExpected = ogrConverted(from, to, gcpPositions(*batch.groundControl));
  const std::vector<Eigen::Vector3d> sceneExpected = ogrConverted(from, to, scenePositions(*batch.scene));
  std::vector<std::vector<Eigen::Vector3d>> layersExpected;
  for (const auto& layer : resultLayers()) {
    std::vector<Eigen::Vector3d> world = layerPoints(*layer);
    // Layer points are lifted to the world with the scene offset, converted, then lowered by the
    // same offset, since the batch keeps its offset through the conversion.
    for (Eigen::Vector3d& p : world) p += offset;
    std::vector<Eigen::Vector3d> converted = ogrConverted(from, to, world);
    for (Eigen::Vector3d& p : converted) p -= offset;
    layersExpected.push_back(converted);
  }
  const std::shared_ptr<GeographicCoordinateFrame> frame = batch.scene->frame();
  // A result layer read in zone 59S holds the batch's coordinates once
  // converted with it: it writes the batch's system, not 59S.
  batch.denseLayer->setReadSpatialReferenceWkt(exportSrsToWkt(from));
  // Dense is marked as read in 59S and owned by this batch's frame; after the conversion it must
  // report the frame's WKT, or an empty string when the scene has no frame.
  model.layerBatches[batch.denseLayer.get()] = LayerOwningBatch{batch.projectFolder, frame};
  ASSERT_EQ(epsgIdentityOfWkt(batch.denseLayer->spatialReferenceWkt()).code, 32759);

  LogCapture log;
  ASSERT_TRUE(batch.transformCoordinates(from, to));
  EXPECT_EQ(batch.denseLayer->spatialReferenceWkt(), frame ? frame->getWkt() : std::string());
  model.layerBatches.clear();
  expectNear(gcpPositions(*batch.groundControl), gcpExpected, 1e-6, "control points");
  expectNear(scenePositions(*batch.scene), sceneExpected, 1e-6, "scene");
  for (size_t i = 0; i < 3; ++i) {
    const std::vector<Eigen::Vector3d> actual = layerPoints(*resultLayers()[i]);
    ASSERT_EQ(actual.size(), layersExpected[i].size());
    // Vertices are floats, so the bound grows with the value: 2e-7 of it plus 1e-6. A coordinate
    // near 50 is allowed about 1.1e-5.
    for (size_t k = 0; k < actual.size(); ++k)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[k][c], layersExpected[i][k][c], 2e-7 * std::abs(layersExpected[i][k][c]) + 1e-6);
  }
  // The offset and the stored frame stay.
  EXPECT_EQ(batch.scene->offset(), offset);
  EXPECT_EQ(batch.scene->frame(), frame);
  const QStringList lines = log.lines();
  // indexOf gives -1 for a missing line. The chain needs the control-point line present and before
  // the scene line, the dense line before the scene line too, and the layers in Dense, Grid, Mesh
  // order.
  const int gcp = lines.indexOf("INFO - Transformed Gcp locations");
  const int sceneLine = lines.indexOf("INFO - UpdateSfmLayer");
  const int dense = lines.indexOf("INFO - Apply transform to Mvs layer");
  const int grid = lines.indexOf("INFO - Apply transform to mHeightGridLayer layer");
  const int mesh = lines.indexOf("INFO - Apply transform to mFinalMeshLayer layer");
  EXPECT_TRUE(0 <= gcp && gcp < sceneLine && sceneLine > dense && dense < grid && grid < mesh) << lines.join("\n").toStdString();
  EXPECT_TRUE(log.contains("INFO - Transformed layer (Mesh) points"));
}

// Which pieces take part, and what the commands leave as it was.
TEST_F(CoordinateConversion, PiecesTakingPart) {
  const OGRSpatialReference from = epsg(32759), to = epsg(32760);
  // The with flags say what a case gives the batch; the Moves flags say what must differ
  // afterwards. The second case expects layers to stay put when there is no scene, while control
  // points still convert.
  struct Case {
    const char* name;
    bool withGcp, withScene, withLayers;
    bool gcpMoves, sceneMoves, layersMove;
  };
  const Case cases[] = {
      {"scene only", false, true, false, false, true, false},
      {"no scene: control points only", true, false, true, true, false, false},
      {"everything", true, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    batch.scene = c.withScene ? std::make_shared<Scene>(survey.trueScene) : nullptr;
    batch.groundControl = c.withGcp ? std::make_shared<GroundControl>(survey.controlPoints) : nullptr;
    // All three slots are cleared on every round, so layers from the previous case do not carry
    // over.
    batch.denseLayer = batch.mHeightGridLayer = batch.mFinalMeshLayer = nullptr;
    if (c.withLayers) addResultLayers();
    const std::vector<Eigen::Vector3d> gcpBefore = c.withGcp ? gcpPositions(*batch.groundControl) : std::vector<Eigen::Vector3d>();
    const std::vector<Eigen::Vector3d> sceneBefore = c.withScene ? scenePositions(*batch.scene) : std::vector<Eigen::Vector3d>();
    const std::vector<Eigen::Vector3d> layerBefore = c.withLayers ? layerPoints(*batch.denseLayer) : std::vector<Eigen::Vector3d>();
    LogCapture log;
    EXPECT_TRUE(batch.transformCoordinates(from, to));
    if (c.withGcp) { EXPECT_EQ(gcpPositions(*batch.groundControl) != gcpBefore, c.gcpMoves); }
    if (c.withScene) { EXPECT_EQ(scenePositions(*batch.scene) != sceneBefore, c.sceneMoves); }
    if (c.withLayers) { EXPECT_EQ(layerPoints(*batch.denseLayer) != layerBefore, c.layersMove); }
    // The scene line appears exactly when a scene is present, the control-point line exactly when
    // control points are.
    EXPECT_EQ(log.contains("INFO - UpdateSfmLayer"), c.withScene);
    EXPECT_EQ(log.contains("INFO - Transformed Gcp locations"), c.withGcp);
  }
}

TEST_F(CoordinateConversion, ApplyTransformMovesSceneAndLayersButNotTheControlPoints) {
  addResultLayers();
  Transform transform;
  // A similarity: 0.2 rad about z, a shift of (5, -3, 2) and scale 1.1.
  transform.rotation = Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  transform.translation = {5, -3, 2};
  transform.scale = 1.1;
  const std::vector<Eigen::Vector3d> gcpBefore = gcpPositions(*batch.groundControl);
  const Eigen::Vector3d centreBefore = batch.scene->cameras()[0].getCentre();
  const std::vector<Eigen::Vector3d> denseBefore = layerPoints(*batch.denseLayer);
  LogCapture log;
  batch.applyTransform(transform);
  // applyTransform moves the scene and layers but leaves control point positions exactly as they
  // were.
  EXPECT_EQ(gcpPositions(*batch.groundControl), gcpBefore);
  EXPECT_LT((batch.scene->cameras()[0].getCentre() - transform.apply(centreBefore)).norm(), 1e-9);
  // Looser than the camera check (1e-9) because layer vertices are stored as floats.
  EXPECT_LT((layerPoints(*batch.denseLayer)[0] - transform.apply(denseBefore[0])).norm(), 1e-4);
  for (const char* line : {"INFO - Apply transform to Scene", "INFO - Apply transform to Mvs layer",
                           "INFO - Apply transform to mHeightGridLayer layer",
                           "INFO - Apply transform to mFinalMeshLayer layer"})
    EXPECT_TRUE(log.contains(line)) << line;
}

TEST_F(CoordinateConversion, AnUnreadableTransformFileChangesNothing) {
  const Eigen::Vector3d centre = batch.scene->cameras()[0].getCentre();
  // Not a 4x4 matrix: a row of four numbers, then a row of three.
  const BPath file = write("matrix.txt", "1 0 0 1\n0 1 0\n");
  LogCapture log;
  EXPECT_FALSE(batch.applyTransformFile(file));
  EXPECT_FALSE(batch.applyTransformFile(path("missing.txt")));
  // Neither the malformed nor the missing file moves the scene.
  EXPECT_EQ(batch.scene->cameras()[0].getCentre(), centre);
  EXPECT_TRUE(log.containsPart("ERROR - Could not transform using \"" + QString::fromStdString(file.string())));
  // A 4x4 identity with 10 in the last column of the first row, so every camera centre moves by
  // +10 in x.
  const BPath good = write("good.txt", "1 0 0 10\n0 1 0 0\n0 0 1 0\n0 0 0 1\n");
  EXPECT_TRUE(batch.applyTransformFile(good));
  EXPECT_NEAR(batch.scene->cameras()[0].getCentre().x(), centre.x() + 10, 1e-9);
}

TEST_F(CoordinateConversion, ALayerPointTheTargetRefusesLeavesEveryPieceUnchanged) {
  addResultLayers();
  // Far outside any projection's domain once lifted to the world.
  batch.mFinalMeshLayer->setVertices(std::vector<Eigen::Vector3d>{{0, 0, 0}, {1e30, 1e30, 0}});
  const std::vector<Eigen::Vector3d> gcpBefore = gcpPositions(*batch.groundControl);
  const std::vector<Eigen::Vector3d> sceneBefore = scenePositions(*batch.scene);
  const std::vector<Eigen::Vector3d> denseBefore = layerPoints(*batch.denseLayer);
  const std::vector<Eigen::Vector3d> meshBefore = layerPoints(*batch.mFinalMeshLayer);
  LogCapture log;
  EXPECT_FALSE(batch.transformCoordinates(epsg(32760), epsg(4326)));
  EXPECT_EQ(gcpPositions(*batch.groundControl), gcpBefore);
  EXPECT_EQ(scenePositions(*batch.scene), sceneBefore);
  EXPECT_EQ(layerPoints(*batch.denseLayer), denseBefore);
  EXPECT_EQ(layerPoints(*batch.mFinalMeshLayer), meshBefore);
  EXPECT_TRUE(log.contains("WARN - Can not transform layer (Mesh) points"));
  // A single summary warning for the whole refused conversion, and it names the layer.
  EXPECT_EQ(log.lines().filter("WARN - Coordinates not converted").size(), 1);
  EXPECT_TRUE(log.containsPart("the layer Mesh could not be converted"));
  // The scene update never runs.
  EXPECT_FALSE(log.contains("INFO - UpdateSfmLayer"));
}

TEST_F(CoordinateConversion, TheLocalFrameKeepsTheCentreTheOffsetAndTheFrame) {
  addResultLayers();
  const OGRSpatialReference utm = epsg(32760);
  const Eigen::Vector3d offset = batch.scene->offset();
  const std::shared_ptr<GeographicCoordinateFrame> frame = batch.scene->frame();
  // A tie point at the centre itself stays where it is.
  batch.scene->tiePoints()[0].position = Eigen::Vector3d::Zero();
  // Tie point 1 measures how far a nearby point moves. With a bound of 2 % of its distance plus 1
  // mm, a point 100 m from the centre may move up to about 2.001 m.
  const Eigen::Vector3d nearCentre = batch.scene->tiePoints()[1].position;
  ASSERT_TRUE(batch.convertToLocalCartesianFrom(utm));
  EXPECT_EQ(batch.scene->offset(), offset);
  EXPECT_EQ(batch.scene->frame(), frame);
  EXPECT_LT(batch.scene->tiePoints()[0].position.norm(), 1e-6);
  // Near the centre the tangent plane differs from UTM by its grid
  // convergence and scale only: metres, not kilometres.
  EXPECT_LT((batch.scene->tiePoints()[1].position - nearCentre).norm(), 0.02 * nearCentre.norm() + 1e-3);
}

TEST_F(CoordinateConversion, TheCentreReportCarriesTwelveDecimalsInAnyLocale) {
  // A fixed offset makes the expected centre and ortho lines exact to the digit.
  batch.scene->setOffset({301234.5, 5423456.25, 12.125});
  const OGRSpatialReference utm = epsg(32760);
  Eigen::Vector3d geodetic = batch.scene->offset();
  // tryTransformToWgs84 converts geodetic in place, giving the longitude in x and the latitude in
  // y.
  ASSERT_TRUE(tryTransformToWgs84(utm, geodetic));
  char lon[64], lat[64];
  // Formatted with 12 decimals before the comma locale is set, so the expected text uses a point
  // as decimal separator.
  std::snprintf(lon, sizeof lon, "%0.*f", 12, geodetic.x());
  std::snprintf(lat, sizeof lat, "%0.*f", 12, geodetic.y());
  // The ortho line carries the converted longitude and latitude as lon_0 and lat_0 and the
  // offset's easting and northing as x_0 and y_0.
  const QString ortho = QString("INFO - +proj=ortho +ellps=WGS84 +lon_0=%1 +lat_0=%2 +x_0=301234.500000000000 "
                                "+y_0=5423456.250000000000 +no_defs")
                            .arg(lon, lat);
  QStringList plain;
  {
    LogCapture log;
    batch.logSceneWgs84Center(utm);
    plain = log.lines();
  }
  // Exactly three lines: the offset, the WGS84 centre and the ortho definition.
  ASSERT_EQ(plain.size(), 3);
  EXPECT_EQ(plain[0],
            "INFO - Scene Current center (East, North, Up): 301234.500000000000, 5423456.250000000000, "
            "12.125000000000");
  // Only the start is compared; the elevation after the last comma is not checked.
  EXPECT_TRUE(plain[1].startsWith(QString("INFO - Scene WGS84 center (Longitude, Latitude, elev): %1, %2, ").arg(lon, lat)));
  EXPECT_EQ(plain[2], ortho);
  // Under a locale with a comma decimal separator the report must come out identical; the test is
  // skipped where that locale can't be set.
  ScopedCommaDecimalLocale comma;
  if (!comma.active()) GTEST_SKIP() << comma.whyNot();
  LogCapture log;
  batch.logSceneWgs84Center(utm);
  EXPECT_EQ(log.lines(), plain);
}

TEST_F(CoordinateConversion, ACentreThatDoesNotConvertWarns) {
  // A spatial reference with no definition, so no conversion from it can be made.
  OGRSpatialReference empty;
  LogCapture log;
  batch.logSceneWgs84Center(empty);
  // Two lines, one of them the vertex warning.
  EXPECT_EQ(log.lines().size(), 2);
  EXPECT_TRUE(log.contains("WARN - Can not convert vertices"));
  LogCapture log2;
  const Eigen::Vector3d point(1, 2, 3);
  // On failure transformToWgs84 returns its input unchanged and logs an error.
  EXPECT_EQ(transformToWgs84(empty, point), point);
  EXPECT_TRUE(log2.containsPart("ERROR - Can not transform location: "));
  // No local frame around a centre that does not convert.
  const std::vector<Eigen::Vector3d> before = scenePositions(*batch.scene);
  LogCapture log3;
  // The local frame refuses, leaves the scene as it was and logs the location error exactly once.
  EXPECT_FALSE(batch.convertToLocalCartesianFrom(empty));
  EXPECT_EQ(scenePositions(*batch.scene), before);
  EXPECT_EQ(log3.lines().filter("ERROR - Can not transform location: ").size(), 1);
}

TEST_F(CoordinateConversion, TheDialogsAndTheGuard) {
  // Cancelled at the second question: nothing converts.
  const std::vector<Eigen::Vector3d> before = scenePositions(*batch.scene);
  // exportToWkt allocates the text, which is released with CPLFree after it has been handed to the
  // prompt service.
  char* wkt = nullptr;
  epsg(32760).exportToWkt(&wkt);
  prompts.answerCoordinateSystem(wkt);
  CPLFree(wkt);
  // The second question is cancelled, so only the From answer is given.
  prompts.cancelCoordinateSystem();
  batch.convertCoordinates();
  // Both questions are asked, From first, and the scene stays put.
  ASSERT_EQ(prompts.crsRequests.size(), 2u);
  EXPECT_EQ(prompts.crsRequests[0].title, "From CRS");
  EXPECT_EQ(prompts.crsRequests[1].title, "To CRS");
  EXPECT_EQ(scenePositions(*batch.scene), before);

  // With a background process held, each of the four commands refuses and warns once: four
  // warnings in all, nothing moved.
  controller.holdBackgroundProcess(new BackgroundProcess);
  LogCapture log;
  EXPECT_FALSE(batch.transformCoordinates(epsg(32759), epsg(32760)));
  EXPECT_FALSE(batch.transformToLocalCartesian(epsg(32760), {174, -41, 0}, {0, 0, 0}));
  batch.applyTransform(Transform());
  EXPECT_FALSE(batch.applyTransformFile(write("shift.txt", "1 0 0 10\n0 1 0 0\n0 0 1 0\n0 0 0 1\n")));
  EXPECT_EQ(scenePositions(*batch.scene), before);
  EXPECT_EQ(log.lines().filter("WARN - Another background process is already running").size(), 4);
}

}  // namespace

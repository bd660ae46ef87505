/*
 * Tests Scene::transformCoordinates and transformCoordinatesToLocalCartesian, which move tie
 * points, camera centres and GPS locations from one spatial reference system to another through
 * GDAL/OGR. Scene positions are kept relative to an offset: the tests check that the offset is
 * added before each conversion, taken off after and itself left unchanged, that rotations and the
 * modified flag stay as they were, and that results match GDAL called one point at a time. The
 * last test checks that a failing stage leaves every position untouched, even though lines for
 * stages that succeeded are still logged.
 */
#include "scene/Scene.h"

#include "core/testing/LogCapture.h"
#include "georef/LocalCartesianFrame.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <memory>

namespace {

// Traditional GIS order keeps x as easting or longitude and y as northing or latitude, the order
// the points are handed over in. EXPECT rather than ASSERT, because the function returns a value.
OGRSpatialReference fromProj4(const char* definition) {
  OGRSpatialReference srs;
  EXPECT_EQ(srs.importFromProj4(definition), OGRERR_NONE) << definition;
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

OGRSpatialReference fromEpsg(int code) {
  OGRSpatialReference srs;
  EXPECT_EQ(srs.importFromEPSG(code), OGRERR_NONE) << code;
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// GDAL on its own, one point at a time.
Eigen::Vector3d gdalDirect(OGRSpatialReference source, OGRSpatialReference target, Eigen::Vector3d p) {
  // OGRCreateCoordinateTransformation takes non-const pointers, which is why the systems are taken
  // by value.
  std::unique_ptr<OGRCoordinateTransformation> transformation(OGRCreateCoordinateTransformation(&source, &target));
  EXPECT_TRUE(transformation);
  if (!transformation || !transformation->Transform(1, &p.x(), &p.y(), &p.z()))
    return Eigen::Vector3d::Constant(std::nan(""));
  return p;
}

// Two transverse Mercator systems, the second shifted by (10, 20).
const char* kPlain = "+proj=tmerc +lat_0=0 +lon_0=175 +k=1 +x_0=0 +y_0=0 +ellps=WGS84 +units=m +no_defs";
// Both systems are equal apart from the false easting and northing, so converting from kPlain to
// kShifted adds exactly (10, 20, 0).
const char* kShifted = "+proj=tmerc +lat_0=0 +lon_0=175 +k=1 +x_0=10 +y_0=20 +ellps=WGS84 +units=m +no_defs";

TEST(SceneCoordinateConversion, OffsetIsAddedBeforeAndTakenOffAfter) {
  Scene scene;
  scene.setOffset({100, 200, 0});
  TiePoint point;
  // Taking the offset (100, 200, 0) back off gives the relative (11, 22, 3) checked below.
  point.position = {1, 2, 3};  // handed over as (101, 202, 3), back as (111, 222, 3)
  scene.tiePoints().push_back(point);
  SceneCamera camera;
  // A rotation that must come through unchanged, since only positions are converted.
  camera.rotation = Eigen::Vector3d(1, -1, -1).asDiagonal();
  camera.setCentre({4, 5, 6});
  camera.refinedLocation = {300, 400, 50};  // refined only: only it converts
  camera.hasRefinedLocation = true;
  camera.initLocationEstimate = {7, 7, 7};
  scene.cameras().push_back(camera);

  LogCapture log;
  ASSERT_TRUE(scene.transformCoordinates(fromProj4(kPlain), fromProj4(kShifted)));
  EXPECT_NEAR((scene.tiePoints()[0].position - Eigen::Vector3d(11, 22, 3)).norm(), 0, 1e-6);
  // The centre (4, 5, 6) gets the same shift and becomes (14, 25, 6).
  EXPECT_NEAR((scene.cameras()[0].getCentre() - Eigen::Vector3d(14, 25, 6)).norm(), 0, 1e-6);
  EXPECT_EQ(scene.cameras()[0].rotation, Eigen::Matrix3d(Eigen::Vector3d(1, -1, -1).asDiagonal()));
  EXPECT_NEAR((scene.cameras()[0].refinedLocation - Eigen::Vector3d(310, 420, 50)).norm(), 0, 1e-6);
  // hasRefinedLocation is set, so the initial estimate stays (7, 7, 7).
  EXPECT_EQ(scene.cameras()[0].initLocationEstimate, Eigen::Vector3d(7, 7, 7));
  EXPECT_EQ(scene.offset(), Eigen::Vector3d(100, 200, 0));
  // A successful conversion does not mark the scene as modified.
  EXPECT_FALSE(scene.isModified());
  // A log line for each stage.
  for (const char* line : {"INFO - Transformed tie-point locations", "INFO - Transformed Camera positions",
                           "INFO - Transformed GPS locations1", "INFO - Transformed GPS locations2"})
    EXPECT_TRUE(log.contains(line)) << line;
}

struct Conversion {
  const char* name;
  bool localCartesian;
};

// Each parameter gives the survey conversion test one target; its name becomes the test's name.
class SceneCoordinateConversionOfSurvey : public ::testing::TestWithParam<Conversion> {};

// The generator's UTM zone 60S survey into zone 59S, or into a local frame,
// agrees with GDAL (and the local-frame helper) used directly; rotations stay.
TEST_P(SceneCoordinateConversionOfSurvey, AgreesWithGdalUsedDirectly) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(4));
  Scene scene = survey.trueScene;
  // Camera 1 gets a refined location 1, 2 and 3 m from its estimate, so refined locations are
  // converted and checked too.
  scene.cameras()[1].refinedLocation = scene.cameras()[1].initLocationEstimate + Eigen::Vector3d(1, 2, 3);
  scene.cameras()[1].hasRefinedLocation = true;
  // A copy taken before converting, as the reference for every check.
  const Scene before = scene;
  const OGRSpatialReference zone60 = fromEpsg(32760);
  const OGRSpatialReference zone59 = fromEpsg(32759);
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const Eigen::Vector3d origin(174.78, -41.28, 30);
  const Eigen::Vector3d localOffset(1000, 2000, 0);

  const bool local = GetParam().localCartesian;
  // For UTM, GDAL from zone 60 to zone 59; for the local frame, GDAL to WGS84 longitude, latitude
  // and height, then the local-frame helper with the same origin and offset.
  const auto expected = [&](const Eigen::Vector3d& absolute) {
    if (!local) return gdalDirect(zone60, zone59, absolute);
    Eigen::Vector3d p = gdalDirect(zone60, wgs84, absolute);
    geodeticToLocalCartesianArrays(1, &p.x(), &p.y(), &p.z(), origin, localOffset);
    return p;
  };
  ASSERT_TRUE(local ? scene.transformCoordinatesToLocalCartesian(zone60, origin, localOffset)
                    : scene.transformCoordinates(zone60, zone59));

  // The offset is read after converting and also added to the old relative positions; this holds
  // only because conversion leaves the offset unchanged.
  const Eigen::Vector3d offset = scene.offset();
  for (size_t i = 0; i < scene.tiePoints().size(); ++i)
    EXPECT_LT((scene.tiePoints()[i].position + offset - expected(before.tiePoints()[i].position + offset)).norm(),
              1e-6);
  for (size_t k = 0; k < scene.cameras().size(); ++k) {
    const SceneCamera& camera = scene.cameras()[k];
    const SceneCamera& old = before.cameras()[k];
    EXPECT_LT((scene.getCameraCentre(int(k)) - expected(before.getCameraCentre(int(k)))).norm(), 1e-6);
    EXPECT_EQ(camera.rotation, old.rotation);
    EXPECT_LT((camera.initLocationEstimate - expected(old.initLocationEstimate)).norm(), 1e-6);
  }
  EXPECT_LT((scene.cameras()[1].refinedLocation - expected(before.cameras()[1].refinedLocation)).norm(), 1e-6);
  // Guards against a conversion that did nothing, which would pass the checks above only if
  // expected() also returned its input.
  EXPECT_GT((scene.getCameraCentre(0) - before.getCameraCentre(0)).norm(), 1000.0);  // it did move
}

INSTANTIATE_TEST_SUITE_P(Targets, SceneCoordinateConversionOfSurvey,
                         ::testing::Values(Conversion{"AnotherUtmZone", false}, Conversion{"LocalCartesian", true}),
                         [](const ::testing::TestParamInfo<Conversion>& info) { return info.param.name; });

TEST(SceneCoordinateConversion, AFailingStageChangesNothing) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  Scene scene = survey.trueScene;
  // An easting of 1e30 has no geographic position, so converting tie points fails while the other
  // stages still succeed.
  scene.tiePoints()[0].position.x() = 1e30;  // no transverse Mercator position
  const Scene before = scene;
  LogCapture log;
  EXPECT_FALSE(scene.transformCoordinatesToLocalCartesian(fromEpsg(32760), {174.78, -41.28, 30}, {0, 0, 0}));
  EXPECT_TRUE(log.contains("WARN - Can not transform tie-point locations"));
  // The camera stage logs success, but because the tie-point stage failed none of its results are
  // kept.
  EXPECT_TRUE(log.contains("INFO - Transformed Camera positions"));  // the stage lines stay
  for (size_t i = 0; i < scene.tiePoints().size(); ++i)
    EXPECT_EQ(scene.tiePoints()[i].position, before.tiePoints()[i].position);
  for (size_t k = 0; k < scene.cameras().size(); ++k) {
    EXPECT_EQ(scene.cameras()[k].translation, before.cameras()[k].translation);
    EXPECT_EQ(scene.cameras()[k].initLocationEstimate, before.cameras()[k].initLocationEstimate);
  }

  // No transformation at all: every stage fails.
  log.clear();
  // An empty source reference gives no transformation, so even the first GPS stage fails and
  // warns.
  EXPECT_FALSE(scene.transformCoordinates(OGRSpatialReference(), fromEpsg(32759)));
  EXPECT_TRUE(log.contains("WARN - Can not transform GPS locations1"));
  EXPECT_EQ(scene.cameras()[0].translation, before.cameras()[0].translation);
}

}  // namespace

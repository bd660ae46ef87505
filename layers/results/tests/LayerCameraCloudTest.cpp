// The camera-position layer: points from a navigation log, the current
// camera's colour, saving the log, editing and picked points.
#include "layers/results/LayerCameraCloud.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "georef/NavigationLogGps.h"
#include "georef/UtmFrame.h"
#include "layers/results/tests/ResultLayersTestSupport.h"
#include "layers/testing/OpaqueColours.h"

#include <gtest/gtest.h>

#include <osg/Geometry>

namespace {

// One entry per position in a pass-through frame, photo i named "photos/IMG_i.JPG", so tests can
// match file names to indices.
std::shared_ptr<NavigationLogGps> gpsLog(const std::vector<Eigen::Vector3d>& positions,
                                         const std::string& frameName = "Pass through") {
  auto log = std::make_shared<NavigationLogGps>();
  log->frame = std::make_shared<PassThroughFrame>(frameName);
  for (size_t i = 0; i < positions.size(); ++i)
    log->addEntry(positions[i], BPath("photos/IMG_" + std::to_string(i) + ".JPG"), unsetPositionError);
  return log;
}

// Copies the vertex array so whole arrays can be compared with EXPECT_EQ.
std::vector<osg::Vec3> vertices(LayerCameraCloud& layer) {
  return std::vector<osg::Vec3>(layer.getVertices()->begin(), layer.getVertices()->end());
}
std::vector<osg::Vec4ub> colors(LayerCameraCloud& layer) {
  return std::vector<osg::Vec4ub>(layer.getColorArray()->begin(), layer.getColorArray()->end());
}

class CameraPositions : public TempFolderTest {
 protected:
  // Declared before layer, so the hosts are registered before the layer is built and outlive it.
  ResultHosts hosts;
  LogCapture log;
  LayerCameraCloud layer{false, true};
};

}  // namespace

TEST_F(CameraPositions, TheCurrentCameraIsCyanEvenWhenSelected) {
  layer.setLayerGpsArray(gpsLog({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  const osg::DrawElementsUInt* points = layer.getPrimitiveSet(GL_POINTS);
  EXPECT_EQ(std::vector<GLuint>(points->begin(), points->end()), (std::vector<GLuint>{0, 1, 2}));
  // Three entries give three point indices and, with nothing selected and no current camera, three
  // black colours.
  EXPECT_EQ(colors(layer), (std::vector<osg::Vec4ub>{kBlack, kBlack, kBlack}));

  layer.selectAll();
  EXPECT_EQ(colors(layer), (std::vector<osg::Vec4ub>{kGreen, kGreen, kGreen}));
  // The current camera's cyan overrides the selected green of vertex 1 only.
  hosts.results.setCurrentCamera(1);  // the controller's signal recolours
  EXPECT_EQ(colors(layer), (std::vector<osg::Vec4ub>{kGreen, kCyan, kGreen}));
  layer.selectNone();
  EXPECT_EQ(colors(layer), (std::vector<osg::Vec4ub>{kBlack, kCyan, kBlack}));
  hosts.results.setCurrentCamera(-1);
  EXPECT_EQ(colors(layer), (std::vector<osg::Vec4ub>{kBlack, kBlack, kBlack}));

  // Dropping one colour leaves 2 colours against 3 vertices and 3 flags, so the recolour logs the
  // mismatch instead of writing colours.
  layer.getColorArray()->pop_back();
  layer.updateDisplayedColors();
  EXPECT_TRUE(log.contains("ERROR - LayerCameraCloud::updateDisplayedColors. Array size mismatch. 2 vs 3 vs 3"));
}

// The points' coordinate system is the frame of the log, whichever batch is
// current.
TEST_F(CameraPositions, ItsCoordinateSystemIsTheLogsFrame) {
  EXPECT_EQ(layer.coordinateFrame(), nullptr);
  const std::shared_ptr<NavigationLogGps> log = gpsLog({{1, 0, 0}});
  layer.setLayerGpsArray(log);
  // Changing the current batch's frame afterwards must not change the layer's frame.
  hosts.pointCloud.frame = std::make_shared<PassThroughFrame>("current");
  EXPECT_EQ(layer.coordinateFrame(), log->frame);
}

TEST_F(CameraPositions, MissingPositionsTakeTheLastPresentOne) {
  // With offset (100, 200, 0), (110, 220, 5) becomes (10, 20, 5); the two leading invalid entries
  // get that first present position and the invalid fourth repeats it.
  hosts.model.setOffset({100, 200, 0});
  layer.setLayerGpsArray(gpsLog({invalidPosition, invalidPosition, {110, 220, 5}, invalidPosition, {120, 230, 6}}));
  EXPECT_EQ(vertices(layer), (std::vector<osg::Vec3>{osg::Vec3(10, 20, 5), osg::Vec3(10, 20, 5), osg::Vec3(10, 20, 5),
                                                     osg::Vec3(10, 20, 5), osg::Vec3(20, 30, 6)}));
  layer.setLayerGpsArray(gpsLog({invalidPosition, invalidPosition}));
  // With no present position at all the points sit at zero, which after the offset is (-100, -200,
  // 0).
  EXPECT_EQ(vertices(layer), (std::vector<osg::Vec3>{osg::Vec3(-100, -200, 0), osg::Vec3(-100, -200, 0)}));
  // With Offset to origin off, positions pass through unchanged.
  hosts.pointCloud.offsetToOriginOn = false;
  layer.setLayerGpsArray(gpsLog({{110, 220, 5}}));
  EXPECT_EQ(vertices(layer), (std::vector<osg::Vec3>{osg::Vec3(110, 220, 5)}));
}

TEST_F(CameraPositions, SavesTheLogAsNavCsv) {
  std::vector<std::pair<QString, std::string>> types;
  layer.getSaveTypes(types);
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0], (std::pair<QString, std::string>("Navigation Csv (*.navcsv)", ".navcsv")));
  EXPECT_EQ(types[1].second, ".ply");

  // No log yet; a null log keeps the points.
  EXPECT_FALSE(layer.saveAs(path("none.navcsv"), ".navcsv"));
  EXPECT_TRUE(log.contains("ERROR - Layer has no Navigation log"));
  layer.setLayerGpsArray(gpsLog({{1, 2, 3}, {4, 5, 6}}));
  // Clearing the log keeps the two vertices, but saving still fails for lack of a log.
  layer.setLayerGpsArray(nullptr);
  EXPECT_EQ(layer.getVertices()->size(), 2u);
  log.clear();
  EXPECT_FALSE(layer.saveAs(path("none.navcsv"), ".navcsv"));
  EXPECT_TRUE(log.contains("ERROR - Layer has no Navigation log"));

  layer.setLayerGpsArray(gpsLog({{1, 2, 3}, {4, 5, 6}}));
  // An upper-case extension is still taken as navcsv.
  ASSERT_TRUE(layer.saveAs(path("out.NAVCSV"), ".NAVCSV"));
  EXPECT_TRUE(log.containsPart("INFO - Saving as .navcsv file: \""));
  EXPECT_NE(readFileText(path("out.NAVCSV")).find("IMG_1.JPG"), std::string::npos);
}

TEST_F(CameraPositions, DeletesEntriesWithTheirPoints) {
  // Built with false as second argument, the layer changes neither log nor points on delete.
  LayerCameraCloud locked(false, false);
  locked.setLayerGpsArray(gpsLog({{1, 0, 0}, {2, 0, 0}}));
  locked.deleteIndices({0});
  EXPECT_EQ(locked.getNavigationLog()->entryCount(), 2u);
  EXPECT_EQ(locked.getVertices()->size(), 2u);

  layer.setLayerGpsArray(gpsLog({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  // Indices given out of order: entries 0 and 2 both go, leaving IMG_1 at (2, 0, 0).
  layer.deleteIndices({2, 0});
  ASSERT_EQ(layer.getNavigationLog()->entryCount(), 1u);
  EXPECT_EQ(layer.getNavigationLog()->fileNames[0], BPath("photos/IMG_1.JPG"));
  EXPECT_EQ(vertices(layer), (std::vector<osg::Vec3>{osg::Vec3(2, 0, 0)}));
}

TEST_F(CameraPositions, CopiesLogsOfTheSameFrame) {
  layer.setLayerGpsArray(gpsLog({{1, 0, 0}}));
  LayerCameraCloud other(false, true);
  other.setLayerGpsArray(gpsLog({{2, 0, 0}, {3, 0, 0}}));
  // The other log's entries are appended after the layer's own: 1 + 2 = 3.
  ASSERT_TRUE(layer.copyFrom(&other));
  EXPECT_EQ(layer.getNavigationLog()->entryCount(), 3u);
  EXPECT_EQ(vertices(layer), (std::vector<osg::Vec3>{osg::Vec3(1, 0, 0), osg::Vec3(2, 0, 0), osg::Vec3(3, 0, 0)}));

  LayerCameraCloud elsewhere(false, true);
  elsewhere.setLayerGpsArray(gpsLog({{9, 9, 9}}, "Elsewhere"));
  // A log in a differently named frame is refused and the points stay at three.
  EXPECT_FALSE(layer.copyFrom(&elsewhere));
  EXPECT_EQ(layer.getVertices()->size(), 3u);
  EXPECT_FALSE(layer.copyFrom(nullptr));

  ASSERT_TRUE(layer.copyFrom(&layer));  // itself: doubles once
  EXPECT_EQ(layer.getNavigationLog()->entryCount(), 6u);
  EXPECT_EQ(layer.getVertices()->size(), 6u);
}

TEST_F(CameraPositions, PickedPointsReportTheirPhotoAndPosition) {
  auto navigation = std::make_shared<NavigationLogGps>();
  navigation->frame = std::make_shared<UtmFrame>(60, false);
  // The entry is a geodetic point converted into the UTM frame; the offset is set 100, 200, 50
  // below it, so the local position reads (100, 200, 50).
  const Eigen::Vector3d position = navigation->frame->toFrame(Eigen::Vector3d(174.75, -41.25, 50));
  navigation->addEntry(position, BPath("photos/IMG_0.JPG"), unsetPositionError);
  hosts.model.setOffset(position + Eigen::Vector3d(-100, -200, -50));
  layer.setLayerGpsArray(navigation);
  log.clear();
  layer.selectedOne(0);
  EXPECT_TRUE(log.contains("INFO - Image: \"photos/IMG_0.JPG\""));
  EXPECT_TRUE(log.containsPart("INFO - Lon Lat Elev = (174.750000000000, -41.250000000000, 50.0000000"));
  EXPECT_TRUE(log.contains("INFO - Local = (100.000000000000, 200.000000000000, 50.000000000000)"));
  // East-north-up around the offset: near the local position, turned by
  // the grid convergence.
  EXPECT_TRUE(log.containsPart("INFO - Local Cartesian = (105.1457"));
  EXPECT_TRUE(log.containsPart("INFO - Lon Lat Elev = (174.750000000000, -41.250000000000, 49.9999999"));
  EXPECT_TRUE(log.containsPart("INFO - Enu = ("));

  // A plain index past the log, or a log without frame: the photo only.
  log.clear();
  // Index 3 is past the one-entry log, so no photo is logged.
  layer.selectedOne(3);
  EXPECT_FALSE(log.containsPart("Image:"));
  // Without a frame the photo line stays but the geodetic output is dropped.
  navigation->frame = nullptr;
  layer.selectedOne(0);
  EXPECT_TRUE(log.contains("INFO - Image: \"photos/IMG_0.JPG\""));
  EXPECT_FALSE(log.containsPart("Lon Lat Elev"));
}

TEST_F(CameraPositions, PointSizeFollowsTheSetting) {
  EXPECT_EQ(layer.getPointSize(), 3.0f);
  // The setting clamps 0.5 to its minimum of 1, and the layer's point attribute follows through
  // the valueChanged connection.
  hosts.results.size.set(0.5f);  // raised to the minimum
  EXPECT_EQ(layer.getPointSize(), 1.0f);
}

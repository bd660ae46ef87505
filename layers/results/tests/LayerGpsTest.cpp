// The GPS track layer: points and display items from the track, colours,
// loading with the world offset, trigger merging, editing and saving.
#include "layers/results/LayerGps.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "georef/GpsArray.h"
#include "georef/UtmFrame.h"
#include "georef/testing/GpsMessageBytes.h"
#include "layers/results/tests/ResultLayersTestSupport.h"
#include "layers/testing/OpaqueColours.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <osg/Geometry>

#include <cstdio>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_from_string;

// Base time; a FixCase's seconds count from it.
const ptime kStart = time_from_string("2015-06-01 10:00:00");
// Position given to unpositioned cases; makeFix zeroes their position in any case.
const Eigen::Vector3d kNoPos = Eigen::Vector3d::Zero();

// Exposes the protected modified flag, so a test can clear it and see whether a later call sets it
// again.
class TestGps : public LayerGps {
 public:
  using LayerGps::LayerGps;
  void setModified(bool value) { modified = value; }
};

struct FixCase {
  bool positioned;
  Eigen::Vector3d position;
  bool triggered;
  int timeSeconds;  // from kStart; negative: no time
};

// Unpositioned fixes get a zero frame position and no GPS reading. The reading mirrors the frame
// position, and a UTC time is set only when timeSeconds is 0 or more.
GpsFix makeFix(const FixCase& fixCase) {
  GpsFix fix;
  fix.hasFramePosition = fixCase.positioned;
  fix.framePosition = fixCase.positioned ? fixCase.position : Eigen::Vector3d::Zero();
  fix.reading.hasGpsReading = fixCase.positioned;
  fix.reading.gpsReading = fix.framePosition;
  fix.triggered = fixCase.triggered;
  if (fixCase.timeSeconds >= 0) {
    fix.reading.gpsUtcTime = kStart + seconds(fixCase.timeSeconds);
    fix.reading.hasGpsUtcTime = true;
  }
  return fix;
}

// Every fix shares one pass-through frame. Its name lets a test make frames that differ, as the
// copy test does with "Elsewhere".
std::shared_ptr<GpsArray> track(const std::vector<FixCase>& fixCases, const std::string& frameName = "Pass through") {
  auto array = std::make_shared<GpsArray>();
  array->frame = std::make_shared<PassThroughFrame>(frameName);
  for (const FixCase& fixCase : fixCases) array->fixes.push_back(makeFix(fixCase));
  return array;
}

// Four positioned fixes 10 s apart at x = 0, 10, 20, 30; 0 and 2 triggered.
std::shared_ptr<GpsArray> fourFixes() {
  return track({{true, {0, 0, 5}, true, 0},
                {true, {10, 0, 5}, false, 10},
                {true, {20, 0, 5}, true, 20},
                {true, {30, 0, 5}, false, 30}});
}

// Indices in the GL_POINTS set, i.e. the drawn vertices, as opposed to the vertex array, which
// keeps every fix.
std::vector<GLuint> drawnPoints(LayerGps& layer) {
  const osg::DrawElementsUInt* points = layer.getPrimitiveSet(GL_POINTS);
  return std::vector<GLuint>(points->begin(), points->end());
}
std::vector<osg::Vec3> vertices(LayerGps& layer) {
  return std::vector<osg::Vec3>(layer.getVertices()->begin(), layer.getVertices()->end());
}
std::vector<osg::Vec4ub> colors(LayerGps& layer) {
  return std::vector<osg::Vec4ub>(layer.getColorArray()->begin(), layer.getColorArray()->end());
}

// Members are built in declaration order, so the hosts and the log capture exist before the layer
// is constructed and outlive it.
class GpsLayer : public TempFolderTest {
 protected:
  ResultHosts hosts;
  LogCapture log;
  TestGps layer{false, true};
};

// An NMEA log of two fixes dated by an RMC sentence.
std::string nmeaLog() {
  // Wraps a body as an NMEA sentence: the checksum is the XOR of the body's bytes, written as two
  // hex digits after '*'.
  const auto sentence = [](const std::string& body) {
    unsigned x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", x);
    return "$" + body + "*" + hex + "\r\n";
  };
  // The RMC sentence carries the date; the two GGA sentences one second apart differ in latitude
  // and height.
  return sentence("GPRMC,100000.00,A,4117.0000,S,17446.0000,E,10.0,45.0,010615,,,A") +
         sentence("GPGGA,100001.00,4117.0000,S,17446.0000,E,1,08,0.9,100.0,M,20.0,M,,") +
         sentence("GPGGA,100002.00,4117.0600,S,17446.0000,E,1,08,0.9,120.0,M,20.0,M,,");
}

}  // namespace

TEST_F(GpsLayer, DisplayItemsFilterTheDrawnPoints) {
  layer.setGpsArray(fourFixes());
  EXPECT_EQ(layer.getVertices()->size(), 4u);
  EXPECT_EQ(layer.getColorArray()->size(), 4u);
  EXPECT_EQ(layer.getSelection().size(), 4u);
  EXPECT_EQ(drawnPoints(layer), (std::vector<GLuint>{0, 1, 2, 3}));
  // Item 0 is the triggered fixes (0 and 2), item 1 the untriggered ones (1 and 3).
  EXPECT_EQ(layer.getDisplayItemNames(), (std::vector<std::string>{"Triggered", "Untriggered"}));

  // Hiding an item only drops its indices from the drawn set; the vertex array keeps all four.
  layer.setDisplayItemVisible(0, false);
  EXPECT_FALSE(layer.isDisplayItemVisible(0));
  EXPECT_EQ(drawnPoints(layer), (std::vector<GLuint>{1, 3}));
  layer.setDisplayItemVisible(1, false);
  EXPECT_TRUE(drawnPoints(layer).empty());
  EXPECT_EQ(layer.getVertices()->size(), 4u);
  layer.setDisplayItemVisible(0, true);
  EXPECT_EQ(drawnPoints(layer), (std::vector<GLuint>{0, 2}));

  // Index 2 is no item; setting an item to its value does not rebuild.
  layer.setModified(false);
  layer.setDisplayItemVisible(2, true);
  layer.setDisplayItemVisible(0, true);
  EXPECT_FALSE(layer.isDisplayItemVisible(2));
  EXPECT_FALSE(layer.isModified());
}

TEST_F(GpsLayer, FixesWithoutPositionTakeTheLastPositionBefore) {
  struct Case {
    const char* name;
    std::vector<FixCase> fixes;
    bool offsetToOrigin;
    std::vector<osg::Vec3> expected;
  };
  const Eigen::Vector3d p(1000, 2000, 30), q(1010, 2000, 31);
  const Case cases[] = {
      {"leading and inner gaps",
       {{false, kNoPos, false, 0}, {false, kNoPos, false, 1}, {true, p, false, 2}, {false, kNoPos, false, 3}, {true, q, false, 4}},
       true,
       {osg::Vec3(0, 0, 30), osg::Vec3(0, 0, 30), osg::Vec3(0, 0, 30), osg::Vec3(0, 0, 30), osg::Vec3(10, 0, 31)}},
      {"offset to origin off", {{true, p, false, 0}}, false, {osg::Vec3(1000, 2000, 30)}},
      {"no position at all", {{false, kNoPos, false, 0}, {false, kNoPos, false, 1}}, true,
       {osg::Vec3(-1000, -2000, 0), osg::Vec3(-1000, -2000, 0)}},
  };
  // The offset is (1000, 2000, 0), so offset-to-origin moves p to (0, 0, 30) and q to (10, 0, 31).
  // Leading fixes take the first later position, p; a track with no position stays at zero and
  // ends up at minus the offset.
  hosts.model.setOffset({1000, 2000, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hosts.pointCloud.offsetToOriginOn = c.offsetToOrigin;
    layer.setGpsArray(track(c.fixes));
    EXPECT_EQ(vertices(layer), c.expected);
  }
}

TEST_F(GpsLayer, ColoursBySelectionAndTrigger) {
  layer.setGpsArray(fourFixes());
  // Triggered fixes are green and untriggered ones black; a selected fix turns red once
  // updateDisplayedColors runs, and selectNone recolours by itself.
  EXPECT_EQ(colors(layer), (std::vector<osg::Vec4ub>{kGreen, kBlack, kGreen, kBlack}));
  layer.selectOne(0);
  layer.updateDisplayedColors();
  EXPECT_EQ(colors(layer)[0], kRed);
  layer.selectNone();
  EXPECT_EQ(colors(layer)[0], kGreen);

  // The controller's current-camera signal recolours and announces.
  const int announced = hosts.model.selectionChangedCount;
  hosts.results.setCurrentCamera(2);
  EXPECT_EQ(hosts.model.selectionChangedCount, announced + 1);

  // An extra colour makes the arrays 5, 4 and 4 long; selectAll logs the mismatch and writes no
  // colour.
  layer.getColorArray()->push_back(kRed);
  layer.selectAll();
  EXPECT_TRUE(log.contains("ERROR - Array size mismatch. 5 vs 4 vs 4"));
  EXPECT_EQ(colors(layer)[0], kGreen);  // unchanged
}

// The track's coordinate system is the frame of its fixes, whichever batch
// is current and whichever batch it belongs to; only a track without a frame
// takes its batch's.
TEST_F(GpsLayer, ItsCoordinateSystemIsTheTracksFrame) {
  EXPECT_EQ(layer.coordinateFrame(), nullptr);  // no track
  const std::shared_ptr<GpsArray> array = track({{true, {1, 2, 3}, false, 0}});
  layer.setGpsArray(array);
  EXPECT_EQ(layer.coordinateFrame(), array->frame);
  hosts.pointCloud.frame = std::make_shared<PassThroughFrame>("current");
  EXPECT_EQ(layer.coordinateFrame(), array->frame);
  const auto batchFrame = std::make_shared<PassThroughFrame>("batch");
  hosts.model.layerBatches[&layer] = LayerOwningBatch{path("project"), batchFrame};
  EXPECT_EQ(layer.coordinateFrame(), array->frame);
  // Only once the track's frame is cleared does the layer fall back to its owning batch's frame.
  array->frame.reset();
  EXPECT_EQ(layer.coordinateFrame(), batchFrame);
}

TEST_F(GpsLayer, PointSizeFollowsTheSetting) {
  // Default size when the results setting has not been changed.
  EXPECT_EQ(layer.getPointSize(), 3.0f);
  hosts.results.size.set(7.0f);
  EXPECT_EQ(layer.getPointSize(), 7.0f);
}

TEST_F(GpsLayer, LoadingSetsTheWorldOffsetFromConvertedFixes) {
  hosts.pointCloud.frame = std::make_shared<PassThroughFrame>();
  const BPath nmea = write("track.nmea", nmeaLog());
  ASSERT_TRUE(layer.loadNmea(nmea));
  ASSERT_EQ(layer.getGpsArray()->fixes.size(), 2u);
  EXPECT_EQ(layer.getGpsArray()->frame, hosts.pointCloud.frame);
  EXPECT_FALSE(layer.isModified());
  ASSERT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
  // The pass-through frame keeps degrees, and the offset is the mean of the two fixes. 174°46′E
  // gives 174.766667; 41°17.00′S and 41°17.06′S average to −41.2838333.
  EXPECT_NEAR(hosts.pointCloud.offsetsSet[0].x(), 174.766667, 1e-6);
  EXPECT_NEAR(hosts.pointCloud.offsetsSet[0].y(), -41.2838333, 1e-6);
  EXPECT_EQ(hosts.pointCloud.offsetsSet[0].z(), 0.0);  // NMEA: z 0

  // ".pos": the mean height as well.
  hosts.model.offsetSet = false;
  const BPath pos = write("track.pos", "2014/07/16 10:20:30, -41.5, 174.25, 10\n2014/07/16 10:20:31, -41.5, 174.75, 20\n");
  TestGps posLayer(false, true);
  ASSERT_TRUE(posLayer.loadPos(pos));
  ASSERT_EQ(hosts.pointCloud.offsetsSet.size(), 2u);
  // The offset is the mean of the two rows: (174.25 + 174.75)/2 = 174.5, latitude −41.5, heights
  // (10 + 20)/2 = 15. The vertices are the rows minus that offset: (∓0.25, 0, ∓5).
  EXPECT_EQ(hosts.pointCloud.offsetsSet[1], Eigen::Vector3d(174.5, -41.5, 15));
  EXPECT_EQ(vertices(posLayer), (std::vector<osg::Vec3>{osg::Vec3(-0.25f, 0, -5), osg::Vec3(0.25f, 0, 5)}));

  // A set offset stays.
  TestGps again(false, true);
  ASSERT_TRUE(again.loadPos(pos));
  // offsetSet was left true by the load above, so this third load records no new offset.
  EXPECT_EQ(hosts.pointCloud.offsetsSet.size(), 2u);
}

// A flight's log with one hostile trigger mark, first or in the middle: the
// layer shows the good marks and the world offset lies among them (one NaN
// mark once made it (nan, nan, 50), an inf or latitude-91 one put it 58 km
// and 470 km off).
TEST_F(GpsLayer, AHostileMarkLeavesTheOffsetAmongTheGoodMarks) {
  // Besides the marks no reader takes, two that no UTM zone of the flight holds.
  std::vector<HostileMark> bads = hostileMarks();
  bads.push_back({"latitude 90", 172.5, 90.0});
  bads.push_back({"longitude 180", 180.0});
  // Three good marks about 0.01° apart; their zone-59 positions bound the box from lowest to
  // highest that the offset must fall in.
  const double good[][2] = {{172.50, -43.50}, {172.51, -43.49}, {172.52, -43.48}};
  UtmFrame zone59(59, false);
  Eigen::Vector3d lowest = Eigen::Vector3d::Constant(1e300);
  Eigen::Vector3d highest = -lowest;
  for (const auto& g : good) {
    const Eigen::Vector3d p = zone59.toFrame({g[0], g[1], 0});
    lowest = lowest.cwiseMin(p);
    highest = highest.cwiseMax(p);
  }
  for (const HostileMark& bad : bads) {
    // The bad mark goes before the first good mark or before the second.
    for (int badIndex : {0, 1}) {
      SCOPED_TRACE(std::string(bad.name) + (badIndex == 0 ? " first" : " in the middle"));
      const BinBlock badMark = hostileBlock(bad);
      // Each log opens with a GSA sentence, then binary messages; each good mark is one second
      // after the previous one.
      std::string nmea = nmeaSentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.0,0.9,1.5");
      for (int i = 0; i < 3; ++i) {
        if (i == badIndex) nmea += binMessage(badMark);
        BinBlock mark;
        mark.longitudeDeg = good[i][0];
        mark.latitudeDeg = good[i][1];
        mark.secondsOfWeek = 10 + i;
        nmea += binMessage(mark);
      }
      // Clearing offsetSet and the recorded offsets lets every case set and report its own offset.
      hosts.model.offsetSet = false;
      hosts.pointCloud.offsetsSet.clear();
      TestGps track(false, true);
      ASSERT_TRUE(track.loadNmea(write("flight.bin", nmea)));
      ASSERT_TRUE(track.getGpsArray()->frame);
      // Longitude 172.5 lies in zone floor((172.5 + 180) / 6) + 1 = 59, on the south side because
      // the latitudes are negative.
      EXPECT_EQ(track.getGpsArray()->frame->getName(), "UTM zone 59S");
      ASSERT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
      const Eigen::Vector3d offset = hosts.pointCloud.offsetsSet[0];
      ASSERT_TRUE(offset.allFinite()) << offset.transpose();
      EXPECT_GE(offset.x(), lowest.x());
      EXPECT_LE(offset.x(), highest.x());
      EXPECT_GE(offset.y(), lowest.y());
      EXPECT_LE(offset.y(), highest.y());
      EXPECT_EQ(offset.z(), 0.0);
      for (const osg::Vec3& v : vertices(track)) EXPECT_LT(v.length(), 3000.0f);  // every point among the marks
    }
  }
}

TEST_F(GpsLayer, LoadingWithoutConvertedFixesOrFileChangesNoOffset) {
  // No fix with a frame position: nothing to take an offset from.
  ASSERT_TRUE(layer.loadPos(write("empty.pos", "% header only\n")));
  ASSERT_TRUE(layer.loadNmea(write("empty.nmea", "")));
  EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());
  EXPECT_FALSE(hosts.model.offsetSet);
  EXPECT_TRUE(layer.getGpsArray()->fixes.empty());

  // Without a current batch frame, the track takes an automatic UTM zone.
  ASSERT_TRUE(layer.loadPos(write("one.pos", "2014/07/16 10:20:30, -41.5, 174.25, 10\n")));
  ASSERT_TRUE(layer.getGpsArray()->frame);
  // Longitude 174.25 gives zone floor((174.25 + 180) / 6) + 1 = 60, and latitude −41.5 gives the
  // southern half.
  EXPECT_EQ(layer.getGpsArray()->frame->getName(), "UTM zone 60S");

  // An unreadable file: false, the track as it was.
  const std::shared_ptr<GpsArray> before = layer.getGpsArray();
  EXPECT_FALSE(layer.loadNmea(path("missing.nmea")));
  EXPECT_FALSE(layer.loadPos(path("missing.pos")));
  // Still the same array object as before the two failed loads.
  EXPECT_EQ(layer.getGpsArray(), before);
}

TEST_F(GpsLayer, MergesTriggerTimesFromOtherLayers) {
  layer.setGpsArray(fourFixes());
  TestGps camera(false, true);
  // Before the track, equal to fix 1's time, and between fixes 2 and 3.
  camera.setGpsArray(track({{true, {0, 0, 0}, true, -1}, {true, {0, 0, 0}, true, 10}, {true, {0, 0, 0}, true, 25},
                            {true, {0, 0, 0}, false, 5}}));
  // A time before any fix: negative seconds are no time here, so shift.
  camera.getGpsArray()->fixes[0].reading.gpsUtcTime = kStart - seconds(5);
  camera.getGpsArray()->fixes[0].reading.hasGpsUtcTime = true;

  // The −5 s mark brackets nothing, the 10 s mark equals fix 1's time, the 25 s mark lies between
  // fixes 2 and 3, and the untriggered 5 s mark is skipped: two new fixes.
  ASSERT_TRUE(layer.mergeTriggeredTimesFrom(camera));
  EXPECT_TRUE(log.contains("INFO - 2 new trigger points created"));
  const std::vector<GpsFix>& fixes = layer.getGpsArray()->fixes;
  ASSERT_EQ(fixes.size(), 6u);
  EXPECT_TRUE(fixes[2].triggered);  // right after the fix of the same time
  EXPECT_EQ(fixes[2].reading.gpsUtcTime, kStart + seconds(10));
  EXPECT_EQ(fixes[2].framePosition, Eigen::Vector3d(10, 0, 5));
  // 25 s is halfway between the fixes at x 20 and x 30, and the new position is x 25.
  EXPECT_EQ(fixes[4].framePosition, Eigen::Vector3d(25, 0, 5));
  EXPECT_EQ(layer.getVertices()->size(), 6u);  // rebuilt

  // Nothing bracketed: the count 0 is logged; no track: false.
  TestGps early(false, true);
  early.setGpsArray(track({{true, {0, 0, 0}, true, -1}}));
  early.getGpsArray()->fixes[0].reading.gpsUtcTime = kStart - seconds(60);
  early.getGpsArray()->fixes[0].reading.hasGpsUtcTime = true;
  log.clear();
  EXPECT_TRUE(layer.mergeTriggeredTimesFrom(early));
  EXPECT_TRUE(log.contains("INFO - 0 new trigger points created"));
  TestGps empty(false, true);
  // A layer without a track gives false, whether it is the source or the target.
  EXPECT_FALSE(layer.mergeTriggeredTimesFrom(empty));
  EXPECT_FALSE(empty.mergeTriggeredTimesFrom(layer));

  // From the layer list: only the other GPS layers.
  log.clear();
  // The no-op deleters stop the list from deleting layers that live on the stack. With only this
  // layer listed there is nothing to merge and nothing is logged.
  hosts.pointCloud.layerList = {std::shared_ptr<Layer>(&layer, [](Layer*) {})};
  layer.mergeTriggeredTimes();
  EXPECT_TRUE(log.lines().isEmpty());
  hosts.pointCloud.layerList.push_back(std::shared_ptr<Layer>(&early, [](Layer*) {}));
  layer.mergeTriggeredTimes();
  EXPECT_TRUE(log.contains("INFO - 0 new trigger points created"));
}

TEST_F(GpsLayer, DeletesFixesWithTheirPoints) {
  layer.setGpsArray(fourFixes());
  // A layer built with false as its last argument ignores deletion.
  TestGps locked(false, false);
  locked.setGpsArray(fourFixes());
  locked.deleteIndices({0});
  EXPECT_EQ(locked.getGpsArray()->fixes.size(), 4u);

  // Untriggered fixes are hidden before the deletion. Afterwards the untriggered fix at x 10 is
  // index 0 and the triggered one at x 20 is index 1, so only index 1 is drawn.
  layer.setDisplayItemVisible(1, false);
  layer.deleteIndices({0, 3});
  ASSERT_EQ(layer.getGpsArray()->fixes.size(), 2u);
  EXPECT_EQ(vertices(layer), (std::vector<osg::Vec3>{osg::Vec3(10, 0, 5), osg::Vec3(20, 0, 5)}));
  EXPECT_EQ(drawnPoints(layer), (std::vector<GLuint>{1}));  // the triggered fix, renumbered
  EXPECT_EQ(colors(layer), (std::vector<osg::Vec4ub>{kBlack, kGreen}));

  // Leaves only the triggered fix at x 20.
  layer.deleteNonTriggeredPoints();
  ASSERT_EQ(layer.getGpsArray()->fixes.size(), 1u);
  EXPECT_EQ(vertices(layer), (std::vector<osg::Vec3>{osg::Vec3(20, 0, 5)}));
}

TEST_F(GpsLayer, CopiesTracksOfTheSameFrame) {
  layer.setGpsArray(fourFixes());
  TestGps other(false, true);
  other.setGpsArray(track({{true, {40, 0, 5}, true, 40}}));
  // Both frames are named "Pass through", so the fixes are appended and the vertices and colours
  // rebuilt; the new triggered fix is green.
  ASSERT_TRUE(layer.copyFrom(&other));
  EXPECT_EQ(layer.getGpsArray()->fixes.size(), 5u);
  EXPECT_EQ(vertices(layer).back(), osg::Vec3(40, 0, 5));
  EXPECT_EQ(colors(layer).back(), kGreen);

  TestGps elsewhere(false, true);
  elsewhere.setGpsArray(track({{true, {0, 0, 0}, true, 0}}, "Elsewhere"));
  // A frame with another name, or a null layer, is refused and nothing changes.
  EXPECT_FALSE(layer.copyFrom(&elsewhere));
  EXPECT_FALSE(layer.copyFrom(nullptr));
  EXPECT_EQ(layer.getVertices()->size(), 5u);

  // Copying from itself appends the five fixes once, giving 10.
  ASSERT_TRUE(layer.copyFrom(&layer));  // itself: doubles once
  EXPECT_EQ(layer.getGpsArray()->fixes.size(), 10u);
  EXPECT_EQ(layer.getVertices()->size(), 10u);
}

TEST_F(GpsLayer, SavesPosFilesAndRefusesNavCsv) {
  std::vector<std::pair<QString, std::string>> types;
  layer.getSaveTypes(types);
  // The first three save types come in this order, .ply third.
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types[0], (std::pair<QString, std::string>("Navigation Csv (*.navcsv)", ".navcsv")));
  EXPECT_EQ(types[1], (std::pair<QString, std::string>("Position File (*.pos)", ".pos")));
  EXPECT_EQ(types[2].second, ".ply");

  EXPECT_FALSE(layer.saveAs(path("none.pos"), ".pos"));  // no track
  layer.setGpsArray(fourFixes());
  // The extension matches regardless of case: ".POS" is saved as .pos.
  ASSERT_TRUE(layer.saveAs(path("out.POS"), ".POS"));
  EXPECT_FALSE(readFileText(path("out.POS")).empty());

  // ".NavCsv" is taken as navcsv: the attempt is logged, then refused, and the file is left with
  // no content.
  EXPECT_FALSE(layer.saveAs(path("out.navcsv"), ".NavCsv"));
  EXPECT_TRUE(log.containsPart("INFO - Saving as .navcsv file: \""));
  EXPECT_TRUE(log.contains("ERROR - Unable to save .navcsv"));
  EXPECT_TRUE(readFileText(path("out.navcsv")).empty());
}

TEST_F(GpsLayer, MenuAndPickedFixes) {
  layer.setGpsArray(fourFixes());
  QMenu* menu = hosts.pointCloud.menuToken();
  layer.addLayerActions(menu);
  ASSERT_EQ(hosts.pointCloud.submenus.size(), 1u);
  EXPECT_EQ(hosts.pointCloud.submenus[0].title, "Gps");
  QMenu* gps = hosts.pointCloud.submenus[0].menu;
  EXPECT_EQ(hosts.pointCloud.actionTexts(gps),
            (std::vector<QString>{"Merge triggered times", "Delete non-trigered points",
                                  "Convert Ellipsoid Height to Height above Geoid"}));
  EXPECT_EQ(hosts.pointCloud.actions[0].tip, "Merge triggered times from other selected Gps layers");
  EXPECT_EQ(hosts.pointCloud.actions[1].tip, "Delete non-triggered gps points");
  // Action 1 deletes the untriggered fixes, leaving the two triggered ones.
  ASSERT_TRUE(hosts.pointCloud.trigger(1));
  EXPECT_EQ(layer.getGpsArray()->fixes.size(), 2u);

  // Speed and heading are set on the fix picked next, so selectedOne logs them with its time and
  // trigger state.
  layer.getGpsArray()->fixes[1].reading.speed = 12.5;
  layer.getGpsArray()->fixes[1].reading.orientationReading.z() = 90;
  log.clear();
  layer.selectedOne(1);
  EXPECT_TRUE(log.contains("INFO - Point 1: 2015-Jun-01 10:00:20 (triggered)"));
  EXPECT_TRUE(log.contains("INFO - Direction 90"));
  EXPECT_TRUE(log.contains("INFO - Speed 12.5"));
}

TEST_F(GpsLayer, GeoidHeightsAndLoadingByName) {
  layer.convertEllipsoidHeightToHeightAboveGeoid();  // no track: nothing
  EXPECT_FALSE(log.containsPart("geoid"));
  layer.setGpsArray(fourFixes());
  // With no current geoid the call warns and the vertices stay as they were.
  layer.convertEllipsoidHeightToHeightAboveGeoid();
  EXPECT_TRUE(log.containsPart("WARN - No current geoid"));
  EXPECT_EQ(layer.getVertices()->size(), 4u);

  bool loaded = false;
  // loadNmea is reachable by name through Qt's meta-object system, with the path passed as a BPath
  // argument.
  ASSERT_TRUE(QMetaObject::invokeMethod(&layer, "loadNmea", Q_RETURN_ARG(bool, loaded),
                                        Q_ARG(BPath, write("named.nmea", nmeaLog()))));
  EXPECT_TRUE(loaded);
  EXPECT_EQ(layer.getGpsArray()->fixes.size(), 2u);
}

// Without the ResultHosts fixture the layer still builds its vertices and reports the default
// point size 3.
TEST(GpsLayerWithoutController, TakesThePointSizeOfItsOwnSetting) {
  LayerGps layer(false, true);
  EXPECT_EQ(layer.getPointSize(), 3.0f);
  layer.setGpsArray(fourFixes());
  EXPECT_EQ(layer.getVertices()->size(), 4u);
}

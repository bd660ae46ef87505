// The controller's GPS log commands: joining the visible camera-cloud
// layers' logs, and pairing a rough log with an accurate one by time.
#include "EditingCommandTestSupport.h"

#include "controller/GpsTimePairing.h"
#include "georef/NavigationLogGps.h"
#include "georef/UtmFrame.h"
#include "layers/LineArrays.h"
#include "layers/results/LayerCameraCloud.h"
#include "layers/results/LayerLines.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using boost::posix_time::microseconds;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

ptime clockTime(const std::string& clock) { return time_from_string("2015-06-01 " + clock); }

struct GpsEntry {
  Eigen::Vector3d position;
  ptime time;
  double latitude = -41.0;  // the rough log's own values
};

// A GPS log in UTM zone 60 south. An accurate log has position errors and
// every GPS column; a rough one positions, latitudes and times only.
std::shared_ptr<NavigationLogGps> makeGpsLog(const std::vector<GpsEntry>& entries, bool accurate) {
  auto log = std::make_shared<NavigationLogGps>();
  log->frame = std::make_shared<UtmFrame>(60, false);
  for (size_t i = 0; i < entries.size(); ++i) {
    const GpsEntry& e = entries[i];
    const Eigen::Vector3d error = accurate ? Eigen::Vector3d(0.01 * double(i + 1), 0.02, 0.03) : unsetPositionError;
    log->addEntry(e.position, BPath(), error);
    log->setLatitude(i, e.latitude);
    log->setUtcTime(i, e.time);
    if (accurate) {
      log->setLongitude(i, 174.0 + 0.001 * double(i));
      log->setDirection(i, 90.0 + double(i));
      log->setSpeed(i, 12.5 + double(i));
      log->setEllipsoidElevation(i, 130.0 + double(i));
    }
  }
  return log;
}

// The pairs of the nested loop that defines the pairing: accurate entries
// in order, rough entries from the last down, 0 <= d and whole seconds of d
// below 2.
std::vector<GpsTimePair> nestedLoopPairs(const std::vector<ptime>& accurate, const std::vector<ptime>& rough) {
  std::vector<GpsTimePair> pairs;
  for (size_t j = 0; j < accurate.size(); ++j)
    for (size_t i = rough.size(); i-- > 0;) {
      if (accurate[j].is_special() || rough[i].is_special()) continue;
      const boost::posix_time::time_duration d = accurate[j] - rough[i];
      if (!d.is_negative() && d.total_seconds() < 2) pairs.push_back(GpsTimePair{j, i});
    }
  return pairs;
}

class GlobalsGpsMerge : public EditingCommandTest {
 protected:
  std::shared_ptr<LayerCameraCloud> addGpsLayer(const std::shared_ptr<NavigationLog>& log, const QString& name,
                                                bool visible = true) {
    std::shared_ptr<LayerCameraCloud> layer = g->createCameraCloudLayer(name, true, true);
    layer->setLayerGpsArray(log);
    layer->setVisible(visible);
    return layer;
  }

  std::shared_ptr<Layer> layerNamed(const QString& name) const {
    for (const std::shared_ptr<Layer>& layer : g->layers)
      if (layer->getName() == name) return layer;
    return nullptr;
  }

  std::shared_ptr<NavigationLogGps> combinedLog() const {
    auto layer = std::dynamic_pointer_cast<LayerCameraCloud>(layerNamed("Combined GPS layer"));
    return layer ? std::dynamic_pointer_cast<NavigationLogGps>(layer->getNavigationLog()) : nullptr;
  }
};

TEST_F(GlobalsGpsMerge, CombiningPairsByTimeAndTheLastPartnerWins) {
  const Eigen::Vector3d e(313000, 5427000, 100);
  // Rough entry 0 at 10:00:00.0; entry 1 with partners exactly 2.0 s and
  // 1.999999 s later; entry 2 without a time.
  const auto rough = makeGpsLog({{e, clockTime("10:00:00.0")},
                                 {e + Eigen::Vector3d(100, 0, 0), clockTime("10:00:10.0")},
                                 {e + Eigen::Vector3d(200, 0, 0), ptime()}},
                                false);
  const auto accurate = makeGpsLog({{e + Eigen::Vector3d(1, 0, 0), clockTime("09:59:59.5")},
                                    {e + Eigen::Vector3d(2, 0, 0), clockTime("10:00:01.0")},
                                    {e + Eigen::Vector3d(3, 0, 0), clockTime("10:00:01.9")},
                                    {e + Eigen::Vector3d(104, 0, 0), clockTime("10:00:12.0")},
                                    {e + Eigen::Vector3d(105, 0, 0), clockTime("10:00:11.999999")}},
                                   true);
  const NavigationLogGps roughBefore = *rough, accurateBefore = *accurate;
  // The rough layer first: the accurate one is found by its errors.
  const auto roughLayer = addGpsLayer(rough, "rough");
  const auto accurateLayer = addGpsLayer(accurate, "accurate");
  const std::vector<osg::Vec3> roughPoints = verticesOf(*roughLayer);
  g->setGlobalOffset(e);

  ASSERT_TRUE(g->combineVisibleGPSLayers());
  EXPECT_TRUE(log.contains("INFO - Accurate GPS has 5"));
  EXPECT_TRUE(log.contains("INFO - Rough GPS has 3"));

  // Three pairs, one red line each, accurate entries in order.
  const auto lines = std::dynamic_pointer_cast<LayerLines>(layerNamed("Matching GPS"));
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->getLines().size(), 3u);
  const osg::Vec3 expectedEnds[3][2] = {{{2, 0, 0}, {0, 0, 0}}, {{3, 0, 0}, {0, 0, 0}}, {{105, 0, 0}, {100, 0, 0}}};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const LineArrays& line = lines->getLines()[k];
    ASSERT_EQ(line.vertices->size(), 2u);
    EXPECT_EQ((*line.vertices)[0], expectedEnds[k][0]);
    EXPECT_EQ((*line.vertices)[1], expectedEnds[k][1]);
    ASSERT_EQ(line.colors->size(), 1u);
    EXPECT_EQ((*line.colors)[0], osg::Vec4ub(255, 0, 0, 255));
  }

  // The combined log: entry 0 takes the 10:00:01.9 entry's values, entry 1
  // the 1.999999 s one's, entry 2 keeps the rough values.
  const std::shared_ptr<NavigationLogGps> combined = combinedLog();
  ASSERT_TRUE(combined);
  EXPECT_EQ(g->getCurrentLayer(), layerNamed("Combined GPS layer"));
  ASSERT_EQ(combined->entryCount(), 3u);
  const size_t partner[2] = {2, 4};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const size_t m = partner[i];
    EXPECT_EQ(combined->positions[i], accurate->positions[m]);
    EXPECT_EQ(combined->positionErrors[i], accurate->positionErrors[m]);
    EXPECT_EQ(combined->latitudes[i], accurate->latitudes[m]);
    EXPECT_EQ(combined->longitudes[i], accurate->longitudes[m]);
    EXPECT_EQ(combined->directions[i], accurate->directions[m]);
    EXPECT_EQ(combined->speeds[i], accurate->speeds[m]);
    EXPECT_EQ(combined->ellipsoidElevations[i], accurate->ellipsoidElevations[m]);
    EXPECT_EQ(combined->utcTimes[i], accurate->utcTimes[m]);
  }
  EXPECT_EQ(combined->positions[2], rough->positions[2]);
  EXPECT_EQ(combined->latitudes[2], -41.0);
  EXPECT_TRUE(combined->utcTimes[2].is_not_a_date_time());
  EXPECT_EQ(combined->positionErrors[2], unsetPositionError);
  EXPECT_EQ(combined->getFrameName(), rough->getFrameName());

  // The sources are untouched.
  EXPECT_EQ(rough->positions, roughBefore.positions);
  EXPECT_EQ(rough->utcTimes, roughBefore.utcTimes);
  EXPECT_FALSE(rough->hasPositionErrors());
  EXPECT_EQ(accurate->positions, accurateBefore.positions);
  EXPECT_EQ(roughLayer->getNavigationLog(), rough);
  EXPECT_EQ(accurateLayer->getNavigationLog(), accurate);
  EXPECT_EQ(verticesOf(*roughLayer).size(), roughPoints.size());
}

TEST_F(GlobalsGpsMerge, AbsentColumnsOfTheAccurateLogAreUnset) {
  const Eigen::Vector3d e(313000, 5427000, 100);
  const auto accurate = std::make_shared<NavigationLogGps>();
  accurate->frame = std::make_shared<UtmFrame>(60, false);
  accurate->addEntry(e + Eigen::Vector3d(1, 1, 1), BPath(), Eigen::Vector3d(0.1, 0.1, 0.1));
  accurate->setUtcTime(0, clockTime("10:00:00.5"));
  const auto rough = makeGpsLog({{e, clockTime("10:00:00.0")}}, false);
  addGpsLayer(accurate, "accurate");
  addGpsLayer(rough, "rough");
  ASSERT_TRUE(g->combineVisibleGPSLayers());
  const std::shared_ptr<NavigationLogGps> combined = combinedLog();
  ASSERT_TRUE(combined);
  EXPECT_EQ(combined->positions[0], accurate->positions[0]);
  EXPECT_EQ(combined->latitudes[0], -1000.0);  // the rough log's column, unset
  EXPECT_TRUE(combined->longitudes.empty());     // never created for an unset value
  EXPECT_EQ(combined->utcTimes[0], clockTime("10:00:00.5"));
}

// The combined layer and the matching lines hold positions of both logs:
// they carry the logs' system when both are in one, none otherwise.
TEST_F(GlobalsGpsMerge, CombinedLayersCarryTheSystemOfBothLogs) {
  struct Case {
    const char* name;
    int accurateZone;
    const char* system;  // of both layers made; empty: none
  };
  const Case cases[] = {{"one zone", 60, "UTM zone 60S"}, {"two zones", 59, ""}};
  const Eigen::Vector3d e(313000, 5427000, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g->layers.clear();
    const auto accurate = makeGpsLog({{e + Eigen::Vector3d(1, 0, 0), clockTime("10:00:00.5")}}, true);
    accurate->frame = std::make_shared<UtmFrame>(c.accurateZone, false);
    addGpsLayer(accurate, "accurate");
    addGpsLayer(makeGpsLog({{e, clockTime("10:00:00.0")}}, false), "rough");
    ASSERT_TRUE(g->combineVisibleGPSLayers());
    for (const QString& made : {QString("Combined GPS layer"), QString("Matching GPS")}) {
      SCOPED_TRACE(made.toStdString());
      const auto layer = std::dynamic_pointer_cast<LayerSimpleGeometry>(layerNamed(made));
      ASSERT_TRUE(layer);
      const std::shared_ptr<GeographicCoordinateFrame> frame = layer->coordinateFrame();
      EXPECT_EQ(frame ? frame->getName() : std::string(), c.system);
    }
  }
}

TEST_F(GlobalsGpsMerge, CombiningRefusesAnythingButTwoVisibleGpsLogs) {
  const Eigen::Vector3d e(313000, 5427000, 100);
  const auto accurateLog = [&] { return makeGpsLog({{e, clockTime("10:00:00.0")}}, true); };
  const auto roughLog = [&] { return makeGpsLog({{e, clockTime("10:00:00.0")}}, false); };
  struct Case {
    const char* what;
    std::vector<std::pair<std::shared_ptr<NavigationLogGps>, bool>> layers;  // log, visible
    const char* error;  // null: combined
  };
  const Case cases[] = {
      {"three visible layers", {{accurateLog(), true}, {roughLog(), true}, {roughLog(), true}},
       "ERROR - Expected 2 visible navigation layers"},
      {"one visible layer", {{accurateLog(), true}, {roughLog(), false}},
       "ERROR - Expected 2 visible navigation layers"},
      {"no accuracy data", {{roughLog(), true}, {roughLog(), true}},
       "ERROR - None of the visible GPS navigation layers have position accuracy data"},
      {"a hidden third", {{roughLog(), true}, {roughLog(), false}, {accurateLog(), true}}, nullptr},
      {"both accurate", {{accurateLog(), true}, {accurateLog(), true}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g->layers.clear();
    g->currentLayerIndex = -1;
    log.clear();
    for (const auto& [gpsLog, visible] : c.layers) addGpsLayer(gpsLog, "gps", visible);
    const size_t count = g->layers.size();
    EXPECT_EQ(g->combineVisibleGPSLayers(), c.error == nullptr);
    if (c.error) {
      EXPECT_EQ(log.lines(), QStringList{c.error});
      EXPECT_EQ(g->layers.size(), count);
    } else {
      EXPECT_EQ(g->layers.size(), count + 2);
      ASSERT_TRUE(combinedLog());
      EXPECT_FALSE(combinedLog()->positionErrors.empty());  // paired with the accurate entry
    }
  }
  // A visible camera cloud whose log is no GPS log counts as a layer but
  // holds no GPS log.
  g->layers.clear();
  g->currentLayerIndex = -1;
  log.clear();
  addGpsLayer(accurateLog(), "gps");
  g->createCameraCloudLayer("no log", true, true);
  EXPECT_FALSE(g->combineVisibleGPSLayers());
  EXPECT_EQ(log.lines(), QStringList{"ERROR - Expected 2 visible navigation layers"});
}

TEST_F(GlobalsGpsMerge, MergingJoinsTheVisibleGpsLogs) {
  const Eigen::Vector3d e(313000, 5427000, 100);
  // None: false, nothing made.
  EXPECT_FALSE(g->mergeVisibleGPSLayers());
  EXPECT_TRUE(g->layers.empty());

  // One: a copy of it.
  const auto one =
      makeGpsLog({{e, clockTime("10:00:00.0")}, {e + Eigen::Vector3d(5, 0, 0), clockTime("10:00:01.0")}}, true);
  const auto oneLayer = addGpsLayer(one, "one");
  ASSERT_TRUE(g->mergeVisibleGPSLayers());
  auto merged = std::dynamic_pointer_cast<LayerCameraCloud>(g->getCurrentLayer());
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->getName(), "Merged GPS layer");
  auto mergedLog = std::dynamic_pointer_cast<NavigationLogGps>(merged->getNavigationLog());
  ASSERT_TRUE(mergedLog);
  EXPECT_NE(mergedLog, one);
  EXPECT_EQ(mergedLog->positions, one->positions);
  EXPECT_EQ(mergedLog->utcTimes, one->utcTimes);

  // Two visible and one hidden: the visible two in list order.
  g->removeLayer(merged.get());
  const auto hidden = makeGpsLog({{e + Eigen::Vector3d(9, 9, 9), clockTime("11:00:00.0")}}, false);
  addGpsLayer(hidden, "hidden", false);
  const auto two = makeGpsLog({{e + Eigen::Vector3d(7, 0, 0), clockTime("12:00:00.0")}}, false);
  addGpsLayer(two, "two");
  ASSERT_TRUE(g->mergeVisibleGPSLayers());
  mergedLog = std::dynamic_pointer_cast<NavigationLogGps>(
      std::dynamic_pointer_cast<LayerCameraCloud>(g->getCurrentLayer())->getNavigationLog());
  ASSERT_EQ(mergedLog->entryCount(), 3u);
  EXPECT_EQ(mergedLog->positions[2], two->positions[0]);
  EXPECT_EQ(one->entryCount(), 2u);  // the source is unchanged
  EXPECT_EQ(oneLayer->getNavigationLog(), one);
}

// The window search gives the nested loop's pairs, in its order, and the
// same partner table: random times with repeats, gaps and missing times.
TEST(GpsTimePairing, MatchesTheNestedLoop) {
  std::mt19937 random(11);
  const ptime start = clockTime("10:00:00.0");
  const auto randomTimes = [&](size_t count) {
    std::vector<ptime> times;
    std::uniform_int_distribution<int64_t> offsetUs(0, 600'000'000);
    std::uniform_int_distribution<int> kind(0, 19);
    for (size_t i = 0; i < count; ++i) {
      const int k = kind(random);
      if (k == 0)
        times.emplace_back(boost::posix_time::not_a_date_time);
      else if (k == 1 && !times.empty() && !times.back().is_special())
        times.push_back(times.back());  // a repeated time
      else if (k == 2 && !times.empty() && !times.back().is_special())
        times.push_back(times.back() + boost::posix_time::seconds(2));  // exactly the window
      else
        times.push_back(start + microseconds(offsetUs(random)));
    }
    return times;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::vector<ptime> accurate = randomTimes(2000);
    const std::vector<ptime> rough = randomTimes(2000);
    const std::vector<GpsTimePair> expected = nestedLoopPairs(accurate, rough);
    const std::vector<GpsTimePair> pairs = pairGpsEntriesByTime(accurate, accurate.size(), rough, rough.size());
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_TRUE(pairs == expected);
    EXPECT_EQ(gpsPartnerTable(pairs, rough.size()), gpsPartnerTable(expected, rough.size()));
  }
  // Time columns shorter than the logs (or absent) give no pairs there.
  const std::vector<ptime> one{start};
  EXPECT_TRUE(pairGpsEntriesByTime(one, 3, {}, 2).empty());
  EXPECT_EQ(pairGpsEntriesByTime(one, 3, one, 2).size(), 1u);
}

}  // namespace

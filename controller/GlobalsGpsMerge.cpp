/*
 * Builds new camera-cloud layers from the GPS navigation logs of the visible camera-cloud layers.
 * Merging copies the first log in list order and joins the other logs onto the copy. Combining
 * needs exactly two visible camera clouds that both have GPS logs. The log with position errors
 * counts as accurate, and entries of the two logs are paired by UTC time. Each pair is drawn as a
 * red line in a "Matching GPS" layer, and the paired entries of a copy of the rough log take the
 * accurate values. The source layers and their logs are left unchanged.
 */
#include "controller/Globals.h"
#include "controller/GpsTimePairing.h"

#include "core/Log.h"
#include "georef/NavigationLogGps.h"
#include "layers/LineArrays.h"
#include "layers/results/LayerCameraCloud.h"
#include "layers/results/LayerLines.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>
#include <vector>

namespace {

// The visible camera-cloud layers in list order.
std::vector<std::shared_ptr<LayerCameraCloud>> visibleCameraClouds(const Globals& globals) {
  std::vector<std::shared_ptr<LayerCameraCloud>> clouds;
  for (const std::shared_ptr<Layer>& layer : globals.layers) {
    auto cloud = std::dynamic_pointer_cast<LayerCameraCloud>(layer);
    // Layers that are not camera clouds, and null entries, fail the cast and are dropped.
    if (cloud && cloud->isVisible()) clouds.push_back(std::move(cloud));
  }
  return clouds;
}

std::shared_ptr<NavigationLogGps> gpsLogOf(const LayerCameraCloud& layer) {
  return std::dynamic_pointer_cast<NavigationLogGps>(layer.getNavigationLog());
}

// values[i], or `unset` where the column is absent or does not reach i.
template <class T>
T valueOr(const std::vector<T>& values, size_t i, const T& unset) {
  // An index past the end gives the unset value. For example, a log with positions but no speeds
  // gives unsetNavigationSpeed for every entry.
  return i < values.size() ? values[i] : unset;
}

osg::Vec3 relativeTo(const Eigen::Vector3d& position, const Eigen::Vector3d& origin) {
  const Eigen::Vector3d p = position - origin;
  // The world offset is subtracted in double before narrowing to float, so large world coordinates
  // keep their precision.
  return osg::Vec3(static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z()));
}

}  // namespace

bool Globals::mergeVisibleGPSLayers() {
  std::vector<std::shared_ptr<NavigationLogGps>> logs;
  for (const std::shared_ptr<LayerCameraCloud>& cloud : visibleCameraClouds(*this))
    if (std::shared_ptr<NavigationLogGps> log = gpsLogOf(*cloud)) logs.push_back(std::move(log));
  if (logs.empty()) return false;

  // A copy: the source layers keep their logs. A log in another frame is
  // refused by joinLog with its own WARN and left out.
  auto merged = std::make_shared<NavigationLogGps>(*logs.front());
  for (size_t i = 1; i < logs.size(); ++i) merged->joinLog(*logs[i]);
  createCameraCloudLayer("Merged GPS layer", true, true)->setLayerGpsArray(merged);
  return true;
}

bool Globals::combineVisibleGPSLayers() {
  const std::vector<std::shared_ptr<LayerCameraCloud>> clouds = visibleCameraClouds(*this);
  // With any count other than two visible clouds, both logs stay null. The first cloud in list
  // order is taken as accurate until the check below.
  std::shared_ptr<NavigationLogGps> accurate = clouds.size() == 2 ? gpsLogOf(*clouds[0]) : nullptr;
  std::shared_ptr<NavigationLogGps> rough = clouds.size() == 2 ? gpsLogOf(*clouds[1]) : nullptr;
  if (!accurate || !rough) {
    LOG_ERROR("Expected 2 visible navigation layers");
    return false;
  }
  if (!accurate->hasPositionErrors()) {
    if (!rough->hasPositionErrors()) {
      LOG_ERROR("None of the visible GPS navigation layers have position accuracy data");
      return false;
    }
    // When only the second log has errors, the roles swap; when both have errors, the first stays
    // accurate.
    std::swap(accurate, rough);
  }
  LOG_INFO("Accurate GPS has " << accurate->entryCount());
  LOG_INFO("Rough GPS has " << rough->entryCount());

  // The combined log starts as a copy of the rough log, so entries without a partner keep their
  // rough values.
  auto combined = std::make_shared<NavigationLogGps>(*rough);
  const std::shared_ptr<LayerLines> matchLayer = createLinesLayer("Matching GPS");
  matchLayer->takeCoordinateSystemOf({clouds[0].get(), clouds[1].get()});
  const Eigen::Vector3d origin = getGlobalOffset();

  const std::vector<GpsTimePair> pairs =
      pairGpsEntriesByTime(accurate->utcTimes, accurate->entryCount(), rough->utcTimes, rough->entryCount());
  std::vector<LineArrays> matchLines;
  matchLines.reserve(pairs.size());
  for (const GpsTimePair& pair : pairs) {
    LineArrays& line = appendLineArrays(matchLines);
    line.vertices->push_back(relativeTo(accurate->positions[pair.accurate], origin));
    line.vertices->push_back(relativeTo(rough->positions[pair.rough], origin));
    line.setSingleColor(osg::Vec4ub(255, 0, 0, 255));
  }
  matchLayer->setLines(matchLines);

  // partners[i] holds the index of the accurate entry matched to rough entry i, or a negative
  // value when there is none.
  const std::vector<int> partners = gpsPartnerTable(pairs, combined->entryCount());
  const boost::posix_time::ptime noTime(boost::posix_time::not_a_date_time);
  for (size_t i = 0; i < partners.size(); ++i) {
    if (partners[i] < 0) continue;
    const size_t m = static_cast<size_t>(partners[i]);
    combined->setPosition(i, accurate->positions[m]);
    // Each field falls back to its unset value when the accurate log lacks that column or the
    // column is shorter than m.
    combined->setPositionError(i, valueOr(accurate->positionErrors, m, unsetPositionError));
    combined->setLatitude(i, valueOr(accurate->latitudes, m, unsetNavigationValue));
    combined->setLongitude(i, valueOr(accurate->longitudes, m, unsetNavigationValue));
    combined->setDirection(i, valueOr(accurate->directions, m, unsetNavigationValue));
    combined->setEllipsoidElevation(i, valueOr(accurate->ellipsoidElevations, m, unsetNavigationValue));
    combined->setSpeed(i, valueOr(accurate->speeds, m, unsetNavigationSpeed));
    combined->setUtcTime(i, valueOr(accurate->utcTimes, m, noTime));
  }
  const std::shared_ptr<LayerCameraCloud> combinedLayer = createCameraCloudLayer("Combined GPS layer", true, true);
  combinedLayer->setLayerGpsArray(combined);
  // Positions of both logs: their frames must agree for the layer to keep one.
  combinedLayer->takeCoordinateSystemOf({clouds[0].get(), clouds[1].get()});
  return true;
}

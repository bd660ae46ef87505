/*
 * Builds, per camera, the (tie point index, view index) pairs of every view naming that camera, in
 * tie point order; views naming a camera beyond cameras_ are dropped, and each list is cleared
 * first so a reused vector starts empty.
 */
#include "core/Log.h"
#include "core/Timer.h"
#include "scene/Scene.h"

void Scene::buildCameraToFeatureViewLookup(std::vector<std::vector<std::pair<size_t, size_t>>>& out) const {
  Timer timer;
  out.resize(cameras_.size());
  for (std::vector<std::pair<size_t, size_t>>& entry : out) entry.clear();
  for (size_t i = 0; i < tiePoints_.size(); ++i) {
    const std::vector<TiePointView>& views = tiePoints_[i].views;
    for (size_t j = 0; j < views.size(); ++j)
      if (views[j].camera < out.size()) out[views[j].camera].emplace_back(i, j);
  }
  LOG_INFO("buildCameraToFeatureViewLookup took " << formatDuration(timer.elapsed()));
}

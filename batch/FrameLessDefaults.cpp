/*
 * Turns the median native GSD of a scene without a frame into a factor that frameLessStartValue
 * applies only to values still at their metre default.
 */
#include "batch/FrameLessDefaults.h"

#include "batch/OrthosRequest.h"
#include "core/OutputOptions.h"
#include "scene/Scene.h"

#include <cmath>

bool isInSceneUnits(const Scene* scene) { return scene && !scene->frame(); }

std::optional<double> frameLessDefaultScale(const Scene* scene) {
  if (!isInSceneUnits(scene)) return std::nullopt;
  const std::optional<NativeGsd> gsd = estimateNativeGsd(*scene);
  if (!gsd || !std::isfinite(gsd->medianM) || gsd->medianM <= 0) return std::nullopt;
  const double scale = gsd->medianM / OutputOptions().tiled_orthos_res;
  // Rounds to three significant digits: a scale of 0.23456 gives unit 10^(-1-2) = 0.001, so
  // round(234.56) × 0.001 = 0.235.
  const double unit = std::pow(10.0, std::floor(std::log10(scale)) - 2);
  return std::round(scale / unit) * unit;
}

double frameLessStartValue(double stored, double metreDefault, std::optional<double> scale) {
  return scale && stored == metreDefault ? metreDefault * *scale : stored;
}

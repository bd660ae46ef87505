#include "core/SaveOptions.h"

namespace {

// Divided, not multiplied by the inverse: a foot value is the metre value
// / 0.3048 to the last bit.
double toAxisUnits(double metres, int units) { return units == SaveOptions::Feet ? metres / kMetresPerFoot : metres; }

}  // namespace

bool allAxesInMetres(const SaveOptions& options) {
  return options.unitsX == SaveOptions::Meters && options.unitsY == SaveOptions::Meters &&
         options.unitsZ == SaveOptions::Meters;
}

Eigen::Vector3d toOutputUnits(const Eigen::Vector3d& worldPoint, const SaveOptions& options) {
  return {toAxisUnits(worldPoint.x(), options.unitsX), toAxisUnits(worldPoint.y(), options.unitsY),
          toAxisUnits(worldPoint.z(), options.unitsZ)};
}

void convertToOutputUnits(std::vector<Eigen::Vector3d>& worldPoints, const SaveOptions& options) {
  if (allAxesInMetres(options)) return;
  for (Eigen::Vector3d& point : worldPoints) point = toOutputUnits(point, options);
}

/*
 * Maps the dialog's numeric choices to axis triples and a unit factor; unknown Euler or order
 * codes fall back to z-x-z and x-y-z.
 */
#include "scene/CameraPoseExportOptions.h"

std::array<int, 3> CameraPoseExportOptions::getEulerAxes() const {
  switch (eulerAxes) {
    case 1: return {0, 1, 0};
    case 2: return {1, 2, 1};
    case 3: return {2, 1, 2};
    case 4: return {0, 2, 0};
    case 5: return {1, 0, 1};
    default: return {2, 0, 2};
  }
}

std::array<int, 3> CameraPoseExportOptions::getYawPitchRollAxes() const {
  if (yawPitchRollOrder == 1) return {2, 1, 0};
  return {0, 1, 2};
}

// Any non-zero unit code means feet; the factor is feet per metre (1 / 0.3048).
double CameraPoseExportOptions::getUnitFactor() const { return units != 0 ? 3.280839895013123 : 1.0; }

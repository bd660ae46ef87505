#pragma once
// Section "post" (Configuration::PostProcessor): the final refinement bundle
// adjustments at the end of structure from motion.

#include "core/CalibrationOptions.h"
#include "core/ConfigOptionBase.h"

#include <cstdint>

namespace YAML {
class Node;
}

struct PostProcessorOptions : ConfigOptionBase {
  CalibrationOptions::CalibrationModel model = CalibrationOptions::Radial;
  uint64_t iterations = 50;  // most iterations of each refinement; never saved

  // Keys in any case: model (parseCalibrationModel), iterations (a count). Any
  // other key logs WARN "Unexpected key '<key>' found when parsing YAML node 'post', ignored".
  void readYamlEntry(const YAML::Node& key, const YAML::Node& value) override;
};

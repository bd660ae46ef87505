#pragma once
// Section "calibration" (Configuration::Calibration): the camera calibration
// models of the bundle adjustments of structure from motion, and the
// calibration model names shared with section "post".

#include "core/ConfigOptionBase.h"

#include <string>
#include <string_view>

namespace YAML {
class Node;
}

struct CalibrationOptions : ConfigOptionBase {
  // Each model lets the bundle adjustment vary more intrinsics than the one
  // before; the numbers are those of the bundle adjuster's intrinsics models.
  enum CalibrationModel : int {
    Metric = 0,       // rotation and translation only
    Focal = 1,        // and the focal length
    Perspective = 2,  // and the principal point
    Radial = 3,       // and radial distortion
    Full = 4,         // and tangential distortion
  };

  // Model while the scene has fewer estimated cameras than start_main_calibration_model_at.
  CalibrationModel pre_model = Metric;
  // Model from then on, and of the whole-scene bundle adjustments.
  CalibrationModel main_model = Radial;
  // Estimated cameras from which main_model replaces pre_model; negative: never.
  int start_main_calibration_model_at = 6;

  // pre_model and main_model through parseCalibrationModel;
  // start_main_calibration_model_at must be a whole decimal integer (optional
  // sign, nothing else), else ConfigReadError. Any other key logs WARN
  // "Unexpected key '<key>' found when parsing YAML node 'calibration', ignored".
  void readYamlEntry(const YAML::Node& key, const YAML::Node& value) override;
};

// "Metric", "Focal", "Perspective", "Radial", "Full"; "Unknown" outside 0 to 4.
std::string calibrationModelName(int model);

// The model whose name equals `text` ignoring case; any other text logs ERROR
// "Unexpected calibration model value: <text>" and gives Metric.
CalibrationOptions::CalibrationModel parseCalibrationModel(std::string_view text);

// The bundle adjuster's intrinsics model for a calibration model: 0 to 4 give
// the model of the same number; any other value logs WARN "Unexpected
// calibrationModel <value>" and gives 0.
int calibrationModelToBundleMode(int model);

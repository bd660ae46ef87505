/*
 * Maps calibration model names to and from the CalibrationModel numbers 0 to 4 through one name
 * table indexed by model number. It also reads the entries of the YAML section "calibration" into
 * the options. Naming, parsing and the bundle-mode check all rely on the table order matching the
 * enum values.
 */
#include "core/CalibrationOptions.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "core/NumberParsing.h"
#include "core/OptionLimits.h"
#include "core/YamlValueReaders.h"

#include <array>
#include <optional>

namespace {
// Index i holds the name of model i, from Metric at 0 to Full at 4.
constexpr std::array<const char*, 5> kModelNames = {"Metric", "Focal", "Perspective", "Radial", "Full"};
}  // namespace

std::string calibrationModelName(int model) {
  if (model < 0 || model >= int(kModelNames.size())) return "Unknown";
  return kModelNames[size_t(model)];
}

CalibrationOptions::CalibrationModel parseCalibrationModel(std::string_view text) {
  for (size_t i = 0; i < kModelNames.size(); ++i)
    if (equalsIgnoringCase(text, kModelNames[i])) return CalibrationOptions::CalibrationModel(i);
  LOG_ERROR("Unexpected calibration model value: " << textForLog(text));
  return CalibrationOptions::Metric;
}

int calibrationModelToBundleMode(int model) {
  // The models already use the bundle adjuster's numbering, so a model in range is returned
  // unchanged.
  if (model >= 0 && model < int(kModelNames.size())) return model;
  LOG_WARN("Unexpected calibrationModel " << model);
  return 0;
}

void CalibrationOptions::readYamlEntry(const YAML::Node& key, const YAML::Node& value) {
  const std::string name = yamlScalarText(key);
  if (equalsIgnoringCase(name, "pre_model")) {
    pre_model = parseCalibrationModel(yamlScalarText(value));
  } else if (equalsIgnoringCase(name, "main_model")) {
    main_model = parseCalibrationModel(yamlScalarText(value));
  } else if (equalsIgnoringCase(name, "start_main_calibration_model_at")) {
    const std::string text = yamlScalarText(value);
    const std::optional<int> cameras = parseWholeInt(text);
    // A value such as "6.5" or "six" stops reading the configuration rather than falling back to
    // the default of 6.
    if (!cameras) throw ConfigReadError("'" + textForLog(text) + "' is not a whole decimal number in range");
    // The parsed count goes through admittedOptionValue as a double, and its result is converted
    // back to int.
    start_main_calibration_model_at =
        int(admittedOptionValue("calibration", "start_main_calibration_model_at", text, double(*cameras)));
  } else {
    LOG_WARN("Unexpected key '" << textForLog(name) << "' found when parsing YAML node 'calibration', ignored");
  }
}

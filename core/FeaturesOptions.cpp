#include "core/FeaturesOptions.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "core/YamlValueReaders.h"

#include <array>
#include <limits>

void FeaturesOptions::readYamlEntry(const YAML::Node& key, const YAML::Node& value) {
  const std::string name = yamlScalarText(key);
  const auto is = [&name](const char* candidate) { return equalsIgnoringCase(name, candidate); };
  if (is("detector")) {
    static constexpr std::array<const char*, 4> methods = {"sift", "sift_fast", "cached", "external_sift"};
    const std::string text = yamlScalarText(value);
    for (size_t code = 0; code < methods.size(); ++code) {
      if (equalsIgnoringCase(text, methods[code])) {
        detector = int(code);
        return;
      }
    }
    LOG_WARN("Unexpected value '" << textForLog(text) << "' found when parsing YAML node 'feature->detector', ignored");
  } else if (is("cache")) {
    readYamlBool(value, cache);
  } else if (is("sift_threshold")) {
    // Text that is no number, or a negative threshold, keeps the value (a
    // threshold of 0 from unreadable text would change every detection).
    const double threshold = readYamlDouble(value, "feature", "sift_threshold");
    if (threshold > double(std::numeric_limits<float>::max()))
      throw ConfigReadError("'" + textForLog(yamlScalarText(value)) + "' is out of range: too large");
    featurePeakThreshold = float(threshold);
  } else if (is("max_num_feature_points")) {
    // A whole number from 1 (int range): a count of 0 from unreadable text
    // would leave every photo without features.
    max_num_feature_points = uint64_t(readYamlInt(value, "feature", "max_num_feature_points"));
  } else if (is("do_tonemapping")) {
    readYamlBool(value, do_tonemapping);
  } else {
    LOG_WARN("Unexpected key '" << textForLog(name) << "' found when parsing YAML node 'feature', ignored");
  }
}

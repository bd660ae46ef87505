#include "core/FeaturesOptions.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LeadingNumber.h"
#include "core/YamlValueReaders.h"

#include <algorithm>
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
    LOG_WARN("Unexpected value '" << text << "' found when parsing YAML node 'feature->detector', ignored");
  } else if (is("cache")) {
    readYamlBool(value, cache);
  } else if (is("sift_threshold")) {
    featurePeakThreshold = float(leadingDouble(yamlScalarText(value)));  // C atof: 0 for no number
  } else if (is("max_num_feature_points")) {
    // C atoi (0 for no number, int range), sign-extended: "-1" asks for no practical limit.
    const long long count = leadingInteger(yamlScalarText(value));
    const long long clamped = std::clamp<long long>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    max_num_feature_points = uint64_t(int64_t(clamped));
  } else if (is("do_tonemapping")) {
    do_tonemapping = readYamlFlag(value);
  } else {
    LOG_WARN("Unexpected key '" << name << "' found when parsing YAML node 'feature', ignored");
  }
}

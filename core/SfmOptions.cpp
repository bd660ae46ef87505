/*
 * Reads one entry of the YAML section "sfm" into these options. The key's text is matched against
 * eleven names, ignoring case, and the value is read into the field of the same name. A flag is
 * filled in place; a number is assigned from a reader that is given the section and key names. Any
 * other key only logs a warning.
 */
#include "core/SfmOptions.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "core/YamlValueReaders.h"

void SfmOptions::readYamlEntry(const YAML::Node& key, const YAML::Node& value) {
  const std::string name = yamlScalarText(key);
  // Case is ignored, so "Iterations" and "MIN_INLIERS" select their fields, and the first name in
  // this chain that matches wins.
  const auto is = [&name](const char* candidate) { return equalsIgnoringCase(name, candidate); };
  if (is("iterations")) {
    iterations = readYamlUInt64(value, "sfm", "iterations");
  } else if (is("min_inliers")) {
    min_inliers = readYamlUInt64(value, "sfm", "min_inliers");
  } else if (is("do_median_clipping")) {
    // The two flags are passed to readYamlBool to fill in place rather than assigned a returned
    // value.
    readYamlBool(value, do_median_clipping);
  } else if (is("median_near_ratio")) {
    median_near_ratio = readYamlDouble(value, "sfm", "median_near_ratio");
  } else if (is("median_far_ratio")) {
    median_far_ratio = readYamlDouble(value, "sfm", "median_far_ratio");
  } else if (is("pull_toward_gps")) {
    readYamlBool(value, pull_toward_gps);
  } else if (is("gps_z_pull_weight")) {
    gps_z_pull_weight = readYamlDouble(value, "sfm", "gps_z_pull_weight");
  } else if (is("gcp_pull_weight")) {
    gcp_pull_weight = readYamlDouble(value, "sfm", "gcp_pull_weight");
  } else if (is("num_init_full_bundle_adjust")) {
    num_init_full_bundle_adjust = readYamlInt(value, "sfm", "num_init_full_bundle_adjust");
  } else if (is("init_pair_index")) {
    init_pair_index = readYamlUInt64(value, "sfm", "init_pair_index");
  } else if (is("num_ransac_iterations")) {
    num_ransac_iterations = readYamlInt(value, "sfm", "num_ransac_iterations");
  } else {
    // An unknown key changes no field; the key text goes through textForLog before it is written
    // into the warning.
    LOG_WARN("Unexpected key '" << textForLog(name) << "' found when parsing YAML node 'sfm', ignored");
  }
}

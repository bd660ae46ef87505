/*
 * Reads one entry of the project file's "output" section. The key's text is compared, ignoring
 * case, with each known name in turn. Switches are filled in place by readYamlBool, and the
 * interval is read as an integer under its section and key.
 */
#include "core/OutputOptions.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "core/YamlValueReaders.h"

void OutputOptions::readYamlEntry(const YAML::Node& key, const YAML::Node& value) {
  const std::string name = yamlScalarText(key);
  const auto is = [&name](const char* candidate) { return equalsIgnoringCase(name, candidate); };
  if (is("intermediate")) {
    readYamlBool(value, intermediate);
  } else if (is("calibration")) {
    readYamlBool(value, calibration);
  } else if (is("bundler")) {
    readYamlBool(value, bundler);
  } else if (is("ply")) {
    readYamlBool(value, ply);
  } else if (is("image_list")) {
    readYamlBool(value, image_list);
  } else if (is("show_ply_camera_lines")) {
    readYamlBool(value, show_ply_camera_lines);
  } else if (is("output_interval")) {
    // The interval is assigned from readYamlInt's return value, whereas the switches are filled in
    // place by readYamlBool.
    output_interval = readYamlInt(value, "output", "output_interval");
  } else if (is("output_csv_file")) {
    readYamlBool(value, output_csv_file);
  } else if (is("output_xyz_file")) {
    readYamlBool(value, output_xyz_file);
  } else if (is("normalise_brightness")) {
    readYamlBool(value, normalise_brightness);
  } else if (is("stretch_brightness")) {
    readYamlBool(value, stretch_brightness);
  } else if (is("output_obj")) {
    readYamlBool(value, output_obj);
  } else {
    // An unknown key does not end the read: it is logged and skipped, and the section keeps its
    // other values.
    LOG_WARN("Unexpected key '" << textForLog(name) << "' found when parsing YAML node 'output', ignored");
  }
}

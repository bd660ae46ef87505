/*
 * Reads the "input" section's keys, matched in any case, into the fields, and logs a warning for
 * any other key.
 */
#include "core/InputOptions.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "core/YamlValueReaders.h"

void InputOptions::readYamlEntry(const YAML::Node& key, const YAML::Node& value) {
  const std::string name = yamlScalarText(key);
  const auto is = [&name](const char* candidate) { return equalsIgnoringCase(name, candidate); };
  if (is("image_folder")) {
    readYamlPath(value, image_folder);
  } else if (is("navigation_zone")) {
    navigation_zone = yamlScalarText(value);
  } else if (is("latitude_direction")) {
    latitude_direction = equalsIgnoringCase(yamlScalarText(value), "north");
  } else if (is("longitude_direction")) {
    longitude_direction = equalsIgnoringCase(yamlScalarText(value), "east");
  } else if (is("gps_altitude_unit")) {
    gps_altitude_unit = equalsIgnoringCase(yamlScalarText(value), "feet");
  } else if (is("gcp_elevation_unit")) {
    gcp_elevation_unit = equalsIgnoringCase(yamlScalarText(value), "feet");
  } else if (is("surface_elevation")) {
    // A surface elevation also switches the model to a flat surface; without this key the model
    // type keeps its earlier value.
    surface_elevation = readYamlDouble(value, "input", "surface_elevation");
    surfaceModelType = FlatSurface;
  } else if (is("init_focal_length_mm")) {
    // Both focal-length keys share one field, so whichever comes later in the file wins, together
    // with its calibration type.
    init_focal_length = readYamlDouble(value, "input", "init_focal_length_mm");
    cameraCalibrationType = FocalLengthMm;
  } else if (is("init_focal_length_pixels")) {
    init_focal_length = readYamlDouble(value, "input", "init_focal_length_pixels");
    cameraCalibrationType = FocalLengthPixels;
  } else {
    LOG_WARN("Unexpected key '" << textForLog(name) << "' found when parsing YAML node 'Input', ignored");
  }
}

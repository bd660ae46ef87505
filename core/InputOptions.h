#pragma once
// Section "input" (Configuration::Input): the batch's photo folder, and input
// settings a project or template file may carry. Only image_folder is saved;
// the others take their file values on loading and are kept in memory only.

#include "core/BPath.h"
#include "core/ConfigOptionBase.h"

#include <string>

namespace YAML {
class Node;
}

struct InputOptions : ConfigOptionBase {
  enum SurfaceModelType : int { NoSurfaceModel = 0, FlatSurface = 1 };
  enum CameraCalibrationType : int { CalibrationFromExif = 0, FocalLengthMm = 3, FocalLengthPixels = 4 };

  BPath image_folder = "images";  // relative to the project folder
  std::string navigation_zone = "utm";
  bool latitude_direction = true;   // north; false: south
  bool longitude_direction = true;  // east; false: west
  bool gps_altitude_unit = true;    // feet; false: metres
  bool gcp_elevation_unit = false;  // feet; false: metres
  double surface_elevation = 0;     // metres, of a flat ground plane
  // Initial focal length, in millimetres or pixels as cameraCalibrationType says
  // (keys "init_focal_length_mm" and "init_focal_length_pixels").
  double init_focal_length = 0;
  int surfaceModelType = NoSurfaceModel;
  int cameraCalibrationType = CalibrationFromExif;

  // Keys in any case: image_folder, navigation_zone, latitude_direction ("north"),
  // longitude_direction ("east"), gps_altitude_unit and gcp_elevation_unit
  // ("feet"), surface_elevation (also sets FlatSurface), init_focal_length_mm
  // and init_focal_length_pixels (also set the calibration type). Any other key
  // logs WARN "Unexpected key '<key>' found when parsing YAML node 'Input', ignored".
  void readYamlEntry(const YAML::Node& key, const YAML::Node& value) override;
};

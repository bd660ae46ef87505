#pragma once
// The live flight monitor's settings: the serial link to the GPS receiver,
// the camera and the trigger plan, kept in "Settings.MivuLive" in a batch's
// Live folder.
//
// Every field is registered once, at construction, with its section and key
// (`entries`, in registration order). The seven values the operator edits
// beside the map are observable (SignaledDouble, unlimited range) so that
// their line edits and the model stay in step both ways.
//
// File form (written by save, read by load): YAML, sections in ascending
// byte order of their names ("GPS" before "camera"), each a line "<section>:"
// followed by its entries in registration order, "  <key>: <value>"; numbers
// with six significant digits, flags "true"/"false". With the defaults:
//   GPS:
//     baud_rate: 115200
//     com_port: COM1
//     gpsLeapSecondsOffset: 16
//   camera:
//     image_width: 7360
//     ... (13 lines)
// GUI thread only (the observable values announce their changes there).

#include "core/BPath.h"
#include "core/ConfigEntry.h"
#include "core/SignaledValues.h"

#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

class LiveSettings {
 public:
  LiveSettings();
  LiveSettings(const LiveSettings&) = delete;
  LiveSettings& operator=(const LiveSettings&) = delete;

  // Reads the file into the fields (INFO "Loading live settings: <path>").
  // False, changing nothing, when it is no YAML map of sections (ERROR
  // "Error parsing configuration file '<path>'" and the reader's reason).
  // Unknown sections or keys, and sections or values of the wrong kind, are
  // skipped with WARN "Unexpected key '<section>' found when parsing
  // '<path>', ignored"; keys missing from the file keep their values. A value
  // that is no number where a number belongs ("nan", "abc", "35mm") keeps
  // its field's value, with ERROR "Skipped key '<key>' of section
  // '<section>' when parsing '<path>': '<value>' is not a number in range",
  // as the project file's values are refused (RegisteredValueCheck.h).
  bool load(const BPath& file);
  // Writes every field (INFO "Saving live settings: <path>"); the file is
  // replaced only once complete. False, with ERROR "Can not write to:
  // <path>", when it cannot be written.
  bool save(const BPath& file) const;
  // Sets the first registered field whose section and key match from the
  // value's text; false when none matches (or the value is not a single text).
  // Throws ConfigReadError, leaving the field as it was, when the text of a
  // number field is no number of its type.
  bool setValueFromYaml(const std::string& section, const YAML::Node& key, const YAML::Node& value);

  int baud_rate;
  std::string com_port;
  int image_width;
  int image_height;
  SignaledDouble focalLength35mm;  // 35 mm equivalent, mm (36 mm across the image width)
  SignaledDouble targetRes;        // metres per pixel
  SignaledDouble targetHeightFeet; // recomputed on every update of the live view
  SignaledDouble manualHeightFeet;
  SignaledDouble triggerOverlap;   // percent
  SignaledDouble triggerDistance;  // metres between shots
  SignaledDouble triggerTime;      // seconds between shots
  int cameraDirection;             // 0 landscape, otherwise portrait
  int triggerType;                 // 0 overlap, 1 distance, 2 time
  bool manualHeightMode;
  double gpsLeapSecondsOffset;

  std::vector<ConfigEntry> entries;
};

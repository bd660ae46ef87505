#pragma once
// Section "general" (Configuration::General): the project file's version and
// two run-time flags of the structure-from-motion commands.

#include "core/ConfigOptionBase.h"

namespace YAML {
class Node;
}

struct GeneralOptions : ConfigOptionBase {
  // Version of the program that wrote the file; registered as ("general",
  // "version"). Projects below 3 are refused when opened. Always saved as 3.11.
  double version = 3.11;
  // Structure from motion works on the photos selected in the viewer only.
  bool processSelectedImagesOnly = false;
  // Structure from motion works only on unestimated cameras next to estimated ones.
  bool adjacentImagesOnly = false;

  // "version" in any case is accepted without effect (only the registry sets
  // it); any other key logs WARN "Unexpected key '<key>' found when parsing YAML
  // node 'general', ignored".
  void readYamlEntry(const YAML::Node& key, const YAML::Node& value) override;
};

#pragma once
// Section "logging" (Configuration::Logging): what the bundle adjuster reports
// and how the pose search of structure from motion ends.

#include "core/ConfigOptionBase.h"

namespace YAML {
class Node;
}

struct LoggingOptions : ConfigOptionBase {
  // Detail of the sparse optimizer's reports on standard output: 0 nothing,
  // 1 residuals and factorisation sizes, 2 and above every step. Registered; saved.
  int bundleAdjustmentLogLevel = 0;
  // The PnP-RANSAC pose search ends with a PnP solution over all its inliers
  // (when it has at least four). Registered (a yes/no word, parseYesNo); never saved.
  bool log_pnp_ransac_data = false;
  // Read (readYamlBool), never saved; nothing acts on it.
  bool log_sift_images = false;

  // "log_sift_images" in any case sets the flag (readYamlBool); any other key logs WARN
  // "Unexpected key '<key>' found when parsing YAML node 'logging', ignored".
  void readYamlEntry(const YAML::Node& key, const YAML::Node& value) override;
};

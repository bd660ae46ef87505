/*
 * Builds the option registry and loads project files into the ten option sections. The constructor
 * fills registry_ once. loadYaml parses the whole file, walks its sections in sorted order and
 * hands each to readSection. readSection offers every entry first to setValueFromYaml, which
 * matches section and key byte for byte against registry_, and only then to the section's own
 * reader, chosen by a case-insensitive name match. A failure in one entry is caught for that entry
 * alone, so the rest of the section is still read. isProjectFile is static and parses the file on
 * its own, looking only at its layout and version.
 */
#include "core/Configuration.h"

#include "core/AsciiCase.h"
#include "core/FileUtils.h"
#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/LogText.h"
#include "core/RegisteredValueCheck.h"
#include "core/SortedYamlMap.h"
#include "core/StringConversions.h"
#include "core/YamlValueReaders.h"

#include <yaml-cpp/yaml.h>

#include <optional>

// registry_ must be filled before any load, because setValueFromYaml finds registered options only
// by scanning it.
Configuration::Configuration() { registerValues(); }

// Each call appends to registry_, so a second call would add shadowed duplicates that
// setValueFromYaml never reaches, since the first match wins.
void Configuration::registerValues() {
  // Registration order is the lookup order of setValueFromYaml.
  const auto add = [this](ConfigEntry entry) { registry_.push_back(std::move(entry)); };
  add(makeConfigEntry(output.do_summary_ortho, false, "output", "do_summary_ortho"));
  add(makeConfigEntry(output.summary_ortho_res, 0.5, "output", "summary_ortho_res"));
  add(makeConfigEntry(output.do_tiled_orthos, true, "output", "do_tiled_orthos"));
  add(makeConfigEntry(output.tiled_orthos_res, 0.1, "output", "tiled_orthos_res"));
  add(makeConfigEntry(output.tile_size, 819.2, "output", "tile_size"));
  add(makeConfigEntry(logging.log_pnp_ransac_data, false, "logging", "log_pnp_ransac_data"));
  add(makeConfigEntry(logging.bundleAdjustmentLogLevel, 0, "logging", "bundleAdjustmentLogLevel"));
  add(makeConfigEntry(output.sharpen_orthos, false, "output", "sharpen_orthos"));
  add(makeConfigEntry(output.orthoBlendRadius, 25.0, "output", "orthoBlendRadius"));
  add(makeConfigEntry(output.tileMesh, false, "output", "tileMesh"));
  add(makeConfigEntry(output.currentRenderType, 0, "output", "currentRenderType"));
  // These three name members use their own maker. The writer turns two of them into text through
  // QString's UTF-8 and the folder name through .string().
  add(makeConfigNameEntry(output.currentOutputFolderName, "Color", "output", "currentOutputFolderName"));
  add(makeConfigNameEntry(output.currentSummaryName, "Summary_Color", "output", "currentSummaryName"));
  add(makeConfigNameEntry(output.currentMosaicName, "Mosaic_Color", "output", "currentMosaicName"));
  add(makeConfigEntry(output.trimMosaic, true, "output", "trimMosaic"));
  add(makeConfigEntry(output.doMosaic, true, "output", "doMosaic"));
  add(makeConfigEntry(output.downSampleNTimes, 2, "output", "downSampleNTimes"));
  add(makeConfigEntry(output.orthoFileType, "Tif", "output", "orthoFileType"));
  add(makeConfigEntry(output.showMosaicOverlay, true, "output", "showMosaicOverlay"));
  // The loaded version lands in general.version, but yamlText always writes the literal 3.11, so a
  // loaded version is not written back.
  add(makeConfigEntry(general.version, 3.11, "general", "version"));
  // Section "feature" (singular) is the name used in the file; the member is features.
  add(makeConfigEntry(features.featurePeakThreshold, 1.0f, "feature", "featurePeakThreshold"));
  add(makeConfigEntry(features.minFeatureScale, 1.0f, "feature", "minFeatureScale"));
  add(makeConfigEntry(features.maxFeatureScale, 25.0f, "feature", "maxFeatureScale"));
  add(makeConfigEntry(matcher.featureSimilarityThreshold, 0.65f, "matcher", "featureSimilarityThreshold"));
  add(makeConfigEntry(sfm.minFeatureAngle, 1.0, "sfm", "minFeatureAngle"));
  add(makeConfigEntry(sfm.ransacThreshold, 3.0, "sfm", "ransacThreshold"));
  add(makeConfigEntry(sfm.inlier_threshold, 2.0, "sfm", "inlier_threshold"));
  add(makeConfigEntry(sfm.removal_threshold, 10.0, "sfm", "removal_threshold"));
  add(makeConfigEntry(sfm.matchExistingFeatureRadius, 8.0, "sfm", "matchExistingFeatureRadius"));
  add(makeConfigEntry(sfm.matchNewFeatureRadius, 6.0, "sfm", "matchNewFeatureRadius"));
  add(makeConfigEntry(sfm.fast_mode, false, "sfm", "fast_mode"));
  add(makeConfigEntry(sfm.useMeasurementError, false, "sfm", "useMeasurementError"));
  add(makeConfigEntry(sfm.featureOneStandardDeviation, 0.2f, "sfm", "featureOneStandardDeviation"));
  add(makeConfigEntry(sfm.gpsInlierThreshold, 50.0, "sfm", "gpsInlierThreshold"));
  add(makeConfigEntry(sfm.gpsErrorMultiplierHorizontal, 0.5, "sfm", "gpsErrorMultiplierHorizontal"));
  add(makeConfigEntry(sfm.gpsErrorMultiplierVertical, 0.5, "sfm", "gpsErrorMultiplierVertical"));
  add(makeConfigEntry(sfm.useGpsInBundleAdjustment, true, "sfm", "useGpsInBundleAdjustment"));
  add(makeConfigEntry(sfm.useSRTMInBundleAdjustment, false, "sfm", "useSRTMInBundleAdjustment"));
  add(makeConfigEntry(sfm.srtmPullStrength, 50.0, "sfm", "srtmPullStrength"));
  add(makeConfigEntry(sfm.joinControlPointScale, 1.0f, "sfm", "joinControlPointScale"));
  add(makeConfigEntry(sfm.useInitialCameraPoses, false, "sfm", "useInitialCameraPoses"));
  add(makeConfigEntry(sfm.doFinalBundles, true, "sfm", "doFinalBundles"));
  add(makeConfigEntry(output.gridCellSize, 1.0, "output", "gridCellSize"));
  add(makeConfigEntry(output.mesh_smoothing_radius, 3.0, "output", "mesh_smoothing_radius"));
  add(makeConfigEntry(output.mesh_edge_triangle_radius, 8.0, "output", "mesh_edge_triangle_radius"));
  // Default paths are relative, folder and file joined by BPath's operator/; the writer stores
  // them with "/" separators.
  add(makeConfigEntry(mvs.DensePointCloudFile, BPath("PointCloudsAndMeshes") / "DensePointCloud.ply",
                      "mvs", "DensePointCloudFile"));
  add(makeConfigEntry(mvs.GridPointCloudFile, BPath("PointCloudsAndMeshes") / "GridPointCloud.ply",
                      "mvs", "GridPointCloudFile"));
  add(makeConfigEntry(mvs.FinalMeshFile, BPath("PointCloudsAndMeshes") / "FinalMesh.ply", "mvs",
                      "FinalMeshFile"));
  add(makeConfigEntry(mvs.usePatchFile, false, "mvs", "usePatchFile"));
  add(makeConfigEntry(mvs.tileDensePointCloud, false, "mvs", "tileDensePointCloud"));
  add(makeConfigEntry(mvs.tileSize, 1024, "mvs", "tileSize"));
  add(makeConfigEntry(mvs.useNoiseReduction, true, "mvs", "useNoiseReduction"));
}

// A linear scan over registry_, so each registered key costs up to one pass over every entry.
bool Configuration::setValueFromYaml(const std::string& sectionName, const YAML::Node& key,
                                     const YAML::Node& value) {
  // The key is turned into text lazily, only once some entry's section has matched. Keys of
  // sections with no registered entries are never converted here.
  std::optional<std::string> keyText;
  for (const ConfigEntry& entry : registry_) {
    if (entry.section != sectionName) continue;
    if (!keyText) keyText = yamlScalarText(key);
    if (entry.key != *keyText) continue;
    // Only the first registration that matches is used. A map or list value ends in a throw before
    // setFromStr, so the member keeps its value.
    const std::string text = yamlScalarText(value);
    // A number that is not the whole text or out of range throws before
    // setFromStr could change the member.
    checkRegisteredValueText(entry, text);
    entry.value->setFromStr(text);
    LOG_DEBUG("Set value from Yaml: " << sectionName << "." << entry.key << " = "
                                      << textForLog(entry.value->toString()));
    // Returning right away means a later registration of the same section and key is never
    // reached.
    return true;
  }
  // False means the key is not registered. readSection then passes it to the section reader.
  return false;
}

void Configuration::readSection(const std::string& sectionName, const YAML::Node& entries,
                                const std::string& quotedFile) {
  // A list where a map belongs drops the whole section with one error, instead of one error for
  // each item.
  if (entries.IsSequence()) {
    LOG_ERROR("Skipped section '" << textForLog(sectionName) << "' when parsing '" << quotedFile
                                  << "': a list where a map of keys belongs");
    return;
  }
  // The section readers, by section name ignoring case, first match first.
  const auto is = [&sectionName](const char* name) { return equalsIgnoringCase(sectionName, name); };
  // Stays null for an unknown section name. For example, "SFM" picks the sfm reader, but registry
  // entries compare "sfm" byte for byte, so keys under "SFM" reach only that reader.
  OptionBase* reader = nullptr;
  if (is("general")) reader = &general;
  else if (is("logging")) reader = &logging;
  else if (is("input")) reader = &input;
  else if (is("calibration")) reader = &calibration;
  else if (is("feature")) reader = &features;
  else if (is("matcher")) reader = &matcher;
  else if (is("sfm")) reader = &sfm;
  else if (is("output")) reader = &output;
  else if (is("post")) reader = &postProcessor;
  else if (is("mvs")) reader = &mvs;
  // Entries come in ascending key order, so of two keys that set the same option, the one that
  // sorts later overwrites the earlier.
  for (const YamlMapEntry& entry : sortedYamlMapEntries(entries)) {
    // The try covers one entry, so a bad value skips only that key.
    try {
      // The registry gets first say. Only keys it does not take go to the section reader or the
      // warning.
      if (setValueFromYaml(sectionName, entry.key, entry.value)) continue;
      if (reader)
        reader->readYamlEntry(entry.key, entry.value);
      else
        LOG_WARN("Unexpected key '" << textForLog(sectionName) << "' found when parsing '" << quotedFile
                                    << "', ignored");
    } catch (const std::exception& error) {
      LOG_ERROR("Skipped key '" << describeYamlKey(entry.key) << "' of section '" << textForLog(sectionName)
                                << "' when parsing '" << quotedFile << "': " << error.what());
    }
  }
}

bool Configuration::loadYaml(const BPath& file) {
  ByteBuffer bytes;
  // A file that cannot be read returns false without any log line; the caller must report it.
  if (!readFileBytes(pathToString(file), bytes)) return false;
  const std::string quotedFile = quotedPathForLog(file);

  YAML::Node document;
  try {
    // The whole text is parsed before any option changes. A parse error therefore leaves the
    // configuration as it was.
    document = YAML::Load(std::string(bytes.begin(), bytes.end()));
    // Thrown here so that a top-level list is reported by the same two error lines as a syntax
    // error.
    if (document.IsSequence()) throw std::runtime_error("the document is a list, not a map of sections");
  } catch (const std::exception& error) {
    LOG_ERROR("Error parsing configuration file '" << quotedFile << "'");
    LOG_ERROR("  " << error.what());
    return false;
  }

  for (const YamlMapEntry& section : sortedYamlMapEntries(document)) {
    // A section name that is a map or list cannot be matched by name, so only that section is
    // skipped.
    if (!section.key.IsScalar()) {
      LOG_ERROR("Skipped section '" << describeYamlKey(section.key) << "' when parsing '" << quotedFile
                                    << "': its name is not a single value");
      continue;
    }
    readSection(section.key.Scalar(), section.value, quotedFile);
  }
  return true;
}

// Parses the file separately from loadYaml and changes no member. Any refusal explains itself only
// through `why`.
bool Configuration::isProjectFile(const BPath& file, std::string& why) {
  ByteBuffer bytes;
  if (!readFileBytes(pathToString(file), bytes)) {
    why = "it can not be read";
    return false;
  }
  YAML::Node document;
  try {
    document = YAML::Load(std::string(bytes.begin(), bytes.end()));
  } catch (const std::exception& error) {
    why = std::string("it is no YAML text (") + error.what() + ")";
    return false;
  }
  // An empty file or one holding only comments parses to a null node.
  if (document.IsNull()) {
    why = "it is empty";
    return false;
  }
  if (!document.IsMap()) {
    why = "it holds no sections";
    return false;
  }

  // The version as the registry reads it: section and key byte for byte.
  std::optional<std::string> versionText;
  // Compares "general" and "version" byte for byte, as the registry does. A "General" section is
  // read by loadYaml but holds no version here. If several entries match, the last in sorted order
  // wins, as in loadYaml.
  for (const YamlMapEntry& section : sortedYamlMapEntries(document)) {
    if (!section.key.IsScalar() || section.key.Scalar() != "general" || !section.value.IsMap()) continue;
    for (const YamlMapEntry& entry : sortedYamlMapEntries(section.value))
      if (entry.key.IsScalar() && entry.key.Scalar() == "version" && entry.value.IsScalar())
        versionText = entry.value.Scalar();
  }
  if (!versionText) {
    why = "it has no version (the key \"version\" of the section \"general\")";
    return false;
  }
  size_t consumed = 0;
  // Only the leading number counts. "3.11 beta" gives 3.11 with consumed > 0, while text that
  // starts with no number gives consumed 0.
  const double version = leadingDouble(*versionText, &consumed);
  if (consumed == 0) {
    why = "its version \"" + *versionText + "\" is no number";
    return false;
  }
  constexpr double kFirstVersionOfThisLayout = 3.0;
  // Below 3.0 the check ends here: older layouts are accepted on their version alone, without the
  // section test.
  if (version < kFirstVersionOfThisLayout) return true;

  static const char* const kSavedSections[] = {"general", "logging",     "input", "feature", "calibration",
                                               "matcher", "sfm",         "post",  "mvs",     "output"};
  for (const char* name : kSavedSections) {
    bool present = false;
    // A section must be a map to count. "logging:" with no keys under it parses as null, not a
    // map, so it is reported as missing.
    for (const YamlMapEntry& section : sortedYamlMapEntries(document))
      if (section.key.IsScalar() && equalsIgnoringCase(section.key.Scalar(), name) && section.value.IsMap())
        present = true;
    if (!present) {
      why = std::string("it has no section \"") + name + "\"";
      return false;
    }
  }
  return true;
}

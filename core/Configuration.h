#pragma once
// The processing options of one batch, read from and written to its project
// file "Project.pelimbra" (YAML).
//
// Ten sections hold the options as plain members with their defaults (one
// header each: GeneralOptions.h ... MvsOptions.h). 52 of the members are also
// registered: a ConfigEntry binds a typed value to the member under a section
// name and key, compared byte for byte. Loading offers each entry of the file
// to the registry first and hands what it does not take to the reader of the
// section whose name matches ignoring case. Saving writes a fixed layout by
// hand (see saveYaml).
//
// Registry values point into the object, so a Configuration is neither copied
// nor moved: whoever needs the defaults builds a new one. Used on the GUI
// thread only.

#include "core/BPath.h"
#include "core/CalibrationOptions.h"
#include "core/ConfigEntry.h"
#include "core/ConfigOptionBase.h"
#include "core/FeaturesOptions.h"
#include "core/GeneralOptions.h"
#include "core/InputOptions.h"
#include "core/LoggingOptions.h"
#include "core/MatcherOptions.h"
#include "core/MvsOptions.h"
#include "core/OutputOptions.h"
#include "core/PostProcessorOptions.h"
#include "core/SfmOptions.h"

#include <string>
#include <vector>

namespace YAML {
class Node;
}

class Configuration {
 public:
  using OptionBase = ConfigOptionBase;
  using General = GeneralOptions;
  using Logging = LoggingOptions;
  using Input = InputOptions;
  using Calibration = CalibrationOptions;
  using Features = FeaturesOptions;
  using Matcher = MatcherOptions;
  using SfM = SfmOptions;
  using Output = OutputOptions;
  using MVS = MvsOptions;
  using PostProcessor = PostProcessorOptions;

  // Every section with its defaults, and the registry.
  Configuration();
  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;

  // Lays the values of a project or settings-template file over the current
  // ones; keys the file lacks keep their values. Sections and the keys in each
  // are visited in ascending byte order of their names, so where two keys set
  // the same value the one that sorts later wins.
  //
  // False, with nothing changed, when the file cannot be read (no message) or
  // is no YAML map of sections (ERROR "Error parsing configuration file '<path>'"
  // and ERROR "  <reason>", the parser's text with line and column). Otherwise
  // true, also when nothing in it was usable. A section of an unknown name logs
  // WARN "Unexpected key '<section>' found when parsing '<path>', ignored" once
  // per entry. An entry that cannot be read (a map or list where a single value
  // belongs, a number that cannot be read, has text after it or is out of its
  // sensible range) is skipped with ERROR "Skipped key '<key>' of section
  // '<section>' when parsing '<path>': <reason>" (the reason quotes the value:
  // "'nan' is not a number in range", "'1e4' is not a whole number: 'e4'
  // follows 1", "'0' is out of range: must be more than 0", "'2000000000' is
  // out of range: must be at most 100000"), and the option keeps its value;
  // every other entry is still read. Paths are in the quoted path form.
  bool loadYaml(const BPath& file);

  // Whether `file` holds what a saved project file holds, so that opening it
  // as a project makes sense: a YAML map whose section "general" holds
  // "version" (a number; the key as loadYaml reads it), and, for version 3
  // or later, every section that saveYaml writes (general, logging, input,
  // feature, calibration, matcher, sfm, post, mvs, output; names compared
  // ignoring case, as loadYaml does), each a map of keys. Older projects are
  // recognised by their version alone: their layout differs, and opening
  // refuses them by version. False otherwise (a file that cannot be read, an
  // empty one, text that is no YAML, a YAML file of another program), with
  // `why` saying what is missing in a few words. Logs nothing.
  static bool isProjectFile(const BPath& file, std::string& why);

  // Offers one entry to the registry: the first registration whose section name
  // and key equal the given ones byte for byte takes the value's text through
  // its setFromStr. True when taken. Throws ConfigReadError, leaving the value
  // as it was, when a registered key's value is no single value, when a
  // registered number's text is not a whole number of its type, or when the
  // number is outside the option's sensible range (OptionLimits.h).
  bool setValueFromYaml(const std::string& sectionName, const YAML::Node& key, const YAML::Node& value);

  // Writes the project file (CR LF line ends) and logs INFO "Saving project yaml
  // file: <path>". The file is written under a temporary name in the same
  // folder and renamed into place, so on any failure an existing file stays as
  // it was; it then logs ERROR "Can't write the project yaml file <path>:
  // <reason>", puts the reason (the system's error text) into `whyFailed`
  // when given, and returns false. An empty pre-filter list first gets a
  // distance pre-filter of 300 m, in memory too.
  bool saveYaml(const BPath& file, std::string* whyFailed = nullptr);

  // The registered values, in registration order.
  const std::vector<ConfigEntry>& registry() const { return registry_; }

  // The project file's text as saveYaml writes it (same side effect on the
  // pre-filters).
  std::string yamlText();

 private:
  std::vector<ConfigEntry> registry_;

 public:
  General general;
  Logging logging;
  Input input;
  Calibration calibration;
  Features features;
  Matcher matcher;
  SfM sfm;
  Output output;
  MVS mvs;
  PostProcessor postProcessor;

 private:
  void registerValues();
  void readSection(const std::string& sectionName, const YAML::Node& entries, const std::string& quotedFile);
};

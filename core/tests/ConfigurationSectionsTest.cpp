/*
 * Tests how loadYaml reads each section and what it logs. It covers the case rules for section and
 * key names, which keys go to registered values and which to per-section readers, yes/no words,
 * aliases and the sorted-key order, matcher filter lists and their accessors, unknown keys and
 * values, number parsing, refused output names and Windows separators. It ends with the registry's
 * size and types and the calibration model helpers. Most tests are tables of Case rows handed to
 * runCases. Each row gives a YAML text, a check on the loaded Configuration and the exact log
 * lines expected, and starts from a fresh default Configuration with its own LogCapture.
 */
#include "core/Configuration.h"
#include "core/testing/LogCapture.h"
#include "core/tests/ConfigurationTestSupport.h"

#include <gtest/gtest.h>

#include "core/AsciiCase.h"

#include <functional>
#include <map>
#include <optional>

namespace {

using ConfigurationSections = ConfigurationFileTest;

// One YAML text, what it must leave in the configuration, and the log lines
// (exactly, in order) it must produce.
struct Case {
  const char* name;
  const char* yaml;
  // Runs EXPECTs on the loaded object. Rows with nothing to check pass an empty lambda.
  std::function<void(const Configuration&)> check;
  std::vector<std::string> log;
};

// Each row gets its own Configuration and LogCapture, so no row sees another's values or lines.
// load is passed in because runCases is a free function and the fixture's load is reached only
// through the test's this.
void runCases(const std::vector<Case>& cases, const std::function<bool(Configuration&, const std::string&)>& load) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configuration config;
    LogCapture log;
    // A failed ASSERT returns from runCases, so the rows after it are not run.
    ASSERT_TRUE(load(config, c.yaml));
    c.check(config);
    QStringList wanted;
    for (const std::string& line : c.log) wanted << QString::fromStdString(line);
    EXPECT_EQ(log.lines(), wanted);
  }
}

// Wraps the fixture's load in a lambda that captures this, so it works only inside a TEST_F body.
#define RUN_CASES(cases) \
  runCases(cases, [this](Configuration& config, const std::string& yaml) { return load(config, yaml); })

TEST_F(ConfigurationSections, SectionNameCasing) {
  using C = Configuration::Calibration;
  // Registered values match section and key only when spelt exactly. Under another spelling, such
  // as "Logging", the registered keys are warned about as unexpected. The section readers take
  // their section and their own keys in any case (LOG_SIFT_IMAGES, Main_Model, Detector, cpu), and
  // values such as FULL and TRUE in any case too.
  const std::vector<Case> cases = {
      {"registry wants general exactly", "general:\n  version: 2.9\n",
       [](const Configuration& c) { EXPECT_EQ(c.general.version, 2.9); }, {}},
      {"General reaches the reader, which ignores version", "General:\n  Version: 2.9\n  version: 2.9\n",
       [](const Configuration& c) { EXPECT_EQ(c.general.version, 3.11); }, {}},
      {"General warns about other keys", "GENERAL:\n  name: x\n", [](const Configuration&) {},
       {"WARN - Unexpected key 'name' found when parsing YAML node 'general', ignored"}},
      {"Logging: registry keys are not recognised, log_sift_images is",
       "Logging:\n  bundleAdjustmentLogLevel: 2\n  log_pnp_ransac_data: true\n  LOG_SIFT_IMAGES: TRUE\n",
       [](const Configuration& c) {
         // "Logging" is not the exact registry name, so these two registered values keep their
         // defaults.
         EXPECT_EQ(c.logging.bundleAdjustmentLogLevel, 0);
         EXPECT_FALSE(c.logging.log_pnp_ransac_data);
         EXPECT_TRUE(c.logging.log_sift_images);
       },
       {"WARN - Unexpected key 'bundleAdjustmentLogLevel' found when parsing YAML node 'logging', ignored",
        "WARN - Unexpected key 'log_pnp_ransac_data' found when parsing YAML node 'logging', ignored"}},
      {"Calibration with Main_Model FULL", "Calibration:\n  Main_Model: FULL\n",
       [](const Configuration& c) { EXPECT_EQ(c.calibration.main_model, C::Full); }, {}},
      {"Feature: featurePeakThreshold is not a registry key there", "Feature:\n  featurePeakThreshold: 5\n",
       [](const Configuration& c) { EXPECT_EQ(c.features.featurePeakThreshold, 1.0f); },
       {"WARN - Unexpected key 'featurePeakThreshold' found when parsing YAML node 'feature', ignored"}},
      {"capital F is neither registry nor reader key", "feature:\n  FeaturePeakThreshold: 5\n  Detector: SIFT\n",
       [](const Configuration& c) {
         // FeaturePeakThreshold is neither the registered key nor a reader key and only warns.
         // Detector in another case reaches the reader.
         EXPECT_EQ(c.features.featurePeakThreshold, 1.0f);
         EXPECT_EQ(c.features.detector, Configuration::Features::Sift);
       },
       {"WARN - Unexpected key 'FeaturePeakThreshold' found when parsing YAML node 'feature', ignored"}},
      {"registry key tileSize must be exact", "mvs:\n  TileSize: 9\n  cpu: 3\n  tileSize: 512\n",
       [](const Configuration& c) {
         // Only the exact tileSize sets 512. The lower-case cpu sets the CPU field through the mvs
         // reader.
         EXPECT_EQ(c.mvs.tileSize, 512);
         EXPECT_EQ(c.mvs.CPU, 3u);
       },
       {"WARN - Unexpected key 'TileSize' found when parsing YAML node 'mvs', ignored"}},
      {"SFM and Iterations reach the reader", "SFM:\n  Iterations: 80\n  InlierThreshold: 1\n",
       [](const Configuration& c) { EXPECT_EQ(c.sfm.iterations, 80u); },
       {"WARN - Unexpected key 'InlierThreshold' found when parsing YAML node 'sfm', ignored"}},
      {"INPUT section", "INPUT:\n  Image_Folder: pics\n",
       [](const Configuration& c) { EXPECT_EQ(c.input.image_folder, "pics"); }, {}},
  };
  RUN_CASES(cases);
}

// Every yes/no value of the file, registered or read by its section, takes
// the same words: 1/yes/true and 0/no/false in any case. Any other text (a
// misspelt "true" among them) is refused by key, value and file, and the
// option keeps its value: "pull_toward_gps: ture" never turns the GPS pull
// off without a word.
TEST_F(ConfigurationSections, YesNoValues) {
  // One row per option: its section and key, its default, and a getter. The rows cover both
  // registered values and values the section readers set.
  struct Reader {
    const char* section;
    const char* key;
    bool defaultValue;
    std::function<bool(const Configuration&)> get;
  };
  const Reader readers[] = {
      // Registered values.
      {"sfm", "fast_mode", false, [](const Configuration& c) { return c.sfm.fast_mode; }},
      {"sfm", "useGpsInBundleAdjustment", true, [](const Configuration& c) { return c.sfm.useGpsInBundleAdjustment; }},
      {"logging", "log_pnp_ransac_data", false, [](const Configuration& c) { return c.logging.log_pnp_ransac_data; }},
      {"output", "doMosaic", true, [](const Configuration& c) { return c.output.doMosaic; }},
      // The section readers' values.
      {"output", "output_obj", false, [](const Configuration& c) { return c.output.output_obj; }},
      {"feature", "cache", true, [](const Configuration& c) { return c.features.cache; }},
      {"sfm", "pull_toward_gps", true, [](const Configuration& c) { return c.sfm.pull_toward_gps; }},
      {"sfm", "do_median_clipping", true, [](const Configuration& c) { return c.sfm.do_median_clipping; }},
      {"feature", "do_tonemapping", false, [](const Configuration& c) { return c.features.do_tonemapping; }},
      {"mvs", "useSparse", false, [](const Configuration& c) { return c.mvs.useSparse; }},
      {"logging", "log_sift_images", false, [](const Configuration& c) { return c.logging.log_sift_images; }},
  };
  struct Word {
    const char* yaml;
    std::optional<bool> value;  // none: refused
    const char* shown;          // the text the refusal quotes
  };
  // Quoted empty text and ~ are both refused and show as ''. A quoted " true" is refused, so
  // blanks are not trimmed for yes/no values. on, 2 and truex are refused as well.
  const Word words[] = {
      {"true", true, ""},   {"TRUE", true, ""},    {"Yes", true, ""},       {"1", true, ""},
      {"false", false, ""}, {"False", false, ""},  {"NO", false, ""},       {"0", false, ""},
      {"ture", {}, "ture"}, {"maybe", {}, "maybe"}, {"2", {}, "2"},         {"on", {}, "on"},
      {"\"\"", {}, ""},     {"~", {}, ""},         {"truex", {}, "truex"},  {"\" true\"", {}, " true"},
  };
  for (const Reader& reader : readers) {
    for (const Word& word : words) {
      SCOPED_TRACE(std::string(reader.section) + "." + reader.key + ": " + word.yaml);
      // Both values: a refused word keeps whichever the option had.
      for (const bool before : {false, true}) {
        Configuration config;
        ASSERT_EQ(reader.get(config), reader.defaultValue);
        // When the default differs from before, a first load sets before through the file. The
        // load under test then works on an object that a file has already changed.
        if (reader.get(config) != before) {
          // Set the other value through the file first.
          ASSERT_TRUE(load(config, std::string(reader.section) + ":\n  " + reader.key + ": " +
                                       (before ? "true" : "false") + "\n"));
          ASSERT_EQ(reader.get(config), before);
        }
        // The capture starts after the setting load, so only the lines of the load under test are
        // compared.
        LogCapture log;
        ASSERT_TRUE(load(config, std::string(reader.section) + ":\n  " + reader.key + ": " + word.yaml + "\n"));
        // An accepted word sets its value, and a refused word leaves before.
        EXPECT_EQ(reader.get(config), word.value.value_or(before));
        if (word.value) {
          EXPECT_EQ(log.lines(), QStringList{});
        } else {
          // The refusal quotes the value after YAML parsing, which is why "" and ~ both show as
          // ''.
          const std::string error = "ERROR - Skipped key '" + std::string(reader.key) + "' of section '" +
                                    reader.section + "' when parsing '" + quotedProjectFile() + "': '" + word.shown +
                                    "' is not a yes/no value (true, false, yes, no, 1 or 0)";
          EXPECT_EQ(log.lines(), QStringList{QString::fromStdString(error)});
        }
      }
    }
  }
}

// Keys of a section are applied in sorted byte order, whatever their file order. Of two keys for
// one field, the later-sorting one wins: sift_threshold over featurePeakThreshold,
// init_focal_length_pixels over init_focal_length_mm. A key repeated in the file keeps its later
// value. Sections General and general are both read, General first.
TEST_F(ConfigurationSections, AliasesAndTheSortedKeyRule) {
  using In = Configuration::Input;
  // skippedKey fills %1 through QString::arg, giving the fixed start of each refusal in the
  // feature section.
  const std::string skipped = "ERROR - Skipped key '%1' of section 'feature' when parsing '" + quotedProjectFile() + "': ";
  const auto skippedKey = [&skipped](const std::string& key) {
    return QString::fromStdString(skipped).arg(QString::fromStdString(key)).toStdString();
  };
  const std::vector<Case> cases = {
      {"sift_threshold alone", "feature:\n  sift_threshold: 2.5\n",
       [](const Configuration& c) { EXPECT_EQ(c.features.featurePeakThreshold, 2.5f); }, {}},
      {"sift_threshold sorts after featurePeakThreshold",
       "feature:\n  sift_threshold: 4\n  featurePeakThreshold: 3\n",
       [](const Configuration& c) { EXPECT_EQ(c.features.featurePeakThreshold, 4.0f); }, {}},
      {"sift_threshold that is no number keeps the threshold, and so does a count with text after it",
       "feature:\n  sift_threshold: abc\n  max_num_feature_points: 12k\n",
       [](const Configuration& c) {
         // 12k is refused with its trailing character named, and abc as no number. The log lists
         // max_num_feature_points before sift_threshold, in key order.
         EXPECT_EQ(c.features.featurePeakThreshold, 1.0f);
         EXPECT_EQ(c.features.max_num_feature_points, 8000u);
       },
       {skippedKey("max_num_feature_points") + "'12k' is not a whole number: 'k' follows 12",
        skippedKey("sift_threshold") + "'abc' is not a number in range"}},
      {"max_num_feature_points below 1 or no number keeps 8000",
       "feature:\n  max_num_feature_points: -1\nFeature:\n  max_num_feature_points: abc\n",
       [](const Configuration& c) { EXPECT_EQ(c.features.max_num_feature_points, 8000u); },
       {QString::fromStdString(skippedKey("max_num_feature_points")).replace("'feature'", "'Feature'").toStdString() +
            "'abc' is not a whole number in range",
        skippedKey("max_num_feature_points") + "'-1' is out of range: must be at least 1"}},
      {"focal length in mm then pixels", "input:\n  init_focal_length_mm: 35\n  init_focal_length_pixels: 2800\n",
       [](const Configuration& c) {
         // In both orders the pixels key sorts after the mm key, so the value 2800 wins and sets
         // the calibration type to pixels.
         EXPECT_EQ(c.input.init_focal_length, 2800);
         EXPECT_EQ(c.input.cameraCalibrationType, In::FocalLengthPixels);
       },
       {}},
      {"pixels then mm: pixels still sorts last",
       "input:\n  init_focal_length_pixels: 2800\n  init_focal_length_mm: 35\n",
       [](const Configuration& c) {
         EXPECT_EQ(c.input.init_focal_length, 2800);
         EXPECT_EQ(c.input.cameraCalibrationType, In::FocalLengthPixels);
       },
       {}},
      {"a repeated key: the later one wins", "sfm:\n  min_inliers: 30\n  min_inliers: 40\n",
       [](const Configuration& c) { EXPECT_EQ(c.sfm.min_inliers, 40u); }, {}},
      {"sections in byte order: 'General' before 'general'", "general:\n  version: 4\nGeneral:\n  x: 1\n",
       [](const Configuration& c) { EXPECT_EQ(c.general.version, 4.0); },
       {"WARN - Unexpected key 'x' found when parsing YAML node 'general', ignored"}},
  };
  RUN_CASES(cases);
}

TEST_F(ConfigurationSections, FilterLists) {
  using M = Configuration::Matcher;
  using Params = std::vector<std::vector<double>>;
  // By default the post-filters are rotation with {72, 4} and then fundamental with {6}, as the
  // unknown-names row shows. A loaded filter replaces its default entry and is appended, and
  // because keys are read in sorted order, fundamental always ends up before rotation.
  const std::vector<Case> cases = {
      {"rotation replaces the default and moves to the end", "matcher:\n  filters:\n    rotation: [36]\n",
       [](const Configuration& c) {
         EXPECT_EQ(c.matcher.postFilterTypes, (std::vector<int>{M::FundamentalPostFilter, M::RotationPostFilter}));
         EXPECT_EQ(c.matcher.postFilterParams, (Params{{6}, {36}}));
       },
       {}},
      {"both post-filters, whatever their file order",
       "matcher:\n  filters:\n    rotation: [90, 2]\n    fundamental: [4]\n",
       [](const Configuration& c) {
         EXPECT_EQ(c.matcher.postFilterTypes, (std::vector<int>{M::FundamentalPostFilter, M::RotationPostFilter}));
         EXPECT_EQ(c.matcher.postFilterParams, (Params{{4}, {90, 2}}));
       },
       {}},
      {"distance in any case; numbers by the leading-number rule, blanks around them aside",
       "matcher:\n  Filters:\n    DISTANCE: [150, \" 2.5e1 \"]\n",
       [](const Configuration& c) {
         // Each item follows the leading-number rule with the blanks around it dropped, so " 2.5e1
         // " gives 25. The threshold is the first parameter.
         EXPECT_EQ(c.matcher.preFilterParams, (Params{{150, 25}}));
         EXPECT_EQ(c.matcher.distancePreFilterThreshold(), 150);
       },
       {}},
      {"a distance with text after its number keeps the filter as it was",
       "matcher:\n  filters:\n    distance: [150, 2.5e1m]\n",
       [](const Configuration& c) { EXPECT_EQ(c.matcher.preFilterParams, (Params{{300}})); },
       {"ERROR - Skipped filter 'distance' found when parsing YAML node matcher->filters: '2.5e1m' is not a "
        "number: 'm' follows 2.5e1"}},
      {"a distance above its most value", "matcher:\n  filters:\n    distance: [30000000]\n",
       [](const Configuration& c) { EXPECT_EQ(c.matcher.preFilterParams, (Params{{300}})); },
       {"ERROR - Skipped filter 'distance' found when parsing YAML node matcher->filters: '30000000' is out of "
        "range: must be at most 20000000"}},
      {"a scalar gives a filter without parameters", "matcher:\n  filters:\n    distance: 250\n",
       [](const Configuration& c) {
         // A scalar gives a distance filter with no parameters, and the threshold accessor then
         // returns 100.
         EXPECT_EQ(c.matcher.preFilterParams, (Params{{}}));
         EXPECT_EQ(c.matcher.distancePreFilterThreshold(), 100);
       },
       {}},
      {"unknown filter names, and Rotation in another case",
       "matcher:\n  filters:\n    median: [3]\n    Rotation: [3]\n",
       [](const Configuration& c) { EXPECT_EQ(c.matcher.postFilterParams, (Params{{72, 4}, {6}})); },
       {"WARN - Unrecognised filter type 'Rotation' found when parsing YAML node matcher->filters, ignored",
        "WARN - Unrecognised filter type 'median' found when parsing YAML node matcher->filters, ignored"}},
      {"other matcher keys are ignored silently", "matcher:\n  ratio: 2\n  featureSimilarityThreshold: 0.7\n",
       [](const Configuration& c) { EXPECT_EQ(c.matcher.featureSimilarityThreshold, 0.7f); }, {}},
  };
  RUN_CASES(cases);
}

// The default threshold is 300. With no distance filter it reads 999999, and setting it then
// leaves the single parameter list {150}.
TEST_F(ConfigurationSections, FilterAccessors) {
  Configuration config;
  Configuration::Matcher& m = config.matcher;
  EXPECT_EQ(m.distancePreFilterThreshold(), 300);
  m.removePreFilters(Configuration::Matcher::DistancePreFilter);
  EXPECT_EQ(m.distancePreFilterThreshold(), 999999);
  m.setDistancePreFilterThreshold(150);
  EXPECT_EQ(m.preFilterParams, (std::vector<std::vector<double>>{{150}}));
  // Types and parameter lists are parallel vectors, the i-th list belonging to the i-th type.
  // removePostFilters(1) must drop every type-1 entry together with its list and keep the rest in
  // order.
  m.postFilterTypes = {1, 0, 1, 0};
  m.postFilterParams = {{1}, {2}, {3}, {4}};
  m.removePostFilters(1);
  EXPECT_EQ(m.postFilterTypes, (std::vector<int>{0, 0}));
  EXPECT_EQ(m.postFilterParams, (std::vector<std::vector<double>>{{2}, {4}}));
}

TEST_F(ConfigurationSections, UnknownKeysAndValues) {
  using C = Configuration::Calibration;
  const std::string file = quotedProjectFile();
  // An unknown section warns once for each of its entries, naming the section as the key and the
  // file as the place. Unknown keys in a known section warn once each, naming the section as its
  // reader spells it ('Input' for input). An unknown detector value warns, and detector keeps
  // SiftFast.
  const std::vector<Case> cases = {
      {"unknown section warns per entry", "camera:\n  a: 1\n  b: 2\n", [](const Configuration&) {},
       {"WARN - Unexpected key 'camera' found when parsing '" + file + "', ignored",
        "WARN - Unexpected key 'camera' found when parsing '" + file + "', ignored"}},
      {"Input with a capital I", "input:\n  image_directory: x\n",
       [](const Configuration& c) { EXPECT_EQ(c.input.image_folder, "images"); },
       {"WARN - Unexpected key 'image_directory' found when parsing YAML node 'Input', ignored"}},
      {"logging", "logging:\n  file: a\n  level: 1\n  silent: 1\n", [](const Configuration&) {},
       {"WARN - Unexpected key 'file' found when parsing YAML node 'logging', ignored",
        "WARN - Unexpected key 'level' found when parsing YAML node 'logging', ignored",
        "WARN - Unexpected key 'silent' found when parsing YAML node 'logging', ignored"}},
      {"calibration", "calibration:\n  model: x\n", [](const Configuration&) {},
       {"WARN - Unexpected key 'model' found when parsing YAML node 'calibration', ignored"}},
      {"output and post", "output:\n  colour: red\npost:\n  steps: 2\n", [](const Configuration&) {},
       {"WARN - Unexpected key 'colour' found when parsing YAML node 'output', ignored",
        "WARN - Unexpected key 'steps' found when parsing YAML node 'post', ignored"}},
      {"unknown detector", "feature:\n  detector: orb\n",
       [](const Configuration& c) { EXPECT_EQ(c.features.detector, Configuration::Features::SiftFast); },
       {"WARN - Unexpected value 'orb' found when parsing YAML node 'feature->detector', ignored"}},
      {"unknown calibration models give Metric", "calibration:\n  main_model: bogus\npost:\n  model: wide\n",
       [](const Configuration& c) {
         // An unknown model name logs an ERROR and sets Metric.
         EXPECT_EQ(c.calibration.main_model, C::Metric);
         EXPECT_EQ(c.postProcessor.model, C::Metric);
       },
       {"ERROR - Unexpected calibration model value: bogus", "ERROR - Unexpected calibration model value: wide"}},
      {"post model in lower case", "post:\n  model: radial\n",
       [](const Configuration& c) { EXPECT_EQ(c.postProcessor.model, C::Radial); }, {}},
      {"registered int 3.5 and 7x", "logging:\n  bundleAdjustmentLogLevel: 3.5\noutput:\n  currentRenderType: 7x\n",
       [](const Configuration& c) {
         // Registered ints take only whole decimal text, so 3.5 and 7x are refused and both fields
         // stay 0.
         EXPECT_EQ(c.logging.bundleAdjustmentLogLevel, 0);
         EXPECT_EQ(c.output.currentRenderType, 0);
       },
       {"ERROR - Skipped key 'bundleAdjustmentLogLevel' of section 'logging' when parsing '" + file +
            "': '3.5' is not a whole decimal number in range",
        "ERROR - Skipped key 'currentRenderType' of section 'output' when parsing '" + file +
            "': '7x' is not a whole decimal number in range"}},
      {"registered float", "feature:\n  minFeatureScale: \" 2\"\n",
       [](const Configuration& c) { EXPECT_EQ(c.features.minFeatureScale, 1.0f); },
       {"ERROR - Skipped key 'minFeatureScale' of section 'feature' when parsing '" + file +
        "': ' 2' is not a number in range"}},
  };
  RUN_CASES(cases);
}

TEST_F(ConfigurationSections, InputWords) {
  struct WordCase { const char* latitude; const char* longitude; const char* gcpUnit; bool north; bool east; };
  // Direction words compare in any case. N, W and South all give false, so abbreviations do not
  // count as north or east.
  const WordCase cases[] = {
      {"NORTH", "East", "feet", true, true},
      {"N", "W", "Feet", false, false},
      {"South", "EAST", "metres", false, true},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.latitude);
    Configuration config;
    ASSERT_TRUE(load(config, std::string("input:\n  latitude_direction: ") + c.latitude +
                                 "\n  longitude_direction: " + c.longitude + "\n  gcp_elevation_unit: " + c.gcpUnit +
                                 "\n  navigation_zone: ~\n  surface_elevation: \" 12.5 \"\n"));
    EXPECT_EQ(config.input.latitude_direction, c.north);
    EXPECT_EQ(config.input.longitude_direction, c.east);
    // gcp_elevation_unit is true only for feet, in any case.
    EXPECT_EQ(config.input.gcp_elevation_unit, equalsIgnoringCase(c.gcpUnit, "feet"));
    EXPECT_TRUE(config.input.gps_altitude_unit);  // not touched by the control-point unit
    EXPECT_EQ(config.input.navigation_zone, "");
    EXPECT_EQ(config.input.surface_elevation, 12.5);
    // A valid surface elevation switches the surface model to FlatSurface, and ~ gives an empty
    // navigation zone.
    EXPECT_EQ(config.input.surfaceModelType, Configuration::Input::FlatSurface);
  }
}

TEST_F(ConfigurationSections, SectionReaderNumbersFollowTheLeadingNumberRule) {
  Configuration config;
  LogCapture log;
  // Section readers take a leading sign, a 0x prefix, an exponent, a bare leading point, and
  // blanks or tabs around the number, all without a log line.
  ASSERT_TRUE(load(config,
                   "mvs:\n  level: 0x10\n  csize: 010\n  wsize: \"  9 \"\n  quad: 2.5e1\n  maxAngle: .5\n"
                   "sfm:\n  num_init_full_bundle_adjust: +4\n  median_far_ratio: \"\t2\"\n"
                   "calibration:\n  start_main_calibration_model_at: -1\n"));
  // 0x10 reads as hexadecimal 16.
  EXPECT_EQ(config.mvs.level, 16u);
  EXPECT_EQ(config.mvs.csize, 10u);  // leading zeros are padding, never octal
  EXPECT_EQ(config.mvs.wsize, 9u);
  EXPECT_EQ(config.mvs.quad, 25.0);
  EXPECT_EQ(config.mvs.maxAngle, 0.5);
  EXPECT_EQ(config.sfm.num_init_full_bundle_adjust, 4);
  EXPECT_EQ(config.sfm.median_far_ratio, 2.0);
  EXPECT_EQ(config.calibration.start_main_calibration_model_at, -1);
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ConfigurationSections, NamesThatCouldLeaveTheResultsFolderAreRefused) {
  Configuration config;
  LogCapture log;
  // The escaped summary name reads as sub, a backslash and x, so a backslash counts as a folder
  // separator too. The refusals keep the defaults and are logged in key order.
  ASSERT_TRUE(load(config,
                   "output:\n  currentOutputFolderName: ../../etc\n  currentSummaryName: \"sub\\\\x\"\n"
                   "  currentMosaicName: a/b\n"));
  EXPECT_EQ(config.output.currentOutputFolderName, "Color");
  EXPECT_EQ(config.output.currentSummaryName, "Summary_Color");
  EXPECT_EQ(config.output.currentMosaicName, "Mosaic_Color");
  EXPECT_EQ(log.lines(),
            (QStringList{"WARN - Refused name 'a/b' for currentMosaicName: a name may hold neither a folder "
                         "separator nor '..'; kept 'Mosaic_Color'",
                         "WARN - Refused name '../../etc' for currentOutputFolderName: a name may hold neither a "
                         "folder separator nor '..'; kept 'Color'",
                         "WARN - Refused name 'sub\\x' for currentSummaryName: a name may hold neither a folder "
                         "separator nor '..'; kept 'Summary_Color'"}));
  // Quotes and an ampersand without a separator are accepted. This second load on the same object
  // overwrites the field.
  ASSERT_TRUE(load(config, "output:\n  currentOutputFolderName: \"Colour & \\\"NIR\\\"\"\n"));
  EXPECT_EQ(config.output.currentOutputFolderName, "Colour & \"NIR\"");
}

// Backslashes in the stored paths become slashes on load, whether they come from a double-quoted
// escape or from a single-quoted literal.
TEST_F(ConfigurationSections, WindowsSeparatorsInStoredPathsReadAsSlashes) {
  Configuration config;
  ASSERT_TRUE(load(config, "input:\n  image_folder: \"photos\\\\day1\"\nmvs:\n  FinalMeshFile: 'out\\mesh.ply'\n"));
  EXPECT_EQ(config.input.image_folder, BPath("photos/day1"));
  EXPECT_EQ(config.mvs.FinalMeshFile, BPath("out/mesh.ply"));
}

// The registry holds 52 entries with each section.key pair once, since emplace reports a duplicate
// through its second value. The first and last keys pin its order.
TEST(ConfigurationRegistry, HoldsTheRegisteredValuesWithTheirTypes) {
  Configuration config;
  ASSERT_EQ(config.registry().size(), 52u);
  std::map<std::string, int> typesByKey;
  for (const ConfigEntry& entry : config.registry())
    EXPECT_TRUE(typesByKey.emplace(entry.section + "." + entry.key, entry.value->getType()).second) << entry.key;
  EXPECT_EQ(typesByKey.at("output.currentOutputFolderName"), ConfigTypePath);
  EXPECT_EQ(typesByKey.at("output.currentSummaryName"), ConfigTypeQString);
  EXPECT_EQ(typesByKey.at("output.orthoFileType"), ConfigTypeString);
  EXPECT_EQ(typesByKey.at("mvs.tileSize"), ConfigTypeInt);
  EXPECT_EQ(typesByKey.at("sfm.joinControlPointScale"), ConfigTypeFloat);
  EXPECT_EQ(typesByKey.at("general.version"), ConfigTypeDouble);
  EXPECT_EQ(config.registry().front().key, "do_summary_ortho");
  EXPECT_EQ(config.registry().back().key, "useNoiseReduction");
}

// calibrationModelName returns Unknown for 5 and -1 without logging. Only
// calibrationModelToBundleMode logs, warning about 7 and returning 0, while 4 maps to 4.
TEST(CalibrationModels, NamesAndBundleModes) {
  LogCapture log;
  EXPECT_EQ(calibrationModelName(2), "Perspective");
  EXPECT_EQ(calibrationModelName(5), "Unknown");
  EXPECT_EQ(calibrationModelName(-1), "Unknown");
  EXPECT_EQ(calibrationModelToBundleMode(4), 4);
  EXPECT_EQ(calibrationModelToBundleMode(7), 0);
  EXPECT_EQ(log.lines(), QStringList{"WARN - Unexpected calibrationModel 7"});
}

}  // namespace

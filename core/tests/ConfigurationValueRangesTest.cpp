#include "core/Configuration.h"
#include "core/NumberFormat.h"
#include "core/NumberParsing.h"
#include "core/OptionLimits.h"
#include "core/testing/LogCapture.h"
#include "core/tests/ConfigurationTestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <utility>
#include <string>

namespace {

using ConfigurationValueRanges = ConfigurationFileTest;

// A hand-edited value of the project file that is no number, or out of its
// option's range: one ERROR naming key, section, file and value, and the
// option keeps its default; the other entries of the file are still read.
TEST_F(ConfigurationValueRanges, RefusedValuesAreNamedAndKeepTheDefault) {
  struct Case {
    const char* section;
    const char* key;
    const char* text;
    std::function<double(const Configuration&)> get;
    double kept;
    std::string reason;  // empty: the value is taken
  };
  const Case cases[] = {
      // Registered values (whole-text rule).
      {"output", "tile_size", "nan", [](const Configuration& c) { return c.output.tile_size; }, 819.2,
       "'nan' is not a number in range"},
      {"output", "tile_size", "-inf", [](const Configuration& c) { return c.output.tile_size; }, 819.2,
       "'-inf' is not a number in range"},
      {"output", "gridCellSize", "0", [](const Configuration& c) { return c.output.gridCellSize; }, 1.0,
       "'0' is out of range: must be more than 0"},
      {"output", "tiled_orthos_res", "-0.1", [](const Configuration& c) { return c.output.tiled_orthos_res; }, 0.1,
       "'-0.1' is out of range: must be more than 0"},
      {"output", "downSampleNTimes", "-1", [](const Configuration& c) { return c.output.downSampleNTimes; }, 2,
       "'-1' is out of range: must be at least 0"},
      {"sfm", "ransacThreshold", "0", [](const Configuration& c) { return c.sfm.ransacThreshold; }, 3.0,
       "'0' is out of range: must be more than 0"},
      {"feature", "maxFeatureScale", "0", [](const Configuration& c) { return c.features.maxFeatureScale; }, 25.0,
       "'0' is out of range: must be more than 0"},
      // Section readers (leading-number rule).
      {"feature", "max_num_feature_points", "abc",
       [](const Configuration& c) { return double(c.features.max_num_feature_points); }, 8000,
       "'abc' is not a whole number in range"},
      {"feature", "max_num_feature_points", "0",
       [](const Configuration& c) { return double(c.features.max_num_feature_points); }, 8000,
       "'0' is out of range: must be at least 1"},
      {"feature", "sift_threshold", "-2", [](const Configuration& c) { return c.features.featurePeakThreshold; }, 1.0,
       "'-2' is out of range: must be at least 0"},
      {"mvs", "csize", "0", [](const Configuration& c) { return double(c.mvs.csize); }, 4,
       "'0' is out of range: must be at least 1"},
      {"mvs", "quad", "nan", [](const Configuration& c) { return c.mvs.quad; }, 4.0, "'nan' is not a number in range"},
      {"output", "output_interval", "0", [](const Configuration& c) { return c.output.output_interval; }, 20,
       "'0' is out of range: must be at least 1"},
      {"input", "init_focal_length_pixels", "-5", [](const Configuration& c) { return c.input.init_focal_length; },
       Configuration().input.init_focal_length, "'-5' is out of range: must be more than 0"},
      // Text left after the number (the leading-number rule alone would take 1,
      // 8000, 1 and 4 without a word).
      {"feature", "max_num_feature_points", "1e4",
       [](const Configuration& c) { return double(c.features.max_num_feature_points); }, 8000,
       "'1e4' is not a whole number: 'e4' follows 1"},
      {"feature", "max_num_feature_points", "8000abc",
       [](const Configuration& c) { return double(c.features.max_num_feature_points); }, 8000,
       "'8000abc' is not a whole number: 'abc' follows 8000"},
      {"sfm", "num_ransac_iterations", "1e9", [](const Configuration& c) { return c.sfm.num_ransac_iterations; }, 300,
       "'1e9' is not a whole number: 'e9' follows 1"},
      {"mvs", "csize", "4.5", [](const Configuration& c) { return double(c.mvs.csize); }, 4,
       "'4.5' is not a whole number: '.5' follows 4"},
      {"mvs", "quad", "2.5 px", [](const Configuration& c) { return c.mvs.quad; }, 4.0,
       "'2.5 px' is not a number: 'px' follows 2.5"},
      {"output", "output_interval", "0x", [](const Configuration& c) { return c.output.output_interval; }, 20,
       "'0x' is not a whole number: 'x' follows 0"},
      // Above the most value, beyond which the step cannot work or end.
      {"sfm", "num_ransac_iterations", "2000000000",
       [](const Configuration& c) { return c.sfm.num_ransac_iterations; }, 300,
       "'2000000000' is out of range: must be at most 100000"},
      // A million tries would keep structure from motion busy for a quarter of an hour.
      {"sfm", "num_ransac_iterations", "1000000", [](const Configuration& c) { return c.sfm.num_ransac_iterations; },
       300, "'1000000' is out of range: must be at most 100000"},
      {"mvs", "minNumImages", "2000000", [](const Configuration& c) { return double(c.mvs.minNumImages); }, 2,
       "'2000000' is out of range: must be at most 1048576"},
      {"mvs", "maxAngle", "180", [](const Configuration& c) { return c.mvs.maxAngle; }, 8.0,
       "'180' is out of range: must be at most 179"},
      // A window the dense matcher refuses: it has no centre pixel.
      {"mvs", "wsize", "4", [](const Configuration& c) { return double(c.mvs.wsize); }, 7,
       "'4' is out of range: must be an odd whole number"},
      {"sfm", "iterations", "100000", [](const Configuration& c) { return double(c.sfm.iterations); }, 50,
       "'100000' is out of range: must be at most 9999"},
      {"output", "downSampleNTimes", "1000", [](const Configuration& c) { return c.output.downSampleNTimes; }, 2,
       "'1000' is out of range: must be at most 30"},
      {"output", "tile_size", "3e7", [](const Configuration& c) { return c.output.tile_size; }, 819.2,
       "'3e7' is out of range: must be at most 20000000"},
      {"sfm", "minFeatureAngle", "200", [](const Configuration& c) { return c.sfm.minFeatureAngle; }, 1.0,
       "'200' is out of range: must be at most 180"},
      // Values in range are taken, blanks around them aside; memory is the steps' question.
      {"sfm", "num_ransac_iterations", "100000", [](const Configuration& c) { return c.sfm.num_ransac_iterations; },
       100000, ""},
      {"mvs", "csize", "\" 6 \"", [](const Configuration& c) { return double(c.mvs.csize); }, 6, ""},
      {"output", "downSampleNTimes", "30", [](const Configuration& c) { return c.output.downSampleNTimes; }, 30, ""},
      {"output", "gridCellSize", "0.0001", [](const Configuration& c) { return c.output.gridCellSize; }, 0.0001, ""},
      {"output", "tiled_orthos_res", "0.00001", [](const Configuration& c) { return c.output.tiled_orthos_res; },
       0.00001, ""},
      {"feature", "max_num_feature_points", "12000",
       [](const Configuration& c) { return double(c.features.max_num_feature_points); }, 12000, ""},
      {"mvs", "threshold", "-0.5", [](const Configuration& c) { return c.mvs.threshold; }, -0.5, ""},
      // Leading zeros are padding: a whole number is never read as octal
      // (010000 would be 4096), by the section readers and the registry alike.
      {"feature", "max_num_feature_points", "010000",
       [](const Configuration& c) { return double(c.features.max_num_feature_points); }, 10000, ""},
      {"sfm", "num_ransac_iterations", "0300", [](const Configuration& c) { return c.sfm.num_ransac_iterations; }, 300,
       ""},
      {"mvs", "csize", "08", [](const Configuration& c) { return double(c.mvs.csize); }, 8, ""},
      {"sfm", "init_pair_index", "010", [](const Configuration& c) { return double(c.sfm.init_pair_index); }, 10, ""},
      {"mvs", "tileSize", "0512", [](const Configuration& c) { return double(c.mvs.tileSize); }, 512, ""},
      {"output", "downSampleNTimes", "09", [](const Configuration& c) { return c.output.downSampleNTimes; }, 9, ""},
      {"calibration", "start_main_calibration_model_at", "010",
       [](const Configuration& c) { return c.calibration.start_main_calibration_model_at; }, 10, ""},
      // Hexadecimal stays what it always was.
      {"sfm", "num_ransac_iterations", "0x100", [](const Configuration& c) { return c.sfm.num_ransac_iterations; },
       256, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.key + ": " + c.text);
    Configuration config;
    LogCapture log;
    // A key of the same section after it is still read.
    ASSERT_TRUE(load(config, std::string(c.section) + ":\n  " + c.key + ": " + c.text + "\n  zzz_unknown: 1\n"));
    EXPECT_EQ(c.get(config), c.kept);
    const QStringList errors = log.lines().filter("ERROR - ");
    if (c.reason.empty()) {
      EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    } else {
      ASSERT_EQ(errors.size(), 1);
      EXPECT_EQ(errors[0].toStdString(), "ERROR - Skipped key '" + std::string(c.key) + "' of section '" + c.section +
                                             "' when parsing '" + quotedProjectFile() + "': " + c.reason);
    }
    EXPECT_TRUE(log.containsPart("Unexpected key 'zzz_unknown'"));
  }
}

// The same table holds the steps to the range of the values they get in
// memory (from a dialog, or set by code).
TEST(OptionLimits, StepsRefuseOutOfRangeValuesByName) {
  struct Case {
    const char* section;
    const char* key;
    double value;
    const char* error;  // nullptr: admitted
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"output", "gridCellSize", 0.5, nullptr},
      {"output", "gridCellSize", 0, "ERROR - The option output.gridCellSize = 0 is out of range: must be more than 0; "
                                    "nothing was made"},
      {"feature", "max_num_feature_points", -1,
       "ERROR - The option feature.max_num_feature_points = -1 is out of range: must be at least 1; nothing was made"},
      {"output", "tile_size", nan, "ERROR - The option output.tile_size = nan is not a finite number; nothing was made"},
      {"mvs", "threshold", -1, nullptr},  // the least correlation
      {"MVS", "CSIZE", 0, "ERROR - The option MVS.CSIZE = 0 is out of range: must be at least 1; nothing was made"},
      {"sfm", "num_ransac_iterations", 2000000000,
       "ERROR - The option sfm.num_ransac_iterations = 2000000000 is out of range: must be at most 100000; nothing "
       "was made"},
      {"sfm", "num_ransac_iterations", 100000, nullptr},
      {"sfm", "num_ransac_iterations", 1000000,
       "ERROR - The option sfm.num_ransac_iterations = 1000000 is out of range: must be at most 100000; nothing was "
       "made"},
      {"output", "downSampleNTimes", 31,
       "ERROR - The option output.downSampleNTimes = 31 is out of range: must be at most 30; nothing was made"},
      {"mvs", "maxAngle", 180, "ERROR - The option mvs.maxAngle = 180 is out of range: must be at most 179; nothing "
                               "was made"},
      {"mvs", "wsize", 4, "ERROR - The option mvs.wsize = 4 is out of range: must be an odd whole number; nothing "
                          "was made"},
      {"mvs", "wsize", 7.5, "ERROR - The option mvs.wsize = 7.5 is out of range: must be an odd whole number; "
                            "nothing was made"},
      {"mvs", "wsize", 3, nullptr},
      {"mvs", "wsize", 31, nullptr},
      {"mvs", "threshold", 1.5, "ERROR - The option mvs.threshold = 1.5 is out of range: must be at most 1; nothing "
                                "was made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.key);
    LogCapture log;
    EXPECT_EQ(stepAdmitsOption(c.section, c.key, c.value), c.error == nullptr);
    EXPECT_EQ(log.lines(), c.error ? QStringList{c.error} : QStringList{});
  }
}

// A project of default values reads back without a refusal: every default
// lies within its limits.
TEST_F(ConfigurationValueRanges, DefaultsLieWithinTheirLimits) {
  Configuration defaults;
  ASSERT_TRUE(defaults.saveYaml(projectFile()));
  Configuration read;
  LogCapture log;
  ASSERT_TRUE(read.loadYaml(projectFile()));
  EXPECT_TRUE(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).isEmpty()) << log.lines().join("\n").toStdString();
}

// The number options of a configuration as the program itself knows them:
// the registered ones and every number the project file's writer writes,
// by section and key (a list of numbers under a key counts as that key's).
std::set<std::pair<std::string, std::string>> numberOptionsOfTheProgram() {
  std::set<std::pair<std::string, std::string>> options;
  Configuration config;
  for (const ConfigEntry& entry : config.registry()) {
    const int type = entry.value->getType();
    if (type == ConfigTypeInt || type == ConfigTypeFloat || type == ConfigTypeDouble)
      options.emplace(entry.section, entry.key);
  }
  const std::function<void(const std::string&, const YAML::Node&)> collect = [&](const std::string& section,
                                                                                 const YAML::Node& map) {
    for (const auto& entry : map) {
      const std::string key = entry.first.as<std::string>();
      const YAML::Node& value = entry.second;
      if (value.IsMap()) {
        collect(section, value);
      } else if (value.IsScalar() && parseWholeDouble(value.Scalar())) {
        options.emplace(section, key);
      } else if (value.IsSequence() && value.size() > 0 && value[0].IsScalar() && parseWholeDouble(value[0].Scalar())) {
        options.emplace(section, key);
      }
    }
  };
  const YAML::Node document = YAML::Load(config.yamlText());
  for (const auto& section : document) collect(section.first.as<std::string>(), section.second);
  return options;
}

// Every number option has both limits, so that no value can make its step
// fail without a reason or run without end. The options are taken from the
// registry and the writer, not listed here: a new number option without
// limits fails this test.
TEST(OptionLimits, EveryNumberOptionHasALeastAndAMostValue) {
  std::set<std::pair<std::string, std::string>> options = numberOptionsOfTheProgram();
  // The layout version of the file: no option, and opening refuses an
  // unknown one by itself.
  ASSERT_EQ(options.erase({"general", "version"}), 1u);
  // The collection found what it should (a registered value, a written
  // section value, the GPS radius in its list).
  for (const std::pair<std::string, std::string>& known :
       {std::pair<std::string, std::string>{"output", "gridCellSize"}, {"sfm", "num_ransac_iterations"},
        {"matcher", "distance"}, {"logging", "bundleAdjustmentLogLevel"}})
    EXPECT_EQ(options.count(known), 1u) << known.first << "." << known.second;
  // Options read but never written have their limits in the table too.
  for (const LimitedOption& limited : limitedOptions()) options.emplace(limited.section, limited.key);
  for (const auto& [section, key] : options) {
    SCOPED_TRACE(section + "." + key);
    const NumberLimit limit = optionLimit(section, key);
    EXPECT_TRUE(std::isfinite(limit.least));
    EXPECT_TRUE(std::isfinite(limit.most));
    EXPECT_LT(limit.least, limit.most);
  }
}

// Every option of the table is one that the project file's readers hold to
// its limits: its least and most values are taken without a word, and a
// value just beyond either is refused by name, whichever reader takes the
// key. A table entry under a wrong name, or a reader that forgets the
// table, fails here.
TEST_F(ConfigurationValueRanges, EveryLimitedOptionIsHeldToItsLimitsByTheReader) {
  // The text of a YAML entry for the key: the GPS radius is a filter's list.
  const auto entryText = [](const LimitedOption& option, const std::string& value) {
    if (std::string(option.section) == "matcher" && std::string(option.key) == "distance")
      return std::string("matcher:\n  filters:\n    distance: [") + value + "]\n";
    return std::string(option.section) + ":\n  " + option.key + ": " + value + "\n";
  };
  const auto text = [](double value) { return formatGeneralNumber(value, 17); };
  for (const LimitedOption& option : limitedOptions()) {
    SCOPED_TRACE(std::string(option.section) + "." + option.key);
    const NumberLimit& limit = option.limit;
    // Admitted ends: the least and most values themselves, or just inside
    // (by one for limits of whole numbers, which whole-number options have).
    const bool whole = limit.least == std::floor(limit.least) && limit.most == std::floor(limit.most);
    const double step = whole ? 1 : (limit.most - limit.least) * 1e-6;
    for (const double value : {limit.leastIncluded ? limit.least : limit.least + step,
                               limit.mostIncluded ? limit.most : limit.most - step}) {
      Configuration config;
      LogCapture log;
      ASSERT_TRUE(load(config, entryText(option, text(value))));
      EXPECT_TRUE(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).isEmpty())
          << text(value) << ": " << log.lines().join("\n").toStdString();
    }
    // Refused ends: the least and most values when excluded, or one beyond.
    const double outside[] = {limit.leastIncluded ? limit.least - std::max(1.0, std::abs(limit.least)) : limit.least,
                              limit.mostIncluded ? limit.most + std::max(1.0, std::abs(limit.most)) : limit.most};
    for (const double value : outside) {
      Configuration config;
      LogCapture log;
      ASSERT_TRUE(load(config, entryText(option, text(value))));
      const QStringList errors = log.lines().filter("ERROR - ");
      ASSERT_EQ(errors.size(), 1) << text(value) << ": " << log.lines().join("\n").toStdString();
      EXPECT_TRUE(errors[0].contains(QString::fromStdString("'" + text(value) + "' is "))) << errors[0].toStdString();
      EXPECT_TRUE(errors[0].contains(QString::fromStdString(quotedProjectFile())) ||
                  errors[0].contains("matcher->filters"))
          << errors[0].toStdString();
    }
  }
}

// A refused value of megabytes is told in one line that can be read: its
// start and its length, whichever reader refuses it.
TEST_F(ConfigurationValueRanges, AHugeRefusedValueIsCutInTheLog) {
  const std::string huge(3 * 1024 * 1024, '7');
  const std::string hugeWord(3 * 1024 * 1024, 'y');
  struct Case {
    const char* name;
    std::string yaml;
  };
  const Case cases[] = {
      {"registered number", "output:\n  tile_size: x" + huge + "\n"},
      {"section reader's number", "sfm:\n  num_ransac_iterations: " + huge + "\n"},
      {"number with text after it", "mvs:\n  csize: 4" + hugeWord + "\n"},
      {"registered yes/no value", "sfm:\n  fast_mode: " + hugeWord + "\n"},
      {"section reader's yes/no value", "sfm:\n  pull_toward_gps: " + hugeWord + "\n"},
      // Keys of more than 1024 characters must be explicit ("? key") in YAML.
      {"unknown key", "sfm:\n  ? " + hugeWord + "\n  : 1\n"},
      {"unknown section", "? " + hugeWord + "\n: {a: 1}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configuration config;
    LogCapture log;
    ASSERT_TRUE(load(config, c.yaml));
    const QStringList told = log.lines().filter(QRegularExpression("^(WARN|ERROR) - "));
    ASSERT_FALSE(told.isEmpty());
    for (const QString& line : told) {
      EXPECT_LT(line.size(), 400) << line.left(400).toStdString();
      EXPECT_TRUE(line.contains(QString("... (%1 bytes)").arg(3 * 1024 * 1024)) ||
                  line.contains(QString("... (%1 bytes)").arg(3 * 1024 * 1024 + 1)))
          << line.left(400).toStdString();
    }
    EXPECT_EQ(config.output.tile_size, 819.2);
    EXPECT_EQ(config.sfm.num_ransac_iterations, 300);
    EXPECT_TRUE(config.sfm.pull_toward_gps);
  }
}

}  // namespace

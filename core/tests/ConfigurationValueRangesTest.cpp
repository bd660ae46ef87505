#include "core/Configuration.h"
#include "core/OptionLimits.h"
#include "core/testing/LogCapture.h"
#include "core/tests/ConfigurationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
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
      // Values in range are taken; memory is the steps' question.
      {"output", "gridCellSize", "0.0001", [](const Configuration& c) { return c.output.gridCellSize; }, 0.0001, ""},
      {"output", "tiled_orthos_res", "0.00001", [](const Configuration& c) { return c.output.tiled_orthos_res; },
       0.00001, ""},
      {"feature", "max_num_feature_points", "12000",
       [](const Configuration& c) { return double(c.features.max_num_feature_points); }, 12000, ""},
      {"mvs", "threshold", "-0.5", [](const Configuration& c) { return c.mvs.threshold; }, -0.5, ""},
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
      {"mvs", "threshold", -1, nullptr},  // no least value
      {"MVS", "CSIZE", 0, "ERROR - The option MVS.CSIZE = 0 is out of range: must be at least 1; nothing was made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.key);
    LogCapture log;
    EXPECT_EQ(stepAdmitsOption(c.section, c.key, c.value), c.error == nullptr);
    EXPECT_EQ(log.lines(), c.error ? QStringList{c.error} : QStringList{});
  }
}

}  // namespace

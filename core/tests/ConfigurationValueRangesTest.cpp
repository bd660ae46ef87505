#include "core/Configuration.h"
#include "core/OptionLimits.h"
#include "core/testing/LogCapture.h"
#include "core/tests/ConfigurationTestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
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
       "'2000000000' is out of range: must be at most 1000000"},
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
      {"sfm", "num_ransac_iterations", "1000000", [](const Configuration& c) { return c.sfm.num_ransac_iterations; },
       1000000, ""},
      {"mvs", "csize", "\" 6 \"", [](const Configuration& c) { return double(c.mvs.csize); }, 6, ""},
      {"output", "downSampleNTimes", "30", [](const Configuration& c) { return c.output.downSampleNTimes; }, 30, ""},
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
      {"mvs", "threshold", -1, nullptr},  // the least correlation
      {"MVS", "CSIZE", 0, "ERROR - The option MVS.CSIZE = 0 is out of range: must be at least 1; nothing was made"},
      {"sfm", "num_ransac_iterations", 2000000000,
       "ERROR - The option sfm.num_ransac_iterations = 2000000000 is out of range: must be at most 1000000; nothing "
       "was made"},
      {"sfm", "num_ransac_iterations", 1000000, nullptr},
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

// Every number option the project file holds has both limits, so that no
// value can make its step fail without a reason or run without end.
TEST(OptionLimits, EveryNumberOptionHasALeastAndAMostValue) {
  const std::pair<const char*, const char*> options[] = {
      {"input", "init_focal_length_mm"},       {"input", "init_focal_length_pixels"},
      {"feature", "featurePeakThreshold"},     {"feature", "sift_threshold"},
      {"feature", "max_num_feature_points"},   {"feature", "minFeatureScale"},
      {"feature", "maxFeatureScale"},          {"matcher", "featureSimilarityThreshold"},
      {"matcher", "distance"},                 {"sfm", "minFeatureAngle"},
      {"sfm", "ransacThreshold"},              {"sfm", "inlier_threshold"},
      {"sfm", "removal_threshold"},            {"sfm", "matchExistingFeatureRadius"},
      {"sfm", "matchNewFeatureRadius"},        {"sfm", "featureOneStandardDeviation"},
      {"sfm", "gpsInlierThreshold"},           {"sfm", "gpsErrorMultiplierHorizontal"},
      {"sfm", "gpsErrorMultiplierVertical"},   {"sfm", "srtmPullStrength"},
      {"sfm", "joinControlPointScale"},        {"sfm", "median_near_ratio"},
      {"sfm", "median_far_ratio"},             {"sfm", "gps_z_pull_weight"},
      {"sfm", "gcp_pull_weight"},              {"sfm", "num_ransac_iterations"},
      {"sfm", "iterations"},                   {"sfm", "min_inliers"},
      {"sfm", "init_pair_index"},              {"sfm", "num_init_full_bundle_adjust"},
      {"post", "iterations"},                  {"output", "output_interval"},
      {"output", "summary_ortho_res"},         {"output", "tiled_orthos_res"},
      {"output", "tile_size"},                 {"output", "orthoBlendRadius"},
      {"output", "currentRenderType"},         {"output", "downSampleNTimes"},
      {"output", "gridCellSize"},              {"output", "mesh_smoothing_radius"},
      {"output", "mesh_edge_triangle_radius"}, {"mvs", "level"},
      {"mvs", "csize"},                        {"mvs", "threshold"},
      {"mvs", "wsize"},                        {"mvs", "minNumImages"},
      {"mvs", "CPU"},                          {"mvs", "quad"},
      {"mvs", "maxAngle"},                     {"mvs", "tileSize"},
  };
  for (const auto& [section, key] : options) {
    SCOPED_TRACE(std::string(section) + "." + key);
    const NumberLimit limit = optionLimit(section, key);
    EXPECT_TRUE(std::isfinite(limit.least));
    EXPECT_TRUE(std::isfinite(limit.most));
    EXPECT_LT(limit.least, limit.most);
  }
}

}  // namespace

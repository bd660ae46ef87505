/*
 * Tests how Configuration saves and loads its project file. It covers round trips through saveYaml
 * and loadYaml against the text golden() returns, quoting of text values, keys that are read but
 * never written, how broken or wrongly typed input is skipped and logged, how isProjectFile tells
 * a saved project from other files, and what a failed or replacing save does to what is already on
 * disk. Each test builds fresh Configuration objects inside the ConfigurationFileTest fixture and
 * uses a LogCapture to compare the exact log lines a call produces. Files are written under path()
 * and projectFile(), so each step reads back what the step before it wrote.
 */
#include "core/Configuration.h"
#include "core/LogPath.h"
#include "core/testing/LogCapture.h"
#include "core/tests/ConfigurationTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace {

using ConfigurationFile = ConfigurationFileTest;

// A default Configuration must save to exactly the text golden() returns. The assertion that
// golden() is not empty stops two empty texts from passing as equal. Loading that file and saving
// it again must give the same bytes, so any key whose writer and reader disagree fails here. Two
// fields are also compared directly in memory.
TEST_F(ConfigurationFile, DefaultsSaveAsTheGoldenFileAndRoundTripByteForByte) {
  Configuration defaults;
  LogCapture log;
  ASSERT_TRUE(defaults.saveYaml(projectFile()));
  // saveYaml logs an INFO line before it writes, with the path quoted the way quotedProjectFile()
  // gives it.
  EXPECT_TRUE(log.contains(QString::fromStdString("INFO - Saving project yaml file: " + quotedProjectFile())));
  const std::string saved = readFile(projectFile());
  ASSERT_FALSE(golden().empty());
  EXPECT_EQ(saved, golden());

  // A second object loads the file and saves it under another name. That second file must match
  // the first byte for byte.
  Configuration reloaded;
  ASSERT_TRUE(reloaded.loadYaml(projectFile()));
  ASSERT_TRUE(reloaded.saveYaml(path("Again.pelimbra")));
  EXPECT_EQ(readFile(path("Again.pelimbra")), saved);
  EXPECT_EQ(reloaded.mvs.DensePointCloudFile, defaults.mvs.DensePointCloudFile);
  EXPECT_EQ(reloaded.output.currentOutputFolderName, defaults.output.currentOutputFolderName);
}

// Changes one value of most kinds the file holds, then checks the saved text, every reloaded value
// and a second save. The kinds are negative ints, unsigned counts, tiny floats and doubles, enum
// models, a filter parameter list, paths with spaces, a non-ASCII QString, and text with quotes
// and an ampersand.
TEST_F(ConfigurationFile, ChangedValuesSurviveSaveAndLoad) {
  Configuration changed;
  changed.logging.bundleAdjustmentLogLevel = -2;
  changed.input.image_folder = "photos/day 1";
  changed.features.do_tonemapping = true;
  changed.features.max_num_feature_points = 12000;
  changed.features.minFeatureScale = 0.1f;
  changed.features.featurePeakThreshold = 0.00001f;
  changed.calibration.pre_model = Configuration::Calibration::Focal;
  changed.calibration.main_model = Configuration::Calibration::Full;
  // A negative start is allowed here and must read back as -1, not be clamped.
  changed.calibration.start_main_calibration_model_at = -1;
  changed.matcher.featureSimilarityThreshold = 0.8f;
  changed.matcher.setDistancePreFilterThreshold(0.1);
  // setDistancePreFilterThreshold gives the first distance filter the parameter 0.1. The push_back
  // adds a second parameter, which the saved text must show as the second list item.
  changed.matcher.preFilterParams[0].push_back(1e-7);
  changed.sfm.init_pair_index = 3;
  changed.sfm.gps_z_pull_weight = 2.5e-6;
  changed.sfm.joinControlPointScale = 654321.25f;
  changed.postProcessor.model = Configuration::Calibration::Perspective;
  changed.mvs.threshold = -0.25;
  changed.mvs.FinalMeshFile = "meshes/final mesh.ply";
  changed.output.currentSummaryName = QString::fromUtf8("Übersicht");
  changed.output.orthoFileType = "GeoTif";
  changed.output.currentOutputFolderName = "Tiles & \"more\"";
  ASSERT_TRUE(changed.saveYaml(projectFile()));
  const std::string saved = readFile(projectFile());
  // Small numbers are written with a three-digit exponent (1e-005), and doubles with 17
  // significant digits (0.10000000000000001). Lines end in CRLF. The reload below compares the
  // doubles with exact equality.
  EXPECT_NE(saved.find("  featurePeakThreshold: 1e-005\r\n"), std::string::npos);
  EXPECT_NE(saved.find("  gps_z_pull_weight: 2.5e-006\r\n"), std::string::npos);
  EXPECT_NE(saved.find("    distance: [0.10000000000000001, 9.9999999999999995e-008]\r\n"), std::string::npos);

  Configuration reloaded;
  ASSERT_TRUE(reloaded.loadYaml(projectFile()));
  EXPECT_EQ(reloaded.logging.bundleAdjustmentLogLevel, -2);
  EXPECT_EQ(reloaded.input.image_folder, "photos/day 1");
  EXPECT_TRUE(reloaded.features.do_tonemapping);
  EXPECT_EQ(reloaded.features.max_num_feature_points, 12000u);
  EXPECT_FLOAT_EQ(reloaded.features.featurePeakThreshold, 0.00001f);
  EXPECT_EQ(reloaded.calibration.pre_model, Configuration::Calibration::Focal);
  EXPECT_EQ(reloaded.calibration.main_model, Configuration::Calibration::Full);
  EXPECT_EQ(reloaded.calibration.start_main_calibration_model_at, -1);
  // Both distance parameters must come back in order, with no default 300 added to or left in the
  // list.
  EXPECT_EQ(reloaded.matcher.preFilterParams, (std::vector<std::vector<double>>{{0.1, 1e-7}}));
  EXPECT_EQ(reloaded.sfm.init_pair_index, 3u);
  EXPECT_EQ(reloaded.sfm.gps_z_pull_weight, 2.5e-6);
  EXPECT_EQ(reloaded.postProcessor.model, Configuration::Calibration::Perspective);
  EXPECT_EQ(reloaded.mvs.threshold, -0.25);
  EXPECT_EQ(reloaded.mvs.FinalMeshFile, "meshes/final mesh.ply");
  EXPECT_EQ(reloaded.output.currentSummaryName, QString::fromUtf8("Übersicht"));
  EXPECT_EQ(reloaded.output.orthoFileType, "GeoTif");
  EXPECT_EQ(reloaded.output.currentOutputFolderName, "Tiles & \"more\"");

  // The reloaded values must save to the same bytes as the first save, so one load and save loses
  // and reformats nothing.
  ASSERT_TRUE(reloaded.saveYaml(path("Again.pelimbra")));
  EXPECT_EQ(readFile(path("Again.pelimbra")), saved);
}

// Each text is saved in orthoFileType and read into an object preset to "unchanged". A text that
// failed to load cannot then pass by matching the default.
TEST_F(ConfigurationFile, TextValuesReadBackExactlyAsWritten) {
  // Quotes and escapes appear only where a plain value would not read back.
  const char* texts[] = {"a&b", "a&&b", "say \"hi\"", " lead", "trail ", "#tag", "key: value", "a #b", "",
                         "~",   "null", "[x]",        "- x",   "it's",  "tab\tin", "back\\slash", "colon:",
                         "Übersicht"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Configuration config;
    config.output.orthoFileType = text;
    ASSERT_TRUE(config.saveYaml(projectFile()));
    Configuration reloaded;
    reloaded.output.orthoFileType = "unchanged";
    ASSERT_TRUE(reloaded.loadYaml(projectFile()));
    EXPECT_EQ(reloaded.output.orthoFileType, text);
  }
  // The same texts go through three fields: currentOutputFolderName, the QString currentMosaicName
  // and image_folder. Each must read back unchanged.
  for (const char* name : {"a&b", "say \"hi\"", "a&&b", " x "}) {
    SCOPED_TRACE(name);
    Configuration config;
    config.output.currentOutputFolderName = name;
    config.output.currentMosaicName = QString::fromUtf8(name);
    config.input.image_folder = name;
    ASSERT_TRUE(config.saveYaml(projectFile()));
    Configuration reloaded;
    ASSERT_TRUE(reloaded.loadYaml(projectFile()));
    EXPECT_EQ(reloaded.output.currentOutputFolderName, name);
    EXPECT_EQ(reloaded.output.currentMosaicName, QString::fromUtf8(name));
    EXPECT_EQ(reloaded.input.image_folder, name);
  }
  // An ampersand alone is enough to make the writer use double quotes. The exact saved line is
  // checked, not only the round trip.
  Configuration plain;
  plain.output.currentOutputFolderName = "A&B";
  ASSERT_TRUE(plain.saveYaml(projectFile()));
  EXPECT_NE(readFile(projectFile()).find("  currentOutputFolderName: \"A&B\"\r\n"), std::string::npos);
}

// Loads keys that only the section readers take, then saves. The result must still equal golden(),
// so none of these keys is written back. Setting useOnlySelectedCameras also leaves the saved text
// unchanged.
TEST_F(ConfigurationFile, KeysThatAreReadButNeverWrittenStayUnwritten) {
  Configuration config;
  ASSERT_TRUE(load(config,
                   "logging:\n  log_pnp_ransac_data: true\n  log_sift_images: true\n"
                   "general:\n  version: 3.11\n"
                   "input:\n  navigation_zone: nztm\n  surface_elevation: 12\n  init_focal_length_mm: 35\n"
                   "feature:\n  detector: sift\n  cache: no\n"
                   "matcher:\n  filters:\n    rotation: [36]\n"
                   "sfm:\n  iterations: 80\n  do_median_clipping: false\n  num_init_full_bundle_adjust: 3\n"
                   "  featureOneStandardDeviation: 0.5\n"
                   "post:\n  iterations: 9\n"
                   "output:\n  intermediate: yes\n  output_obj: 1\n  output_interval: 5\n"));
  // These values did reach their fields. Their absence from the saved file therefore does not come
  // from the load dropping them.
  EXPECT_TRUE(config.logging.log_pnp_ransac_data);
  EXPECT_TRUE(config.logging.log_sift_images);
  EXPECT_EQ(config.sfm.iterations, 80u);
  EXPECT_EQ(config.output.output_interval, 5);
  EXPECT_EQ(config.postProcessor.iterations, 9u);
  config.mvs.useOnlySelectedCameras = true;
  ASSERT_TRUE(config.saveYaml(path("Saved.pelimbra")));
  EXPECT_EQ(readFile(path("Saved.pelimbra")), golden());
}

// CalibrationModel(7) matches no named model. The writer names it Unknown, and reading Unknown
// gives Metric with exactly one ERROR line.
TEST_F(ConfigurationFile, ModelOutsideTheTableIsWrittenUnknownAndReadsBackAsMetric) {
  Configuration config;
  config.calibration.main_model = Configuration::Calibration::CalibrationModel(7);
  ASSERT_TRUE(config.saveYaml(projectFile()));
  EXPECT_NE(readFile(projectFile()).find("  main_model: Unknown\r\n"), std::string::npos);
  Configuration reloaded;
  LogCapture log;
  ASSERT_TRUE(reloaded.loadYaml(projectFile()));
  EXPECT_EQ(reloaded.calibration.main_model, Configuration::Calibration::Metric);
  EXPECT_EQ(log.lines(), QStringList{"ERROR - Unexpected calibration model value: Unknown"});
}

// Removing the only distance pre-filter leaves preFilterTypes empty. saveYaml still writes the
// default text and also puts one distance filter with threshold 300 back into the object it saved,
// so saving changes the object.
TEST_F(ConfigurationFile, EmptyPreFilterListIsSavedAsDistance300AndKeptInMemory) {
  Configuration config;
  config.matcher.removePreFilters(Configuration::Matcher::DistancePreFilter);
  ASSERT_TRUE(config.matcher.preFilterTypes.empty());
  ASSERT_TRUE(config.saveYaml(projectFile()));
  EXPECT_EQ(readFile(projectFile()), golden());
  EXPECT_EQ(config.matcher.preFilterTypes, std::vector<int>{Configuration::Matcher::DistancePreFilter});
  EXPECT_EQ(config.matcher.distancePreFilterThreshold(), 300);
}

// A scalar after distance gives the filter with no parameters. distancePreFilterThreshold then
// returns 100, neither the 250 written nor the default 300.
TEST_F(ConfigurationFile, DistanceFilterWithoutParametersIsKept) {
  Configuration config;
  ASSERT_TRUE(load(config, "matcher:\n  filters:\n    distance: 250\n"));
  ASSERT_EQ(config.matcher.preFilterParams, (std::vector<std::vector<double>>{{}}));
  EXPECT_EQ(config.matcher.distancePreFilterThreshold(), 100);
  ASSERT_TRUE(config.saveYaml(projectFile()));
  const std::string saved = readFile(projectFile());
  // The empty list is written as [] rather than dropped, and a blank CRLF line separates it from
  // the next section.
  EXPECT_NE(saved.find("  filters:\r\n    distance: []\r\n\r\nsfm:"), std::string::npos);

  Configuration reloaded;
  ASSERT_TRUE(reloaded.loadYaml(projectFile()));
  EXPECT_EQ(reloaded.matcher.preFilterParams, (std::vector<std::vector<double>>{{}}));
  // Setting the threshold on an empty parameter list adds the value as its only parameter.
  reloaded.matcher.setDistancePreFilterThreshold(150);
  EXPECT_EQ(reloaded.matcher.preFilterParams, (std::vector<std::vector<double>>{{150}}));
}

// The unclosed list and map make the whole text fail to parse. The min_inliers line before the
// error is therefore not applied either, and 24 and 3.0 stay.
TEST_F(ConfigurationFile, SyntaxErrorChangesNothingAndLogsTwoErrors) {
  Configuration config;
  LogCapture log;
  EXPECT_FALSE(load(config, "sfm:\n  min_inliers: 40\n  ransacThreshold: [1,\nmvs: {\n"));
  EXPECT_EQ(config.sfm.min_inliers, 24u);
  EXPECT_EQ(config.sfm.ransacThreshold, 3.0);
  const QStringList lines = log.lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QString::fromStdString("ERROR - Error parsing configuration file '" + quotedProjectFile() + "'"));
  // Only the start of the parser message is fixed. The line and column numbers come from yaml-cpp.
  EXPECT_TRUE(lines[1].startsWith("ERROR -   yaml-cpp: error at line ")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains("column")) << lines[1].toStdString();
}

// A bad value skips only its own entry, and the other keys of the section still load
// (removal_threshold 12, tile_size 100). Each skip logs one ERROR naming the key, the section, the
// file and the reason.
TEST_F(ConfigurationFile, WrongTypesSkipOnlyTheirEntry) {
  Configuration config;
  LogCapture log;
  ASSERT_TRUE(load(config,
                   "sfm:\n"
                   "  gcp_pull_weight: heavy\n"           // reader number that cannot be read
                   "  min_inliers: {a: 1}\n"              // a map where a scalar belongs
                   "  ransacThreshold: [1, 2]\n"          // registered value given a list
                   "  init_pair_index: -3\n"              // a negative count
                   "  num_ransac_iterations: 99999999999\n"  // out of range
                   "  removal_threshold: 12\n"
                   "  srtmPullStrength: strong\n"         // registered value that is no number
                   "calibration:\n  start_main_calibration_model_at: \"3 \"\n  main_model: full\n"
                   "input:\n  surface_elevation: sea\n  [a, b]: 1\n"
                   "matcher:\n  filters:\n    distance: [1, x]\n    rotation: [90, 2]\n"
                   "mvs: [1, 2]\n"
                   "output:\n  tile_size: 100\n"));
  // Each refused value keeps the value the field already had.
  EXPECT_EQ(config.sfm.gcp_pull_weight, 20.0);
  EXPECT_EQ(config.sfm.min_inliers, 24u);
  EXPECT_EQ(config.sfm.ransacThreshold, 3.0);
  // -3 is refused as a count, so init_pair_index stays 0.
  EXPECT_EQ(config.sfm.init_pair_index, 0u);
  EXPECT_EQ(config.sfm.num_ransac_iterations, 300);
  EXPECT_EQ(config.sfm.removal_threshold, 12.0);
  EXPECT_EQ(config.sfm.srtmPullStrength, 50.0);
  // The quoted "3 " is refused for this registered whole-number key because of its trailing blank,
  // so 6 stays. The lower-case "full" in the next key is accepted.
  EXPECT_EQ(config.calibration.start_main_calibration_model_at, 6);
  EXPECT_EQ(config.calibration.main_model, Configuration::Calibration::Full);
  // The refused elevation also leaves surfaceModelType at NoSurfaceModel, because only a valid
  // elevation switches it to FlatSurface.
  EXPECT_EQ(config.input.surface_elevation, 0.0);
  EXPECT_EQ(config.input.surfaceModelType, Configuration::Input::NoSurfaceModel);
  // One unreadable item drops the whole distance entry and keeps the single default parameter 300.
  // The rotation entry after it still loads.
  EXPECT_EQ(config.matcher.preFilterParams, (std::vector<std::vector<double>>{{300}}));
  EXPECT_EQ(config.matcher.postFilterTypes, (std::vector<int>{Configuration::Matcher::FundamentalPostFilter,
                                                              Configuration::Matcher::RotationPostFilter}));
  EXPECT_EQ(config.output.tile_size, 100.0);

  // The log runs in sorted order, not file order. Sections go calibration, input, matcher, mvs,
  // sfm. Within sfm the keys are alphabetical, and within input '(a list)' comes before
  // surface_elevation.
  const std::string where = "' when parsing '" + quotedProjectFile() + "': ";
  const std::string expected[] = {
      "ERROR - Skipped key 'start_main_calibration_model_at' of section 'calibration" + where +
          "'3 ' is not a whole decimal number in range",
      "ERROR - Skipped key '(a list)' of section 'input" + where + "a list where a single value belongs",
      "ERROR - Skipped key 'surface_elevation' of section 'input" + where + "'sea' is not a number in range",
      "ERROR - Skipped filter 'distance' found when parsing YAML node matcher->filters: 'x' is not a number in range",
      "ERROR - Skipped section 'mvs" + where + "a list where a map of keys belongs",
      "ERROR - Skipped key 'gcp_pull_weight' of section 'sfm" + where + "'heavy' is not a number in range",
      "ERROR - Skipped key 'init_pair_index' of section 'sfm" + where +
          "'-3' is not a count (a whole number from 0) in range",
      "ERROR - Skipped key 'min_inliers' of section 'sfm" + where + "a map where a single value belongs",
      "ERROR - Skipped key 'num_ransac_iterations' of section 'sfm" + where +
          "'99999999999' is not a whole number in range",
      "ERROR - Skipped key 'ransacThreshold' of section 'sfm" + where + "a list where a single value belongs",
      "ERROR - Skipped key 'srtmPullStrength' of section 'sfm" + where + "'strong' is not a number in range",
  };
  QStringList wanted;
  for (const std::string& line : expected) wanted << QString::fromStdString(line);
  EXPECT_EQ(log.lines(), wanted);
}

// Texts without a usable section must leave the object at its defaults, checked by comparing
// yamlText() with golden(). Only a top-level list fails the load, and it logs two lines. A scalar,
// a lone comment, or a section that is empty or a number loads silently.
TEST_F(ConfigurationFile, FilesWithoutUsableSectionsLoadAndChangeNothing) {
  struct Case { const char* name; const char* text; bool ok; int errorLines; };
  const Case cases[] = {
      {"empty file", "", true, 0},
      {"only a comment", "# nothing\n", true, 0},
      {"a scalar", "just text\n", true, 0},
      {"section without entries", "sfm:\nmvs: 3\n", true, 0},
      {"a list of sections", "- sfm\n- mvs\n", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configuration config;
    LogCapture log;
    EXPECT_EQ(load(config, c.text), c.ok);
    EXPECT_EQ(log.lines().size(), c.errorLines);
    EXPECT_EQ(config.yamlText(), golden());
  }
}

// What is taken for a project file: what a saved project holds, nothing else.
TEST_F(ConfigurationFile, ProjectFilesAreRecognisedByTheirVersionAndSections) {
  // A fixed seed and a linear congruential step give the same 300 bytes on every run. Each byte
  // takes the state's bits from bit 23 up, cut to a char.
  std::string randomBytes(300, '\0');
  unsigned state = 7;
  for (char& byte : randomBytes) {
    state = state * 1103515245u + 12345u;
    byte = char(state >> 23);
  }
  const std::string saved = golden();
  // without(section) cuts a section out of the saved text. The cut runs from its "name:" line to
  // just past the blank CRLF line that ends it, or to the end of the text for the last section.
  // The +2 skips the CRLF before the name, so the section before it keeps its separator. The
  // section must be present in saved.
  const auto without = [&saved](const std::string& section) {
    std::string text = saved;
    const size_t begin = text.find("\r\n" + section + ":\r\n") + 2;
    const size_t end = text.find("\r\n\r\n", begin);
    return text.erase(begin, end == std::string::npos ? std::string::npos : end + 4 - begin);
  };
  std::string upperCase = saved;
  // Upper-casing a section name must not stop the file being recognised.
  upperCase.replace(upperCase.find("mvs:"), 4, "MVS:");
  // mvs is removed and added back with a number as its value, so the name is present but its value
  // is not a map.
  std::string mvsNotAMap = without("mvs") + "\r\nmvs: 3\r\n";
  struct Case {
    const char* name;
    std::string text;
    bool recognised;
    const char* why;  // a part of the reason ("" when recognised)
  };
  // A project is recognised when the text parses, general holds a numeric version, and a current
  // file has the sections a saved project holds, among them logging, mvs and post. A version-2.9
  // file needs nothing more.
  const std::vector<Case> cases = {
      {"a saved project", saved, true, ""},
      {"a saved project, LF line ends", [&] {
         std::string text = saved;
         // Erasing every CR gives the same project with LF line ends.
         for (size_t at; (at = text.find('\r')) != std::string::npos;) text.erase(at, 1);
         return text;
       }(), true, ""},
      {"a section name in other case", upperCase, true, ""},
      {"a project older than version 3", "general:\n  version: 2.9\n", true, ""},
      {"empty", "", false, "empty"},
      {"blank lines and a comment", "\n  \n# nothing\n", false, "empty"},
      {"random bytes", randomBytes, false, ""},
      {"a scalar", "just text\n", false, "no sections"},
      {"another program's map", "foo: bar\n", false, "no version"},
      {"a list of sections", "- general\n- mvs\n", false, "no sections"},
      {"a syntax error", "general: [\n", false, "no YAML text"},
      {"a version alone", "general:\n  version: 3.11\n", false, "no section \"logging\""},
      {"a version that is no number", "general:\n  version: new\n", false, "is no number"},
      {"the version in another section", "sfm:\n  version: 3.11\n", false, "no version"},
      {"no section mvs", without("mvs"), false, "no section \"mvs\""},
      {"no section post", without("post"), false, "no section \"post\""},
      {"a section that is no map", mvsNotAMap, false, "no section \"mvs\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same project file before it is checked.
    writeFile(projectFile(), c.text);
    LogCapture log;
    std::string why;
    EXPECT_EQ(Configuration::isProjectFile(projectFile(), why), c.recognised);
    // why must contain the case's fragment. For a refused file it must also be non-empty.
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    if (!c.recognised) {
      EXPECT_FALSE(why.empty());
    }
    // isProjectFile reports only through why and writes no log line in any of these cases, syntax
    // errors included.
    EXPECT_TRUE(log.lines().isEmpty());
  }
  std::string why;
  // A file that does not exist gives exactly "it can not be read".
  EXPECT_FALSE(Configuration::isProjectFile(path("missing.pelimbra"), why));
  EXPECT_EQ(why, "it can not be read");
  // Here only the result is checked, not the reason.
  EXPECT_FALSE(Configuration::isProjectFile(path(""), why));  // the folder itself
}

// loadYaml on a missing file or on a folder returns false with no log line, unlike a syntax error,
// which logs two.
TEST_F(ConfigurationFile, UnreadableFileReturnsFalseSilently) {
  Configuration config;
  LogCapture log;
  EXPECT_FALSE(config.loadYaml(path("missing.pelimbra")));
  EXPECT_FALSE(config.loadYaml(path("")));  // the folder itself
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(ConfigurationFile, FailedSaveLeavesTheOldFileIntactAndSaysWhy) {
  // What stops a write also for root, who passes any permission.
  const BPath folderTarget = path("Project.pelimbra");
  // A folder with a file inside stands where saveYaml would write the project file.
  std::filesystem::create_directory(folderTarget);
  writeFile(folderTarget / "inside.txt", "keep");
  // A plain file is later used as if it were a folder in the path.
  writeFile(path("plain"), "plain");
  // The reason is the system's text, in the language of the user's locale.
  const struct {
    const char* name;
    BPath file;
    int error;
  } cases[] = {
      {"a missing folder", path("no such folder") / "Project.pelimbra", ENOENT},
      {"a folder in place of the file", folderTarget, EISDIR},
      {"a file in place of the folder", path("plain") / "Project.pelimbra", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected reason is the generic_category message for the errno each path should produce.
    const std::string reason = std::error_code(c.error, std::generic_category()).message();
    Configuration config;
    LogCapture log;
    std::string why;
    // saveYaml hands the reason back through its optional pointer. The log shows the INFO line
    // before the attempt and an ERROR carrying the same reason.
    EXPECT_FALSE(config.saveYaml(c.file, &why));
    EXPECT_EQ(why, reason);
    const QStringList expected{
        QString::fromStdString("INFO - Saving project yaml file: " + quotedPathForLog(c.file)),
        QString::fromStdString("ERROR - Can't write the project yaml file " + quotedPathForLog(c.file) + ": " +
                               reason)};
    EXPECT_EQ(log.lines(), expected);
  }
  // Something that is not a file stands under the name: it is left alone.
  EXPECT_EQ(readFile(folderTarget / "inside.txt"), "keep");
  EXPECT_EQ(readFile(path("plain")), "plain");
  // Only the folder and plain may remain in the test folder.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folderTarget.parent_path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2u) << "no temporary file may be left behind";
}

// Replacing a file that has mode 0640 must keep that mode. Only the permission bits, masked with
// 0777, are compared.
TEST_F(ConfigurationFile, SaveReplacesAnExistingFileKeepingItsPermissions) {
  writeFile(projectFile(), "old contents");
  // Without a successful chmod, the later mode check would prove nothing.
  ASSERT_EQ(::chmod(projectFile().c_str(), 0640), 0);
  Configuration config;
  ASSERT_TRUE(config.saveYaml(projectFile()));
  EXPECT_EQ(readFile(projectFile()), golden());
  struct stat status {};
  ASSERT_EQ(::stat(projectFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

}  // namespace

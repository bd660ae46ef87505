// The writer of the project file. It writes a fixed layout by hand, section by
// section, without the registry: stored projects, templates and the people
// who edit them rely on this exact text.
#include "core/Configuration.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "core/YamlScalarText.h"
#include "core/ReplacingFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Text of a path as the file stores it: "/" between folders, UTF-8.
std::string slashPath(const BPath& path) {
  // path.string() may hold "\" separators; replacing them makes a project written on one system
  // readable on another.
  std::string text = path.string();
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Builds the whole file text in memory with CR LF line ends. Keys are indented two spaces under
// their section line.
class YamlTextWriter {
 public:
  void section(const char* name) {
    // For example "general:\r\n  version: 3.11\r\n" followed by "\r\nlogging:\r\n". The blank line
    // goes before every section except the first, so none follows the last.
    if (!text_.empty()) text_ += "\r\n";  // one empty line between sections, none after the last
    text_ += name;
    text_ += ":\r\n";
  }
  // The value is written as given; callers quote or escape text values themselves
  // (yamlDoubleQuoted, yamlScalar).
  void line(const char* key, const std::string& value) {
    text_ += "  ";
    text_ += key;
    text_ += ": ";
    text_ += value;
    text_ += "\r\n";
  }
  // The overload is chosen by the member's type: bool gives true/false, integers go through
  // std::to_string, and float and double go through formatGeneralNumber.
  void line(const char* key, bool value) { line(key, std::string(value ? "true" : "false")); }
  void line(const char* key, int value) { line(key, std::to_string(value)); }
  void line(const char* key, uint64_t value) { line(key, std::to_string(value)); }
  void line(const char* key, double value) { line(key, formatGeneralNumber(value)); }
  void line(const char* key, float value) { line(key, formatGeneralNumber(double(value))); }
  // Appends text with no indent or line end of its own; the caller supplies both, as the filter
  // list does.
  void raw(const std::string& text) { text_ += text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

// Writes every option by hand in a fixed order, so an option added to an options header is not
// saved until a line is added here.
std::string Configuration::yamlText() {
  // Runs before any text is built, so even a save that fails later has already added the 300 m
  // distance filter in memory.
  if (matcher.preFilterTypes.empty()) matcher.setDistancePreFilterThreshold(300);

  YamlTextWriter out;
  out.section("general");
  out.line("version", std::string("3.11"));

  out.section("logging");
  out.line("bundleAdjustmentLogLevel", logging.bundleAdjustmentLogLevel);

  out.section("input");
  // Always double-quoted, so folder names with colons, leading blanks or other YAML-special
  // characters read back as the same text.
  out.line("image_folder", yamlDoubleQuoted(slashPath(input.image_folder)));

  out.section("feature");
  out.line("do_tonemapping", features.do_tonemapping);
  out.line("max_num_feature_points", features.max_num_feature_points);
  out.line("minFeatureScale", features.minFeatureScale);
  out.line("maxFeatureScale", features.maxFeatureScale);
  out.line("featurePeakThreshold", features.featurePeakThreshold);

  out.section("calibration");
  out.line("pre_model", calibrationModelName(calibration.pre_model));
  out.line("main_model", calibrationModelName(calibration.main_model));
  out.line("start_main_calibration_model_at", calibration.start_main_calibration_model_at);

  out.section("matcher");
  out.line("featureSimilarityThreshold", matcher.featureSimilarityThreshold);
  // The filters list is nested one level deeper, at four spaces, under "filters:" in the matcher
  // section.
  out.raw("  filters:\r\n");
  // preFilterTypes and preFilterParams are parallel: index i of one belongs to index i of the
  // other. Filters of any type other than distance are not written.
  for (size_t i = 0; i < matcher.preFilterTypes.size(); ++i) {
    if (matcher.preFilterTypes[i] != Matcher::DistancePreFilter) continue;
    // Gives one flow-list line per distance filter, such as "    distance: [a, b]".
    std::string line = "    distance: [";
    const std::vector<double>& parameters = matcher.preFilterParams[i];
    for (size_t p = 0; p < parameters.size(); ++p) {
      if (p > 0) line += ", ";
      line += formatGeneralNumber(parameters[p], 17);  // 17 digits: every double reads back exactly
    }
    line += "]\r\n";
    out.raw(line);
  }

  out.section("sfm");
  out.line("init_pair_index", sfm.init_pair_index);
  out.line("num_ransac_iterations", sfm.num_ransac_iterations);
  out.line("minFeatureAngle", sfm.minFeatureAngle);
  out.line("ransacThreshold", sfm.ransacThreshold);
  out.line("inlier_threshold", sfm.inlier_threshold);
  out.line("removal_threshold", sfm.removal_threshold);
  out.line("pull_toward_gps", sfm.pull_toward_gps);
  out.line("gps_z_pull_weight", sfm.gps_z_pull_weight);
  out.line("gcp_pull_weight", sfm.gcp_pull_weight);
  out.line("min_inliers", sfm.min_inliers);
  out.line("fast_mode", sfm.fast_mode);
  out.line("useMeasurementError", sfm.useMeasurementError);
  out.line("matchExistingFeatureRadius", sfm.matchExistingFeatureRadius);
  out.line("matchNewFeatureRadius", sfm.matchNewFeatureRadius);
  out.line("gpsInlierThreshold", sfm.gpsInlierThreshold);
  out.line("gpsErrorMultiplierHorizontal", sfm.gpsErrorMultiplierHorizontal);
  out.line("gpsErrorMultiplierVertical", sfm.gpsErrorMultiplierVertical);
  out.line("useGpsInBundleAdjustment", sfm.useGpsInBundleAdjustment);
  out.line("useSRTMInBundleAdjustment", sfm.useSRTMInBundleAdjustment);
  out.line("srtmPullStrength", sfm.srtmPullStrength);
  out.line("joinControlPointScale", sfm.joinControlPointScale);
  out.line("useInitialCameraPoses", sfm.useInitialCameraPoses);
  out.line("doFinalBundles", sfm.doFinalBundles);

  out.section("post");
  out.line("model", calibrationModelName(postProcessor.model));

  out.section("mvs");
  out.line("useSparse", mvs.useSparse);
  out.line("level", mvs.level);
  out.line("csize", mvs.csize);
  out.line("threshold", mvs.threshold);
  out.line("wsize", mvs.wsize);
  out.line("minNumImages", mvs.minNumImages);
  out.line("CPU", mvs.CPU);
  out.line("maxAngle", mvs.maxAngle);
  out.line("useNoiseReduction", mvs.useNoiseReduction);
  out.line("quad", mvs.quad);
  out.line("usePatchFile", mvs.usePatchFile);
  out.line("tileDensePointCloud", mvs.tileDensePointCloud);
  out.line("tileSize", mvs.tileSize);
  out.line("DensePointCloudFile", yamlScalar(slashPath(mvs.DensePointCloudFile)));
  // Only while a dense run under another file has not finished.
  if (!mvs.FinishedDensePointCloudFile.empty())
    out.line("FinishedDensePointCloudFile", yamlScalar(slashPath(mvs.FinishedDensePointCloudFile)));
  out.line("GridPointCloudFile", yamlScalar(slashPath(mvs.GridPointCloudFile)));
  out.line("FinalMeshFile", yamlScalar(slashPath(mvs.FinalMeshFile)));

  out.section("output");
  out.line("gridCellSize", output.gridCellSize);
  out.line("do_summary_ortho", output.do_summary_ortho);
  out.line("summary_ortho_res", output.summary_ortho_res);
  // The two name members are QString; utf8 turns them into bytes before quoting.
  out.line("currentSummaryName", yamlScalar(utf8(output.currentSummaryName)));
  out.line("currentMosaicName", yamlScalar(utf8(output.currentMosaicName)));
  out.line("trimMosaic", output.trimMosaic);
  out.line("do_tiled_orthos", output.do_tiled_orthos);
  out.line("downSampleNTimes", output.downSampleNTimes);
  out.line("orthoFileType", yamlScalar(output.orthoFileType));
  out.line("tiled_orthos_res", output.tiled_orthos_res);
  out.line("tile_size", output.tile_size);
  out.line("sharpen_orthos", output.sharpen_orthos);
  out.line("mesh_smoothing_radius", output.mesh_smoothing_radius);
  out.line("mesh_edge_triangle_radius", output.mesh_edge_triangle_radius);
  out.line("orthoBlendRadius", output.orthoBlendRadius);
  out.line("tileMesh", output.tileMesh);
  out.line("doMosaic", output.doMosaic);
  out.line("currentRenderType", output.currentRenderType);
  // Always between double quotes; escaped the YAML way so that it reads back as written.
  out.line("currentOutputFolderName", yamlDoubleQuoted(output.currentOutputFolderName.string()));
  out.line("showMosaicOverlay", output.showMosaicOverlay);
  return out.text();
}

// Builds the text first and only then touches the disk, so a failing save has already run the
// pre-filter side effect of yamlText.
bool Configuration::saveYaml(const BPath& file, std::string* whyFailed) {
  LOG_INFO("Saving project yaml file: " << quotedPathForLog(file));
  const std::string text = yamlText();
  // errno is read right after the call that failed: the clean-up of a
  // discarded temporary file may change it.
  ReplacingFile out;
  int error = 0;
  // The three steps form one chain. The first failure stops it and captures errno before anything
  // else can change it.
  if (!out.open(pathToString(file))) {
    error = errno;
  } else if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size()) {
    error = errno;
  } else if (!out.commit()) {
    error = errno;
  } else {
    // Success is the only path that skips the error log below.
    return true;
  }
  // A step can fail without setting errno; EIO then gives a readable reason instead of the text
  // for errno 0.
  const std::string reason = std::strerror(error != 0 ? error : EIO);
  LOG_ERROR("Can't write the project yaml file " << quotedPathForLog(file) << ": " << reason);
  // whyFailed may be null. The log line is written either way.
  if (whyFailed) *whyFailed = reason;
  return false;
}

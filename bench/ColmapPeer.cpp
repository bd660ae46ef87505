// colmap's sparse reconstruction as the pipeline benchmark's peer: the three
// commands timed one by one, then the largest model read from its text form.

#include "bench/ColmapPeer.h"

#include "core/CommandRunner.h"
#include "core/NumberParsing.h"
#include "core/SplitAtBlanks.h"

#include <Eigen/Geometry>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

bool programOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty()) {
      const fs::path candidate = fs::path(folder) / name;
      std::error_code error;
      if (fs::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0) return true;
    }
    start = end + 1;
  }
  return false;
}

namespace {

double childCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Runs one colmap command, its standard output into `log`; glog's lines go
// to standard error from warnings up (and to no log files in /tmp).
bool runColmap(std::vector<std::string> arguments, const fs::path& log, ColmapPhase& phase, std::string& failure) {
  arguments.insert(arguments.begin(), "colmap");
  arguments.insert(arguments.end(), {"--log_to_stderr", "1", "--log_level", "1"});
  CommandRedirection redirection;
  redirection.standardOutput = log;
  const double cpuStart = childCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  const int status = runCommand(arguments, redirection);
  phase.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  phase.cpuSeconds = childCpuSeconds() - cpuStart;
  if (status == 0) return true;
  failure = "colmap " + arguments[1] + " failed with status " + std::to_string(status) + " (see " + log.string() + ")";
  return false;
}

// The lines of a colmap text file that are not comments. Empty lines are
// kept: an image without points has an empty second line in images.txt.
std::vector<std::string> dataLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

struct SparseModel {
  std::map<std::string, Eigen::Vector3d> centres;
  size_t observations = 0;
  double meanReprojectionErrorPx = 0;
};

// Reads images.txt and points3D.txt of a model in text form; nullopt when
// a line does not parse.
std::optional<SparseModel> readTextModel(const fs::path& folder) {
  SparseModel model;
  const std::vector<std::string> images = dataLines(folder / "images.txt");
  // IMAGE_ID QW QX QY QZ TX TY TZ CAMERA_ID NAME, then the line of its points.
  for (size_t i = 0; i < images.size(); i += 2) {
    const std::vector<std::string> tokens = splitAtBlanks(images[i]);
    if (tokens.empty()) continue;
    if (tokens.size() < 10) return std::nullopt;
    double value[7];
    for (int k = 0; k < 7; ++k) {
      const std::optional<double> number = parseWholeDouble(tokens[size_t(k) + 1]);
      if (!number) return std::nullopt;
      value[k] = *number;
    }
    // Camera from world: x_camera = R x_world + t, so the centre is -R^T t.
    const Eigen::Matrix3d cameraFromWorld =
        Eigen::Quaterniond(value[0], value[1], value[2], value[3]).normalized().toRotationMatrix();
    const Eigen::Vector3d t(value[4], value[5], value[6]);
    model.centres[tokens[9]] = -cameraFromWorld.transpose() * t;
  }
  // POINT3D_ID X Y Z R G B ERROR (IMAGE_ID POINT2D_IDX)...: ERROR is the
  // point's mean reprojection error over its track.
  double errorSum = 0;
  for (const std::string& line : dataLines(folder / "points3D.txt")) {
    const std::vector<std::string> tokens = splitAtBlanks(line);
    if (tokens.empty()) continue;
    if (tokens.size() < 8 || tokens.size() % 2 != 0) return std::nullopt;
    const std::optional<double> error = parseWholeDouble(tokens[7]);
    if (!error) return std::nullopt;
    const size_t track = (tokens.size() - 8) / 2;
    errorSum += *error * double(track);
    model.observations += track;
  }
  if (model.observations > 0) model.meanReprojectionErrorPx = errorSum / double(model.observations);
  return model;
}

}  // namespace

ColmapSparseRun runColmapSparse(const fs::path& imageFolder, const fs::path& workspace, unsigned threads) {
  ColmapSparseRun run;
  std::error_code error;
  fs::remove_all(workspace, error);
  const fs::path sparse = workspace / "sparse", text = workspace / "text";
  if (!fs::create_directories(sparse, error) || !fs::create_directories(text, error)) {
    run.failure = "cannot make " + workspace.string();
    return run;
  }
  const std::string database = (workspace / "database.db").string();
  const std::string images = imageFolder.string();
  const std::string threadCount = std::to_string(threads);

  if (!runColmap({"feature_extractor", "--database_path", database, "--image_path", images,
                  "--ImageReader.single_camera", "1", "--SiftExtraction.use_gpu", "0",
                  "--SiftExtraction.num_threads", threadCount},
                 workspace / "feature_extractor.log", run.extraction, run.failure))
    return run;
  if (!runColmap({"exhaustive_matcher", "--database_path", database, "--SiftMatching.use_gpu", "0",
                  "--SiftMatching.num_threads", threadCount},
                 workspace / "exhaustive_matcher.log", run.matching, run.failure))
    return run;
  if (!runColmap({"mapper", "--database_path", database, "--image_path", images, "--output_path",
                  sparse.string(), "--Mapper.num_threads", threadCount},
                 workspace / "mapper.log", run.mapping, run.failure))
    return run;

  // The mapper writes one numbered folder per model; the largest counts.
  for (const fs::directory_entry& entry : fs::directory_iterator(sparse, error)) {
    if (!entry.is_directory()) continue;
    const fs::path out = text / entry.path().filename();
    fs::create_directories(out, error);
    ColmapPhase conversion;
    if (!runColmap({"model_converter", "--input_path", entry.path().string(), "--output_path", out.string(),
                    "--output_type", "TXT"},
                   workspace / "model_converter.log", conversion, run.failure))
      return run;
    const std::optional<SparseModel> model = readTextModel(out);
    if (!model) {
      run.failure = "cannot read the model in " + out.string();
      return run;
    }
    if (model->centres.size() > run.registeredImages) {
      run.registeredImages = model->centres.size();
      run.observations = model->observations;
      run.meanReprojectionErrorPx = model->meanReprojectionErrorPx;
      run.centres = model->centres;
    }
  }
  run.ok = true;
  return run;
}

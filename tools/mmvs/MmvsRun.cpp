/*
 * Runs the whole program in a fixed order: parses the command line, reads the options file from
 * the source folder, the image list and the Bundler cameras, checks that they fit together, runs
 * the dense matching and writes the points (and, with -pa, the patches) into the output folder.
 * Each failure, including any std::exception thrown on the way, becomes one "mmvs: " line on
 * `errors` and exit status 1. The write stage is timed here, since runDenseMatching fills only the
 * stage times before it.
 */
#include "MmvsRun.h"

#include "DenseMatching.h"
#include "MvsInputs.h"
#include "MvsOutputFiles.h"

#include "core/Timer.h"

#include <chrono>
#include <exception>
#include <filesystem>

namespace {

// Every error path goes through here, so each message carries the program prefix and yields status
// 1.
int fail(std::ostream& errors, const std::string& message) {
  errors << "mmvs: " << message << std::endl;
  return 1;
}

}  // namespace

int runMmvs(const std::vector<std::string>& arguments, std::ostream& messages, std::ostream& errors,
            DenseMatchingStats* stats) {
  // Callers that do not choose a rule get the written-points rule; only the benchmark passes the
  // other one.
  return runMmvs(arguments, messages, errors, stats, CellOwnership::writtenPoints);
}

int runMmvs(const std::vector<std::string>& arguments, std::ostream& messages, std::ostream& errors,
            DenseMatchingStats* stats, CellOwnership ownership) {
  try {
    MvsCommandLine line;
    std::string error;
    if (!parseMvsCommandLine(arguments, line, error)) return fail(errors, error);
    // parseMvsCommandLine returns as soon as it meets --help, before checking the required
    // options, so the usage prints even when they are missing.
    if (line.help) {
      messages << mvsUsage();
      return 0;
    }
    namespace fs = std::filesystem;
    // parseMvsCommandLine refuses path separators in -f, so the options file always lies directly
    // in the source folder.
    const std::string optionsPath = (fs::path(line.sourceFolder) / line.optionsName).string();
    MmvsOptions options;
    if (!readMvsOptions(optionsPath, options, error)) return fail(errors, error);
    std::vector<std::string> images;
    if (!readMvsImageList(line.imageList, line.sourceFolder, images, error)) return fail(errors, error);
    std::vector<MvsCamera> cameras;
    if (!readMvsCameras(line.cameraFile, cameras, error)) return fail(errors, error);
    // Camera k belongs to line k of the list, so the two counts must match exactly.
    if (cameras.size() != images.size())
      return fail(errors, "\"" + line.cameraFile + "\" holds " + std::to_string(cameras.size()) +
                              " cameras but the image list \"" + line.imageList + "\" " +
                              std::to_string(images.size()) + " images");
    // readMvsOptions cannot see the list, so the timages numbers are bounded here; it has already
    // refused negatives, so the size_t cast sees only values of 0 or more.
    for (int image : options.timages)
      if (size_t(image) >= images.size())
        return fail(errors, "\"" + optionsPath + "\": timages names image " + std::to_string(image) +
                                " but the list holds " + std::to_string(images.size()) + " images");
    // Checked before the matching, so a missing folder fails at once rather than after the whole
    // run.
    if (!fs::is_directory(line.outputFolder)) return fail(errors, "No output folder \"" + line.outputFolder + "\"");

    std::vector<MvsPoint> points;
    if (!runDenseMatching(options, images, cameras, line.workers, points, error, stats, ownership)) return fail(errors, error);
    // An empty result is not an error: the writing below still runs, and the status stays 0 if it
    // succeeds.
    if (points.empty()) messages << "mmvs: No point was reconstructed; the results are empty" << std::endl;

    // The results are named after the options file, e.g. "-f option.txt" gives option.ply and
    // option.patch.
    const std::string stem = fs::path(line.optionsName).stem().string();
    const std::string plyPath = (fs::path(line.outputFolder) / (stem + ".ply")).string();
    const std::string patchPath = line.patches ? (fs::path(line.outputFolder) / (stem + ".patch")).string() : "";
    // The clocks start after the paths are built, so the times cover writeMvsResults alone.
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    if (!writeMvsResults(points, plyPath, patchPath, error, line.workers)) return fail(errors, error);
    if (stats) {
      stats->writeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      stats->writeCpuSeconds = processCpuSeconds() - cpuStart;
    }
    messages << "mmvs: Wrote " << points.size() << " points to \"" << plyPath << "\"" << std::endl;
    return 0;
  } catch (const std::exception& exception) {
    return fail(errors, std::string("failed: ") + exception.what());
  }
}

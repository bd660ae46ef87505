#include "batch/MvsWorkFolders.h"

#include "batch/DensePartReading.h"
#include "batch/MvsPartPhotos.h"
#include "core/BufferedFileWriter.h"
#include "core/ClaimWaitReport.h"
#include "core/CommandRunner.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/MvsOptions.h"
#include "core/ProcessClaim.h"
#include "core/NumberParsing.h"
#include "core/ReplacingFile.h"
#include "core/SplitAtBlanks.h"
#include "core/StringConversions.h"
#include "core/SystemInfo.h"
#include "core/TaskProgress.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/PatchFileReader.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <atomic>
#include <filesystem>
#include <iomanip>
#include <locale>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

const char* const kMvsMatcherProgram = "mmvs";

namespace {

const char* const kImageList = "image_list_msfm.txt";
const char* const kFoldersAllMade = "folders_all_made";
const char* const kStarted = "Started.txt";
const char* const kDone = "Done.txt";

// A part folder is finished by its marker file (a folder of that name is no
// marker).
bool isFinishedPart(const BPath& partFolder) {
  std::error_code error;
  return fs::is_regular_file(partFolder / kDone, error);
}

void removeQuietly(const BPath& path) {
  std::error_code error;
  fs::remove(path, error);
}

// The matcher's thread count: the processors less one for the program, at
// least one.
std::string matcherThreads() {
  const unsigned processors = hardwareThreadCount();
  return std::to_string(processors > 1 ? processors - 1 : 1u);
}

std::vector<std::string> matcherCommand(const BPath& matcher, bool usePatchFile, const BPath& workFolder,
                                        const BPath& partFolder, int part) {
  const BPath folder = absolutePath(partFolder);
  std::vector<std::string> command = {pathToString(matcher),
                                      "-f",
                                      mvsOptionsFileName(part),
                                      "-i",
                                      pathToString(absolutePath(workFolder) / kImageList),
                                      "-c",
                                      pathToString(folder / "cameras.out"),
                                      "-s",
                                      pathToString(folder),
                                      "-o",
                                      pathToString(folder),
                                      "-u",
                                      matcherThreads()};
  if (usePatchFile) command.push_back("-pa");
  return command;
}

BPath patchFileOfResult(const BPath& result) { return BPath(result).replace_extension(".patch"); }

// Whether a part's result, found without its "Done.txt", is whole: its PLY
// reads as a point cloud and, in patch mode, its patch file reads with as
// many patches as the PLY has points.
bool isCompleteMvsResult(const BPath& result, bool usePatchFile) {
  const osg::ref_ptr<osg::Geode> geode = readDensePartPly(result, Eigen::Vector3d::Zero());
  const osg::Geometry* geometry = geode && geode->getNumDrawables() > 0 ? geode->getDrawable(0)->asGeometry() : nullptr;
  const osg::Array* vertices = geometry ? geometry->getVertexArray() : nullptr;
  if (!vertices) return false;
  if (!usePatchFile) return true;
  const BPath patch = patchFileOfResult(result);
  if (!pathExists(patch)) return false;
  std::vector<Eigen::Vector3d> positions;
  std::vector<float> correlation, dScale, aScale, avgScale;
  std::vector<std::vector<unsigned int>> views, badViews;
  bool colorsRead = false;
  return readPatchFile(patch, positions, nullptr, nullptr, correlation, dScale, aScale, avgScale, views, badViews,
                       colorsRead) &&
         positions.size() == vertices->getNumElements();
}

// Runs the matcher on a claimed folder; true when it ended with status 0 and
// left its result. A failed run withdraws the claim.
bool runClaimedFolder(const BPath& matcher, bool usePatchFile, const BPath& workFolder, const BPath& partFolder,
                      int part, const MvsRunnerSettings& settings) {
  const BPath result = mvsResultFile(partFolder, part);
  // What an interrupted run left: a patch file without its PLY, or a result
  // that is not whole.
  removeQuietly(patchFileOfResult(result));
  removeQuietly(result);

  // The matcher says why it failed on its standard error; what that means
  // is known only once it has ended.
  std::vector<std::string> errorLines;
  CommandRedirection redirection;
  redirection.standardErrorLines = &errorLines;
  const int status = runCommandPiped(matcherCommand(matcher, usePatchFile, workFolder, partFolder, part), redirection);
  // A damaged undistorted photo fails the matcher on every run.
  const std::vector<BPath> unreadable = status != 0 ? unreadableMvsPhotosOfPart(workFolder, part) : std::vector<BPath>();
  const bool madeAgain = !unreadable.empty() && settings.photosMadeAgain && settings.photosMadeAgain(unreadable);
  for (const std::string& line : errorLines) {
    if (madeAgain) {
      LOG_INFO(line);
    } else {
      LOG_WARN(line);
    }
  }
  bool succeeded = status == 0;
  if (madeAgain) {
    // The caller makes the photos again and says so.
  } else if (!unreadable.empty()) {
    LOG_ERROR("The dense matcher failed on " << quotedPathForLog(partFolder) << ": the undistorted photo "
                                             << quotedPathForLog(unreadable.front())
                                             << (unreadable.size() > 1
                                                     ? " and " + std::to_string(unreadable.size() - 1) + " more"
                                                     : std::string())
                                             << " can not be read whole; the dense step undistorts such photos "
                                             << "again when it runs");
  } else if (!succeeded) {
    LOG_ERROR("Error running external command. See the previous log messages for details.");
  } else if (!pathExists(result)) {
    LOG_ERROR("The dense matcher ended without writing " << quotedPathForLog(result));
    succeeded = false;
  }
  if (!succeeded) removeQuietly(partFolder / kStarted);
  return succeeded;
}

}  // namespace

BPath mvsWorkFolderRecordFile(const BPath& workFolder) { return workFolder / "made_from.txt"; }

BPath mvsPartFolder(const BPath& workFolder, int part) {
  return workFolder / ("mmvs_" + zeroPaddedString(part, 4));
}

std::string mvsOptionsFileName(int part) { return "options-" + std::to_string(part) + ".txt"; }

BPath mvsResultFile(const BPath& partFolder, int part) {
  return partFolder / ("options-" + std::to_string(part) + ".ply");
}

int countMvsPartFolders(const BPath& workFolder) {
  int count = 0;
  std::error_code error;
  while (fs::is_directory(mvsPartFolder(workFolder, count + 1), error)) ++count;
  return count;
}

bool runMvsWorkFolders(bool usePatchFile, const BPath& workFolder, std::vector<BPath>& results,
                       TaskProgress* progress) {
  return runMvsWorkFolders(usePatchFile, workFolder, results, progress, MvsRunnerSettings());
}

bool runMvsWorkFolders(bool usePatchFile, const BPath& workFolder, std::vector<BPath>& results,
                       TaskProgress* progress, const MvsRunnerSettings& settings) {
  results.clear();
  const BPath matcher = settings.matcher.empty() ? layerModelHost().binFolder() / kMvsMatcherProgram
                                                 : settings.matcher;

  while (!pathExists(workFolder / kFoldersAllMade)) {
    LOG_INFO("Waiting for main process to get to Dense point cloud stage ...");
    if (progress && progress->isCanceled()) return false;
    std::this_thread::sleep_for(settings.preparationPoll);
  }

  const int count = countMvsPartFolders(workFolder);
  LOG_INFO("Number of mvs folders = " << count);
  if (progress) progress->setMaximum(count);

  for (int part = 1;; ++part) {
    const BPath folder = mvsPartFolder(workFolder, part);
    std::error_code error;
    if (!fs::is_directory(folder, error)) return true;
    const BPath result = mvsResultFile(folder, part);
    results.push_back(result);

    // A part is finished by its "Done.txt"; a claim whose runner died on this
    // host frees it again, and so does the main machine's release on resume.
    const BPath claimFile = folder / kStarted;
    bool skip = isFinishedPart(folder);
    if (!skip) {
      ProcessClaimOwner ended;
      const ProcessClaimResult claim = takeProcessClaim(claimFile, &ended);
      if (claim == ProcessClaimResult::Failed) return false;
      if (claim == ProcessClaimResult::Claimed && ended.pid > 0)
        LOG_INFO("Taking over the claim of ended process " << ended.pid << " on " << quotedPathForLog(folder));
      skip = claim == ProcessClaimResult::Taken;
    }
    if (skip) {
      LOG_INFO("Skipping " << mvsOptionsFileName(part) << ". Already done, or being done");
    } else {
      // What writers of a run that died left in the part folder, and what
      // runs killed while they made its claim left.
      removeStaleTemporaryFiles(folder);
      removeEndedPrivateClaimFiles(folder);
      // A result without "Done.txt": the runner died between the matcher's
      // end and the marker. A whole result is kept; any other is made again.
      const bool resultKept = pathExists(result) && isCompleteMvsResult(result, usePatchFile);
      if (resultKept) {
        LOG_INFO("Keeping the result " << quotedPathForLog(result) << " of an interrupted run");
      } else if (pathExists(result)) {
        LOG_WARN("The result " << quotedPathForLog(result) << " of an interrupted run is not whole; running the "
                               << "matcher on the part again");
      }
      if (!resultKept && !runClaimedFolder(matcher, usePatchFile, workFolder, folder, part, settings)) return false;
      if (const FileWriteFailureWatch watch; !createEmptyFile(folder / kDone)) {
        LOG_ERROR("Can not create " << quotedPathForLog(folder / kDone) << writeFailureReason(watch, folder / kDone)
                                    << "; the main machine would wait for it for ever");
        return false;
      }
    }

    if (progress) {
      progress->setProgress(part);
      if (progress->isCanceled()) return false;
    }
  }
}

namespace {

struct MvsPartCount {
  int count = 0;
  int done = 0;
  std::vector<WaitedClaim> held;  // the parts without "Done.txt" that a claim holds
};

MvsPartCount countMvsParts(const BPath& workFolder) {
  MvsPartCount parts;
  std::error_code error;
  for (int part = 1;; ++part) {
    const BPath folder = mvsPartFolder(workFolder, part);
    if (!fs::is_directory(folder, error)) break;
    ++parts.count;
    if (isFinishedPart(folder)) {
      ++parts.done;
    } else if (pathExists(folder / kStarted) && !isForeignProcessClaim(folder / kStarted)) {
      parts.held.push_back({"Dense part " + folder.filename().string(), folder / kStarted, "run the part"});
    }
  }
  return parts;
}

void logMvsPartCount(const MvsPartCount& parts) {
  LOG_INFO("Wait for other machines. " << parts.done << " done of " << parts.count);
}

}  // namespace

bool waitForMvsWorkFolders(const BPath& workFolder) {
  const MvsPartCount parts = countMvsParts(workFolder);
  logMvsPartCount(parts);
  return parts.done == parts.count;
}

bool hasFreeMvsPart(const BPath& workFolder) {
  std::error_code error;
  const ProcessClaimOwner self = thisProcessClaimOwner();
  for (int part = 1;; ++part) {
    const BPath folder = mvsPartFolder(workFolder, part);
    if (!fs::is_directory(folder, error)) return false;
    if (isFinishedPart(folder)) continue;
    const BPath claim = folder / kStarted;
    // A name that holds no claim (a link, a folder) is refused, with its
    // ERROR, by the run that tries the part.
    const std::optional<ProcessClaimLook> look = lookAtProcessClaim(claim);
    if (!look) return true;
    const std::optional<ProcessClaimOwner>& owner = look->owner;
    if (owner && owner->host == self.host && !isProcessClaimOwnerRunning(*owner)) return true;
  }
}

bool waitForMvsWorkFoldersToFinish(const BPath& workFolder, TaskProgress* progress, const MvsRunnerSettings& settings,
                                   const std::function<bool()>& runFreeParts) {
  // The count is logged when it changed, the parts held by other runs when
  // they are new: a part held by a run that died on another host is named
  // with its claim instead of waited for in silence.
  ClaimWaitReport heldReport;
  int reportedDone = -1;
  for (;;) {
    const MvsPartCount parts = countMvsParts(workFolder);
    if (parts.done != reportedDone) {
      logMvsPartCount(parts);
      reportedDone = parts.done;
    }
    if (parts.done == parts.count) return true;
    heldReport.report(parts.held);
    if (progress && progress->isCanceled()) return false;
    std::this_thread::sleep_for(settings.completionPoll);
    if (progress && progress->isCanceled()) return false;
    if (runFreeParts && hasFreeMvsPart(workFolder) && !runFreeParts()) return false;
  }
}

bool isMvsWorkFolderComplete(const BPath& workFolder) {
  if (!pathExists(workFolder / kFoldersAllMade)) return false;
  const MvsPartCount parts = countMvsParts(workFolder);
  return parts.done == parts.count;
}

namespace {

const char* const kRemoving = ".removing";

// The process id in a name "<stem>.removing<pid>_<n>"; 0 for any other name.
long long removingProcessOf(const std::string& name) {
  static const std::regex pattern(R"(.+\.removing([0-9]{1,18})_[0-9]{1,18})");
  std::smatch match;
  if (!std::regex_match(name, match, pattern)) return 0;
  return std::stoll(match[1].str());
}

}  // namespace

bool removeMvsWorkFolder(const BPath& workFolder) {
  // One rename takes W away whole: removed in directory order, a kill could
  // leave a W without its record or marker but with parts of the old work,
  // which a rerun would take as done.
  static std::atomic<unsigned> counter{0};
  const std::string prefix = pathToString(workFolder) + kRemoving + std::to_string(thisProcessClaimOwner().pid) + "_";
  BPath removed;
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    removed = BPath(prefix + std::to_string(counter++));
    // An empty folder of that name would be replaced by the rename.
    if (entryExists(removed)) continue;
    error.clear();
    fs::rename(workFolder, removed, error);
    if (error != std::errc::file_exists && error != std::errc::directory_not_empty) break;
  }
  // Gone already (another run sharing the project removed it): removed.
  if (error == std::errc::no_such_file_or_directory) return true;
  if (error) {
    LOG_ERROR("Can not remove the dense work folder " << quotedPathForLog(workFolder) << ": " << error.message()
                                                      << "; delete it before the next run");
    return false;
  }
  fs::remove_all(removed, error);
  if (error && entryExists(removed))
    LOG_WARN("Can not remove " << quotedPathForLog(removed) << ": " << error.message()
                               << "; the next dense run removes it");
  LOG_INFO("Removed the dense work folder " << quotedPathForLog(workFolder));
  return true;
}

int removeAbandonedMvsWorkFolders(const BPath& mvsFolder) {
  // The private files of the work folders' claims ("<W>.started") that runs
  // killed while they made one left.
  int removed = removeEndedPrivateClaimFiles(mvsFolder);
  std::error_code error;
  const std::string host = thisProcessClaimOwner().host;
  for (fs::directory_iterator it(mvsFolder, error), end; !error && it != end; it.increment(error)) {
    const long long pid = removingProcessOf(pathToString(it->path().filename()));
    std::error_code typeError;
    if (pid <= 0 || !it->is_directory(typeError)) continue;
    // As for temporary files: a removal at work on this machine is left alone.
    ProcessClaimOwner owner;
    owner.host = host;
    owner.pid = pid;
    if (isProcessClaimOwnerRunning(owner)) continue;
    std::error_code removeError;
    fs::remove_all(it->path(), removeError);
    if (!removeError) {
      LOG_INFO("Removing " << quotedPathForLog(it->path()) << ": left by an interrupted removal");
      ++removed;
    }
  }
  return removed;
}

BPath mvsWorkFolderClaimFile(const BPath& workFolder) { return BPath(pathToString(workFolder) + ".started"); }

MvsWorkFolderClaim::MvsWorkFolderClaim(const BPath& workFolder)
    : workFolder_(workFolder), file_(mvsWorkFolderClaimFile(workFolder)) {}

MvsWorkFolderClaim::~MvsWorkFolderClaim() { release(); }

void MvsWorkFolderClaim::release() {
  if (!held_) return;
  held_ = false;
  releaseOwnProcessClaim(file_);
}

bool MvsWorkFolderClaim::acquire(TaskProgress* progress, const MvsRunnerSettings& settings) {
  return acquire(progress, settings, "The preparation of the dense work folder " + quotedPathForLog(workFolder_),
                 "prepare it");
}

bool MvsWorkFolderClaim::acquire(TaskProgress* progress, const MvsRunnerSettings& settings, const std::string& work,
                                 const std::string& freedWork) {
  if (held_) return true;
  if (std::string why; !ensureDirectoryExists(file_.parent_path(), why)) {
    LOG_ERROR("Can not create " << quotedPathForLog(file_.parent_path()) << ": " << why);
    return false;
  }
  ClaimWaitReport report;
  for (;;) {
    const ProcessClaimResult result = takeProcessClaimTellingTakeOver(file_);
    if (result == ProcessClaimResult::Failed) return false;
    if (result == ProcessClaimResult::Claimed) {
      held_ = true;
      return true;
    }
    report.report({{work, file_, freedWork}});
    if (progress && progress->isCanceled()) return false;
    std::this_thread::sleep_for(settings.completionPoll);
    if (progress && progress->isCanceled()) return false;
  }
}

int releaseAbandonedMvsClaims(const BPath& workFolder) {
  int released = 0;
  std::error_code error;
  for (int part = 1;; ++part) {
    const BPath folder = mvsPartFolder(workFolder, part);
    if (!fs::is_directory(folder, error)) break;
    const BPath claim = folder / kStarted;
    // What runs killed while they made the part's claim left beside it.
    removeEndedPrivateClaimFiles(folder);
    if (isFinishedPart(folder)) continue;
    // None, or not a claim of any run (left for the run of the part to
    // refuse); the owner from the same look.
    const std::optional<ProcessClaimLook> look = lookAtProcessClaim(claim);
    if (!look) continue;
    const std::optional<ProcessClaimOwner>& owner = look->owner;
    const ProcessClaimOwner self = thisProcessClaimOwner();
    if (owner && owner->host == self.host) {
      if (isProcessClaimOwnerRunning(*owner)) {
        LOG_INFO("Keeping the claim of running process " << owner->pid << " on " << quotedPathForLog(folder));
        continue;
      }
      // Another run of this host may take it over at this moment: only one
      // of us acts on it.
      ProcessClaimOwner ended;
      if (releaseEndedProcessClaim(claim, &ended) != EndedClaimResult::Done) continue;
      LOG_INFO("Releasing the claim of ended process " << ended.pid << " on " << quotedPathForLog(folder));
      ++released;
      continue;
    }
    if (owner) {
      LOG_WARN("Releasing the claim of " << owner->host << " (process " << owner->pid << ") on "
                                         << quotedPathForLog(folder));
    } else {
      LOG_WARN("Releasing the claim of an unknown machine on " << quotedPathForLog(folder));
    }
    fs::remove(claim, error);
    if (error) {
      LOG_ERROR("Can not release the claim " << quotedPathForLog(claim) << ": " << error.message());
      continue;
    }
    ++released;
  }
  return released;
}

std::vector<std::string> mvsOptionsLines(const MvsOptions& options, const std::vector<size_t>& imageIndices) {
  std::string images = "timages " + std::to_string(imageIndices.size());
  for (size_t index : imageIndices) images += " " + std::to_string(index);
  return {"level " + std::to_string(options.level),
          "csize " + std::to_string(options.csize),
          "threshold " + toString(options.threshold),
          "wsize " + std::to_string(options.wsize),
          "minImageNum " + std::to_string(options.minNumImages),
          "setEdge 0",
          "useBound 0",
          "useVisData 0",
          "sequence -1",
          "maxAngle " + toString(options.maxAngle),
          "quad " + toString(options.quad),
          images,
          "oimages 0"};
}

bool writeMvsOptionsFile(const BPath& path, const MvsOptions& options, const std::vector<size_t>& imageIndices) {
  BufferedFileWriter out(path);
  if (out.hasError()) {
    LOG_ERROR("Can not write " << quotedPathForLog(path));
    return false;
  }
  for (const std::string& line : mvsOptionsLines(options, imageIndices)) out << line << "\n";
  if (!out.close()) {
    LOG_ERROR("Can not write " << quotedPathForLog(path));
    return false;
  }
  return true;
}

namespace {

// The project's name of an options-file key ("minImageNum" is the project's
// "minNumImages").
std::string projectOptionName(const std::string& key) {
  return key == "minImageNum" ? "mvs.minNumImages" : "mvs." + key;
}

// The key and the rest of an options-file line ("csize", "4").
std::pair<std::string, std::string> keyAndValue(const std::string& line) {
  const std::vector<std::string> words = splitAtBlanks(line);
  if (words.empty()) return {};
  std::string value;
  for (size_t k = 1; k < words.size(); ++k) value += (k > 1 ? " " : "") + words[k];
  return {words[0], value};
}

}  // namespace

std::vector<std::string> mvsWorkFolderOptionChanges(const BPath& workFolder, const MvsOptions& options,
                                                    const std::vector<size_t>& imageIndices) {
  const std::vector<std::string> expected = mvsOptionsLines(options, imageIndices);
  std::map<std::string, std::string> wanted;
  std::vector<std::string> keys;  // in the file's order
  for (const std::string& line : expected) {
    const auto [key, value] = keyAndValue(line);
    if (key == "timages") continue;
    wanted[key] = value;
    keys.push_back(key);
  }
  std::set<size_t> wantedImages(imageIndices.begin(), imageIndices.end());

  std::vector<std::string> changes;
  std::set<std::string> named;
  std::set<size_t> images;
  bool partsLeftOut = false;
  const int count = countMvsPartFolders(workFolder);
  for (int part = 1; part <= count; ++part) {
    const BPath file = mvsPartFolder(workFolder, part) / mvsOptionsFileName(part);
    // A part without its options file holds nothing the matcher made from
    // one: its preparation did not get that far.
    std::error_code error;
    if (!fs::is_regular_file(file, error)) {
      partsLeftOut = true;
      continue;
    }
    std::vector<std::string> lines;
    if (!readLines(file, lines, true)) {
      changes.push_back("the options file " + quotedPathForLog(file) + " can not be read");
      partsLeftOut = true;
      continue;
    }
    std::map<std::string, std::string> found;
    for (const std::string& line : lines) {
      const auto [key, value] = keyAndValue(line);
      if (key == "timages") {
        const std::vector<std::string> words = splitAtBlanks(value);
        for (size_t k = 1; k < words.size(); ++k)
          if (const std::optional<int> index = parseWholeInt(words[k]); index && *index >= 0) images.insert(size_t(*index));
        continue;
      }
      if (!key.empty()) found[key] = value;
    }
    for (const std::string& key : keys) {
      const auto it = found.find(key);
      const std::string was = it == found.end() ? std::string("none") : it->second;
      if (was == wanted[key] || !named.insert(key).second) continue;
      changes.push_back(projectOptionName(key) + " " + was + ", now " + wanted[key]);
    }
  }
  // The photos of every part together: only when every part names its own.
  if (count > 0 && !partsLeftOut && images != wantedImages)
    changes.push_back("the photos of the run (" + std::to_string(images.size()) + ", now " +
                      std::to_string(wantedImages.size()) + ")");
  return changes;
}

std::vector<HeldMvsPart> mvsPartsHeldByOtherRuns(const BPath& workFolder) {
  std::vector<HeldMvsPart> held;
  const int count = countMvsPartFolders(workFolder);
  for (int part = 1; part <= count; ++part) {
    const BPath folder = mvsPartFolder(workFolder, part);
    const BPath claim = folder / kStarted;
    if (isFinishedPart(folder)) continue;
    // Holder and time from one look: a claim deleted meanwhile is not held.
    const std::optional<ProcessClaimLook> look = lookAtProcessClaim(claim);
    if (!look || !look->owner) continue;
    const ProcessClaimOwner& owner = *look->owner;
    const ProcessClaimOwnerState state = processClaimOwnerState(owner);
    if (state == ProcessClaimOwnerState::Ended) continue;
    if (isThisProcess(owner)) continue;
    held.push_back({folder, claim, owner, state, look->modifiedTime});
  }
  return held;
}

bool writeOffsetFile(const BPath& path, const Eigen::Vector3d& offset) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::setprecision(18) << offset.x() << " " << offset.y() << " " << offset.z();
  const std::string bytes = text.str();
  if (const FileWriteFailureWatch watch; !writeFileBytes(path.string(), ByteBuffer(bytes.begin(), bytes.end()))) {
    LOG_ERROR("Can not write " << quotedPathForLog(path) << writeFailureReason(watch, path));
    return false;
  }
  return true;
}

bool readOffsetFile(const BPath& path, double& x, double& y, double& z) {
  std::vector<std::string> lines;
  if (!readLines(path, lines, true)) return false;
  std::vector<std::string> tokens;
  for (const std::string& line : lines) {
    for (std::string& token : splitAtBlanks(line)) tokens.push_back(std::move(token));
    if (tokens.size() >= 3) break;
  }
  if (tokens.size() < 3) return false;
  double values[3];
  for (int i = 0; i < 3; ++i) {
    const std::optional<double> value = parseWholeDouble(tokens[size_t(i)]);
    if (!value) return false;
    values[i] = *value;
  }
  x = values[0];
  y = values[1];
  z = values[2];
  return true;
}

#include "batch/MvsWorkFolders.h"

#include "core/ProcessClaim.h"
#include "core/testing/ClaimLinkTargets.h"
#include "core/testing/EndedProcessId.h"
#include "core/CommandRunner.h"
#include "core/LogPath.h"
#include "core/MvsOptions.h"
#include "core/OptionLimits.h"
#include "core/SystemInfo.h"
#include "core/testing/FakeTaskProgress.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "core/testing/ThreadedCall.h"
#include "core/testing/WaitUntil.h"
#include "layers/tests/FakeLayerModelHost.h"

#include "MvsInputs.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// A work folder with `parts` prepared part folders and the stand-in matcher
// as "mmvs" in the bin folder.
class MvsWorkFolders : public TempFolderTest {
 protected:
  MvsWorkFolders() {
    bin = path("bin");
    fs::create_directories(bin);
    fs::create_symlink(PELIMBRA_FAKE_MMVS, bin / kMvsMatcherProgram);
    model.binFolderPath = bin;
    work = path("project with blanks") / "mvs" / "DensePointCloud";
    fs::create_directories(work);
    write("project with blanks/mvs/DensePointCloud/image_list_msfm.txt", "../../../undistorted/a.png\r\n");
    settings.preparationPoll = std::chrono::milliseconds(20);
    settings.completionPoll = std::chrono::milliseconds(20);
  }
  void makeParts(int parts, bool allMade = true) {
    for (int n = 1; n <= parts; ++n) fs::create_directories(mvsPartFolder(work, n));
    if (allMade) fs::create_directories(work / "folders_all_made");
  }
  void configure(const std::string& text) const { std::ofstream(bin / "fake_mmvs.cfg") << text; }
  BPath folder(int n) const { return mvsPartFolder(work, n); }
  bool has(int n, const char* file) const { return fs::exists(folder(n) / file); }

  // The recorded runs: per run its arguments (without the program).
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> all;
    for (const std::string& line : splitAt(readFileText(bin / "runs.txt"), '\n')) {
      std::vector<std::string> fields = splitAt(line, '\t');
      if (fields.empty()) continue;
      fields.erase(fields.begin());  // the process id
      all.push_back(fields);
    }
    return all;
  }
  // The part of each recorded run ("-f options-<n>.txt").
  std::vector<int> runParts() const {
    std::vector<int> parts;
    for (const std::vector<std::string>& run : runs()) {
      int part = 0;
      for (size_t i = 0; i + 1 < run.size(); ++i)
        if (run[i] == "-f") std::sscanf(run[i + 1].c_str(), "options-%d.txt", &part);
      parts.push_back(part);
    }
    return parts;
  }

  FakeLayerModelHost model;
  BPath bin;
  BPath work;
  MvsRunnerSettings settings;
};

TEST_F(MvsWorkFolders, RunnerCases) {
  struct Case {
    const char* name;
    int parts;
    std::set<int> finishedBefore;  // parts finished already: result and "Done.txt"
    unsigned processors;
    bool patch;
    bool preparedLate;  // "folders_all_made" appears while the runner waits
    std::vector<int> expectedRuns;
    const char* threads;
  };
  const Case cases[] = {
      {"second part done before", 3, {2}, 8, false, false, {1, 3}, "7"},
      {"patch mode on one processor", 2, {}, 1, true, false, {1, 2}, "1"},
      {"unknown processor count", 1, {}, 0, false, false, {1}, "1"},
      {"waits for the preparation", 2, {}, 4, false, true, {1, 2}, "3"},
      {"no part folder", 0, {}, 8, false, false, {}, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work);
    fs::create_directories(work);
    fs::remove(bin / "runs.txt");
    makeParts(c.parts, !c.preparedLate);
    for (int n : c.finishedBefore) {
      std::ofstream(mvsResultFile(folder(n), n)) << "ply";
      std::ofstream(folder(n) / "Done.txt");
    }
    ScopedSystemInfoOverride machine(std::nullopt, c.processors);

    LogCapture log;
    std::thread preparation;
    if (c.preparedLate) {
      // The preparation ends once the runner has waited for it twice.
      preparation = std::thread([&] {
        waitUntil([&] {
          return log.lines().filter("Waiting for main process to get to Dense point cloud stage ...").size() >= 2;
        });
        fs::create_directories(work / "folders_all_made");
      });
    }
    FakeTaskProgress progress;
    std::vector<BPath> results = {BPath("stale")};
    EXPECT_TRUE(runMvsWorkFolders(c.patch, work, results, &progress, settings));
    if (preparation.joinable()) preparation.join();

    EXPECT_EQ(runParts(), c.expectedRuns);
    ASSERT_EQ(results.size(), size_t(c.parts));
    for (int n = 1; n <= c.parts; ++n) {
      EXPECT_EQ(results[size_t(n - 1)], mvsResultFile(folder(n), n));
      const bool ran = !c.finishedBefore.count(n);
      EXPECT_TRUE(has(n, "Done.txt")) << n;
      EXPECT_EQ(has(n, "Started.txt"), ran) << n;
      EXPECT_TRUE(fs::exists(mvsResultFile(folder(n), n)));
      BPath patch = mvsResultFile(folder(n), n);
      EXPECT_EQ(fs::exists(patch.replace_extension(".patch")), ran && c.patch);
      EXPECT_EQ(log.contains(QString("INFO - Skipping options-%1.txt. Already done, or being done").arg(n)), !ran);
    }
    EXPECT_TRUE(log.contains(QString("INFO - Number of mvs folders = %1").arg(c.parts)));
    EXPECT_EQ(progress.maximum(), c.parts);
    EXPECT_EQ(progress.count(), c.parts);
    const int waits = int(log.lines().filter("Waiting for main process to get to Dense point cloud stage ...").size());
    if (c.preparedLate) {
      EXPECT_GE(waits, 2);
    } else {
      EXPECT_EQ(waits, 0);
    }

    for (const std::vector<std::string>& run : runs()) {
      ASSERT_GE(run.size(), 12u);
      int part = 0;
      std::sscanf(run[1].c_str(), "options-%d.txt", &part);
      const BPath partFolder = fs::absolute(folder(part)).lexically_normal();
      const std::vector<std::string> expected = {"-f", mvsOptionsFileName(part),
                                                 "-i", (fs::absolute(work).lexically_normal() / "image_list_msfm.txt").string(),
                                                 "-c", (partFolder / "cameras.out").string(),
                                                 "-s", partFolder.string(),
                                                 "-o", partFolder.string(),
                                                 "-u", c.threads};
      std::vector<std::string> withPatch = expected;
      if (c.patch) withPatch.push_back("-pa");
      EXPECT_EQ(run, withPatch);
    }
    EXPECT_TRUE(waitForMvsWorkFolders(work));
    EXPECT_TRUE(log.contains(QString("INFO - Wait for other machines. %1 done of %1").arg(c.parts)));
  }
}

// Parts that an interrupted run left: a result without "Done.txt" is kept
// when whole and made again otherwise; a claim whose process of this host
// has ended is taken over; claims of live processes and of other machines
// are left alone. Temporary files of killed writers go from a part taken up.
TEST_F(MvsWorkFolders, InterruptedPartsAreTakenUp) {
  struct Part {
    const char* name;
    const char* claim;   // nullptr: none; "dead", "live", "other"
    const char* result;  // nullptr: none; "whole", "broken", "ply only" (a whole PLY without its patch file)
    bool ran, done, kept;
  };
  const std::vector<Part> parts = {
      {"whole result, no marker", nullptr, "whole", false, true, true},
      {"broken result, no marker", nullptr, "broken", true, true, false},
      {"patch mode, PLY without its patch file", nullptr, "ply only", true, true, false},
      {"claim of an ended process of this host", "dead", nullptr, true, true, false},
      {"ended claim and a whole result", "dead", "whole", false, true, true},
      {"claim of a running process", "live", nullptr, false, false, false},
      {"claim of another machine", "other", "whole", false, false, false},
  };
  makeParts(int(parts.size()));
  const ProcessClaimOwner self = thisProcessClaimOwner();
  const std::string dead = "2147483000";  // no such process
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    const int n = int(i + 1);
    if (p.result) {
      // The stand-in matcher writes a whole result in patch mode.
      ASSERT_EQ(runCommand({(bin / kMvsMatcherProgram).string(), "-f", mvsOptionsFileName(n), "-o", folder(n).string(),
                            "-pa"}),
                0);
      BPath patch = mvsResultFile(folder(n), n);
      patch.replace_extension(".patch");
      if (std::string(p.result) == "broken") std::ofstream(mvsResultFile(folder(n), n)) << "ply\nformat ascii 1.0\n";
      if (std::string(p.result) == "ply only") fs::remove(patch);
    }
    if (p.claim) {
      const std::string claim = p.claim;
      const std::string host = claim == "other" ? "other-host" : self.host;
      const std::string start = claim == "dead" ? self.start + "9" : self.start;
      std::ofstream(folder(n) / "Started.txt", std::ios::binary)
          << "host " << host << "\r\npid " << self.pid << "\r\nstart " << start << "\r\n";
    }
    std::ofstream(folder(n) / ("options-" + std::to_string(n) + ".ply.tmp" + dead + "_0")) << "x";
  }
  fs::remove(bin / "runs.txt");

  LogCapture log;
  std::vector<BPath> results;
  EXPECT_TRUE(runMvsWorkFolders(true, work, results, nullptr, settings));
  const std::vector<int> ran = runParts();
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    const int n = int(i + 1);
    SCOPED_TRACE(p.name);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), n), p.ran ? 1 : 0);
    EXPECT_EQ(has(n, "Done.txt"), p.done);
    EXPECT_EQ(log.contains("INFO - Keeping the result " + QString::fromStdString(quotedPathForLog(mvsResultFile(folder(n), n))) +
                           " of an interrupted run"),
              p.kept);
    const bool takenUp = p.ran || p.kept;
    EXPECT_EQ(has(n, ("options-" + std::to_string(n) + ".ply.tmp" + dead + "_0").c_str()), !takenUp);
    if (p.done) {
      // A part taken up holds a whole result in patch mode now.
      BPath patch = mvsResultFile(folder(n), n);
      EXPECT_TRUE(fs::exists(patch.replace_extension(".patch")));
    }
  }
  EXPECT_TRUE(log.containsPart("WARN - The result "));
  EXPECT_TRUE(log.containsPart("INFO - Taking over the claim of ended process "));
  EXPECT_EQ(log.lines().filter("Skipping options-").size(), 2);
}

// The main machine's wait takes up a part whose runner of this host died
// while it waited, and then finishes.
TEST_F(MvsWorkFolders, TheWaitTakesUpAPartWhoseRunnerDied) {
  makeParts(2);
  std::ofstream(folder(1) / "Done.txt");
  const ProcessClaimOwner self = thisProcessClaimOwner();
  std::ofstream(folder(2) / "Started.txt", std::ios::binary)
      << "host " << self.host << "\r\npid " << self.pid << "\r\nstart " << self.start << "9\r\n";
  std::ofstream(mvsResultFile(folder(2), 2)) << "ply";  // cut short by the kill
  EXPECT_TRUE(hasFreeMvsPart(work));
  std::vector<BPath> results;
  int runnerCalls = 0;
  EXPECT_TRUE(waitForMvsWorkFoldersToFinish(work, nullptr, settings, [&] {
    ++runnerCalls;
    return runMvsWorkFolders(false, work, results, nullptr, settings);
  }));
  EXPECT_EQ(runnerCalls, 1);
  EXPECT_EQ(runParts(), std::vector<int>{2});
  EXPECT_TRUE(has(2, "Done.txt"));
  EXPECT_FALSE(hasFreeMvsPart(work));
}

// A part held by a run on another host that died is kept (that run may be
// alive), but the main machine's wait names it once: part, host, process,
// the claim's time and file, and that deleting the file frees it; the count
// line comes only when the count changes. Deleting the file lets the wait
// run the part.
TEST_F(MvsWorkFolders, TheWaitNamesAPartThatAnotherHostHoldsUntilItsClaimIsDeleted) {
  makeParts(2);
  std::ofstream(folder(1) / "Done.txt");
  const BPath claim = folder(2) / "Started.txt";
  std::ofstream(claim, std::ios::binary) << "host other-host\r\npid 4242\r\nstart boot 7\r\n";

  LogCapture log;
  FakeTaskProgress progress;
  std::vector<BPath> results;
  ThreadedCall wait([&] {
    return waitForMvsWorkFoldersToFinish(work, &progress, settings,
                                         [&] { return runMvsWorkFolders(false, work, results, nullptr, settings); });
  });
  const QString warning = "WARN - Dense part mmvs_0002: held by host other-host, process 4242, since ";
  ASSERT_TRUE(waitUntil([&] { return log.containsPart(warning); }));
  const int looks = progress.looks();
  ASSERT_TRUE(waitUntil([&] { return progress.looks() >= looks + 10; }));  // five more looks
  EXPECT_FALSE(wait.returned());
  const QStringList warnings = log.lines().filter(warning);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains(QString::fromStdString("(claim file " + quotedPathForLog(claim) + ")")));
  EXPECT_TRUE(warnings[0].endsWith("If that run has ended, deleting that file lets this run run the part"));
  EXPECT_EQ(log.lines().filter("Wait for other machines.").size(), 1);
  EXPECT_TRUE(log.contains("INFO - Wait for other machines. 1 done of 2"));
  EXPECT_TRUE(runParts().empty());

  fs::remove(claim);
  EXPECT_TRUE(waitUntil([&] { return wait.returned(); }));
  EXPECT_TRUE(wait.result());
  EXPECT_EQ(runParts(), std::vector<int>{2});
  EXPECT_TRUE(log.contains("INFO - Wait for other machines. 2 done of 2"));
  EXPECT_EQ(log.lines().filter(warning).size(), 1);
}

// A link under a part's claim name is no claim: a resumed main run leaves
// it, and its wait refuses it with the ERROR instead of running into it for
// ever (a link to nothing) or waiting for the process of the claim it points
// at (a link to a claim).
TEST_F(MvsWorkFolders, ALinkUnderAClaimNameIsRefusedNotWaitedFor) {
  const std::vector<ClaimLinkTarget> cases = claimLinkTargets(path("none.txt"), path("live claim.txt"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work);
    fs::create_directories(work);
    fs::remove(bin / "runs.txt");
    makeParts(2);
    std::ofstream(folder(1) / "Done.txt");
    const BPath claim = folder(2) / "Started.txt";
    fs::create_symlink(c.target, claim);

    LogCapture log;
    EXPECT_EQ(releaseAbandonedMvsClaims(work), 0);
    FakeTaskProgress progress;
    std::vector<BPath> results;
    ThreadedCall wait([&] {
      return waitForMvsWorkFoldersToFinish(work, &progress, settings,
                                           [&] { return runMvsWorkFolders(false, work, results, nullptr, settings); });
    });
    const bool returned = waitUntil([&] { return wait.returned(); });
    EXPECT_TRUE(returned);
    if (!returned) {  // ends a wait for ever, or a run into the link for ever
      progress.cancel();
      fs::remove(claim);
    }
    EXPECT_FALSE(wait.result());
    EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Can not use the claim " + quotedPathForLog(claim) +
                                                    ": not a regular file (a symbolic link); delete it to free the "
                                                    "work")));
    EXPECT_TRUE(fs::is_symlink(claim));
    EXPECT_TRUE(runParts().empty());
  }
}

TEST_F(MvsWorkFolders, WaitCountsDoneFoldersAndStopsAtTheFirstGap) {
  makeParts(3);
  fs::create_directories(folder(5));  // after a gap: not a part
  std::ofstream(folder(1) / "Done.txt");
  std::ofstream(folder(3) / "Done.txt");
  LogCapture log;
  EXPECT_FALSE(waitForMvsWorkFolders(work));
  EXPECT_TRUE(log.contains("INFO - Wait for other machines. 2 done of 3"));
  std::ofstream(folder(2) / "Done.txt");
  EXPECT_TRUE(waitForMvsWorkFolders(work));

  // The main machine's wait polls the cancel between its looks.
  fs::remove(folder(2) / "Done.txt");
  FakeTaskProgress progress;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    progress.cancel();
  });
  EXPECT_FALSE(waitForMvsWorkFoldersToFinish(work, &progress, settings));
  canceller.join();
  std::ofstream(folder(2) / "Done.txt");
  EXPECT_TRUE(waitForMvsWorkFoldersToFinish(work, nullptr, settings));
}

TEST_F(MvsWorkFolders, CancelStopsAfterTheFolderThatRunsAndWhileWaiting) {
  makeParts(3);
  FakeTaskProgress progress;
  progress.cancelAt = 1;  // cancelled once the first folder is counted
  std::vector<BPath> results;
  EXPECT_FALSE(runMvsWorkFolders(false, work, results, &progress, settings));
  EXPECT_EQ(runParts(), std::vector<int>{1});
  EXPECT_TRUE(has(1, "Done.txt"));
  EXPECT_FALSE(has(2, "Started.txt"));

  fs::remove_all(work / "folders_all_made");
  FakeTaskProgress cancelled;
  cancelled.cancel();
  EXPECT_FALSE(runMvsWorkFolders(false, work, results, &cancelled, settings));
}

TEST_F(MvsWorkFolders, FailingRunsWithdrawTheClaimAndStop) {
  struct Case {
    const char* config;
    const char* error;
    const char* reason;  // the matcher's own line, logged before the error; none when it gives none
  };
  const Case cases[] = {
      {"fail 2", "ERROR - Error running external command. See the previous log messages for details.",
       "WARN - fake_mmvs: failing on part 2 as asked"},
      {"noresult 2", "ERROR - The dense matcher ended without writing ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    fs::remove_all(work);
    fs::remove(bin / "runs.txt");
    makeParts(3);
    configure(c.config);
    LogCapture log;
    std::vector<BPath> results;
    EXPECT_FALSE(runMvsWorkFolders(true, work, results, nullptr, settings));
    const QStringList lines = log.lines();
    const auto error = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(c.error); });
    ASSERT_NE(error, lines.end());
    if (c.reason) {
      EXPECT_NE(std::find(lines.begin(), error, c.reason), error);
    }
    EXPECT_EQ(runParts(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(has(1, "Done.txt"));
    EXPECT_FALSE(has(2, "Started.txt"));
    EXPECT_FALSE(has(2, "Done.txt"));
    EXPECT_FALSE(has(3, "Started.txt"));
  }

  // A "Done.txt" that cannot be created: the main machine would wait for ever.
  fs::remove_all(work);
  makeParts(1);
  configure("");
  fs::create_directories(folder(1) / "Done.txt" / "blocker");
  LogCapture log;
  std::vector<BPath> results;
  EXPECT_FALSE(runMvsWorkFolders(false, work, results, nullptr, settings));
  EXPECT_TRUE(log.containsPart("ERROR - Can not create "));
}

// A matcher that fails on a part whose undistorted photo cannot be read
// whole: a caller that makes such photos again (the dense step) gets them,
// and the run ends without an ERROR, the matcher's own line at INFO; any
// other run (a helper on another machine, or a caller that does not take
// them) ends at ERROR naming the photo and the part.
TEST_F(MvsWorkFolders, AFailureOnAnUnreadablePhotoIsLeftToTheCallerThatMakesItAgain) {
  struct Case {
    const char* name;
    std::optional<bool> takes;  // the caller's answer; none: no caller takes photos
  };
  const Case cases[] = {{"the dense step", true}, {"a caller that declines", false}, {"a helper", std::nullopt}};
  const BPath photo = path("project with blanks") / "undistorted" / "a.png";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work / "mmvs_0001");
    fs::remove(bin / "runs.txt");
    makeParts(1);
    write("project with blanks/mvs/DensePointCloud/mmvs_0001/options-1.txt", "timages 1 0\r\n");
    fs::create_directories(photo.parent_path());
    std::ofstream(photo, std::ios::binary) << "cut short";
    configure("fail 1");
    std::vector<BPath> handed;
    MvsRunnerSettings runSettings = settings;
    if (c.takes) {
      runSettings.photosMadeAgain = [&handed, &c](const std::vector<BPath>& photos) {
        handed = photos;
        return *c.takes;
      };
    }
    LogCapture log;
    std::vector<BPath> results;
    EXPECT_FALSE(runMvsWorkFolders(false, work, results, nullptr, runSettings));
    EXPECT_EQ(handed, c.takes ? std::vector<BPath>{photo.lexically_normal()} : std::vector<BPath>{});
    if (c.takes == true) {
      EXPECT_TRUE(log.lines().filter(QRegularExpression("^(WARN|ERROR) - ")).isEmpty())
          << log.lines().join("\n").toStdString();
      EXPECT_TRUE(log.contains("INFO - fake_mmvs: failing on part 1 as asked"));
    } else {
      EXPECT_TRUE(log.contains("WARN - fake_mmvs: failing on part 1 as asked"));
      EXPECT_EQ(log.lines().filter("ERROR - ").join("\n").toStdString(),
                "ERROR - The dense matcher failed on \"" + folder(1).string() + "\": the undistorted photo \"" +
                    photo.lexically_normal().string() +
                    "\" can not be read whole; the dense step undistorts such photos again when it runs");
    }
    EXPECT_FALSE(has(1, "Started.txt"));
    EXPECT_FALSE(has(1, "Done.txt"));
  }
}

// The option table admits only what the matcher takes: each value the table
// admits, written into a part's options file, is read by the matcher, and
// each value the matcher refuses the table refuses (the matcher is the
// stricter where the file's six digits round a value onto its limit).
TEST_F(MvsWorkFolders, TheOptionTableAdmitsOnlyWhatTheMatcherTakes) {
  struct Case {
    const char* key;
    double value;
    bool admitted;
  };
  const Case cases[] = {
      {"level", 0, true},           {"level", 16, true},          {"level", 17, false},
      {"csize", 0, false},          {"csize", 1, true},           {"csize", 1048576, true},
      {"csize", 1048577, false},    {"threshold", -1, true},      {"threshold", 1, true},
      {"threshold", 1.0001, false}, {"threshold", -1.0001, false}, {"wsize", 2, false},
      {"wsize", 3, true},           {"wsize", 4, false},          {"wsize", 5, true},
      {"wsize", 30, false},         {"wsize", 31, true},          {"wsize", 33, false},
      {"minNumImages", 1, false},   {"minNumImages", 2, true},    {"minNumImages", 1048576, true},
      {"minNumImages", 1048577, false}, {"maxAngle", 0, true},    {"maxAngle", 179, true},
      {"maxAngle", 179.9999, false}, {"maxAngle", 180, false},    {"quad", 0, false},
      {"quad", 1e-9, true},         {"quad", 1048576, true},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.key) + " " + std::to_string(c.value);
    SCOPED_TRACE(name);
    MvsOptions options;
    const std::string key = c.key;
    if (key == "level") options.level = uint64_t(c.value);
    if (key == "csize") options.csize = uint64_t(c.value);
    if (key == "threshold") options.threshold = c.value;
    if (key == "wsize") options.wsize = uint64_t(c.value);
    if (key == "minNumImages") options.minNumImages = uint64_t(c.value);
    if (key == "maxAngle") options.maxAngle = c.value;
    if (key == "quad") options.quad = c.value;
    LogCapture log;
    const bool admitted = stepAdmitsOption("mvs", c.key, c.value);
    EXPECT_EQ(admitted, c.admitted);
    const BPath file = path("options-1.txt");
    ASSERT_TRUE(writeMvsOptionsFile(file, options, {0, 1}));
    MmvsOptions read;
    std::string error;
    const bool taken = readMvsOptions(file.string(), read, error);
    if (admitted) {
      EXPECT_TRUE(taken) << error;
    }
    if (!taken) {
      EXPECT_FALSE(admitted) << error;
    }
  }
}

TEST_F(MvsWorkFolders, OptionsFile) {
  MvsOptions options;
  ASSERT_TRUE(writeMvsOptionsFile(path("options-3.txt"), options, {0, 4, 7}));
  EXPECT_EQ(readFileText(path("options-3.txt")),
            "level 2\r\ncsize 4\r\nthreshold 0.7\r\nwsize 7\r\nminImageNum 2\r\nsetEdge 0\r\nuseBound 0\r\n"
            "useVisData 0\r\nsequence -1\r\nmaxAngle 8\r\nquad 4\r\ntimages 3 0 4 7\r\noimages 0\r\n");

  options.level = 1;
  options.threshold = 0.65;
  options.maxAngle = 12.5;
  options.quad = 2.5;
  ASSERT_TRUE(writeMvsOptionsFile(path("options-1.txt"), options, {}));
  const std::string text = readFileText(path("options-1.txt"));
  EXPECT_NE(text.find("level 1\r\n"), std::string::npos);
  EXPECT_NE(text.find("threshold 0.65\r\n"), std::string::npos);
  EXPECT_NE(text.find("maxAngle 12.5\r\nquad 2.5\r\ntimages 0\r\noimages 0\r\n"), std::string::npos);

  LogCapture log;
  EXPECT_FALSE(writeMvsOptionsFile(path("missing") / "options-1.txt", options, {1}));
  EXPECT_TRUE(log.containsPart("ERROR - Can not write "));
}

TEST_F(MvsWorkFolders, OffsetFile) {
  ASSERT_TRUE(writeOffsetFile(path("offset.txt"), Eigen::Vector3d(1234567.123456789, -0.5, 3)));
  EXPECT_EQ(readFileText(path("offset.txt")), "1234567.12345678895 -0.5 3");
  double x = 0, y = 0, z = 0;
  ASSERT_TRUE(readOffsetFile(path("offset.txt"), x, y, z));
  EXPECT_EQ(x, 1234567.123456789);
  EXPECT_EQ(y, -0.5);
  EXPECT_EQ(z, 3);

  struct Case {
    const char* text;
    bool readable;
  };
  const Case cases[] = {
      {"1 2 3", true},     {"1\r\n2\r\n3\r\n", true}, {"  1\t2  3 4", true}, {"1e3 -2.5e-1 0", true},
      {"1 2", false},      {"1 2 x", false},          {"", false},           {"1,5 2 3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write("o.txt", c.text);
    double a = 7, b = 8, d = 9;
    EXPECT_EQ(readOffsetFile(path("o.txt"), a, b, d), c.readable);
    if (!c.readable) {
      EXPECT_EQ(Eigen::Vector3d(a, b, d), Eigen::Vector3d(7, 8, 9));
    }
  }
  double a = 7, b = 8, d = 9;
  EXPECT_FALSE(readOffsetFile(path("none.txt"), a, b, d));
  EXPECT_EQ(a, 7);
}

TEST_F(MvsWorkFolders, TwoRunnerProcessesRunEveryPartOnce) {
  makeParts(6);
  configure("sleep 60");
  int status[2] = {-1, -1};
  std::thread first([&] { status[0] = runCommand({PELIMBRA_MVS_RUNNER, work.string(), (bin / "mmvs").string()}); });
  std::thread second([&] { status[1] = runCommand({PELIMBRA_MVS_RUNNER, work.string(), (bin / "mmvs").string()}); });
  first.join();
  second.join();
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(status[1], 0);
  std::vector<int> parts = runParts();
  std::sort(parts.begin(), parts.end());
  EXPECT_EQ(parts, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  std::set<std::string> runners;
  for (const std::string& line : splitAt(readFileText(bin / "runs.txt"), '\n'))
    if (!line.empty()) runners.insert(splitAt(line, '\t').front());
  EXPECT_EQ(runners.size(), 6u);  // one matcher process per part
  for (int n = 1; n <= 6; ++n) EXPECT_TRUE(has(n, "Done.txt")) << n;
  EXPECT_TRUE(waitForMvsWorkFolders(work));
}

// The removal takes the work folder away in one rename, then removes the
// renamed folder: nothing is left. What a removal killed half-way left (a
// renamed folder, whole or in part) is removed by the next run when its
// process has ended, and only then; nothing else beside the work folder is
// touched.
TEST_F(MvsWorkFolders, RemovalLeavesNoFolderThatReadsAsTheWorkFolder) {
  makeParts(2);
  write("project with blanks/mvs/DensePointCloud/made_from.txt", "cameras: 0123456789abcdef\r\n");
  write("project with blanks/mvs/DensePointCloud/mmvs_0001/Done.txt", "");
  const BPath mvs = work.parent_path();
  {
    LogCapture log;
    ASSERT_TRUE(removeMvsWorkFolder(work));
    EXPECT_EQ(log.lines().join("\n").toStdString(), "INFO - Removed the dense work folder " + quotedPathForLog(work));
    EXPECT_TRUE(fs::is_empty(mvs));
  }
  {
    // Already gone (another run removed it): removed, nothing to say.
    LogCapture log;
    EXPECT_TRUE(removeMvsWorkFolder(work));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
    EXPECT_TRUE(removeMvsWorkFolder(path("no such project") / "mvs" / "DensePointCloud"));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
  }

  struct Entry {
    std::string name;
    bool folder;
    bool removed;
  };
  const std::string ended = std::to_string(endedProcessId());
  const std::string running = std::to_string(getpid());
  const Entry entries[] = {
      {"DensePointCloud.removing" + ended + "_0", true, true},
      {"Dense2.removing" + ended + "_7", true, true},
      {"DensePointCloud.removing" + running + "_1", true, false},  // a removal at work
      {"DensePointCloud", true, false},
      {"DensePointCloud.started", false, false},
      {"Dense3.removing" + ended + "_0", false, false},  // a file: no work folder was renamed to it
      {"Dense4.removing" + ended, true, false},
      {"MvsTiles", true, false},
  };
  for (const Entry& entry : entries) {
    if (entry.folder) {
      fs::create_directories(mvs / entry.name / "mmvs_0001");
      std::ofstream(mvs / entry.name / "mmvs_0001" / "Done.txt");
    } else {
      std::ofstream(mvs / entry.name) << "x";
    }
  }
  LogCapture log;
  EXPECT_EQ(removeAbandonedMvsWorkFolders(mvs), 2);
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(fs::exists(mvs / entry.name), !entry.removed);
    EXPECT_EQ(log.contains(QString::fromStdString("INFO - Removing " + quotedPathForLog(mvs / entry.name) +
                                                  ": left by an interrupted removal")),
              entry.removed);
  }
  EXPECT_EQ(removeAbandonedMvsWorkFolders(path("no such folder")), 0);
}

TEST_F(MvsWorkFolders, ResumedRunReleasesDeadClaimsNotLiveOnes) {
  makeParts(5);
  const ProcessClaimOwner self = thisProcessClaimOwner();
  auto writeClaim = [&](int n, const std::string& host, long long pid, const std::string& start) {
    std::ofstream(folder(n) / "Started.txt", std::ios::binary)
        << "host " << host << "\r\npid " << pid << "\r\nstart " << start << "\r\n";
  };
  writeClaim(1, self.host, self.pid, self.start + "9");  // this host, its process gone (id reused)
  writeClaim(2, self.host, self.pid, self.start);        // this host, still running
  writeClaim(3, "other-host", 4242, "boot 7");           // another machine
  writeClaim(4, "other-host", 4242, "boot 7");           // finished there
  std::ofstream(folder(4) / "Done.txt");
  std::ofstream(mvsResultFile(folder(4), 4)) << "ply";
  std::ofstream(folder(5) / "Started.txt");  // a claim that names nobody

  LogCapture log;
  EXPECT_EQ(releaseAbandonedMvsClaims(work), 3);
  EXPECT_FALSE(has(1, "Started.txt"));
  EXPECT_TRUE(has(2, "Started.txt"));
  EXPECT_FALSE(has(3, "Started.txt"));
  EXPECT_TRUE(has(4, "Started.txt"));
  EXPECT_FALSE(has(5, "Started.txt"));
  EXPECT_TRUE(log.containsPart("WARN - Releasing the claim of other-host (process 4242) on "));
  EXPECT_TRUE(log.containsPart("WARN - Releasing the claim of an unknown machine on "));
  EXPECT_TRUE(log.containsPart("INFO - Keeping the claim of running process "));
  EXPECT_FALSE(log.containsPart("WARN - Releasing the claim of " + QString::fromStdString(self.host)));

  // The runner then does the released folders only.
  std::vector<BPath> results;
  EXPECT_TRUE(runMvsWorkFolders(false, work, results, nullptr, settings));
  EXPECT_EQ(runParts(), (std::vector<int>{1, 3, 5}));
  EXPECT_FALSE(has(2, "Done.txt"));
  EXPECT_FALSE(waitForMvsWorkFolders(work));
}

// A run killed right after it made the private file of a claim leaves it
// empty: beside the work folder (its preparation's claim) and in a part
// folder (the part's claim), done or not, the next run removes those of
// ended processes; those that may be at work stay.
TEST_F(MvsWorkFolders, PrivateClaimFilesOfEndedRunsAreRemoved) {
  makeParts(2);
  std::ofstream(folder(1) / "Done.txt");
  const BPath mvs = work.parent_path();
  const std::string ended = std::to_string(endedProcessId());
  const std::string running = std::to_string(getpid());
  const auto leftover = [&](const BPath& file) {
    std::ofstream(file, std::ios::binary).flush();
    const std::time_t old = std::time(nullptr) - std::time_t(kPrivateClaimFileGrace.count()) - 60;
    const struct timespec times[2] = {{old, 0}, {old, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    return file;
  };
  const BPath left[] = {leftover(mvs / (".DensePointCloud.started.claim" + ended + "_0")),
                        leftover(folder(1) / (".Started.txt.claim" + ended + "_1")),
                        leftover(folder(2) / (".Started.txt.claim" + ended + "_2"))};
  const BPath atWork[] = {leftover(mvs / (".DensePointCloud.started.claim" + running + "_3")),
                          leftover(folder(2) / (".Started.txt.claim" + running + "_4"))};
  LogCapture log;
  EXPECT_EQ(removeAbandonedMvsWorkFolders(mvs), 1);
  EXPECT_FALSE(fs::exists(left[0]));
  EXPECT_TRUE(fs::exists(left[1]));
  EXPECT_EQ(releaseAbandonedMvsClaims(work), 0);
  for (const BPath& file : left) {
    EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(log.contains(QString::fromStdString("INFO - Removing " + quotedPathForLog(file) +
                                                    ": left by ended process " + ended)));
  }
  for (const BPath& file : atWork) EXPECT_TRUE(fs::exists(file)) << file;
}

}  // namespace

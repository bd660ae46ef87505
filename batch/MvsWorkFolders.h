#pragma once
// The dense work folder W (mvs / stem of the dense point cloud file), shared
// by every machine that opens the project folder, and the routines that
// prepare, run and wait for its part folders.
//
//   W.started                 beside W: the claim on preparing W (MvsWorkFolderClaim)
//   W.removing<pid>_<n>       beside W: a W being removed (removeMvsWorkFolder)
//   W/image_list_msfm.txt     the undistorted photos of the estimated cameras
//   W/folders_all_made/       the main machine finished preparing the parts
//   W/made_from.txt           what the parts were made from (core/MadeFrom.h:
//                             "cameras", "offset", "undistorted photos"),
//                             written by the main run when it makes W
//   W/mmvs_0001/ ...          one folder per part, numbered from 1:
//     options-<n>.txt         the matcher's options (writeMvsOptionsFile)
//     offset.txt              the part's centroid, scene coordinates
//     cameras.out             the cameras, shifted by minus the centroid
//     Started.txt             the claim (core/ProcessClaim.h)
//     Done.txt                the matcher ran to its end on the folder
//     options-<n>.ply/.patch  the matcher's results, in the shifted frame
// Text files end their lines with CR LF; numbers are written by the "C" rules.
//
// The runner may run on several machines at once: a folder is taken by the
// exclusive creation of its claim, so each folder is run once; the main
// machine waits until every folder holds "Done.txt" before it reads them.

#include "core/BPath.h"
#include "core/ProcessClaim.h"

#include <Eigen/Core>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TaskProgress;
struct MvsOptions;

// The dense matcher's file name in the program's bin folder.
extern const char* const kMvsMatcherProgram;  // "mmvs"

// W / "made_from.txt".
BPath mvsWorkFolderRecordFile(const BPath& workFolder);
// W / "mmvs_%04d".
BPath mvsPartFolder(const BPath& workFolder, int part);
// "options-<part>.txt".
std::string mvsOptionsFileName(int part);
// The matcher's point file of a part: partFolder / "options-<part>.ply".
BPath mvsResultFile(const BPath& partFolder, int part);
// The number of consecutive part folders mmvs_0001, mmvs_0002, ... that exist.
int countMvsPartFolders(const BPath& workFolder);

// What the runner and the main machine's wait may be given in place of the
// program's own: the matcher program and the pauses between polls.
struct MvsRunnerSettings {
  BPath matcher;  // empty: the bin folder's kMvsMatcherProgram
  std::chrono::milliseconds preparationPoll{10000};
  std::chrono::milliseconds completionPoll{5000};
  // Set by a caller that makes undistorted photos again (the dense step):
  // a matcher that fails on a part with photos that cannot be read whole
  // hands them here; when it returns true (they will be made again) the
  // run ends without an ERROR, the matcher's own lines logged at INFO, and
  // the caller says what it does.
  std::function<bool(const std::vector<BPath>& unreadablePhotos)> photosMadeAgain;
};

// Claims and runs free part folders until none is left: for every part
// folder in order, its result file is appended to `results` (emptied
// first); a folder with "Done.txt", or with a claim that is not of a process
// of this host that has ended, is skipped ("Skipping options-<n>.txt.
// Already done, or being done"); a claim of an ended process of this host is
// taken over (takeProcessClaim: of several runs, one wins it; INFO "Taking
// over the claim of ended process <pid> on <folder>"). A folder claimed here first loses the temporary files that
// killed writers left in it, and the private claim files of ended runs
// (removeEndedPrivateClaimFiles). A result found there without "Done.txt" (its
// runner died after the matcher) is kept when whole (its PLY reads, and in
// patch mode its patch file with as many patches; INFO "Keeping the result
// ..."), else removed (WARN) and made again. Otherwise the matcher runs with
//   -f options-<n>.txt -i W/image_list_msfm.txt -c F/cameras.out -s F -o F
//   -u <processors - 1, at least 1> [-pa with usePatchFile]
// and "Done.txt" is written; the matcher's standard error lines are logged
// at WARN once it has ended. Before W/"folders_all_made" exists it waits,
// logging "Waiting for main process to get to Dense point cloud stage ..."
// every preparationPoll. True when every folder was skipped or run; false
// when a run failed (non-zero exit, or no result file written: ERROR, the
// claim withdrawn; a non-zero exit on a part with undistorted photos that
// cannot be read whole names the first of them and the dense step, which
// makes them again, unless settings.photosMadeAgain takes them), a claim or "Done.txt" could not be created (ERROR; also
// when something other than a regular file stands under the claim's name), or
// the progress reports a cancel (tested after each folder and while
// waiting; a running matcher is not interrupted).
bool runMvsWorkFolders(bool usePatchFile, const BPath& workFolder, std::vector<BPath>& results,
                       TaskProgress* progress);
bool runMvsWorkFolders(bool usePatchFile, const BPath& workFolder, std::vector<BPath>& results,
                       TaskProgress* progress, const MvsRunnerSettings& settings);

// INFO "Wait for other machines. <done> done of <count>"; true when every
// part folder holds "Done.txt" (so also when there is none).
bool waitForMvsWorkFolders(const BPath& workFolder);

// Whether a part folder without "Done.txt" is free to be run: it has no
// claim, or a claim of this host whose process has ended, or something other
// than a regular file under the claim's name (which the run then refuses).
bool hasFreeMvsPart(const BPath& workFolder);

// The main machine's wait: looks at the part folders every completionPoll
// until every one holds "Done.txt" (true), or until the progress reports a
// cancel (false). Its INFO "Wait for other machines. <done> done of
// <count>" is logged at the first look and whenever the count changed; each
// part held by a claim that was not named before with that holder gets its
// line (ClaimWaitReport, work "Dense part mmvs_<n>": a WARN, saying that
// deleting the claim file lets this run run the part, for a claim of another
// host, which the wait keeps). Between the looks, when a part has become free
// (hasFreeMvsPart: a runner of this host died), `runFreeParts` (when given)
// runs it; its false ends the wait with false.
bool waitForMvsWorkFoldersToFinish(const BPath& workFolder, TaskProgress* progress,
                                   const MvsRunnerSettings& settings = {},
                                   const std::function<bool()>& runFreeParts = {});

// A resumed main run: for every part folder with a claim but no "Done.txt",
// the claim is deleted unless it names a process of this host that still
// runs (a claim of an ended process of this host through
// releaseEndedProcessClaim, so that one another run takes over meanwhile is
// kept). Claims of other hosts are released with WARN "Releasing the claim of
// <host> (process <pid>) on <folder>"; claims whose owner cannot be read
// likewise, naming no host. What is not a regular file under a claim's name
// stays, for the run of the part to refuse. Every part folder, done or not,
// loses the private claim files of ended runs (removeEndedPrivateClaimFiles).
// Returns the number of claims released.
int releaseAbandonedMvsClaims(const BPath& workFolder);

// Whether the work folder's run got to its end: "folders_all_made" exists and
// every part folder holds "Done.txt". Quiet; false when W does not exist.
bool isMvsWorkFolderComplete(const BPath& workFolder);

// Takes the work folder off the disk, so that nothing in it counts as done:
// W is first renamed, in one step, to "<W>.removing<pid>_<n>" beside it (a
// name no run takes for a work folder), then that folder is removed with
// everything in it. A kill at any point leaves either W as it was or no W
// (a runner starting meanwhile waits for the next preparation), never a W
// that lost its record but kept parts. A W that is not there (removed by
// another run meanwhile) counts as removed: true, nothing logged. False,
// after an ERROR "Can not remove the dense work folder <W>: <reason>; delete
// it before the next run", when W could not be renamed; a renamed folder
// that could not be removed whole is left for removeAbandonedMvsWorkFolders
// (WARN naming it).
bool removeMvsWorkFolder(const BPath& workFolder);

// Removes what removals killed half-way left directly in `mvsFolder`: the
// folders named as removeMvsWorkFolder renames W whose process does not run
// on this machine (INFO "Removing <path>: left by an interrupted removal"),
// and the private files of the work folders' claims that runs killed while
// they made one left (removeEndedPrivateClaimFiles, INFO "Removing <path>:
// left by ended process <pid>"). Returns the number removed; quiet when there
// is none; never throws.
int removeAbandonedMvsWorkFolders(const BPath& mvsFolder);

// The claim on preparing W: "<W>.started" beside W (mvs / "<stem>.started"),
// a claim of core/ProcessClaim.h. Of several runs on one project (machines,
// processes) that start the dense step together, the one holding it decides
// whether W is of other inputs or options, removes it, makes it again with
// its record and image list and prepares its parts (or releases their
// abandoned claims); the others wait for it, then find W made from their
// own inputs and run its free parts, waiting for those another run holds.
BPath mvsWorkFolderClaimFile(const BPath& workFolder);

class MvsWorkFolderClaim {
 public:
  explicit MvsWorkFolderClaim(const BPath& workFolder);
  // Releases the claim when this run holds it: the file is deleted while it
  // names this process.
  ~MvsWorkFolderClaim();
  MvsWorkFolderClaim(const MvsWorkFolderClaim&) = delete;
  MvsWorkFolderClaim& operator=(const MvsWorkFolderClaim&) = delete;

  // Takes the claim: a free one at once, quietly; one of an ended process of
  // this host is taken over (INFO "Taking over the claim of ended process
  // <pid> on <file>"); while another run holds it, looks again every
  // settings.completionPoll, naming the holder as ClaimWaitReport does (work
  // "The preparation of the dense work folder <W>", "prepare it"). True
  // when this run holds it; false when the progress reports a cancel or the
  // claim cannot be made (ERROR).
  bool acquire(TaskProgress* progress, const MvsRunnerSettings& settings);
  // The same for other work under this claim (the write of the cloud of the
  // folder's stem, batch/DensePointCloud.h): the wait names `work` and
  // `freedWork` in their place.
  bool acquire(TaskProgress* progress, const MvsRunnerSettings& settings, const std::string& work,
               const std::string& freedWork);
  // Releases it now (as the destructor does).
  void release();

 private:
  BPath workFolder_;
  BPath file_;
  bool held_ = false;
};

// The matcher's options file of one part, thirteen lines (CR LF):
// "level", "csize", "threshold", "wsize", "minImageNum" (from `options`),
// "setEdge 0", "useBound 0", "useVisData 0", "sequence -1", "maxAngle",
// "quad", "timages <count> <indices...>", "oimages 0". Doubles in the
// stream's default form (0.7, 8). False when the file cannot be written (an
// earlier file then stays as it was). mvsOptionsLines gives the lines
// without their ends.
std::vector<std::string> mvsOptionsLines(const MvsOptions& options, const std::vector<size_t>& imageIndices);
bool writeMvsOptionsFile(const BPath& path, const MvsOptions& options, const std::vector<size_t>& imageIndices);

// How the work of the part folders differs from what a run with `options`
// over the photos `imageIndices` (image-list numbers) would make: for each
// option whose value in some part's options file differs from the one these
// options write, "<project name> <value in the file>, now <value>" (once per
// option, by its project name: "mvs.csize 4, now 8", "mvs.minNumImages 3, now
// 2"); "the photos of the run (<n>, now <m>)" when the parts' references
// together are not these photos (looked at when every part has its
// options file); a part whose options file cannot be read
// is named with its file (one without an options file, a regular file, is
// left out: its preparation did not get that far). Empty when every part
// was made with these options (so also when there is no part folder).
// Quiet; reads the options files.
std::vector<std::string> mvsWorkFolderOptionChanges(const BPath& workFolder, const MvsOptions& options,
                                                    const std::vector<size_t>& imageIndices);

// A part without "Done.txt" whose claim names another run that may still be
// working on it: a process of another host, or a process of this host (not
// this one) that runs or whose state cannot be read. Claims of ended
// processes of this host, claims that name no owner and what is not a
// regular file under a claim's name are left out.
struct HeldMvsPart {
  BPath partFolder;
  BPath claimFile;
  ProcessClaimOwner owner;
  ProcessClaimOwnerState state = ProcessClaimOwnerState::OtherHost;
  std::optional<std::time_t> claimedAt;  // the claim file's modification time, read with its owner
};
// Those parts, in part order. Quiet; reads the claims.
std::vector<HeldMvsPart> mvsPartsHeldByOtherRuns(const BPath& workFolder);

// "offset.txt": x, y and z with 18 significant digits, single blanks, no line
// end. False when it cannot be written.
bool writeOffsetFile(const BPath& path, const Eigen::Vector3d& offset);
// Three whitespace-separated numbers. False, the values unchanged, when the
// file cannot be opened or does not start with three numbers.
bool readOffsetFile(const BPath& path, double& x, double& y, double& z);

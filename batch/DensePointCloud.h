#pragma once
// Step 2 of the dense steps: the body that turns the scene and the
// undistorted photos into the batch's dense point cloud.
//
// runDensePointCloud takes, in this order, the first of:
//   - the tiles shortcut: mvs/"MvsTiles" exists: every ".ply" below it (any
//     case) is appended to the dense layer ("DensePointCloud tile layer");
//     nothing is saved, and the run ends without a file (the project keeps
//     its dense file); no point in any tile: ERROR, false;
//   - the sparse shortcut (`useSparse`): the tie points become the dense
//     layer, saved as PLY; a scene without tie points: ERROR, false, the
//     layer untouched;
//   - the matcher: the dense work folder W = mvs / the run's file's stem is
//     prepared once (the image list; the estimated cameras, or the selected
//     ones, partitioned by gpmetis into parts of about 20; per part its
//     options, "offset.txt" and "cameras.out"; then "folders_all_made"), or on
//     a resumed run the abandoned claims are released. A W whose parts were
//     made with other options or photos than the run's
//     (mvsWorkFolderOptionChanges: the options changed since a run was
//     killed or failed) is removed and prepared again, after a WARN "The
//     dense work folder <W> was made with other options than this run's
//     (<changes>): starting it again"; while another run holds one of its
//     parts (mvsPartsHeldByOtherRuns) the run refuses at ERROR naming the
//     changes, the part, its holder and its claim, and W stays; this machine runs free
//     parts (batch/MvsWorkFolders.h), waits for the other machines, reads
//     every part with its offset (patch files when `usePatchFile` and the
//     first part has one, else the PLY files), smooths it with
//     `useNoiseReduction`, and saves it under the run's file with the world
//     offset.
// Made from today's inputs: W holds the record of what its parts were made
// from (mvsWorkFolderRecordFile: denseWorkInputs), written when W is made
// (or, for a W of an older run without one, when a run resumes it). A W
// whose record differs from today's (a bundle adjustment, a transform, an
// alignment, a cleaning or a revert moved the cameras, the offset changed,
// the intrinsics or photo files the undistortion works from changed),
// finished or not, is started again
// like one of other options: WARN "The dense work folder <W> was made from
// other <cameras, offset and undistorted photos> than this run's[ and with
// other options (<changes>)]: starting it again", or, while another run
// holds a part, ERROR "The dense work folder <W> was made from other ...
// than this run's ... and its part <P> is held by ...: nothing was made. Run
// the step under another name, or with the scene and options of that run;
// if that run has ended, delete its claim files first". A W without a
// record is resumed as it is; one whose record can not be read is "made from
// unknown inputs (its record <R> can not be read)".
// Runs sharing the project take turns from that decision to the last part
// folder prepared: each holds the claim of W (MvsWorkFolderClaim,
// batch/MvsWorkFolders.h) meanwhile, so that one removes and prepares W
// again and the others find it made from their inputs and share its parts
// (waiting for those another run holds). A W is removed by one rename
// first (removeMvsWorkFolder), so that a kill never leaves one that lost
// its record but kept old parts; a run first removes the renamed folders
// that killed removals left (removeAbandonedMvsWorkFolders).
// The cloud written gets its record beside it (densePointCloudRecordFile:
// denseCloudInputs): before the cloud is written, one that also holds
// "unfinished" (MadeFrom::unfinished), after it today's (a record that
// cannot be written fails the run, ERROR naming it), so that a run killed
// in between leaves a cloud that is made again. A run over a cloud file
// (".ply" or ".patch" of the run's file) whose record differs from today's
// says so once: WARN "The dense point cloud <file> was made from other
// <inputs> than this run's: making it again", or, for a record that is
// unfinished, cannot be read or was written before records held the tie
// points, WARN "The dense point cloud <file> is not used
// (<recordFaultText>): making it again" (W's own restart is then told
// at INFO). Batch::densePointCloudChanges compares the project's cloud the
// same way for the side bar and the runner, which take a cloud of an
// earlier scene, an unfinished one or one whose record cannot be read as
// not done; a cloud without a record is taken as done.
//
// The file written (the run's file, Batch::getDenseRunFile, with the
// extension of the format written, ".ply" or ".patch") becomes the project's
// dense file once it is written (Batch::endDenseRun); a run that writes
// nothing leaves the project's dense file as it was.
//
// A run whose parts hold no point at all (the matcher reconstructed nothing:
// dense options too strict for the photos) fails with an ERROR that names
// the work folder and the options, and removes W (removeMvsWorkFolder), so
// that no part counts as done with the options that made nothing: the next
// run prepares and matches every part again. The dense layer stays as it
// was (parts without a point are read but never put into it). A cloud that
// the noise reduction emptied is not saved either (ERROR).
//
// Frames: a part's files hold positions relative to its offset, which is a
// centroid of scene coordinates (relative to the scene's offset); the dense
// layer holds layer coordinates (world minus the world offset), so each part
// is read with its offset plus the scene's offset less the world offset.
//
// Runs on a worker thread while the GUI thread waits in the step frame; the
// blank patch layer is made on the GUI thread ("createBlankMvsPointLayer"),
// at the first part with points.
// False without a scene, when preparing fails (nothing further is made:
// "folders_all_made" only follows complete parts), when a matcher run fails
// or is cancelled, when the wait is cancelled (polled every 5 s), when no
// part can be read (ERROR; the dense layer and the dense file stay as they
// were), or when saving fails. When a matcher run failed (not cancelled),
// `unreadablePhotos` (when given) receives the undistorted photos of the
// parts left that cannot be read whole (batch/MvsPartPhotos.h), which the
// step makes again before it runs the parts left once more; a matcher that
// failed on such a photo then logs no ERROR (MvsRunnerSettings::
// photosMadeAgain), the step's WARN "Undistorting again" says what it does.

#include "batch/MvsWorkFolders.h"
#include "core/BPath.h"
#include "core/MadeFrom.h"

#include <functional>
#include <string>
#include <vector>

class Batch;
class TaskProgress;

// What the dense work is made from today: "cameras" (camerasFingerprint),
// "offset" (the scene's offset) and "undistorted photos" (the fingerprint of
// Batch::undistortionInputs). Quiet; looks at every photo's file.
MadeFrom denseWorkInputs(const Batch& batch);
// Those and "options": the parts' options lines over every placed photo
// (mvsOptionsLines) with `usePatchFile`, `useNoiseReduction` and `useSparse`;
// with `useSparse` also "tie points" (tiePointsFingerprint), which that
// cloud is made of.
// A matcher run with "Use only selected cameras" whose selection leaves
// placed photos out records one more input, kSelectedCamerasInput, the
// fingerprint of the image-list numbers of the photos it used ("timages
// <count> <numbers>"). No selection outlives the session: only a run
// compares that input (a run over other photos, or over every photo, makes
// the cloud again, WARN "... was made from other selected cameras than this
// run's: making it again"); the checks outside a run
// (Batch::densePointCloudChanges) take the recorded photos as they are.
// These are the inputs outside a run: without kSelectedCamerasInput.
MadeFrom denseCloudInputs(const Batch& batch);
constexpr const char* kSelectedCamerasInput = "selected cameras";
// "<cloud file's stem>.madefrom.txt" beside the cloud
// ("PointCloudsAndMeshes/DensePointCloud.madefrom.txt", for ".ply" and
// ".patch" alike): madeFromFileOf, as the records of the later products lie
// beside theirs (the opening of a project makes no placeholder layer of a record).
BPath densePointCloudRecordFile(const BPath& cloud);
// Why the record of the project's dense cloud tells nothing of its inputs
// (recordFaultText: unfinished, it cannot be read, or it was written before
// records held the tie points of a cloud of the sparse points); empty when
// it has none or one that names its inputs.
std::string densePointCloudRecordFault(const Batch& batch);

bool runDensePointCloud(Batch& batch, TaskProgress* progress, std::vector<BPath>* unreadablePhotos = nullptr);

// Runs sharing the project write a cloud one at a time: a run holds the
// claim of the cloud's work folder (denseCloudWriteClaimFile: mvs / "<stem
// of the cloud>.started", the claim on preparing that folder) from its look
// at the cloud's record to today's record. A run whose cloud's record did
// not name its inputs when it began, and names them once it holds that
// claim (another run wrote that cloud meanwhile), takes the cloud on disk
// as its own (INFO "The dense point cloud <file> was written by another run
// from this run's inputs meanwhile: using it"; the run's layer is the one it
// read from the same parts) and writes nothing.
BPath denseCloudWriteClaimFile(const Batch& batch, const BPath& cloud);
// A record saying "unfinished" is a stopped run's only when no live run
// (isClaimHeldByLiveRun) holds that claim: while one does, this waits
// until it is released (looking every productClaimPoll(); in a background
// process on the GUI thread, else where it is, polling `progress` for a
// cancel), so that the record is judged once it is written. True at once
// when the record is not unfinished or no live run holds the claim; false
// when the wait was cancelled.
bool waitWhileCloudIsWritten(const Batch& batch, const BPath& cloud, TaskProgress* progress = nullptr);
// Called, when set, between the unfinished record of a cloud and the
// cloud's write, with the cloud's file (tests stop a run there).
std::function<void(const BPath&)>& denseCloudWritingHook();

// The runner settings the dense step uses: the bin folder's matcher and the
// program's polls, unless a test changes them.
MvsRunnerSettings& denseStepRunnerSettings();

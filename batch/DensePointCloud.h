#pragma once
// Step 2 of the dense steps: the body that turns the scene and the
// undistorted photos into the batch's dense point cloud.
//
// runDensePointCloud takes, in this order, the first of:
//   - the tiles shortcut: mvs/"MvsTiles" exists: every ".ply" below it (any
//     case) is appended to the dense layer ("DensePointCloud tile layer");
//     nothing is saved;
//   - the sparse shortcut (`useSparse`): the tie points become the dense
//     layer, saved as PLY;
//   - the matcher: the dense work folder W = mvs / the dense file's stem is
//     prepared once (the image list; the estimated cameras, or the selected
//     ones, partitioned by gpmetis into parts of about 20; per part its
//     options, "offset.txt" and "cameras.out"; then "folders_all_made"), or on
//     a resumed run the abandoned claims are released; this machine runs free
//     parts (batch/MvsWorkFolders.h), waits for the other machines, reads
//     every part with its offset (patch files when `usePatchFile` and the
//     first part has one, else the PLY files), smooths it with
//     `useNoiseReduction`, and saves it under the dense point cloud file with
//     the world offset.
// The file written (the option's file with the extension of the format
// written, ".ply" or ".patch") becomes the option's file once it is written;
// a run that writes nothing leaves the option as it was.
//
// Frames: a part's files hold positions relative to its offset, which is a
// centroid of scene coordinates (relative to the scene's offset); the dense
// layer holds layer coordinates (world minus the world offset), so each part
// is read with its offset plus the scene's offset less the world offset.
//
// Runs on a worker thread while the GUI thread waits in the step frame; the
// blank patch layer is made on the GUI thread ("createBlankMvsPointLayer").
// False without a scene, when preparing fails (nothing further is made:
// "folders_all_made" only follows complete parts), when a matcher run fails
// or is cancelled, when the wait is cancelled (polled every 5 s), when no
// part can be read (ERROR; the dense layer and the dense file stay as they
// were), or when saving fails. When a matcher run failed (not cancelled),
// `unreadablePhotos` (when given) receives the undistorted photos of the
// parts left that cannot be read whole (batch/MvsPartPhotos.h), which the
// step makes again before it runs the parts left once more.

#include "batch/MvsWorkFolders.h"
#include "core/BPath.h"

#include <vector>

class Batch;
class TaskProgress;

bool runDensePointCloud(Batch& batch, TaskProgress* progress, std::vector<BPath>* unreadablePhotos = nullptr);

// The runner settings the dense step uses: the bin folder's matcher and the
// program's polls, unless a test changes them.
MvsRunnerSettings& denseStepRunnerSettings();

#pragma once
// Dense multi-view matching of the reference photos of one part.
//
// Per reference: neighbours chosen among the other references by a coarse
// pass two pyramid levels below the working level (the share of the
// reference they cover, the angle between the two views at the matched
// points, most overlap first); each pair rectified and matched by the
// project's semi-global block matcher; the pair depths fused into one depth
// map of the reference. Then one point per `csize` x `csize` cell of each
// reference, kept when the depth maps of at least `minImageNum` - 1 other
// photos agree with it, two agreeing views are at least `maxAngle` apart, the
// mean normalised cross-correlation of the `wsize` window over the tangent
// plane is at least `threshold`, and it lies within `quad` pixel footprints
// of the plane of its depth-map neighbours. A point that an earlier reference
// (in `timages` order) agrees with belongs to that reference and is not
// written again.
//
// Work is shared among `workers` threads, each with its own matcher, in small
// tasks (a photo, a candidate pair, a matched pair, a band of cell rows of a
// reference) taken in turn by whichever worker is free; OpenCV's own threads
// are off meanwhile, so a run uses `workers` cores. Each task writes only its
// own slot and the slots are gathered in a fixed order, so the result does not
// depend on the number of workers.

#include "MvsInputs.h"
#include "MvsPoint.h"

#include <string>
#include <vector>

// Wall time of each stage and the processor time all threads of the process
// spent in it (their ratio: the cores the stage kept busy), seconds.
struct DenseMatchingStats {
  double loadSeconds = 0;
  double coarseSeconds = 0;
  double depthSeconds = 0;
  double fusionSeconds = 0;
  double writeSeconds = 0;  // the result files (set by runMmvs)
  double loadCpuSeconds = 0;
  double coarseCpuSeconds = 0;
  double depthCpuSeconds = 0;
  double fusionCpuSeconds = 0;
  double writeCpuSeconds = 0;
};

// Processor time of the whole process so far (all threads), seconds.
double processCpuSeconds();

// `images`: the whole list (paths); `cameras`: one per list line. False with
// `error` set (naming the photo) when a reference photo cannot be read or
// decoded, or is too small for the window at the working level.
bool runDenseMatching(const MvsOptions& options, const std::vector<std::string>& images,
                      const std::vector<MvsCamera>& cameras, int workers, std::vector<MvsPoint>& points,
                      std::string& error, DenseMatchingStats* stats = nullptr);

#pragma once
// Dense multi-view matching of the reference photos of one part.
//
// Per reference: neighbours chosen among the other references by a coarse
// pass two pyramid levels below the working level (the share of the
// reference they cover, the angle between the two views at the matched
// points, most overlap first); each pair rectified and matched by the
// project's semi-global block matcher; the pair depths fused into one depth
// map of the reference (a pair's match counts only where the other photo
// shows a whole window). Then one point per `csize` x `csize` cell of each
// reference, kept when the depth maps of at least `minImageNum` - 1 other
// photos agree with it, two agreeing views are at least `maxAngle` apart, the
// mean normalised cross-correlation of the `wsize` window over the tangent
// plane is at least `threshold`, and it lies within `quad` pixel footprints
// of the plane of its depth-map neighbours.
//
// A point is written once. The references are taken in `timages` order; a
// reference does not test a cell that holds a point an earlier reference
// wrote (projected at the reference's level) whose depth its own depth map
// agrees with: that point already stands for the cell. Every other cell is
// tested, also where an earlier reference saw the surface but wrote nothing
// (its own cell failed a test or sampled another pixel). A kept point lying
// closer than a quarter of a cell's ground size (`csize` pixels at its depth)
// to an earlier written point of agreeing depth is the same surface spot
// seen again and is merged into it (mergeMvsPoint) instead of being written
// beside it. One progress line per reference counts its cells: kept, merged,
// owned by earlier references, rejected by each test, without depth.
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

// Which cells a reference leaves to the references before it.
enum class CellOwnership {
  writtenPoints,     // a cell holding an agreeing point an earlier reference wrote
  earlierDepthMaps,  // the former rule, kept for the benchmark: any cell an earlier
                     // reference's depth map agrees with, written there or not
};

// What became of the cells of the references (whole `csize` cells at the
// working level), summed over the references.
struct DenseCellCounts {
  size_t cells = 0;        // all cells
  size_t withoutDepth = 0; // no depth in the cell, or its window leaves the photo
  size_t owned = 0;        // left to an earlier reference
  size_t plane = 0;        // rejected: off the plane of its neighbours (or no plane)
  size_t views = 0;        // rejected: fewer than minImageNum agreeing images
  size_t correlation = 0;  // rejected: mean correlation below threshold
  size_t angle = 0;        // rejected: no two agreeing views maxAngle apart
  size_t kept = 0;         // written as a new point
  size_t merged = 0;       // merged into an earlier reference's point
  size_t tested() const { return plane + views + correlation + angle + kept + merged; }
  DenseCellCounts& operator+=(const DenseCellCounts& other);
};

// Wall time of each stage and the processor time all threads of the process
// spent in it (processCpuSeconds of core/Timer.h; their ratio: the cores the
// stage kept busy), seconds.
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
  DenseCellCounts cells;
};

// `images`: the whole list (paths); `cameras`: one per list line. False with
// `error` set (naming the photo) when a reference photo cannot be read or
// decoded, or is too small for the window at the working level.
bool runDenseMatching(const MmvsOptions& options, const std::vector<std::string>& images,
                      const std::vector<MvsCamera>& cameras, int workers, std::vector<MvsPoint>& points,
                      std::string& error, DenseMatchingStats* stats = nullptr,
                      CellOwnership ownership = CellOwnership::writtenPoints);

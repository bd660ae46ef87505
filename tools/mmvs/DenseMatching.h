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
// Work is shared among `workers` threads, each with its own matcher; the
// result does not depend on their number.

#include "MvsInputs.h"
#include "MvsPoint.h"

#include <string>
#include <vector>

struct DenseMatchingStats {
  double loadSeconds = 0;
  double coarseSeconds = 0;
  double depthSeconds = 0;
  double fusionSeconds = 0;
};

// `images`: the whole list (paths); `cameras`: one per list line. False with
// `error` set (naming the photo) when a reference photo cannot be read or
// decoded, or is too small for the window at the working level.
bool runDenseMatching(const MvsOptions& options, const std::vector<std::string>& images,
                      const std::vector<MvsCamera>& cameras, int workers, std::vector<MvsPoint>& points,
                      std::string& error, DenseMatchingStats* stats = nullptr);

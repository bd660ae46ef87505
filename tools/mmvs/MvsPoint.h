#pragma once
// One dense point as the matcher writes it, in the frame of the cameras.

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <vector>

struct MvsPoint {
  Eigen::Vector3d position = Eigen::Vector3d::Zero();
  Eigen::Vector3f normal = Eigen::Vector3f::Zero();  // unit, facing the reference camera
  std::array<std::uint8_t, 3> colour{};              // red, green, blue
  float correlation = 0;     // mean cross-correlation over the agreeing views
  float agreeingShare = 0;   // agreeing images / seeing images
  float widestAngleDeg = 0;  // widest angle between two agreeing views
  float meanCorrelation = 0; // mean cross-correlation over every seeing image
  std::vector<int> visibleImages;  // image-list numbers of the agreeing images, the reference first
  std::vector<int> badImages;      // image-list numbers of the seeing images that disagree
};

// The weight of a point when it is merged with another: its correlation,
// at least a small positive amount (a threshold may let negative ones in).
double mergeWeight(const MvsPoint& point);

// Merges `added` into `into`, the same surface point written by two
// references: position, normal and colour the means weighted by
// `intoWeight` (the sum of the weights merged into `into` so far) and
// mergeWeight(added); each score the better of the two; the visible images
// `into`'s followed by those of `added` it lacks (so `into`'s reference stays
// first); the bad images the union of both less the visible ones. Returns the
// new weight of `into`.
double mergeMvsPoint(MvsPoint& into, double intoWeight, const MvsPoint& added);

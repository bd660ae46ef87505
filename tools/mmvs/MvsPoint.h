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
  std::vector<int> visibleImages;  // image-list numbers of the agreeing images
  std::vector<int> badImages;      // image-list numbers of the seeing images that disagree
};

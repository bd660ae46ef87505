#pragma once
// A mesh under construction from the tie points of a scene: vertices in
// stored scene coordinates (relative to the scene's offset) and triangles of
// vertex indices.

#include "camera/DelaunayTriangulation.h"

#include <Eigen/Core>

#include <vector>

struct TiePointMesh {
  std::vector<Eigen::Vector3d> vertices;
  std::vector<IndexTriangle> faces;
};

#pragma once
// Writes plain vertex and triangle lists as a PLY file: the tie-point meshes
// of the scene.
//
// Header lines (CR LF): "ply", "format binary_little_endian 1.0" or "format
// ascii 1.0", "element vertex <n>", "property float x", "property float y",
// "property float z", with faces "element face <m>" and "property list uchar
// int vertex_indices", "comment offset <x> <y> <z>" (the offset to which the
// vertices are relative, 20 significant digits), "end_header". Then the
// vertices as single-precision x, y, z (ascii: the doubles at 20 significant
// digits, one vertex per line) and the faces as the count byte 3 and three
// 32-bit indices (ascii: "3 a b c").
//
// The file is written under a temporary name and put in place only when
// every byte was written: false (after an ERROR line) when it could not be
// created or written, with any earlier file of that name left as it was.

#include "camera/DelaunayTriangulation.h"
#include "core/BPath.h"

#include <Eigen/Core>

#include <vector>

bool writePlyMesh(const BPath& path, bool binary, const std::vector<Eigen::Vector3d>& vertices,
                  const std::vector<IndexTriangle>* faces, const Eigen::Vector3d& offset);

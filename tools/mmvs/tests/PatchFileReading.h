#pragma once
// Test-side readers of the matcher's two result files: the patch layout
// (record by record, image lists included) and the binary PLY vertices.

#include <Eigen/Core>

#include <array>
#include <string>
#include <vector>

struct PatchRecord {
  Eigen::Vector3d position;
  Eigen::Vector3d normal;
  std::array<double, 4> scores{};
  std::vector<int> visible, bad;
  std::array<int, 3> colour{};
};

// False with `error` when the layout is not followed exactly.
bool readPatchRecords(const std::string& path, std::vector<PatchRecord>& records, std::string& error);

struct PlyVertex {
  Eigen::Vector3f position, normal;
  std::array<unsigned char, 3> colour;
};

// The vertices of the matcher's PLY layout; false when the header differs.
bool readPlyVertices(const std::string& path, std::vector<PlyVertex>& vertices, std::string& error);

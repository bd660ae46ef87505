#pragma once
// Test support for the controller's layer list and file dispatch: small
// files written into a test's folder, and the world positions of a layer.

#include "ControllerTestSupport.h"

#include "layers/LayerSimpleGeometry.h"

#include <Eigen/Core>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline BPath writeTextFile(const BPath& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// An ASCII PLY of double-precision points (world coordinates).
inline BPath writeAsciiPly(const BPath& path, const std::vector<Eigen::Vector3d>& points) {
  std::ostringstream text;
  text.precision(17);
  text << "ply\nformat ascii 1.0\nelement vertex " << points.size()
       << "\nproperty double x\nproperty double y\nproperty double z\nend_header\n";
  for (const Eigen::Vector3d& p : points) text << p.x() << ' ' << p.y() << ' ' << p.z() << '\n';
  return writeTextFile(path, text.str());
}

// The layer's vertices plus the controller's world offset.
inline std::vector<Eigen::Vector3d> worldPositions(const Layer* layer) {
  std::vector<Eigen::Vector3d> world;
  const auto* geometry = dynamic_cast<const LayerSimpleGeometry*>(layer);
  if (!geometry || !geometry->getVertices()) return world;
  const Eigen::Vector3d offset = getGlobals()->getGlobalOffset();
  for (const osg::Vec3& v : *geometry->getVertices()) world.push_back(Eigen::Vector3d(v.x(), v.y(), v.z()) + offset);
  return world;
}

/*
 * Builds a surface from a chosen subset of points by way of an external program. The chosen points
 * and their normals are copied into new arrays, written as a PLY file in a private folder, given
 * to the program, and the mesh it writes is opened through the host. Each step returns false
 * before the next one starts, so the program never runs for a bad index or an unwritten point
 * file. The private folder lives in a unique_ptr, so it goes away when the function returns on any
 * path.
 */
#include "layers/PoissonReconstruction.h"

#include "core/CommandRunner.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PrivateFolder.h"
#include "core/StringConversions.h"
#include "layers/LayerFileWriters.h"
#include "layers/LayerModelHost.h"

#include <QTemporaryDir>
#include <memory>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Removes a temporary file; a failure is logged, never thrown, since the
// result of the run does not depend on it.
void removeTemporaryFile(const BPath& path) {
  // The error_code overload reports a failure here instead of throwing it.
  std::error_code error;
  std::filesystem::remove(path, error);
  if (error) LOG_WARN("Can not remove the temporary file " << quotedPathForLog(path) << ": " << error.message());
}

}  // namespace

bool poissonReconstructPoints(const BPath& tempFolder, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                              const std::vector<size_t>& indices, int depth, const Eigen::Vector3d* offset) {
  if (!vertices) return false;
  LOG_INFO("Using temp path: " << quotedPathForLog(tempFolder));
  // The normals are checked before the index loop, so an index that is valid for the vertices is
  // also valid for the normals.
  if (!normals || normals->size() != vertices->size()) {
    LOG_WARN("Can not reconstruct a surface: the points need one normal each");
    return false;
  }
  osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec3Array> pointNormals = new osg::Vec3Array;
  points->reserve(indices.size());
  pointNormals->reserve(indices.size());
  // Indices are taken in order and duplicates are kept: {4, 0, 4} gives three points, with vertex
  // 4 written twice.
  for (size_t index : indices) {
    if (index >= vertices->size()) {
      LOG_WARN("Can not reconstruct a surface: vertex " << index << " of " << vertices->size() << " does not exist");
      return false;
    }
    points->push_back((*vertices)[index]);
    pointNormals->push_back((*normals)[index]);
  }

  // Each run gets its own folder, so the fixed file names below never collide between runs.
  const std::unique_ptr<QTemporaryDir> privateFolder = makePrivateFolder(tempFolder, "poisson-");
  if (!privateFolder) return false;
  const BPath workFolder = qStringToPath(privateFolder->path());
  const BPath pointsPath = workFolder / "tempPoints.ply";
  const BPath meshPath = workFolder / "tempMesh.ply";
  if (!layerFileWriters().writePlyFile(pointsPath, layerModelHost().binaryPly(), points.get(), pointNormals.get(),
                                       nullptr, nullptr, nullptr))
    return false;

  const BPath program = layerModelHost().binFolder() / kPoissonProgram;
  const std::vector<std::string> command{program.string(),  "--in",    pointsPath.string(), "--out",
                                         meshPath.string(), "--depth", std::to_string(depth), "--ascii"};
  if (runCommandPiped(command) != 0) {
    LOG_WARN("Could not file " << quotedPathForLog(program));
    return false;
  }
  // The point file is removed only after the program has exited with 0; on the earlier returns it
  // is left for the private folder to take away.
  removeTemporaryFile(pointsPath);
  std::error_code error;
  // The error_code form turns a failed status query into false instead of an exception.
  if (!std::filesystem::is_regular_file(meshPath, error)) {
    LOG_WARN("The surface reconstruction left no mesh " << quotedPathForLog(meshPath));
    return false;
  }
  // The mesh file is removed after openFile has read it, whatever openFile returned.
  const bool opened = layerModelHost().openFile(meshPath, false, offset);
  removeTemporaryFile(meshPath);
  return opened;
}

/*
 * Triangulates 2D points by writing them to a file in a private temporary folder, running an
 * external program on it with redirected standard streams, and parsing the triangle file it
 * produces. runDelaunayProgram holds that pipeline. delaunayTriangulate reverses the winding of
 * its result, while delaunayTriangulateXY first gathers x and y of chosen vertices and then maps
 * the returned point indices back to vertex indices. Every failing path returns false, and the
 * private folder is owned by a unique_ptr that releases it when the run returns.
 */
#include "camera/DelaunayTriangulation.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"
#include "core/CommandRunner.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PrivateFolder.h"
#include "core/NumberParsing.h"
#include "core/StringConversions.h"

#include <QTemporaryDir>
#include <memory>

#include <limits>
#include <optional>

namespace {

bool writePointsFile(const BPath& path, const std::vector<Eigen::Vector2d>& points) {
  BufferedFileWriter writer(path);
  if (writer.hasError()) return false;
  // 17 significant digits give every double back exactly: at the default six,
  // points a few millimetres apart in map coordinates would merge.
  writer.numberStream().precision(17);
  writer << "2 " << points.size() << "\n";
  for (const Eigen::Vector2d& point : points) writer << point.x() << " " << point.y() << "\n";
  return writer.close();
}

// Parses one token as a signed 64-bit integer (nullopt when it does not parse); endToken runs
// whether or not the parse succeeded.
std::optional<int64_t> nextInteger(BufferedFileReader& reader) {
  const std::optional<int64_t> value = parseLeadingInt64(reader.nextToken());
  reader.endToken();
  return value;
}

// The triangle file: a count, then three indices per triangle, each below
// `pointCount`. Every fault is logged once.
bool readTrianglesFile(const BPath& path, size_t pointCount, std::vector<IndexTriangle>& triangles) {
  BufferedFileReader reader(path);
  if (!reader.isOpen()) {
    LOG_WARN("Can not read the Delaunay triangles " << quotedPathForLog(path));
    return false;
  }
  const std::optional<int64_t> count = nextInteger(reader);
  // Each triangle takes at least six bytes ("0 1 2 "), which bounds the count
  // before anything is allocated.
  if (!count || *count < 0 || uint64_t(*count) > reader.bytesLeft() / 6 + 1) {
    LOG_WARN("Bad Delaunay triangles " << quotedPathForLog(path) << ": no valid triangle count");
    return false;
  }
  triangles.reserve(size_t(*count));
  for (int64_t i = 0; i < *count; ++i) {
    IndexTriangle triangle{};
    for (int32_t& corner : triangle) {
      const std::optional<int64_t> index = nextInteger(reader);
      // Each index is checked against the point count before it is narrowed to int32: with 5
      // points, 5 or any negative value fails. Because the caller keeps pointCount at or below
      // INT32_MAX, the cast cannot wrap.
      if (!index || *index < 0 || uint64_t(*index) >= pointCount) {
        LOG_WARN("Bad Delaunay triangles " << quotedPathForLog(path) << ": triangle " << i << " of " << *count
                                           << " has no valid point index");
        // Clearing ensures that a partial parse leaves triangles empty rather than holding the
        // triangles read before the bad one.
        triangles.clear();
        return false;
      }
      corner = int32_t(*index);
    }
    triangles.push_back(triangle);
  }
  return true;
}

}  // namespace

bool runDelaunayProgram(const BPath& folder, const std::vector<Eigen::Vector2d>& points,
                        std::vector<IndexTriangle>& triangles, const std::string& program) {
  triangles.clear();
  // Indices are stored as int32_t, so more points than INT32_MAX could not be named; this check
  // runs before any folder or file is made.
  if (points.size() > size_t(std::numeric_limits<int32_t>::max())) {
    LOG_ERROR("Can not triangulate " << points.size() << " points: more than 32-bit indices hold");
    return false;
  }
  // Each call gets its own folder, so concurrent runs that share `folder` never collide on
  // tmpPnts.txt or tmpTris.txt.
  const std::unique_ptr<QTemporaryDir> privateFolder = makePrivateFolder(folder, "delaunay-");
  if (!privateFolder) return false;
  const BPath workFolder = qStringToPath(privateFolder->path());
  const BPath pointsPath = workFolder / "tmpPnts.txt";
  const BPath trianglesPath = workFolder / "tmpTris.txt";
  if (!writePointsFile(pointsPath, points)) return false;

  // Standard input comes from the points file and standard output goes to the triangle file; any
  // result other than 0 counts as failure.
  if (runCommandPiped({program, "Qt", "Qz", "i"}, CommandRedirection{pointsPath, trianglesPath}) != 0) {
    LOG_WARN("Could not file " << quotedPathForLog(program));
    return false;
  }
  // Passing the point count bounds every index read back, so no index outside the input reaches
  // callers.
  return readTrianglesFile(trianglesPath, points.size(), triangles);
}

bool delaunayTriangulate(const BPath& folder, const std::vector<Eigen::Vector2d>& points,
                         std::vector<IndexTriangle>& triangles, const std::string& program) {
  if (!runDelaunayProgram(folder, points, triangles, program)) return false;
  // Swapping the second and third corners reverses the winding: (0, 1, 2) becomes (0, 2, 1).
  for (IndexTriangle& triangle : triangles) std::swap(triangle[1], triangle[2]);
  return true;
}

bool delaunayTriangulateXY(const BPath& tempFolder, const osg::Vec3Array* vertices,
                           const std::vector<size_t>& indices, std::vector<IndexTriangle>& triangles,
                           const std::string& program) {
  if (!vertices) return false;
  LOG_INFO("Using temp path: " << quotedPathForLog(tempFolder));
  if (indices.size() > size_t(std::numeric_limits<int32_t>::max())) {
    LOG_ERROR("Can not triangulate " << indices.size() << " points: more than 32-bit indices hold");
    return false;
  }
  std::vector<Eigen::Vector2d> points;
  points.reserve(indices.size());
  for (size_t index : indices) {
    // Each index must name an existing vertex; the first bad one fails the call before the program
    // runs, so triangles is left untouched.
    if (index >= vertices->size() || index > size_t(std::numeric_limits<int32_t>::max())) {
      LOG_WARN("Can not triangulate vertex " << index << ": the layer has " << vertices->size() << " vertices");
      return false;
    }
    const osg::Vec3& vertex = (*vertices)[index];
    // Only x and y are passed on, so two vertices with the same x and y but different z coincide
    // for the program.
    points.emplace_back(vertex.x(), vertex.y());
  }
  // Results go to a local vector, so triangles is appended to only after the run succeeds; a
  // failed run leaves the caller's list as it was.
  std::vector<IndexTriangle> found;
  if (!runDelaunayProgram(tempFolder, points, found, program)) return false;
  triangles.reserve(triangles.size() + found.size());
  // Each corner is a position in points, which in turn is a position in indices: with indices {7,
  // 3, 9}, the triangle (0, 2, 1) becomes (7, 9, 3). The int32 cast holds because every index was
  // checked against INT32_MAX above.
  for (const IndexTriangle& triangle : found)
    triangles.push_back({int32_t(indices[size_t(triangle[0])]), int32_t(indices[size_t(triangle[1])]),
                         int32_t(indices[size_t(triangle[2])])});
  return true;
}

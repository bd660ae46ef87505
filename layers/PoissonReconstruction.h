#pragma once
// Poisson surface reconstruction of points with normals by the project's
// program "poissonrecon" (tools/), found in the host's bin folder.
//
// The run works in a private temporary folder made under `tempFolder`
// ("poisson-XXXXXX", removed when the run ends), so runs may share a folder:
// the listed vertices and their normals go to "tempPoints.ply" through the
// registered PLY writer (binary after the host's binaryPly, no offset), the
// program is started with the argument list
//   <bin folder>/poissonrecon --in <points> --out "tempMesh.ply" --depth <depth> --ascii
// (never through a shell) and, when it exits with 0 and left its mesh, the
// mesh is opened as a new layer through the host's openFile (not added to
// the recent files) with `offset` as its world offset.
//
// Logs INFO "Using temp path: "<tempFolder>"". Returns the result of
// openFile; false without vertices, without one normal per vertex or for an
// index outside them (WARN), when the point file can not be written, or
// when the program fails (WARN "Could not file "<program>"") or leaves no
// mesh (WARN). A temporary file that can not be removed logs a WARN.
// Blocks the calling thread until the program has ended.

#include "core/BPath.h"

#include <Eigen/Core>
#include <osg/Array>

#include <vector>

// The program's file name in the bin folder.
inline const char* const kPoissonProgram = "poissonrecon";

bool poissonReconstructPoints(const BPath& tempFolder, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                              const std::vector<size_t>& indices, int depth, const Eigen::Vector3d* offset);

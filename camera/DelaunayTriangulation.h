#pragma once
// Delaunay triangulation of points in the plane by Qhull's `qdelaunay`
// (Debian package qhull-bin), run with the options "Qt Qz i": triangulated
// output ("Qt"), a point at infinity added ("Qz", so that three points and
// cocircular corners triangulate too) and every triangle as three indices of
// the input points ("i").
//
// Each run works in a private temporary folder made under the caller's
// folder ("delaunay-XXXXXX", removed when the run ends, whatever its
// outcome), so that any number of runs may share one folder at the same time:
// the points go to "tmpPnts.txt" (the line "2 <count>", then "x y" per point,
// CR LF line ends, 17 significant digits so that nearby points stay
// distinct), the program reads that file on its standard input and writes
// "tmpTris.txt" (the triangle count, then three indices per triangle) on its
// standard output. The program is started with an argument list, never
// through a shell.
//
// Failures return false: a program that cannot be started or exits with a
// non-zero status logs WARN "Could not file "<program>"" (fewer than three
// points, or all of them on one line, make qdelaunay fail); output that does
// not hold the promised triangles of valid indices logs a WARN naming the
// fault; a folder or file that cannot be written logs an ERROR.

#include "core/BPath.h"

#include <Eigen/Core>
#include <osg/Array>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Three indices into a point or vertex list.
using IndexTriangle = std::array<int32_t, 3>;

// The program run by default: found on the search path.
inline const char* const kDelaunayProgram = "qdelaunay";

// Runs the program on `points` (x, y) and fills `triangles` (cleared first)
// with its triangles, corners in the order it printed them (counter-clockwise
// in a y-up plane). On failure `triangles` is left empty. `program` names
// another program taking the same options and files (tests).
bool runDelaunayProgram(const BPath& folder, const std::vector<Eigen::Vector2d>& points,
                        std::vector<IndexTriangle>& triangles, const std::string& program = kDelaunayProgram);

// The Delaunay triangles of `points` (x, y), each printed triangle (a, b, c)
// stored as (a, c, b): the winding of the tie-point meshes, opposite to the
// printed one. `triangles` is cleared first and stays empty on failure.
bool delaunayTriangulate(const BPath& folder, const std::vector<Eigen::Vector2d>& points,
                         std::vector<IndexTriangle>& triangles, const std::string& program = kDelaunayProgram);

// The Delaunay triangles of the listed vertices by their x and y (the
// vertices at `indices`, in that order), each corner mapped back to its
// vertex index, corners in the printed order (counter-clockwise seen from
// above). Logs INFO "Using temp path: "<folder>"" first. `triangles` is
// appended to; on failure it is left as it was. False without vertices, for
// an index outside them (WARN) and on every failure of the run above.
bool delaunayTriangulateXY(const BPath& tempFolder, const osg::Vec3Array* vertices,
                           const std::vector<size_t>& indices, std::vector<IndexTriangle>& triangles,
                           const std::string& program = kDelaunayProgram);

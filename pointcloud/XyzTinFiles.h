#pragma once
// XYZ point files (read and written) and TIN mesh files (written).
//
// XYZ as written: text, CR LF line ends, separator s chosen by the caller
// (',', ' ' or '\t'); an optional header row "x" s "y" s "z" (s "r" s "g" s
// "b" with colours); one row per vertex x s y s z (s r s g s b, decimal
// bytes). The stored form writes each single-precision vertex plus the
// offset (when given) at 18 significant digits in general notation; the
// world form writes each world point minus the offset (when given) in fixed
// notation with three decimals.
//
// XYZ as read: lines end at LF, CR LF, CR or LF CR; empty lines and lines
// beginning with "#" are comments. Leading blanks are skipped, then a line
// splits at runs of tabs, blanks and commas. Tokens 0 to 2 are x, y, z;
// tokens 3 to 5, when present, red, green, blue (fractions 0..1 when token
// 3 holds a ".", else integers 0..255, kept to their low 8 bits). A first
// row whose first token begins with "x" or "X" is a header; any other line
// with fewer than three tokens, or whose first three tokens do not all
// begin with a number, is skipped (one WARN with their count); so is a row
// with a coordinate that is not finite ("nan", "inf", 1e999), with another
// WARN (NonFinitePoints.h). A colour stays with its row; rows without one
// take the backup colour.
//
// TIN: "TIN", "BEGT", "VERT n", n lines "x y z" (stored vertex plus offset,
// 18 significant digits), "TRI m" (0 without triangles), m lines of 1-based
// indices "a b c", "ENDT"; CR LF line ends.
//
// Writers go through a temporary file: false when there is no vertex array
// (stored form, TIN) or the file could not be created or written (the
// earlier file left as it was, the writer's ERROR logged). A colour array
// not of the vertex count is left out with a WARN.

#include "core/BPath.h"

#include <Eigen/Core>
#include <osg/Array>
#include <osg/PrimitiveSet>
#include <osg/Vec4ub>
#include <osg/ref_ptr>

#include <vector>

namespace osg {
class Geode;
}

bool writeXyzFile(const BPath& path, const osg::Vec3Array* vertices, const osg::Vec4ubArray* colors,
                  const Eigen::Vector3d* offset, char separator, bool header);
bool writeXyzFile(const BPath& path, const std::vector<Eigen::Vector3d>& worldPoints, const osg::Vec4ubArray* colors,
                  const Eigen::Vector3d* offset, char separator, bool header);

// A geode with one geometry: the points (minus the world offset with
// applyGlobalOffset, narrowed to single precision after all were read), the
// colours bound per vertex when every point has one (with `backupColor`:
// always), a point set 0 .. n-1. With calcGlobalOffset and at least one
// point, the world offset first becomes the points' (mean x, mean y, 0)
// (GUI thread). Null, with an ERROR, when the file cannot be opened.
osg::ref_ptr<osg::Geode> readXyzGeode(const BPath& path, bool calcGlobalOffset, const osg::Vec4ub* backupColor,
                                      bool applyGlobalOffset);

bool writeTinFile(const BPath& path, const osg::Vec3Array* vertices, const osg::DrawElementsUInt* triangles,
                  const Eigen::Vector3d* offset);

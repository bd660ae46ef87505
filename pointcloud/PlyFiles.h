#pragma once
// PLY files of point clouds and meshes: the reader that makes a scene geode
// of one, and the writers of layer arrays and of world points.
//
// Coordinates: layers hold single-precision positions relative to the world
// offset (layerModelHost().globalOffset()). A file may carry its own offset
// in a header comment "comment offset x y z"; stored plus that offset are
// world coordinates. The plain writer always writes the stored positions
// with the world offset in that comment, so a file read back under another
// world offset W' gives stored + W - W'.
//
// Written files: "ply", the format line, "element vertex n", float x y z,
// float nx ny nz with normals, uchar red green blue with colours, "element
// face m" with "property list uchar int vertex_indices" with triangles, the
// comments, "end_header"; every text line ends in CR LF. Binary data is
// little-endian: per vertex three floats, three floats of normal, three
// colour bytes; per triangle the byte 3 and three 32-bit indices. Ascii
// positions print at 18 significant digits, normals at 6. The writers go
// through a temporary file: false (after an ERROR) when the file could not
// be created or written, the earlier file left as it was. A normal or colour
// array not of the vertex count is left out, with a WARN.
//
// readPlyGeode runs on worker threads with calcGlobalOffset false (the dense
// steps), where it only reads the world offset. With calcGlobalOffset it sets
// the world offset (GUI thread), once the whole file was read and only when
// the file held points.

#include "core/BPath.h"

#include <Eigen/Core>
#include <osg/Array>
#include <osg/PrimitiveSet>
#include <osg/Vec4ub>
#include <osg/ref_ptr>

#include <string>
#include <vector>

namespace osg {
class Geode;
}
struct SaveOptions;

// A geode with one geometry: the vertices (layer coordinates), colours and
// normals bound per vertex when there is one per vertex, one triangle set
// per face element that gave faces, else a point set 0 .. n-1. Without
// colours in the file every vertex takes `backupColor` when given.
//
// Positions: binary float coordinates are stored relative to the world
// offset through the file's offset comment (with calcGlobalOffset the
// comment's offset becomes the world offset and the values stay as stored);
// double coordinates (every ascii file) are shifted in double precision by
// the comment's offset minus the world offset, or with applyGlobalOffset
// and no comment by minus the world offset, plus extraOffset; with
// calcGlobalOffset the world offset becomes (mean x, mean y, 0) first.
//
// Faces: "vertex_indices" (else "vertex_index") lists of any integral type
// (int, uint as other programs write them, ...); a face of n > 3 corners
// becomes a fan of n - 2 triangles; faces with a corner outside the
// vertices or fewer than three corners are dropped with one WARN.
//
// Vertices with a NaN or infinite coordinate are left out, together with
// their colours, normals and the faces using them (one WARN with the counts),
// so that they reach neither the world offset nor a layer; an offset comment
// whose numbers are not finite is ignored (WARN).
//
// Null, after one ERROR with the quoted path, when the file is not a
// readable PLY file or reading it fails (a bad declaration, a count the file
// cannot hold, data ending early, a property of an unexpected type such as
// float faces, memory); the world offset is then unchanged.
osg::ref_ptr<osg::Geode> readPlyGeode(const BPath& path, bool calcGlobalOffset, const osg::Vec4ub* backupColor,
                                      bool applyGlobalOffset, const Eigen::Vector3d* extraOffset);

// The first comment splitting (at blanks, tabs and commas) into exactly five
// tokens with "offset" second: stores tokens 3 to 5 (leading numbers, 0 when
// none) in `offset` and returns true. False, `offset` untouched, without one.
bool readPlyOffsetComment(const std::vector<std::string>& comments, Eigen::Vector3d& offset);

// The layer arrays as stored, `offset` in the offset comment, so that the
// file gives the stored positions plus `offset`; null: the world offset
// (zero when none is set). False without vertices.
bool writePlyFile(const BPath& path, bool binary, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                  const osg::Vec4ubArray* colors, const osg::DrawElementsUInt* triangles,
                  const Eigen::Vector3d* offset = nullptr);

// The save dialog's PLY: world vertices (metres) converted in place to the
// options' units, comments "coordinates <coordinateSystemName>" (the name of
// the vertices' own coordinate system; left out when empty) and "units <x>
// <y> <z>", normals and colours when the options ask for them, the options'
// offset subtracted (and written as the offset comment) when offsetToOrigin.
bool savePlyWithOptions(const BPath& path, const SaveOptions& options, std::vector<Eigen::Vector3d>& worldVertices,
                        const osg::Vec3Array* normals, const osg::Vec4ubArray* colors,
                        const osg::DrawElementsUInt* triangles, const std::string& coordinateSystemName);

// World vertices minus `offset` (when given; then also the offset comment),
// one "comment <text>" line per comment.
bool writePlyFileWithUnits(const BPath& path, bool binary, const std::vector<Eigen::Vector3d>& worldVertices,
                           const osg::Vec3Array* normals, const osg::Vec4ubArray* colors,
                           const osg::DrawElementsUInt* triangles, const Eigen::Vector3d* offset,
                           const std::vector<std::string>& comments);

// "Meters" for 0, "Feet" for any other unit.
std::string unitName(int unit);
// The unit names of x, y and z joined by single blanks.
std::string unitsText(int unitsX, int unitsY, int unitsZ);

#pragma once
// The geometry file writers (PLY, XYZ, TIN, OBJ, LAS) as the layers call
// them, and the one place where the point-cloud library, which owns the
// formats, registers them.
//
// Two coordinate conventions: the forms taking an osg::Vec3Array write each
// single-precision vertex plus `offset` (null: as stored); the forms taking
// world points in double precision subtract the local `origin` when given.
// Null arrays are left out of the file. Every call returns true when the
// whole file was written and false on any failure, after its own log line.
//
// While no writers are registered, every call logs an ERROR naming the
// format and the file and returns false. GUI thread (the layers' saving);
// the registered object must be safe to call from there.

#include "core/BPath.h"

#include <Eigen/Core>
#include <osg/Array>
#include <osg/PrimitiveSet>

#include <string>
#include <vector>

namespace osg {
class Texture2D;
}
struct SaveOptions;

class LayerFileWriters {
 public:
  virtual ~LayerFileWriters() = default;

  // PLY of the vertices (float x y z) with normals, colours and triangle
  // faces when given; binary little-endian or ASCII.
  virtual bool writePlyFile(const BPath& filename, bool binary, const osg::Vec3Array* vertices,
                            const osg::Vec3Array* normals, const osg::Vec4ubArray* colors,
                            const osg::DrawElementsUInt* faces, const Eigen::Vector3d* offset) = 0;
  // PLY of world points converted to the options' units, with comments for
  // the coordinate system (`coordinateSystemName`, the points' own; none
  // when empty) and the units, binary or text per the options, normals and
  // colours when asked for, the local origin subtracted when offsetToOrigin.
  virtual bool writePlyWithOptions(const BPath& filename, const SaveOptions& options,
                                   const std::vector<Eigen::Vector3d>& worldPoints, const osg::Vec3Array* normals,
                                   const osg::Vec4ubArray* colors, const osg::DrawElementsUInt* faces,
                                   const std::string& coordinateSystemName) = 0;
  // XYZ text: an optional header row, one line per point with red, green
  // and blue when colours are given. False without points.
  virtual bool writeXyzFile(const BPath& filename, const osg::Vec3Array* points, const osg::Vec4ubArray* colors,
                            const Eigen::Vector3d* offset, char separator, bool header) = 0;
  virtual bool writeXyzFile(const BPath& filename, const std::vector<Eigen::Vector3d>& points,
                            const osg::Vec4ubArray* colors, const Eigen::Vector3d* origin, char separator,
                            bool header) = 0;
  // TIN text of the vertices and triangles. False without vertices.
  virtual bool writeTinFile(const BPath& filename, const osg::Vec3Array* vertices,
                            const osg::DrawElementsUInt* triangles, const Eigen::Vector3d* offset) = 0;
  // OBJ with its material file when there is a texture: naming the texture
  // file `textureName`; or writing `texture`'s image as a PNG beside it; or
  // of world points with the origin subtracted.
  virtual bool writeObjFile(const BPath& filename, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                            const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                            const Eigen::Vector3d* offset, const BPath& textureName) = 0;
  virtual bool writeObjFile(const BPath& filename, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                            const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                            const Eigen::Vector3d* offset, osg::Texture2D* texture) = 0;
  virtual bool writeObjFile(const BPath& filename, const std::vector<Eigen::Vector3d>& worldPoints,
                            const osg::Vec3Array* normals, const osg::Vec2Array* texCoords,
                            const osg::DrawElementsUInt* triangles, const Eigen::Vector3d* origin,
                            osg::Texture2D* texture) = 0;
  // LAS of points with optional colours and classes (null: not written),
  // carrying the coordinate system of the coordinates when
  // `spatialReferenceWkt` is not empty.
  virtual bool writeLasFile(const BPath& filename, const std::vector<Eigen::Vector3d>& points,
                            const osg::Vec4ubArray* colors, const std::vector<unsigned char>* classes,
                            const std::string& spatialReferenceWkt) = 0;
  virtual bool writeLasFile(const BPath& filename, const osg::Vec3Array* points, const osg::Vec4ubArray* colors,
                            const std::vector<unsigned char>* classes, const Eigen::Vector3d* offset,
                            const std::string& spatialReferenceWkt) = 0;
  // Square tiles of tileWidth metres, one LAS file per tile.
  virtual bool writeLasTiles(const BPath& filename, double tileWidth, const std::vector<Eigen::Vector3d>& points,
                             const osg::Vec4ubArray* colors, const std::vector<unsigned char>* classes,
                             const Eigen::Vector3d* origin, const std::string& spatialReferenceWkt) = 0;
};

// A tile corner in a LAS tile's file name: rounded, at least 7 characters
// with leading zeros, a minus sign counting ("-002000").
std::string lasTileCornerText(double value);

// Registers the writers (null withdraws them). The caller keeps ownership
// and withdraws them before destroying them.
void setLayerFileWriters(LayerFileWriters* writers);

// The registered writers, or the stand-in described above.
LayerFileWriters& layerFileWriters();

// The stand-in itself, for registered writers that lack some formats.
LayerFileWriters& missingFileWriters();

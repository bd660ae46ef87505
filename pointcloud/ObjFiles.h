#pragma once
// Wavefront OBJ meshes with an MTL material library naming one texture.
//
// OBJ as written: text, CR LF line ends. "mtllib <stem>.mtl" and "usemtl
// <stem>" when texture coordinates and a texture are given; "#offset x y z"
// when an offset is given; "v" lines (doubles, 18 significant digits), then
// "vn" and "vt" lines (6 significant digits) when given, one per vertex;
// "f" lines of 1-based corners (i/i/i, i/i, i//i or i, as texture
// coordinates and normals are given). A world position is a "v" value plus
// the "#offset" value. The MTL beside it ("<stem>.mtl") holds one material:
// "newmtl <stem>", "illum 2", "Kd 1.000 1.000 1.000", "map_Kd <texture>".
//
// OBJ as read: every line end; lines split at runs of blanks and tabs, the
// leading ones skipped; keys compared exactly ("v", "vn", "vt", "f",
// "#offset", "mtllib", "usemtl"), every other statement ignored. Face
// corners "v", "v/t", "v//n" or "v/t/n"; a negative index counts back from
// the last element read so far; a polygon becomes a fan around its first
// corner. A face with an index of 0 or past its list is dropped (one WARN
// with the count). When some corner's texture or normal index differs from
// its vertex index, every corner becomes a vertex of its own ("Duplicating
// shared vertices"). Names taken from the files are only opened for
// reading, and only regular files are read.

#include "core/BPath.h"

#include <Eigen/Core>
#include <osg/Array>
#include <osg/PrimitiveSet>
#include <osg/Vec3>
#include <osg/ref_ptr>

#include <map>
#include <string>
#include <vector>

namespace osg {
class Geode;
class Texture2D;
}  // namespace osg

// One "newmtl" entry of a library.
struct ObjMaterial {
  std::string name;
  osg::Vec3 ambient{0, 0, 0};   // "Ka"
  osg::Vec3 diffuse{0, 0, 0};   // "Kd"
  osg::Vec3 specular{0, 0, 0};  // "Ks"
  float specularExponent = 0;   // "Ns"
  float dissolve = 1;           // "d" or "Tr" (stored alike)
  int illuminationModel = 0;    // "illum"
  std::string ambientMap;       // "map_Ka"
  std::string diffuseMap;       // "map_Kd"
  std::string specularMap;      // "map_Ks"
  std::string dissolveMap;      // "map_d"
  std::string bumpMap;          // "map_bump"
};

// By name, in byte order.
using ObjMaterialMap = std::map<std::string, ObjMaterial>;

// Adds the library's materials to `materials` (keys without regard to
// letter case; lines before the first "newmtl" ignored; a key without its
// values leaves the field as it was). False when the file cannot be read.
bool readMtlFile(const BPath& path, ObjMaterialMap& materials);

// Texture-name form: the stored vertices unchanged, `offset` (null: none)
// in the "#offset" line; the library names `textureName` as given. False
// without vertices, or when the OBJ or the library could not be written
// (each written under a temporary name and renamed into place).
bool writeObjFile(const BPath& path, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                  const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                  const Eigen::Vector3d* offset, const BPath& textureName);
// Texture form: as above, the library naming "<stem>.png" and the texture's
// image written there (nothing written without an image). False also when
// the image could not be written.
bool writeObjFile(const BPath& path, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                  const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                  const Eigen::Vector3d* offset, osg::Texture2D* texture);
// World form: each point minus `offset` when given, else as it is.
bool writeObjFile(const BPath& path, const std::vector<Eigen::Vector3d>& worldPoints, const osg::Vec3Array* normals,
                  const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                  const Eigen::Vector3d* offset, osg::Texture2D* texture);

// A geode with one geometry: the vertices (world coordinates minus the
// world offset, single precision), normals and texture coordinates when
// they have one entry per vertex, one GL_TRIANGLES list, a material with
// lighting off and, when the texture image was found (the last "usemtl"
// material's diffuse map, else that of the first material by name), a
// mipmapped, clamped Texture2D with the host's anisotropy. With
// calcGlobalOffset and at least one vertex, the world offset first becomes
// the vertices' (mean x, mean y, 0) (GUI thread). Vertices with a
// coordinate that is not finite are left out with the faces on them (one
// WARN, NonFinitePoints.h). Null when the file cannot be read.
osg::ref_ptr<osg::Geode> readObjGeode(const BPath& path, bool calcGlobalOffset);

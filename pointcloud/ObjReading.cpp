// OBJ and MTL reading.
#include "pointcloud/ObjFiles.h"

#include "core/AsciiCase.h"
#include "core/BufferedFileReader.h"
#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/SplitAtBlanks.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/MeanXyOffset.h"
#include "pointcloud/NonFinitePoints.h"
#include "pointcloud/PointCloudHost.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/Material>
#include <osg/Texture2D>
#include <osgDB/ReadFile>

#include <filesystem>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {

// A 1 MiB read buffer, shared by the OBJ and MTL readers.
constexpr size_t kBufferSize = size_t(1) << 20;

float floatToken(std::string_view token) { return float(leadingDouble(token)); }

// A name from the file resolved against the OBJ file's folder.
BPath resolveAgainst(const BPath& folder, std::string_view name) {
  // Absolute names are kept as they are. Relative ones are joined to the folder and normalised as
  // text only, so "../t.png" in "a/b" becomes "a/t.png". An empty name resolves to the folder
  // itself, not to an empty path.
  const BPath given{std::string(name)};
  if (given.is_absolute()) return given;
  return (folder / given).lexically_normal();
}

// One face corner, 0-based; -1 where the corner gives no index.
struct Corner {
  long long v = -1;
  long long t = -1;
  long long n = -1;
};

// A 1-based or negative (relative) index against the `count` elements read
// so far; 0-based, or -1 for an index of 0 (invalid).
long long resolveIndex(std::string_view part, size_t count, bool& invalid) {
  // With 5 elements read so far, "3" gives 2, "-1" gives 4 and "-5" gives 0, while "-6" and "0"
  // are invalid. Positive indices are not checked against the count here; checkFaces does that
  // later.
  const long long index = leadingInteger(part);
  if (index > 0) return index - 1;
  if (index < 0 && -index <= static_cast<long long>(count)) return static_cast<long long>(count) + index;
  invalid = true;
  return -1;
}

// World vertices stay in double precision with the current "#offset" already added. Normals and
// texture coordinates are kept in file order; faces keep their corners unresolved against those
// arrays until checkFaces.
struct ObjData {
  std::vector<Eigen::Vector3d> worldVertices;
  osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec2Array> texCoords = new osg::Vec2Array;
  std::vector<std::vector<Corner>> faces;
  size_t invalidFaces = 0;
  ObjMaterialMap materials;
  BPath texturePath;
};

// Corners are parsed from the tokens after "f". A single bad corner sets the shared flag, and the
// whole face is counted as invalid instead of being stored.
void readFace(const std::vector<std::string>& tokens, ObjData& data) {
  std::vector<Corner> face;
  face.reserve(tokens.size() - 1);
  bool invalid = false;
  for (size_t c = 1; c < tokens.size(); ++c) {
    const std::string_view corner = tokens[c];
    Corner record;
    const size_t slash1 = corner.find('/');
    record.v = resolveIndex(corner.substr(0, slash1), data.worldVertices.size(), invalid);
    if (slash1 != std::string_view::npos) {
      std::string_view rest = corner.substr(slash1 + 1);
      const size_t slash2 = rest.find('/');
      const std::string_view texturePart = rest.substr(0, slash2);
      // An empty middle part, as in "v//n", leaves the texture index at -1.
      if (!texturePart.empty()) record.t = resolveIndex(texturePart, data.texCoords->size(), invalid);
      if (slash2 != std::string_view::npos) {
        const std::string_view normalPart = rest.substr(slash2 + 1);
        if (!normalPart.empty()) record.n = resolveIndex(normalPart, data.normals->size(), invalid);
      }
    }
    face.push_back(record);
  }
  if (invalid)
    ++data.invalidFaces;
  else
    data.faces.push_back(std::move(face));
}

bool parseObj(const BPath& path, bool& foundOffset, ObjData& data) {
  BufferedFileReader in(path, kBufferSize);
  if (!in.isOpen()) return false;
  const BPath folder = path.parent_path();
  Eigen::Vector3d offset = Eigen::Vector3d::Zero();
  std::string line;
  while (in.readLine(line)) {
    const std::vector<std::string> tokens = splitAtBlanks(line);
    if (tokens.empty()) continue;
    const std::string_view key = tokens[0];
    // An "#offset" line applies only to the "v" lines after it; a later one replaces it for the
    // vertices that follow.
    if (key == "#offset" && tokens.size() >= 4) {
      offset = Eigen::Vector3d(leadingDouble(tokens[1]), leadingDouble(tokens[2]), leadingDouble(tokens[3]));
      foundOffset = true;
      LOG_INFO("Offset " << quotedPathForLog(path) << " by " << formatFullColumn(offset));
    } else if (key == "v" && tokens.size() >= 4) {
      data.worldVertices.emplace_back(leadingDouble(tokens[1]) + offset.x(), leadingDouble(tokens[2]) + offset.y(),
                                      leadingDouble(tokens[3]) + offset.z());
    } else if (key == "vn" && tokens.size() >= 4) {
      data.normals->push_back(osg::Vec3(floatToken(tokens[1]), floatToken(tokens[2]), floatToken(tokens[3])));
    } else if (key == "vt" && tokens.size() >= 3) {
      data.texCoords->push_back(osg::Vec2(floatToken(tokens[1]), floatToken(tokens[2])));
    } else if (key == "f" && tokens.size() >= 4) {
      readFace(tokens, data);
    } else if (key == "mtllib" && tokens.size() >= 2) {
      const BPath library = resolveAgainst(folder, tokens[1]);
      if (!readMtlFile(library, data.materials))
        LOG_INFO("Error loading material file: " << quotedPathForLog(library));
    } else if (key == "usemtl" && tokens.size() >= 2) {
      // operator[] inserts an empty material for an unknown name, whose empty diffuse map resolves
      // to the folder. The last "usemtl" sets the texture, and only materials from an earlier
      // "mtllib" line are known at that point.
      const ObjMaterial& material = data.materials[std::string(tokens[1])];
      data.texturePath = resolveAgainst(folder, material.diffuseMap);
    }
  }
  return true;
}

// Drops the faces with an index past its list; true when any corner's
// texture or normal index differs from its vertex index.
bool checkFaces(ObjData& data) {
  // Only the upper bound is tested: -1 means no index, and resolveIndex has already turned every
  // negative index into one of 0 or more.
  const auto inside = [](long long index, size_t count) { return index < static_cast<long long>(count); };
  bool duplicate = false;
  std::vector<std::vector<Corner>> kept;
  kept.reserve(data.faces.size());
  for (std::vector<Corner>& face : data.faces) {
    bool ok = true;
    for (const Corner& c : face)
      ok = ok && inside(c.v, data.worldVertices.size()) && inside(c.t, data.texCoords->size()) &&
           inside(c.n, data.normals->size());
    if (!ok) {
      ++data.invalidFaces;
      continue;
    }
    for (const Corner& c : face) duplicate = duplicate || (c.t >= 0 && c.t != c.v) || (c.n >= 0 && c.n != c.v);
    kept.push_back(std::move(face));
  }
  data.faces.swap(kept);
  return duplicate;
}

// Leaves out the vertices with a coordinate that is not finite and the
// faces on them; the other faces' vertex indices follow the vertices that
// stay. Per-vertex normals and texture coordinates (one per vertex, used when
// no corner names others) are compacted alike; arrays of another length,
// which could not be bound to the vertices before, are dropped so that they
// cannot be bound to the wrong ones after. Returns the faces left out.
size_t dropNonFiniteVertices(ObjData& data, size_t& skippedVertices, bool duplicate) {
  // Renumbers the vertices that stay. For 4 vertices with the second one NaN, newIndex is 0, -1,
  // 1, 2. checkFaces must run first, because every c.v is used here as an index into newIndex.
  const size_t n = data.worldVertices.size();
  std::vector<long long> newIndex(n, -1);
  long long kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (data.worldVertices[i].allFinite()) newIndex[i] = kept++;
  skippedVertices = n - size_t(kept);
  if (skippedVertices == 0) return 0;

  size_t skippedFaces = 0;
  std::vector<std::vector<Corner>> faces;
  faces.reserve(data.faces.size());
  for (std::vector<Corner>& face : data.faces) {
    bool onSkipped = false;
    for (Corner& c : face) {
      // The break leaves the corners before the skipped one renumbered, but the whole face is
      // discarded.
      onSkipped = onSkipped || newIndex[size_t(c.v)] < 0;
      if (onSkipped) break;
      // Without duplication every texture and normal index equals its
      // vertex index (or is none) and follows it.
      if (!duplicate && c.t >= 0) c.t = newIndex[size_t(c.t)];
      if (!duplicate && c.n >= 0) c.n = newIndex[size_t(c.n)];
      c.v = newIndex[size_t(c.v)];
    }
    if (onSkipped)
      ++skippedFaces;
    else
      faces.push_back(std::move(face));
  }
  data.faces.swap(faces);

  // Compacts in place: `to` never passes `i`, so no entry is overwritten before it is read.
  const auto compact = [&newIndex, n](auto& array) {
    size_t to = 0;
    for (size_t i = 0; i < n; ++i)
      if (newIndex[i] >= 0) array[to++] = array[i];
    array.resize(to);
  };
  compact(data.worldVertices);
  if (!duplicate) {
    if (data.normals->size() == n)
      compact(*data.normals);
    else
      data.normals->clear();
    if (data.texCoords->size() == n)
      compact(*data.texCoords);
    else
      data.texCoords->clear();
  }
  return skippedFaces;
}

void attachMaterial(osg::Geometry& geometry) {
  osg::StateSet* state = geometry.getOrCreateStateSet();
  osg::ref_ptr<osg::Material> material = new osg::Material;
  // The vertex colour drives the ambient term. Ambient is white and the other terms are black, and
  // lighting is forced off with OVERRIDE, so the colours are shown unlit.
  material->setColorMode(osg::Material::AMBIENT);
  material->setAmbient(osg::Material::FRONT_AND_BACK, osg::Vec4(1, 1, 1, 1));
  material->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, 1));
  material->setSpecular(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, 1));
  material->setEmission(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, 1));
  state->setAttributeAndModes(material, osg::StateAttribute::ON);
  state->setMode(GL_LIGHTING, osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
}

void attachTexture(osg::Geometry& geometry, const BPath& texturePath) {
  LOG_INFO("Loading texture: " << texturePath.string());
  std::error_code error;
  // Only a regular file is opened: the folder an unknown material leaves,
  // a pipe or a device count as not found.
  osg::ref_ptr<osg::Image> image;
  // The error_code overload of is_regular_file does not throw; an error counts as not found.
  if (std::filesystem::is_regular_file(texturePath, error)) image = osgDB::readImageFile(texturePath.string());
  if (!image) {
    LOG_INFO("Error: Couldn't find texture!");
    return;
  }
  LOG_INFO("Image size: " << image->s() << "x" << image->t());
  osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image);
  // Clamped, trilinear-mipmapped texture on unit 0, the unit the texture coordinates are bound to.
  texture->setWrap(osg::Texture::WRAP_S, osg::Texture::CLAMP_TO_EDGE);
  texture->setWrap(osg::Texture::WRAP_T, osg::Texture::CLAMP_TO_EDGE);
  texture->setWrap(osg::Texture::WRAP_R, osg::Texture::CLAMP_TO_EDGE);
  texture->setFilter(osg::Texture::MIN_FILTER, osg::Texture::LINEAR_MIPMAP_LINEAR);
  texture->setFilter(osg::Texture::MAG_FILTER, osg::Texture::LINEAR);
  texture->setUseHardwareMipMapGeneration(true);
  texture->setMaxAnisotropy(pointCloudHost().anisotropicFilteringLevel());
  geometry.getOrCreateStateSet()->setTextureAttributeAndModes(0, texture, osg::StateAttribute::ON);
}

osg::ref_ptr<osg::Geode> readObj(const BPath& path, bool calcGlobalOffset) {
  ObjData data;
  bool foundOffset = false;
  if (!parseObj(path, foundOffset, data)) return nullptr;
  // Faces with indices out of range must be removed before dropNonFiniteVertices uses their vertex
  // indices.
  const bool duplicate = checkFaces(data);
  if (data.invalidFaces > 0)
    LOG_WARN("Dropped " << data.invalidFaces << " faces of " << quotedPathForLog(path)
                        << " with an index of 0 or past its list");
  size_t skippedVertices = 0;
  const size_t skippedFaces = dropNonFiniteVertices(data, skippedVertices, duplicate);
  warnSkippedNonFiniteVertices(path, skippedVertices, skippedFaces);

  // The offset is taken from the finite vertices only, because the non-finite ones were dropped
  // above. The shift is read after it is set.
  if (calcGlobalOffset && !data.worldVertices.empty()) pointCloudHost().setGlobalOffset(meanXyOffset(data.worldVertices));
  const Eigen::Vector3d shift = globalOffsetOrZero();
  // The offset is subtracted in double before narrowing to float, so large world coordinates keep
  // their precision.
  const auto narrowed = [&shift](const Eigen::Vector3d& world) {
    const Eigen::Vector3d p = world - shift;
    return osg::Vec3(float(p.x()), float(p.y()), float(p.z()));
  };

  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  osg::ref_ptr<osg::Vec3Array> normals = data.normals;
  osg::ref_ptr<osg::Vec2Array> texCoords = data.texCoords;
  osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
  // Each fan triangle gets three new vertices. A corner adds a texture coordinate or normal only
  // when it names one, so those arrays can end shorter than the vertices and are then not bound.
  if (duplicate) {
    LOG_WARN("Duplicating shared vertices");
    // One vertex per corner of the fans, in face order.
    normals = new osg::Vec3Array;
    texCoords = new osg::Vec2Array;
    const auto addCorner = [&](const Corner& c) {
      triangles->push_back(unsigned(vertices->size()));
      vertices->push_back(narrowed(data.worldVertices[size_t(c.v)]));
      if (c.t >= 0) texCoords->push_back((*data.texCoords)[size_t(c.t)]);
      if (c.n >= 0) normals->push_back((*data.normals)[size_t(c.n)]);
    };
    for (const std::vector<Corner>& face : data.faces)
      for (size_t k = 1; k + 1 < face.size(); ++k) {
        addCorner(face[0]);
        addCorner(face[k]);
        addCorner(face[k + 1]);
      }
  } else {
    vertices->reserve(data.worldVertices.size());
    for (const Eigen::Vector3d& world : data.worldVertices) vertices->push_back(narrowed(world));
    for (const std::vector<Corner>& face : data.faces)
      for (size_t k = 1; k + 1 < face.size(); ++k) {
        triangles->push_back(unsigned(face[0].v));
        triangles->push_back(unsigned(face[k].v));
        triangles->push_back(unsigned(face[k + 1].v));
      }
  }

  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
  geode->addDrawable(geometry);
  geometry->setVertexArray(vertices);
  LOG_INFO(vertices->size() << " vetices");
  // Normals and texture coordinates are bound only when there is exactly one per vertex.
  if (normals->size() == vertices->size()) {
    geometry->setNormalArray(normals, osg::Array::BIND_PER_VERTEX);
    LOG_INFO(normals->size() << " normals");
  }
  LOG_INFO(texCoords->size() << " texture coords");
  if (texCoords->size() == vertices->size()) {
    LOG_INFO(texCoords->size() << " texture coords");
    geometry->setTexCoordArray(0, texCoords, osg::Array::BIND_PER_VERTEX);
  }
  LOG_INFO(triangles->size() / 3 << " triangles");
  geometry->addPrimitiveSet(triangles);
  attachMaterial(*geometry);

  BPath texturePath = data.texturePath;
  // Without a "usemtl" line, the first material in name order supplies the texture.
  if (texturePath.empty() && !data.materials.empty())
    texturePath = resolveAgainst(path.parent_path(), data.materials.begin()->second.diffuseMap);
  // A path that is non-empty but is not a file, such as the folder left by an empty diffuse map,
  // reaches attachTexture and fails its regular-file test there.
  if (texturePath.empty()) return geode;
  attachTexture(*geometry, texturePath);
  return geode;
}

}  // namespace

// Reading "newmtl" with a name already in the map returns that same entry, so later keys overwrite
// its fields.
bool readMtlFile(const BPath& path, ObjMaterialMap& materials) {
  BufferedFileReader in(path, kBufferSize);
  if (!in.isOpen()) return false;
  ObjMaterial* current = nullptr;
  std::string line;
  std::vector<std::string> tokens;
  const auto vec3 = [&tokens](osg::Vec3& target) {
    if (tokens.size() >= 4) target.set(floatToken(tokens[1]), floatToken(tokens[2]), floatToken(tokens[3]));
  };
  while (in.readLine(line)) {
    // Only a '#' in the first column marks a comment. After leading blanks, "#..." becomes a key
    // that matches nothing.
    if (line.empty() || line[0] == '#') continue;
    tokens = splitAtBlanks(line);
    if (tokens.empty()) continue;
    const std::string_view key = tokens[0];
    const bool hasValue = tokens.size() >= 2;
    if (equalsIgnoringCase(key, "newmtl")) {
      if (!hasValue) continue;
      const std::string name(tokens[1]);
      current = &materials[name];
      current->name = name;
      continue;
    }
    // Keys before the first "newmtl" have no material to go to.
    if (!current) continue;
    if (equalsIgnoringCase(key, "Ka")) {
      vec3(current->ambient);
    } else if (equalsIgnoringCase(key, "Kd")) {
      vec3(current->diffuse);
    } else if (equalsIgnoringCase(key, "Ks")) {
      vec3(current->specular);
    } else if (!hasValue) {
      continue;
    } else if (equalsIgnoringCase(key, "Ns")) {
      current->specularExponent = floatToken(tokens[1]);
    } else if (equalsIgnoringCase(key, "Tr") || equalsIgnoringCase(key, "d")) {
      current->dissolve = floatToken(tokens[1]);
    } else if (equalsIgnoringCase(key, "illum")) {
      current->illuminationModel = int(leadingInteger(tokens[1]));
    } else if (equalsIgnoringCase(key, "map_Ka")) {
      current->ambientMap = std::string(tokens[1]);
    } else if (equalsIgnoringCase(key, "map_Kd")) {
      current->diffuseMap = std::string(tokens[1]);
    } else if (equalsIgnoringCase(key, "map_Ks")) {
      current->specularMap = std::string(tokens[1]);
    } else if (equalsIgnoringCase(key, "map_d")) {
      current->dissolveMap = std::string(tokens[1]);
    } else if (equalsIgnoringCase(key, "map_bump")) {
      current->bumpMap = std::string(tokens[1]);
    }
  }
  return true;
}

// Only out-of-memory and length errors are caught, logged and turned into null; any other
// exception passes to the caller.
osg::ref_ptr<osg::Geode> readObjGeode(const BPath& path, bool calcGlobalOffset) {
  try {
    return readObj(path, calcGlobalOffset);
  } catch (const std::bad_alloc&) {
    LOG_ERROR("Not enough memory to read " << quotedPathForLog(path));
  } catch (const std::length_error&) {
    LOG_ERROR("Not enough memory to read " << quotedPathForLog(path));
  }
  return nullptr;
}

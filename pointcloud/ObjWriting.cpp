// OBJ, MTL and texture writing.
#include "pointcloud/ObjFiles.h"

#include "core/BufferedFileWriter.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ReplacingFile.h"

#include <osg/Image>
#include <osg/Texture2D>
#include <osgDB/WriteFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace {

// One mebibyte (1 << 20 = 1048576 bytes) of buffer for each OBJ and MTL writer.
constexpr size_t kObjWriteBufferSize = size_t(1) << 20;

// What the three forms share: the vertex count and a way to get vertex i as
// written (before any offset line is considered).
struct ObjContent {
  size_t vertexCount = 0;
  // Gives vertex i exactly as it goes into a "v" line. The stored-array forms pass it through
  // unchanged, and the world-point form has already subtracted the offset.
  std::function<Eigen::Vector3d(size_t)> vertex;
  // When normals, texCoords or triangles is null, its section is left out of the file, and the
  // face corners leave out that index too.
  const osg::Vec3Array* normals = nullptr;
  const osg::Vec2Array* texCoords = nullptr;
  const osg::DrawElementsUInt* triangles = nullptr;
  // Written only as an "#offset" comment line. Nothing here subtracts it from the vertices.
  const Eigen::Vector3d* offset = nullptr;
};

// OBJ indices start at 1, and one index serves position, texture and normal alike. For index 4:
// both present gives "5/5/5", texCoords only gives "5/5", normals only gives "5//5". Normals and
// texCoords must therefore run parallel to the vertices.
std::string cornerText(unsigned index, bool texCoords, bool normals) {
  const std::string i = std::to_string(index + 1);
  if (texCoords && normals) return i + "/" + i + "/" + i;
  if (texCoords) return i + "/" + i;
  if (normals) return i + "//" + i;
  return i;
}

bool writeObj(const BPath& path, const ObjContent& content, bool withMaterial, const std::string& materialName,
              const std::string& libraryName) {
  BufferedFileWriter out(path, std::ios_base::out, kObjWriteBufferSize);
  if (out.hasError()) return false;
  if (withMaterial) {
    out << "mtllib " << libraryName << "\n";
    out << "usemtl " << materialName << "\n";
  }
  // 18 significant digits keep double positions and the offset at full precision. Normals and
  // texture coordinates below are floats, so 6 digits are used for them.
  out.numberStream().precision(18);
  if (content.offset) out << "#offset " << content.offset->x() << " " << content.offset->y() << " " << content.offset->z() << "\n";
  for (size_t i = 0; i < content.vertexCount; ++i) {
    const Eigen::Vector3d v = content.vertex(i);
    out << "v " << v.x() << " " << v.y() << " " << v.z() << "\n";
  }
  out.numberStream().precision(6);
  if (content.normals)
    for (const osg::Vec3& n : *content.normals) out << "vn " << n.x() << " " << n.y() << " " << n.z() << "\n";
  if (content.texCoords)
    for (const osg::Vec2& t : *content.texCoords) out << "vt " << t.x() << " " << t.y() << "\n";
  if (content.triangles) {
    const osg::DrawElementsUInt& f = *content.triangles;
    const bool t = content.texCoords != nullptr;
    const bool n = content.normals != nullptr;
    // Only whole triples are written. With 7 indices, triangles start at 0 and 3, and index 6 is
    // dropped.
    for (size_t i = 0; i + 2 < f.size(); i += 3)
      out << "f " << cornerText(f[i], t, n) << " " << cornerText(f[i + 1], t, n) << " " << cornerText(f[i + 2], t, n)
          << "\n";
  }
  return out.close();
}

bool writeMtl(const BPath& path, const std::string& materialName, const std::string& textureName) {
  BufferedFileWriter out(path, std::ios_base::out, kObjWriteBufferSize);
  if (out.hasError()) return false;
  out << "newmtl " << materialName << "\n";
  out << "illum 2\n";
  // A white Kd leaves the map_Kd texture colours unscaled.
  out << "Kd 1.000 1.000 1.000\n";
  out << "map_Kd " << textureName << "\n";
  return out.close();
}

// The image under a temporary name with the same extension (the writer
// picks its format by extension), renamed into place.
bool writeImage(const osg::Image& image, const BPath& path) {
  // An empty name means no temporary file could be reserved, and errno then holds the system's
  // reason.
  const BPath temporary = reserveTemporaryName(path.string(), path.extension().string());
  std::error_code error;
  if (temporary.empty()) {
    LOG_ERROR("Can not write " << quotedPathForLog(path) << ": " << std::strerror(errno));
    return false;
  }
  errno = 0;  // the image writers give no reason but what the system left here
  if (!osgDB::writeImageFile(image, temporary.string())) {
    // Saved before remove, which may change errno.
    const int writeError = errno;
    std::filesystem::remove(temporary, error);
    LOG_ERROR("Can not write " << quotedPathForLog(path)
                               << (writeError != 0 ? std::string(": ") + std::strerror(writeError) : ""));
    return false;
  }
  // The image reaches path only once it is fully written, so a failed write leaves any earlier
  // file at path as it was.
  std::filesystem::rename(temporary, path, error);
  if (error) {
    // Copied out first, because the remove below reuses the same error_code.
    const std::string reason = error.message();
    std::filesystem::remove(temporary, error);
    LOG_ERROR("Can not write " << quotedPathForLog(path) << ": " << reason);
    return false;
  }
  return true;
}

// With Name, the caller's texture file name goes into map_Kd and no image is written. With Object,
// map_Kd names a PNG beside the OBJ, and the texture's image is saved there.
enum class TextureSource { None, Name, Object };

bool writeAll(const BPath& path, const ObjContent& content, TextureSource source, const BPath& textureName,
              osg::Texture2D* texture) {
  LOG_INFO("Saving obj: " << quotedPathForLog(path));
  BPath libraryPath = path;
  libraryPath.replace_extension(".mtl");
  const std::string libraryName = libraryPath.filename().string();
  // For "scan/mesh.obj" the library is "mesh.mtl" and the material is "mesh".
  const std::string materialName = libraryPath.stem().string();
  const bool hasTexture = (source == TextureSource::Name && !textureName.empty()) ||
                          (source == TextureSource::Object && texture != nullptr);
  // Without texture coordinates, or without a usable texture, the OBJ is written alone, with no
  // mtllib line and no MTL file.
  const bool withMaterial = content.texCoords && hasTexture;

  if (!writeObj(path, content, withMaterial, materialName, libraryName)) {
    LOG_ERROR("Can not write " << quotedPathForLog(path));
    return false;
  }
  if (!withMaterial) return true;

  BPath imagePath = path;
  imagePath.replace_extension(".png");
  // For "scan/mesh.obj" with an Object source this is "mesh.png", a name relative to the MTL's
  // folder.
  const std::string mapName = source == TextureSource::Name ? textureName.string() : imagePath.filename().string();
  if (!writeMtl(libraryPath, materialName, mapName)) {
    LOG_ERROR("Can not write " << quotedPathForLog(libraryPath));
    return false;
  }
  // Only image 0 of the texture is written. Without it, true is returned after the OBJ and MTL.
  if (source == TextureSource::Object && texture->getImage(0)) return writeImage(*texture->getImage(0), imagePath);
  return true;
}

// The vertex function keeps the vertices pointer, so the array must outlive the returned content.
// The pointer must not be null, which the callers check.
ObjContent storedContent(const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                         const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                         const Eigen::Vector3d* offset) {
  ObjContent content;
  content.vertexCount = vertices->size();
  content.vertex = [vertices](size_t i) {
    const osg::Vec3& v = (*vertices)[i];
    return Eigen::Vector3d(v.x(), v.y(), v.z());
  };
  content.normals = normals;
  content.texCoords = texCoords;
  content.triangles = triangles;
  content.offset = offset;
  return content;
}

}  // namespace

bool writeObjFile(const BPath& path, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                  const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                  const Eigen::Vector3d* offset, const BPath& textureName) {
  // Null vertices log the usual INFO line and return false, and no file is written.
  if (!vertices) {
    LOG_INFO("Saving obj: " << quotedPathForLog(path));
    return false;
  }
  return writeAll(path, storedContent(vertices, normals, texCoords, triangles, offset), TextureSource::Name,
                  textureName, nullptr);
}

bool writeObjFile(const BPath& path, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                  const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                  const Eigen::Vector3d* offset, osg::Texture2D* texture) {
  if (!vertices) {
    LOG_INFO("Saving obj: " << quotedPathForLog(path));
    return false;
  }
  return writeAll(path, storedContent(vertices, normals, texCoords, triangles, offset), TextureSource::Object, BPath(),
                  texture);
}

bool writeObjFile(const BPath& path, const std::vector<Eigen::Vector3d>& worldPoints, const osg::Vec3Array* normals,
                  const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                  const Eigen::Vector3d* offset, osg::Texture2D* texture) {
  ObjContent content;
  content.vertexCount = worldPoints.size();
  // With no offset the points are written as they are. Otherwise each one is shifted: the point
  // (1000.5, 2, 3) with offset (1000, 0, 0) becomes "v 0.5 2 3", and "#offset 1000 0 0" is also
  // written.
  const Eigen::Vector3d shift = offset ? *offset : Eigen::Vector3d::Zero();
  // worldPoints is captured by reference. That is enough because content is used only within this
  // call.
  content.vertex = [&worldPoints, shift](size_t i) { return Eigen::Vector3d(worldPoints[i] - shift); };
  content.normals = normals;
  content.texCoords = texCoords;
  content.triangles = triangles;
  content.offset = offset;
  return writeAll(path, content, TextureSource::Object, BPath(), texture);
}

/*
 * Adapts the layers' file-writer interface to the point-cloud library's free writer functions.
 * Every override passes its arguments on unchanged to the global function of the same name, except
 * the PLY-with-options one, which calls savePlyWithOptions on a copy of the points. One
 * function-local static instance serves the whole program. Registering hands its address to
 * setLayerFileWriters and withdrawing hands over null, while the instance itself lives on until
 * program exit.
 */
#include "pointcloud/PointCloudFileWriters.h"

#include "layers/LayerFileWriters.h"
#include "pointcloud/LasFile.h"
#include "pointcloud/ObjFiles.h"
#include "pointcloud/PlyFiles.h"
#include "pointcloud/XyzTinFiles.h"

namespace {

// Every format of the layers' save commands: PLY, XYZ, TIN, OBJ and LAS.
class PointCloudFileWriters : public LayerFileWriters {
 public:
  // The stored vertices with `offset` (null: the world offset) in the offset
  // comment, which keeps their single precision: the file gives the stored
  // positions plus the offset.
  bool writePlyFile(const BPath& filename, bool binary, const osg::Vec3Array* vertices,
                    const osg::Vec3Array* normals, const osg::Vec4ubArray* colors, const osg::DrawElementsUInt* faces,
                    const Eigen::Vector3d* offset) override {
    // The global scope qualifier is needed: inside the class, an unqualified writePlyFile finds
    // this member first and would call it again instead of the library function.
    return ::writePlyFile(filename, binary, vertices, normals, colors, faces, offset);
  }
  bool writePlyWithOptions(const BPath& filename, const SaveOptions& options,
                           const std::vector<Eigen::Vector3d>& worldPoints, const osg::Vec3Array* normals,
                           const osg::Vec4ubArray* colors, const osg::DrawElementsUInt* faces,
                           const std::string& coordinateSystemName) override {
    // The copy keeps the caller's points untouched by whatever savePlyWithOptions does with its
    // points argument.
    std::vector<Eigen::Vector3d> points = worldPoints;
    return savePlyWithOptions(filename, options, points, normals, colors, faces, coordinateSystemName);
  }
  bool writeXyzFile(const BPath& filename, const osg::Vec3Array* points, const osg::Vec4ubArray* colors,
                    const Eigen::Vector3d* offset, char separator, bool header) override {
    return ::writeXyzFile(filename, points, colors, offset, separator, header);
  }
  // The overload for double-precision points with an origin; the one above takes a
  // single-precision array with an offset.
  bool writeXyzFile(const BPath& filename, const std::vector<Eigen::Vector3d>& points, const osg::Vec4ubArray* colors,
                    const Eigen::Vector3d* origin, char separator, bool header) override {
    return ::writeXyzFile(filename, points, colors, origin, separator, header);
  }
  bool writeTinFile(const BPath& filename, const osg::Vec3Array* vertices, const osg::DrawElementsUInt* triangles,
                    const Eigen::Vector3d* offset) override {
    return ::writeTinFile(filename, vertices, triangles, offset);
  }
  bool writeObjFile(const BPath& filename, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                    const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                    const Eigen::Vector3d* offset, const BPath& textureName) override {
    return ::writeObjFile(filename, vertices, normals, texCoords, triangles, offset, textureName);
  }
  bool writeObjFile(const BPath& filename, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                    const osg::Vec2Array* texCoords, const osg::DrawElementsUInt* triangles,
                    const Eigen::Vector3d* offset, osg::Texture2D* texture) override {
    return ::writeObjFile(filename, vertices, normals, texCoords, triangles, offset, texture);
  }
  // The only OBJ overload taking double-precision world points; it needs a texture object rather
  // than a texture file name.
  bool writeObjFile(const BPath& filename, const std::vector<Eigen::Vector3d>& worldPoints,
                    const osg::Vec3Array* normals, const osg::Vec2Array* texCoords,
                    const osg::DrawElementsUInt* triangles, const Eigen::Vector3d* origin,
                    osg::Texture2D* texture) override {
    return ::writeObjFile(filename, worldPoints, normals, texCoords, triangles, origin, texture);
  }

  bool writeLasFile(const BPath& filename, const std::vector<Eigen::Vector3d>& points,
                    const osg::Vec4ubArray* colors, const std::vector<unsigned char>* classes,
                    const std::string& spatialReferenceWkt) override {
    return ::writeLasFile(filename, points, colors, classes, spatialReferenceWkt);
  }
  // The single-precision LAS overload, with an offset; the one above takes double-precision points
  // and no offset.
  bool writeLasFile(const BPath& filename, const osg::Vec3Array* points, const osg::Vec4ubArray* colors,
                    const std::vector<unsigned char>* classes, const Eigen::Vector3d* offset,
                    const std::string& spatialReferenceWkt) override {
    return ::writeLasFile(filename, points, colors, classes, offset, spatialReferenceWkt);
  }
  // tileWidth and the other arguments are passed on unchanged to the library's writeLasTiles.
  bool writeLasTiles(const BPath& filename, double tileWidth, const std::vector<Eigen::Vector3d>& points,
                     const osg::Vec4ubArray* colors, const std::vector<unsigned char>* classes,
                     const Eigen::Vector3d* origin, const std::string& spatialReferenceWkt) override {
    return ::writeLasTiles(filename, tileWidth, points, colors, classes, origin, spatialReferenceWkt);
  }
};

}  // namespace

LayerFileWriters& pointCloudFileWriters() {
  // Constructed on the first call, with thread-safe initialisation, and destroyed at program exit,
  // so the pointer handed to setLayerFileWriters stays valid for the whole run.
  static PointCloudFileWriters writers;
  return writers;
}

void registerPointCloudFileWriters() { setLayerFileWriters(&pointCloudFileWriters()); }

// Clears the registration unconditionally, even when another writer set was registered after this
// one.
void withdrawPointCloudFileWriters() { setLayerFileWriters(nullptr); }

#include "pointcloud/PointCloudFileWriters.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "pointcloud/PlyFiles.h"
#include "pointcloud/XyzTinFiles.h"

namespace {

bool notYetWritable(const char* format, const BPath& filename) {
  LOG_ERROR("No " << format << " writer in this program: " << quotedPathForLog(filename) << " not written");
  return false;
}

}  // namespace

bool PointCloudFileWriters::writePlyFile(const BPath& filename, bool binary, const osg::Vec3Array* vertices,
                                         const osg::Vec3Array* normals, const osg::Vec4ubArray* colors,
                                         const osg::DrawElementsUInt* faces, const Eigen::Vector3d*) {
  return ::writePlyFile(filename, binary, vertices, normals, colors, faces);
}

bool PointCloudFileWriters::writePlyWithOptions(const BPath& filename, const SaveOptions& options,
                                                const std::vector<Eigen::Vector3d>& worldPoints,
                                                const osg::Vec3Array* normals, const osg::Vec4ubArray* colors,
                                                const osg::DrawElementsUInt* faces) {
  std::vector<Eigen::Vector3d> points = worldPoints;
  return savePlyWithOptions(filename, options, points, normals, colors, faces);
}

bool PointCloudFileWriters::writeXyzFile(const BPath& filename, const osg::Vec3Array* points,
                                         const osg::Vec4ubArray* colors, const Eigen::Vector3d* offset,
                                         char separator, bool header) {
  return ::writeXyzFile(filename, points, colors, offset, separator, header);
}

bool PointCloudFileWriters::writeXyzFile(const BPath& filename, const std::vector<Eigen::Vector3d>& points,
                                         const osg::Vec4ubArray* colors, const Eigen::Vector3d* origin,
                                         char separator, bool header) {
  return ::writeXyzFile(filename, points, colors, origin, separator, header);
}

bool PointCloudFileWriters::writeTinFile(const BPath& filename, const osg::Vec3Array* vertices,
                                         const osg::DrawElementsUInt* triangles, const Eigen::Vector3d* offset) {
  return ::writeTinFile(filename, vertices, triangles, offset);
}

bool PointCloudFileWriters::writeObjFile(const BPath& filename, const osg::Vec3Array*, const osg::Vec3Array*,
                                         const osg::Vec2Array*, const osg::DrawElementsUInt*, const Eigen::Vector3d*,
                                         const BPath&) {
  return notYetWritable("OBJ", filename);
}

bool PointCloudFileWriters::writeObjFile(const BPath& filename, const osg::Vec3Array*, const osg::Vec3Array*,
                                         const osg::Vec2Array*, const osg::DrawElementsUInt*, const Eigen::Vector3d*,
                                         osg::Texture2D*) {
  return notYetWritable("OBJ", filename);
}

bool PointCloudFileWriters::writeObjFile(const BPath& filename, const std::vector<Eigen::Vector3d>&,
                                         const osg::Vec3Array*, const osg::Vec2Array*, const osg::DrawElementsUInt*,
                                         const Eigen::Vector3d*, osg::Texture2D*) {
  return notYetWritable("OBJ", filename);
}

bool PointCloudFileWriters::writeLasFile(const BPath& filename, const std::vector<Eigen::Vector3d>&,
                                         const osg::Vec4ubArray*, const std::vector<unsigned char>*) {
  return notYetWritable("LAS", filename);
}

bool PointCloudFileWriters::writeLasFile(const BPath& filename, const osg::Vec3Array*, const osg::Vec4ubArray*,
                                         const std::vector<unsigned char>*, const Eigen::Vector3d*) {
  return notYetWritable("LAS", filename);
}

bool PointCloudFileWriters::writeLasTiles(const BPath& filename, double, const std::vector<Eigen::Vector3d>&,
                                          const osg::Vec4ubArray*, const std::vector<unsigned char>*,
                                          const Eigen::Vector3d*) {
  return notYetWritable("LAS", filename);
}

void registerPointCloudFileWriters() {
  static PointCloudFileWriters writers;
  setLayerFileWriters(&writers);
}

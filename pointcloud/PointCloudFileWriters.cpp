#include "pointcloud/PointCloudFileWriters.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "layers/LayerFileWriters.h"
#include "pointcloud/LasFile.h"

namespace {

class PointCloudFileWriters : public LayerFileWriters {
 public:
  bool writePlyFile(const BPath& filename, bool, const osg::Vec3Array*, const osg::Vec3Array*,
                    const osg::Vec4ubArray*, const osg::DrawElementsUInt*, const Eigen::Vector3d*) override {
    return refuse("PLY", filename);
  }
  bool writePlyWithOptions(const BPath& filename, const SaveOptions&, const std::vector<Eigen::Vector3d>&,
                           const osg::Vec3Array*, const osg::Vec4ubArray*, const osg::DrawElementsUInt*) override {
    return refuse("PLY", filename);
  }
  bool writeXyzFile(const BPath& filename, const osg::Vec3Array*, const osg::Vec4ubArray*, const Eigen::Vector3d*,
                    char, bool) override {
    return refuse("XYZ", filename);
  }
  bool writeXyzFile(const BPath& filename, const std::vector<Eigen::Vector3d>&, const osg::Vec4ubArray*,
                    const Eigen::Vector3d*, char, bool) override {
    return refuse("XYZ", filename);
  }
  bool writeTinFile(const BPath& filename, const osg::Vec3Array*, const osg::DrawElementsUInt*,
                    const Eigen::Vector3d*) override {
    return refuse("TIN", filename);
  }
  bool writeObjFile(const BPath& filename, const osg::Vec3Array*, const osg::Vec3Array*, const osg::Vec2Array*,
                    const osg::DrawElementsUInt*, const Eigen::Vector3d*, const BPath&) override {
    return refuse("OBJ", filename);
  }
  bool writeObjFile(const BPath& filename, const osg::Vec3Array*, const osg::Vec3Array*, const osg::Vec2Array*,
                    const osg::DrawElementsUInt*, const Eigen::Vector3d*, osg::Texture2D*) override {
    return refuse("OBJ", filename);
  }
  bool writeObjFile(const BPath& filename, const std::vector<Eigen::Vector3d>&, const osg::Vec3Array*,
                    const osg::Vec2Array*, const osg::DrawElementsUInt*, const Eigen::Vector3d*,
                    osg::Texture2D*) override {
    return refuse("OBJ", filename);
  }

  bool writeLasFile(const BPath& filename, const std::vector<Eigen::Vector3d>& points,
                    const osg::Vec4ubArray* colors, const std::vector<unsigned char>* classes) override {
    return ::writeLasFile(filename, points, colors, classes);
  }
  bool writeLasFile(const BPath& filename, const osg::Vec3Array* points, const osg::Vec4ubArray* colors,
                    const std::vector<unsigned char>* classes, const Eigen::Vector3d* offset) override {
    return ::writeLasFile(filename, points, colors, classes, offset);
  }
  bool writeLasTiles(const BPath& filename, double tileWidth, const std::vector<Eigen::Vector3d>& points,
                     const osg::Vec4ubArray* colors, const std::vector<unsigned char>* classes,
                     const Eigen::Vector3d* origin) override {
    return ::writeLasTiles(filename, tileWidth, points, colors, classes, origin);
  }

 private:
  static bool refuse(const char* format, const BPath& filename) {
    LOG_ERROR("No " << format << " writer in this program: " << quotedPathForLog(filename) << " not written");
    return false;
  }
};

}  // namespace

LayerFileWriters& pointCloudFileWriters() {
  static PointCloudFileWriters writers;
  return writers;
}

void registerPointCloudFileWriters() { setLayerFileWriters(&pointCloudFileWriters()); }

void withdrawPointCloudFileWriters() { setLayerFileWriters(nullptr); }

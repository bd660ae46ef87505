#include "layers/LayerFileWriters.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ServiceRegistration.h"
#include "core/StringConversions.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Refuses every file while the point-cloud library has not registered its
// writers.
class NoFileWriters : public LayerFileWriters {
 public:
  // Each override ignores its data and passes only a format label and the file to refuse. The
  // tiled LAS writer reports itself as "LAS", like the single-file forms.
  bool writePlyFile(const BPath& filename, bool, const osg::Vec3Array*, const osg::Vec3Array*,
                    const osg::Vec4ubArray*, const osg::DrawElementsUInt*, const Eigen::Vector3d*) override {
    return refuse("PLY", filename);
  }
  bool writePlyWithOptions(const BPath& filename, const SaveOptions&, const std::vector<Eigen::Vector3d>&,
                           const osg::Vec3Array*, const osg::Vec4ubArray*, const osg::DrawElementsUInt*,
                           const std::string&) override {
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
  bool writeLasFile(const BPath& filename, const std::vector<Eigen::Vector3d>&, const osg::Vec4ubArray*,
                    const std::vector<unsigned char>*, const std::string&) override {
    return refuse("LAS", filename);
  }
  bool writeLasFile(const BPath& filename, const osg::Vec3Array*, const osg::Vec4ubArray*,
                    const std::vector<unsigned char>*, const Eigen::Vector3d*, const std::string&) override {
    return refuse("LAS", filename);
  }
  bool writeLasTiles(const BPath& filename, double, const std::vector<Eigen::Vector3d>&, const osg::Vec4ubArray*,
                     const std::vector<unsigned char>*, const Eigen::Vector3d*, const std::string&) override {
    return refuse("LAS", filename);
  }

 private:
  // Returning false from here lets every override return refuse's result directly. The log line
  // names both the format and the quoted path.
  static bool refuse(const char* format, const BPath& filename) {
    LOG_ERROR("No " << format << " writer in this program: " << quotedPathForLog(filename) << " not written");
    return false;
  }
};

}  // namespace

// Only the pointer is stored, so the caller's object must outlive its registration.
void setLayerFileWriters(LayerFileWriters* writers) { ServiceRegistration<LayerFileWriters>::set(writers); }

LayerFileWriters& missingFileWriters() {
  // A function-local static, built on the first call. It is the one instance handed out by both
  // missingFileWriters and layerFileWriters.
  static NoFileWriters none;
  return none;
}

LayerFileWriters& layerFileWriters() {
  // The registry is read on every call, not cached, so a later registration or withdrawal takes
  // effect at the next call. A reference a caller already holds does not follow that change.
  if (LayerFileWriters* writers = ServiceRegistration<LayerFileWriters>::get()) return *writers;
  return missingFileWriters();
}

std::string lasTileCornerText(double value) {
  // Rounds halves upward. For example, 2000.5 becomes 2001, and -2000.5 becomes floor(-2000.0) =
  // -2000.
  const double rounded = std::floor(value + 0.5);
  // The clamp keeps the int cast defined, since converting a double outside int's range is
  // undefined behaviour. For example, 1e12 becomes INT_MAX before padding.
  return zeroPaddedString(static_cast<int>(std::clamp(rounded, double(INT_MIN), double(INT_MAX))), 7);
}

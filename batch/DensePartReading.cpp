/*
 * Reads one dense part PLY into a geode with the general reader, then opens the file again to
 * rewrite binary-float vertex positions as file position plus shift, summed in double precision
 * before narrowing. The second pass assumes the first kept the same finite vertices in the same
 * order; a count mismatch or a read exception yields null after an error log.
 */
#include "batch/DensePartReading.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/PlyFile.h"
#include "pointcloud/PlyFiles.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <cmath>
#include <vector>

namespace {

// Sets the vertices from the file's own single-precision values when the
// vertex element holds binary floats; true when nothing else is needed.
bool shiftFloatVertices(const BPath& path, const Eigen::Vector3d& offset, osg::Vec3Array& vertices) {
  ply::PlyFile file;
  if (!file.open(path)) return false;
  if (file.format == ply::PlyFile::Ascii) return true;  // read as doubles: shifted already
  while (file.hasMoreElements()) {
    const std::shared_ptr<ply::Element> element = file.readElement(true);
    if (!element) break;
    if (element->name != "vertex") continue;
    // Coordinates that are not floats are doubles, which the first reader already shifted.
    if (element->getPropertyType("x") != ply::Float) return true;
    const std::vector<float>& x = element->get<float>("x");
    const std::vector<float>& y = element->get<float>("y");
    const std::vector<float>& z = element->get<float>("z");
    Eigen::Vector3d shift = offset;
    Eigen::Vector3d fileOffset;
    // Example: offset (1,0,0), file comment (100,0,0), world offset (90,0,0) gives shift (11,0,0).
    if (readPlyOffsetComment(file.getComments(), fileOffset)) shift += fileOffset - globalOffsetOrZero();
    // The reader left out the vertices that are not finite; so does this.
    size_t kept = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || !std::isfinite(z[i])) continue;
      // More finite file vertices than the reader produced means the two passes disagree.
      if (kept == vertices.size()) return false;
      vertices[kept++].set(float(double(x[i]) + shift.x()), float(double(y[i]) + shift.y()),
                           float(double(z[i]) + shift.z()));
    }
    // Fewer finite vertices than the array holds is also a mismatch.
    return kept == vertices.size();
  }
  return true;
}

}  // namespace

osg::ref_ptr<osg::Geode> readDensePartPly(const BPath& path, const Eigen::Vector3d& offset) {
  osg::ref_ptr<osg::Geode> geode = readPlyGeode(path, false, nullptr, false, &offset);
  if (!geode) return nullptr;
  osg::Geometry* geometry = geode->getNumDrawables() > 0 ? geode->getDrawable(0)->asGeometry() : nullptr;
  auto* vertices = geometry ? dynamic_cast<osg::Vec3Array*>(geometry->getVertexArray()) : nullptr;
  if (!vertices) return geode;
  try {
    if (!shiftFloatVertices(path, offset, *vertices)) {
      LOG_ERROR("Can not read the positions of " << quotedPathForLog(path) << " again");
      return nullptr;
    }
  } catch (const std::exception& e) {
    LOG_ERROR("Reading " << quotedPathForLog(path) << ": " << e.what());
    return nullptr;
  }
  // Marks the array and bound changed so the rewritten positions take effect.
  vertices->dirty();
  geometry->dirtyBound();
  return geode;
}

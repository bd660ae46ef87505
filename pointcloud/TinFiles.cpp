// TIN mesh files.
#include "pointcloud/XyzTinFiles.h"

#include "core/BufferedFileWriter.h"
#include "core/Log.h"
#include "core/LogPath.h"

bool writeTinFile(const BPath& path, const osg::Vec3Array* vertices, const osg::DrawElementsUInt* triangles,
                  const Eigen::Vector3d* offset) {
  LOG_INFO("Saving tin: " << quotedPathForLog(path));
  if (!vertices) return false;
  BufferedFileWriter out(path);
  if (out.hasError()) return false;
  // Eighteen significant digits are enough to write each double sum of a float vertex and the
  // offset back exactly.
  out.numberStream().precision(18);
  const Eigen::Vector3d shift = offset ? *offset : Eigen::Vector3d::Zero();
  out << "TIN\nBEGT\nVERT " << vertices->size() << "\n";
  for (const osg::Vec3& v : *vertices)
    out << double(v.x()) + shift.x() << " " << double(v.y()) + shift.y() << " " << double(v.z()) + shift.z() << "\n";
  // Indices left over when the count is not a multiple of 3 are not written; each written index is
  // shifted to 1-based, so 0 becomes 1.
  const size_t triangleCount = triangles ? triangles->size() / 3 : 0;
  out << "TRI " << triangleCount << "\n";
  for (size_t t = 0; t < triangleCount; ++t)
    out << (*triangles)[3 * t] + 1 << " " << (*triangles)[3 * t + 1] + 1 << " " << (*triangles)[3 * t + 2] + 1 << "\n";
  out << "ENDT\n";
  // Success depends on close, so a failure while flushing still returns false.
  return out.close();
}

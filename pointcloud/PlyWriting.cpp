// Writing PLY files of layer arrays and of world points.
#include "pointcloud/PlyFiles.h"

#include "core/BufferedFileWriter.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/SaveOptions.h"
#include "layers/LayerModelHost.h"

#include <cstring>

namespace {

// The array when it has one entry per vertex; null (with a WARN) otherwise.
template <class Array>
const Array* perVertex(const Array* array, size_t n, const char* what, const BPath& path) {
  // A null array passes through unchanged; an array of the wrong length is returned as null, so
  // the caller leaves that property out of both the header and the records. For example, 5 normals
  // for 4 vertices gives a WARN and no nx, ny or nz.
  if (!array || array->size() == n) return array;
  LOG_WARN(what << " of " << quotedPathForLog(path) << " left out: " << array->size() << " for " << n
                << " vertices");
  return nullptr;
}

// Writes the file; `position(i)` gives vertex i as written (binary: as
// single precision).
template <class Position>
bool writePly(const BPath& path, bool binary, size_t n, Position position, const osg::Vec3Array* normals,
              const osg::Vec4ubArray* colors, const osg::DrawElementsUInt* triangles,
              const std::vector<std::string>& comments, const Eigen::Vector3d* offsetComment) {
  // Checked before any header line is written, so the declared properties and every record stay in
  // agreement.
  normals = perVertex(normals, n, "Normals", path);
  colors = perVertex(colors, n, "Colours", path);
  // Indices past the last multiple of three are never written: 10 indices give 3 triangles.
  const size_t triangleCount = triangles ? triangles->size() / 3 : 0;

  BufferedFileWriter out(path);
  if (out.hasError()) return false;
  std::ostringstream& numbers = out.numberStream();
  // Eighteen significant digits are enough to print a double position, and the offset comment,
  // without loss.
  numbers.precision(18);
  out << "ply\n" << (binary ? "format binary_little_endian 1.0\n" : "format ascii 1.0\n");
  out << "element vertex " << n << "\n";
  out << "property float x\nproperty float y\nproperty float z\n";
  if (normals) out << "property float nx\nproperty float ny\nproperty float nz\n";
  if (colors) out << "property uchar red\nproperty uchar green\nproperty uchar blue\n";
  // A non-null but empty triangle array still declares a face element, with count 0.
  if (triangles) out << "element face " << triangleCount << "\nproperty list uchar int vertex_indices\n";
  for (const std::string& comment : comments) out << "comment " << comment << "\n";
  if (offsetComment)
    out << "comment offset " << offsetComment->x() << " " << offsetComment->y() << " " << offsetComment->z() << "\n";
  out << "end_header\n";

  if (binary) {
    // 27 bytes is the largest record: 12 of position, 12 of normal and 3 of colour, copied in the
    // order the header declares them.
    char record[27];
    for (size_t i = 0; i < n; ++i) {
      const Eigen::Vector3d p = position(i);
      // Narrowing to float here limits precision. Between 4,194,304 and 8,388,608 a float steps by
      // 0.5, so world coordinates of that size lose their decimals unless an offset is subtracted
      // first.
      const float xyz[3] = {float(p.x()), float(p.y()), float(p.z())};
      std::memcpy(record, xyz, 12);
      size_t size = 12;
      if (normals) {
        std::memcpy(record + size, (*normals)[i].ptr(), 12);
        size += 12;
      }
      if (colors) {
        std::memcpy(record + size, (*colors)[i].ptr(), 3);
        size += 3;
      }
      out.write(record, size);
    }
    for (size_t t = 0; t < triangleCount; ++t) {
      // Each face is the count byte 3 followed by the three unsigned indices as 32-bit values,
      // which matches "list uchar int".
      char face[13];
      face[0] = 3;
      std::memcpy(face + 1, &(*triangles)[3 * t], 12);
      out.write(face, 13);
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      const Eigen::Vector3d p = position(i);
      out << p.x() << " " << p.y() << " " << p.z();
      if (normals) {
        // Normals print at 6 digits; the precision is set back to 18 afterwards so that the next
        // position is printed in full.
        numbers.precision(6);
        const osg::Vec3& normal = (*normals)[i];
        out << " " << normal.x() << " " << normal.y() << " " << normal.z();
        numbers.precision(18);
      }
      if (colors) {
        const osg::Vec4ub& c = (*colors)[i];
        // Cast to int so that the bytes print as numbers rather than characters.
        out << " " << int(c.r()) << " " << int(c.g()) << " " << int(c.b());
      }
      out << "\n";
    }
    for (size_t t = 0; t < triangleCount; ++t)
      out << "3 " << (*triangles)[3 * t] << " " << (*triangles)[3 * t + 1] << " " << (*triangles)[3 * t + 2] << "\n";
  }
  // The result of close decides success, so a write that fails at the end still gives false.
  return out.close();
}

}  // namespace

bool writePlyFile(const BPath& path, bool binary, const osg::Vec3Array* vertices, const osg::Vec3Array* normals,
                  const osg::Vec4ubArray* colors, const osg::DrawElementsUInt* triangles,
                  const Eigen::Vector3d* offset) {
  if (!vertices) return false;
  // The stored positions are written unchanged and the offset goes only into the comment. Stored
  // (1, 2, 3) under offset (1000, 2000, 0) reads back as world (1001, 2002, 3).
  const Eigen::Vector3d worldOffset = offset ? *offset : globalOffsetOrZero();
  const auto position = [vertices](size_t i) {
    const osg::Vec3& v = (*vertices)[i];
    return Eigen::Vector3d(v.x(), v.y(), v.z());
  };
  return writePly(path, binary, vertices->size(), position, normals, colors, triangles, {}, &worldOffset);
}

bool writePlyFileWithUnits(const BPath& path, bool binary, const std::vector<Eigen::Vector3d>& worldVertices,
                           const osg::Vec3Array* normals, const osg::Vec4ubArray* colors,
                           const osg::DrawElementsUInt* triangles, const Eigen::Vector3d* offset,
                           const std::vector<std::string>& comments) {
  const Eigen::Vector3d shift = offset ? *offset : Eigen::Vector3d::Zero();
  // The subtraction is done in double before writePly narrows. (500123.4, 4200000.7, 12) minus
  // (500000, 4200000, 0) gives (123.4, 0.7, 12), which fits a float.
  const auto position = [&worldVertices, &shift](size_t i) { return Eigen::Vector3d(worldVertices[i] - shift); };
  return writePly(path, binary, worldVertices.size(), position, normals, colors, triangles, comments, offset);
}

bool savePlyWithOptions(const BPath& path, const SaveOptions& options, std::vector<Eigen::Vector3d>& worldVertices,
                        const osg::Vec3Array* normals, const osg::Vec4ubArray* colors,
                        const osg::DrawElementsUInt* triangles, const std::string& coordinateSystemName) {
  // The caller's vector is overwritten in the output units, so after this call it no longer holds
  // metres.
  convertToOutputUnits(worldVertices, options);
  std::vector<std::string> comments;
  if (!coordinateSystemName.empty()) comments.push_back("coordinates " + coordinateSystemName);
  comments.push_back("units " + unitsText(options.unitsX, options.unitsY, options.unitsZ));
  return writePlyFileWithUnits(path, options.binary, worldVertices, options.normals ? normals : nullptr,
                               options.color ? colors : nullptr, triangles,
                               options.offsetToOrigin ? &options.offset : nullptr, comments);
}

// Any value other than Meters, such as an unknown one, prints as Feet.
std::string unitName(int unit) { return unit == SaveOptions::Meters ? "Meters" : "Feet"; }

std::string unitsText(int unitsX, int unitsY, int unitsZ) {
  // For example, "Meters Meters Feet" when only z is in feet.
  return unitName(unitsX) + " " + unitName(unitsY) + " " + unitName(unitsZ);
}

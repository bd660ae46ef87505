/*
 * Writes a vertex list, and optionally triangles, as a PLY file through BufferedFileWriter. The
 * header declares a face element only when a face list is given. The body repeats the same data
 * either as packed little-endian bytes or as text lines, and the result is whatever close()
 * reports.
 */
#include "scene/PlyMesh.h"

#include "core/BufferedFileWriter.h"

bool writePlyMesh(const BPath& path, bool binary, const std::vector<Eigen::Vector3d>& vertices,
                  const std::vector<IndexTriangle>* faces, const Eigen::Vector3d& offset) {
  BufferedFileWriter out(path);
  if (out.hasError()) return false;
  // Twenty digits apply to the offset comment and to ascii vertex coordinates.
  out.numberStream().precision(20);
  out << "ply\n" << (binary ? "format binary_little_endian 1.0\n" : "format ascii 1.0\n");
  out << "element vertex " << vertices.size() << "\n";
  out << "property float x\nproperty float y\nproperty float z\n";
  if (faces) out << "element face " << faces->size() << "\nproperty list uchar int vertex_indices\n";
  out << "comment offset " << offset.x() << " " << offset.y() << " " << offset.z() << "\n";
  out << "end_header\n";
  if (binary) {
    for (const Eigen::Vector3d& v : vertices) {
      // The doubles are narrowed to float to match the "property float" declarations.
      const float xyz[3] = {float(v.x()), float(v.y()), float(v.z())};
      out.write(xyz, sizeof xyz);
    }
    if (faces) {
      for (const IndexTriangle& face : *faces) {
        // Each face starts with the count byte 3 that the "uchar" list length declares.
        const char three = 3;
        out.write(&three, 1);
        for (int32_t index : face) out.writeInt(index);
      }
    }
  } else {
    for (const Eigen::Vector3d& v : vertices) out << v.x() << " " << v.y() << " " << v.z() << "\n";
    if (faces)
      for (const IndexTriangle& face : *faces) out << "3 " << face[0] << " " << face[1] << " " << face[2] << "\n";
  }
  return out.close();
}

// poissonrecon: screened Poisson surface reconstruction of an oriented point
// set (Open3D's, run on one thread: the parallel path of Debian's build
// stalls).
//
//   poissonrecon --in <points.ply> --out <mesh.ply> [--depth N] [--ascii]
//
// Reads a binary or ASCII PLY of vertex positions and normals and writes the
// mesh as PLY: "property float" x, y, z, nx, ny, nz per vertex and
// "property list uchar int vertex_indices" per face, ASCII with --ascii (9
// significant digits) or else binary little-endian. The depth is the
// octree depth, 1 to 16 (default 8). The mesh is written under a temporary
// name and renamed when complete. Exit status 0 only once the mesh is in
// place; otherwise a message on standard error and 1 (2 for a usage error).

#include <open3d/geometry/PointCloud.h>
#include <open3d/geometry/TriangleMesh.h>
#include <open3d/io/PointCloudIO.h>
#include <open3d/utility/Logging.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

constexpr int kUsageError = 2;

int usage(const std::string& why) {
  std::cerr << "poissonrecon: " << why << "\n"
            << "usage: poissonrecon --in <points.ply> --out <mesh.ply> [--depth 1-16] [--ascii]\n";
  return kUsageError;
}

bool parseDepth(const std::string& text, int& depth) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > 16) return false;
  depth = int(value);
  return true;
}

template <class T>
void writeBinary(std::ofstream& out, T value) {
  static_assert(sizeof(T) <= 4, "small values");
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // the platform is little-endian, as the file
  out.write(reinterpret_cast<const char*>(bytes), sizeof(T));
}

bool writeMesh(const std::string& path, const open3d::geometry::TriangleMesh& mesh, bool ascii) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << "ply\n"
      << (ascii ? "format ascii 1.0\n" : "format binary_little_endian 1.0\n")
      << "element vertex " << mesh.vertices_.size() << "\n"
      << "property float x\nproperty float y\nproperty float z\n"
      << "property float nx\nproperty float ny\nproperty float nz\n"
      << "element face " << mesh.triangles_.size() << "\n"
      << "property list uchar int vertex_indices\n"
      << "end_header\n";
  const bool haveNormals = mesh.vertex_normals_.size() == mesh.vertices_.size();
  char number[32];
  for (size_t i = 0; i < mesh.vertices_.size(); ++i) {
    const Eigen::Vector3d& v = mesh.vertices_[i];
    const Eigen::Vector3d n = haveNormals ? mesh.vertex_normals_[i] : Eigen::Vector3d::Zero();
    const double values[6] = {v.x(), v.y(), v.z(), n.x(), n.y(), n.z()};
    for (int c = 0; c < 6; ++c) {
      if (ascii) {
        std::snprintf(number, sizeof(number), "%.9g", double(float(values[c])));
        out << number << (c == 5 ? "\n" : " ");
      } else {
        writeBinary(out, float(values[c]));
      }
    }
  }
  for (const Eigen::Vector3i& t : mesh.triangles_) {
    if (ascii) {
      out << "3 " << t.x() << " " << t.y() << " " << t.z() << "\n";
    } else {
      writeBinary(out, uint8_t(3));
      for (int c = 0; c < 3; ++c) writeBinary(out, int32_t(t[c]));
    }
  }
  out.close();
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string inPath, outPath;
  int depth = 8;
  bool ascii = false;
  for (int a = 1; a < argc; ++a) {
    const std::string option = argv[a];
    if (option == "--ascii") {
      ascii = true;
    } else if (option == "--in" || option == "--out" || option == "--depth") {
      if (a + 1 >= argc) return usage(option + " needs a value");
      const std::string value = argv[++a];
      if (option == "--in") inPath = value;
      if (option == "--out") outPath = value;
      if (option == "--depth" && !parseDepth(value, depth)) return usage("the depth must be 1 to 16, not " + value);
    } else {
      return usage("unknown option " + option);
    }
  }
  if (inPath.empty() || outPath.empty()) return usage("--in and --out are required");

  open3d::utility::SetVerbosityLevel(open3d::utility::VerbosityLevel::Error);
  open3d::geometry::PointCloud points;
  if (!open3d::io::ReadPointCloud(inPath, points, open3d::io::ReadPointCloudOption("ply"))) {
    std::cerr << "poissonrecon: can not read the points \"" << inPath << "\"\n";
    return 1;
  }
  if (points.points_.empty()) {
    std::cerr << "poissonrecon: no points in \"" << inPath << "\"\n";
    return 1;
  }
  if (!points.HasNormals()) {
    std::cerr << "poissonrecon: the points in \"" << inPath << "\" have no normals\n";
    return 1;
  }
  auto [mesh, densities] =
      open3d::geometry::TriangleMesh::CreateFromPointCloudPoisson(points, size_t(depth), 0.0f, 1.1f, false, 1);
  if (!mesh || mesh->triangles_.empty()) {
    std::cerr << "poissonrecon: the reconstruction gave no surface\n";
    return 1;
  }
  if (!mesh->HasVertexNormals()) mesh->ComputeVertexNormals();

  const std::string partPath = outPath + ".part";
  if (!writeMesh(partPath, *mesh, ascii) || std::rename(partPath.c_str(), outPath.c_str()) != 0) {
    std::cerr << "poissonrecon: can not write the mesh \"" << outPath << "\": " << std::strerror(errno) << "\n";
    std::remove(partPath.c_str());
    return 1;
  }
  std::cout << "poissonrecon: " << mesh->vertices_.size() << " vertices, " << mesh->triangles_.size()
            << " triangles\n";
  return 0;
}

// tools/poissonrecon run as the layers run it: a sphere of oriented points
// becomes a closed mesh on the sphere, read back with Open3D; bad command
// lines and inputs fail with a message.
#ifdef PELIMBRA_POISSONRECON_DIR

#include "core/CommandRunner.h"
#include "core/testing/TempFolderTest.h"
#include "layers/PoissonReconstruction.h"

#include <gtest/gtest.h>

#include <open3d/geometry/TriangleMesh.h>
#include <open3d/io/TriangleMeshIO.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace {

// The executable is looked up in the build's poissonrecon directory under the same program name
// the layers use, so the test runs the very file they run.
const std::string kProgram = std::string(PELIMBRA_POISSONRECON_DIR) + "/" + kPoissonProgram;

// Each test writes its points and meshes through the fixture's path(), inside a temporary folder.
class PoissonReconProgram : public TempFolderTest {
 protected:
  // `count` random points of the unit sphere with outward normals, as a
  // binary little-endian PLY with the CR LF header of the project's writer.
  BPath spherePoints(int count, bool normals = true) {
    // A fixed seed makes every run write the same points.
    std::mt19937 random(7);
    std::normal_distribution<float> gauss;
    const BPath file = path("sphere.ply");
    std::ofstream out(file, std::ios::binary);
    out << "ply\r\nformat binary_little_endian 1.0\r\nelement vertex " << count
        << "\r\nproperty float x\r\nproperty float y\r\nproperty float z\r\n";
    if (normals) out << "property float nx\r\nproperty float ny\r\nproperty float nz\r\n";
    out << "comment offset 0 0 0\r\nend_header\r\n";
    for (int i = 0; i < count; ++i) {
      // Three independent standard normal values give a direction uniform over the sphere once
      // normalized.
      Eigen::Vector3f p(gauss(random), gauss(random), gauss(random));
      p.normalize();
      // Twelve bytes are the three floats straight from memory, x then y then z, in the order the
      // header declares.
      out.write(reinterpret_cast<const char*>(p.data()), 12);
      // On the unit sphere the outward normal equals the position, so the same twelve bytes serve
      // as nx, ny and nz.
      if (normals) out.write(reinterpret_cast<const char*>(p.data()), 12);
    }
    // The file is always sphere.ply, so each call replaces the one written before.
    return file;
  }
  int run(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{kProgram};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The tests read the result as the program's exit status: 0 for success, 2 for a usage error.
    return runCommand(command);
  }
};

TEST_F(PoissonReconProgram, ASphereBecomesAClosedMeshOnTheSphere) {
  // The same input is reconstructed twice, once to an ASCII mesh and once to a binary one, each
  // under its own file name.
  for (bool ascii : {true, false}) {
    SCOPED_TRACE(ascii);
    const BPath mesh = path(ascii ? "mesh-ascii.ply" : "mesh-binary.ply");
    std::vector<std::string> arguments{"--in", spherePoints(2000).string(), "--out", mesh.string(), "--depth", "6"};
    if (ascii) arguments.push_back("--ascii");
    ASSERT_EQ(run(arguments), 0);

    // Header lines are compared exactly, so a header ending its lines in CR LF would fail here.
    std::ifstream in(mesh, std::ios::binary);
    std::string header, line;
    while (std::getline(in, line) && line != "end_header") header += line + "\n";
    std::istringstream lines(header);
    std::vector<std::string> headerLines;
    for (std::string l; std::getline(lines, l);) headerLines.push_back(l);
    // Without end_header the header is ply, format, element vertex, six float properties, element
    // face and the face list: eleven lines, so a comment or any other extra line fails the count.
    ASSERT_EQ(headerLines.size(), 11u);
    EXPECT_EQ(headerLines[1], ascii ? "format ascii 1.0" : "format binary_little_endian 1.0");
    // rfind from position 0 tests only the prefix; the vertex and face counts are not checked.
    EXPECT_EQ(headerLines[2].rfind("element vertex ", 0), 0u);
    const char* properties[] = {"x", "y", "z", "nx", "ny", "nz"};
    for (int p = 0; p < 6; ++p) EXPECT_EQ(headerLines[size_t(3 + p)], std::string("property float ") + properties[p]);
    EXPECT_EQ(headerLines[9].rfind("element face ", 0), 0u);
    EXPECT_EQ(headerLines[10], "property list uchar int vertex_indices");
    if (ascii) {
      std::getline(in, line);  // the first vertex: six numbers, at most 9 significant digits each
      std::istringstream numbers(line);
      int count = 0;
      for (std::string number; numbers >> number; ++count) {
        char shortest[32];
        // Each number must already be the %.9g form of its own float value: 0.5 passes, while 0.50
        // would read back as 0.5, print as 0.5 and fail the comparison.
        std::snprintf(shortest, sizeof(shortest), "%.9g", double(std::strtof(number.c_str(), nullptr)));
        EXPECT_EQ(number, shortest);
      }
      // Six numbers: the position and the normal of the first vertex.
      EXPECT_EQ(count, 6);
    }

    open3d::geometry::TriangleMesh read;
    ASSERT_TRUE(open3d::io::ReadTriangleMesh(mesh.string(), read));
    // More than 100 triangles rules out an empty or nearly empty surface.
    ASSERT_GT(read.triangles_.size(), 100u);
    EXPECT_EQ(read.vertex_normals_.size(), read.vertices_.size());
    // Every vertex must lie within 0.02 of the unit sphere the points came from.
    for (const Eigen::Vector3d& v : read.vertices_) EXPECT_NEAR(v.norm(), 1.0, 0.02);
    // Closed: every edge in exactly two triangles.
    std::map<std::pair<int, int>, int> edges;
    for (const Eigen::Vector3i& t : read.triangles_)
      for (int e = 0; e < 3; ++e) {
        const int a = t[e], b = t[(e + 1) % 3];
        // Sorting the two indices makes an edge the same key whichever way a triangle runs along
        // it.
        ++edges[{std::min(a, b), std::max(a, b)}];
      }
    size_t open = 0;
    // A count of 1 marks a boundary edge and 3 or more an edge shared by too many triangles; both
    // count as open.
    for (const auto& [edge, count] : edges) open += count != 2;
    EXPECT_EQ(open, 0u);
  }
}

TEST_F(PoissonReconProgram, FailuresExitNonZeroAndWriteNothing) {
  const std::string points = spherePoints(200).string();
  const std::string mesh = path("mesh.ply").string();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  // Depth 0 and 17 fall outside the accepted range, 9x has trailing characters, and the last case
  // names an input that does not exist.
  const Case cases[] = {
      {"depth 0", {"--in", points, "--out", mesh, "--depth", "0"}},
      {"depth 17", {"--in", points, "--out", mesh, "--depth", "17"}},
      {"depth not a number", {"--in", points, "--out", mesh, "--depth", "9x"}},
      {"no output", {"--in", points}},
      {"unknown option", {"--in", points, "--out", mesh, "--colour"}},
      {"missing input", {"--in", path("none.ply").string(), "--out", mesh}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(run(c.arguments), 0);
    // All cases write to the same mesh path, so this check also catches a file left behind by an
    // earlier case.
    EXPECT_FALSE(std::filesystem::exists(mesh));
  }
  // An out-of-range depth is a usage error and must exit with exactly 2.
  EXPECT_EQ(run({"--in", points, "--out", mesh, "--depth", "17"}), 2);  // a usage error

  // No normals; no points.
  const std::string bare = spherePoints(200, false).string();
  // The same sphere declared with only x, y and z must be refused for want of normals.
  EXPECT_NE(run({"--in", bare, "--out", mesh, "--depth", "5"}), 0);
  const std::string empty = spherePoints(0).string();
  // A vertex element of count 0 must fail too; the one check below covers both runs.
  EXPECT_NE(run({"--in", empty, "--out", mesh, "--depth", "5"}), 0);
  EXPECT_FALSE(std::filesystem::exists(mesh));
}

}  // namespace

#endif

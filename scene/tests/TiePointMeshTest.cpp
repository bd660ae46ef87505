/*
 * Checks how tie points become triangle meshes and how those meshes are written as PLY files. The
 * tests run a scene's mesh generation and read back its binary PLY output by hand, a few bytes at
 * a time. They also triangulate one camera's points directly and call the PLY writer itself in
 * both of its forms. The hand reader and the corner-set helper carry the checks: faces are
 * compared as sets of tie-point indices rather than as exact triangles.
 */
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "scene/PlyMesh.h"
#include "scene/Scene.h"
#include "scene/TiePointMesh.h"
#include "scene/testing/FakeSceneHost.h"

#include "ExportFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

namespace {

using namespace exports;

// A PLY file as read back by hand: header lines and binary data.
struct PlyFile {
  std::vector<std::string> header;  // without their CR LF
  std::vector<Eigen::Vector3f> vertices;
  std::vector<IndexTriangle> faces;
};

// Reads CRLF-terminated header lines until "end_header", taking the counts from the element lines.
// It then requires the rest of the file to be exactly 12 bytes per vertex (three floats) plus 13
// per face (a count byte and three 4-byte indices). For example, 9 vertices and 4 faces need 108 +
// 52 = 160 bytes. On a size mismatch it returns the header with empty vertex and face lists, so
// callers fail on their size checks instead of reading past the data.
PlyFile readBinaryPly(const BPath& file) {
  const std::string bytes = readFileText(file);
  PlyFile ply;
  size_t at = 0;
  size_t vertexCount = 0, faceCount = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) break;
    ply.header.push_back(bytes.substr(at, end - at));
    at = end + 2;
    const std::string& line = ply.header.back();
    // rfind(prefix, 0) == 0 is a prefix test; 15 and 13 are the lengths of "element vertex " and
    // "element face " with their trailing spaces.
    if (line.rfind("element vertex ", 0) == 0) vertexCount = std::stoul(line.substr(15));
    if (line.rfind("element face ", 0) == 0) faceCount = std::stoul(line.substr(13));
    if (line == "end_header") break;
  }
  EXPECT_EQ(bytes.size() - at, vertexCount * 12 + faceCount * 13);
  if (bytes.size() - at != vertexCount * 12 + faceCount * 13) return ply;
  for (size_t i = 0; i < vertexCount; ++i, at += 12) {
    Eigen::Vector3f v;
    std::memcpy(v.data(), bytes.data() + at, 12);
    ply.vertices.push_back(v);
  }
  for (size_t i = 0; i < faceCount; ++i, at += 13) {
    EXPECT_EQ(bytes[at], 3);
    IndexTriangle face;
    // The three indices are copied straight into the triangle, so they are read in the host's byte
    // order.
    std::memcpy(face.data(), bytes.data() + at + 1, 12);
    ply.faces.push_back(face);
  }
  return ply;
}

// Collects the vertex indices used by faces from begin onward; begin lets a test look only at the
// faces appended after an earlier mesh's faces.
std::set<int32_t> cornersOf(const std::vector<IndexTriangle>& faces, size_t begin = 0) {
  std::set<int32_t> corners;
  for (size_t i = begin; i < faces.size(); ++i) corners.insert(faces[i].begin(), faces[i].end());
  return corners;
}

class TiePointMeshes : public TempFolderTest {};

TEST_F(TiePointMeshes, FacesAccumulateOverTheCamerasThatTriangulate) {
  const Scene scene = meshScene();
  LogCapture log;
  scene.generate3DMesh(path("meshes"));
  // A file exists only for cameras 0 and 2; camera 1 logs a warning instead of producing a mesh.
  EXPECT_TRUE(std::filesystem::exists(path("meshes/mesh0.ply")));
  EXPECT_FALSE(std::filesystem::exists(path("meshes/mesh1.ply")));
  EXPECT_TRUE(std::filesystem::exists(path("meshes/mesh2.ply")));
  EXPECT_FALSE(std::filesystem::exists(path("meshes/mesh3.ply")));
  EXPECT_TRUE(log.containsPart("WARN - Could not file \"qdelaunay\""));  // camera 1

  const PlyFile first = readBinaryPly(path("meshes/mesh0.ply"));
  const PlyFile third = readBinaryPly(path("meshes/mesh2.ply"));
  // Every file carries all nine tie points as its vertices, not just the points one camera sees.
  for (const PlyFile* ply : {&first, &third}) {
    ASSERT_EQ(ply->vertices.size(), 9u);
    for (size_t k = 0; k < 9; ++k)
      EXPECT_EQ(ply->vertices[k], scene.tiePoints()[k].position.cast<float>()) << k;
    EXPECT_EQ(ply->header[0], "ply");
    EXPECT_EQ(ply->header[1], "format binary_little_endian 1.0");
    // end()[-2] is the line just before "end_header", where the scene's offset is written.
    EXPECT_EQ(ply->header.end()[-2], "comment offset 500000 6000000 100");
  }
  // Camera 0's triangles over its five points, then camera 2's over its six.
  EXPECT_EQ(cornersOf(first.faces), (std::set<int32_t>{0, 1, 2, 3, 4}));
  ASSERT_GT(third.faces.size(), first.faces.size());
  // The third file starts with exactly the first file's faces, so its faces accumulate over the
  // cameras that triangulated.
  EXPECT_TRUE(std::equal(first.faces.begin(), first.faces.end(), third.faces.begin()));
  EXPECT_EQ(cornersOf(third.faces, first.faces.size()), (std::set<int32_t>{3, 4, 5, 6, 7, 8}));
  // No temporary files are left in the folder.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path("meshes"))) {
    (void)entry;
    ++entries;
  }
  // Only mesh0.ply and mesh2.ply remain.
  EXPECT_EQ(entries, 2u);
}

TEST_F(TiePointMeshes, AsciiFilesFollowTheHostsSetting) {
  // The host lives for the whole test, so the scene writes while binary output is switched off.
  FakeSceneHost host;
  host.binary = false;
  meshScene().generate3DMesh(path("meshes"));
  const std::string text = readFileText(path("meshes/mesh0.ply"));
  EXPECT_EQ(text.rfind("ply\r\nformat ascii 1.0\r\nelement vertex 9\r\n", 0), 0u) << text;
}

TEST_F(TiePointMeshes, TriangulationInOneCameraUsesEveryPointItSees) {
  // One of the four points lies above the camera, behind it: it is projected
  // (mirrored) and triangulated like the others.
  Scene scene;
  scene.intrinsicsGroups().push_back(lens(1000, 1000));
  scene.cameras() = {camera("a.jpg", nadir(), -nadir() * Eigen::Vector3d(0, 0, 50), true)};
  scene.tiePoints() = {tiePoint({-5, -5, 0}, {view(0, 0, 0, 0)}), tiePoint({1, 1, 0}, {}),
                       tiePoint({5, -4, 0}, {view(0, 1, 0, 0)}), tiePoint({0, 6, 0}, {view(0, 2, 0, 0)}),
                       tiePoint({2, 1, 80}, {view(0, 3, 0, 0)})};
  std::vector<Eigen::Vector3d> positions;
  std::vector<size_t> indices;
  // Point 1 has no views and is left out; indices maps each returned position back to its tie
  // point.
  scene.getTiePointsSeenByCamera(0, positions, indices);
  EXPECT_EQ(indices, (std::vector<size_t>{0, 2, 3, 4}));
  ASSERT_EQ(positions.size(), 4u);
  EXPECT_EQ(positions[3], Eigen::Vector3d(2, 1, 80));

  TiePointMesh local;
  std::vector<IndexTriangle> out{{9, 9, 9}};  // appended to
  // The local mesh numbers vertices within the camera's own points, while out receives the same
  // faces renumbered through indices. For example, local corner 1 becomes tie point indices[1] =
  // 2.
  ASSERT_TRUE(scene.triangulateTiePointsXY(path("work"), 0, local, out));
  EXPECT_EQ(local.vertices, positions);
  EXPECT_EQ(cornersOf(local.faces), (std::set<int32_t>{0, 1, 2, 3}));
  ASSERT_EQ(out.size(), local.faces.size() + 1);
  for (size_t i = 0; i < local.faces.size(); ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i + 1][c], int32_t(indices[size_t(local.faces[i][c])]));

  TiePointMesh mesh;
  mesh.faces = {{7, 7, 7}};
  // The mesh's existing face is kept and the camera's faces are appended after it.
  EXPECT_TRUE(scene.appendCameraMeshFaces(mesh, 0, path("work")));
  EXPECT_EQ(mesh.faces.size(), local.faces.size() + 1);
}

TEST_F(TiePointMeshes, PlyMeshWriterForms) {
  const std::vector<Eigen::Vector3d> vertices{{1.5, -2, 0.1}, {3, 4, 5}};
  const std::vector<IndexTriangle> faces{{0, 1, 1}};
  // In the text form the values are printed at full precision, so 0.1 shows its binary expansion
  // while 1.5 and 3 print short. Each face line starts with its corner count.
  ASSERT_TRUE(writePlyMesh(path("a.ply"), false, vertices, &faces, {500000.25, 6000000, 100}));
  EXPECT_EQ(readFileText(path("a.ply")),
            "ply\r\nformat ascii 1.0\r\nelement vertex 2\r\nproperty float x\r\nproperty float y\r\n"
            "property float z\r\nelement face 1\r\nproperty list uchar int vertex_indices\r\n"
            "comment offset 500000.25 6000000 100\r\nend_header\r\n"
            "1.5 -2 0.10000000000000000555\r\n3 4 5\r\n3 0 1 1\r\n");
  // With no face list, the header has no face element at all, and the offset prints as zeros.
  ASSERT_TRUE(writePlyMesh(path("b.ply"), true, vertices, nullptr, Eigen::Vector3d::Zero()));
  const PlyFile ply = readBinaryPly(path("b.ply"));
  EXPECT_EQ(ply.header, (std::vector<std::string>{"ply", "format binary_little_endian 1.0", "element vertex 2",
                                                  "property float x", "property float y", "property float z",
                                                  "comment offset 0 0 0", "end_header"}));
  ASSERT_EQ(ply.vertices.size(), 2u);
  // The binary form stores floats, so 0.1 comes back as 0.1f.
  EXPECT_EQ(ply.vertices[0], Eigen::Vector3f(1.5f, -2, 0.1f));
}

}  // namespace

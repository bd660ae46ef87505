// The tie-point meshes as another program reads them: Open3D's PLY reader.

#include "core/testing/TempFolderTest.h"
#include "scene/PlyMesh.h"
#include "scene/Scene.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/SyntheticScene.h"

#include "ExportFixtures.h"

#include <open3d/geometry/TriangleMesh.h>
#include <open3d/io/TriangleMeshIO.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Reads PLY files with Open3D's reader and checks their vertices against the positions that were
// written.
class TiePointMeshOpen3d : public TempFolderTest {
 protected:
  static open3d::geometry::TriangleMesh read(const BPath& file) {
    open3d::geometry::TriangleMesh mesh;
    // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value; on
    // failure the mesh comes back empty and the later size checks fail.
    EXPECT_TRUE(open3d::io::ReadTriangleMesh(file.string(), mesh));
    return mesh;
  }
  // Binary files hold single-precision vertices, ascii ones the doubles.
  static void expectVertices(const open3d::geometry::TriangleMesh& mesh, const std::vector<Eigen::Vector3d>& truth,
                             bool binary) {
    // A failed ASSERT here returns only from this helper, not from the calling test.
    ASSERT_EQ(mesh.vertices_.size(), truth.size());
    for (size_t i = 0; i < truth.size(); ++i)
      for (int c = 0; c < 3; ++c) {
        // The comparison is exact, so for binary files each expected value is rounded to float the
        // same way the writer stores it.
        const double expected = binary ? double(float(truth[i][c])) : truth[i][c];
        ASSERT_EQ(mesh.vertices_[i][c], expected) << i << ", " << c;
      }
  }
};

TEST_F(TiePointMeshOpen3d, GeneratedMeshesReadBack) {
  const Scene scene = makeSyntheticScene(smallSceneOptions(3)).trueScene;
  std::vector<Eigen::Vector3d> positions;
  for (const TiePoint& point : scene.tiePoints()) positions.push_back(point.position);
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "ascii");
    FakeSceneHost host;
    host.binary = binary;
    const BPath folder = path(binary ? "binary" : "ascii");
    scene.generate3DMesh(folder);
    size_t previousFaces = 0;
    for (size_t camera = 0; camera < scene.cameras().size(); ++camera) {
      SCOPED_TRACE(camera);
      // One file per camera, named by its index.
      const open3d::geometry::TriangleMesh mesh = read(folder / ("mesh" + std::to_string(camera) + ".ply"));
      // Every file holds all the scene's tie points as vertices, not only those its camera sees.
      expectVertices(mesh, positions, binary);
      // The face count grows strictly from camera to camera, so each file builds on the faces of
      // the ones before it.
      EXPECT_GT(mesh.triangles_.size(), previousFaces);
      previousFaces = mesh.triangles_.size();
      for (const Eigen::Vector3i& triangle : mesh.triangles_)
        for (int corner : {0, 1, 2}) {
          ASSERT_GE(triangle[corner], 0);
          ASSERT_LT(size_t(triangle[corner]), positions.size());
        }
    }
  }
}

TEST_F(TiePointMeshOpen3d, FailedCameraAddsNoFacesAndNoFile) {
  const Scene scene = exports::meshScene();  // camera 1 sees too few points
  std::vector<Eigen::Vector3d> positions;
  for (const TiePoint& point : scene.tiePoints()) positions.push_back(point.position);
  // Spaces and quotes in the folder name check that the path reaches the writer as it stands.
  const BPath folder = path("a b \"c\" 'd'");
  scene.generate3DMesh(folder);
  EXPECT_FALSE(std::filesystem::exists(folder / "mesh1.ply"));
  const open3d::geometry::TriangleMesh first = read(folder / "mesh0.ply");
  const open3d::geometry::TriangleMesh third = read(folder / "mesh2.ply");
  expectVertices(first, positions, true);
  expectVertices(third, positions, true);
  // The third file's faces start with all of the first file's faces in the same order; only the
  // faces after them come from camera 2.
  ASSERT_GT(third.triangles_.size(), first.triangles_.size());
  for (size_t i = 0; i < third.triangles_.size(); ++i) {
    if (i < first.triangles_.size()) {
      EXPECT_EQ(third.triangles_[i], first.triangles_[i]);
      EXPECT_LE(first.triangles_[i].maxCoeff(), 4);  // camera 0 sees points 0-4
    } else {
      EXPECT_GE(third.triangles_[i].minCoeff(), 3);  // camera 2 sees points 3-8
    }
  }
}

TEST_F(TiePointMeshOpen3d, WrittenTrianglesReadBackInOrder) {
  const std::vector<Eigen::Vector3d> vertices{{0, 0, 0}, {1.25, 0, 0.5}, {0, 2.5, -1}, {1e6 + 0.5, 3, 4}};
  const std::vector<IndexTriangle> faces{{0, 2, 1}, {1, 2, 3}};
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "ascii");
    const BPath file = path(binary ? "b.ply" : "a.ply");
    // Vertices read back equal to those given, so the offset argument does not change the stored
    // coordinates.
    ASSERT_TRUE(writePlyMesh(file, binary, vertices, &faces, {500000, 6000000, 0}));
    const open3d::geometry::TriangleMesh mesh = read(file);
    expectVertices(mesh, vertices, binary);
    ASSERT_EQ(mesh.triangles_.size(), 2u);
    // The order of the faces and of their corners is kept as written.
    EXPECT_EQ(mesh.triangles_[0], Eigen::Vector3i(0, 2, 1));
    EXPECT_EQ(mesh.triangles_[1], Eigen::Vector3i(1, 2, 3));
  }
}

}  // namespace

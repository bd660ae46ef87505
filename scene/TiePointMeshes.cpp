/*
 * Builds meshes over the tie points by triangulating, for each estimated camera, the pixel
 * projections of the points that camera sees. getTiePointsSeenByCamera selects those points with
 * their scene indices. triangulateTiePointsXY triangulates their pixels and maps each local
 * triangle back to scene tie-point indices. generate3DMesh then writes one PLY file per camera,
 * always with the full tie-point vertex list.
 */
#include "scene/PlyMesh.h"
#include "scene/Scene.h"
#include "scene/SceneHost.h"
#include "scene/TiePointMesh.h"

#include <Eigen/Geometry>

#include <string>

void Scene::getTiePointsSeenByCamera(size_t camera, std::vector<Eigen::Vector3d>& positions,
                                     std::vector<size_t>& indices) const {
  positions.clear();
  indices.clear();
  for (size_t i = 0; i < tiePoints_.size(); ++i) {
    if (!tiePoints_[i].hasCamera(camera)) continue;
    positions.push_back(tiePoints_[i].position);
    indices.push_back(i);
  }
}

bool Scene::triangulateTiePointsXY(const BPath& folder, size_t camera, TiePointMesh& local,
                                   std::vector<IndexTriangle>& out) const {
  std::vector<size_t> indices;
  // local.vertices holds only the points this camera sees; indices[k] is the scene index of local
  // vertex k, which the remapping below relies on.
  getTiePointsSeenByCamera(camera, local.vertices, indices);
  const SceneCamera& view = cameras_[camera];
  const ProjectionMatrix3x4 projection =
      view.getProjectionMatrix(intrinsics_[size_t(view.intrinsicsGroup)].intrinsics.getK());
  // Every point is projected, also behind the camera or outside the photo.
  std::vector<Eigen::Vector2d> pixels;
  pixels.reserve(local.vertices.size());
  for (const Eigen::Vector3d& position : local.vertices) {
    const Eigen::Vector3d q = projection * position.homogeneous();
    pixels.emplace_back(q.x() / q.z(), q.y() / q.z());
  }
  // When triangulation fails, nothing is appended to out.
  if (!delaunayTriangulate(folder, pixels, local.faces)) return false;
  for (const IndexTriangle& face : local.faces)
    out.push_back({int32_t(indices[size_t(face[0])]), int32_t(indices[size_t(face[1])]),
                   int32_t(indices[size_t(face[2])])});
  return true;
}

bool Scene::appendCameraMeshFaces(TiePointMesh& mesh, size_t camera, const BPath& folder) const {
  TiePointMesh local;
  return triangulateTiePointsXY(folder, camera, local, mesh.faces);
}

void Scene::generate3DMesh(const BPath& folder) const {
  TiePointMesh mesh;
  mesh.vertices.reserve(tiePoints_.size());
  for (const TiePoint& point : tiePoints_) mesh.vertices.push_back(point.position);
  const SceneHost* host = sceneHost();
  // Without a scene host the PLY files are written in binary.
  const bool binary = host ? host->binaryPly() : true;
  // The faces accumulate: each file holds those of every camera so far.
  for (size_t j = 0; j < cameras_.size(); ++j) {
    // A camera that is not estimated, or whose triangulation fails, adds no faces and writes no
    // file, so the file numbers follow camera indices and may skip some.
    if (!cameras_[j].estimated || !appendCameraMeshFaces(mesh, j, folder)) continue;
    writePlyMesh(folder / ("mesh" + std::to_string(j) + ".ply"), binary, mesh.vertices, &mesh.faces, offset_);
  }
}

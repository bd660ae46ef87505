#pragma once
// Helpers of the mesh rendering and texture painting of LayerSimpleGeometry
// (projectMeshOntoCameraView, renderDepthMap, projectImageOntoTexture).

#include <Eigen/Core>

// The 3x3 matrix stored row by row in `rowMajor` (nine values) times
// (0, 0, 1): its third column. Given a camera's rotation as SceneCamera keeps
// it (Eigen's column-by-column storage, `rotation.data()`), it reads R^T and
// gives R^T (0, 0, 1), the third row of R: the direction in which the camera
// looks, in world coordinates.
Eigen::Vector3d transformOrigin(const double* rowMajor);

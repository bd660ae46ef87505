#pragma once
// A photo camera as the bundle adjuster's camera record.

#include "camera/V3DCameraMatrix.h"

struct SceneCamera;

// Fills `out` with the camera's rotation R and translation t and the given K
// (row-major, in pixels or normalised as the caller needs), so that it
// describes the same projection: x_cam = R X + t, pixel from K. The cached
// transposed rotation, centre and inverse of K are refreshed.
void toV3DCameraMatrix(const SceneCamera& camera, const V3D::Mat3& k, V3D::CameraMatrix& out);

/*
 * Copies a scene camera's pose and a given K into the bundle adjuster's camera.
 */
#include "camera/V3DCameraConversion.h"

#include "camera/SceneCamera.h"

void toV3DCameraMatrix(const SceneCamera& camera, const V3D::Mat3& k, V3D::CameraMatrix& out) {
  out.setRotationMatrix(camera.rotation);
  out.setTranslationVector(camera.translation);
  out.setIntrinsicMatrix(k);
}

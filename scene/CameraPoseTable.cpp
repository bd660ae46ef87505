/*
 * Writes one CSV row per scene camera with its image path, its position and, as the options
 * choose, its rotation matrix, Euler angles and yaw/pitch/roll. The header and every row are built
 * from the same three option flags. A camera that is not estimated therefore gets exactly as many
 * empty fields as an estimated one fills. exportCameraPosesWithDialog first lets the user fill the
 * options through a prompt seeded with the host's world offset, and only then calls
 * exportCameraPosesCsv.
 */
#include "core/BufferedFileWriter.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "scene/CameraPoseExportOptions.h"
#include "scene/CameraPoseExportRequest.h"
#include "scene/Scene.h"
#include "scene/SceneHost.h"

#include <Eigen/Geometry>

#include <string>

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

void writeAngles(std::string& row, const Eigen::Matrix3d& rotation, const std::array<int, 3>& axes,
                 const CameraPoseExportOptions& options) {
  // eulerAngles gives radians about the three axis indices in order; unit 0 turns them into
  // degrees, e.g. 1.5708 becomes about 90.
  Eigen::Vector3d angles = rotation.eulerAngles(axes[0], axes[1], axes[2]);
  if (options.angleUnits == 0) angles *= kDegreesPerRadian;
  for (int i = 0; i < 3; ++i) row += ", " + doubleToString(angles[i], 12);
}

}  // namespace

bool Scene::exportCameraPosesCsv(const BPath& path, const CameraPoseExportOptions& options) const {
  // Written in binary mode: the table puts its own CR LF.
  BufferedFileWriter out(path, std::ios_base::out | std::ios_base::binary);
  if (out.hasError()) return false;
  std::string header = "Filename, Easting, Northing, Vertical";
  if (options.rotationMatrix) header += ", M11, M12, M13, M21, M22, M23, M31, M32, M33";
  if (options.eulerAngles) header += ", R1, R2, R3";
  if (options.yawPitchRoll) header += ", Yaw, Pitch, Roll";
  out << header << "\r\n";

  const double unitFactor = options.getUnitFactor();
  for (const SceneCamera& camera : cameras_) {
    std::string row = quotedPathForLog(camera.imagePath);
    if (camera.estimated) {
      // The scene keeps centres shifted by offset_, so adding it back gives world coordinates. The
      // option's own offset is then optionally removed before scaling by the unit factor.
      Eigen::Vector3d position = camera.getCentre() + offset_;
      if (options.offsetToOrigin) position -= options.offset;
      position *= unitFactor;
      row += ", " + doubleToString(position.x(), 12) + ", " + doubleToString(position.y(), 12) + ", " +
             doubleToString(position.z(), 3);
      Eigen::Matrix3d rotation = camera.rotation;
      // Orientation type 1 negates the camera's second and third axes, the same as premultiplying
      // by diag(1, -1, -1); the matrix and angles below come from this flipped rotation.
      if (options.cameraOrientationType == 1) rotation.bottomRows<2>() *= -1;
      if (options.rotationMatrix)
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) row += ", " + doubleToString(rotation(r, c), 6);
      if (options.eulerAngles) writeAngles(row, rotation, options.getEulerAxes(), options);
      if (options.yawPitchRoll) writeAngles(row, rotation, options.getYawPitchRollAxes(), options);
    } else {
      row += ",,,";
      if (options.rotationMatrix) row += ",,,,,,,,,";
      if (options.eulerAngles) row += ",,,";
      if (options.yawPitchRoll) row += ",,,";
    }
    out << row << "\r\n";
  }
  return out.close();
}

bool Scene::exportCameraPosesWithDialog(const BPath& path) const {
  const SceneHost* host = sceneHost();
  CameraPoseExportRequest request(host ? host->worldOffset().value_or(Eigen::Vector3d::Zero())
                                       : Eigen::Vector3d::Zero());
  // A declined prompt writes nothing and returns false.
  if (!promptService().askDialog(request)) return false;
  return exportCameraPosesCsv(path, request.options);
}

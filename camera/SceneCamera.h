#pragma once
// One photo as the structure-from-motion scene sees it: its pose, the indices
// of its intrinsics group and image type, its file, label and size, its
// position priors and camera-clock time, its navigation prior and flags.
//
// Pose: a world point X has camera coordinates R X + t (camera looking along
// +z, x right, y down); the centre is C = -R^T t.
//
// Scene-file record (container version v; nothing below 3, reading then
// returns true): the image path as a UTF-8 byte array; from v 4 the label; the
// intrinsics-group and image-type indices; width and height; the `estimated`
// flag byte and, when set, R row by row and t (96 bytes); the init-location
// flag and value; from v 8 the refined-location flag and value; from v 7 the
// camera-time flag and value (64-bit date-time); the NavigationReading record.
// `selected` is never stored.

#include "camera/GpsFix.h"
#include "camera/NavigationReading.h"
#include "camera/ProjectionMatrix3x4.h"
#include "core/BPath.h"
#include "core/DateTime.h"

#include <Eigen/Core>

#include <array>
#include <string>

class BufferedFileReader;
class BufferedFileWriter;

// A camera pose as the scene operations hand it around: twelve doubles, R
// column by column, then t (camera point = R point + t).
using CameraPose12 = std::array<double, 12>;

struct SceneCamera {
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();  // R: world to camera
  Eigen::Vector3d translation = Eigen::Vector3d::Zero();   // t
  int intrinsicsGroup = 0;  // index into the scene's CameraIntrinsics list
  int imageType = 0;        // index into the scene's image-type names
  BPath imagePath;
  std::string label;        // free label ("Label" in the camera editor)
  int imageWidth = 0;       // pixels
  int imageHeight = 0;
  Eigen::Vector3d initLocationEstimate = Eigen::Vector3d::Zero();  // prior centre in the scene's frame, m
  Eigen::Vector3d refinedLocation = Eigen::Vector3d::Zero();       // m
  boost::posix_time::ptime cameraTime = invalidTime;  // on the camera's clock
  NavigationReading navigation;
  bool estimated = false;  // the pose is estimated: the camera takes part in the reconstruction
  bool hasInitLocationEstimate = false;
  bool hasRefinedLocation = false;
  bool selected = false;   // in the camera layer; never stored
  bool hasCameraTime = false;

  // C = -R^T t.
  Eigen::Vector3d getCentre() const;
  // t = -R C; R unchanged.
  void setCentre(const Eigen::Vector3d& centre);
  // R takes nine doubles in Eigen's storage order (column by column); t unchanged.
  void setRotation(const double* columnMajorValues);
  // R from the first nine values (column by column), t from the last three;
  // the camera becomes estimated.
  void setPose(const CameraPose12& pose);

  // World direction R^T (x, -y, 1) of a normalised image point (y up), not
  // normalised to unit length.
  Eigen::Vector3d getRayDirection(const Eigen::Vector2d& normalisedPoint) const;

  // [R t; 0 0 0 1].
  Eigen::Matrix4d getWorldToCameraMatrix() const;
  // Its inverse (general 4x4 inversion).
  Eigen::Matrix4d getCameraToWorldMatrix() const;
  // K [R | t] for the 3x3 camera matrix K (pixels, or normalised when K is):
  // a stored point X projects to (q.x / q.z, q.y / q.z), q = P (X, 1),
  // without lens distortion; q.z is the depth along the optical axis.
  ProjectionMatrix3x4 getProjectionMatrix(const Eigen::Matrix3d& k) const;
  // [-R -t; 0 0 0 1]: all three camera coordinates negated, the view matrix of
  // the rendering code and of the projection matrices.
  Eigen::Matrix4d getGlViewMatrix() const;

  // Both locations zero with their flags clear, an empty navigation reading,
  // an empty label. Pose, camera time, indices, path and size stay.
  void clearPositionData();
  // Takes the navigation reading, both locations with their flags and the
  // label of `other`; nothing else.
  void copyPositionData(const SceneCamera& other);

  // The navigation reading of `fix` (all values with their flags); its frame
  // position, when set, as the init location estimate; its label when not
  // empty. Nothing is cleared.
  void setImportedNavigationReading(const GpsFix& fix);

  // Reads every item of the version, also after one came up short; true only
  // when all were complete. Logs nothing: after false the fields are unreliable.
  bool read(BufferedFileReader& reader, int version);
  // Failures show in the writer's error flag.
  void write(BufferedFileWriter& writer, int version) const;
};

// The photo's image path with every space replaced by an underscore; with
// pathToFlatName it names per-photo output files.
BPath underscoredPhotoName(const SceneCamera& camera);

// A camera whose rotation is R_A^T R_B and whose centre is C_B - C_A (not
// rotated); only rotation and translation are set.
SceneCamera relativeCameraPose(const SceneCamera& a, const SceneCamera& b);

// A camera whose rotation is R_Y R_X and whose centre is C_X + C_Y; only
// rotation and translation are set. composeCameraPoses(relativeCameraPose(A,
// B), A) gives B's rotation and centre.
SceneCamera composeCameraPoses(const SceneCamera& x, const SceneCamera& y);

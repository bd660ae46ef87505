#pragma once
// An intrinsics group ("Intrinsics Group"): the camera model shared by the
// photos of one physical camera and lens, with optional offsets between the
// GPS unit and the camera.
//
// Scene-file record (container version v): the name as a UTF-8 byte array;
// from v 3 the initial, then the current Intrinsics record; from v 8 a flag
// byte and, when set, the GPS offset (3 doubles); from v 9 likewise the
// roll/pitch/yaw offset; from v 10 the keep-aspect byte. Reading a v 8 or 9
// record sets keepPixelAspectOfOne to false; older records leave the
// offsets and the flag as they were.

#include "camera/Intrinsics.h"

#include <QString>

#include <Eigen/Core>

#include <vector>

class BufferedFileReader;
class BufferedFileWriter;

struct CameraIntrinsics {
  QString name = QStringLiteral("Unknown");
  Intrinsics intrinsics;      // current ("Refined"): refined by bundle adjustment, used for every projection
  Intrinsics initIntrinsics;  // as first set from EXIF, a calibration file or the user ("Original")
  Eigen::Vector3d gpsOffset = Eigen::Vector3d::Zero();  // camera relative to the GPS unit, m: x right, y forward, z up
  bool hasGpsOffset = false;
  Eigen::Vector3d rollPitchYawOffset = Eigen::Vector3d::Zero();  // degrees
  bool hasRollPitchYawOffset = false;
  bool keepPixelAspectOfOne = true;  // keep fx equal to fy

  CameraIntrinsics() = default;
  // Both intrinsics Intrinsics(width, height).
  CameraIntrinsics(int width, int height);
  CameraIntrinsics(const QString& groupName, const Intrinsics& current, const Intrinsics& initial);

  // Kind 0: the initial intrinsics ("Original"); 1: the current ones
  // ("Refined"); any other: the current ones' fromSimple() ("Undistorted").
  Intrinsics getIntrinsics(int kind) const;

  // Intrinsics::scale on both intrinsics (the photos were resized).
  void scale(double factor);

  // Reads every item of the version, also after one came up short; true only
  // when all were complete. Logs nothing.
  bool read(BufferedFileReader& reader, int version);
  // Failures show in the writer's error flag.
  void write(BufferedFileWriter& writer, int version) const;
};

// The first group named exactly `name` whose current intrinsics are
// approxEqual to `intrinsics` with tolerance 0.1; -1 when there is none.
int findIntrinsicsGroup(const std::vector<CameraIntrinsics>& groups, const Intrinsics& intrinsics,
                        const QString& name);

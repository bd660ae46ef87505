#pragma once
// How the camera-pose table (Scene::exportCameraPosesCsv) is written: the
// answers of the camera-pose export dialog.
//
// Positions are world coordinates in metres (east, north, up); a rotation is
// written from the camera's R (world to camera), whose rows are the camera's
// right, down and forward axes in world coordinates. Axis numbers: 0 = x,
// 1 = y, 2 = z.

#include <Eigen/Core>

#include <array>

struct CameraPoseExportOptions {
  bool offsetToOrigin = false;                       // subtract `offset` from every position
  Eigen::Vector3d offset = Eigen::Vector3d::Zero();  // the local origin, metres
  int units = 0;                  // positions in 0: metres; any other value: feet
  int cameraOrientationType = 0;  // 1: forward = -Z, up = +Y, right = +X (R's rows 2 and 3 negated);
                                  // any other value: forward = +Z, up = -Y, right = +X (R as stored)
  bool rotationMatrix = false;    // the columns M11 to M33
  bool eulerAngles = true;        // the columns R1, R2, R3
  int eulerAxes = 0;              // the proper Euler sequence: see getEulerAxes
  bool yawPitchRoll = false;      // the columns Yaw, Pitch, Roll
  int yawPitchRollOrder = 0;      // see getYawPitchRollAxes
  int angleUnits = 0;             // angles in 0: degrees; any other value: radians

  // The axes of the proper Euler sequence (intrinsic rotations) by
  // `eulerAxes`: 0 z, x, z; 1 x, y, x; 2 y, z, y; 3 z, y, z; 4 x, z, x;
  // 5 y, x, y; any other index z, x, z.
  std::array<int, 3> getEulerAxes() const;
  // The axes of the yaw-pitch-roll order: 1 z, y, x; any other value x, y, z.
  std::array<int, 3> getYawPitchRollAxes() const;
  // Output units per metre: 3.280839895013123 for feet, else 1.
  double getUnitFactor() const;
};

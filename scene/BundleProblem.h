#pragma once
// The arrays one scene bundle adjustment hands the GPS-constrained adjuster
// (Scene::buildBundleProblem fills them, Scene::refineInternal runs and
// writes back). Built afresh for every run and discarded after it.
//
// Units: K matrices are divided by their group's fx; observations are pixel
// positions divided by fx of the observing camera's group (principal point
// not subtracted); positions are relative to the scene's offset, metres;
// GPS deviations are metres times the GPS factor and fx of the first group,
// so that a residual of one deviation weighs like one normalised pixel.

#include "bundle/V3DLensDistortion.h"
#include "camera/V3DCameraMatrix.h"

#include <cstddef>
#include <vector>

struct BundleProblem {
  int mode = 0;                       // the adjuster's intrinsics mode
  double imageInlierThreshold = 0;    // normalised units
  bool use3DGps = false;              // GPS terms: one fixed point and one last observation per bundle camera

  // Per intrinsics group.
  std::vector<double> groupFocalPx;   // fx before the run
  std::vector<V3D::LensDistortion> distortions;
  std::vector<V3D::Mat3> normalisedKs;
  std::vector<bool> keepAspect;

  // Per bundle camera: the constant cameras first, then the variable ones,
  // each in camera order.
  std::vector<V3D::CameraMatrix> cameras;
  std::vector<size_t> cameraList;     // scene camera of each bundle camera
  std::vector<int> cameraGroups;
  std::vector<V3D::Vec3> gpsPositions;
  std::vector<V3D::Vec3> gpsDeviations;
  int constantCameraCount = 0;
  // Per scene camera its bundle position, or the number of scene cameras.
  std::vector<size_t> bundleIndex;

  // Fixed points (GPS positions, control points, ground-reference points)
  // first, then the tie points that take part.
  std::vector<V3D::Vec3> points;
  int fixedPointCount = 0;
  // Per scene tie point its position in `points`, or -1.
  std::vector<int> pointOfTiePoint;

  // Per observation.
  std::vector<V3D::Vec2> observations;
  std::vector<float> deviations;
  std::vector<int> cameraOfObservation;
  std::vector<int> pointOfObservation;

  int bundleCameraCount() const { return int(cameras.size()); }
  int variableCameraCount() const { return bundleCameraCount() - constantCameraCount; }
};

#pragma once
// Measures of a geo-referenced scene against a synthetic survey's truth,
// shared by the tests and benchmarks of the navigation-log alignment.

#include "camera/Transform.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <cstddef>

// The true scene of `survey` carried far from its place by a fixed
// similarity (rotation 0.7 rad, scale 0.37, hundreds of metres away), the
// start of the alignment checks.
Scene movedTrueScene(const SyntheticScene& survey);

struct CentreErrors {
  size_t cameras = 0;  // the cameras measured
  double rmsM = 0;     // root mean square distance from the true centres, metres
  double worstM = 0;
};

// The estimated cameras' centres (world, offset added) against their true
// centres in the survey's frame, without any alignment.
CentreErrors centreErrorsInFrame(const Scene& scene, const SyntheticScene& survey);

// What the GPS noise alone leaves: the true centres, carried by the
// similarity (Transform::compute) that best maps them onto the photos' GPS
// positions, against themselves. An alignment onto the GPS positions cannot
// be expected to do better.
CentreErrors gpsAlignedTruthErrors(const SyntheticScene& survey);

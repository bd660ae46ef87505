#pragma once
// Measures of a reconstructed scene against a synthetic survey's truth,
// shared by the tests and benchmarks of the reconstruction and its
// geo-referencing: camera centres (in the survey's frame as they are, or
// after a similarity alignment), reprojection errors and wrong views.

#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <Eigen/Core>

#include <cstddef>
#include <vector>

// The true scene of `survey` carried far from its place by a fixed
// similarity (rotation 0.7 rad, scale 0.37, hundreds of metres away), the
// start of the alignment checks.
Scene movedTrueScene(const SyntheticScene& survey);

// Distances of the estimated cameras' centres from their true centres,
// metres; zeros without any camera measured.
struct CentreErrors {
  size_t cameras = 0;  // the cameras measured
  double rmsM = 0;     // root mean square distance
  double worstM = 0;
};

// The estimated cameras' centres (world, offset added) against their true
// centres in the survey's frame, without any alignment.
CentreErrors centreErrorsInFrame(const Scene& scene, const SyntheticScene& survey);

// The estimated cameras' centres after the similarity (Transform::compute)
// that best maps them onto `targets`, against `truth` (both one absolute
// position per camera): with the true centres as targets the shape error of
// the block, with the GPS positions the error of geo-referencing by them.
// Nothing measured (cameras 0) with fewer than three estimated cameras.
CentreErrors alignedCentreErrors(const Scene& scene, const std::vector<Eigen::Vector3d>& targets,
                                 const std::vector<Eigen::Vector3d>& truth);

// What the GPS noise alone leaves: the true centres aligned onto the
// photos' GPS positions (alignedCentreErrors of the true scene). An
// alignment onto the GPS positions cannot be expected to do better.
CentreErrors gpsAlignedTruthErrors(const SyntheticScene& survey);

// Every camera's known location (refined when present, else the initial
// estimate), absolute.
std::vector<Eigen::Vector3d> knownLocations(const Scene& scene);

// The diagonal of the box around the survey's true camera centres, metres.
double cameraBlockExtentM(const SyntheticScene& survey);

// Reprojection errors of every view of the scene, and its wrong views.
struct ReprojectionFigures {
  size_t views = 0;
  double meanPx = 0;       // mean length over all views
  size_t inlierViews = 0;  // views within the inlier threshold
  double inlierRmsPx = 0;  // RMS per image coordinate over those
  // Views of a distractor or of another ground point than most of their tie
  // point's views show (measureTiePointPurity).
  size_t wrongViews = 0;
  double inlierShare() const { return views ? double(inlierViews) / double(views) : 0.0; }
};
ReprojectionFigures reprojectionFigures(const Scene& scene, const SyntheticScene& survey, double inlierThresholdPx);

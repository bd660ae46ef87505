#pragma once
// Seeded synthetic aerial surveys with known truth, shared by the scene tests
// and benchmarks.
//
// A survey is a block of flight strips over rolling terrain: strips flown
// alternately east and west (camera index runs along the flight), nadir
// cameras with a little attitude jitter, ground points scattered over the
// terrain (or, instead of the strips, oblique photos flown on an arc around
// the block centre, looking at it), and what the pipeline would have made of
// the photos: per-photo
// feature lists (distorted projections of the ground points with Gaussian
// noise, plus distractors that belong to no ground point, in shuffled order;
// a photo shows a point inside its frame only within the radius up to which
// the lens distortion maps radii one to one, so far points never fold back
// into the frame),
// the match table of every photo pair with a chosen share of wrong matches,
// GPS priors and control points with marks.
//
// Frames: the world is the UTM zone of `originGeodetic` (frame coordinates
// in metres, heights as given); ground points, true centres and control
// points are absolute frame coordinates. Both scenes have the offset that
// the rounded mean of the cameras' location estimates gives (x and y of
// floor(mean + 0.5), z 0), so that stored positions are small enough for
// single-precision arrays.
//
// Determinism: the same options (seed included) give the same survey, bit
// for bit, with any standard library.

#include "core/Constants.h"
#include "features/FeatureMatcher.h"
#include "features/ImageFeature.h"
#include "georef/GeographicCoordinateFrame.h"
#include "georef/GroundControl.h"
#include "scene/Scene.h"

#include <Eigen/Core>

#include <cstddef>
#include <memory>
#include <vector>

// World to camera for a nadir camera flying towards the compass heading
// `yawDeg` (image up = flight direction), turned by small roll (about the
// flight axis), pitch (about the image x axis) and yaw (about the optical
// axis) in the camera frame.
Eigen::Matrix3d nadirRotation(double yawDeg, double rollDeg, double pitchDeg, double yawJitterDeg);

// The default lens: f = 1000 px, 1000 x 750 px, principal point at the
// centre, k1 = -0.05, no other distortion.
Intrinsics syntheticIntrinsics(double focalPx = 1000, int width = 1000, int height = 750, double k1 = -0.05);

struct SyntheticSceneOptions {
  // --- Flight layout -------------------------------------------------------
  int strips = 3;
  int camerasPerStrip = 10;
  double flyingHeightM = 100;    // above the mean terrain height
  double terrainReliefM = 10;    // terrain heights within +- this of the mean
  double forwardOverlap = 0.8;   // along a strip (the photo's height runs along the flight)
  double sideOverlap = 0.6;      // between strips (the photo's width runs across)
  double attitudeJitterDeg = 1;  // roll, pitch and yaw off level flight, uniform within +-
  double photoIntervalS = 2;     // GPS and camera times of consecutive photos

  // --- Oblique arc (instead of the strips when arcPhotos > 0) -------------
  // Photos on a circular arc flyingHeightM above the mean terrain around the
  // block centre, each looking at the centre with its optical axis
  // arcDepressionDeg below the horizon (the arc's radius is flyingHeightM /
  // tan(arcDepressionDeg)), with the attitude jitter above; camera index
  // runs along the arc. They carry no roll, pitch and yaw readings.
  int arcPhotos = 0;
  double arcDepressionDeg = 20;
  // Distance flown along the arc before each photo after the first; the last
  // entry repeats.
  std::vector<double> arcStepsM = {40};
  // A bank under the arc: the ground within arcBankWidthM of the flight path
  // (in plan) stands arcBankHeightM above the terrain and falls to it over
  // the next arcBankWidthM / 2. The textured bank has the full density of ground
  // points (groundPointsPerPhoto); the plain valley floor inside it this
  // share of it (the slope in between blends the two).
  double arcBankHeightM = 0;
  double arcBankWidthM = 0;
  double arcValleyPointShare = 1;

  // --- Lenses --------------------------------------------------------------
  // One intrinsics group per lens; camera k of a strip uses group
  // k % groups.size(). The layout follows the first lens.
  std::vector<Intrinsics> groups = {syntheticIntrinsics()};
  // What the groups start from (the initial intrinsics of both scenes and
  // the current ones of the starting scene); empty: the true lenses.
  std::vector<Intrinsics> initialGroups;

  // --- Ground points and features -----------------------------------------
  // Sets the density: this many ground points per photo footprint at the
  // mean terrain height (a photo sees about as many).
  double groundPointsPerPhoto = 300;
  double noisePx = 0;          // Gaussian standard deviation per image coordinate
  double distractorShare = 0;  // distractor features per photo, as a share of its true ones

  // --- Matches --------------------------------------------------------------
  // Share of the upper half's matches that are wrong (kept on target pair by
  // pair, so the whole table is off by a few matches at most). About half of
  // them replace a true match, the others
  // pair a feature without a true partner; wrong matches get larger
  // distances on average. Only photo pairs that share ground points get
  // matches; no photo feature is matched twice within one pair.
  double wrongMatchShare = 0;

  // --- Position priors ------------------------------------------------------
  Eigen::Vector3d originGeodetic{174.776, -41.29, 50.0};  // block centre: lon, lat (deg), mean terrain height (m)
  double gpsNoiseM = 0;  // standard deviation per axis of the GPS positions
  // The stated accuracy of the readings is max(gpsNoiseM, 0.01) m per axis.

  // --- Control points --------------------------------------------------------
  int controlPoints = 0;  // the first five at the inner block corners and centre, then random
  double markNoisePx = 0;  // Gaussian standard deviation per coordinate of the marks

  unsigned seed = 1;
};

// The 30-camera block (3 strips of 10) and the 200-camera block (10 strips
// of 20) with the default layout.
SyntheticSceneOptions flightBlockOptions(int strips, int camerasPerStrip);
// `cameras` photos along one strip (80 % overlap), e.g. a pair or a triple.
SyntheticSceneOptions smallSceneOptions(int cameras);
// 17 oblique photos (20 degrees below the horizon) on an arc 120 m above a
// valley floor, 330 m from its centre, over a bank 85 m high and 100 m wide:
// the first four photos 7, 12 and 20 m apart, a gap of 280 m, then a photo
// every 20 m; a lens of f = 3000 px, 3000 x 2250 px. The first four see
// mostly the bank below them (median depths of about 130 m) and share with
// the fifth only the valley floor, 200 to 600 m away, beyond 1.6 times their
// median depth.
SyntheticSceneOptions obliqueArcOptions();
// The usual test conditions: 0.5 px noise, 20 % wrong matches, distractors
// at 10 % of the features, 2 m GPS noise.
SyntheticSceneOptions withTypicalNoise(SyntheticSceneOptions options);

struct SyntheticScene {
  SyntheticSceneOptions options;

  // Every camera estimated at its true pose, true current intrinsics, one
  // tie point per ground point seen by two or more photos (views: the
  // features as observed, in camera order), sfm done, not modified.
  Scene trueScene;
  // The same photos, groups (at their initial intrinsics), priors, frame and
  // offset; no camera estimated (identity poses), no tie points.
  Scene startingScene;

  // Per photo its feature list (descriptors empty), and per feature its
  // ground point or invalidIndex for a distractor.
  std::vector<ImageFeaturesPtr> features;
  std::vector<std::vector<size_t>> featureGroundPoints;
  // Both halves of the table (the lower one by buildReverseMatches); no
  // pre- or post-filters.
  std::shared_ptr<FeatureMatcher> matcher;
  size_t matchCount = 0;       // entries of the upper half
  size_t wrongMatchCount = 0;  // of them wrong

  std::vector<Eigen::Vector3d> groundPoints;  // absolute frame coordinates
  // Per ground point its tie point in trueScene, or invalidIndex.
  std::vector<size_t> groundPointTiePoints;
  // Per photo the true camera centre, absolute.
  std::vector<Eigen::Vector3d> trueCentres;
  GeographicCoordinateFramePtr frame;  // the UTM frame both scenes share
  // Active, at absolute positions on the terrain, with marks in every photo
  // that sees them (distorted projections plus mark noise).
  GroundControl controlPoints;

  // Whether feature a of photo pa and feature b of photo pb show the same
  // ground point.
  bool isTrueMatch(size_t pa, size_t a, size_t pb, size_t b) const {
    const size_t g = featureGroundPoints[pa][a];
    return g != invalidIndex && g == featureGroundPoints[pb][b];
  }
  // The generator's own projection (independent of Scene::projectPoint) of
  // an absolute point into photo `photo` at its true pose and lens.
  Eigen::Vector2d projectTrue(size_t photo, const Eigen::Vector3d& absolutePoint, bool distort) const;
};

SyntheticScene makeSyntheticScene(const SyntheticSceneOptions& options);

#include "scene/testing/SyntheticScene.h"

#include "georef/UtmFrame.h"
#include "scene/testing/SyntheticFeatureMatcher.h"
#include "scene/testing/SyntheticRandom.h"

#include <Eigen/Geometry>

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr double degree = M_PI / 180.0;

// Descriptor distances of the order the FLANN matcher gives (squared L2 of
// byte descriptors); wrong matches lie higher on average.
constexpr double trueDistanceLow = 5000, trueDistanceHigh = 40000;
constexpr double wrongDistanceLow = 20000, wrongDistanceHigh = 80000;

// The projection of the survey, written out on its own so that it checks the
// scene's projection rather than repeating it: camera coordinates
// c = R X + t (y down), perspective division, Brown distortion in OpenCV's
// coefficient order, then K with skew.
Eigen::Vector2d projectWithLens(const SceneCamera& camera, const Intrinsics& lens, const Eigen::Vector3d& stored,
                                bool distort) {
  const Eigen::Vector3d c = camera.rotation * stored + camera.translation;
  double x = c.x() / c.z(), y = c.y() / c.z();
  if (distort) {
    const double r2 = x * x + y * y;
    const double radial = 1 + lens.k1 * r2 + lens.k2 * r2 * r2;
    const double xd = x * radial + 2 * lens.p1 * x * y + lens.p2 * (r2 + 2 * x * x);
    const double yd = y * radial + 2 * lens.p2 * x * y + lens.p1 * (r2 + 2 * y * y);
    x = xd;
    y = yd;
  }
  return Eigen::Vector2d(lens.focalX * x + lens.skew * y + lens.principalX, lens.focalY * y + lens.principalY);
}

double depthIn(const SceneCamera& camera, const Eigen::Vector3d& stored) {
  return (camera.rotation * stored + camera.translation).z();
}

bool insidePhoto(const Eigen::Vector2d& pixel, const Intrinsics& lens) {
  return pixel.x() >= 0 && pixel.y() >= 0 && pixel.x() <= lens.width - 1 && pixel.y() <= lens.height - 1;
}

// Whether the radial distortion still maps radii one to one out to the
// point's radius: d/dr [r (1 + k1 r^2 + k2 r^4)] = 1 + 3 k1 s + 5 k2 s^2
// (s = r^2) stays positive on [0, s]. Beyond that radius the polynomial folds
// back, and a point far outside the field of view (e.g. 450 m off a camera
// at 100 m with k1 = -0.05) would land inside the photo.
bool withinLensFold(const SceneCamera& camera, const Intrinsics& lens, const Eigen::Vector3d& stored) {
  const Eigen::Vector3d c = camera.rotation * stored + camera.translation;
  const double s = (c.x() * c.x() + c.y() * c.y()) / (c.z() * c.z());
  const auto slope = [&lens](double r2) { return 1 + 3 * lens.k1 * r2 + 5 * lens.k2 * r2 * r2; };
  if (slope(s) <= 0) return false;
  // A quadratic in s positive at both ends can only dip at its vertex.
  if (lens.k2 > 0) {
    const double vertex = -3 * lens.k1 / (10 * lens.k2);
    if (vertex > 0 && vertex < s && slope(vertex) <= 0) return false;
  }
  return true;
}

// Whether the photo shows the point: in front of the camera, within the
// lens's one-to-one range and projected inside the frame (`pixel` receives
// the distorted projection).
bool photoShows(const SceneCamera& camera, const Intrinsics& lens, const Eigen::Vector3d& stored,
                Eigen::Vector2d& pixel) {
  if (depthIn(camera, stored) <= 0 || !withinLensFold(camera, lens, stored)) return false;
  pixel = projectWithLens(camera, lens, stored, true);
  return insidePhoto(pixel, lens);
}

double wrapAngle(double radians) {
  while (radians > M_PI) radians -= 2 * M_PI;
  while (radians < -M_PI) radians += 2 * M_PI;
  return radians;
}

// Smooth rolling terrain within +- relief, its shape drawn from the seed.
struct Terrain {
  double relief = 0;
  double wave1 = 200, wave2 = 170, wave3 = 230, phase1 = 0, phase2 = 0, phase3 = 0, direction3 = 0;

  Terrain(double reliefM, SyntheticRandom& random) : relief(reliefM) {
    wave1 = random.uniform(150, 250);
    wave2 = random.uniform(150, 250);
    wave3 = random.uniform(120, 220);
    phase1 = random.uniform(0, 2 * M_PI);
    phase2 = random.uniform(0, 2 * M_PI);
    phase3 = random.uniform(0, 2 * M_PI);
    direction3 = random.uniform(0, M_PI);
  }
  // Height above the mean terrain at local (x, y).
  double height(double x, double y) const {
    const double along3 = x * std::cos(direction3) + y * std::sin(direction3);
    return relief * (0.6 * std::sin(2 * M_PI * x / wave1 + phase1) * std::cos(2 * M_PI * y / wave2 + phase2) +
                     0.4 * std::sin(2 * M_PI * along3 / wave3 + phase3));
  }
};

}  // namespace

Eigen::Matrix3d nadirRotation(double yawDeg, double rollDeg, double pitchDeg, double yawJitterDeg) {
  const Eigen::Vector3d heading(std::sin(yawDeg * degree), std::cos(yawDeg * degree), 0);
  const Eigen::Vector3d zAxis(0, 0, -1);
  const Eigen::Vector3d yAxis = -heading;
  const Eigen::Vector3d xAxis = yAxis.cross(zAxis);
  Eigen::Matrix3d level;
  level.row(0) = xAxis.transpose();
  level.row(1) = yAxis.transpose();
  level.row(2) = zAxis.transpose();
  const Eigen::Matrix3d jitter = (Eigen::AngleAxisd(rollDeg * degree, Eigen::Vector3d::UnitY()) *
                                  Eigen::AngleAxisd(pitchDeg * degree, Eigen::Vector3d::UnitX()) *
                                  Eigen::AngleAxisd(yawJitterDeg * degree, Eigen::Vector3d::UnitZ()))
                                     .toRotationMatrix();
  return jitter * level;
}

namespace {

struct Observation {
  size_t photo;
  size_t feature;
};

// Adds the wrong matches of one pair (a, b) that holds `pairMatches` true
// ones: `replaced` of them are pointed at a wrong partner and `extra`
// features of a without a true partner get one. Partners are features of b
// not yet named in the pair that show another ground point (or none).
// Returns how many wrong matches were made of each kind.
std::pair<size_t, size_t> addWrongMatches(PairMatches& pairMatches, size_t replaced, size_t extra,
                                          const std::vector<size_t>& groundOfA, const std::vector<size_t>& groundOfB,
                                          SyntheticRandom& random) {
  std::vector<char> partnerUsed(groundOfB.size(), 0);
  for (const auto& entry : pairMatches) partnerUsed[entry.second.matched] = 1;
  const auto drawPartner = [&](size_t rowFeature, size_t& partner) {
    for (int attempt = 0; attempt < 64; ++attempt) {
      const size_t candidate = random.index(groundOfB.size());
      const size_t g = groundOfA[rowFeature];
      if (partnerUsed[candidate] || (g != invalidIndex && groundOfB[candidate] == g)) continue;
      partner = candidate;
      return true;
    }
    return false;
  };
  const auto wrongDistance = [&random] { return float(random.uniform(wrongDistanceLow, wrongDistanceHigh)); };

  // Replace: a random subset of the true matches (partial Fisher-Yates).
  std::vector<size_t> trueRows;
  for (const auto& entry : pairMatches) trueRows.push_back(entry.first);
  size_t madeReplaced = 0;
  for (size_t i = 0; i < replaced && i < trueRows.size(); ++i) {
    std::swap(trueRows[i], trueRows[i + random.index(trueRows.size() - i)]);
    FeatureMatch& match = pairMatches[trueRows[i]];
    size_t partner = 0;
    if (!drawPartner(trueRows[i], partner)) continue;
    partnerUsed[match.matched] = 0;
    partnerUsed[partner] = 1;
    match = FeatureMatch{wrongDistance(), partner};
    ++madeReplaced;
  }
  // Extra: features of a that have no entry in the pair.
  std::vector<size_t> freeRows;
  for (size_t f = 0; f < groundOfA.size(); ++f)
    if (!pairMatches.count(f)) freeRows.push_back(f);
  size_t madeExtra = 0;
  for (size_t i = 0; i < extra && i < freeRows.size(); ++i) {
    std::swap(freeRows[i], freeRows[i + random.index(freeRows.size() - i)]);
    size_t partner = 0;
    if (!drawPartner(freeRows[i], partner)) continue;
    partnerUsed[partner] = 1;
    pairMatches[freeRows[i]] = FeatureMatch{wrongDistance(), partner};
    ++madeExtra;
  }
  return {madeReplaced, madeExtra};
}

}  // namespace

Intrinsics syntheticIntrinsics(double focalPx, int width, int height, double k1) {
  Intrinsics lens(width, height);
  lens.focalX = focalPx;
  lens.focalY = focalPx;
  lens.k1 = k1;
  return lens;
}

SyntheticSceneOptions flightBlockOptions(int strips, int camerasPerStrip) {
  SyntheticSceneOptions options;
  options.strips = strips;
  options.camerasPerStrip = camerasPerStrip;
  return options;
}

SyntheticSceneOptions smallSceneOptions(int cameras) { return flightBlockOptions(1, cameras); }

SyntheticSceneOptions obliqueArcOptions() {
  SyntheticSceneOptions options;
  options.arcPhotos = 17;
  options.flyingHeightM = 120;
  options.arcDepressionDeg = 20;
  options.arcStepsM = {7, 12, 20, 280, 20};
  options.arcBankHeightM = 85;
  options.arcBankWidthM = 100;
  options.arcValleyPointShare = 0.02;
  // The default lens's field of view at a drone camera's resolution, and
  // twice the usual ground points: the valley floor seen from the first four
  // is triangulated well enough to place the fifth.
  options.groups = {syntheticIntrinsics(3000, 3000, 2250)};
  options.groundPointsPerPhoto = 600;
  return options;
}

SyntheticSceneOptions withTypicalNoise(SyntheticSceneOptions options) {
  options.noisePx = 0.5;
  options.wrongMatchShare = 0.2;
  options.distractorShare = 0.1;
  options.gpsNoiseM = 2.0;
  return options;
}

Eigen::Vector2d SyntheticScene::projectTrue(size_t photo, const Eigen::Vector3d& absolutePoint, bool distort) const {
  const SceneCamera& camera = trueScene.cameras()[photo];
  return projectWithLens(camera, options.groups[size_t(camera.intrinsicsGroup)],
                         absolutePoint - trueScene.offset(), distort);
}

SyntheticScene makeSyntheticScene(const SyntheticSceneOptions& options) {
  SyntheticScene survey;
  survey.options = options;
  if (survey.options.groups.empty()) survey.options.groups = {syntheticIntrinsics()};
  const std::vector<Intrinsics>& lenses = survey.options.groups;
  const std::vector<Intrinsics>& initialLenses =
      options.initialGroups.size() == lenses.size() ? options.initialGroups : lenses;
  SyntheticRandom random(options.seed);

  // --- The block in local coordinates (x east, y north, z up from the mean
  // terrain), placed at whole metres of the origin's UTM coordinates.
  auto utm = std::make_shared<UtmFrame>(options.originGeodetic);
  survey.frame = utm;
  const Eigen::Vector3d originFrame = utm->toFrame(options.originGeodetic);
  const Eigen::Vector3d blockOrigin(std::round(originFrame.x()), std::round(originFrame.y()),
                                    options.originGeodetic.z());
  const Terrain terrain(options.terrainReliefM, random);

  const Intrinsics& layoutLens = lenses.front();
  const double acrossM = options.flyingHeightM * layoutLens.width / layoutLens.focalX;
  const double alongM = options.flyingHeightM * layoutLens.height / layoutLens.focalY;
  const bool arc = options.arcPhotos > 0;
  const int photoCount = arc ? options.arcPhotos : options.strips * options.camerasPerStrip;

  std::vector<Eigen::Vector3d> localCentres;
  std::vector<Eigen::Matrix3d> rotations;
  std::vector<Eigen::Vector3d> attitudes;  // roll, pitch, compass yaw (deg)
  // Roll, pitch and yaw off the level attitude (drawn in that order).
  const auto drawJitter = [&random, &options] {
    Eigen::Vector3d jitter;
    for (int axis = 0; axis < 3; ++axis) jitter[axis] = random.uniform(-1, 1) * options.attitudeJitterDeg;
    return jitter;
  };
  // The distance between consecutive photos (for the speed readings).
  double baseM = (1 - options.forwardOverlap) * alongM;
  // The box the ground points are scattered over, local metres.
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  double arcRadiusM = 0;
  if (arc) {
    arcRadiusM = options.flyingHeightM / std::tan(options.arcDepressionDeg * degree);
    std::vector<double> alongArcM(size_t(photoCount), 0.0);
    for (size_t i = 1; i < alongArcM.size(); ++i) {
      const std::vector<double>& steps = options.arcStepsM;
      const double step = steps.empty() ? 0.0 : steps[std::min(i - 1, steps.size() - 1)];
      alongArcM[i] = alongArcM[i - 1] + step;
    }
    baseM = photoCount > 1 ? alongArcM.back() / (photoCount - 1) : 0.0;
    // The arc runs clockwise, its middle north of the centre.
    const double firstAngle = M_PI / 2 + 0.5 * alongArcM.back() / arcRadiusM;
    const double depression = options.arcDepressionDeg * degree;
    for (int i = 0; i < photoCount; ++i) {
      const double angle = firstAngle - alongArcM[size_t(i)] / arcRadiusM;
      const Eigen::Vector3d inward(-std::cos(angle), -std::sin(angle), 0);
      localCentres.push_back(-arcRadiusM * inward + Eigen::Vector3d(0, 0, options.flyingHeightM));
      // Camera axes: x right, y down in the photo, z along the view.
      const Eigen::Vector3d view = std::cos(depression) * inward - std::sin(depression) * Eigen::Vector3d::UnitZ();
      const Eigen::Vector3d right = view.cross(Eigen::Vector3d::UnitZ()).normalized();
      Eigen::Matrix3d level;
      level.row(0) = right.transpose();
      level.row(1) = view.cross(right).transpose();
      level.row(2) = view.transpose();
      const Eigen::Vector3d jitter = drawJitter();
      rotations.push_back((Eigen::AngleAxisd(jitter.x() * degree, Eigen::Vector3d::UnitZ()) *
                           Eigen::AngleAxisd(jitter.y() * degree, Eigen::Vector3d::UnitX()) *
                           Eigen::AngleAxisd(jitter.z() * degree, Eigen::Vector3d::UnitY()))
                              .toRotationMatrix() *
                          level);
      const double heading = std::atan2(inward.x(), inward.y()) / degree;
      attitudes.emplace_back(jitter.x(), -options.arcDepressionDeg + jitter.y(), heading - jitter.z());
    }
    minX = minY = -arcRadiusM;
    maxX = maxY = arcRadiusM;
  } else {
    const double stripSpacingM = (1 - options.sideOverlap) * acrossM;
    for (int s = 0; s < options.strips; ++s) {
      const bool east = s % 2 == 0;
      const double y = (s - (options.strips - 1) / 2.0) * stripSpacingM;
      for (int k = 0; k < options.camerasPerStrip; ++k) {
        const double step = (k - (options.camerasPerStrip - 1) / 2.0) * baseM;
        localCentres.emplace_back(east ? step : -step, y, options.flyingHeightM);
        const Eigen::Vector3d jitter = drawJitter();
        const double heading = east ? 90.0 : 270.0;
        rotations.push_back(nadirRotation(heading, jitter.x(), jitter.y(), jitter.z()));
        // A turn about the downward optical axis turns the heading anticlockwise.
        attitudes.emplace_back(jitter.x(), jitter.y(), heading - jitter.z());
      }
    }
    for (size_t i = 0; i < localCentres.size(); ++i) {
      const Eigen::Vector3d& c = localCentres[i];
      minX = i == 0 ? c.x() : std::min(minX, c.x());
      maxX = i == 0 ? c.x() : std::max(maxX, c.x());
      minY = i == 0 ? c.y() : std::min(minY, c.y());
      maxY = i == 0 ? c.y() : std::max(maxY, c.y());
    }
    // Strips run east-west: along-track half footprint in x, across in y, and
    // a margin for relief and tilt.
    minX -= 0.6 * alongM;
    maxX += 0.6 * alongM;
    minY -= 0.6 * acrossM;
    maxY += 0.6 * acrossM;
  }
  // The bank under an arc: 1 on it (within arcBankWidthM of the flight path,
  // in plan), 0 on the valley floor, smooth between.
  const auto bankShare = [&](double x, double y) {
    if (!arc || options.arcBankWidthM <= 0) return 0.0;
    double fromPathM = std::numeric_limits<double>::infinity();
    for (const Eigen::Vector3d& centre : localCentres)
      fromPathM = std::min(fromPathM, std::hypot(x - centre.x(), y - centre.y()));
    const double t = std::clamp((1.5 * options.arcBankWidthM - fromPathM) / (0.5 * options.arcBankWidthM), 0.0, 1.0);
    return t * t * (3 - 2 * t);
  };
  const auto groundHeight = [&](double x, double y) {
    return terrain.height(x, y) + options.arcBankHeightM * bankShare(x, y);
  };

  // --- GPS priors and the offset (as the scene sets it from the location
  // estimates: floor(mean + 0.5) in x and y, 0 in z).
  std::vector<Eigen::Vector3d> estimates;
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (const Eigen::Vector3d& local : localCentres) {
    const Eigen::Vector3d noise(random.normal(options.gpsNoiseM), random.normal(options.gpsNoiseM),
                                random.normal(options.gpsNoiseM));
    estimates.push_back(blockOrigin + local + noise);
    sum += estimates.back();
  }
  Eigen::Vector3d offset = Eigen::Vector3d::Zero();
  if (photoCount > 0)
    offset = Eigen::Vector3d(std::floor(sum.x() / photoCount + 0.5), std::floor(sum.y() / photoCount + 0.5), 0);
  // Stored = local + shift, exactly (whole metres in x and y).
  const Eigen::Vector3d shift = blockOrigin - offset;

  // --- Cameras of both scenes.
  const boost::posix_time::ptime firstPhotoTime(boost::gregorian::date(2024, 4, 17),
                                                boost::posix_time::hours(10));
  Scene& truth = survey.trueScene;
  Scene& start = survey.startingScene;
  for (Scene* scene : {&truth, &start}) {
    scene->setOffset(offset);
    scene->setFrame(survey.frame);
    for (size_t g = 0; g < lenses.size(); ++g) {
      const QString name = QStringLiteral("Synthetic lens %1").arg(g);
      scene->intrinsicsGroups().emplace_back(name, scene == &truth ? lenses[g] : initialLenses[g],
                                             initialLenses[g]);
    }
  }
  const double accuracyM = std::max(options.gpsNoiseM, 0.01);
  const double speed = baseM / options.photoIntervalS;
  for (int i = 0; i < photoCount; ++i) {
    SceneCamera camera;
    const int k = i % std::max(options.camerasPerStrip, 1);
    camera.intrinsicsGroup = int(size_t(k) % lenses.size());
    const Intrinsics& lens = lenses[size_t(camera.intrinsicsGroup)];
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 1);
    camera.imagePath = name;
    camera.imageWidth = lens.width;
    camera.imageHeight = lens.height;
    camera.initLocationEstimate = estimates[size_t(i)];
    camera.hasInitLocationEstimate = true;
    NavigationReading& reading = camera.navigation;
    reading.gpsReading = utm->toGeodetic(estimates[size_t(i)]);
    reading.hasGpsReading = true;
    reading.accuracy = Eigen::Vector3d::Constant(accuracyM);
    reading.hasAccuracy = true;
    reading.orientationReading = attitudes[size_t(i)];
    reading.hasOrientationReading = !arc;
    reading.speed = speed;
    reading.hasSpeed = true;
    reading.gpsUtcTime = firstPhotoTime + boost::posix_time::microseconds(int64_t(i * options.photoIntervalS * 1e6));
    reading.hasGpsUtcTime = true;
    camera.cameraTime = reading.gpsUtcTime;
    camera.hasCameraTime = true;
    start.cameras().push_back(camera);

    camera.rotation = rotations[size_t(i)];
    camera.setCentre(localCentres[size_t(i)] + shift);
    camera.estimated = true;
    truth.cameras().push_back(camera);
    survey.trueCentres.push_back(blockOrigin + localCentres[size_t(i)]);
  }

  // --- Ground points over the footprints of all photos.
  const double density = options.groundPointsPerPhoto / (alongM * acrossM);
  const size_t draws =
      photoCount > 0 ? size_t(std::llround(std::max(0.0, density * (maxX - minX) * (maxY - minY)))) : 0;
  const double valleyShare = std::clamp(options.arcValleyPointShare, 0.0, 1.0);
  struct GroundLook {
    std::array<uint8_t, 3> colour;
    float scale, orientation, contrast;
  };
  std::vector<Eigen::Vector3d> stored;
  std::vector<GroundLook> looks;
  for (size_t d = 0; d < draws; ++d) {
    const double x = random.uniform(minX, maxX), y = random.uniform(minY, maxY);
    // Under an arc the valley floor keeps only its share of the draws.
    if (arc && random.unit() >= valleyShare + (1 - valleyShare) * bankShare(x, y)) continue;
    stored.push_back(Eigen::Vector3d(x, y, groundHeight(x, y)) + shift);
    looks.push_back({{random.byte(), random.byte(), random.byte()},
                     float(1.5 * std::exp(random.uniform(0, std::log(6.0)))),
                     float(random.uniform(-M_PI, M_PI)),
                     float(random.uniform(0.3, 3.0))});
  }
  const size_t groundCount = stored.size();
  survey.groundPoints.resize(groundCount);
  for (size_t g = 0; g < groundCount; ++g) survey.groundPoints[g] = stored[g] + offset;

  // --- Features: visible ground points and distractors, shuffled.
  std::vector<std::vector<Observation>> observations(groundCount);
  survey.features.resize(size_t(photoCount));
  survey.featureGroundPoints.resize(size_t(photoCount));
  for (size_t p = 0; p < size_t(photoCount); ++p) {
    const SceneCamera& camera = truth.cameras()[p];
    const Intrinsics& lens = lenses[size_t(camera.intrinsicsGroup)];
    const double yaw = attitudes[p].z() * degree;
    struct Item {
      size_t ground;
      ImageFeature feature;
    };
    std::vector<Item> items;
    for (size_t g = 0; g < groundCount; ++g) {
      Eigen::Vector2d ideal;
      if (!photoShows(camera, lens, stored[g], ideal)) continue;
      Item item{g, ImageFeature()};
      item.feature.x = ideal.x() + random.normal(options.noisePx);
      item.feature.y = ideal.y() + random.normal(options.noisePx);
      item.feature.scale = looks[g].scale;
      item.feature.orientation = float(wrapAngle(looks[g].orientation + yaw));
      item.feature.contrast = looks[g].contrast;
      std::copy(looks[g].colour.begin(), looks[g].colour.end(), item.feature.color);
      items.push_back(item);
    }
    const size_t distractors = size_t(std::llround(options.distractorShare * double(items.size())));
    for (size_t d = 0; d < distractors; ++d) {
      Item item{invalidIndex, ImageFeature()};
      item.feature.x = random.uniform(0, lens.width - 1);
      item.feature.y = random.uniform(0, lens.height - 1);
      item.feature.scale = float(1.5 * std::exp(random.uniform(0, std::log(6.0))));
      item.feature.orientation = float(random.uniform(-M_PI, M_PI));
      item.feature.contrast = float(random.uniform(0.3, 3.0));
      for (uint8_t& channel : item.feature.color) channel = random.byte();
      items.push_back(item);
    }
    for (size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[random.index(i)]);
    auto list = std::make_shared<ImageFeatures>();
    list->reserve(items.size());
    std::vector<size_t>& grounds = survey.featureGroundPoints[p];
    for (size_t f = 0; f < items.size(); ++f) {
      list->push_back(items[f].feature);
      grounds.push_back(items[f].ground);
      if (items[f].ground != invalidIndex) observations[items[f].ground].push_back({p, f});
    }
    survey.features[p] = list;
  }

  // --- The true scene's tie points: one per ground point seen twice or more.
  survey.groundPointTiePoints.assign(groundCount, invalidIndex);
  for (size_t g = 0; g < groundCount; ++g) {
    if (observations[g].size() < 2) continue;
    TiePoint point;
    point.position = stored[g];
    for (const Observation& o : observations[g]) {
      const ImageFeature& feature = (*survey.features[o.photo])[o.feature];
      TiePointView view;
      view.camera = o.photo;
      view.feature = o.feature;
      view.imagePoint = Eigen::Vector2d(feature.x, feature.y);
      std::copy(feature.color, feature.color + 3, view.colour.begin());
      view.scale = feature.scale;
      view.orientation = feature.orientation;
      view.contrast = feature.contrast;
      point.views.push_back(view);
    }
    survey.groundPointTiePoints[g] = truth.tiePoints().size();
    truth.tiePoints().push_back(point);
    truth.computeTiePointColour(truth.tiePoints().size() - 1);
  }

  // --- The match table: true matches of every pair, then the wrong ones.
  auto matcher = std::make_shared<SyntheticFeatureMatcher>();
  matcher->setNumImages(size_t(photoCount));
  for (size_t g = 0; g < groundCount; ++g) {
    const std::vector<Observation>& seen = observations[g];
    for (size_t i = 0; i < seen.size(); ++i)
      for (size_t j = i + 1; j < seen.size(); ++j)
        matcher->getPairMatches(seen[i].photo, seen[j].photo)[seen[i].feature] =
            FeatureMatch{float(random.uniform(trueDistanceLow, trueDistanceHigh)), seen[j].feature};
  }
  // Wrong matches pair by pair, keeping the running share on target: with
  // half of them extra entries, m wrong ones of a pair with n true ones
  // (running totals T entries, W wrong) satisfy W + m = w (T + n + m / 2).
  const double w = std::clamp(options.wrongMatchShare, 0.0, 0.99);
  size_t total = 0, wrong = 0;
  for (size_t a = 0; a < size_t(photoCount); ++a) {
    for (size_t b = a + 1; b < size_t(photoCount); ++b) {
      PairMatches& pairMatches = matcher->getPairMatches(a, b);
      const size_t n = pairMatches.size();
      if (n == 0) continue;
      const double wanted = (w * double(total + n) - double(wrong)) / (1 - w / 2);
      const size_t m = wanted > 0 ? size_t(std::llround(wanted)) : 0;
      const size_t free = survey.features[a]->size() - n;
      size_t extra = std::min(free, m / 2);
      const size_t replaced = std::min(n, m - extra);
      extra = std::min(free, m - replaced);
      const auto made = addWrongMatches(pairMatches, replaced, extra, survey.featureGroundPoints[a],
                                        survey.featureGroundPoints[b], random);
      wrong += made.first + made.second;
      total += n + made.second;
    }
  }
  survey.matchCount = total;
  survey.wrongMatchCount = wrong;
  matcher->buildReverseMatches();
  survey.matcher = matcher;

  // --- Control points: the inner block corners and centre first, then random.
  const double innerX = 0.25 * (maxX - minX), innerY = 0.25 * (maxY - minY);
  const Eigen::Vector2d places[] = {{minX + innerX, minY + innerY}, {maxX - innerX, minY + innerY},
                                    {maxX - innerX, maxY - innerY}, {minX + innerX, maxY - innerY},
                                    {0.5 * (minX + maxX), 0.5 * (minY + maxY)}};
  for (int c = 0; c < options.controlPoints; ++c) {
    const Eigen::Vector2d xy = c < 5 ? places[c]
                                     : Eigen::Vector2d(random.uniform(minX + innerX, maxX - innerX),
                                                       random.uniform(minY + innerY, maxY - innerY));
    const Eigen::Vector3d local(xy.x(), xy.y(), groundHeight(xy.x(), xy.y()));
    survey.controlPoints.addPoint(blockOrigin + local, "GCP" + std::to_string(c + 1), true);
    GroundControlPoint& point = survey.controlPoints.points.back();
    for (size_t p = 0; p < size_t(photoCount); ++p) {
      const SceneCamera& camera = truth.cameras()[p];
      const Intrinsics& lens = lenses[size_t(camera.intrinsicsGroup)];
      Eigen::Vector2d ideal;
      if (!photoShows(camera, lens, local + shift, ideal)) continue;
      const Eigen::Vector2d noise(random.normal(options.markNoisePx), random.normal(options.markNoisePx));
      point.views.push_back(makeGcpMark(p, ideal + noise));
    }
  }
  truth.setSfmDone(true);
  truth.setModified(false);
  start.setModified(false);
  return survey;
}

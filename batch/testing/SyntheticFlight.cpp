// The synthetic flight's truth: layout, poses, GPS readings, the geometry of
// its photos and their rendering by ray casting.

#include "batch/testing/SyntheticFlight.h"

#include "core/ParallelFor.h"
#include "georef/UtmFrame.h"
#include "scene/testing/SyntheticRandom.h"
#include "scene/testing/SyntheticScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

SyntheticFlightOptions smallFlightOptions() { return SyntheticFlightOptions(); }

// Only the layout and the rays per pixel differ from the defaults; overlaps, flying height,
// jitter, noise and seed stay as in smallFlightOptions.
SyntheticFlightOptions benchFlightOptions() {
  SyntheticFlightOptions options;
  options.strips = 5;
  options.photosPerStrip = 12;
  options.widthPx = 2000;
  options.heightPx = 1500;
  options.focalPx = 2000;
  options.samplesPerAxis = 2;
  return options;
}

SyntheticFlight::SyntheticFlight(const SyntheticFlightOptions& options)
    : options_(options), terrain_(options.terrainReliefM, options.seed), texture_(options.seed) {
  intrinsics_ = Intrinsics(options.widthPx, options.heightPx);
  intrinsics_.focalX = intrinsics_.focalY = options.focalPx;
  intrinsics_.k1 = options.k1;

  auto utm = std::make_shared<UtmFrame>(options.originGeodetic);
  frame_ = utm;
  const Eigen::Vector3d originFrame = utm->toFrame(options.originGeodetic);
  // x and y round to whole metres in the UTM frame; z takes the geodetic mean terrain height as it
  // stands.
  blockOrigin_ = Eigen::Vector3d(std::round(originFrame.x()), std::round(originFrame.y()), options.originGeodetic.z());

  SyntheticRandom random(options.seed);
  // Ground footprint at the pinhole scale height / focal: with the defaults, 100 m across and 75 m
  // along, so a base of 0.2 * 75 = 15 m and strips 0.4 * 100 = 40 m apart.
  const double acrossM = options.flyingHeightM * options.widthPx / options.focalPx;
  const double alongM = options.flyingHeightM * options.heightPx / options.focalPx;
  const double baseM = (1 - options.forwardOverlap) * alongM;
  const double stripSpacingM = (1 - options.sideOverlap) * acrossM;
  Eigen::Vector3d gpsSum = Eigen::Vector3d::Zero();
  for (int s = 0; s < options.strips; ++s) {
    const bool east = s % 2 == 0;
    // Strips are centred on the block origin: three strips lie at y = -40, 0 and 40 m with the
    // defaults.
    const double y = (s - (options.strips - 1) / 2.0) * stripSpacingM;
    for (int k = 0; k < options.photosPerStrip; ++k) {
      // Photos are centred too: six photos at (k - 2.5) * 15 m, from -37.5 to 37.5 m; west strips
      // run them in reverse.
      const double step = (k - (options.photosPerStrip - 1) / 2.0) * baseM;
      FlightPhoto photo;
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.JPG", int(photos_.size()) + 1);
      photo.fileName = name;
      photo.centre = blockOrigin_ + Eigen::Vector3d(east ? step : -step, y, options.flyingHeightM);
      // The random draws come in a fixed order per photo (roll, pitch, yaw, then three noise
      // axes), so adding or reordering a draw changes every later photo of the same seed.
      const double roll = random.uniform(-1, 1) * options.attitudeJitterDeg;
      const double pitch = random.uniform(-1, 1) * options.attitudeJitterDeg;
      const double yaw = random.uniform(-1, 1) * options.attitudeJitterDeg;
      photo.rotation = nadirRotation(east ? 90.0 : 270.0, roll, pitch, yaw);
      const Eigen::Vector3d noise(random.normal(options.gpsNoiseM), random.normal(options.gpsNoiseM),
                                  random.normal(options.gpsNoiseM));
      photo.gpsFrame = photo.centre + noise;
      photo.gpsGeodetic = utm->toGeodetic(photo.gpsFrame);
      photo.time = options.firstPhotoTime + boost::posix_time::seconds(long(photos_.size()));
      gpsSum += photo.gpsFrame;
      photos_.push_back(photo);
    }
  }
  if (!photos_.empty()) {
    const double n = double(photos_.size());
    // floor(v + 0.5) rounds halves up, e.g. 12.5 to 13 and -12.5 to -12.
    sceneOffset_ = Eigen::Vector3d(std::floor(gpsSum.x() / n + 0.5), std::floor(gpsSum.y() / n + 0.5), 0);
  }
}

double SyntheticFlight::terrainHeight(double x, double y) const {
  // The terrain and texture work in metres from the block origin, so absolute x and y are shifted
  // first.
  return blockOrigin_.z() + terrain_.reliefAt(x - blockOrigin_.x(), y - blockOrigin_.y());
}

float SyntheticFlight::groundGrey(double x, double y) const {
  return texture_.grey(x - blockOrigin_.x(), y - blockOrigin_.y());
}

GroundRaster SyntheticFlight::trueOrtho(double minX, double minY, double cellM, int cols, int rows) const {
  GroundRaster raster{minX, minY, cellM, cols, rows, std::vector<float>(size_t(cols) * size_t(rows))};
  const double maxY = minY + rows * cellM;
  parallelForRange(0, rows, [&](int begin, int end) {
    for (int row = begin; row < end; ++row)
      for (int col = 0; col < cols; ++col) {
        double sum = 0;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i)
            sum += groundGrey(minX + (col + (i + 0.5) / 4) * cellM, maxY - (row + (j + 0.5) / 4) * cellM);
        raster.values[size_t(row) * size_t(cols) + size_t(col)] = float(sum / 16);
      }
  });
  return raster;
}

GroundRaster SyntheticFlight::trueHeights(double minX, double minY, double cellM, int cols, int rows) const {
  GroundRaster raster{minX, minY, cellM, cols, rows, std::vector<float>(size_t(cols) * size_t(rows))};
  const double maxY = minY + rows * cellM;
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < cols; ++col)
      raster.values[size_t(row) * size_t(cols) + size_t(col)] =
          float(terrainHeight(minX + (col + 0.5) * cellM, maxY - (row + 0.5) * cellM));
  return raster;
}

std::optional<Eigen::Vector2d> SyntheticFlight::project(size_t photo, const Eigen::Vector3d& absolutePoint) const {
  const FlightPhoto& p = photos_[photo];
  const Eigen::Vector3d inCamera = p.rotation * (absolutePoint - p.centre);
  // Points on or behind the camera plane get none before any division by depth.
  if (inCamera.z() <= 0) return std::nullopt;
  return intrinsics_.project(inCamera, true);
}

bool SyntheticFlight::insidePhoto(const Eigen::Vector2d& pixel) const {
  // Pixel centres are whole numbers, so a 640 px wide photo spans x from -0.5 up to but not
  // including 639.5.
  return pixel.x() >= -0.5 && pixel.y() >= -0.5 && pixel.x() < options_.widthPx - 0.5 &&
         pixel.y() < options_.heightPx - 0.5;
}

Eigen::Vector3d SyntheticFlight::rayDirection(size_t photo, const Eigen::Vector2d& pixel) const {
  // The lens's pixel operations work with y up; the camera frame has y down.
  const bool distorted = intrinsics_.k1 != 0 || intrinsics_.k2 != 0 || intrinsics_.p1 != 0 || intrinsics_.p2 != 0;
  const Eigen::Vector2d n = distorted ? intrinsics_.pixelToUndistortedNormalised(pixel)
                                      : intrinsics_.pixelToNormalised(pixel);
  // The transpose of the world-to-camera rotation turns the camera ray into the world; its camera
  // z is 1, so castRay's t is a depth along the optical axis.
  return photos_[photo].rotation.transpose() * Eigen::Vector3d(n.x(), -n.y(), 1);
}

// Newton's method on the ray parameter t, f(t) = ray height - terrain
// height under it: the hills are gentle (slopes below 0.3) and the rays
// steep, so three or four steps reach a hundredth of a millimetre.
double SyntheticFlight::castRay(size_t photo, const Eigen::Vector3d& direction, double t, Eigen::Vector2d* slope) const {
  const Eigen::Vector3d& c = photos_[photo].centre;
  const double ox = c.x() - blockOrigin_.x(), oy = c.y() - blockOrigin_.y();
  const double heightAboveMean = c.z() - blockOrigin_.z();
  // The start when no guess is given (NaN included): the ray's meeting with the mean terrain
  // height, about t = 100 for a nadir ray from 100 m.
  if (!(t > 0)) t = -heightAboveMean / direction.z();
  double dhdx = 0, dhdy = 0;
  for (int i = 0; i < 20; ++i) {
    const double h = terrain_.reliefAt(ox + t * direction.x(), oy + t * direction.y(), dhdx, dhdy);
    const double f = heightAboveMean + t * direction.z() - h;
    // f divided by its derivative in t: the ray's vertical rate minus the terrain's rise along the
    // ray.
    const double step = f / (direction.z() - dhdx * direction.x() - dhdy * direction.y());
    t -= step;
    // At most 20 steps; stops once a step of t falls below 1e-6.
    if (std::abs(step) < 1e-6) break;
  }
  if (slope) *slope = Eigen::Vector2d(dhdx, dhdy);
  return t;
}

Eigen::Vector3d SyntheticFlight::groundPoint(size_t photo, const Eigen::Vector2d& pixel) const {
  const Eigen::Vector3d direction = rayDirection(photo, pixel);
  return photos_[photo].centre + castRay(photo, direction, 0, nullptr) * direction;
}

std::optional<Eigen::Vector2d> SyntheticFlight::transferPixel(size_t from, const Eigen::Vector2d& pixel,
                                                              size_t to) const {
  // Pixel to true ground point, then into the other photo with its lens distortion.
  const std::optional<Eigen::Vector2d> there = project(to, groundPoint(from, pixel));
  if (!there || !insidePhoto(*there)) return std::nullopt;
  return there;
}

double SyntheticFlight::footprintOverlap(size_t a, size_t b) const {
  // The same photo gives 1 without sampling.
  if (a == b) return 1;
  auto share = [this](size_t from, size_t to) {
    int seen = 0;
    const int nx = 32, ny = 24;
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        // Sample pixels at the centres of a 32 x 24 grid of cells: for 640 px, x = 9.5, 29.5, ...,
        // 629.5.
        const Eigen::Vector2d pixel((i + 0.5) * options_.widthPx / nx - 0.5, (j + 0.5) * options_.heightPx / ny - 0.5);
        if (transferPixel(from, pixel, to)) ++seen;
      }
    return double(seen) / (nx * ny);
  };
  // Taking the smaller share gives the same result for (a, b) and (b, a).
  return std::min(share(a, b), share(b, a));
}

std::vector<uint8_t> SyntheticFlight::renderPhoto(size_t photo) const {
  const int width = options_.widthPx, height = options_.heightPx;
  // At least one ray per axis, so the mean below never divides by zero.
  const int n = std::max(options_.samplesPerAxis, 1);
  std::vector<uint8_t> bgr(size_t(width) * size_t(height) * 3);
  const Eigen::Vector3d& centre = photos_[photo].centre;
  parallelForRange(0, height, [&](int begin, int end) {
    // t restarts in every row, so a pixel's value does not depend on how rows are split over
    // threads.
    for (int v = begin; v < end; ++v) {
      double t = 0;  // the ray parameter of the pixel before: where Newton starts
      for (int u = 0; u < width; ++u) {
        // The pixel's centre ray meets the terrain; its sample rays meet the
        // terrain's tangent plane there (off by far less than a millimetre
        // over a pixel's few centimetres of ground).
        const Eigen::Vector3d middle = rayDirection(photo, Eigen::Vector2d(u, v));
        Eigen::Vector2d slope;
        // Neighbouring pixels hit nearby ground, so the last t is a close start for Newton.
        t = castRay(photo, middle, t, &slope);
        // The tangent plane is normal · (p - centre) = distance; a sample ray centre + s direction
        // meets it at s = distance / (normal · direction).
        const Eigen::Vector3d normal(-slope.x(), -slope.y(), 1);
        const double distance = normal.dot(t * middle);
        double grey = 0, x = 0, y = 0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) {
            const Eigen::Vector2d pixel(u - 0.5 + (i + 0.5) / n, v - 0.5 + (j + 0.5) / n);
            const Eigen::Vector3d direction = rayDirection(photo, pixel);
            const Eigen::Vector3d ground = centre + (distance / normal.dot(direction)) * direction;
            x = ground.x() - blockOrigin_.x();
            y = ground.y() - blockOrigin_.y();
            grey += texture_.grey(x, y);
          }
        grey /= n * n;
        const double tint = texture_.tint(x, y);  // changes over tens of metres: one sample will do
        uint8_t* out = &bgr[(size_t(v) * size_t(width) + size_t(u)) * 3];
        // Blue darkens and red brightens with a positive tint, both clamped to 16..255; green is
        // the mean grey unchanged.
        out[0] = uint8_t(std::lround(std::clamp(grey * (1 - 0.08 * tint), 16.0, 255.0)));
        out[1] = uint8_t(std::lround(grey));
        out[2] = uint8_t(std::lround(std::clamp(grey * (1 + 0.08 * tint), 16.0, 255.0)));
      }
    }
  });
  return bgr;
}

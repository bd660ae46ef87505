#pragma once
// A seeded synthetic survey flight with its ground truth, rendered into real
// photos and a project folder that the batch opens, for the end-to-end tests
// of the processing chain and the pipeline benchmark.
//
// The ground: hills within +- terrainReliefM of the mean terrain height
// (a few long sine waves, wavelengths 120 to 240 m), textured by a function
// of the ground position alone (flightGroundGrey): value noise of
// wavelengths 0.5 to 64 m whose amplitude grows with the wavelength, plus
// bright and dark discs, never black. The flight: strips flown alternately
// east and west at flyingHeightM above the mean terrain, nadir photos with
// a little attitude jitter, each pixel the mean of samplesPerAxis^2 rays cast
// onto the terrain.
//
// Frames: the world is the UTM zone of `originGeodetic`; "absolute"
// positions are UTM easting, northing (m) and height (m). `blockOrigin` is
// the absolute position of the block centre at the mean terrain height,
// rounded to whole metres in x and y.
//
// Determinism: the same options (seed included) give the same truth and the
// same photos, bit for bit, with any standard library and thread count.

#include "camera/Intrinsics.h"
#include "core/BPath.h"
#include "georef/GeographicCoordinateFrame.h"

#include <Eigen/Core>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Configuration;

struct SyntheticFlightOptions {
  // --- Layout -----------------------------------------------------------------
  int strips = 3;
  int photosPerStrip = 6;
  int widthPx = 640;
  int heightPx = 480;  // runs along the flight
  double focalPx = 640;
  double k1 = 0;  // radial lens distortion of the photos (none unless asked)
  double flyingHeightM = 100;   // above the mean terrain height
  double terrainReliefM = 10;   // terrain heights within +- this of the mean
  double forwardOverlap = 0.8;  // along a strip
  double sideOverlap = 0.6;     // between strips
  double attitudeJitterDeg = 2; // roll, pitch and yaw off level flight, uniform within +-
  Eigen::Vector3d originGeodetic{174.776, -41.29, 50.0};  // lon, lat (deg), mean terrain height (m)

  // --- Photos ---------------------------------------------------------------------
  int samplesPerAxis = 3;  // rays per pixel: samplesPerAxis^2
  int jpegQuality = 95;
  std::string cameraModel = "Pelimbra Synthetic";
  double gpsNoiseM = 0.5;  // standard deviation per axis of the EXIF GPS positions
  // Date and time of the first photo; the others follow a second apart.
  boost::posix_time::ptime firstPhotoTime{boost::gregorian::date(2024, 4, 17), boost::posix_time::hours(10)};

  unsigned seed = 1;
};

// The 18-photo flight of the end-to-end tests: 3 strips of 6, 640 x 480 px,
// f = 640 px (about 0.16 m per pixel on the ground).
SyntheticFlightOptions smallFlightOptions();
// The 60-photo flight of the pipeline benchmark: 5 strips of 12,
// 2000 x 1500 px, f = 2000 px, 2 x 2 rays per pixel.
SyntheticFlightOptions benchFlightOptions();

// The terrain and the texture as functions of the local ground position
// (metres east and north of the block origin) for a seed
// (batch/testing/FlightGround.cpp).
class FlightTerrain {
 public:
  FlightTerrain(double reliefM, unsigned seed);
  // Height above the mean terrain height, within +- reliefM.
  double reliefAt(double xM, double yM) const;
  // The same with its slope (m per m east and north).
  double reliefAt(double xM, double yM, double& dhdx, double& dhdy) const;

 private:
  struct Wave {
    double kx, ky, phase, amplitude;
  };
  Wave waves_[3];
};

class FlightTexture {
 public:
  explicit FlightTexture(unsigned seed);
  // Grey level 16 to 250.
  float grey(double xM, double yM) const;
  // Only the value-noise octaves of wavelengths `minWavelengthM` to
  // `maxWavelengthM` (some of 0.5, 1, 2, ..., 64 m), in grey levels around 0.
  float octaves(double xM, double yM, double minWavelengthM, double maxWavelengthM) const;
  // A tint of the photos' colours, -1 to 1, changing over about 64 m.
  float tint(double xM, double yM) const;

  static constexpr int octaveCount = 8;  // wavelengths 0.5 * 2^k m

 private:
  struct Octave {
    double cosA, sinA, shiftX, shiftY, wavelength, amplitude;
    uint64_t key;
  };
  float discs(double xM, double yM) const;
  Octave octaves_[octaveCount];
  uint64_t discKey_;
};

// One photo of the flight as it truly was.
struct FlightPhoto {
  std::string fileName;             // "IMG_0001.JPG", ...: its path relative to the images folder
  Eigen::Vector3d centre;           // absolute, m
  Eigen::Matrix3d rotation;         // world to camera (x right, y down, looking along +z)
  Eigen::Vector3d gpsFrame;         // the centre plus the GPS noise, absolute
  Eigen::Vector3d gpsGeodetic;      // the same as lon, lat (deg), height (m), as written into EXIF
  boost::posix_time::ptime time;    // EXIF date-time and GPS time
};

// A grey raster over the ground, rows north first: cell (col, row) covers
// x in [minX + col cellM, minX + (col + 1) cellM] and y in
// [maxY - (row + 1) cellM, maxY - row cellM] with maxY = minY + rows cellM.
struct GroundRaster {
  double minX = 0, minY = 0, cellM = 1;  // absolute, m
  int cols = 0, rows = 0;
  std::vector<float> values;             // cols x rows, row by row
  float at(int col, int row) const { return values[size_t(row) * size_t(cols) + size_t(col)]; }
};

class SyntheticFlight {
 public:
  // The truth of the flight; renders and writes nothing.
  explicit SyntheticFlight(const SyntheticFlightOptions& options);

  const SyntheticFlightOptions& options() const { return options_; }
  size_t photoCount() const { return photos_.size(); }
  const std::vector<FlightPhoto>& photos() const { return photos_; }
  const FlightPhoto& photo(size_t index) const { return photos_[index]; }
  // The true lens of every photo: f, principal point at (width / 2,
  // height / 2) as the EXIF reader sets it, k1.
  const Intrinsics& intrinsics() const { return intrinsics_; }
  const GeographicCoordinateFramePtr& frame() const { return frame_; }
  const Eigen::Vector3d& blockOrigin() const { return blockOrigin_; }
  // The offset a project built from the photos gets from its location
  // estimates: floor(mean + 0.5) of the GPS positions in x and y, 0 in z.
  const Eigen::Vector3d& sceneOffset() const { return sceneOffset_; }

  // --- The ground ---------------------------------------------------------------
  double terrainHeight(double x, double y) const;  // absolute x, y -> absolute height
  Eigen::Vector3d terrainPoint(double x, double y) const { return {x, y, terrainHeight(x, y)}; }
  float groundGrey(double x, double y) const;      // absolute x, y
  // The texture averaged over each cell (4 x 4 samples per cell).
  GroundRaster trueOrtho(double minX, double minY, double cellM, int cols, int rows) const;
  // The terrain height at each cell centre.
  GroundRaster trueHeights(double minX, double minY, double cellM, int cols, int rows) const;

  // --- Photo geometry -------------------------------------------------------------
  // Pixel (u right, v down; pixel centres at whole numbers) of an absolute
  // point, with the lens distortion; none behind the camera.
  std::optional<Eigen::Vector2d> project(size_t photo, const Eigen::Vector3d& absolutePoint) const;
  bool insidePhoto(const Eigen::Vector2d& pixel) const;
  // The terrain point that pixel `pixel` of `photo` shows (absolute).
  Eigen::Vector3d groundPoint(size_t photo, const Eigen::Vector2d& pixel) const;
  // Where the true terrain maps pixel `pixel` of photo `from` in photo `to`;
  // none when it falls outside `to` or behind it. Occlusion is not tested
  // (the hills are too gentle to hide anything from 100 m).
  std::optional<Eigen::Vector2d> transferPixel(size_t from, const Eigen::Vector2d& pixel, size_t to) const;
  // The share of the ground footprints that two photos have in common: the
  // smaller of the two shares of one footprint (sampled on a 32 x 24 grid of
  // pixels) that the other photo sees. 1 for a photo with itself.
  double footprintOverlap(size_t a, size_t b) const;

  // --- Photos and project -----------------------------------------------------------
  // The photo as 8-bit blue-green-red, row by row (width x height x 3): the
  // green channel is the ground grey averaged over the pixel's rays, red and
  // blue that grey times 1 +- 0.08 FlightTexture::tint (so an ortho of the
  // photos compares with trueOrtho in green, or in the mean of red and blue).
  std::vector<uint8_t> renderPhoto(size_t photo) const;

 private:
  Eigen::Vector3d rayDirection(size_t photo, const Eigen::Vector2d& pixel) const;  // world, not normalised
  // The ray parameter t at which centre + t direction meets the terrain,
  // Newton's method from `t` (from the mean terrain height when not > 0);
  // with `slope`, the terrain's slope there.
  double castRay(size_t photo, const Eigen::Vector3d& direction, double t, Eigen::Vector2d* slope) const;

  SyntheticFlightOptions options_;
  FlightTerrain terrain_;
  FlightTexture texture_;
  Intrinsics intrinsics_;
  GeographicCoordinateFramePtr frame_;
  Eigen::Vector3d blockOrigin_ = Eigen::Vector3d::Zero();
  Eigen::Vector3d sceneOffset_ = Eigen::Vector3d::Zero();
  std::vector<FlightPhoto> photos_;
};

// Renders every photo as a JPEG into projectFolder / "images" (the folder
// is made), writes its EXIF block with `exiftool` (one run for all photos:
// model, FocalLengthIn35mmFormat, image size, date-times, GPS position and
// time) and builds the project there as the camera editing window would:
// one camera per photo from the EXIF readers, one lens group, a UTM frame,
// the location estimates with 0.5 m accuracies and the offset from them;
// then the scene file and "Project.pelimbra" (with the processing options of
// applyFlightProcessingOptions). False, with `error` set, when anything
// failed (exiftool missing, a file not written, EXIF not read back).
bool writeFlightProject(const SyntheticFlight& flight, const BPath& projectFolder, std::string& error);

// The processing options every flight project gets, in one place (the
// later steps add theirs here).
void applyFlightProcessingOptions(Configuration& options, const SyntheticFlightOptions& flight);

// Structure from motion keeps the lens of the EXIF (the flight's true lens:
// no distortion, the true focal length) instead of calibrating it. On the
// small flight the default self-calibration ("Radial" from the sixth camera
// and in the final adjustments) trades focal length and distortion against
// the flying height and leaves the ground about 2 m (2 %) too high under the
// cameras; the checks against the true terrain use this.
void applyKnownLensOptions(Configuration& options);

// Reads the options of a flight project, changes them and writes them back
// (with the keys the project file writer leaves out). False, with `error`
// set, when the file cannot be read or written.
bool changeFlightProjectOptions(const BPath& projectFolder, const std::function<void(Configuration&)>& change,
                                std::string& error);

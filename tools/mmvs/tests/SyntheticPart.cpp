/*
 * Builds a synthetic dense part with known truth and the helpers that read it back.
 * SyntheticTerrain is a seeded sum of sine waves that gives a height, a normal and a colour at
 * each ground point. makeSyntheticPart lays out jittered nadir cameras in strips and writes the
 * image list and camera file through the scene's writers. It also ray-casts and writes the
 * reference photos and writes the options file. renderSyntheticPhoto and trueWorkingLevelPhotos
 * both find depths with terrainDepth, the first at full size and the second at the working level.
 * partReferences decides which list lines count as references.
 */
#include "SyntheticPart.h"

#include "camera/ImageFile.h"
#include "core/ParallelFor.h"
#include "scene/Scene.h"

#include <Eigen/Geometry>
#include <opencv2/core.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

SyntheticTerrain::SyntheticTerrain(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  auto wave = [&](double wavelength, double amplitude) {
    const double angle = 2 * M_PI * unit(random);
    const double k = 2 * M_PI / wavelength;
    // A plane wave with a random direction and phase: kx and ky form a wave vector of length 2π /
    // wavelength.
    return Wave{k * std::cos(angle), k * std::sin(angle), 2 * M_PI * unit(random), amplitude};
  };
  // Relief within +-10 m: long waves.
  relief_ = {wave(180, 4), wave(120, 3), wave(70, 2), wave(40, 1)};
  for (auto& channel : texture_)
    for (int i = 0; i < 14; ++i) channel.push_back(wave(0.8 + 7 * unit(random), 1));
}

double SyntheticTerrain::height(double x, double y) const {
  double z = 0;
  // The terrain height is the sum of the relief waves at (x, y).
  for (const Wave& w : relief_) z += w.amplitude * std::sin(w.kx * x + w.ky * y + w.phase);
  return z;
}

Eigen::Vector3d SyntheticTerrain::normal(double x, double y) const {
  double gx = 0, gy = 0;
  for (const Wave& w : relief_) {
    const double c = w.amplitude * std::cos(w.kx * x + w.ky * y + w.phase);
    gx += c * w.kx;
    gy += c * w.ky;
  }
  // The surface z - height(x, y) = 0 has gradient (-hx, -hy, 1); its z part is positive, so the
  // normal points upwards.
  return Eigen::Vector3d(-gx, -gy, 1).normalized();
}

std::array<double, 3> SyntheticTerrain::colour(double x, double y) const {
  std::array<double, 3> rgb{};
  for (size_t c = 0; c < 3; ++c) {
    double sum = 0;
    for (const Wave& w : texture_[c]) sum += std::sin(w.kx * x + w.ky * y + w.phase);
    // 14 unit sines have variance 7, so the sum divided by √7 has unit spread, and 110 / 2.2
    // scales one spread to 50 levels. A zero sum gives 128, and the result is clamped to 0..255.
    rgb[c] = std::clamp(128 + 110 * sum / std::sqrt(double(texture_[c].size()) * 0.5) / 2.2, 0.0, 255.0);
  }
  return rgb;
}

SyntheticPartOptions smallPartOptions(int width, int level) {
  SyntheticPartOptions options;
  options.width = width;
  // Integer arithmetic: width 800 gives height 600 and focalPx 800.
  options.height = width * 3 / 4;
  options.focalPx = width;
  options.level = level;
  return options;
}

std::vector<std::string> mmvsArguments(const SyntheticPart& part, const std::vector<std::string>& extra) {
  // Both -s and -o name the part folder, so the results land beside cameras.out.
  std::vector<std::string> arguments = {"-f", part.optionsName, "-i", part.imageList, "-c", part.cameraFile,
                                        "-s", part.partFolder,  "-o", part.partFolder};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

std::string mvsOptionsText(int level, const std::vector<int>& timages, int csize, double threshold, int wsize,
                           int minImageNum, double maxAngle, double quad) {
  std::ostringstream text;
  // Every line ends in CR LF; timages is written as its count followed by the indices.
  text << "level " << level << "\r\ncsize " << csize << "\r\nthreshold " << threshold << "\r\nwsize " << wsize
       << "\r\nminImageNum " << minImageNum << "\r\nsetEdge 0\r\nuseBound 0\r\nuseVisData 0\r\nsequence -1\r\n"
       << "maxAngle " << maxAngle << "\r\nquad " << quad << "\r\ntimages " << timages.size();
  for (int image : timages) text << " " << image;
  text << "\r\noimages 0\r\n";
  return text.str();
}

namespace {

// The camera z at which the ray (x, y, 1) of photo `line` (camera frame)
// meets the terrain, by fixed-point steps from the mean terrain height.
double terrainDepth(const SyntheticPart& part, size_t line, const Eigen::Vector3d& ray) {
  const Eigen::Vector3d direction = part.rotations[line].transpose() * ray;
  const Eigen::Vector3d centre = part.centres[line];
  // The starting t puts the ray at z = 0, the mean terrain height. Because the ray's camera z is
  // 1, t is also the camera depth.
  double t = centre.z() / -direction.z();
  for (int i = 0; i < 30; ++i) {
    const Eigen::Vector3d p = centre + t * direction;
    // Fixed-point step: the depth at which the ray reaches the terrain height found under the
    // current point.
    const double next = (centre.z() - part.terrain.height(p.x(), p.y())) / -direction.z();
    // Stops at a relative change below 1e-7, or after 30 steps otherwise.
    const bool done = std::abs(next - t) < 1e-7 * t;
    t = next;
    if (done) break;
  }
  return t;
}

}  // namespace

void renderSyntheticPhoto(const SyntheticPart& part, size_t line, cv::Mat& colour, cv::Mat& depth) {
  const SyntheticPartOptions& o = part.options;
  colour.create(o.height, o.width, CV_8UC3);
  depth.create(o.height, o.width, CV_32F);
  const Eigen::Matrix3d worldFromCamera = part.rotations[line].transpose();
  const Eigen::Vector3d centre = part.centres[line];
  parallelForRange(0, o.height, [&](int begin, int end) {
    for (int v = begin; v < end; ++v) {
      for (int u = 0; u < o.width; ++u) {
        // The principal point is the full image's centre, (width / 2, height / 2), in pixel units.
        const Eigen::Vector3d ray((u - o.width / 2.0) / o.focalPx, (v - o.height / 2.0) / o.focalPx, 1);
        const double t = terrainDepth(part, line, ray);
        const Eigen::Vector3d p = centre + t * (worldFromCamera * ray);
        const std::array<double, 3> rgb = part.terrain.colour(p.x(), p.y());
        // OpenCV's 8-bit colour images hold blue, green, red, so the channels are reversed.
        colour.at<cv::Vec3b>(v, u) = cv::Vec3b(cv::saturate_cast<uchar>(rgb[2]), cv::saturate_cast<uchar>(rgb[1]),
                                               cv::saturate_cast<uchar>(rgb[0]));
        depth.at<float>(v, u) = float(t);
      }
    }
  });
}

std::vector<TruePhoto> trueWorkingLevelPhotos(const SyntheticPart& part) {
  const SyntheticPartOptions& o = part.options;
  // Each level halves the size: level 2 gives a scale of 4.
  const int scale = 1 << o.level;
  std::vector<TruePhoto> photos;
  for (int line : partReferences(part)) {
    TruePhoto photo;
    photo.rotation = part.rotations[size_t(line)];
    photo.centre = part.centres[size_t(line)];
    photo.focalPx = o.focalPx / scale;
    // Principal point moved to pixel-edge coordinates, scaled, and moved back to centres. Width
    // 800 at level 1 gives 400.5 / 2 - 0.5 = 199.75.
    photo.cx = (o.width / 2.0 + 0.5) / scale - 0.5;
    photo.cy = (o.height / 2.0 + 0.5) / scale - 0.5;
    // Integer division drops partial pixels at the image border.
    photo.depth.create(o.height / scale, o.width / scale, CV_32F);
    parallelForRange(0, photo.depth.rows, [&](int begin, int end) {
      for (int y = begin; y < end; ++y)
        for (int x = 0; x < photo.depth.cols; ++x)
          photo.depth.at<float>(y, x) = float(terrainDepth(
              part, size_t(line), Eigen::Vector3d((x - photo.cx) / photo.focalPx, (y - photo.cy) / photo.focalPx, 1)));
    });
    // Photos follow partReferences order, not list lines. An index into this vector is therefore
    // the position within timages.
    photos.push_back(std::move(photo));
  }
  return photos;
}

std::vector<int> partReferences(const SyntheticPart& part) {
  std::vector<int> timages = part.options.timages;
  if (timages.empty())
    for (size_t i = 0; i < part.centres.size(); ++i) timages.push_back(int(i));
  return timages;
}

SyntheticPart makeSyntheticPart(const std::string& root, const SyntheticPartOptions& options) {
  namespace fs = std::filesystem;
  // The terrain takes the seed, and the camera layout takes seed + 1, so the two draw different
  // random streams.
  SyntheticPart part(options.seed);
  part.options = options;
  const fs::path project(root);
  const fs::path work = project / "mvs" / "Dense";
  const fs::path folder = work / "mmvs_0001";
  fs::create_directories(folder);
  fs::create_directories(project / "undistorted");

  // Camera layout: the strip photos, with `extraCameras` far-away cameras
  // spread over the list after the first photo.
  std::mt19937 random(options.seed + 1);
  std::normal_distribution<double> normal(0, 1);
  std::vector<Eigen::Vector3d> centres;
  std::vector<Eigen::Matrix3d> rotations;
  // diag(1, -1, -1) has determinant 1 and points camera z straight down, with camera y against
  // world y.
  const Eigen::Matrix3d nadir = Eigen::Vector3d(1, -1, -1).asDiagonal();
  auto jittered = [&] {
    const Eigen::Vector3d axis = Eigen::Vector3d(normal(random), normal(random), normal(random)).normalized();
    // Tilts the nadir camera by jitterDeg about a random unit axis; normalised Gaussian components
    // spread the axis evenly over the sphere.
    return Eigen::Matrix3d(Eigen::AngleAxisd(options.jitterDeg * M_PI / 180, axis).toRotationMatrix() * nadir);
  };
  for (int s = 0; s < options.strips; ++s)
    for (int k = 0; k < options.photosPerStrip; ++k) {
      // Strips are centred on the origin: 2 strips 40 m apart sit at x = -20 and 20, and 3 photos
      // 25 m apart at y = -25, 0 and 25.
      centres.emplace_back((s - (options.strips - 1) / 2.0) * options.stripSpacingM,
                           (k - (options.photosPerStrip - 1) / 2.0) * options.photoSpacingM, options.flyingHeightM);
      rotations.push_back(jittered());
    }
  for (int e = 0; e < options.extraCameras; ++e) {
    const size_t at = size_t(1 + e * 2) < centres.size() ? size_t(1 + e * 2) : centres.size();
    centres.insert(centres.begin() + long(at), Eigen::Vector3d(500 + 50 * e, 0, options.flyingHeightM));
    rotations.insert(rotations.begin() + long(at), jittered());
  }
  part.centres = centres;
  part.rotations = rotations;

  Scene scene;
  Intrinsics lens(options.width, options.height);
  lens.focalX = lens.focalY = options.focalPx;
  scene.intrinsicsGroups().emplace_back(QStringLiteral("Lens"), lens, lens);
  part.offset.setZero();
  for (const Eigen::Vector3d& centre : centres) part.offset += centre;
  // The centroid of every camera centre, extras included; the camera file is written with this
  // offset subtracted.
  part.offset /= double(centres.size());
  for (size_t i = 0; i < centres.size(); ++i) {
    SceneCamera camera;
    camera.intrinsicsGroup = 0;
    camera.imagePath = "photo " + std::to_string(i + 1) + ".jpg";
    camera.imageWidth = options.width;
    camera.imageHeight = options.height;
    camera.rotation = rotations[i];
    camera.setCentre(centres[i]);
    camera.estimated = true;
    scene.cameras().push_back(camera);
    part.photoPaths.push_back((project / "undistorted" / ("photo_" + std::to_string(i + 1) + ".png")).string());
  }
  part.imageList = (work / "image_list_msfm.txt").string();
  part.cameraFile = (folder / "cameras.out").string();
  part.partFolder = folder.string();
  scene.saveMvsImageList(part.imageList, "undistorted");
  const Eigen::Vector3d shift = -part.offset;
  scene.exportBundlerFile(part.cameraFile, &shift, true, false);

  // Only references are rendered, so photos of other list lines are never written.
  const std::vector<int> timages = partReferences(part);
  for (int line : timages) {
    cv::Mat colour, depth;
    renderSyntheticPhoto(part, size_t(line), colour, depth);
    writeImageFile(part.photoPaths[size_t(line)], colour);
  }
  // The options file uses mvsOptionsText's defaults except level and timages.
  std::ofstream(folder / part.optionsName, std::ios::binary) << mvsOptionsText(options.level, timages);
  return part;
}

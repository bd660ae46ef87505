#pragma once
// Test and benchmark helper: a dense part folder with known truth, laid out
// as the dense step lays it out (project/undistorted/<photos>.png,
// project/mvs/Dense/image_list_msfm.txt, project/mvs/Dense/mmvs_0001/ with
// cameras.out and options-1.txt), the list and camera file written by the
// scene's own writers.
//
// The world: a smooth terrain z = height(x, y) (metres, z up) with a smooth
// colour texture; nadir cameras at `flyingHeightM` above the mean terrain
// height 0, in strips along y, each photo ray-cast against the terrain.

#include "ReferenceCells.h"

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

#include <array>
#include <string>
#include <vector>

struct SyntheticTerrain {
  explicit SyntheticTerrain(unsigned seed = 7);
  double height(double x, double y) const;
  Eigen::Vector3d normal(double x, double y) const;  // unit, upwards
  std::array<double, 3> colour(double x, double y) const;  // red, green, blue, 0..255

 private:
  struct Wave {
    double kx, ky, phase, amplitude;
  };
  std::vector<Wave> relief_;
  std::array<std::vector<Wave>, 3> texture_;
};

struct SyntheticPartOptions {
  int width = 2000, height = 1500;
  double focalPx = 2000;
  int strips = 2, photosPerStrip = 3;
  double flyingHeightM = 100;
  double photoSpacingM = 25;  // along a strip
  double stripSpacingM = 40;
  double jitterDeg = 1;       // rotation off nadir, about a random axis
  int extraCameras = 0;       // cameras placed between the others' list lines
  std::vector<int> timages;   // empty: all photos
  int level = 2;
  unsigned seed = 7;
};

struct SyntheticPart {
  explicit SyntheticPart(unsigned seed) : terrain(seed) {}
  SyntheticTerrain terrain;
  std::string partFolder;     // -s and -o
  std::string imageList;      // -i
  std::string cameraFile;     // -c
  std::string optionsName = "options-1.txt";
  Eigen::Vector3d offset = Eigen::Vector3d::Zero();  // the part's centroid: file frame = world - offset
  std::vector<Eigen::Vector3d> centres;      // world, per list line
  std::vector<Eigen::Matrix3d> rotations;    // cameraFromWorld, per list line
  std::vector<std::string> photoPaths;       // per list line
  SyntheticPartOptions options;
};

// Photos of width x 3/4 width px with f = width, matched at `level`.
SyntheticPartOptions smallPartOptions(int width, int level);

// The matcher's command line for the part (results in the part folder),
// followed by `extra`.
std::vector<std::string> mmvsArguments(const SyntheticPart& part, const std::vector<std::string>& extra = {});

// Writes the part below `root` (created as needed). Photos of list lines not
// in `timages` are not rendered.
SyntheticPart makeSyntheticPart(const std::string& root, const SyntheticPartOptions& options);

// The options file text (CR LF) with the given values.
std::string mvsOptionsText(int level, const std::vector<int>& timages, int csize = 4, double threshold = 0.7,
                           int wsize = 7, int minImageNum = 2, double maxAngle = 8, double quad = 4);

// Ray-casts photo `line` of the part: colour image and true depth (CV_32F,
// camera z).
void renderSyntheticPhoto(const SyntheticPart& part, size_t line, cv::Mat& colour, cv::Mat& depth);

// The image-list numbers of the part's references (`timages`, or every line).
std::vector<int> partReferences(const SyntheticPart& part);

// The references as the matcher sees them at the part's level, in
// partReferences order, with their true depths (ray-cast at each pixel).
std::vector<TruePhoto> trueWorkingLevelPhotos(const SyntheticPart& part);

#pragma once
// The inputs of one dense matching run: the command line, the options file,
// the image list and the Bundler camera file of a dense part folder.
//
// Every reader returns false with `error` set to one line naming the file
// (and the line, 1-based) and what is wrong; nothing is allocated from a count
// read from a file before the data behind it has been read.
//
// Cameras: camera k belongs to image k of the list. A world point X lies at
// (x, y, z) = rotation X + translation in the camera's frame (y down, z along
// the view) and at (focalPx x / z + W / 2, focalPx y / z + H / 2) in OpenCV
// pixel coordinates of the full-size photo (W x H); the file stores the
// rotation and translation with y and z negated.

#include <Eigen/Core>

#include <string>
#include <vector>

struct MvsCommandLine {
  std::string optionsName;  // -f: bare file name inside sourceFolder
  std::string imageList;    // -i
  std::string cameraFile;   // -c
  std::string sourceFolder; // -s
  std::string outputFolder; // -o
  int workers = 1;          // -u
  bool patches = false;     // -pa
  bool help = false;        // --help
};

// The options file's values (named apart from the batch's own MvsOptions:
// test programs link both).
struct MmvsOptions {
  int level = 2;
  int csize = 4;
  double threshold = 0.7;
  int wsize = 7;
  int minImageNum = 2;
  double maxAngleDeg = 8;
  double quad = 4;
  std::vector<int> timages;  // image-list numbers of the references, in order
};

struct MvsCamera {
  double focalPx = 0;
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();  // cameraFromWorld
  Eigen::Vector3d translation = Eigen::Vector3d::Zero();
  Eigen::Vector3d centre() const { return -rotation.transpose() * translation; }
};

// The usage text printed for --help.
std::string mvsUsage();

// False for an unknown option, a missing value, a bad worker count (not a
// whole number >= 1) or a missing required option (-f, -i, -c, -s, -o).
bool parseMvsCommandLine(const std::vector<std::string>& arguments, MvsCommandLine& line, std::string& error);

// The thirteen option lines (keys in any order, each once; LF or CR LF).
bool readMvsOptions(const std::string& path, MmvsOptions& options, std::string& error);

// Non-empty lines of the list, '\' read as '/', relative paths joined to
// `sourceFolder`.
bool readMvsImageList(const std::string& path, const std::string& sourceFolder, std::vector<std::string>& images,
                      std::string& error);

// A Bundler v0.3 file without points and with zero distortion terms.
bool readMvsCameras(const std::string& path, std::vector<MvsCamera>& cameras, std::string& error);

#include "camera/Undistorter.h"

#include "camera/ImageFile.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "core/TaskProgress.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

void resample(const Undistorter& undistorter, const cv::Mat& image, cv::Mat& result) {
  cv::remap(image, result, undistorter.mapX, undistorter.mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
            cv::Scalar::all(0));
}

}  // namespace

Undistorter::Undistorter(const Intrinsics& intrinsics_, const BPath& maskPath_)
    : intrinsics(intrinsics_), maskPath(maskPath_) {}

BPath undistortedImageName(const BPath& relativePhoto) {
  // Every result lies inside the output folder: an absolute entry loses its
  // root (keeping its folders apart), one with a ".." step keeps only its
  // file name.
  bool climbs = false;
  for (const BPath& part : relativePhoto) climbs = climbs || part == "..";
  std::string name = pathToString(climbs ? relativePhoto.filename() : relativePhoto.relative_path());
  std::replace(name.begin(), name.end(), ' ', '_');
  BPath path(name);
  const std::string extension = extensionString(path);
  if (!extension.empty()) {
    const std::string fileName = path.filename().string();
    path.replace_filename(fileName.substr(0, fileName.size() - extension.size()));
  }
  return BPath(pathToString(path) + ".png");
}

bool Undistorter::undistortImages(TaskProgress* progress, const BPath& inputFolder,
                                  const std::vector<BPath>& photos, const BPath& outputFolder) {
  ensureDirectoryExists(outputFolder);
  bool allDone = true;
  for (const BPath& photo : photos) {
    const BPath input = resolvePath(inputFolder, photo);
    const BPath output = outputFolder / undistortedImageName(photo);
    ensureDirectoryExists(output.parent_path());
    std::error_code error;
    if (!std::filesystem::exists(output, error)) {
      if (!undistortImage(input, output)) allDone = false;
    } else {
      LOG_INFO("Skipping: " << quotedPathForLog(output));
    }
    if (progress) {
      progress->increment();
      if (progress->isCanceled()) return false;
    }
  }
  // A mask removed while every photo was kept (it could not be read) is
  // made for the photos' size as the photos would have made it.
  std::error_code error;
  if (!mapsBuilt && !photos.empty() && !maskPath.empty() && !std::filesystem::exists(maskPath, error)) {
    int width = intrinsics.width, height = intrinsics.height;
    readImageSize(resolvePath(inputFolder, photos.front()), width, height);
    makeUndistortionMaps(width, height, true);
    const FileWriteFailureWatch watch;
    if (!makeMask(*this, width, height, maskPath)) {
      LOG_ERROR("Can not make the undistortion mask: " << describeWriteFailure(watch, maskPath));
      allDone = false;
    }
  }
  return allDone;
}

bool Undistorter::undistortImage(const BPath& input, const BPath& output) {
  LOG_INFO("Undistort: " << quotedPathForLog(input));
  try {
    const cv::Mat photo = readImageFile(input, cv::IMREAD_COLOR);
    if (photo.empty()) {
      // A photo moved or deleted since it was added is told as such, not as
      // one that is damaged.
      std::error_code error;
      const bool exists = std::filesystem::exists(input, error) || error;
      LOG_ERROR("Can not undistort " << quotedPathForLog(input) << ": the file "
                                     << (exists ? "can not be read as an image" : "does not exist"));
      return false;
    }
    if (!mapsBuilt) {
      makeUndistortionMaps(photo.cols, photo.rows, true);
      // The ortho step samples the photos through the mask: a photo without
      // its group's mask is no finished product. The maps are built again
      // (and the mask with them) when the step runs again.
      const FileWriteFailureWatch watch;
      if (!maskPath.empty() && !makeMask(*this, photo.cols, photo.rows, maskPath)) {
        mapsBuilt = false;
        LOG_ERROR("Can not undistort " << quotedPathForLog(input) << ": " << describeWriteFailure(watch, maskPath));
        return false;
      }
    } else if (photo.cols != mapX.cols || photo.rows != mapX.rows) {
      // Maps of another size would resample it wrongly (cut off or padded).
      LOG_ERROR("Can not undistort " << quotedPathForLog(input) << ": its size " << photo.cols << "x" << photo.rows
                                     << " differs from the group's first photo " << mapX.cols << "x" << mapX.rows);
      return false;
    }
    cv::Mat result;
    resample(*this, photo, result);
    const FileWriteFailureWatch watch;
    if (!writeImageFile(output, result)) {
      LOG_ERROR("Can not undistort " << quotedPathForLog(input) << ": " << describeWriteFailure(watch, output));
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    LOG_ERROR("Can not undistort " << quotedPathForLog(input) << ": " << e.what());
    return false;
  }
}

void Undistorter::makeUndistortionMaps(int width, int height, bool centred) {
  const cv::Mat k = intrinsics.getCvK();
  const cv::Mat distortion = intrinsics.getCvDistortion();
  const cv::Mat newK = intrinsics.getUndistortedCvK(centred);
  if (width != intrinsics.width || height != intrinsics.height)
    LOG_WARN("Image size does not equal intrinsics image size. " << width << "x" << height << " != "
                                                                 << intrinsics.width << "x" << intrinsics.height);
  LOG_INFO("Create undistortion map");
  cv::initUndistortRectifyMap(k, distortion, cv::Mat(), newK, cv::Size(width, height), CV_32FC1, mapX, mapY);
  mapsBuilt = true;
  LOG_INFO("Create undistortion map - Done");
}

bool makeMask(const Undistorter& undistorter, int width, int height, const BPath& maskPath) {
  LOG_INFO("makeMask");
  const cv::Mat full(height, width, CV_8UC1, cv::Scalar(255));
  cv::Mat mask;
  resample(undistorter, full, mask);
  return writeImageFile(maskPath, mask);
}

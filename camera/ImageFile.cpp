#include "camera/ImageFile.h"

#include "camera/GeotiffSize.h"
#include "core/FileUtils.h"
#include "core/StringConversions.h"

#include <opencv2/imgcodecs.hpp>

cv::Mat readImageFile(const BPath& path, int flags) {
  ByteBuffer bytes;
  if (!readFileBytes(pathToString(path), bytes) || bytes.empty()) return cv::Mat();
  // IMREAD_UNCHANGED (-1) has every bit set and never rotates.
  const int decodeFlags = flags == cv::IMREAD_UNCHANGED ? flags : (flags | cv::IMREAD_IGNORE_ORIENTATION);
  try {
    return cv::imdecode(bytes, decodeFlags);
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
}

bool writeImageFile(const BPath& path, const cv::Mat& image) {
  if (image.empty()) return false;
  std::vector<uchar> bytes;
  try {
    if (!cv::imencode(extensionString(path), image, bytes)) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  return writeFileBytes(pathToString(path), bytes);
}

bool readImageSize(const BPath& path, int& width, int& height) {
  int bands = 0;
  if (loadGeotiff(path, width, height, bands)) return true;
  const cv::Mat image = readImageFile(path, cv::IMREAD_COLOR);
  if (image.empty()) return false;
  width = image.cols;
  height = image.rows;
  return true;
}

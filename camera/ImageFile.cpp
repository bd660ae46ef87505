/*
 * Reads and writes image files through byte buffers. readWholeImageFile is the base: it decodes
 * JPEG bytes through libjpeg and everything else through OpenCV's in-memory decoder. readImageFile
 * adds the WARN for a damaged JPEG, and readImageSize falls back to a full decode when GDAL cannot
 * open the file.
 */
#include "camera/ImageFile.h"

#include "camera/GeotiffSize.h"
#include "camera/JpegDecoding.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"

#include <opencv2/imgcodecs.hpp>

#include <utility>

ImageFileRead readWholeImageFile(const BPath& path, int flags) {
  ImageFileRead read;
  ByteBuffer bytes;
  // A file that cannot be read or has zero length gives an empty image with no damage text.
  if (!readFileBytes(pathToString(path), bytes) || bytes.empty()) return read;
  // IMREAD_UNCHANGED (-1) has every bit set and never rotates.
  const int decodeFlags = flags == cv::IMREAD_UNCHANGED ? flags : (flags | cv::IMREAD_IGNORE_ORIENTATION);
  try {
    if (isJpegStream(bytes.data(), bytes.size())) {
      JpegDecoding decoded = decodeJpeg(bytes.data(), bytes.size(), decodeFlags);
      read.image = std::move(decoded.image);
      read.damage = std::move(decoded.damage);
    } else {
      read.image = cv::imdecode(bytes, decodeFlags);
    }
  } catch (const cv::Exception&) {
    // A decoder exception becomes an empty image rather than escaping to the caller.
    read.image.release();
  }
  return read;
}

cv::Mat readImageFile(const BPath& path, int flags) {
  ImageFileRead read = readWholeImageFile(path, flags);
  // Only the JPEG path fills in damage, so a failed PNG or TIFF decode returns empty without this
  // warning.
  if (!read.damage.empty())
    LOG_WARN("The image " << quotedPathForLog(path) << " is damaged or cut short (" << read.damage
                          << "); it is not used");
  return read.image;
}

std::string jpegFileDamage(const BPath& path) {
  ByteBuffer bytes;
  if (!readFileBytes(pathToString(path), bytes) || !isJpegStream(bytes.data(), bytes.size())) return std::string();
  return jpegDamage(bytes.data(), bytes.size());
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
  // The whole image is decoded in colour only to learn its size.
  const cv::Mat image = readImageFile(path, cv::IMREAD_COLOR);
  if (image.empty()) return false;
  width = image.cols;
  height = image.rows;
  return true;
}

/*
 * Implements the canvas of one ortho bit or output block. A bit learns its size from its ".size"
 * file and falls back to the image, rewriting that file. Its georeference comes from the world
 * file and its camera from the scene. One nearest-pixel rule maps map coordinates to raster cells,
 * and it serves sampling of bits and accumulation into blocks alike. Read failures are recorded in
 * an atomic flag that every copy of a canvas shares, so a damaged bit is logged once. Thumbnails
 * are read from beside the bit or reduced from its image and saved.
 */
#include "products/OrthoBlockCanvas.h"

#include "camera/ImageFile.h"
#include "camera/SceneCamera.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberParsing.h"
#include "core/StringConversions.h"
#include "products/OrthoBitFiles.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace {

// readImageFile's flag for a three-channel colour image.
constexpr int kReadColour = 1;

// A ".size" file holds one short line; more is no size file.
constexpr size_t kMaxSizeFileBytes = 256;

// The first two blank-separated words of a ".size" file as positive ints.
std::optional<std::pair<int, int>> readSizeFile(const BPath& path) {
  ByteBuffer bytes;
  if (!std::filesystem::is_regular_file(path) || !readFileBytes(pathToString(path), bytes)) return std::nullopt;
  // An oversized file is rejected before it is split into words.
  if (bytes.size() > kMaxSizeFileBytes) return std::nullopt;
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> words;
  size_t at = 0;
  // Words after the second are ignored: "6000 4000\n" gives 6000 and 4000, and "6000 4000 extra"
  // gives the same.
  while (words.size() < 2) {
    at = text.find_first_not_of(" \t\r\n", at);
    if (at == std::string::npos) break;
    // For the last word find_first_of returns npos, which min clamps to the text's end.
    const size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  if (words.size() < 2) return std::nullopt;
  const std::optional<int> columns = parseWholeInt(words[0]), rows = parseWholeInt(words[1]);
  if (!columns || !rows || *columns <= 0 || *rows <= 0) return std::nullopt;
  return std::make_pair(*columns, *rows);
}

// The pixel of a raster of the world file's georeference nearest to (x, y);
// false outside columns x rows.
bool nearestPixelOf(const WorldFile& worldFile, int columns, int rows, double x, double y, int& column, int& row) {
  // Rounds to the nearest pixel centre, with ties going up. With firstPixelX 100, pixelSizeX 0.5
  // and x 100.3: 0.3 / 0.5 + 0.5 = 1.1, so column 1. A negative pixel height works the same way,
  // because the division carries the sign.
  const double c = std::floor((x - worldFile.firstPixelX) / worldFile.pixelSizeX + 0.5);
  const double r = std::floor((y - worldFile.firstPixelY) / worldFile.pixelSizeY + 0.5);
  if (!(c >= 0 && c < columns && r >= 0 && r < rows)) return false;  // NaN lands here too
  column = int(c);
  row = int(r);
  return true;
}

cv::Vec3b samplePixel(const cv::Mat& image, const WorldFile& worldFile, int columns, int rows, double x, double y) {
  int column = 0, row = 0;
  // An image that is not loaded, is smaller than nCols x nRows, or is not 8-bit three-channel
  // reads as black, never out of bounds.
  if (!nearestPixelOf(worldFile, columns, rows, x, y, column, row) || row >= image.rows || column >= image.cols ||
      image.type() != CV_8UC3)
    return cv::Vec3b(0, 0, 0);
  return image.at<cv::Vec3b>(row, column);
}

}  // namespace

OrthoBlockCanvas::OrthoBlockCanvas() : pose(Eigen::Matrix<double, 3, 4>::Identity()) {
  closestCamera.image = cv::Mat(0, 0, CV_32SC1);
}

OrthoBlockCanvas::OrthoBlockCanvas(const BPath& imagePath, const BPath& worldFilePath, const BPath& maskPath)
    : OrthoBlockCanvas() {
  setPaths(imagePath, worldFilePath, maskPath);
}

void OrthoBlockCanvas::setPaths(const BPath& image, const BPath& worldFile, const BPath& mask) {
  imagePath = image;
  worldFilePath = worldFile;
  maskPath = mask;
}

bool OrthoBlockCanvas::readWorldFile() {
  if (!worldFile.read(worldFilePath)) return false;
  pixelSize = worldFile.pixelSizeX;
  return true;
}

bool OrthoBlockCanvas::readSize() {
  // replace_extension acts on a copy, so imagePath keeps its ".tif".
  const BPath sizePath = BPath(imagePath).replace_extension(".size");
  if (const std::optional<std::pair<int, int>> size = readSizeFile(sizePath)) {
    nCols = size->first;
    nRows = size->second;
    return true;
  }
  int width = 0, height = 0;
  if (!readImageSize(imagePath, width, height) || width <= 0 || height <= 0) {
    markUnreadable();
    return false;
  }
  nCols = width;
  nRows = height;
  // The result of the write is not checked. The size is still returned, and a later run reads the
  // image again when the file is missing.
  writeOrthoSizeFile(sizePath, nCols, nRows);
  return true;
}

void OrthoBlockCanvas::setCamera(const SceneCamera& camera, const Eigen::Vector3d& globalOffset) {
  pose.leftCols<3>() = camera.rotation;
  pose.col(3) = camera.translation;
  offset = globalOffset;
  const Eigen::Vector3d axis = camera.rotation.row(2).transpose();
  // The third row of R is the camera's z axis in world coordinates; dividing by its norm keeps it
  // unit length even when R is not exactly orthonormal.
  viewDirection = axis / axis.norm();
  centre = camera.getCentre() + globalOffset;
}

void OrthoBlockCanvas::updateBounds() { bounds = worldFile.getBounds(nCols, nRows); }

bool OrthoBlockCanvas::loadImage() {
  image = readImageFile(imagePath, kReadColour);
  nCols = image.cols;
  nRows = image.rows;
  if (!image.empty()) return true;
  loadFailed = true;
  markUnreadable();
  return false;
}

bool OrthoBlockCanvas::isUnreadable() const { return unreadable_->load(); }

void OrthoBlockCanvas::markUnreadable() {
  // Once per bit: the copies of every block that needs it share the mark.
  if (!unreadable_->exchange(true)) LOG_ERROR("Can not read the ortho bit " << quotedPathForLog(imagePath));
}

bool OrthoBlockCanvas::loadMask() {
  mask = readImageFile(BPath(maskPath).replace_extension(".png"), kReadColour);
  if (mask.empty() && !maskPath.empty()) mask = readImageFile(maskPath, kReadColour);
  if (mask.empty()) return false;
  nCols = mask.cols;
  nRows = mask.rows;
  return true;
}

void OrthoBlockCanvas::releaseImage() { image.release(); }

void OrthoBlockCanvas::releaseMask() { mask.release(); }

bool OrthoBlockCanvas::nearestPixel(double x, double y, int& column, int& row) const {
  return nearestPixelOf(worldFile, nCols, nRows, x, y, column, row);
}

cv::Vec3b OrthoBlockCanvas::sampleImage(double x, double y) const {
  return samplePixel(image, worldFile, nCols, nRows, x, y);
}

cv::Vec3b OrthoBlockCanvas::sampleMask(double x, double y) const {
  return samplePixel(mask, worldFile, nCols, nRows, x, y);
}

void OrthoBlockCanvas::accumulate(double x, double y, float red, float green, float blue, float weight) {
  int column = 0, row = 0;
  // A block whose sums were never allocated has an empty image, so this check stops the write.
  if (!nearestPixelOf(worldFile, nCols, nRows, x, y, column, row) || row >= image.rows || column >= image.cols)
    return;
  if (!reached.contains(cv::Point(column, row))) growReached(cv::Rect(column, row, 1, 1));
  cv::Vec3f& sum = image.at<cv::Vec3f>(row, column);
  // The sums are kept in OpenCV's blue, green, red channel order.
  sum[0] += blue * weight;
  sum[1] += green * weight;
  sum[2] += red * weight;
  weightSum.at<float>(row, column) += weight;
}

double OrthoBlockCanvas::weightedDistanceSquared(double x, double y) const {
  const double dx = x - centre.x(), dy = y - centre.y();
  // With dx 3, dy 4 and viewDirection.z -0.5 (a tilt of 60°), the result is 25 × 0.5 = 12.5. A
  // camera pointing straight down keeps the full 25.
  return (dx * dx + dy * dy) * -viewDirection.z();
}

BPath OrthoBlockCanvas::getThumbnailPath() const {
  return imagePath.parent_path() / "thumbnails" / imagePath.filename();
}

bool OrthoBlockCanvas::makeThumbnail(bool save) {
  // Only an image loaded here is released; an image the caller had loaded stays loaded.
  const bool wasLoaded = !image.empty();
  if (!wasLoaded && !loadImage()) return false;
  cv::Mat reduced;
  const bool made = reduceToThumbnail(image, reduced);
  if (!wasLoaded) releaseImage();
  if (!made) return false;
  thumbnail = reduced;
  if (save) {
    const BPath path = getThumbnailPath();
    // A failed folder creation or write still leaves the thumbnail in memory and true.
    if (ensureDirectoryExists(path.parent_path())) writeImageFile(path, thumbnail);
  }
  return true;
}

bool OrthoBlockCanvas::loadThumbnail() {
  const BPath path = getThumbnailPath();
  if (std::filesystem::exists(path)) thumbnail = readImageFile(path, kReadColour);
  // A file that exists but reads as empty also falls through to making, and writing, a new
  // thumbnail.
  if (thumbnail.empty()) makeThumbnail(true);
  return true;
}

// Example: pixel size 0.05 with 5 halvings gives 0.05 × 32 = 1.6.
double OrthoBlockCanvas::getThumbnailPixelSize() const { return std::ldexp(pixelSize, kThumbnailHalvings); }

bool OrthoBlockCanvas::writeWorldFile() const { return worldFile.write(worldFilePath); }

std::array<double, 6> OrthoBlockCanvas::geoTransform() const { return worldFile.toGeoTransform(nRows); }

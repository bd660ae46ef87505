/*
 * Writes and manages the side files of an ortho bit: a text world file and size file, a halved
 * thumbnail and a 1-bit GeoTIFF mask. orthoBitFiles lists the files a complete bit has beside its
 * image, which isOrthoBitWhole checks for, and removeOrthoBitFiles deletes those next to the
 * image. Text goes through ReplacingFile and is kept only when commit succeeds; the mask is
 * written under a reserved temporary name and renamed only after a full write. Each failed write
 * ends in one ERROR line.
 */
#include "products/OrthoBitFiles.h"

#include "camera/GdalFailureCatcher.h"
#include "camera/GdalRaster.h"
#include "camera/ImageFile.h"
#include "camera/ImageHelpers.h"
#include "camera/ProjectionFile.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ReplacingFile.h"
#include "core/StringConversions.h"

#include <cpl_string.h>
#include <gdal.h>
#include <opencv2/core.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

namespace {

bool writeText(const BPath& path, const std::string& text) {
  const FileWriteFailureWatch watch;
  ReplacingFile file;
  bool ok = file.open(pathToString(path));
  if (ok) {
    std::fwrite(text.data(), 1, text.size(), file.stream());
    ok = file.commit();
  }
  if (!ok) LOG_ERROR(describeWriteFailure(watch, path));
  return ok;
}

}  // namespace

bool writeOrthoWorldFile(const BPath& path, double x0, double y0, double pixelSize, const Eigen::Vector3d& offset) {
  std::ostringstream text;
  // The classic locale keeps '.' as the decimal point whatever the program's locale.
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(6);
  text << pixelSize << "\n0\n0\n" << pixelSize << '\n';
  // The last two lines give the centre of the pixel at corner (x0, y0): x0 = 100, offset x = 5000
  // and pixel size 0.2 write 5100.100000.
  text << (x0 + offset.x() + pixelSize / 2) << '\n' << (y0 + offset.y() + pixelSize / 2) << '\n';
  return writeText(path, text.str());
}

bool writeOrthoSizeFile(const BPath& path, int columns, int rows) {
  return writeText(path, std::to_string(columns) + " " + std::to_string(rows) + "\n");
}

std::vector<BPath> orthoBitFiles(const BPath& tif, bool withSpatialReference) {
  // The image, its size and world files, optionally the projection and GDAL aux files, then the
  // same file name under thumbnails and mask.
  std::vector<BPath> files{tif, BPath(tif).replace_extension(".size"), BPath(tif).replace_extension(".tfw")};
  if (withSpatialReference) {
    files.push_back(projectionFilePath(tif));
    files.push_back(gdalAuxFilePath(tif));
  }
  files.push_back(tif.parent_path() / "thumbnails" / tif.filename());
  files.push_back(tif.parent_path() / "mask" / tif.filename());
  return files;
}

bool isOrthoBitWhole(const BPath& tif, bool withSpatialReference) {
  for (const BPath& file : orthoBitFiles(tif, withSpatialReference)) {
    std::error_code error;
    // The error_code form never throws; a file that can not be checked counts as missing.
    if (!std::filesystem::exists(file, error)) return false;
  }
  return true;
}

void removeOrthoBitFiles(const BPath& tif) {
  BPath other = tif;
  // replace_extension changes other in place and each result is copied, so every entry takes the
  // image's name with one new extension.
  for (const BPath& file : {tif, BPath(other.replace_extension(".size")), BPath(other.replace_extension(".tfw")),
                            BPath(other.replace_extension(".prj")), gdalAuxFilePath(tif)}) {
    std::error_code error;
    // Only regular files are removed and errors are ignored, so a missing file is no failure.
    if (std::filesystem::is_regular_file(file, error)) std::filesystem::remove(file, error);
  }
}

bool reduceToThumbnail(const cv::Mat& image, cv::Mat& thumbnail) {
  if (image.type() != CV_8UC1 && image.type() != CV_8UC3) return false;
  // Each halving is a right shift that drops an odd pixel: a 1000-pixel side halved 3 times gives
  // 125, and a side below one pixel gives 0.
  const int rows = image.rows >> kThumbnailHalvings, columns = image.cols >> kThumbnailHalvings;
  if (rows == 0 || columns == 0) {
    // Too small to halve that often: one black pixel per zero side.
    thumbnail = cv::Mat::zeros(std::max(rows, 1), std::max(columns, 1), image.type());
    return true;
  }
  return halveImage(image, thumbnail, kThumbnailHalvings);
}

bool writeThumbnail(const cv::Mat& image, const BPath& path) {
  cv::Mat thumbnail;
  if (!reduceToThumbnail(image, thumbnail)) {
    LOG_ERROR("writeThumbnail: image type not supported " << quotedPathForLog(path));
    return false;
  }
  if (path.has_parent_path() && !ensureDirectoryExists(path.parent_path())) {
    LOG_ERROR("Can not create folder " << quotedPathForLog(path.parent_path()));
    return false;
  }
  return writeImageFile(path, thumbnail);
}

bool write1BitMaskImage(const cv::Mat& image, const BPath& path) {
  if (image.type() != CV_8UC1 && image.type() != CV_8UC3) {
    LOG_ERROR("write1BitMaskImage: mat image type not supported");
    return false;
  }
  if (image.empty()) {
    LOG_ERROR("write1BitMaskImage: empty image " << quotedPathForLog(path));
    return false;
  }
  // One byte per pixel, 1 where any channel is non-zero and 0 elsewhere; NBITS=1 below stores each
  // as a single bit.
  cv::Mat bits(image.rows, image.cols, CV_8UC1);
  for (int r = 0; r < image.rows; ++r) {
    uchar* out = bits.ptr<uchar>(r);
    if (image.type() == CV_8UC1) {
      const uchar* in = image.ptr<uchar>(r);
      for (int c = 0; c < image.cols; ++c) out[c] = in[c] ? 1 : 0;
    } else {
      const cv::Vec3b* in = image.ptr<cv::Vec3b>(r);
      for (int c = 0; c < image.cols; ++c) out[c] = (in[c][0] || in[c][1] || in[c][2]) ? 1 : 0;
    }
  }

  registerGdalDrivers();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  const std::string target = pathToString(path);
  // Without the GTiff driver no name is reserved, and the error then carries no system reason.
  const std::string temporary = driver ? reserveTemporaryName(target) : std::string();
  if (temporary.empty()) {
    LOG_ERROR("write1BitMaskImage: Can not create " << quotedPathForLog(path)
                                                    << (driver ? std::string(": ") + std::strerror(errno) : ""));
    return false;
  }
  bool ok = false;
  std::string gdalMessage;
  {
    GdalFailureCatcher catcher;
    char** options = CSLSetNameValue(nullptr, "NBITS", "1");
    GDALDatasetH dataset = GDALCreate(driver, temporary.c_str(), bits.cols, bits.rows, 1, GDT_Byte, options);
    CSLDestroy(options);
    if (dataset) {
      const CPLErr written = GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, bits.cols, bits.rows,
                                          bits.data, bits.cols, bits.rows, GDT_Byte, 1, int(bits.step[0]));
      GDALClose(dataset);
      // Checked after GDALClose, so errors raised while closing the file also fail the write.
      ok = written == CE_None && !catcher.failed();
    }
    gdalMessage = catcher.message();
  }
  // Renamed only after a successful write; a failed rename gives the system's reason in place of
  // GDAL's.
  if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    gdalMessage = std::strerror(errno);
  }
  if (!ok) {
    // The failure is recorded for the target and the temporary file deleted, so no partial mask is
    // left behind.
    noteFileWriteFailure(target, gdalMessage);
    std::remove(temporary.c_str());
    LOG_ERROR("write1BitMaskImage: Can not write " << quotedPathForLog(path)
                                                   << (gdalMessage.empty() ? std::string() : ": " + gdalMessage));
  }
  return ok;
}

#pragma once
// The files stored beside each per-photo ortho bit: its world file, its
// size file, its thumbnail and its 1-bit coverage mask. Every writer puts the
// file in place under a temporary name and one rename, so a failure leaves
// no half-written file; each returns false after one ERROR line, which names
// the file and the system's reason when it is a failed write.

#include "core/BPath.h"

#include <Eigen/Core>

#include <vector>

namespace cv {
class Mat;
}

// How many times an ortho bit is halved into its thumbnail.
constexpr int kThumbnailHalvings = 5;

// The ".tfw" of a bit stored south first whose south-west cell corner is
// (x0, y0) in scene coordinates: six lines, the pixel size, "0", "0", the
// pixel size again (positive: rows run north), then x and y of the first
// (south-west) pixel's centre in map coordinates (origin + offset + half a
// pixel); numbers fixed with six decimals.
bool writeOrthoWorldFile(const BPath& path, double x0, double y0, double pixelSize, const Eigen::Vector3d& offset);

// The ".size" of a bit: columns, a space, rows, a line end.
bool writeOrthoSizeFile(const BPath& path, int columns, int rows);

// Every file the rendering of the bit `tif` writes, in the order written:
// the ".tif", its ".size" and ".tfw", with a coordinate system its ".prj"
// and GDAL's ".tif.aux.xml", then "thumbnails/<name>" and "mask/<name>" in
// its folder. A bit counts as rendered only when each one is there
// (isOrthoBitWhole): a rendering stopped between two of them renders the bit
// again, replacing what it left.
std::vector<BPath> orthoBitFiles(const BPath& tif, bool withSpatialReference);
bool isOrthoBitWhole(const BPath& tif, bool withSpatialReference);

// Removes the files that make a bit count as rendered: the ".tif" itself,
// its ".size", ".tfw", ".prj" and GDAL's ".tif.aux.xml" (regular files only:
// a folder in a file's place stays for a person to see). The thumbnail and
// mask stay; rendering the bit again replaces them.
void removeOrthoBitFiles(const BPath& tif);

// The thumbnail of an ortho bit: `image` halved kThumbnailHalvings times
// (halveImage: black pixels do not count); a side that halves to zero is
// raised to 1 and such a thumbnail is black. False, `thumbnail` untouched,
// for an image that is not 8-bit with 1 or 3 channels.
bool reduceToThumbnail(const cv::Mat& image, cv::Mat& thumbnail);

// Halves `image` kThumbnailHalvings times (halveImage: black pixels do not
// count) and writes it, creating the path's folder when needed. A side that
// halves to zero is raised to 1 and such a thumbnail is black. False, after
// an ERROR line, for an image that is not 8-bit with 1 or 3 channels or when
// the write fails.
bool writeThumbnail(const cv::Mat& image, const BPath& path);

// Writes a 1-bit TIFF (GDAL's GTiff driver, NBITS=1) of the
// image's size: 1 where the pixel is non-zero (any channel of an 8-bit
// 3-channel image), 0 elsewhere; OpenCV reads it back as 255 and 0. Another
// image type logs "write1BitMaskImage: mat image type not supported" at
// ERROR and gives false.
bool write1BitMaskImage(const cv::Mat& image, const BPath& path);

#pragma once
// One georeferenced raster of the ortho combination: either a per-photo
// ortho bit (its files, georeference, camera and, while needed, its pixels,
// mask and thumbnail) or an output block being built (its georeference, its
// colour and weight sums and its closest-camera map).
//
// Coordinates are map coordinates (scene coordinates plus the scene's global
// offset), as in the bits' world files. Rasters are stored south first while
// a block is built (south-up world file); flipToNorthUp turns a finished
// block. (0, 0, 0) means no data in bits, thumbnails and finished blocks.
//
// A bit canvas is filled once (setPaths, readWorldFile, readSize, setCamera,
// updateBounds) and then only read, apart from loading and releasing its
// pixels; its image and mask are loaded for one operation and released at
// its end, its thumbnail stays once loaded. Copies share pixel buffers.
// Nothing here throws; a canvas is used by one thread at a time, apart from
// the read-only access of the parallel jobs of the block renderer. Copies
// also share the mark of a bit whose image could not be read, so that the
// run that made the copies learns which bits are damaged.

#include "camera/Bounds.h"
#include "camera/GeoImage.h"
#include "camera/WorldFile.h"
#include "core/BPath.h"

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

#include <array>
#include <atomic>
#include <climits>
#include <memory>
#include <vector>

struct SceneCamera;

class OrthoBlockCanvas {
 public:
  BPath imagePath;      // bit: the ortho bit (".tif"); block: the output image
  BPath maskPath;       // bit: its coverage mask under "mask"; block: empty
  BPath worldFilePath;  // the ".tfw" beside the image
  WorldFile worldFile;
  cv::Mat image;      // bit: CV_8UC3 while loaded; block: colour sums, CV_32FC3
  cv::Mat weightSum;  // block: weight sums, CV_32FC1
  cv::Mat thumbnail;  // CV_8UC3 once loaded or made
  cv::Mat mask;       // bit: its mask (read in colour) while loaded
  GeoImage closestCamera;  // block: CV_32SC1, the chosen bit per cell, -1 for none (within `reached`)
  // Block: the bounding rectangle of the cells that the passes over bits
  // may have set; nothing outside it was ever written (the sums and weights
  // are 0 there, and the map's cells hold 0, not -1, and are never read).
  // Map cells, rows south first, while the block is built; the colour
  // image's pixels as they lie once it is finished (flipToNorthUp, sharpen).
  // A block that its bits reach in a corner touches the memory of that
  // corner only. newBounds empties it; a canvas it did not size counts as
  // reached everywhere.
  cv::Rect reached{0, 0, INT_MAX, INT_MAX};
  int nCols = 0;
  int nRows = 0;
  Eigen::Matrix<double, 3, 4> pose;  // [R | t] of the bit's camera; identity and zero without one
  Eigen::Vector3d offset = Eigen::Vector3d::Zero();         // the scene's global offset
  Eigen::Vector3d viewDirection = Eigen::Vector3d::Zero();  // unit camera z axis in world coordinates
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();         // camera centre, map coordinates
  Bounds bounds;  // ground extent of the raster
  Eigen::Vector2d margin = Eigen::Vector2d::Zero();  // block: blend margin in x and y, world units
  double pixelSize = 0;  // ground size of one pixel
  // bit: loadImage found no pixels since this copy last cleared it (a block
  // clears the flags of its own copies before it is rendered).
  bool loadFailed = false;

  OrthoBlockCanvas();
  OrthoBlockCanvas(const BPath& imagePath, const BPath& worldFilePath, const BPath& maskPath);

  // --- Bit canvas set-up, in this order.
  void setPaths(const BPath& image, const BPath& worldFile, const BPath& mask);
  // WorldFile::read of worldFilePath; pixelSize = its pixel width. False,
  // fields unchanged, when the file cannot be read.
  bool readWorldFile();
  // nCols and nRows from the ".size" file beside imagePath when it holds two
  // positive integers (the first two blank-separated words); otherwise from
  // the image itself, and the ".size" file is written again. An image that
  // cannot be read leaves both 0, writes nothing and marks the bit
  // unreadable (false).
  bool readSize();
  // pose from the camera's R and t; viewDirection the third row of R,
  // normalised; centre = -R^T t + offset.
  void setCamera(const SceneCamera& camera, const Eigen::Vector3d& globalOffset);
  // bounds = worldFile.getBounds(nCols, nRows).
  void updateBounds();

  // --- Loading and sampling.
  // image = imagePath read in colour. nCols, nRows take the image's size in
  // any case. True when pixels were read; otherwise loadFailed is set, the
  // bit is marked unreadable for every copy of this canvas, and the first
  // failure of a bit logs ERROR "Can not read the ortho bit <path>".
  bool loadImage();
  // Whether any copy of this canvas failed to read its image (or to learn
  // its size, readSize): its bit is damaged and must be rendered again.
  bool isUnreadable() const;
  void markUnreadable();
  // mask = maskPath with the extension ".png" read in colour, else maskPath
  // itself; when one was read nCols, nRows take its size. True when read.
  bool loadMask();
  void releaseImage();
  void releaseMask();
  // The nearest pixel to (x, y): column floor((x - firstPixelX) / pixelSizeX
  // + 0.5), row likewise; (0, 0, 0) outside nCols x nRows or when the image
  // holds fewer pixels. Blue, green, red.
  cv::Vec3b sampleImage(double x, double y) const;
  // The column and row of that nearest pixel; false outside nCols x nRows.
  bool nearestPixel(double x, double y, int& column, int& row) const;
  cv::Vec3b sampleMask(double x, double y) const;
  // Adds (blue, green, red) * weight to the nearest pixel's colour sums and
  // weight to its weight sum; nothing outside. A pixel outside `reached`
  // grows it (reach), which only one thread may do: the parallel jobs of
  // renderOrthoCamera add inside the region it readied.
  void accumulate(double x, double y, float red, float green, float blue, float weight);
  // Squared horizontal distance from (x, y) to the camera centre, times
  // -viewDirection.z (the cosine of the camera's tilt from straight down).
  double weightedDistanceSquared(double x, double y) const;

  // --- Thumbnails (the bits' thumbnails under "thumbnails" beside them).
  BPath getThumbnailPath() const;
  // thumbnail = the image reduced as the bit writer reduces it (its folder
  // created and the file written when `save` is set); an image loaded here is
  // released again. False when no image could be read.
  bool makeThumbnail(bool save);
  // Reads the thumbnail file in colour when it exists, else makeThumbnail
  // (true). Always true, as the block renderer expects; an unreadable bit
  // leaves an empty thumbnail.
  bool loadThumbnail();
  // 2^kThumbnailHalvings * pixelSize.
  double getThumbnailPixelSize() const;

  // --- Block canvas.
  // Readies the map cells over `region` (map coordinates; a cell beyond it
  // on every side too) and the pixels under them for a pass: `reached` grows
  // to hold them, and the map cells it gains are set to -1. Both passes over
  // bits call it for the region they walk before they walk it. One thread.
  void reach(const Bounds& region);
  // The map's cell (column, row, south first) as the passes read it: the
  // chosen bit, -1 for none, also outside `reached` and outside the map.
  int chosenBitAt(int column, int row) const;
  // Enters bit `index` into closestCamera (see OrthoClosestCamera.cpp); true
  // when the bit holds data over any cell of the block's area.
  bool updateClosestCamera(std::vector<OrthoBlockCanvas>& bits, int index);
  // Every pixel with weight w > 0: each colour sum / w, raised to 1 when
  // below 1; pixels without weight become (0, 0, 0). Only the pixels of
  // `reached` are visited: the others hold no weight and (0, 0, 0).
  void normaliseWeights();
  // World file north-up (pixel height -pixelSize, first pixel the top-left
  // centre of bounds); the rows of the colour image reversed in place, which
  // moves the pixels of `reached` (and clears those they leave); `reached`
  // then holds the colour image's pixels as they lie.
  void flipToNorthUp();
  // Unsharp mask with a Gaussian of sigma 3 pixels (reflect-101 border):
  // v (1 + amount) - blur(v) amount, on the luma (YCrCb) with `colour`, on
  // every channel without. "Sharpening image" goes to the standard output.
  // Computed over the whole rows around `reached` that the blur reaches, so
  // that every pixel gets the value a pass over the whole image gives it
  // (bit for bit, wherever the rows lie); `reached` grows by the blur's
  // reach. Beyond it the image stays 0.
  void sharpen(double amount, bool colour);
  // `reached` within the colour image.
  cv::Rect reachedPixels() const;
  // WorldFile::write of worldFilePath.
  bool writeWorldFile() const;
  // worldFile.toGeoTransform(nRows).
  std::array<double, 6> geoTransform() const;

 private:
  // `reached` grown to hold `cells` (map cells), the map cells it gains set
  // to -1.
  void growReached(const cv::Rect& cells);

  std::shared_ptr<std::atomic<bool>> unreadable_ = std::make_shared<std::atomic<bool>>(false);
};

// Sizes `block` over `blockBounds` at `pixelSize` with a blend margin
// (world units): a south-up world file from the bounds' minimum corner,
// floor(extent / pixelSize + 0.5) columns and rows, then newBounds. Logs
// "World bounding size = ", "Output image size = " and prints the bounds to
// the standard output (18 significant digits, which stays set). False, after
// an ERROR and before anything is allocated, for a pixel size that is not a
// finite number above 0, a block that does not fit the int range, or sums
// and map that would take more than half the physical memory; also false
// when the allocation itself fails.
bool theBounds(OrthoBlockCanvas& block, const Bounds& blockBounds, double pixelSize, double margin);

// Allocates the block's colour sums (CV_32FC3) and weight sums (CV_32FC1),
// zero, and its closest-camera map over bounds (floor(extent / pixelSize) + 1
// cells each way, -1 once reached); `reached` empty. Nothing is written: the
// pages of a cell are taken when a pass first sets it (products/ZeroImage.h).
// False, with nothing allocated, when memory fails.
bool newBounds(OrthoBlockCanvas& block);

// folder / (index + "_" + file name of path) for index >= 0, else
// folder / file name of path.
BPath indexedPathInFolder(const BPath& path, const BPath& folder, int index);

// A CV_32FC3 image shared unchanged; another CV_32F image reinterpreted as
// three channels when its values divide into threes; anything else converted
// to CV_32FC3 (grey repeated, a fourth channel dropped).
cv::Mat toFloat3Image(const cv::Mat& image);

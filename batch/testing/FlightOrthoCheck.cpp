/*
 * Reads the mosaic's georeference through GDAL and its pixels through readImageFile, treats pure
 * black pixels as uncovered, and erodes that mask. It then renders the true ortho on the same grid
 * and computes the normalised cross-correlation of the grey levels over the pixels that remain.
 */
#include "batch/testing/FlightOrthoCheck.h"

#include "batch/testing/SyntheticFlight.h"
#include "camera/ImageFile.h"

#include <gdal_priv.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>

MosaicTruthCheck checkMosaicAgainstTruth(const SyntheticFlight& flight, const BPath& mosaic) {
  MosaicTruthCheck check;
  GDALAllRegister();
  double transform[6] = {0, 0, 0, 0, 0, 0};
  {
    std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(mosaic.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    // The dataset closes at the end of this block; only the transform is kept.
    if (!dataset || dataset->GetGeoTransform(transform) != CE_None) return check;
  }
  const cv::Mat image = readImageFile(mosaic, 1);
  if (image.empty()) return check;
  check.read = true;
  check.pixelSizeX = transform[1];
  check.pixelSizeY = transform[5];
  check.west = transform[0];
  check.north = transform[3];
  check.cols = image.cols;
  check.rows = image.rows;

  cv::Mat covered(image.rows, image.cols, CV_8UC1);
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c) covered.at<uchar>(r, c) = image.at<cv::Vec3b>(r, c) != cv::Vec3b(0, 0, 0);
  cv::Mat inner;
  // A 5 by 5 erosion keeps a pixel only if every pixel within 2 px of it is covered.
  cv::erode(covered, inner, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));

  const double cell = std::abs(check.pixelSizeX);
  // The grid's south edge is the north edge less rows times the cell; the X pixel size serves as
  // the cell on both axes.
  const GroundRaster truth =
      flight.trueOrtho(check.west, check.north - image.rows * cell, cell, image.cols, image.rows);
  double sumA = 0, sumB = 0, sumAA = 0, sumBB = 0, sumAB = 0;
  size_t n = 0;
  for (int r = 0; r < image.rows; ++r)
    for (int c = 0; c < image.cols; ++c) {
      if (!inner.at<uchar>(r, c)) continue;
      const cv::Vec3b bgr = image.at<cv::Vec3b>(r, c);
      // OpenCV stores pixels as blue, green, red, so the weights appear reversed.
      const double a = 0.114 * bgr[0] + 0.587 * bgr[1] + 0.299 * bgr[2];
      const double b = truth.at(c, r);
      sumA += a, sumB += b, sumAA += a * a, sumBB += b * b, sumAB += a * b;
      ++n;
    }
  check.pixels = n;
  // With fewer than 2 pixels, or zero variance on either side, ncc stays 0.
  if (n < 2) return check;
  const double meanA = sumA / n, meanB = sumB / n;
  const double varianceA = sumAA / n - meanA * meanA, varianceB = sumBB / n - meanB * meanB;
  if (varianceA > 0 && varianceB > 0) check.ncc = (sumAB / n - meanA * meanB) / std::sqrt(varianceA * varianceB);
  return check;
}

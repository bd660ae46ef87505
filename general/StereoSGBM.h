#pragma once
// Dense disparity of a rectified image pair (epipolar lines along the rows) by
// semi-global matching after Hirschmueller: Birchfield-Tomasi pixel costs
// summed over square blocks, aggregated along straight paths with a penalty
// P1 for disparity steps of one and P2 for larger ones, a winner-takes-all
// choice with a uniqueness test, parabolic sub-pixel refinement, a left-right
// check against a right-image disparity estimate gathered in the same pass,
// and a speckle filter.
//
// Disparities are 16-bit signed in 1/16 pixel: the left pixel x matches the
// right pixel x - disparity / 16. A pixel without a disparity holds the
// invalid value (minDisparity - 1) * 16; a pixel whose best disparity is not
// unique holds kDisparityNotUnique.
//
// The inner loops run 8 lanes of 16-bit saturating arithmetic on every
// processor, which also fixes the choice among equal sums (see
// computeDisparitySGBM). A matcher keeps its work buffer between calls and
// serves one call at a time; separate matchers may run on separate threads.
// Argument checks raise cv::Exception -215 with the unit kStereoSgbmUnit.

#include "general/PixelCostBT.h"

#include <opencv2/core.hpp>

namespace mycv {

// The unit named in the errors of the matcher.
inline constexpr const char* kStereoSgbmUnit = "general\\mystereosgbm";

// Output of a pixel whose smallest path sum is not unique (read as 2000 px by
// the left-right check and as an ordinary value by the speckle filter).
inline constexpr DispType kDisparityNotUnique = 32000;

class StereoSGBM {
 public:
  StereoSGBM();  // every number 0, one pass, empty buffer
  virtual ~StereoSGBM();

  // left, right: 8-bit images of one size and type, 1 or 3 channels. disp is
  // created as 16-bit signed, one channel, of that size. Speckles are removed
  // when maxSpeckleSize > 0. Raises -215 for inputs of different size or type
  // or not 8-bit, and for the disparity checks of computeDisparitySGBM.
  virtual void operator()(cv::InputArray left, cv::InputArray right, cv::OutputArray disp);

  // Values out of range are replaced for the computation only (the fields keep
  // what the caller set).
  int minDisparity;      // smallest disparity searched, px
  int numDisparities;    // D, a positive multiple of 16
  int blockSize;         // side of the square cost block (odd); 5 when <= 0
  int preFilterCap;      // clip bound of the derivative image; max(value, 15), made odd
  int uniquenessRatio;   // uniqueness margin, percent; 10 when negative
  int P1;                // penalty of a disparity step of 1; 2 when <= 0
  int P2;                // penalty of larger steps; 5 when <= 0, then at least P1 + 1
  int maxSpeckleSize;    // largest region (pixels) the speckle filter removes; <= 0: none
  int speckleRange;      // largest disparity step inside one speckle region, px
  int maxLeftRightDiff;  // tolerance of the left-right check, px; 1 when <= 0
  bool twoPass;          // 8 paths in two passes instead of 5 in one (needs D * W * H * 4 bytes)
  cv::Mat buffer;        // work buffer, grown as needed and kept between calls
};

// The matcher's work: disp (created as 16-bit signed of the input size) gets
// the disparities before the speckle filter. buffer is reused when it is
// continuous and large enough, else created as one row of bytes.
//
// The best disparity of a pixel is the one with the smallest path sum; among
// equal sums, with one pass, the sums are scanned 8 at a time, each of 8 lanes
// keeping the first disparity of its residue modulo 8, and the lowest lane
// holding the minimum wins; with two passes the smallest disparity wins.
//
// Preconditions (checked by operator()): left and right 8-bit, of one size and
// type. Raises -215 "minD >= -2047 && maxD <= 2000" when a disparity of the
// range does not fit the output below kDisparityNotUnique (checked first);
// when the range leaves no column with costs the whole output becomes invalid;
// otherwise raises "D % 16 == 0", then "D > 0". The work buffer may not exceed
// 2 GiB (two passes on large images): -4 (out of memory) otherwise.
void computeDisparitySGBM(const cv::Mat& left, const cv::Mat& right, cv::Mat& disp, const StereoSGBM& params,
                          cv::Mat& buffer);

}  // namespace mycv

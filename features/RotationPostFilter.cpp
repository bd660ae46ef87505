/*
 * Checks that the matches of a photo pair agree on rotation. apply bins the orientation difference
 * of each match into a histogram, picks the fullest bin and keeps the matches whose bin lies
 * within the tolerance of it, counted around the circle. The constructor parses the two
 * parameters, and binOf is shared by the counting pass and the filtering pass.
 */
#include "features/RotationPostFilter.h"

#include "core/Log.h"

#include <cmath>
#include <cstdlib>

namespace {

// Truncation toward zero of a parameter; values beyond int32 saturate.
int32_t truncatedParameter(double value) {
  // NaN fails every comparison and maps to 0. Anything at or below -2^31, including minus
  // infinity, saturates to INT32_MIN.
  if (!(value > -2147483648.0)) return value != value ? 0 : INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

RotationPostFilter::RotationPostFilter(std::vector<ImageFeaturesPtr> features, std::vector<double> parameters)
    : features_(std::move(features)) {
  // Missing parameters keep the defaults of 72 bins and a tolerance of 3.
  if (!parameters.empty()) numBins_ = truncatedParameter(parameters[0]);
  if (parameters.size() >= 2) tolerance_ = truncatedParameter(parameters[1]);
  if (numBins_ < 1) LOG_WARN("Rotation filter with " << numBins_ << " bins: pairs are left unfiltered");
}

int32_t RotationPostFilter::binOf(float rowOrientation, float partnerOrientation, int32_t numBins) {
  const double width = 360.0 / numBins;
  // Example: a row orientation of 0.1 rad and a partner orientation of -0.1 rad give -11.46
  // degrees, which becomes 348.54; with 72 bins of 5 degrees that is bin 69.
  double degrees = (double(partnerOrientation) - double(rowOrientation)) * 180.0 / 3.141592653589793;
  if (degrees < 0) degrees += 360.0;
  if (degrees >= 360.0) degrees -= 360.0;
  // +pi against -pi in single precision leaves a hair below 0, and a value
  // just below 360 can reach numBins through the rounded width: both ends
  // belong to the last bin.
  const double bin = std::floor(degrees / width);
  if (bin < 0 || bin >= numBins) return numBins - 1;
  return static_cast<int32_t>(bin);
}

PairMatches RotationPostFilter::apply(const PairMatches& matches, size_t row, size_t col) const {
  if (matches.size() < 8 || numBins_ < 1) return matches;
  const ImageFeatures& rowFeatures = *features_[row];
  const ImageFeatures& partnerFeatures = *features_[col];
  auto binOfEntry = [&](const PairMatches::value_type& entry) {
    return binOf(rowFeatures[entry.first].orientation, partnerFeatures[entry.second.matched].orientation, numBins_);
  };

  std::vector<uint64_t> histogram(size_t(numBins_), 0);
  for (const auto& entry : matches) ++histogram[size_t(binOfEntry(entry))];
  // The strict comparison keeps the lowest index when bins tie.
  int32_t dominant = 0;
  for (int32_t bin = 1; bin < numBins_; ++bin) {
    if (histogram[size_t(bin)] > histogram[size_t(dominant)]) dominant = bin;
  }

  PairMatches kept;
  for (const auto& entry : matches) {
    int32_t gap = std::abs(dominant - binOfEntry(entry));
    // Example with 72 bins: dominant bin 0 and bin 70 give a gap of 70, which exceeds 36 and
    // becomes 2, so the match is kept at tolerance 3.
    if (gap > numBins_ / 2) gap = numBins_ - gap;
    if (gap <= tolerance_) kept.insert(kept.end(), entry);
  }
  return kept;
}

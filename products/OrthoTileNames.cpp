#include "products/OrthoTileNames.h"

#include <algorithm>
#include <cmath>

namespace {

// 10^d for d = 0 .. kMaxOrthoTileDecimals, each exact in a double.
double powerOfTen(int d) {
  static const double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  static_assert(sizeof(powers) / sizeof(powers[0]) == kMaxOrthoTileDecimals + 1);
  return powers[d];
}

// Whole numbers a corner may take: within a long long, with room to spare.
constexpr double kLargestWhole = 9e18;

// `digits` with zeros on the left up to `width` characters.
std::string padded(std::string digits, size_t width) {
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace

int orthoTileCornerDecimals(double tileSize) {
  if (!(tileSize < 1) || !(tileSize > 0)) return 0;
  for (int d = 1; d <= kMaxOrthoTileDecimals; ++d) {
    // Written exactly with d decimals, up to the rounding of the size itself
    // (8192 pixels of 0.0001 make 0.8192000000000001).
    const double steps = tileSize * powerOfTen(d);
    if (std::abs(steps - std::round(steps)) <= std::min(0.01, 1e-9 * steps)) return d;
  }
  // A tenth of a tile or less per step of the last decimal: the corners, a
  // tile apart, stay ten steps apart whatever their rounding.
  const int separating = int(std::ceil(std::log10(10 / tileSize)));
  return std::clamp(separating, 1, kMaxOrthoTileDecimals);
}

std::string orthoTileCornerText(double corner, int decimals) {
  if (decimals < 0 || decimals > kMaxOrthoTileDecimals) return {};
  const double scaled = decimals == 0 ? std::trunc(corner) : std::round(corner * powerOfTen(decimals));
  if (!(std::abs(scaled) < kLargestWhole)) return {};
  const long long steps = static_cast<long long>(scaled);
  const bool negative = steps < 0;
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(steps) : steps;
  const auto unit = static_cast<unsigned long long>(powerOfTen(decimals));
  // A leading "-" counts in the 7 characters of the whole part.
  std::string text = (negative ? "-" : "") + padded(std::to_string(magnitude / unit), negative ? 6 : 7);
  if (decimals > 0) text += "." + padded(std::to_string(magnitude % unit), size_t(decimals));
  return text;
}

std::string orthoTileName(double cornerX, double cornerY, int decimals) {
  const std::string x = orthoTileCornerText(cornerX, decimals);
  const std::string y = orthoTileCornerText(cornerY, decimals);
  if (x.empty() || y.empty()) return {};
  return x + "_" + y;
}

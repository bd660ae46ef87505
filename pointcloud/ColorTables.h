#pragma once
// The colour tables the point layers draw with, made on first use and kept
// until exit (RGBA, alpha 255).
//
// classColors: 128 colours, one per LAS class code modulo 128, drawn once
// per run from the program's random sequence (core/RandomSequence.h): three
// draws per colour, each modulo 256, giving blue, green and red in that
// order. Every layer of a run shows a class in the same colour.
// colorRamp: the height ramp from low to high: blue, green, yellow, red.
// viewCountColors: one colour per view count of a tie point.

#include <osg/Vec4ub>

#include <cmath>
#include <cstddef>
#include <vector>

// The colour at position t of a ramp: opaque black for an empty ramp, the
// one colour of a ramp of one. Otherwise, with m colours, x = |t| (m - 1),
// i = floor(x), f = x - i (double), between colours i and i + 1 (both
// modulo m): each channel trunc(a * (1 - f)) + trunc(b * f), the products
// in single precision and truncated each on its own, the sum in 8 bits. t in
// [0, 1] interpolates linearly (t = 1 gives the last colour); negative t is
// mirrored, t above 1 wraps round the ramp; t not a number gives colour 0.
// Inline: the height colouring calls it once per point.
inline osg::Vec4ub colorRampLookup(const std::vector<osg::Vec4ub>& ramp, double t) {
  const size_t m = ramp.size();
  if (m == 0) return osg::Vec4ub(0, 0, 0, 255);
  if (m == 1) return ramp[0];
  const double x = std::fabs(t) * double(m - 1);
  if (!(x < 1e300)) return ramp[0];  // not a number or infinite
  const double whole = std::floor(x);
  const double f = x - whole;
  const auto i = static_cast<size_t>(whole < double(m) ? whole : std::fmod(whole, double(m)));
  const osg::Vec4ub& a = ramp[i];
  const osg::Vec4ub& b = ramp[i + 1 < m ? i + 1 : 0];
  const auto wa = static_cast<float>(1.0 - f);
  const auto wb = static_cast<float>(f);
  osg::Vec4ub color;
  for (int c = 0; c < 4; ++c)
    color[c] = static_cast<unsigned char>(static_cast<int>(a[c] * wa) + static_cast<int>(b[c] * wb));
  return color;
}

const std::vector<osg::Vec4ub>& classColors();
const std::vector<osg::Vec4ub>& colorRamp();
const std::vector<osg::Vec4ub>& viewCountColors();

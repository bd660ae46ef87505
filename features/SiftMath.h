#pragma once
// Small numeric pieces of the SIFT detector, kept apart so that they can be
// checked on their own.

#include <cmath>

// atan2(y, x) in single precision, within about 2e-7 rad of the exact value,
// in [-pi, pi]; 0 for (0, 0). Written without branches or library calls so
// that the gradient loops vectorise (Cephes' atanf polynomial after reduction
// of min/max to [0, 1] and of that to [0, tan(pi / 8)]).
inline float siftAtan2(float y, float x) {
  const float ax = std::fabs(x);
  const float ay = std::fabs(y);
  const float hi = ax > ay ? ax : ay;
  const float lo = ax > ay ? ay : ax;
  // Both divisions are unconditional (their operands chosen by selects), so
  // the compiler can turn every branch into a blend.
  const float a = lo / (hi > 0.0f ? hi : 1.0f);                   // tan of the angle in [0, pi / 4]
  const bool reduce = a > 0.41421356f;                            // tan(pi / 8)
  const float reduced = (a - 1.0f) / (a + 1.0f);                  // atan(a) = pi / 4 + atan(reduced)
  const float t = reduce ? reduced : a;
  const float z = t * t;
  float r = (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z -
             3.33329491539e-1f) * z * t + t;
  r = reduce ? r + 0.78539816f : r;
  r = ay > ax ? 1.57079633f - r : r;
  r = x < 0.0f ? 3.14159265f - r : r;
  return y < 0.0f ? -r : r;
}

// Smooths a 36-bin circular orientation histogram 6 times with a 3-tap mean
// (bins 0 and 35 are neighbours), in place.
void smoothOrientationHistogram(float histogram[36]);

// Orientations (radians) of the histogram's peaks, in ascending bin order:
// bins above both circular neighbours and at least 0.8 x the maximum, each
// refined by a parabola through the bin and its neighbours. Returns the count
// written to `anglesRad` (at most 18).
int orientationPeaks(const float histogram[36], float anglesRad[36]);

// Final descriptor normalisation: clips every value at 0.2 x the vector's
// length (keeping the length consistent with the clipped values), then scales
// to unit length. A zero vector becomes 128 non-numbers.
void normaliseSiftDescriptor(float values[128]);

// The terrain and ground texture of the synthetic flight: pure functions of
// the ground position, so that every photo sees the same ground.

#include "batch/testing/SyntheticFlight.h"

#include "scene/testing/SyntheticRandom.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double twoPi = 6.283185307179586;

// SplitMix64's finaliser: a well-mixed 64-bit hash.
uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint64_t latticeHash(uint64_t key, int64_t ix, int64_t iy) {
  return mix(key + uint64_t(ix) * 0x9e3779b97f4a7c15ULL + uint64_t(iy) * 0xc2b2ae3d27d4eb4fULL);
}

// -1 .. 1 from the top 24 bits.
double hashUnit(uint64_t h) { return double(h >> 40) * (2.0 / 16777215.0) - 1.0; }

double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Value noise of unit wavelength: lattice values interpolated with the
// quintic fade; -1 .. 1.
double valueNoise(uint64_t key, double x, double y) {
  const double fx = std::floor(x), fy = std::floor(y);
  const int64_t ix = int64_t(fx), iy = int64_t(fy);
  const double tx = fade(x - fx), ty = fade(y - fy);
  const double v00 = hashUnit(latticeHash(key, ix, iy));
  const double v10 = hashUnit(latticeHash(key, ix + 1, iy));
  const double v01 = hashUnit(latticeHash(key, ix, iy + 1));
  const double v11 = hashUnit(latticeHash(key, ix + 1, iy + 1));
  const double a = v00 + (v10 - v00) * tx;
  const double b = v01 + (v11 - v01) * tx;
  return a + (b - a) * ty;
}

// Grey-level amplitude of octave k (wavelength 0.5 * 2^k m): growing with
// the wavelength, so that the coarse octaves carry the broad light and dark
// areas and the 1 to 8 m ones still span far more than a third of the range.
constexpr double octaveAmplitude[FlightTexture::octaveCount] = {10, 18, 24, 28, 32, 34, 36, 38};

constexpr double discCellM = 6;

}  // namespace

FlightTerrain::FlightTerrain(double reliefM, unsigned seed) {
  SyntheticRandom random(uint64_t(seed) * 7919 + 17);
  // Three waves whose amplitudes add up to the relief, so heights stay within it.
  const double shares[3] = {0.5, 0.3, 0.2};
  for (int i = 0; i < 3; ++i) {
    const double wavelength = random.uniform(120, 240);
    const double angle = random.uniform(0, twoPi);
    waves_[i] = {std::cos(angle) * twoPi / wavelength, std::sin(angle) * twoPi / wavelength,
                 random.uniform(0, twoPi), shares[i] * reliefM};
  }
}

double FlightTerrain::reliefAt(double xM, double yM) const {
  double h = 0;
  for (const Wave& w : waves_) h += w.amplitude * std::sin(w.kx * xM + w.ky * yM + w.phase);
  return h;
}

double FlightTerrain::reliefAt(double xM, double yM, double& dhdx, double& dhdy) const {
  double h = 0;
  dhdx = dhdy = 0;
  for (const Wave& w : waves_) {
    const double a = w.kx * xM + w.ky * yM + w.phase;
    h += w.amplitude * std::sin(a);
    const double c = w.amplitude * std::cos(a);
    dhdx += c * w.kx;
    dhdy += c * w.ky;
  }
  return h;
}

FlightTexture::FlightTexture(unsigned seed) {
  SyntheticRandom random(uint64_t(seed) * 104729 + 3);
  for (int k = 0; k < octaveCount; ++k) {
    const double angle = random.uniform(0, twoPi);  // turned, so the lattices do not line up
    octaves_[k] = {std::cos(angle), std::sin(angle), random.uniform(0, 1000), random.uniform(0, 1000),
                   0.5 * double(1 << k), octaveAmplitude[k], mix(uint64_t(seed) * 31 + uint64_t(k) + 1)};
  }
  discKey_ = mix(uint64_t(seed) ^ 0xd15c5ULL);
}

float FlightTexture::octaves(double xM, double yM, double minWavelengthM, double maxWavelengthM) const {
  double sum = 0;
  for (const Octave& o : octaves_) {
    if (o.wavelength < minWavelengthM || o.wavelength > maxWavelengthM) continue;
    const double u = (o.cosA * xM - o.sinA * yM) / o.wavelength + o.shiftX;
    const double v = (o.sinA * xM + o.cosA * yM) / o.wavelength + o.shiftY;
    sum += o.amplitude * valueNoise(o.key, u, v);
  }
  return float(sum);
}

// Discs of 0.4 to 2 m radius, about one in two cells of 6 m, each lighter or
// darker by 45 grey levels.
float FlightTexture::discs(double xM, double yM) const {
  // A disc lies within its cell widened by its largest radius, 2 m.
  const int64_t i0 = int64_t(std::floor((xM - 2) / discCellM)), i1 = int64_t(std::floor((xM + 2) / discCellM));
  const int64_t j0 = int64_t(std::floor((yM - 2) / discCellM)), j1 = int64_t(std::floor((yM + 2) / discCellM));
  float sum = 0;
  for (int64_t j = j0; j <= j1; ++j) {
    for (int64_t i = i0; i <= i1; ++i) {
      const uint64_t h = latticeHash(discKey_, i, j);
      if ((h & 1) == 0) continue;
      const double radius = 0.4 + 0.8 * (hashUnit(mix(h + 2)) + 1);
      const double px = (double(i) + 0.5 + 0.5 * hashUnit(mix(h))) * discCellM;
      const double py = (double(j) + 0.5 + 0.5 * hashUnit(mix(h + 1))) * discCellM;
      const double dx = xM - px, dy = yM - py;
      if (dx * dx + dy * dy <= radius * radius) sum += (h & 2) ? 45.0f : -45.0f;
    }
  }
  return sum;
}

float FlightTexture::grey(double xM, double yM) const {
  const double g = 128 + octaves(xM, yM, 0, 1e9) + discs(xM, yM);
  return float(std::clamp(g, 16.0, 250.0));
}

float FlightTexture::tint(double xM, double yM) const {
  const Octave& o = octaves_[octaveCount - 1];
  return float(valueNoise(o.key ^ 0x7a11ULL, xM / 64 + 0.25, yM / 64 + 0.75));
}

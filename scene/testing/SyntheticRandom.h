#pragma once
// The random numbers of the synthetic scenes: std::mt19937_64 (whose output
// the C++ standard fixes) with our own conversions, so that one seed gives
// the same scene with every standard library (the standard distributions
// are implementation-defined).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>

class SyntheticRandom {
 public:
  explicit SyntheticRandom(uint64_t seed) : engine_(seed) {}

  // Uniform in [0, 1), 53 bits.
  double unit() { return double(engine_() >> 11) * 0x1.0p-53; }
  // Uniform in [low, high).
  double uniform(double low, double high) { return low + (high - low) * unit(); }
  // Uniform in 0 .. count - 1 (count > 0); the modulo bias of 64 bits is
  // negligible for the counts used here.
  size_t index(size_t count) { return size_t(engine_() % count); }
  // Gaussian with mean 0 and standard deviation sigma (Box-Muller; the
  // second value of a pair is kept for the next call).
  double normal(double sigma) {
    if (hasSpare_) {
      hasSpare_ = false;
      return sigma * spare_;
    }
    double u = 0;
    do u = unit();
    while (u <= 0.0);
    const double radius = std::sqrt(-2.0 * std::log(u));
    const double angle = 2.0 * M_PI * unit();
    spare_ = radius * std::sin(angle);
    hasSpare_ = true;
    return sigma * radius * std::cos(angle);
  }
  uint8_t byte() { return uint8_t(engine_() >> 56); }

 private:
  std::mt19937_64 engine_;
  double spare_ = 0;
  bool hasSpare_ = false;
};

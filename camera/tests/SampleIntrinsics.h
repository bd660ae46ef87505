#pragma once
// Test helper: an intrinsics value with every field set, and exact comparison.

#include "camera/Intrinsics.h"

#include <gtest/gtest.h>

inline Intrinsics sampleIntrinsics(double offset) {
  Intrinsics in(6000, 4000);
  in.focalX = 4012.5 + offset;
  in.focalY = 4011.25 + offset;
  in.skew = 0.125;
  in.principalX = 3001.5;
  in.principalY = 1998.75;
  in.k1 = -0.05;
  in.k2 = 0.01;
  in.p1 = 1e-4;
  in.p2 = -2e-4;
  return in;
}

inline void expectSameIntrinsics(const Intrinsics& a, const Intrinsics& b) {
  EXPECT_TRUE(a.approxEqual(b, 1e-300)) << a.focalX << " " << b.focalX;
}

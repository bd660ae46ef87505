/*
 * Tests Intrinsics construction, scaling, fromSimple, approxEqual and the 4x4 affine K, then the
 * binary record through the RecordFiles helpers. A record is 88 bytes from version 3 on and empty
 * before it.
 */
#include "camera/Intrinsics.h"

#include "RecordFiles.h"
#include "SampleIntrinsics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Intrinsics, ConstructionScaleAndComparison) {
  const Intrinsics defaults;
  EXPECT_EQ(defaults.focalX, 1.0);
  EXPECT_EQ(defaults.focalY, 1.0);
  EXPECT_EQ(defaults.width, 0);

  // The (width, height) constructor sets both focal lengths to the width and the principal point
  // to half of each side.
  Intrinsics in(4001, 3001);
  EXPECT_EQ(in.focalX, 4001.0);
  EXPECT_EQ(in.focalY, 4001.0);
  EXPECT_EQ(in.principalX, 2000.5);
  EXPECT_EQ(in.principalY, 1500.5);
  in.skew = 0.5;
  // Scaling 4001 by 0.5 gives a width of 2000 but a focal length of 2000.5, so the image size is
  // truncated while the float fields keep their fraction; skew is not scaled.
  in.scale(0.5);
  EXPECT_EQ(in.width, 2000);
  EXPECT_EQ(in.height, 1500);
  EXPECT_EQ(in.focalX, 2000.5);
  EXPECT_EQ(in.principalY, 750.25);
  EXPECT_EQ(in.skew, 0.5);

  // fromSimple keeps one focal length for both axes and zeroes skew and distortion.
  const Intrinsics simple = sampleIntrinsics(0).fromSimple();
  EXPECT_EQ(simple.focalX, 4012.5);
  EXPECT_EQ(simple.focalY, 4012.5);
  EXPECT_EQ(simple.principalX, 3000.0);
  EXPECT_EQ(simple.principalY, 2000.0);
  EXPECT_EQ(simple.skew, 0.0);
  EXPECT_EQ(simple.k1, 0.0);
  EXPECT_EQ(simple.p2, 0.0);

  const Intrinsics base = sampleIntrinsics(0);
  Intrinsics other = base;
  other.focalX += 0.05;
  EXPECT_TRUE(base.approxEqual(other, 0.1));
  Intrinsics tenth = base, zero = base;
  tenth.focalX = 0.1;
  zero.focalX = 0.0;
  EXPECT_FALSE(tenth.approxEqual(zero, 0.1));  // a difference of exactly the tolerance
  other = base;
  other.k1 = std::nextafter(base.k1, 1.0);
  // A one-ulp change in k1 fails even at a tolerance of 0.1, so k1 is not held to that tolerance.
  EXPECT_FALSE(base.approxEqual(other, 0.1));
  other = base;
  other.focalY = NAN;
  EXPECT_FALSE(base.approxEqual(other, 0.1));

  // The 4x4 form puts K around an untouched z row, so it can act on homogeneous 3D points.
  const Eigen::Matrix4d k4 = base.getAffineK4();
  EXPECT_EQ(k4.row(0), Eigen::RowVector4d(base.focalX, base.skew, 0, base.principalX));
  EXPECT_EQ(k4.row(1), Eigen::RowVector4d(0, base.focalY, 0, base.principalY));
  EXPECT_EQ(k4.row(2), Eigen::RowVector4d(0, 0, 1, 0));
  EXPECT_EQ(k4.row(3), Eigen::RowVector4d(0, 0, 0, 1));
}

class IntrinsicsRecords : public RecordFiles {};

TEST_F(IntrinsicsRecords, RecordIs88BytesWithReservedZeroFromVersion3) {
  const Intrinsics in = sampleIntrinsics(0);
  // Version 2 writes no record.
  EXPECT_TRUE(bytesOf(in, 2).empty());
  const std::string bytes = bytesOf(in, 3);
  ASSERT_EQ(bytes.size(), 88u);
  EXPECT_EQ(doubleAt(bytes, 0), in.focalX);
  EXPECT_EQ(doubleAt(bytes, 24), in.principalX);
  EXPECT_EQ(bytes.substr(56, 8), std::string(8, '\0'));
  EXPECT_EQ(doubleAt(bytes, 64), in.p1);

  Intrinsics back;
  ASSERT_TRUE(readFrom(bytes, back, 11));
  expectSameIntrinsics(back, in);

  Intrinsics untouched;
  // Reading as version 2 consumes nothing and leaves the defaults.
  ASSERT_TRUE(readFrom(bytes, untouched, 2));
  expectSameIntrinsics(untouched, Intrinsics());

  Intrinsics truncated;
  // A record cut to 86 bytes fails to read, yet p2 and width already hold the values read before
  // the cut.
  EXPECT_FALSE(readFrom(bytes.substr(0, 86), truncated, 3));
  EXPECT_EQ(truncated.p2, in.p2);
  EXPECT_EQ(truncated.width, in.width);
}

}  // namespace

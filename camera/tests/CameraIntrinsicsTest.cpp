/*
 * Tests CameraIntrinsics: its constructors, index access to the initial or current intrinsics, the
 * lookup of a group by name and intrinsics, and the binary record for each file version. The
 * record tests use the RecordFiles helpers bytesOf and readFrom and check byte counts against the
 * layout: four bytes and the UTF-8 name, two 88-byte intrinsics blocks from version 3, then
 * optional offsets and a flag in later versions.
 */
#include "camera/CameraIntrinsics.h"

#include "RecordFiles.h"
#include "SampleIntrinsics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectSameGroup(const CameraIntrinsics& a, const CameraIntrinsics& b) {
  EXPECT_EQ(a.name, b.name);
  expectSameIntrinsics(a.intrinsics, b.intrinsics);
  expectSameIntrinsics(a.initIntrinsics, b.initIntrinsics);
  EXPECT_EQ(a.hasGpsOffset, b.hasGpsOffset);
  EXPECT_EQ(a.gpsOffset, b.gpsOffset);
  EXPECT_EQ(a.hasRollPitchYawOffset, b.hasRollPitchYawOffset);
  EXPECT_EQ(a.rollPitchYawOffset, b.rollPitchYawOffset);
  EXPECT_EQ(a.keepPixelAspectOfOne, b.keepPixelAspectOfOne);
}

TEST(CameraIntrinsics, ConstructionAndKinds) {
  const CameraIntrinsics defaults;
  EXPECT_EQ(defaults.name, "Unknown");
  EXPECT_TRUE(defaults.keepPixelAspectOfOne);
  EXPECT_FALSE(defaults.hasGpsOffset);
  EXPECT_FALSE(defaults.hasRollPitchYawOffset);

  // From a size: the test expects focalX equal to the width 640 and principalY half the height,
  // 240.
  const CameraIntrinsics sized(640, 480);
  EXPECT_EQ(sized.name, "Unknown");
  EXPECT_EQ(sized.intrinsics.focalX, 640.0);
  EXPECT_EQ(sized.initIntrinsics.principalY, 240.0);

  // Index 0 gives the third argument, 1 the second; the test expects principalX 3000 at index 2
  // and k1 0 at -1.
  CameraIntrinsics group("Camera X", sampleIntrinsics(1), sampleIntrinsics(0));
  EXPECT_EQ(group.getIntrinsics(0).focalX, sampleIntrinsics(0).focalX);
  EXPECT_EQ(group.getIntrinsics(1).focalX, sampleIntrinsics(1).focalX);
  EXPECT_EQ(group.getIntrinsics(2).principalX, 3000.0);
  EXPECT_EQ(group.getIntrinsics(-1).k1, 0.0);
  // Scaling by 0.5 is expected to halve both sets: width 3000, half the initial focal length.
  group.scale(0.5);
  EXPECT_EQ(group.intrinsics.width, 3000);
  EXPECT_EQ(group.initIntrinsics.focalX, sampleIntrinsics(0).focalX * 0.5);
}

TEST(CameraIntrinsics, FindGroupByNameAndIntrinsics) {
  std::vector<CameraIntrinsics> groups;
  EXPECT_EQ(findIntrinsicsGroup(groups, sampleIntrinsics(0), "A"), -1);
  groups.emplace_back("A", sampleIntrinsics(0), sampleIntrinsics(0));
  groups.emplace_back("B", sampleIntrinsics(0), sampleIntrinsics(0));
  groups.emplace_back("B", sampleIntrinsics(5), sampleIntrinsics(5));
  groups.emplace_back("B", sampleIntrinsics(5), sampleIntrinsics(5));
  // Group 1 is found for sampleIntrinsics(0.05) though built from sampleIntrinsics(0); the name
  // match is case-sensitive.
  EXPECT_EQ(findIntrinsicsGroup(groups, sampleIntrinsics(0.05), "B"), 1);
  EXPECT_EQ(findIntrinsicsGroup(groups, sampleIntrinsics(5), "B"), 2);  // the first of equal groups
  EXPECT_EQ(findIntrinsicsGroup(groups, sampleIntrinsics(0), "b"), -1);
  EXPECT_EQ(findIntrinsicsGroup(groups, sampleIntrinsics(2), "A"), -1);
}

class CameraIntrinsicsRecords : public RecordFiles {
 protected:
  static CameraIntrinsics fullGroup() {
    CameraIntrinsics group(QString::fromUtf8("Kamera Ü"), sampleIntrinsics(1), sampleIntrinsics(0));
    group.gpsOffset = Eigen::Vector3d(0.1, -0.2, 0.3);
    group.hasGpsOffset = true;
    group.rollPitchYawOffset = Eigen::Vector3d(1, 2, 180);
    group.hasRollPitchYawOffset = true;
    group.keepPixelAspectOfOne = false;
    return group;
  }
};

TEST_F(CameraIntrinsicsRecords, EveryVersionReadsBackWhatItWrote) {
  const CameraIntrinsics group = fullGroup();
  // "Kamera Ü" has eight characters but nine UTF-8 bytes, since Ü takes two.
  const size_t nameBytes = 4 + group.name.toUtf8().size();
  struct Case { int version; size_t size; bool offsets, rollPitchYaw, keepFlagStored; };
  // Version 3 adds two 88-byte intrinsics (176), version 8 the GPS offset as a flag byte and three
  // doubles (25), version 9 the roll/pitch/yaw offset likewise, version 10 one flag byte.
  const Case cases[] = {
      {2, nameBytes, false, false, false},
      {3, nameBytes + 176, false, false, false},
      {7, nameBytes + 176, false, false, false},
      {8, nameBytes + 176 + 25, true, false, false},
      {9, nameBytes + 176 + 50, true, true, false},
      {10, nameBytes + 176 + 51, true, true, true},
      {11, nameBytes + 176 + 51, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string bytes = bytesOf(group, c.version);
    EXPECT_EQ(bytes.size(), c.size);
    CameraIntrinsics back;
    // Starts nonzero so the check below proves readFrom reports zero bytes left.
    uint64_t left = 1;
    ASSERT_TRUE(readFrom(bytes, back, c.version, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(back.name, group.name);
    if (c.version >= 3) {
      expectSameIntrinsics(back.intrinsics, group.intrinsics);
      expectSameIntrinsics(back.initIntrinsics, group.initIntrinsics);
    }
    EXPECT_EQ(back.hasGpsOffset, c.offsets);
    if (c.offsets) {
      EXPECT_EQ(back.gpsOffset, group.gpsOffset);
    }
    EXPECT_EQ(back.hasRollPitchYawOffset, c.rollPitchYaw);
    if (c.rollPitchYaw) {
      EXPECT_EQ(back.rollPitchYawOffset, group.rollPitchYawOffset);
    }
    // Stored from 10; versions 8 and 9 read as false; older ones keep the default.
    EXPECT_EQ(back.keepPixelAspectOfOne, c.version < 8);
  }

  CameraIntrinsics kept = group;
  kept.keepPixelAspectOfOne = true;
  CameraIntrinsics back;
  ASSERT_TRUE(readFrom(bytesOf(kept, 11), back, 11));
  expectSameGroup(back, kept);
}

TEST_F(CameraIntrinsicsRecords, InitialIntrinsicsComeFirstAndAbsentOffsetsTakeNoBytes) {
  CameraIntrinsics group("G", sampleIntrinsics(1), sampleIntrinsics(0));
  const std::string bytes = bytesOf(group, 11);
  // Name "G" takes 4 + 1 bytes, intrinsics 176, then three single bytes: no GPS offset, no
  // roll/pitch/yaw offset, aspect flag set.
  ASSERT_EQ(bytes.size(), 5u + 176 + 3);
  // Offset 5 holds the first double of the initial intrinsics, offset 93 that of the current ones.
  EXPECT_EQ(doubleAt(bytes, 5), sampleIntrinsics(0).focalX);
  EXPECT_EQ(doubleAt(bytes, 5 + 88), sampleIntrinsics(1).focalX);
  EXPECT_EQ(bytes.substr(181), std::string("\0\0\1", 3));
}

TEST_F(CameraIntrinsicsRecords, TruncatedRecordReadsWhatItCanAndFails) {
  const CameraIntrinsics group = fullGroup();
  const std::string bytes = bytesOf(group, 11);
  // Of 240 bytes: cut in the name's prefix, in the intrinsics, in the GPS offset, and just before
  // the aspect flag.
  for (size_t cut : {size_t(2), size_t(100), bytes.size() - 30, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    CameraIntrinsics back;
    EXPECT_FALSE(readFrom(bytes.substr(0, cut), back, 11));
  }
  // Cut inside the roll/pitch/yaw offset: everything before it is intact.
  CameraIntrinsics back;
  // 230 bytes: the roll/pitch/yaw flag at byte 214 is read, its doubles are not.
  EXPECT_FALSE(readFrom(bytes.substr(0, bytes.size() - 10), back, 11));
  EXPECT_EQ(back.name, group.name);
  expectSameIntrinsics(back.intrinsics, group.intrinsics);
  EXPECT_EQ(back.gpsOffset, group.gpsOffset);
  EXPECT_TRUE(back.hasRollPitchYawOffset);
}

}  // namespace

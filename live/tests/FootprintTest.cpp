/*
 * Exercises the footprint layer file: saving and reopening it, reading the looser forms of its
 * text, failing opens and saves, and confirming the last shot. A file holds a version line, then
 * for each footprint a line with its state and a line of space-separated x,y points. A successful
 * save or open clears the modified flag, which the display name shows as a trailing star.
 */
#include "live/Footprint.h"

#include "core/testing/TempFolderTest.h"

namespace {

class FootprintFile : public TempFolderTest {};

TEST_F(FootprintFile, TwoFootprintsRoundTripInFiveLines) {
  FootprintDoc layer(path("a.footprint"));
  Footprint shot;
  shot.polygon << QPointF(1234567.123456789, 5012345.987654321) << QPointF(1, 2) << QPointF(-3.5, 4e-7)
               << QPointF(0.1, 0.2);
  Footprint seen;
  seen.state = Footprint::ReceiverOnly;
  seen.polygon << QPointF(10, 20) << QPointF(30, 40) << QPointF(50, 60) << QPointF(70, 80);
  layer.footprints = {shot, seen};
  layer.modified = true;
  EXPECT_EQ(layer.displayName(), "a.footprint*");
  ASSERT_TRUE(layer.save());
  EXPECT_FALSE(layer.modified);
  // The expected text pins the exact number form, including the three-digit exponent in 4e-007 and
  // every digit of the large coordinates.
  EXPECT_EQ(readFileText(path("a.footprint")),
            "Footprint Version 1\n0\n1234567.123456789,5012345.987654321 1,2 -3.5,4e-007 0.1,0.2\n2\n"
            "10,20 30,40 50,60 70,80\n");
  FootprintDoc read;
  ASSERT_TRUE(read.open(path("a.footprint")));
  ASSERT_EQ(read.footprints.size(), 2u);
  EXPECT_EQ(read.footprints[0].state, 0);
  EXPECT_EQ(read.footprints[1].state, 2);
  for (int i = 0; i < 4; ++i) {
    // The tolerance is relative, about one part in 1e15 of each coordinate, so the text round trip
    // must keep nearly full double precision.
    EXPECT_NEAR(read.footprints[0].polygon[i].x(), shot.polygon[i].x(), std::abs(shot.polygon[i].x()) * 1e-15);
    EXPECT_NEAR(read.footprints[0].polygon[i].y(), shot.polygon[i].y(), std::abs(shot.polygon[i].y()) * 1e-15);
  }
  EXPECT_EQ(read.footprints[1].polygon, seen.polygon);
}

TEST_F(FootprintFile, ReadsEveryForm) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<int> states;
    std::vector<QPolygonF> polygons;
  };
  // Without a version line every line is a points line with state 1. A third number in a point and
  // a doubled blank are ignored. An empty points line, or a state at the end with no points line,
  // gives an empty polygon. An unreadable number reads as 0, and a piece without a comma is
  // dropped.
  const Case cases[] = {
      {"version line only", "Footprint Version 1\n", {}, {}},
      {"no version line", "1,2 3,4\n5,6 7,8 9,10\n", {1, 1},
       {QPolygonF({QPointF(1, 2), QPointF(3, 4)}), QPolygonF({QPointF(5, 6), QPointF(7, 8), QPointF(9, 10)})}},
      {"third number and two blanks", "Footprint Version 1\n0\n1,2,7  3,4\n", {0},
       {QPolygonF({QPointF(1, 2), QPointF(3, 4)})}},
      {"empty points line", "Footprint Version 1\n2\n\n0\n1,1\n", {2, 0}, {QPolygonF(), QPolygonF({QPointF(1, 1)})}},
      {"state at the end without points", "Footprint Version 1\n0\n1,1\n1", {0, 1},
       {QPolygonF({QPointF(1, 1)}), QPolygonF()}},
      {"unreadable numbers and pieces without a comma", "Footprint Version 1\n0\nx,y 5 6,7\n", {0},
       {QPolygonF({QPointF(0, 0), QPointF(6, 7)})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FootprintDoc layer;
    layer.modified = true;
    ASSERT_TRUE(layer.open(write("in.footprint", c.text)));
    EXPECT_FALSE(layer.modified);
    ASSERT_EQ(layer.footprints.size(), c.states.size());
    for (std::size_t i = 0; i < c.states.size(); ++i) {
      EXPECT_EQ(layer.footprints[i].state, c.states[i]);
      EXPECT_EQ(layer.footprints[i].polygon, c.polygons[i]);
    }
  }
}

TEST_F(FootprintFile, FailuresKeepTheLayerAsItWas) {
  FootprintDoc missing;
  EXPECT_FALSE(missing.open(path("missing.footprint")));
  // The folder does not exist, so the save cannot create the file.
  FootprintDoc layer(path("no-folder") / "a.footprint");
  layer.footprints.resize(1);
  layer.modified = true;
  EXPECT_FALSE(layer.save());
  EXPECT_TRUE(layer.modified);
}

TEST(FootprintConfirmation, OnlyAnUnconfirmedLastShotIsConfirmed) {
  FootprintDoc layer;
  EXPECT_FALSE(layer.confirmLast());
  layer.footprints.resize(1);
  EXPECT_TRUE(layer.confirmLast());
  EXPECT_EQ(layer.footprints[0].state, Footprint::Confirmed);
  EXPECT_FALSE(layer.confirmLast());
  // Confirming changes the state but leaves the modified flag as it was.
  EXPECT_FALSE(layer.modified);
}

}  // namespace

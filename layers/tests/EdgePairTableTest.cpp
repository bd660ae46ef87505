#include "layers/EdgePairTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

// Against an ordered map, through adds, erases and growth: with a table of
// few groups and many edges on the same vertices, homes collide and runs
// wrap round the table's end, so that erasing must shift later slots back.
TEST(EdgePairTable, KeepsEveryEdgeThroughAddsErasesAndGrowth) {
  for (const size_t vertices : {size_t(4), size_t(1000)}) {
    SCOPED_TRACE(vertices);
    EdgePairTable table(8, vertices);
    std::map<Edge, uint32_t> reference;
    std::mt19937 random(5);
    std::uniform_int_distribution<uint32_t> vertex(0, 60);
    for (uint32_t step = 0; step < 4000; ++step) {
      const uint32_t a = vertex(random), b = vertex(random);
      if (a == b) continue;
      const Edge edge = makeEdge(a, b);
      if (step % 3 == 2) {
        EdgePairTable::Slot* slot = table.find(edge);
        ASSERT_EQ(slot != nullptr, reference.count(edge) == 1);
        if (slot) {
          table.erase(slot);
          reference.erase(edge);
        }
      } else {
        table.reserve(1, vertices);
        EdgePairTable::Slot* slot = table.findOrAdd(edge);
        if (reference.count(edge) == 0) {
          EXPECT_EQ(slot->size(), 0u);
          EXPECT_TRUE(slot->push(step));
          reference[edge] = step;
        }
      }
      ASSERT_EQ(table.size(), reference.size());
    }
    for (uint32_t a = 0; a <= 60; ++a)
      for (uint32_t b = a + 1; b <= 60; ++b) {
        const EdgePairTable::Slot* slot = table.find(Edge(a, b));
        const auto expected = reference.find(Edge(a, b));
        ASSERT_EQ(slot != nullptr, expected != reference.end()) << a << " " << b;
        if (slot) EXPECT_EQ(slot->triangles[0], expected->second);
      }
  }
}

TEST(EdgePairTable, ListsOfAtMostTwoInTheOrderAdded) {
  EdgePairTable table(4, 10);
  EdgePairTable::Slot* slot = table.findOrAdd(Edge(1, 2));
  EXPECT_TRUE(slot->push(7));
  EXPECT_TRUE(slot->push(3));
  EXPECT_FALSE(slot->push(9));  // a third: refused, nothing changed
  EXPECT_EQ(slot->size(), 2u);
  EXPECT_TRUE(slot->replace(7, 11));  // the first 7 goes, 11 comes last
  EXPECT_EQ(slot->triangles[0], 3u);
  EXPECT_EQ(slot->triangles[1], 11u);
  EXPECT_FALSE(slot->replace(5, 12));  // 5 is not there: no room for 12
  EXPECT_EQ(slot->triangles[1], 11u);
  EXPECT_EQ(table.findOrAdd(Edge(1, 2)), slot);
  EXPECT_EQ(table.find(Edge(2, 3)), nullptr);
}

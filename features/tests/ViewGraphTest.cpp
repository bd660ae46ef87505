#include "features/ViewGraph.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "features/ViewGraphScene.h"
#include "features/tests/MatchTestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

struct FakeViewGraphScene : ViewGraphScene {
  size_t cameraCount = 0;
  std::vector<std::vector<size_t>> tiePoints;  // cameras of each tie point's views
  size_t getNumCameras() const override { return cameraCount; }
  size_t getNumTiePoints() const override { return tiePoints.size(); }
  void getTiePointCameras(size_t t, std::vector<size_t>& cameras) const override { cameras = tiePoints[t]; }
};

// A chain of n nodes, each linked to the next with weight 3.
ViewGraph chain(size_t n) {
  ViewGraph graph(n);
  for (size_t i = 0; i + 1 < n; ++i) graph[i][i + 1] = graph[i + 1][i] = 3;
  return graph;
}

class ViewGraphFiles : public ::testing::Test {
 protected:
  BPath folder() const { return BPath(dir_.path().toStdString()); }
  BPath graphFile() const { return folder() / "_sfm_graph_temp.txt"; }
  // A stand-in partitioner: a shell script with the given body.
  std::string script(const std::string& body) const {
    const BPath path = folder() / "partitioner.sh";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  QTemporaryDir dir_;
};

TEST(ViewGraph, BuildCountsSharedTiePointsOfListedCameras) {
  FakeViewGraphScene scene;
  scene.cameraCount = 5;
  scene.tiePoints = {{0, 1, 2}, {1, 2}, {2, 4}, {3, 1}, {1, 1, 2}};
  ViewGraph graph = {{{7, 7}}};  // old contents go
  LogCapture log;
  // Camera 4 is not listed; camera 3 is node 0, camera 1 node 1, camera 2 node 2, camera 0 node 3.
  ASSERT_TRUE(buildViewGraph(graph, scene, {3, 1, 2, 0}));
  const ViewGraph expected = {
      {{1, 1}},                  // 3-1
      {{0, 1}, {2, 4}, {3, 1}},  // 1-2 four times (the duplicate view adds two), 1-0
      {{1, 4}, {3, 1}},
      {{1, 1}, {2, 1}},
  };
  EXPECT_EQ(graph, expected);
  EXPECT_TRUE(log.contains("WARN - 1 duplicate views were found!"));
}

TEST(ViewGraph, PartCounts) {
  struct Case {
    size_t nodes;
    int parts;
  };
  for (const Case& c : {Case{0, 1}, Case{19, 1}, Case{20, 2}, Case{40, 3}}) {
    EXPECT_EQ(viewGraphPartCount(c.nodes, 20), c.parts) << c.nodes;
  }
}

TEST_F(ViewGraphFiles, OnePartTakesEveryNodeWithoutFiles) {
  for (size_t n : {0, 19}) {
    std::vector<std::vector<size_t>> parts;
    LogCapture log;
    ASSERT_TRUE(partitionViewGraph(chain(n), 20, folder(), parts, "no-such-partitioner"));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].size(), n);
    EXPECT_TRUE(log.contains(QString("INFO - Num nodes: %1").arg(n)));
    EXPECT_TRUE(log.contains("INFO - Splitting into 1 parts"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

TEST_F(ViewGraphFiles, GraphFileLayout) {
  ViewGraph graph(3);
  graph[0][2] = graph[2][0] = 5;
  graph[0][1] = graph[1][0] = 1;
  ASSERT_TRUE(writeViewGraphFile(graph, graphFile()));
  EXPECT_EQ(readFileText(graphFile().string()), "3 2 1\n2 1 3 5 \n1 1 \n1 5 \n");
  ASSERT_TRUE(writeViewGraphFile(ViewGraph(2), graphFile()));
  EXPECT_EQ(readFileText(graphFile().string()), "2 0 1\n\n\n");
  EXPECT_FALSE(writeViewGraphFile(graph, folder() / "no" / "graph.txt"));
}

TEST_F(ViewGraphFiles, RealPartitionerSplitsAndWidens) {
  // Two cliques of 20 joined by one weak edge, plus a third loose chain.
  ViewGraph graph(45);
  auto link = [&graph](size_t a, size_t b, size_t w) { graph[a][b] = graph[b][a] = w; };
  for (size_t base : {0, 20}) {
    for (size_t i = base; i < base + 20; ++i)
      for (size_t j = i + 1; j < base + 20; ++j) link(i, j, 10);
  }
  for (size_t i = 40; i < 44; ++i) link(i, i + 1, 10);
  link(19, 20, 1);
  link(39, 40, 2);
  std::vector<std::vector<size_t>> parts;
  LogCapture log;
  ASSERT_TRUE(partitionViewGraph(graph, 20, folder(), parts));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_TRUE(log.contains("INFO - Splitting into 3 parts"));
  EXPECT_TRUE(std::filesystem::exists(folder() / "_sfm_graph_temp.txt.part.3"));
  std::vector<int> seen(45, 0);
  for (const auto& part : parts) {
    EXPECT_TRUE(std::is_sorted(part.begin(), part.end()));
    EXPECT_EQ(std::adjacent_find(part.begin(), part.end()), part.end());
    for (size_t node : part) ++seen[node];
  }
  for (int count : seen) EXPECT_GE(count, 1);  // every node is in some part
  size_t total = 0;
  for (const auto& part : parts) total += part.size();
  EXPECT_GT(total, 45u);  // widening made parts overlap
}

TEST_F(ViewGraphFiles, ReadsAndWidensTheResult) {
  // 0-1-2-3-4 chain plus node 5 alone; weights favour the lower side on 2.
  ViewGraph graph(41);
  auto link = [&graph](size_t a, size_t b, size_t w) { graph[a][b] = graph[b][a] = w; };
  link(0, 1, 3);
  link(1, 2, 3);
  link(2, 3, 5);
  link(3, 4, 1);
  link(2, 4, 5);
  // Nodes 0..2 in part 0, 3..4 in part 1, every other node in part 2.
  std::string parts = "0 0 0 1 1";
  for (int i = 5; i < 41; ++i) parts += " 2";
  const std::string partitioner = script("printf '" + parts + "\\n' > \"$2.part.$3\"");
  std::vector<std::vector<size_t>> result;
  ASSERT_TRUE(partitionViewGraph(graph, 20, folder(), result, partitioner));
  ASSERT_EQ(result.size(), 3u);
  // Part 0 gains 3 (from 2: weight 5 on 3 and 4, the lower index wins);
  // part 1 gains 2 (from 3 and from 4, once); part 2 is a set of loose nodes.
  EXPECT_EQ(result[0], (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_EQ(result[1], (std::vector<size_t>{2, 3, 4}));
  EXPECT_EQ(result[2].size(), 36u);
}

TEST_F(ViewGraphFiles, FailuresGiveFalse) {
  const ViewGraph graph = chain(41);
  struct Case {
    const char* name;
    std::string partitioner;
  };
  const Case cases[] = {
      {"missing partitioner", "no-such-partitioner-program"},
      {"exit status", script("exit 3")},
      {"no result despite success", "true"},
      {"empty result", script(": > \"$2.part.$3\"")},
      {"too few numbers", script("echo 0 1 2 > \"$2.part.$3\"")},
      {"part number out of range", script("i=0; while [ $i -lt 41 ]; do echo 3; i=$((i+1)); done > \"$2.part.$3\"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A stale result of an earlier run must not count.
    {
      std::ofstream stale(folder() / "_sfm_graph_temp.txt.part.3");
      for (int i = 0; i < 41; ++i) stale << i % 3 << "\n";
    }
    std::vector<std::vector<size_t>> parts;
    EXPECT_FALSE(partitionViewGraph(graph, 20, folder(), parts, c.partitioner));
    EXPECT_EQ(parts, std::vector<std::vector<size_t>>(3));
  }
  std::vector<std::vector<size_t>> parts;
  EXPECT_FALSE(partitionViewGraph(ViewGraph(41), 20, folder(), parts, "true"));  // no edges
  EXPECT_FALSE(partitionViewGraph(graph, 0, folder(), parts));
}

}  // namespace

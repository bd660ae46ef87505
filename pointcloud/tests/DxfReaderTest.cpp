/*
 * Tests readDxfFile by writing DXF text assembled from group-code pairs to a temporary file and
 * checking what reaches the fake hosts. Polyline vertices go to line layers of the model host by
 * layer name. POINT entities go to point cloud layers by name. Where the tests expect it, a world
 * offset is set from the mean x and y of all positions. The helpers build VERTEX, POINT and
 * POLYLINE groups, and StrictGroupPairs probes malformed and cut-off input.
 */
#include "pointcloud/DxfReader.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/LayerPointCloudDouble.h"
#include "pointcloud/tests/FakePointCloudHost.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// DXF text from group pairs, each code and value on its own line.
std::string dxf(const std::vector<std::pair<std::string, std::string>>& groups, const char* lineEnd = "\n") {
  std::string text;
  // Each pair becomes two lines, code then value; lineEnd lets a test use CR LF.
  for (const auto& [code, value] : groups) text += code + lineEnd + value + lineEnd;
  return text;
}

using Groups = std::vector<std::pair<std::string, std::string>>;

Groups vertex(const std::string& layer, double x, double y, double z) {
  Groups g = {{"0", "VERTEX"}};
  // An empty layer name leaves out group 8 altogether, so the entity carries no layer.
  if (!layer.empty()) g.push_back({"8", layer});
  g.push_back({"10", std::to_string(x)});
  g.push_back({"20", std::to_string(y)});
  g.push_back({"30", std::to_string(z)});
  return g;
}
Groups point(const std::string& layer, double x, double y, double z) {
  Groups g = vertex(layer, x, y, z);
  // The same groups as a VERTEX, with only the entity name changed.
  g[0].second = "POINT";
  return g;
}
Groups polyline(const std::string& layer) {
  Groups g = {{"0", "POLYLINE"}};
  if (!layer.empty()) g.push_back({"8", layer});
  // Group 66 set to 1 marks that vertices follow, and flag 8 in group 70 marks a 3D polyline in
  // the DXF format.
  g.push_back({"66", "1"});
  g.push_back({"70", "8"});
  return g;
}
// Concatenates group lists by value, so the constant lists can be combined freely.
Groups operator+(Groups a, const Groups& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const Groups kSeqend = {{"0", "SEQEND"}};
const Groups kEntities = {{"0", "SECTION"}, {"2", "ENTITIES"}};
const Groups kEof = {{"0", "ENDSEC"}, {"0", "EOF"}};

class DxfReader : public TempFolderTest {
 protected:
  std::vector<Eigen::Vector3d> pointsOf(size_t addedLayer) const {
    // at throws for an index past the added layers; a layer of another type gives no points.
    const auto* layer = dynamic_cast<const LayerPointCloudDouble*>(hosts.pointCloud.addedLayers.at(addedLayer).first.get());
    std::vector<Eigen::Vector3d> points;
    if (layer) layer->getWorldVertices(points);
    return points;
  }
  static std::vector<osg::Vec3> pointsOf(const LineArrays& line) {
    return std::vector<osg::Vec3>(line.vertices->begin(), line.vertices->end());
  }

  FakeHosts hosts;
};

TEST_F(DxfReader, PolylineOfFourVertices) {
  LogCapture log;
  const Groups file = kEntities + polyline("Breaklines") + vertex("Breaklines", 1, 2, 3) +
                      vertex("Breaklines", 4, 5, 6) + vertex("Breaklines", 7, 8, 9) + vertex("Breaklines", 10, 11, 12) +
                      kSeqend + kEof;
  // CR LF line ends are read like LF.
  ASSERT_TRUE(readDxfFile(write("a.dxf", dxf(file, "\r\n")), false));
  ASSERT_EQ(hosts.model.linesLayers.size(), 1u);
  EXPECT_EQ(hosts.model.linesLayers[0].first, "Breaklines");
  const std::vector<LineArrays>& lines = hosts.model.linesLayers[0].second;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(pointsOf(lines[0]), (std::vector<osg::Vec3>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}));
  ASSERT_EQ(lines[0].colors->size(), 1u);
  // The polyline carries a single colour entry, opaque red, rather than one per vertex.
  EXPECT_EQ((*lines[0].colors)[0], osg::Vec4ub(255, 0, 0, 255));
  // Polyline vertices alone create no point cloud layer.
  EXPECT_TRUE(hosts.pointCloud.addedLayers.empty());
  EXPECT_TRUE(log.contains("INFO - Layer Breaklines has 1 lines"));
}

TEST_F(DxfReader, EachVertexJoinsTheLastPolylineOfItsLayer) {
  const Groups file = kEntities + polyline("L") + vertex("L", 1, 1, 1) + vertex("L", 2, 2, 2) + kSeqend +
                      polyline("L") + vertex("L", 3, 3, 3) + polyline("M") + vertex("L", 4, 4, 4) + kSeqend +
                      polyline("") + vertex("", 5, 5, 5) + kSeqend + kEof;
  ASSERT_TRUE(readDxfFile(write("a.dxf", dxf(file)), false));
  ASSERT_EQ(hosts.model.linesLayers.size(), 3u);  // "", "L", "M" in name order
  EXPECT_EQ(hosts.model.linesLayers[0].first, "");
  EXPECT_EQ(hosts.model.linesLayers[1].first, "L");
  EXPECT_EQ(hosts.model.linesLayers[2].first, "M");
  // The header without group 8 keeps the layer of the POLYLINE before it.
  const std::vector<LineArrays>& m = hosts.model.linesLayers[2].second;
  ASSERT_EQ(m.size(), 2u);
  // Neither M polyline gets a vertex: vertex 4 names L, and vertex 5 names no layer.
  EXPECT_TRUE(m[0].vertices->empty());
  EXPECT_TRUE(m[1].vertices->empty());
  const std::vector<LineArrays>& l = hosts.model.linesLayers[1].second;
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(pointsOf(l[0]), (std::vector<osg::Vec3>{{1, 1, 1}, {2, 2, 2}}));
  // Vertex 4 follows the M header yet joins L's second polyline.
  EXPECT_EQ(pointsOf(l[1]), (std::vector<osg::Vec3>{{3, 3, 3}, {4, 4, 4}}));
  // A VERTEX without group 8 goes to the record of the empty name.
  const std::vector<LineArrays>& unnamed = hosts.model.linesLayers[0].second;
  ASSERT_EQ(unnamed.size(), 1u);
  // The unnamed record holds one polyline with vertex 5 alone.
  EXPECT_EQ(pointsOf(unnamed[0]), (std::vector<osg::Vec3>{{5, 5, 5}}));
}

TEST_F(DxfReader, PointLayersInNameOrderAndTheOffsetOverAllPositions) {
  LogCapture log;
  const Groups file = kEntities + point("B", 100, 200, 1) + point("A", 104, 208, 2) + point("B", 102, 204, 3) +
                      polyline("A") + vertex("A", 110, 220, 5) + kSeqend + kEof;
  ASSERT_TRUE(readDxfFile(write("a.dxf", dxf(file)), true));
  ASSERT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
  EXPECT_EQ(hosts.pointCloud.offsetsSet[0], Eigen::Vector3d(104, 208, 0));
  // (100+104+102+110)/4 = 104 and (200+208+204+220)/4 = 208, so the polyline vertex counts toward
  // the offset as the fourth position.
  EXPECT_TRUE(log.contains("INFO - Calculated from 4 points"));
  EXPECT_TRUE(log.containsPart("INFO - offset = "));
  ASSERT_EQ(hosts.pointCloud.addedLayers.size(), 2u);
  EXPECT_EQ(hosts.pointCloud.addedLayers[0].first->getName(), "A");
  EXPECT_EQ(hosts.pointCloud.addedLayers[1].first->getName(), "B");
  EXPECT_TRUE(hosts.pointCloud.addedLayers[1].second);
  // Layer B keeps its world positions in double, in file order.
  EXPECT_EQ(pointsOf(1), (std::vector<Eigen::Vector3d>{{100, 200, 1}, {102, 204, 3}}));
  auto* b = dynamic_cast<LayerPointCloud*>(hosts.pointCloud.addedLayers[1].first.get());
  ASSERT_TRUE(b);
  // Stored vertices are relative to the offset: 100-104 = -4 and 200-208 = -8, with z unchanged.
  EXPECT_EQ((*b->getVertices())[0], osg::Vec3(-4, -8, 1));
  EXPECT_EQ((*b->getColors())[0], osg::Vec4ub(0, 0, 0, 255));
  ASSERT_EQ(hosts.model.linesLayers.size(), 1u);
  // The polyline is shifted as well: 110-104 = 6 and 220-208 = 12.
  EXPECT_EQ((*hosts.model.linesLayers[0].second[0].vertices)[0], osg::Vec3(6, 12, 5));
  EXPECT_TRUE(log.contains("INFO - Layer A has 1 points"));
  EXPECT_TRUE(log.contains("INFO - Layer B has 2 points"));
}

TEST_F(DxfReader, StrictGroupPairs) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Eigen::Vector3d> points;  // of the one point layer "P", none: no point layer
  };
  // Group codes are trimmed of blanks, but entity names must match exactly and in capitals. A
  // POINT needs groups 10 and 20, z defaults to 0, and an unparsable coordinate reads as 0.
  const Case cases[] = {
      {"a POINT without group 30 takes z 0 and leaves the next entity whole",
       dxf(kEntities + Groups{{"0", "POINT"}, {"8", "P"}, {"10", "1"}, {"20", "2"}} + point("P", 3, 4, 5) + kEof),
       {{1, 2, 0}, {3, 4, 5}}},
      {"a layer named POINT in the tables starts nothing",
       dxf(Groups{{"0", "SECTION"}, {"2", "TABLES"}, {"0", "LAYER"}, {"2", "POINT"}, {"8", "POINT"}, {"10", "9"},
                  {"20", "9"}, {"30", "9"}} +
           kEntities + point("P", 1, 1, 1) + kEof),
       {{1, 1, 1}}},
      {"lower-case names are not recognised", dxf(kEntities + Groups{{"0", "point"}, {"8", "P"}, {"10", "1"}, {"20", "2"}}),
       {}},
      {"names with blanks are not recognised", dxf(kEntities + Groups{{"0", " POINT"}, {"8", "P"}, {"10", "1"}, {"20", "2"}}),
       {}},
      {"group codes with blanks around them", dxf(Groups{{"  0", "POINT"}, {"  8", "P"}, {" 10 ", "7"}, {" 20", "8"}}),
       {{7, 8, 0}}},
      {"a POINT without group 20 is dropped", dxf(Groups{{"0", "POINT"}, {"8", "P"}, {"10", "1"}, {"30", "2"}}), {}},
      {"the file cut after a code", dxf(Groups{{"0", "POINT"}, {"8", "P"}, {"10", "1"}}) + "20\n", {}},
      {"the file cut after the y value", dxf(Groups{{"0", "POINT"}, {"8", "P"}, {"10", "1"}, {"20", "2"}}) + "30",
       {{1, 2, 0}}},
      {"a malformed coordinate reads as 0", dxf(Groups{{"0", "POINT"}, {"8", "P"}, {"10", "x"}, {"20", "2.5e1"}}),
       {{0, 25, 0}}},
      {"no entities", dxf(Groups{{"0", "SECTION"}, {"2", "HEADER"}, {"0", "ENDSEC"}, {"0", "EOF"}}), {}},
      {"an empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The hosts persist through the loop, so the added layers are cleared for each case; lines
    // must stay empty because no case has a polyline.
    hosts.pointCloud.addedLayers.clear();
    // Every case counts as a successful read, including the empty and cut-off files.
    ASSERT_TRUE(readDxfFile(write("a.dxf", c.text), true));
    EXPECT_TRUE(hosts.model.linesLayers.empty());
    if (c.points.empty()) {
      EXPECT_TRUE(hosts.pointCloud.addedLayers.empty());
      continue;
    }
    ASSERT_EQ(hosts.pointCloud.addedLayers.size(), 1u);
    EXPECT_EQ(hosts.pointCloud.addedLayers[0].first->getName(), "P");
    EXPECT_EQ(pointsOf(0), c.points);
  }
  // Only a missing file makes the read fail.
  EXPECT_FALSE(readDxfFile(path("missing.dxf"), true));
}

}  // namespace

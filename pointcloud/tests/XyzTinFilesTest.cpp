/*
 * Checks the XYZ point and TIN text writers and the XYZ reader against exact file bytes and
 * against the geometry read back. The fixture gives each test a temporary folder, fake hosts that
 * record the world offset the reader sets, and helpers that pull vertices and colours out of the
 * first drawable of a read geode. Writers take either stored float vertices with an offset added
 * or world doubles with the offset subtracted, and every written line ends in CRLF. Reading tests
 * cover separators, headers, colours, skipped lines with their single warning, and the offset
 * chosen for large coordinates.
 */
#include "pointcloud/XyzTinFiles.h"

#include "FakePointCloudHost.h"
#include "core/LogPath.h"
#include "core/SaveOptions.h"
#include "core/testing/FileFailureChecks.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "layers/LayerFileWriters.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudFileWriters.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <gtest/gtest.h>

namespace {

class XyzTinFiles : public TempFolderTest {
 protected:
  // Reads drawable 0 of the geode, which the reader builds as a geometry whose vertex array is a
  // Vec3Array.
  static const osg::Vec3Array* verticesOf(const osg::ref_ptr<osg::Geode>& geode) {
    return static_cast<const osg::Vec3Array*>(geode->getDrawable(0)->asGeometry()->getVertexArray());
  }
  static const osg::Vec4ubArray* colorsOf(const osg::ref_ptr<osg::Geode>& geode) {
    return static_cast<const osg::Vec4ubArray*>(geode->getDrawable(0)->asGeometry()->getColorArray());
  }
  static std::vector<osg::Vec3> points(const osg::ref_ptr<osg::Geode>& geode) {
    return std::vector<osg::Vec3>(verticesOf(geode)->begin(), verticesOf(geode)->end());
  }
  static std::vector<osg::Vec4ub> colors(const osg::ref_ptr<osg::Geode>& geode) {
    const osg::Vec4ubArray* c = colorsOf(geode);
    // Yields an empty vector when the geometry carries no colour array, which is how a read
    // without colours is told apart from one with them.
    return c ? std::vector<osg::Vec4ub>(c->begin(), c->end()) : std::vector<osg::Vec4ub>();
  }
  // Log messages quote paths through quotedPathForLog, so the expected warning texts are built the
  // same way.
  QString quoted(const BPath& p) const { return QString::fromStdString(quotedPathForLog(p)); }

  // Fake hosts that record what the reader hands on, such as each world offset it sets.
  FakeHosts hosts;
  // Backup colour passed to the reader for rows that have no colour of their own.
  const osg::Vec4ub black{0, 0, 0, 255};
};

// The float 0.1f shows its full double expansion in the written text, while 1.5 and -2.25 print
// exactly.
osg::ref_ptr<osg::Vec3Array> twoVertices() {
  osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
  v->push_back({1.5f, -2.25f, 3});
  v->push_back({0.1f, 20, 30});
  return v;
}

// The alpha of 7 is never written, so reading back yields 255 in its place.
osg::ref_ptr<osg::Vec4ubArray> twoColors() {
  osg::ref_ptr<osg::Vec4ubArray> c = new osg::Vec4ubArray;
  c->push_back({255, 128, 0, 7});
  c->push_back({1, 2, 3, 255});
  return c;
}

TEST_F(XyzTinFiles, StoredAndWorldFormsAsWritten) {
  // Stored vertices get this offset added: 1.5 + 500000 gives 500001.5 and 3 + 0.5 gives 3.5;
  // alpha is dropped and the colour bytes follow as integers.
  const Eigen::Vector3d offset(500000, 6000000, 0.5);
  ASSERT_TRUE(writeXyzFile(path("s.xyz"), twoVertices(), twoColors(), &offset, ',', true));
  EXPECT_EQ(readFileText(path("s.xyz")),
            "x,y,z,r,g,b\r\n500001.5,5999997.75,3.5,255,128,0\r\n500000.10000000149,6000020,30.5,1,2,3\r\n");
  // Without offset or colours, 0.1f is printed with enough digits to round-trip as a double, and
  // no header is written when the flag is false.
  ASSERT_TRUE(writeXyzFile(path("n.xyz"), twoVertices(), nullptr, nullptr, '\t', false));
  EXPECT_EQ(readFileText(path("n.xyz")), "1.5\t-2.25\t3\r\n0.100000001490116119\t20\t30\r\n");

  // World points have the offset subtracted and are written with three decimals: 6000002.0004 -
  // 6000000 gives 2.000 and -1 - 0.5 gives -1.500.
  const std::vector<Eigen::Vector3d> world{{500001.25, 6000002.0004, -1}, {3, 4, 5}};
  ASSERT_TRUE(writeXyzFile(path("w.xyz"), world, twoColors(), &offset, ' ', true));
  EXPECT_EQ(readFileText(path("w.xyz")), "x y z r g b\r\n1.250 2.000 -1.500 255 128 0\r\n"
                                         "-499997.000 -5999996.000 4.500 1 2 3\r\n");
  ASSERT_TRUE(writeXyzFile(path("w2.xyz"), world, nullptr, nullptr, ',', false));
  EXPECT_EQ(readFileText(path("w2.xyz")), "500001.250,6000002.000,-1.000\r\n3.000,4.000,5.000\r\n");

  // Null vertices make the writer fail without leaving a file behind.
  EXPECT_FALSE(writeXyzFile(path("none.xyz"), nullptr, nullptr, nullptr, ',', true));
  EXPECT_FALSE(std::filesystem::exists(path("none.xyz")));
}

TEST_F(XyzTinFiles, WrittenWithHeaderAndColoursReadsBack) {
  ASSERT_TRUE(writeXyzFile(path("c.xyzrgb"), twoVertices(), twoColors(), nullptr, ',', true));
  // Read back with a black backup and no offset; the written header row is recognised, not counted
  // as skipped.
  osg::ref_ptr<osg::Geode> geode = readXyzGeode(path("c.xyzrgb"), false, &black, false);
  ASSERT_NE(geode, nullptr);
  const osg::ref_ptr<osg::Vec3Array> written = twoVertices();
  EXPECT_EQ(points(geode), std::vector<osg::Vec3>(written->begin(), written->end()));
  EXPECT_EQ(colors(geode), (std::vector<osg::Vec4ub>{{255, 128, 0, 255}, {1, 2, 3, 255}}));
  // Points are drawn through an index list 0..n-1 in GL_POINTS mode.
  const auto* indices = static_cast<const osg::DrawElementsUInt*>(geode->getDrawable(0)->asGeometry()->getPrimitiveSet(0));
  EXPECT_EQ(indices->getMode(), GLenum(GL_POINTS));
  EXPECT_EQ(std::vector<unsigned>(indices->begin(), indices->end()), (std::vector<unsigned>{0, 1}));
}

TEST_F(XyzTinFiles, ReadingLinesAsMended) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<osg::Vec3> points;
    std::vector<osg::Vec4ub> colors;  // with the backup colour black
    // Number of lines reported in the single skip warning; zero means no warning at all.
    int skipped;
  };
  // Fields may be split by commas, spaces, tabs or a mix; a colour row written with fractions is
  // scaled by 255, so 0.5 becomes 127, while integer values pass through. An x,y,z header on the
  // first line is passed over without counting, but a foreign header, a later x,y,z row, rows
  // under three numbers and a leading empty field each count as skipped.
  const Case cases[] = {
      {"separators", "1,2,3\n4 5 6\n7\t8\t9\n10  11,\t12\n", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}, {}, 0},
      {"line ends", "1 2 3\r\n4 5 6\r7 8 9\n\r10 11 12", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}, {}, 0},
      {"indented", "  1 2 3\n\t4 5 6\n", {{1, 2, 3}, {4, 5, 6}}, {}, 0},
      {"comments", "# x y z\n\n1 2 3\n", {{1, 2, 3}}, {}, 0},
      {"colours", "0 0 0 1.0 0.5 0\n0 0 1 255 128 0\n0 0 2 1 0 0\n",
       {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, {{255, 127, 0, 255}, {255, 128, 0, 255}, {1, 0, 0, 255}}, 0},
      {"colours stay with their rows", "0 0 0\n0 0 1 9 8 7\n0 0 2\n",
       {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, {{0, 0, 0, 255}, {9, 8, 7, 255}, {0, 0, 0, 255}}, 0},
      {"header", "X,Y,Z,R,G,B\n1,2,3,4,5,6\n", {{1, 2, 3}}, {{4, 5, 6, 255}}, 0},
      {"one or two tokens", "1\n1 2\n3 4 5\n", {{3, 4, 5}}, {}, 2},
      {"letters", "a b c\n1 2 3\n1 2 z\n", {{1, 2, 3}}, {}, 2},
      {"foreign header", "Easting,Northing,Height\n1,2,3\n", {{1, 2, 3}}, {}, 1},
      {"second x,y,z row", "1,2,3\nx,y,z\n4,5,6\n", {{1, 2, 3}, {4, 5, 6}}, {}, 1},
      {"last line cut short", "1 2 3\n4 5", {{1, 2, 3}}, {}, 1},
      {"leading comma", ",1,2,3\n4,5,6\n", {{4, 5, 6}}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites the same file, and a fresh log capture keeps warnings of earlier cases
    // out.
    const BPath file = write("r.xyz", c.text);
    LogCapture log;
    osg::ref_ptr<osg::Geode> geode = readXyzGeode(file, false, &black, false);
    ASSERT_NE(geode, nullptr);
    EXPECT_EQ(points(geode), c.points);
    std::vector<osg::Vec4ub> expectedColors = c.colors;
    // Cases listing no colours expect every point to take the black backup.
    if (expectedColors.empty()) expectedColors.assign(c.points.size(), black);
    EXPECT_EQ(colors(geode), expectedColors);
    const QString warning =
        "WARN - Skipped " + QString::number(c.skipped) + " lines of " + quoted(file) + " without a point";
    // All skipped lines are summed into one warning rather than one per line.
    EXPECT_EQ(log.contains(warning), c.skipped > 0);
    EXPECT_EQ(log.lines().filter("WARN").size(), c.skipped > 0 ? 1 : 0);
  }
}

TEST_F(XyzTinFiles, ColoursOnlyWhenEveryPointHasOneOrABackupIsGiven) {
  // One row has a colour and one does not; with no backup the reader drops colours entirely rather
  // than mixing.
  const BPath file = write("p.xyz", "0 0 0 1 2 3\n1 1 1\n");
  EXPECT_TRUE(colors(readXyzGeode(file, false, nullptr, false)).empty());
  const BPath all = write("a.xyz", "0 0 0 1 2 3\n1 1 1 4 5 6\n");
  EXPECT_EQ(colors(readXyzGeode(all, false, nullptr, false)).size(), 2u);
}

TEST_F(XyzTinFiles, TheWorldOffset) {
  const BPath file = write("o.xyz", "500000 6000000 10\n500002 6000004 20\n");
  // Asking for the world offset moves points near the origin: the offset is the middle of the x
  // and y range with z left at 0, so (500000 + 500002) / 2 = 500001 and 500000 becomes -1.
  osg::ref_ptr<osg::Geode> geode = readXyzGeode(file, true, &black, true);
  ASSERT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
  EXPECT_EQ(hosts.model.offset, Eigen::Vector3d(500001, 6000002, 0));
  EXPECT_EQ(points(geode), (std::vector<osg::Vec3>{{-1, -2, 10}, {1, 2, 20}}));
  // Without the offset request the coordinates stay as read.
  EXPECT_EQ(points(readXyzGeode(file, false, &black, false))[0], osg::Vec3(500000, 6000000, 10));

  hosts.pointCloud.offsetsSet.clear();
  // Files with no points, empty or holding only a header, still give a geode but set no offset.
  for (const char* text : {"", "x,y,z\n", "Easting,Northing,Height\n"}) {
    SCOPED_TRACE(text);
    LogCapture quiet;
    osg::ref_ptr<osg::Geode> empty = readXyzGeode(write("e.xyz", text), true, &black, true);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(points(empty).empty());
    EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());
  }
}

TEST_F(XyzTinFiles, ReaderLogsAndRefuses) {
  LogCapture log;
  // A missing file gives null after logging both the loading attempt and the open error.
  EXPECT_EQ(readXyzGeode(path("missing.xyz"), false, &black, true), nullptr);
  EXPECT_TRUE(log.contains("INFO - Loading " + quoted(path("missing.xyz"))));
  EXPECT_TRUE(log.contains("ERROR - Can not open " + quoted(path("missing.xyz"))));
  // The shared check is handed the reader as a callable that reports whether a geode came back.
  expectReadersRefuseAPipe(
      {{"readXyzGeode", [&](const BPath& p) { return readXyzGeode(p, false, &black, true) != nullptr; }}},
      path("pipe"));
}

TEST_F(XyzTinFiles, TinMatchesTheGoldenFile) {
  osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
  osg::ref_ptr<osg::Vec3Array> vertices = twoVertices();
  vertices->push_back({7, 8, 9});
  // Seven indices form two whole triangles and the seventh is left out of the count; indices are
  // written 1-based, so 0 1 2 becomes 1 2 3.
  for (unsigned i : {0u, 1u, 2u, 2u, 1u, 0u, 1u}) triangles->push_back(i);
  const Eigen::Vector3d offset(100, 200, 0);
  LogCapture log;
  // The offset is added to each vertex: 1.5 + 100 gives 101.5 and -2.25 + 200 gives 197.75.
  ASSERT_TRUE(writeTinFile(path("m.tin"), vertices, triangles, &offset));
  EXPECT_TRUE(log.contains("INFO - Saving tin: " + quoted(path("m.tin"))));
  EXPECT_EQ(readFileText(path("m.tin")),
            "TIN\r\nBEGT\r\nVERT 3\r\n101.5 197.75 3\r\n100.100000001490116 220 30\r\n107 208 9\r\n"
            "TRI 2\r\n1 2 3\r\n3 2 1\r\nENDT\r\n");
  // Without triangles the vertices are still written and the section reads TRI 0.
  ASSERT_TRUE(writeTinFile(path("p.tin"), vertices, nullptr, nullptr));
  EXPECT_EQ(readFileText(path("p.tin")),
            "TIN\r\nBEGT\r\nVERT 3\r\n1.5 -2.25 3\r\n0.100000001490116119 20 30\r\n7 8 9\r\nTRI 0\r\nENDT\r\n");
  // Null vertices make the TIN writer fail.
  EXPECT_FALSE(writeTinFile(path("none.tin"), nullptr, nullptr, nullptr));
}

TEST_F(XyzTinFiles, WritersKeepTheOldFileOnAFullDisk) {
  const std::vector<Eigen::Vector3d> world{{1, 2, 3}};
  // Each writer runs through the shared full-disk check, covering both forms of writeXyzFile.
  expectWritersFailOnAFullDisk(
      {{"writeXyzFile stored", [](const BPath& p) { return writeXyzFile(p, twoVertices(), nullptr, nullptr, ',', true); }},
       {"writeXyzFile world", [&](const BPath& p) { return writeXyzFile(p, world, nullptr, nullptr, ',', true); }},
       {"writeTinFile", [](const BPath& p) { return writeTinFile(p, twoVertices(), nullptr, nullptr); }}},
      path("target"));
}

TEST_F(XyzTinFiles, LayerSavesGoThroughTheRegisteredWriters) {
  // Registration routes the layer's saveAs and savePly calls to these writers; it is undone at the
  // end of the test.
  registerPointCloudFileWriters();
  LayerPointCloud layer(true, false, false, true);
  layer.setVertices(twoVertices(), osg::Vec4ub(9, 8, 7, 255));
  // The offset (1,1,1) is added on save, so 1.5 becomes 2.5 and -2.25 becomes -1.25.
  ASSERT_TRUE(layer.saveAs(path("l.tin"), ".tin", Eigen::Vector3d(1, 1, 1)));
  EXPECT_EQ(readFileText(path("l.tin")).substr(0, 32), "TIN\r\nBEGT\r\nVERT 2\r\n2.5 -1.25 4\r\n");
  ASSERT_TRUE(layer.saveAs(path("l.xyzrgb"), ".xyzrgb", Eigen::Vector3d::Zero()));
  // The layer's single colour 9,8,7 is written on every row, with a header and commas.
  EXPECT_EQ(readFileText(path("l.xyzrgb")).substr(0, 32), "x,y,z,r,g,b\r\n1.5,-2.25,3,9,8,7\r\n");
  ASSERT_TRUE(layer.savePly(path("l.ply"), nullptr));
  EXPECT_EQ(readFileText(path("l.ply")).substr(0, 5), "ply\r\n");
  SaveOptions options;
  options.color = true;
  ASSERT_TRUE(layer.savePly(path("o.ply"), options));
  // With colour options set, the PLY header carries a units comment.
  EXPECT_NE(readFileText(path("o.ply")).find("comment units Meters Meters Meters"), std::string::npos);
  // Clears the registered writers so later tests start without them.
  setLayerFileWriters(nullptr);
}

}  // namespace

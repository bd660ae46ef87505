// Points with a "nan" or "inf" coordinate in every point format: left out
// with one WARN giving their count, so that the world offset set from the
// file stays finite and so does every vertex.

#include "PlyBytes.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/CsvPointImport.h"
#include "pointcloud/DxfReader.h"
#include "pointcloud/ImportCsvRequest.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/LayerPointCloudDouble.h"
#include "pointcloud/ObjFiles.h"
#include "pointcloud/PlyFiles.h"
#include "pointcloud/XyzTinFiles.h"
#include "pointcloud/tests/FakePointCloudHost.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// What a reader gave: world positions (layer coordinates plus the world
// offset) and the triangle corners, when the format has faces.
struct ReadBack {
  // False when the reader gave nothing, so the case's first ASSERT stops before any empty vectors
  // are compared.
  bool ok = false;
  // Each entry is a layer vertex plus the model offset, or the vertex alone when no offset was
  // set.
  std::vector<Eigen::Vector3d> world;
  std::vector<unsigned> triangles;
};

// One fixture serves every row of the case table, so the host state it holds carries over between
// rows unless the loop resets it.
class NonFinitePoints : public TempFolderTest {
 public:  // the readers of the case table use them
  // Reads only drawable 0 and expects its vertex array to be a Vec3Array; a null geode gives a
  // ReadBack with ok false. Only DrawElementsUInt sets in GL_TRIANGLES mode add corners, and the
  // others are passed over.
  ReadBack fromGeode(const osg::ref_ptr<osg::Geode>& geode) const {
    ReadBack back;
    if (!geode) return back;
    back.ok = true;
    const osg::Geometry* geometry = geode->getDrawable(0)->asGeometry();
    const auto* vertices = static_cast<const osg::Vec3Array*>(geometry->getVertexArray());
    // The offset is the one the reader has just set on the model. For the xyz row it is (102, 201,
    // 0), so a layer vertex (-2, -1, 5) reads back as (100, 200, 5).
    const Eigen::Vector3d offset = hosts.model.offsetSet ? hosts.model.offset : Eigen::Vector3d::Zero();
    for (const osg::Vec3& v : *vertices) back.world.push_back(Eigen::Vector3d(v.x(), v.y(), v.z()) + offset);
    for (unsigned i = 0; i < geometry->getNumPrimitiveSets(); ++i) {
      const auto* set = dynamic_cast<const osg::DrawElementsUInt*>(geometry->getPrimitiveSet(i));
      if (set && set->getMode() == GL_TRIANGLES) back.triangles.insert(back.triangles.end(), set->begin(), set->end());
    }
    return back;
  }

  FakeHosts hosts;
  ScriptedPromptService prompts;
};

// Four coloured vertices, the second with a NaN x. The first face uses vertices 0, 2 and 3; the
// second uses the NaN vertex, so only the first should survive, renumbered 0, 1, 2.
std::string plyBinaryWithNaN() {
  const std::string header =
      "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
      "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
      "element face 2\nproperty list uchar int vertex_indices\nend_header\n";
  PlyBytes data(false);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float points[4][3] = {{1, 2, 3}, {nan, 0, 0}, {5, 6, 7}, {9, 10, 11}};
  // The put order must follow the header's property order: three floats and then three uchar
  // colour values per vertex.
  for (const auto& p : points) data.put<float>(p[0]).put<float>(p[1]).put<float>(p[2]).put<uint8_t>(7).put<uint8_t>(8).put<uint8_t>(9);
  // Each face is a uchar count of 3 followed by three int32 indices, matching "property list uchar
  // int".
  data.put<uint8_t>(3).put<int32_t>(0).put<int32_t>(2).put<int32_t>(3);
  data.put<uint8_t>(3).put<int32_t>(0).put<int32_t>(1).put<int32_t>(2);
  return header + data.bytes;
}

TEST_F(NonFinitePoints, EveryFormatSkipsThemWithOneWarning) {
  const osg::Vec4ub black(0, 0, 0, 255);
  struct Case {
    const char* format;
    std::string fileName;
    std::string text;
    std::function<ReadBack(NonFinitePoints&, const BPath&)> read;
    std::vector<Eigen::Vector3d> expected;  // world positions kept, in order
    std::vector<unsigned> triangles;
    std::string warning;  // the one WARN line's beginning after "WARN - "
  };
  // Wraps a file-to-Geode reader in the Case signature and sends its Geode through fromGeode. It
  // captures the function by value, so the returned lambda outlives the argument.
  const auto geodeReader = [](std::function<osg::ref_ptr<osg::Geode>(const BPath&)> read) {
    return [read](NonFinitePoints& test, const BPath& file) { return test.fromGeode(read(file)); };
  };
  // Mean (102, 201, 6): the offset these rows expect is (102, 201, 0).
  const std::vector<Eigen::Vector3d> twoPoints{{100, 200, 5}, {104, 202, 7}};
  // Mean (102, 202, 13/3): the offset expected is (102, 202, 0).
  const std::vector<Eigen::Vector3d> threeVertices{{100, 200, 5}, {104, 202, 7}, {102, 204, 1}};
  // The xyz row has four non-finite lines, and the "1e999" line, which overflows a double, is
  // counted among them. In the ASCII PLY row, vertices 1 and 4 fail; face 0 2 3 becomes 0 1 2, and
  // the faces touching vertex 1 or 4 go. In the OBJ row, the 1-based face 1 3 4 becomes 0 1 2.
  const Case cases[] = {
      {"xyz",
       "points.xyz",
       "nan 1 2\n100 200 5\ninf,3,4\n104 202 7\n1e999 0 0\n5 -inf 0\n",
       geodeReader([&black](const BPath& file) { return readXyzGeode(file, true, &black, true); }),
       twoPoints,
       {},
       "Skipped 4 points of "},
      {"ascii ply",
       "mesh.ply",
       "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\nproperty float z\n"
       "element face 3\nproperty list uchar int vertex_indices\nend_header\n"
       "100 200 5\nnan 0 0\n104 202 7\n102 204 1\n0 -inf 0\n3 0 2 3\n3 0 1 2\n3 2 3 4\n",
       geodeReader([&black](const BPath& file) { return readPlyGeode(file, true, &black, true, nullptr); }),
       threeVertices,
       {0, 1, 2},
       "Skipped 2 vertices of "},
      {"obj",
       "mesh.obj",
       "v 100 200 5\nv nan 0 0\nv 104 202 7\nv 102 204 1\nf 1 3 4\nf 1 2 3\n",
       geodeReader([](const BPath& file) { return readObjGeode(file, true); }),
       threeVertices,
       {0, 1, 2},
       "Skipped 1 vertices of "},
      {"dxf",
       "points.dxf",
       "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\nP\n10\n100\n20\n200\n30\n5\n0\nPOINT\n8\nP\n10\nnan\n20\n1\n30\n2\n"
       "0\nPOINT\n8\nP\n10\n104\n20\n202\n30\n7\n0\nPOINT\n8\nP\n10\n3\n20\n4\n30\ninf\n0\nENDSEC\n0\nEOF\n",
       [](NonFinitePoints& test, const BPath& file) {
         ReadBack back;
         // Passes only when the DXF reader succeeds and adds exactly one layer to the fake host.
         back.ok = readDxfFile(file, true) && test.hosts.pointCloud.addedLayers.size() == 1;
         const auto* layer = back.ok ? dynamic_cast<const LayerPointCloudDouble*>(
                                           test.hosts.pointCloud.addedLayers[0].first.get())
                                     : nullptr;
         // Also fails when that layer is not a LayerPointCloudDouble.
         back.ok = layer != nullptr;
         if (layer) layer->getWorldVertices(back.world);
         return back;
       },
       twoPoints,
       {},
       "Skipped 2 points of "},
      {"csv",
       "points.csv",
       "x,y,z\nnan,1,2\n100,200,5\n3,inf,4\n104,202,7\n",
       [](NonFinitePoints& test, const BPath& file) {
         // The answer must be registered before loadCsvPointLayer runs, since the loader asks for
         // the CSV settings during the call. It takes the first line as a header and reads x, y
         // and z from columns 0, 1 and 2.
         test.prompts.answerDialog<ImportCsvRequest>([](ImportCsvRequest& request) {
           request.values.hasHeader = true;
           request.values.xColumn = 0;
           request.values.yColumn = 1;
           request.values.zColumn = 2;
           return true;
         });
         ReadBack back;
         const std::shared_ptr<LayerPointCloud> layer = loadCsvPointLayer(file, true, true);
         back.ok = layer != nullptr;
         if (layer) layer->getWorldVertices(back.world);
         return back;
       },
       twoPoints,
       {},
       "Skipped 2 points of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // A plain reference to the fixture, handed to each row's read function.
    NonFinitePoints& test = *this;
    // Resets the fake hosts so the offset and layer lists hold only this row's values. Otherwise
    // the size checks below would count entries from earlier rows.
    hosts.model.offsetSet = false;
    hosts.model.offset = Eigen::Vector3d::Zero();
    hosts.pointCloud.offsetsSet.clear();
    hosts.pointCloud.addedLayers.clear();
    const BPath file = write(c.fileName, c.text);
    // Made fresh for each row, so the WARN count covers this row's read only.
    LogCapture log;
    const ReadBack back = c.read(test, file);
    ASSERT_TRUE(back.ok);

    // The offset is the mean of the points kept.
    ASSERT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3d& p : c.expected) mean += p;
    // Every row keeps two or three points, so the division never meets zero.
    mean /= double(c.expected.size());
    EXPECT_TRUE(hosts.pointCloud.offsetsSet[0].allFinite());
    // Only x and y of the mean are compared; the offset's z is expected to be zero.
    EXPECT_NEAR((hosts.pointCloud.offsetsSet[0] - Eigen::Vector3d(mean.x(), mean.y(), 0)).norm(), 0, 1e-9);

    ASSERT_EQ(back.world.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_NEAR((back.world[i] - c.expected[i]).norm(), 0, 1e-4) << "point " << i;
    EXPECT_EQ(back.triangles, c.triangles);

    // The full expected line: the row's prefix, the quoted file path and the fixed ending.
    const QString warning = "WARN - " + QString::fromStdString(c.warning) + "\"" +
                            QString::fromStdString(file.string()) + "\" with a coordinate that is not a finite number";
    int warnings = 0;
    // Counts every line with "WARN - ", so a second warning of any kind fails the row.
    for (const QString& line : log.lines()) warnings += line.contains("WARN - ") ? 1 : 0;
    EXPECT_EQ(warnings, 1) << log.lines().join("\n").toStdString();
    EXPECT_TRUE(log.containsPart(warning)) << log.lines().join("\n").toStdString();
  }
}

// Binary PLY floats may hold a NaN too: the vertex goes with its colour and
// the faces on it, the rest stay together.
TEST_F(NonFinitePoints, BinaryPlyVerticesGoWithTheirColoursAndFaces) {
  const BPath file = write("binary.ply", plyBinaryWithNaN());
  LogCapture log;
  // Vertex colours are read here, which the colour-count check below depends on.
  const osg::ref_ptr<osg::Geode> geode = readPlyGeode(file, false, nullptr, false, nullptr);
  ASSERT_NE(geode, nullptr);
  const ReadBack back = fromGeode(geode);
  ASSERT_EQ(back.world.size(), 3u);
  // The NaN vertex is gone, so slot 1 holds the file's third vertex.
  EXPECT_EQ(back.world[1], Eigen::Vector3d(5, 6, 7));
  // Face 0 2 3 renumbered; face 0 1 2, which used the NaN vertex, is gone.
  EXPECT_EQ(back.triangles, (std::vector<unsigned>{0, 1, 2}));
  const auto* colors = static_cast<const osg::Vec4ubArray*>(geode->getDrawable(0)->asGeometry()->getColorArray());
  ASSERT_NE(colors, nullptr);
  // One colour per kept vertex: the dropped vertex's colour goes with it.
  EXPECT_EQ(colors->size(), 3u);
  EXPECT_TRUE(log.containsPart("WARN - Skipped 1 vertices of \"" + QString::fromStdString(file.string()) +
                               "\" with a coordinate that is not a finite number, and 1 faces using them"));
}

// An offset comment of NaNs would become the world offset: it is ignored.
TEST_F(NonFinitePoints, APlyOffsetCommentThatIsNotFiniteIsIgnored) {
  // Starts from a known value, to show that a refused comment leaves it untouched.
  Eigen::Vector3d offset(1, 2, 3);
  LogCapture log;
  EXPECT_FALSE(readPlyOffsetComment({"comment offset nan 0 0"}, offset));
  EXPECT_EQ(offset, Eigen::Vector3d(1, 2, 3));
  EXPECT_TRUE(log.containsPart("WARN - Ignored the PLY offset comment"));
  // A non-finite comment is passed over, and the finite comment after it is taken.
  EXPECT_TRUE(readPlyOffsetComment({"comment offset inf 0 0", "comment offset 5 6 7"}, offset));
  EXPECT_EQ(offset, Eigen::Vector3d(5, 6, 7));
}

}  // namespace

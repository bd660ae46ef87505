/*
 * Drives the PLY readers and writers end to end through files in a temporary folder. writePlyFile,
 * writePlyFileWithUnits and savePlyWithOptions write files; readPlyGeode and
 * LayerPointCloud::loadPlyFile read them back. readPlyOffsetComment parses offset comments. The
 * fixture's hosts hold the model offset that reads and writes are checked against, and
 * hosts.pointCloud.offsetsSet shows whether a read set a new world offset. LogCapture records log
 * lines so refusals and warnings can be matched by exact text.
 */
#include "pointcloud/PlyFiles.h"

#include "FakePointCloudHost.h"
#include "PlyBadFiles.h"
#include "PlyBytes.h"
#include "core/LogPath.h"
#include "core/SaveOptions.h"
#include "core/testing/FileFailureChecks.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "georef/CoordinateFrameFactory.h"
#include "pointcloud/LayerPointCloud.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <gtest/gtest.h>

namespace {

// TempFolderTest supplies path, write and readFileText. The helpers below take the geode's first
// drawable as the point-cloud geometry.
class PlyFiles : public TempFolderTest {
 protected:
  // Returns null for a null geode, but verticesOf and colorsOf call through the result unchecked,
  // so they need a non-null geode.
  static osg::Geometry* geometryOf(const osg::ref_ptr<osg::Geode>& geode) {
    return geode ? geode->getDrawable(0)->asGeometry() : nullptr;
  }
  static const osg::Vec3Array* verticesOf(const osg::ref_ptr<osg::Geode>& geode) {
    return static_cast<const osg::Vec3Array*>(geometryOf(geode)->getVertexArray());
  }
  // Yields null when the geometry has no colour array, which the colour test relies on when no
  // backup colour is given.
  static const osg::Vec4ubArray* colorsOf(const osg::ref_ptr<osg::Geode>& geode) {
    return static_cast<const osg::Vec4ubArray*>(geometryOf(geode)->getColorArray());
  }
  // Log lines name files through quotedPathForLog, so expected texts build the path the same way
  // to match exactly.
  QString quoted(const BPath& p) const { return QString::fromStdString(quotedPathForLog(p)); }

  FakeHosts hosts;
};

// Every value is exact in float (1.5, -2.25, 0.25, -0.5 and whole numbers), so round trips can
// compare with equality.
osg::ref_ptr<osg::Vec3Array> threeVertices() {
  osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
  v->push_back({1.5f, -2.25f, 3});
  v->push_back({10, 20, 30});
  v->push_back({-0.5f, 0.25f, 100});
  return v;
}

// Positions are written under one world offset and read under another, so the reader must shift
// each point by written minus reading. For the first vertex: x 1.5 + 500000.5 - 500010 = -8, y
// -2.25 + 6000000.25 - 5999990 = 8, z 3 + 10 = 13.
TEST_F(PlyFiles, BinaryFileReadUnderAnotherWorldOffset) {
  const Eigen::Vector3d written(500000.5, 6000000.25, 10), reading(500010, 5999990, 0);
  hosts.model.setOffset(written);
  osg::ref_ptr<osg::Vec3Array> vertices = threeVertices();
  ASSERT_TRUE(writePlyFile(path("w.ply"), true, vertices, nullptr, nullptr, nullptr));
  hosts.model.setOffset(reading);
  osg::ref_ptr<osg::Geode> geode = readPlyGeode(path("w.ply"), false, nullptr, true, nullptr);
  ASSERT_NE(geode, nullptr);
  const osg::Vec3Array* read = verticesOf(geode);
  ASSERT_EQ(read->size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Eigen::Vector3d stored((*vertices)[i].x(), (*vertices)[i].y(), (*vertices)[i].z());
    const Eigen::Vector3d expected = stored + written - reading;
    EXPECT_NEAR((*read)[i].x(), expected.x(), 1e-3);
    EXPECT_NEAR((*read)[i].y(), expected.y(), 1e-3);
    EXPECT_NEAR((*read)[i].z(), expected.z(), 1e-3);
  }
  // With calcGlobalOffset false the read neither changes the model offset nor records a new one.
  EXPECT_EQ(hosts.model.offset, reading);
  EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());
}

// The offset comment carries the offset the writer is given, the world
// offset when none: the file gives the stored positions plus it.
TEST_F(PlyFiles, OffsetCommentOfTheWriter) {
  const Eigen::Vector3d world(500000.5, 6000000.25, 10), zero(0, 0, 0), other(-20, 30, 0.5);
  struct Case {
    const char* name;
    const Eigen::Vector3d* offset;
    Eigen::Vector3d gives;
  };
  // Near 500000 floats are spaced 1/32 apart and near 6000000 they are spaced 0.5 apart, which is
  // why the x and y checks below allow 0.1 and 0.5.
  const Case cases[] = {{"none: the world offset", nullptr, world}, {"zero", &zero, zero}, {"another", &other, other}};
  osg::ref_ptr<osg::Vec3Array> vertices = threeVertices();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The world offset is set before each write, since the null case must pick it up. Reading
    // under a zero offset then yields stored plus the offset from the comment.
    hosts.model.setOffset(world);
    ASSERT_TRUE(writePlyFile(path("o.ply"), true, vertices, nullptr, nullptr, nullptr, c.offset));
    hosts.model.setOffset(zero);
    osg::ref_ptr<osg::Geode> geode = readPlyGeode(path("o.ply"), false, nullptr, true, nullptr);
    ASSERT_NE(geode, nullptr);
    const osg::Vec3Array* read = verticesOf(geode);
    ASSERT_EQ(read->size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const Eigen::Vector3d stored((*vertices)[i].x(), (*vertices)[i].y(), (*vertices)[i].z());
      const Eigen::Vector3d expected = stored + c.gives;
      EXPECT_NEAR((*read)[i].x(), expected.x(), 0.1);
      EXPECT_NEAR((*read)[i].y(), expected.y(), 0.5);
      EXPECT_NEAR((*read)[i].z(), expected.z(), 1e-3);
    }
  }
}

// Two ascii points with large world coordinates, used by several tests; their x and y centre is
// (500001.125, 6000002.5).
const char* const kAsciiCloud =
    "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\nend_header\n"
    "500000.125 6000000.5 10\n500002.125 6000004.5 20\n";

TEST_F(PlyFiles, AsciiCoordinatesAndTheWorldOffset) {
  const BPath file = write("a.ply", kAsciiCloud);
  {
    SCOPED_TRACE("calcGlobalOffset and applyGlobalOffset");
    // calcGlobalOffset centres the model offset on the points in x and y but keeps z at 0. The
    // vertices become (-1, -2, 10) and (1, 2, 20), relative to that centre.
    osg::ref_ptr<osg::Geode> geode = readPlyGeode(file, true, nullptr, true, nullptr);
    ASSERT_NE(geode, nullptr);
    ASSERT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
    EXPECT_EQ(hosts.model.offset, Eigen::Vector3d(500001.125, 6000002.5, 0));
    EXPECT_EQ((*verticesOf(geode))[0], osg::Vec3(-1, -2, 10));
    EXPECT_EQ((*verticesOf(geode))[1], osg::Vec3(1, 2, 20));
  }
  {
    SCOPED_TRACE("applyGlobalOffset false, no extra offset");
    // Without applying the offset, the raw ascii values are only rounded to float.
    osg::ref_ptr<osg::Geode> geode = readPlyGeode(file, false, nullptr, false, nullptr);
    EXPECT_EQ((*verticesOf(geode))[1], osg::Vec3(float(500002.125), float(6000004.5), 20));
  }
  {
    SCOPED_TRACE("extra offset");
    const Eigen::Vector3d extra(-500000, -6000000, 1);
    // The extra offset is added to each point: 500000.125 - 500000 = 0.125, 6000000.5 - 6000000 =
    // 0.5, and 10 + 1 = 11.
    osg::ref_ptr<osg::Geode> geode = readPlyGeode(file, false, nullptr, false, &extra);
    EXPECT_EQ((*verticesOf(geode))[0], osg::Vec3(0.125f, 0.5f, 11));
  }
  EXPECT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
}

// The binary file has no offset comment, so it is read relative to zero and shifted by the model
// offset: 1 - 100 = -99, 2 - 200 = -198. Both the apply flag and the extra offset leave this
// result unchanged.
TEST_F(PlyFiles, BinaryFloatsIgnoreApplyGlobalOffsetAndExtraOffset) {
  PlyBytes b(false);
  b.put<float>(1).put<float>(2).put<float>(3);
  const BPath file = write("b.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\n"
                                    "property float y\nproperty float z\nend_header\n" + b.bytes);
  hosts.model.setOffset({100, 200, 0});
  const Eigen::Vector3d extra(5, 5, 5);
  for (bool apply : {false, true}) {
    osg::ref_ptr<osg::Geode> geode = readPlyGeode(file, false, nullptr, apply, &extra);
    EXPECT_EQ((*verticesOf(geode))[0], osg::Vec3(-99, -198, 3));
  }
  // With calcGlobalOffset the model offset ends at zero and the vertex comes back exactly as
  // stored.
  osg::ref_ptr<osg::Geode> calc = readPlyGeode(file, true, nullptr, true, &extra);
  EXPECT_EQ((*verticesOf(calc))[0], osg::Vec3(1, 2, 3));
  EXPECT_EQ(hosts.model.offset, Eigen::Vector3d::Zero());
}

// Little-endian vertex records of the common layouts are decoded straight
// from the file; their big-endian twins take the column path. Both must give
// the same arrays, and a file too short for its records a refusal.
TEST_F(PlyFiles, BinaryVertexRecordsReadAlikeInBothByteOrders) {
  struct Property {
    const char* type;
    const char* name;
  };
  struct Case {
    const char* name;
    std::vector<Property> properties;
  };
  const Case cases[] = {
      {"position only", {{"float", "x"}, {"float", "y"}, {"float", "z"}}},
      {"colours, normals and a property passed over",
       {{"float", "x"}, {"float", "y"}, {"float", "z"}, {"float", "intensity"}, {"uchar", "red"},
        {"uchar", "green"}, {"uchar", "blue"}, {"float", "nx"}, {"float", "ny"}, {"float", "nz"}}},
      {"float colours", {{"float", "x"}, {"float", "y"}, {"float", "z"}, {"float", "red"}, {"float", "green"},
                         {"float", "blue"}}},
      {"diffuse colours", {{"float", "x"}, {"float", "y"}, {"float", "z"}, {"uchar", "diffuse_red"},
                           {"uchar", "diffuse_green"}, {"uchar", "diffuse_blue"}}},
  };
  // The file comment says (1000, 2000, 0) and the model says (100, 200, 0), so each point shifts
  // by (900, 1800, 0). Vertex 1 stores (-0.5, -0.25, 0), which the check below expects as (899.5,
  // 1799.75, 0).
  hosts.model.setOffset({100, 200, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<osg::ref_ptr<osg::Geode>> geodes;
    for (bool bigEndian : {false, true}) {
      std::string header = std::string("ply\nformat ") + (bigEndian ? "binary_big_endian" : "binary_little_endian") +
                           " 1.0\ncomment offset 1000 2000 0\nelement vertex 3\n";
      for (const Property& p : c.properties) header += std::string("property ") + p.type + " " + p.name + "\n";
      header += "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
      PlyBytes data(bigEndian);
      // Each value depends on both the vertex and the property index, so a swapped or skipped
      // column would change the arrays. uchar values stay at or below 40*2 + 7*9 = 143. The float
      // values are exact quarter steps.
      for (int v = 0; v < 3; ++v)
        for (size_t k = 0; k < c.properties.size(); ++k) {
          if (std::string(c.properties[k].type) == "uchar")
            data.put<uint8_t>(uint8_t(40 * v + 7 * k));
          else
            data.put<float>(0.5f * float(v) + 0.25f * float(k) - 1.0f);
        }
      // One face record: a uchar count of 3, then indices 0, 1, 2 as int32.
      data.put<uint8_t>(3).put<int32_t>(0).put<int32_t>(1).put<int32_t>(2);
      const BPath file = write(bigEndian ? "big.ply" : "little.ply", header + data.bytes);
      geodes.push_back(readPlyGeode(file, false, nullptr, true, nullptr));
      ASSERT_NE(geodes.back(), nullptr);

      // Ten bytes is less than one vertex record (three floats already take 12), so both byte
      // orders must refuse the file with a "Reading" error.
      LogCapture log;
      const BPath shortFile = write("short.ply", header + data.bytes.substr(0, 10));
      EXPECT_EQ(readPlyGeode(shortFile, false, nullptr, true, nullptr), nullptr);
      EXPECT_TRUE(log.containsPart("ERROR - Reading " + quoted(shortFile)));
    }
    // geodes[0] is the little-endian read and geodes[1] the big-endian one, following the order of
    // the loop.
    const osg::Geometry& little = *geometryOf(geodes[0]);
    const osg::Geometry& big = *geometryOf(geodes[1]);
    const auto& vertices = *static_cast<const osg::Vec3Array*>(little.getVertexArray());
    ASSERT_EQ(vertices.size(), 3u);
    EXPECT_EQ(vertices.asVector(), static_cast<const osg::Vec3Array*>(big.getVertexArray())->asVector());
    EXPECT_EQ(vertices[1], osg::Vec3(900 - 0.5f, 1800 - 0.25f, 0));
    // Presence must match first. The position-only case has no colours or normals, so only the
    // pointer check applies there.
    ASSERT_EQ(little.getColorArray() != nullptr, big.getColorArray() != nullptr);
    if (little.getColorArray())
      EXPECT_EQ(static_cast<const osg::Vec4ubArray*>(little.getColorArray())->asVector(),
                static_cast<const osg::Vec4ubArray*>(big.getColorArray())->asVector());
    ASSERT_EQ(little.getNormalArray() != nullptr, big.getNormalArray() != nullptr);
    if (little.getNormalArray())
      EXPECT_EQ(static_cast<const osg::Vec3Array*>(little.getNormalArray())->asVector(),
                static_cast<const osg::Vec3Array*>(big.getNormalArray())->asVector());
    ASSERT_EQ(little.getNumPrimitiveSets(), 1u);
    EXPECT_EQ(little.getPrimitiveSet(0)->getMode(), GLenum(GL_TRIANGLES));
    EXPECT_EQ(little.getPrimitiveSet(0)->getNumIndices(), 3u);
  }
}

// The mixed file carries both float diffuse_* and uchar red/green/blue. The expected colours come
// from the uchar columns, with alpha 255.
TEST_F(PlyFiles, ColourSourcesAndTheBackupColour) {
  const BPath mixed = write("c.ply",
                            "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                            "property float z\nproperty float diffuse_red\nproperty float diffuse_green\n"
                            "property float diffuse_blue\nproperty uchar red\nproperty uchar green\n"
                            "property uchar blue\nend_header\n0 0 0 1 1 1 9 8 7\n1 1 1 1 1 1 6 5 4\n");
  osg::ref_ptr<osg::Geode> geode = readPlyGeode(mixed, false, nullptr, true, nullptr);
  EXPECT_EQ((*colorsOf(geode))[0], osg::Vec4ub(9, 8, 7, 255));
  EXPECT_EQ((*colorsOf(geode))[1], osg::Vec4ub(6, 5, 4, 255));

  // Float colours are scaled to bytes: 1.0 gives 255 and 0.5 gives 127, not 128.
  const BPath floats = write("f.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                                      "property float z\nproperty float red\nproperty float green\n"
                                      "property float blue\nend_header\n0 0 0 1.0 0.5 0\n");
  EXPECT_EQ((*colorsOf(readPlyGeode(floats, false, nullptr, true, nullptr)))[0], osg::Vec4ub(255, 127, 0, 255));

  // A file without colours gets the backup colour on every vertex, bound per vertex. Without a
  // backup the geometry has no colour array.
  const BPath plain = write("p.ply", kAsciiCloud);
  const osg::Vec4ub backup(1, 2, 3, 255);
  osg::ref_ptr<osg::Geode> withBackup = readPlyGeode(plain, false, &backup, true, nullptr);
  ASSERT_NE(colorsOf(withBackup), nullptr);
  EXPECT_EQ(colorsOf(withBackup)->size(), 2u);
  EXPECT_EQ((*colorsOf(withBackup))[1], backup);
  EXPECT_EQ(geometryOf(withBackup)->getColorBinding(), osg::Geometry::BIND_PER_VERTEX);
  EXPECT_EQ(colorsOf(readPlyGeode(plain, false, nullptr, true, nullptr)), nullptr);
}

// Faces are fanned into triangles. The quad 0 1 2 3 gives 0,1,2 and 0,2,3. The face naming vertex
// 5 (only 0..4 exist) and the one with -5 are dropped. The pentagon gives three triangles, making
// 2 dropped faces in the warning.
TEST_F(PlyFiles, FacesBecomeTrianglesAndBadFacesAreDropped) {
  const std::string header =
      "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\nproperty float z\n"
      "element face 5\nproperty list uchar int vertex_indices\nend_header\n"
      "0 0 0\n1 0 0\n1 1 0\n0 1 0\n2 2 0\n";
  LogCapture log;
  const BPath file = write("m.ply", header + "3 0 1 2\n4 0 1 2 3\n3 0 1 5\n3 0 -5 1\n5 0 1 2 3 4\n");
  osg::ref_ptr<osg::Geode> geode = readPlyGeode(file, false, nullptr, true, nullptr);
  ASSERT_NE(geode, nullptr);
  ASSERT_EQ(geometryOf(geode)->getNumPrimitiveSets(), 1u);
  const auto* triangles = static_cast<const osg::DrawElementsUInt*>(geometryOf(geode)->getPrimitiveSet(0));
  EXPECT_EQ(triangles->getMode(), GLenum(GL_TRIANGLES));
  EXPECT_EQ(std::vector<unsigned>(triangles->begin(), triangles->end()),
            (std::vector<unsigned>{0, 1, 2, 0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3, 0, 3, 4}));
  EXPECT_TRUE(log.contains("WARN - Dropped 2 faces of " + quoted(file) +
                           " with fewer than three corners or a corner outside the 5 vertices"));
}

// Covers both a missing face element and one with zero faces; each must produce a GL_POINTS set
// over every vertex index.
TEST_F(PlyFiles, WithoutFacesAPointSet) {
  for (const std::string& faces : {std::string(), std::string("element face 0\nproperty list uchar int vertex_index\n")}) {
    const BPath file = write("p.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                                      "property float z\n" + faces + "end_header\n0 0 0\n1 1 1\n2 2 2\n");
    osg::ref_ptr<osg::Geode> geode = readPlyGeode(file, false, nullptr, true, nullptr);
    ASSERT_EQ(geometryOf(geode)->getNumPrimitiveSets(), 1u);
    const auto* points = static_cast<const osg::DrawElementsUInt*>(geometryOf(geode)->getPrimitiveSet(0));
    EXPECT_EQ(points->getMode(), GLenum(GL_POINTS));
    EXPECT_EQ(std::vector<unsigned>(points->begin(), points->end()), (std::vector<unsigned>{0, 1, 2}));
  }
}

TEST_F(PlyFiles, OffsetComments) {
  struct Case {
    std::vector<std::string> comments;
    bool found;
    Eigen::Vector3d offset;
  };
  // Commas, tabs and exponents are accepted. Four or two numbers are not, and neither is a
  // capitalised "Offset"; then the offset stays (9, 9, 9). A third field that is not a number
  // reads as 0, and the comment is found among other comments.
  const Case cases[] = {
      {{"comment offset 1, 2, 3"}, true, {1, 2, 3}},
      {{"comment offset\t1.5 2e3 -3"}, true, {1.5, 2000, -3}},
      {{"comment offset 1 2 3 4"}, false, {9, 9, 9}},
      {{"comment offset 1 2"}, false, {9, 9, 9}},
      {{"comment units Meters Meters Meters", "comment coordinates UTM zone 33N", "comment offset 4 5 x"},
       true, {4, 5, 0}},
      {{"comment Offset 1 2 3"}, false, {9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comments.back());
    Eigen::Vector3d offset(9, 9, 9);
    EXPECT_EQ(readPlyOffsetComment(c.comments, offset), c.found);
    EXPECT_EQ(offset, c.offset);
  }
  LogCapture log;
  Eigen::Vector3d offset;
  // A UTM offset is logged in full, not as "576705, 5.18817e+006, 0".
  readPlyOffsetComment({"comment offset 576705.25 5188172.5 0"}, offset);
  EXPECT_TRUE(log.contains("INFO - Ply Offset = 576705.25, 5188172.5, 0"));
}

// Face indices of every integral type read like int, as other programs
// write them ("uint" or "uint32" by Open3D); an index out of range still
// drops its face with the one warning. Float indices are refused.
TEST_F(PlyFiles, FacesOfEveryIntegralTypeReadLikeInt) {
  // Face {1, 3, 200} points past the 4 vertices and must be dropped. A signed char item cannot
  // hold 200, so -5 is written in its place, which is dropped just the same.
  const std::string vertices = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n";
  for (const char* list : {"uchar uint", "uchar uint32", "uint8 int32", "ushort uint16", "int uchar", "uchar char"}) {
    SCOPED_TRACE(list);
    for (const bool binary : {false, true}) {
      SCOPED_TRACE(binary ? "binary" : "ascii");
      const std::string header = std::string("ply\nformat ") + (binary ? "binary_little_endian" : "ascii") +
                                 " 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
                                 "element face 3\nproperty list " + list + " vertex_indices\nend_header\n";
      std::string data;
      const std::vector<std::vector<int64_t>> faces{{0, 1, 2}, {1, 3, 200}, {2, 1, 3}};
      if (binary) {
        PlyBytes b(false);
        for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 1.f, 1.f, 0.f}) b.put<float>(v);
        // The list text is split at its space into the count type and the item type. Types the
        // lambda does not name, such as int and int32, are written as int32.
        const std::string countType = std::string(list).substr(0, std::string(list).find(' '));
        const std::string itemType = std::string(list).substr(std::string(list).find(' ') + 1);
        const auto put = [&b](const std::string& type, int64_t v) {
          if (type == "uchar" || type == "uint8") b.put<uint8_t>(uint8_t(v));
          else if (type == "char") b.put<int8_t>(int8_t(v));
          else if (type == "ushort" || type == "uint16") b.put<uint16_t>(uint16_t(v));
          else if (type == "uint" || type == "uint32") b.put<uint32_t>(uint32_t(v));
          else b.put<int32_t>(int32_t(v));
        };
        for (const auto& face : faces) {
          put(countType, int64_t(face.size()));
          for (int64_t index : face) put(itemType, index == 200 && itemType == "char" ? -5 : index);
        }
        data = b.bytes;
      } else {
        data = vertices;
        for (const auto& face : faces) {
          data += std::to_string(face.size());
          for (int64_t index : face) data += " " + std::to_string(index == 200 && std::string(list) == "uchar char" ? -5 : index);
          data += "\n";
        }
      }
      const BPath file = write("u.ply", header + data);
      LogCapture log;
      osg::ref_ptr<osg::Geode> geode = readPlyGeode(file, false, nullptr, true, nullptr);
      ASSERT_NE(geode, nullptr);
      ASSERT_EQ(geometryOf(geode)->getNumPrimitiveSets(), 1u);
      const auto* triangles = static_cast<const osg::DrawElementsUInt*>(geometryOf(geode)->getPrimitiveSet(0));
      // The faces 0,1,2 and 2,1,3 survive, in file order.
      EXPECT_EQ(std::vector<unsigned>(triangles->begin(), triangles->end()), (std::vector<unsigned>{0, 1, 2, 2, 1, 3}));
      EXPECT_TRUE(log.contains("WARN - Dropped 1 faces of " + quoted(file) +
                               " with fewer than three corners or a corner outside the 4 vertices"));
    }
  }

  // Float indices are refused by both readers with the same message, so exactly two matching lines
  // are expected. No world offset is set, even though calcGlobalOffset is true.
  LogCapture log;
  const BPath floats = write("f.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                                      "property float z\nelement face 1\nproperty list uchar float vertex_indices\n"
                                      "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  EXPECT_EQ(readPlyGeode(floats, true, nullptr, true, nullptr), nullptr);
  EXPECT_EQ(LayerPointCloud::loadPlyFile(floats), nullptr);
  const QString error =
      "ERROR - Reading " + quoted(floats) + ": Error, cannot acces value of type 'float' with getList<int>";
  EXPECT_EQ(log.lines().filter(error).size(), 2);
  EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());
}

// Every bad file is read twice, once without and once with calcGlobalOffset. The log must hold
// exactly the two identical ERROR lines and nothing else, and the world offset must be untouched.
TEST_F(PlyFiles, BadInputGivesNullWithOneErrorAndKeepsTheWorldOffset) {
  hosts.model.setOffset({7, 8, 9});
  for (const BadPlyFile& c : badPlyFiles()) {
    SCOPED_TRACE(c.name);
    const BPath file = write("bad.ply", c.text);
    LogCapture log;
    for (bool calc : {false, true}) EXPECT_EQ(readPlyGeode(file, calc, nullptr, true, nullptr), nullptr);
    // A leading ':' marks errors raised while reading data ("Reading"); others come from opening
    // the file ("Can not read").
    const QString expected = c.error.front() == ':' ? "ERROR - Reading " + quoted(file) + c.error.c_str()
                                                    : "ERROR - Can not read " + quoted(file) + c.error.c_str();
    EXPECT_EQ(log.lines(), QStringList({expected, expected}));
    EXPECT_EQ(hosts.model.offset, Eigen::Vector3d(7, 8, 9));
    EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());
  }
}

// With no properties, each record takes zero bytes, so a 2^40 count is accepted and zero vertices
// result. With no points to centre on, no offset is set.
TEST_F(PlyFiles, AnElementWithoutPropertiesReadsNothing) {
  const BPath file = write("n.ply", "ply\nformat ascii 1.0\nelement vertex 1099511627776\nend_header\n");
  osg::ref_ptr<osg::Geode> geode = readPlyGeode(file, true, nullptr, true, nullptr);
  ASSERT_NE(geode, nullptr);
  EXPECT_EQ(verticesOf(geode)->size(), 0u);
  EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());
}

// The writer emits CRLF lines, puts normals between positions and colours, drops the alpha (9),
// and writes the model offset as the last header comment. Four triangle indices make only one
// face; the leftover index is not written.
TEST_F(PlyFiles, GoldenAsciiHeaderAndData) {
  hosts.model.setOffset({500000.25, 6000000, 0});
  osg::ref_ptr<osg::Vec3Array> vertices = threeVertices();
  osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array(3);
  for (osg::Vec3& n : *normals) n.set(0, 0, 1);
  osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray(3);
  for (osg::Vec4ub& c : *colors) c.set(255, 128, 0, 9);
  osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
  for (unsigned i : {0u, 1u, 2u, 2u}) triangles->push_back(i);
  ASSERT_TRUE(writePlyFile(path("g.ply"), false, vertices, normals, colors, triangles));
  EXPECT_EQ(readFileText(path("g.ply")),
            "ply\r\nformat ascii 1.0\r\nelement vertex 3\r\nproperty float x\r\nproperty float y\r\n"
            "property float z\r\nproperty float nx\r\nproperty float ny\r\nproperty float nz\r\n"
            "property uchar red\r\nproperty uchar green\r\nproperty uchar blue\r\nelement face 1\r\n"
            "property list uchar int vertex_indices\r\ncomment offset 500000.25 6000000 0\r\nend_header\r\n"
            "1.5 -2.25 3 0 0 1 255 128 0\r\n10 20 30 0 0 1 255 128 0\r\n-0.5 0.25 100 0 0 1 255 128 0\r\n"
            "3 0 1 2\r\n");

  // The binary body is little-endian. Each vertex record is three floats and three uchar colours,
  // and each face is a uchar count followed by int32 indices.
  ASSERT_TRUE(writePlyFile(path("b.ply"), true, vertices, nullptr, colors, triangles));
  PlyBytes data(false);
  for (const osg::Vec3& v : *vertices) data.put(v.x()).put(v.y()).put(v.z()).put<uint8_t>(255).put<uint8_t>(128).put<uint8_t>(0);
  data.put<uint8_t>(3).put<int32_t>(0).put<int32_t>(1).put<int32_t>(2);
  EXPECT_EQ(readFileText(path("b.ply")),
            "ply\r\nformat binary_little_endian 1.0\r\nelement vertex 3\r\nproperty float x\r\nproperty float y\r\n"
            "property float z\r\nproperty uchar red\r\nproperty uchar green\r\nproperty uchar blue\r\n"
            "element face 1\r\nproperty list uchar int vertex_indices\r\ncomment offset 500000.25 6000000 0\r\n"
            "end_header\r\n" + data.bytes);
}

// Both formats must return positions, colours and the face order 2,1,0 unchanged; the winding is
// kept, not re-sorted.
TEST_F(PlyFiles, RoundTripKeepsColoursNormalsAndTriangles) {
  osg::ref_ptr<osg::Vec3Array> vertices = threeVertices();
  osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
  normals->push_back({0.6f, 0, 0.8f});
  normals->push_back({0, 1, 0});
  normals->push_back({0, 0, -1});
  osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray;
  colors->push_back({1, 2, 3, 255});
  colors->push_back({4, 5, 6, 255});
  colors->push_back({7, 8, 9, 255});
  osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
  for (unsigned i : {2u, 1u, 0u}) triangles->push_back(i);
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "ascii");
    ASSERT_TRUE(writePlyFile(path("r.ply"), binary, vertices, normals, colors, triangles));
    osg::ref_ptr<osg::Geode> geode = readPlyGeode(path("r.ply"), false, nullptr, true, nullptr);
    ASSERT_NE(geode, nullptr);
    osg::Geometry* geometry = geometryOf(geode);
    EXPECT_EQ(std::vector<osg::Vec3>(verticesOf(geode)->begin(), verticesOf(geode)->end()),
              std::vector<osg::Vec3>(vertices->begin(), vertices->end()));
    const auto* readNormals = static_cast<const osg::Vec3Array*>(geometry->getNormalArray());
    ASSERT_NE(readNormals, nullptr);
    EXPECT_EQ((*readNormals)[0], osg::Vec3(0.6f, 0, 0.8f));
    EXPECT_EQ(std::vector<osg::Vec4ub>(colorsOf(geode)->begin(), colorsOf(geode)->end()),
              std::vector<osg::Vec4ub>(colors->begin(), colors->end()));
    const auto* faces = static_cast<const osg::DrawElementsUInt*>(geometry->getPrimitiveSet(0));
    EXPECT_EQ(std::vector<unsigned>(faces->begin(), faces->end()), (std::vector<unsigned>{2, 1, 0}));
  }
}

// Arrays whose length differs from the vertex count (2 normals, 4 colours for 3 vertices) are left
// out with a warning, and the file is still written. Null vertices make the writer fail without
// creating a file.
TEST_F(PlyFiles, ArraysNotOfTheVertexCountAreLeftOut) {
  LogCapture log;
  osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array(2);
  osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray(4);
  ASSERT_TRUE(writePlyFile(path("s.ply"), false, threeVertices(), normals, colors, nullptr));
  const std::string text = readFileText(path("s.ply"));
  EXPECT_EQ(text.find("nx"), std::string::npos);
  EXPECT_EQ(text.find("red"), std::string::npos);
  EXPECT_TRUE(log.contains("WARN - Normals of " + quoted(path("s.ply")) + " left out: 2 for 3 vertices"));
  EXPECT_TRUE(log.contains("WARN - Colours of " + quoted(path("s.ply")) + " left out: 4 for 3 vertices"));
  EXPECT_FALSE(writePlyFile(path("none.ply"), false, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(std::filesystem::exists(path("none.ply")));
}

// Feet conversion happens in place on the given points: 3.048 m becomes 10 ft. The coordinates
// comment comes before the units comment.
TEST_F(PlyFiles, SaveDialogUnitsCommentsAndOffset) {
  SaveOptions options;
  options.unitsX = options.unitsY = options.unitsZ = SaveOptions::Feet;
  options.binary = false;
  std::vector<Eigen::Vector3d> world{{3.048, 30.48, 0.3048}};
  ASSERT_TRUE(savePlyWithOptions(path("feet.ply"), options, world, nullptr, nullptr, nullptr, "UTM zone 33N"));
  EXPECT_NEAR(world[0].x(), 10, 1e-12);
  const std::string text = readFileText(path("feet.ply"));
  EXPECT_NE(text.find("comment coordinates UTM zone 33N\r\ncomment units Feet Feet Feet\r\n"
                      "end_header\r\n10 100 1\r\n"),
            std::string::npos)
      << text;

  // Each point is converted to its axis unit before the offset is subtracted. In x, 1001.5 - 1000
  // gives 1.5 m. In y, 2000 m is 6561.6798 ft, and minus 2000 that gives 4561.6798.
  options = SaveOptions();
  options.offsetToOrigin = true;
  options.offset = {1000, 2000, 0};
  options.unitsY = SaveOptions::Feet;
  world = {{1001.5, 2000, 5}};
  ASSERT_TRUE(savePlyWithOptions(path("m.ply"), options, world, nullptr, nullptr, nullptr, ""));
  const std::string metres = readFileText(path("m.ply"));
  EXPECT_NE(metres.find("comment units Meters Feet Meters\r\ncomment offset 1000 2000 0\r\nend_header\r\n"
                        "1.5 4561.67979002624634 5\r\n"),
            std::string::npos)
      << metres;
  // Any nonzero unit value, 7 included, names Feet; only 0 names Meters.
  EXPECT_EQ(unitName(0), "Meters");
  EXPECT_EQ(unitName(1), "Feet");
  EXPECT_EQ(unitName(7), "Feet");
  EXPECT_EQ(unitsText(0, 0, 0), "Meters Meters Meters");
}

// A freshly loaded layer keeps its file name, is not marked modified, and gets a backup colour per
// vertex. A missing file gives null.
TEST_F(PlyFiles, LoadPlyFileMakesAnUnmodifiedLayer) {
  hosts.pointCloud.vertexBuffers = true;
  const BPath file = write("l.ply", kAsciiCloud);
  const osg::Vec4ub backup(0, 0, 0, 255);
  std::shared_ptr<LayerPointCloud> layer = LayerPointCloud::loadPlyFile(file, true, &backup);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->getFilename(), file);
  EXPECT_FALSE(layer->isModified());
  EXPECT_EQ(layer->getVertices()->size(), 2u);
  ASSERT_NE(layer->getBackupColors(), nullptr);
  EXPECT_EQ(layer->getBackupColors()->size(), 2u);
  EXPECT_EQ(LayerPointCloud::loadPlyFile(path("missing.ply")), nullptr);
}

// A point cloud read from a PLY has no surface to rasterise: Export As
// Height map and Export Break lines refuse it before asking for a file,
// with an ERROR line and a warning box.
TEST_F(PlyFiles, APointCloudReadFromAPlyIsRefusedByTheRasterExports) {
  // An Ok answer is queued before each call. The slot is invoked by name and must return false,
  // open no save dialog and ask one question that mentions the missing triangles; two questions
  // are expected in all.
  ScriptedPromptService prompts;
  LogCapture log;
  std::shared_ptr<LayerPointCloud> layer = LayerPointCloud::loadPlyFile(write("cloud.ply", kAsciiCloud));
  ASSERT_NE(layer, nullptr);
  for (const char* slot : {"exportAsHeightMap", "exportBreakLines"}) {
    SCOPED_TRACE(slot);
    prompts.answerQuestion(PromptButton::Ok);
    bool result = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(layer.get(), slot, Q_RETURN_ARG(bool, result)));
    EXPECT_FALSE(result);
    EXPECT_TRUE(prompts.saveFileRequests.empty());
    ASSERT_FALSE(prompts.questions.empty());
    EXPECT_TRUE(prompts.questions.back().text.contains("it has no triangles")) << prompts.questions.back().text.toStdString();
  }
  EXPECT_EQ(prompts.questions.size(), 2u);
  EXPECT_TRUE(log.containsPart("ERROR - Layer \"cloud.ply\" can not be exported as a height map: it has no triangles"));
  EXPECT_TRUE(log.containsPart("ERROR - Layer \"cloud.ply\" can not be exported as break lines: it has no triangles"));
}

// Each writer is checked against a full disk on a file that already exists, and readPlyGeode is
// checked on a named pipe, which it must refuse.
TEST_F(PlyFiles, WritersKeepTheOldFileOnAFullDiskAndReadersRefuseAPipe) {
  std::vector<Eigen::Vector3d> world{{1, 2, 3}};
  expectWritersFailOnAFullDisk(
      {{"writePlyFile binary", [](const BPath& p) { return writePlyFile(p, true, threeVertices(), nullptr, nullptr, nullptr); }},
       {"writePlyFile ascii", [](const BPath& p) { return writePlyFile(p, false, threeVertices(), nullptr, nullptr, nullptr); }},
       {"writePlyFileWithUnits",
        [&](const BPath& p) { return writePlyFileWithUnits(p, false, world, nullptr, nullptr, nullptr, nullptr, {}); }}},
      path("target.ply"));
  expectReadersRefuseAPipe(
      {{"readPlyGeode", [](const BPath& p) { return readPlyGeode(p, false, nullptr, true, nullptr) != nullptr; }}},
      path("pipe"));
}

}  // namespace

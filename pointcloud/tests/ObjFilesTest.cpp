/*
 * Tests of the OBJ writer and reader, and of the material library parser. writeObjFile turns
 * vertex, normal, texture-coordinate and triangle arrays into CR LF text with an optional
 * "#offset" line. Given a texture name or texture, it also writes a .mtl library (and an image)
 * beside the OBJ. readObjGeode reads a file back into a Geode whose drawable 0 holds the vertices,
 * one DrawElementsUInt triangle set, texture coordinates on unit 0 and a texture state. When its
 * second argument is true, it reports a world offset to the fake host. The fixture helpers pull
 * those parts out of the Geode, and the tests compare them with the expected values.
 */
#include "pointcloud/ObjFiles.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/tests/FakePointCloudHost.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/Material>
#include <osg/Texture2D>
#include <osgDB/WriteFile>

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace {

// The helpers expect drawable 0 to be a Geometry with the reader's arrays. FakeHosts records the
// offsets reported to the host and supplies the texture anisotropy.
class ObjFiles : public TempFolderTest {
 protected:
  // Returns null for a null geode or one with no drawables. The other helpers dereference the
  // result without a check, so they need a geode that has a drawable.
  static osg::Geometry* geometryOf(const osg::ref_ptr<osg::Geode>& geode) {
    return geode && geode->getNumDrawables() > 0 ? geode->getDrawable(0)->asGeometry() : nullptr;
  }
  static const osg::Vec3Array& verticesOf(const osg::ref_ptr<osg::Geode>& geode) {
    return *static_cast<const osg::Vec3Array*>(geometryOf(geode)->getVertexArray());
  }
  static std::vector<unsigned> trianglesOf(const osg::ref_ptr<osg::Geode>& geode) {
    // Reads only primitive set 0 and assumes it is a DrawElementsUInt.
    const auto* set = static_cast<const osg::DrawElementsUInt*>(geometryOf(geode)->getPrimitiveSet(0));
    return std::vector<unsigned>(set->begin(), set->end());
  }
  static osg::Texture2D* textureOf(const osg::ref_ptr<osg::Geode>& geode) {
    // Only texture unit 0 is looked at. The const_cast is needed because a const StateSet hands
    // back a const attribute.
    const osg::StateSet* state = geometryOf(geode)->getStateSet();
    return state ? dynamic_cast<osg::Texture2D*>(
                       const_cast<osg::StateAttribute*>(state->getTextureAttribute(0, osg::StateAttribute::TEXTURE)))
                 : nullptr;
  }
  // A 4x2 RGBA image whose red value changes by column (0, 60, 120, 180) and green by row (0,
  // 200). Its size is what the round trip checks.
  static osg::ref_ptr<osg::Image> checkerImage() {
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(4, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    for (int t = 0; t < 2; ++t)
      for (int s = 0; s < 4; ++s) {
        unsigned char* p = image->data(s, t);
        p[0] = static_cast<unsigned char>(s * 60);
        p[1] = static_cast<unsigned char>(t * 200);
        p[2] = 7;
        p[3] = 255;
      }
    return image;
  }

  FakeHosts hosts;
};

osg::ref_ptr<osg::Vec3Array> vec3s(const std::vector<osg::Vec3>& values) {
  return new osg::Vec3Array(values.begin(), values.end());
}
osg::ref_ptr<osg::Vec2Array> vec2s(const std::vector<osg::Vec2>& values) {
  return new osg::Vec2Array(values.begin(), values.end());
}

// The four corners have distinct z values, so each vertex's z can be checked on its own after a
// round trip.
osg::ref_ptr<osg::Vec3Array> square() {
  return vec3s({{0, 0, 0}, {1, 0, 0.5f}, {1, 1, 1}, {0, 1, 0.25f}});
}
// Two triangles that share the diagonal from corner 0 to corner 2.
osg::ref_ptr<osg::DrawElementsUInt> twoTriangles() {
  osg::ref_ptr<osg::DrawElementsUInt> triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
  for (unsigned i : {0u, 1u, 2u, 0u, 2u, 3u}) triangles->push_back(i);
  return triangles;
}

TEST_F(ObjFiles, WrittenLinesAndCorners) {
  osg::ref_ptr<osg::Vec3Array> vertices = vec3s({{1, 2, 3}, {4, 5, 6}, {7, 8, 9.5f}});
  osg::ref_ptr<osg::Vec3Array> normals = vec3s({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
  osg::ref_ptr<osg::Vec2Array> texCoords = vec2s({{0, 0}, {0.5f, 0}, {1, 0.25f}});
  osg::ref_ptr<osg::DrawElementsUInt> triangle = new osg::DrawElementsUInt(GL_TRIANGLES);
  for (unsigned i : {0u, 1u, 2u}) triangle->push_back(i);
  struct Case {
    const char* what;
    const osg::Vec3Array* normals;
    const osg::Vec2Array* texCoords;
    std::string face;
  };
  const Case cases[] = {
      {"bare", nullptr, nullptr, "f 1 2 3\r\n"},
      {"normals", normals.get(), nullptr, "f 1//1 2//2 3//3\r\n"},
      {"texture coordinates", nullptr, texCoords.get(), "f 1/1 2/2 3/3\r\n"},
      {"both", normals.get(), texCoords.get(), "f 1/1/1 2/2/2 3/3/3\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BPath file = path("mesh.obj");
    const Eigen::Vector3d offset(1000.25, 2000, 0);
    // An empty texture path: the expected text then has no library lines, and no .mtl is written.
    ASSERT_TRUE(writeObjFile(file, vertices.get(), c.normals, c.texCoords, triangle.get(), &offset, BPath()));
    // The float vertices are written as they are, and the offset appears only as the "#offset"
    // line. Numbers print in short form, so 9.5 and not 9.500000.
    std::string expected = "#offset 1000.25 2000 0\r\nv 1 2 3\r\nv 4 5 6\r\nv 7 8 9.5\r\n";
    if (c.normals) expected += "vn 0 0 1\r\nvn 0 0 1\r\nvn 0 0 1\r\n";
    if (c.texCoords) expected += "vt 0 0\r\nvt 0.5 0\r\nvt 1 0.25\r\n";
    // Face corners are 1-based: a bare index, "v//vn", "v/vt" or "v/vt/vn", depending on which
    // arrays were given.
    EXPECT_EQ(readFileText(file), expected + c.face);
    EXPECT_FALSE(std::filesystem::exists(path("mesh.mtl")));
  }
}

TEST_F(ObjFiles, TextureNameGoesIntoTheLibrary) {
  const BPath file = path("tile 1.obj");
  osg::ref_ptr<osg::Vec2Array> texCoords = vec2s({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  ASSERT_TRUE(writeObjFile(file, square().get(), nullptr, texCoords.get(), twoTriangles().get(), nullptr,
                           BPath("ortho.png")));
  const std::string obj = readFileText(file);
  // The library and material names are the OBJ's stem, blank included, and both lines come before
  // the first "v " line.
  EXPECT_EQ(obj.substr(0, obj.find("v ")), "mtllib tile 1.mtl\r\nusemtl tile 1\r\n");
  EXPECT_EQ(readFileText(path("tile 1.mtl")), "newmtl tile 1\r\nillum 2\r\nKd 1.000 1.000 1.000\r\nmap_Kd ortho.png\r\n");
}

// Square x and y each span 0..1, so the mean of the four world corners is (500000.5, 6000000.5).
// That mean, with z zero, is the offset the reader is expected to report. The vertices come back
// as world minus offset: x - 0.5, y - 0.5 and z + 100.
TEST_F(ObjFiles, TexturedMeshReturnsToItsWorldPosition) {
  osg::ref_ptr<osg::Vec2Array> texCoords = vec2s({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(checkerImage());
  const Eigen::Vector3d offset(500000, 6000000, 100);
  const BPath file = path("mesh.obj");
  ASSERT_TRUE(writeObjFile(file, square().get(), nullptr, texCoords.get(), twoTriangles().get(), &offset,
                           texture.get()));
  // The texture object is saved as an image named after the OBJ's stem.
  ASSERT_TRUE(std::filesystem::exists(path("mesh.png")));
  EXPECT_NE(readFileText(path("mesh.mtl")).find("map_Kd mesh.png\r\n"), std::string::npos);

  LogCapture log;
  // Set before reading, so the texture the reader builds should take a max anisotropy of 4.
  hosts.pointCloud.anisotropy = 4;
  const osg::ref_ptr<osg::Geode> geode = readObjGeode(file, true);
  ASSERT_TRUE(geode);
  ASSERT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
  EXPECT_TRUE(hosts.pointCloud.offsetsSet[0].isApprox(Eigen::Vector3d(500000.5, 6000000.5, 0), 1e-12));
  const osg::Vec3Array& vertices = verticesOf(geode);
  ASSERT_EQ(vertices.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const osg::Vec3 world = (*square())[i];
    EXPECT_NEAR(vertices[i].x(), world.x() - 0.5, 1e-6);
    EXPECT_NEAR(vertices[i].y(), world.y() - 0.5, 1e-6);
    EXPECT_NEAR(vertices[i].z(), world.z() + 100, 1e-6);
  }
  EXPECT_EQ(trianglesOf(geode), (std::vector<unsigned>{0, 1, 2, 0, 2, 3}));
  ASSERT_TRUE(geometryOf(geode)->getTexCoordArray(0));
  EXPECT_EQ(geometryOf(geode)->getTexCoordArray(0)->getNumElements(), 4u);
  osg::Texture2D* read = textureOf(geode);
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->getImage());
  EXPECT_EQ(read->getImage()->s(), 4);
  EXPECT_EQ(read->getImage()->t(), 2);
  EXPECT_EQ(read->getMaxAnisotropy(), 4.0f);
  EXPECT_EQ(read->getWrap(osg::Texture::WRAP_S), osg::Texture::CLAMP_TO_EDGE);
  EXPECT_EQ(read->getFilter(osg::Texture::MIN_FILTER), osg::Texture::LINEAR_MIPMAP_LINEAR);
  const osg::StateSet* state = geometryOf(geode)->getStateSet();
  EXPECT_TRUE(state->getAttribute(osg::StateAttribute::MATERIAL));
  EXPECT_EQ(state->getMode(GL_LIGHTING), osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE);
  EXPECT_TRUE(log.contains("INFO - Image size: 4x2"));
  EXPECT_TRUE(log.contains("INFO - 4 vetices"));
  EXPECT_TRUE(log.contains("INFO - 2 triangles"));
}

// This overload takes world positions: with an origin it writes "#offset" and subtracts the origin
// (1000.5 - 1000 = 0.5); without one it writes the positions unchanged and adds no offset line.
TEST_F(ObjFiles, WorldFormSubtractsTheOrigin) {
  const std::vector<Eigen::Vector3d> world = {{1000.5, 2000, 3}, {1001, 2001, 4}};
  const Eigen::Vector3d origin(1000, 2000, 0);
  ASSERT_TRUE(writeObjFile(path("a.obj"), world, nullptr, nullptr, nullptr, &origin, nullptr));
  EXPECT_EQ(readFileText(path("a.obj")), "#offset 1000 2000 0\r\nv 0.5 0 3\r\nv 1 1 4\r\n");
  ASSERT_TRUE(writeObjFile(path("b.obj"), world, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(readFileText(path("b.obj")), "v 1000.5 2000 3\r\nv 1001 2001 4\r\n");
}

TEST_F(ObjFiles, WriterFailuresGiveFalse) {
  osg::ref_ptr<osg::Vec2Array> texCoords = vec2s({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(checkerImage());
  // Null vertices give false and leave no file.
  EXPECT_FALSE(writeObjFile(path("none.obj"), nullptr, nullptr, nullptr, nullptr, nullptr, BPath()));
  EXPECT_FALSE(std::filesystem::exists(path("none.obj")));
  EXPECT_FALSE(writeObjFile(path("no folder") / "a.obj", square().get(), nullptr, nullptr, nullptr, nullptr, BPath()));
  // A folder standing where the library or the image goes.
  std::filesystem::create_directory(path("lib.mtl"));
  // A folder named lib.mtl stands where the library goes, so the write must fail.
  EXPECT_FALSE(writeObjFile(path("lib.obj"), square().get(), nullptr, texCoords.get(), twoTriangles().get(), nullptr,
                            BPath("t.png")));
  std::filesystem::create_directory(path("image.png"));
  // A folder named image.png stands where the image goes.
  EXPECT_FALSE(writeObjFile(path("image.obj"), square().get(), nullptr, texCoords.get(), twoTriangles().get(),
                            nullptr, texture.get()));
  // After all the failures, no name in the folder may contain ".tmp".
  for (const auto& entry : std::filesystem::directory_iterator(path("")))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// In each row, texCoords is the count of vt entries the reader should use. The texture array
// itself is expected only when that count equals the vertex count.
TEST_F(ObjFiles, FacesAndIndices) {
  struct Case {
    const char* what;
    std::string obj;
    size_t vertices;
    std::vector<unsigned> triangles;
    size_t texCoords;
    bool duplicated;
    bool dropWarning;
  };
  const std::string fourVertices = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
  const std::string texCoords = "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\nvt 0.2 0.2\n";
  // With distinct position and texture indices, each corner gets its own vertex: "f 1/4 2/5 3/6"
  // yields three vertices, and adding "f 1 3 4" yields six. A face with any index out of range is
  // dropped as a whole, including the face that asks for vt 2 and 3 when only one exists. Short
  // "v", "vt" and two-corner "f" lines add nothing and raise no drop warning.
  const Case cases[] = {
      {"bare indices", fourVertices + "f 1 2 3\nf 1 3 4\n", 4, {0, 1, 2, 0, 2, 3}, 0, false, false},
      {"same index everywhere", fourVertices + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n"
                                               "f 1/1/1 2/2/2 3/3/3\n",
       4, {0, 1, 2}, 4, false, false},
      {"texture indices apart", fourVertices + texCoords + "f 1/4 2/5 3/6\n", 3, {0, 1, 2}, 3, true, false},
      {"a quad becomes a fan", fourVertices + "f 1 2 3 4\n", 4, {0, 1, 2, 0, 2, 3}, 0, false, false},
      {"negative indices count back", fourVertices + "f -4 -3 -2\n", 4, {0, 1, 2}, 0, false, false},
      {"index 0 dropped", fourVertices + "f 0 1 2\nf 1 2 3\n", 4, {0, 1, 2}, 0, false, true},
      {"past the vertices dropped", fourVertices + "f 1 2 5\nf 2 3 4\n", 4, {1, 2, 3}, 0, false, true},
      {"past the texture coordinates dropped", fourVertices + "vt 0 0\nf 1/1 2/2 3/3\nf 1 2 3\n", 4, {0, 1, 2}, 1,
       false, true},
      {"negative past the start dropped", fourVertices + "f -5 1 2\n", 4, {}, 0, false, true},
      {"leading blanks", "  v 0 0 0\n\tv 1 0 0\nv 1 1 0\n   f 1 2 3\n", 3, {0, 1, 2}, 0, false, false},
      {"lines cut short", fourVertices + "v 1 2\nvt 0.5\nf 1 2\nf 1 2 3\n", 4, {0, 1, 2}, 0, false, false},
      {"mixed corners when duplicating", fourVertices + texCoords + "f 1/4 2/5 3/6\nf 1 3 4\n", 6,
       {0, 1, 2, 3, 4, 5}, 3, true, false},
      {"CR LF lines", "v 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nf 1 2 3\r\n", 3, {0, 1, 2}, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    const osg::ref_ptr<osg::Geode> geode = readObjGeode(write("faces.obj", c.obj), false);
    ASSERT_TRUE(geode);
    EXPECT_EQ(verticesOf(geode).size(), c.vertices);
    EXPECT_EQ(trianglesOf(geode), c.triangles);
    const osg::Array* tex = geometryOf(geode)->getTexCoordArray(0);
    // With no texture array present, the expected count is zero.
    EXPECT_EQ(tex ? tex->getNumElements() : 0u, c.texCoords == c.vertices ? c.texCoords : 0u);
    EXPECT_EQ(log.contains("WARN - Duplicating shared vertices"), c.duplicated);
    EXPECT_EQ(log.containsPart("WARN - Dropped 1 faces of"), c.dropWarning);
  }
}

// Corner 0 takes vt 4, (0.5, 0.25), and corner 2 takes vt 2, (1, 0). Vertex 1 is position 2, (1,
// 0, 0).
TEST_F(ObjFiles, DuplicatedCornersTakeTheirOwnTextureCoordinates) {
  const osg::ref_ptr<osg::Geode> geode = readObjGeode(
      write("dup.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0.5 0.25\nf 1/4 2/1 3/2\n"), false);
  const auto* tex = static_cast<const osg::Vec2Array*>(geometryOf(geode)->getTexCoordArray(0));
  ASSERT_TRUE(tex);
  ASSERT_EQ(tex->size(), 3u);
  EXPECT_EQ((*tex)[0], osg::Vec2(0.5f, 0.25f));
  EXPECT_EQ((*tex)[2], osg::Vec2(1, 0));
  EXPECT_EQ(verticesOf(geode)[1], osg::Vec3(1, 0, 0));
}

TEST_F(ObjFiles, OffsetLinesApplyToTheVerticesAfterThem) {
  LogCapture log;
  const osg::ref_ptr<osg::Geode> geode =
      readObjGeode(write("offset.obj", "v 1 1 1\n#offset 100 200 300\nv 1 1 1\n"), false);
  const osg::Vec3Array& vertices = verticesOf(geode);
  ASSERT_EQ(vertices.size(), 2u);
  EXPECT_EQ(vertices[0], osg::Vec3(1, 1, 1));
  EXPECT_EQ(vertices[1], osg::Vec3(101, 201, 301));
  EXPECT_TRUE(log.containsPart("INFO - Offset \"" + QString::fromStdString(path("offset.obj").string()) + "\" by "));

  // An empty file still gives a Geode, with no vertices, and reports no world offset even when
  // asked to.
  const osg::ref_ptr<osg::Geode> empty = readObjGeode(write("empty.obj", ""), true);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(verticesOf(empty).empty());
  EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());
  EXPECT_FALSE(readObjGeode(path("missing.obj"), true));
}

TEST_F(ObjFiles, TextureFromTheLibrary) {
  std::filesystem::create_directories(path("textures"));
  std::filesystem::create_directories(path("models"));
  ASSERT_TRUE(osgDB::writeImageFile(*checkerImage(), path("textures/t.png").string()));
  // Upper-case keys are meant to be read: the row with "usemtl first" logs the MAP_KD path.
  write("textures/lib.mtl", "# library\nNEWMTL first\nKD 0.5 0.25 1\nMAP_KD t.png\nnewmtl a\nmap_Kd ../textures/t.png\n");
  const std::string absoluteLibrary = path("textures/lib.mtl").string();
  struct Case {
    const char* what;
    std::string obj;
    bool textured;
    const char* loadingLine;  // the path logged after "Loading texture: ", relative to the test folder
  };
  // Map paths resolve against the OBJ's folder (models/), not the library's. So
  // "../textures/t.png" is found, while "t.png" points at a missing models/t.png. Without usemtl,
  // material "a" is used, which sorts before "first". An unknown material has no map, so only the
  // folder is logged.
  const Case cases[] = {
      {"../ library, material by usemtl", "mtllib ../textures/lib.mtl\nusemtl a\nv 0 0 0\n", true, "textures/t.png"},
      {"absolute library, no usemtl: the first material by name",
       "mtllib " + absoluteLibrary + "\nv 0 0 0\n", true, "textures/t.png"},
      {"a map resolved against the OBJ's folder", "mtllib " + absoluteLibrary + "\nusemtl first\nv 0 0 0\n", false,
       "models/t.png"},
      {"unknown material names the folder", "mtllib ../textures/lib.mtl\nusemtl nothing\nv 0 0 0\n", false,
       "models/"},
      {"no library", "v 0 0 0\n", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    const osg::ref_ptr<osg::Geode> geode = readObjGeode(write("models/m.obj", c.obj), false);
    ASSERT_TRUE(geode);
    EXPECT_EQ(textureOf(geode) != nullptr, c.textured);
    if (c.loadingLine) {
      EXPECT_TRUE(log.contains("INFO - Loading texture: " + QString::fromStdString(path(c.loadingLine).string())))
          << log.lines().join("\n").toStdString();
      // The "Couldn't find texture" line is expected exactly when the texture failed.
      EXPECT_EQ(log.contains("INFO - Error: Couldn't find texture!"), !c.textured);
    } else {
      EXPECT_FALSE(log.containsPart("Loading texture"));
    }
  }
  LogCapture log;
  readObjGeode(write("models/bad.obj", "mtllib nowhere.mtl\n"), false);
  // A missing library is logged with its path resolved against the OBJ's folder.
  EXPECT_TRUE(log.contains("INFO - Error loading material file: \"" +
                           QString::fromStdString(path("models/nowhere.mtl").string()) + "\""));
}

// Opening a FIFO for reading blocks until a writer opens it. So the reader must refuse these names
// before opening them: the texture is not found, and readMtlFile and readObjGeode both give false.
// A folder passed as the OBJ is refused too.
TEST_F(ObjFiles, NamesThatAreNoRegularFilesAreNotOpened) {
  ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(path("pipe.mtl").c_str(), 0600), 0);
  write("lib.mtl", "newmtl m\nmap_Kd pipe.png\n");
  LogCapture log;
  const osg::ref_ptr<osg::Geode> piped = readObjGeode(write("a.obj", "mtllib lib.mtl\nusemtl m\nv 0 0 0\n"), false);
  ASSERT_TRUE(piped);
  EXPECT_TRUE(log.contains("INFO - Error: Couldn't find texture!"));
  ObjMaterialMap materials;
  EXPECT_FALSE(readMtlFile(path("pipe.mtl"), materials));
  EXPECT_FALSE(readObjGeode(path("pipe.mtl"), false));
  EXPECT_FALSE(readObjGeode(path(""), false));  // the folder
}

TEST_F(ObjFiles, MaterialLibraryKeys) {
  // Keys are read regardless of case (KA, ks, MAP_KS). A Kd before any newmtl belongs to no
  // material, and a bare "newmtl" adds none, leaving two materials.
  const BPath file = write("keys.mtl",
                           "Kd 9 9 9\n"  // before any material: ignored
                           "newmtl b\nKA 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nks 0.7 0.8 0.9\nNs 12\nTr 0.5\nillum 2\n"
                           "map_Ka a.png\nmap_Kd d.png\nMAP_KS s.png\nmap_d o.png\nmap_bump b.png\n"
                           "newmtl a\nKd 1\nd 0.25\nnewmtl\n");
  ObjMaterialMap materials;
  ASSERT_TRUE(readMtlFile(file, materials));
  ASSERT_EQ(materials.size(), 2u);
  // The map is ordered by name, so "a" comes first.
  EXPECT_EQ(materials.begin()->first, "a");
  const ObjMaterial& b = materials.at("b");
  EXPECT_EQ(b.name, "b");
  EXPECT_EQ(b.ambient, osg::Vec3(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(b.diffuse, osg::Vec3(0.4f, 0.5f, 0.6f));
  EXPECT_EQ(b.specular, osg::Vec3(0.7f, 0.8f, 0.9f));
  EXPECT_EQ(b.specularExponent, 12.0f);
  // Tr 0.5 is expected to give a dissolve of 0.5.
  EXPECT_EQ(b.dissolve, 0.5f);
  EXPECT_EQ(b.illuminationModel, 2);
  EXPECT_EQ(b.ambientMap, "a.png");
  EXPECT_EQ(b.diffuseMap, "d.png");
  EXPECT_EQ(b.specularMap, "s.png");
  EXPECT_EQ(b.dissolveMap, "o.png");
  EXPECT_EQ(b.bumpMap, "b.png");
  const ObjMaterial& a = materials.at("a");
  EXPECT_EQ(a.diffuse, osg::Vec3(0, 0, 0));  // a "Kd" with one value leaves it
  EXPECT_EQ(a.dissolve, 0.25f);
  EXPECT_FALSE(readMtlFile(path("missing.mtl"), materials));
}

}  // namespace

// Saving geometry layers: save types, both dispatchers, the export-options
// presets and writers, the direct writers and the LAS tiles, through a
// recording writer and scripted prompts.
#include "layers/LayerSimpleGeometry.h"

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/RecordingFileWriters.h"
#include "layers/tests/TestLayers.h"

#include <gtest/gtest.h>

#include <osg/Geometry>
#include <osg/Image>
#include <osg/Texture2D>

namespace {

using SaveTypes = std::vector<std::pair<QString, std::string>>;

// A coloured mesh with normals, texture coordinates and point classes.
std::unique_ptr<TestGeometryLayer> fullMesh() {
  // Three vertices, each with a colour, an upward normal and a texture coordinate, joined into one
  // triangle; the first vertex (0, 0, 1) is the one the world-coordinate tests below shift by the
  // host offset.
  auto layer = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, true, true, GL_TRIANGLES});
  layer->getOrCreateTexCoords();
  layer->addVertex(osg::Vec3(0, 0, 1), osg::Vec4ub(10, 20, 30, 255), osg::Vec3(0, 0, 1), osg::Vec2(0, 0));
  layer->addVertex(osg::Vec3(1, 0, 2), osg::Vec4ub(40, 50, 60, 255), osg::Vec3(0, 0, 1), osg::Vec2(1, 0));
  layer->addVertex(osg::Vec3(0, 1, 3), osg::Vec4ub(70, 80, 90, 255), osg::Vec3(0, 0, 1), osg::Vec2(0, 1));
  layer->addTriangle(0, 1, 2);
  // One class value per vertex, in vertex order, stored as the vertex attribute named "Class"; the
  // LAS writers are expected to receive exactly these values.
  auto classes = MyDynamicTypes::makeDynamicVector();
  classes->assign({2, 5, 6});
  layer->getVertexAttributes().add("Class", classes);
  return layer;
}

// The classes fullMesh assigns, kept as a plain vector for comparing with what the LAS writers
// record; the two lists must change together.
const std::vector<unsigned char> kClasses{2, 5, 6};

// Each test gets a fresh host, prompt script, recording writer and log capture. Prompt answers are
// queued before a save and used up in the order the saves ask for them.
class GeometrySaving : public ::testing::Test {
 protected:
  FakeLayerModelHost host;
  ScriptedPromptService prompts;
  RecordingFileWriters writers;
  LogCapture log;
};

}  // namespace

// getSaveTypes appends one (filter text, extension) pair per format; the test pins all seven and
// their order, so adding or moving a format changes this list.
TEST_F(GeometrySaving, SaveTypesInOrder) {
  auto layer = fullMesh();
  SaveTypes types;
  layer->getSaveTypes(types);
  EXPECT_EQ(types, (SaveTypes{{"Ply File (*.ply)", ".ply"},
                              {"Xyz File (*.xyz)", ".xyz"},
                              {"Xyzrgb File (*.xyzrgb)", ".xyzrgb"},
                              {"Obj File (*.obj)", ".obj"},
                              {"Las File (*.las)", ".las"},
                              {"Laz File (*.laz)", ".laz"},
                              {"Tin File (*.tin)", ".tin"}}));
}

// The overload of saveAs that takes an offset writes straight to the writer for the extension,
// with no prompt; each case checks which arrays and flags reach that writer, and that success
// clears the modified flag.
TEST_F(GeometrySaving, DirectDispatchHandsEachWriterItsData) {
  const Eigen::Vector3d offset(100, 200, 3);
  struct Case {
    const char* format;
    const char* writer;
    bool colors;
  };
  // Mixed-case extensions map to the same writer as the lower-case ones, so the extension match
  // ignores case.
  const Case cases[] = {
      {".ply", "ply", true}, {".PLY", "ply", true},   {".xyz", "xyz", false}, {".XyzRgb", "xyzrgb", true},
      {".obj", "objTexture", false}, {".TIN", "tin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    writers.calls.clear();
    auto layer = fullMesh();
    ASSERT_TRUE(layer->saveAs("/out/mesh" + std::string(c.format), c.format, offset));
    EXPECT_FALSE(layer->isModified());
    ASSERT_EQ(writers.calls.size(), 1u);
    const RecordingFileWriters::Call& call = writers.calls[0];
    // Xyz and xyzrgb share one writer; xyzrgb differs only by passing the colour array, as checked
    // below.
    const std::string expectedWriter = std::string(c.writer) == "xyzrgb" ? "xyz" : c.writer;
    EXPECT_EQ(call.writer, expectedWriter);
    EXPECT_EQ(call.file, BPath("/out/mesh" + std::string(c.format)));
    EXPECT_EQ(call.vertices, layer->getVertices());
    EXPECT_EQ(call.offset, offset);
    // The xyz writer gets comma separators and a header line, and colours only for xyzrgb, null
    // for plain xyz.
    if (expectedWriter == "xyz") {
      EXPECT_EQ(call.colors, c.colors ? layer->getColors() : nullptr);
      EXPECT_EQ(call.separator, ',');
      EXPECT_TRUE(call.header);
    }
    // PLY is binary by default here and carries normals and colours besides the faces.
    if (expectedWriter == "ply") {
      EXPECT_TRUE(call.binary);
      EXPECT_EQ(call.normals, layer->getNormals());
      EXPECT_EQ(call.colors, layer->getColors());
    }
    // Every writer but xyz also gets the triangle set.
    if (expectedWriter != "xyz") {
      EXPECT_EQ(call.faces, layer->getPrimitiveSet(GL_TRIANGLES));
    }
    // OBJ goes through the texture writer, which also receives texture coordinates and normals.
    if (expectedWriter == "objTexture") {
      EXPECT_EQ(call.texCoords, layer->getTexCoords());
      EXPECT_EQ(call.normals, layer->getNormals());
    }
  }
  // The binary-PLY setting of the host.
  host.binaryPlyFiles = false;
  // With the host setting cleared, the same PLY save asks the writer for ASCII output.
  writers.calls.clear();
  ASSERT_TRUE(fullMesh()->saveAs("/out/a.ply", ".ply", offset));
  EXPECT_FALSE(writers.calls.at(0).binary);
}

// A direct LAS save first asks whether to tile. Answering No gives one untiled write carrying the
// vertices, the colours, the "Class" values and the given offset.
TEST_F(GeometrySaving, DirectLasAsksForTiles) {
  const Eigen::Vector3d offset(1, 2, 3);
  auto layer = fullMesh();
  prompts.answerQuestion(PromptButton::No);
  ASSERT_TRUE(layer->saveAs("/out/cloud.las", ".las", offset));
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Tile?");
  EXPECT_EQ(prompts.questions[0].text, "Divide points up into tiles?");
  EXPECT_EQ(prompts.questions[0].buttons, PromptButton::Yes | PromptButton::No);
  ASSERT_EQ(writers.calls.size(), 1u);
  EXPECT_EQ(writers.calls[0].writer, "las");
  EXPECT_EQ(writers.calls[0].vertices, layer->getVertices());
  EXPECT_EQ(writers.calls[0].colors, layer->getColors());
  EXPECT_EQ(writers.calls[0].classes, kClasses);
  EXPECT_EQ(writers.calls[0].offset, offset);

  // Tiles: the width is asked for; a cancel is a failure that keeps the flag.
  layer->setModified(true);
  // Yes to tiling followed by a cancelled width dialog: the save fails, logs an error naming the
  // file, writes nothing and keeps the flag set just before.
  prompts.answerQuestion(PromptButton::Yes);
  prompts.cancelNumber();
  EXPECT_FALSE(layer->saveAs("/out/cloud.las", ".las", offset));
  EXPECT_TRUE(layer->isModified());
  EXPECT_TRUE(log.contains("ERROR - Saving \"/out/cloud.las\""));
  ASSERT_EQ(prompts.numberRequests.size(), 1u);
  // The width dialog defaults to 1000 m and accepts 0.01 up to the largest 32-bit signed int, with
  // two decimals.
  const NumberRequest& width = prompts.numberRequests[0];
  EXPECT_EQ(width.title, "Tile size");
  EXPECT_EQ(width.label, "Tile width (meters)");
  EXPECT_EQ(width.value, 1000);
  EXPECT_EQ(width.minimum, 0.01);
  EXPECT_EQ(width.maximum, 2147483647);
  EXPECT_EQ(width.decimals, 2);
  EXPECT_EQ(writers.calls.size(), 1u);

  // With width 10 the world points are the vertices plus (1, 2, 3): (1, 2, 4), (2, 2, 5) and (1,
  // 3, 6), all in the cell whose lower corner is (0, 0), so one tile is written, named by that
  // corner.
  prompts.answerQuestion(PromptButton::Yes);
  prompts.answerNumber(10);
  ASSERT_TRUE(layer->saveAs("/out/cloud.las", ".las", offset));
  EXPECT_FALSE(layer->isModified());
  ASSERT_EQ(writers.calls.size(), 2u);
  EXPECT_EQ(writers.calls[1].writer, "las");
  EXPECT_EQ(writers.calls[1].file, BPath("/out/cloud_0000000_0000000.las"));
}

// Although the host has an offset, the two-argument LAZ save fails without asking about world
// coordinates. An unknown extension only warns, without the saving error, and an empty path fails
// for both overloads; none of these writes, prompts or clears the flag.
TEST_F(GeometrySaving, LazAndUnknownFormatsWriteNothing) {
  auto layer = fullMesh();
  host.setOffset(Eigen::Vector3d(5, 0, 0));
  EXPECT_FALSE(layer->saveAs("/out/a.laz", ".laz"));
  EXPECT_FALSE(layer->saveAs("/out/a.LAZ", ".LAZ", Eigen::Vector3d::Zero()));
  EXPECT_TRUE(log.containsPart("LAZ"));
  EXPECT_FALSE(layer->saveAs("/out/a.dxf", ".dxf", Eigen::Vector3d::Zero()));
  EXPECT_TRUE(log.contains("WARN - format .dxf is unsuported"));
  EXPECT_FALSE(log.contains("ERROR - Saving \"/out/a.dxf\""));
  EXPECT_FALSE(layer->saveAs(BPath(), ".ply"));
  EXPECT_FALSE(layer->saveAs(BPath(), ".ply", Eigen::Vector3d::Zero()));
  EXPECT_TRUE(writers.calls.empty());
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_TRUE(layer->isModified());
}

// Without an offset argument, TIN asks about world coordinates only when the host has a non-zero
// offset.
TEST_F(GeometrySaving, WorldCoordinatesAskedOnlyWithAnOffset) {
  auto layer = fullMesh();
  // No offset set: no question, zero offset.
  ASSERT_TRUE(layer->saveAs("/out/a.tin", ".tin"));
  // With the host offset still zero, no question is asked and the writer gets a zero offset.
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_EQ(writers.calls.at(0).offset, Eigen::Vector3d::Zero());

  host.setOffset(Eigen::Vector3d(1000, 2000, 0));
  // Two queued answers for the two saves below: Yes passes the host offset to the writer, No
  // passes zero so the file is in local coordinates; calls.at(0) is the save above.
  prompts.answerQuestion(PromptButton::Yes);
  prompts.answerQuestion(PromptButton::No);
  ASSERT_TRUE(layer->saveAs("/out/a.tin", ".Tin"));
  ASSERT_TRUE(layer->saveAs("/out/a.tin", ".tin"));
  ASSERT_EQ(prompts.questions.size(), 2u);
  EXPECT_EQ(prompts.questions[0].title, "Use world coordinates?");
  EXPECT_EQ(prompts.questions[0].text,
            "Use world coordinates?\nChoose Yes to keep current coodinate zone.\nChoose No to use local coordinates "
            "(With origin at scene center)");
  EXPECT_EQ(writers.calls.at(1).offset, Eigen::Vector3d(1000, 2000, 0));
  EXPECT_EQ(writers.calls.at(2).offset, Eigen::Vector3d::Zero());
}

// Every save here opens the export-options dialog and every dialog is cancelled, so no save
// succeeds. Requests 0 to 4 come from the full mesh (ply, obj, xyz, xyzrgb, las) and 5 to 9 from
// the bare point layer in the same order.
TEST_F(GeometrySaving, OptionsDialogPresets) {
  host.setOffset(Eigen::Vector3d(1000, 2000, 30));
  auto mesh = fullMesh();
  auto bare = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, false, false, GL_POINTS});
  bare->addVertex(osg::Vec3(1, 2, 3));
  // One cancel per save below: two layers times five formats.
  for (int i = 0; i < 10; ++i) prompts.cancelSaveOptions();
  // The casts give the braced list a single element type, the common base class.
  for (LayerSimpleGeometry* layer : {static_cast<LayerSimpleGeometry*>(mesh.get()), static_cast<LayerSimpleGeometry*>(bare.get())}) {
    EXPECT_FALSE(layer->saveAs("/out/a.Ply", ".Ply"));
    EXPECT_FALSE(layer->saveAs("/out/a.obj", ".obj"));
    EXPECT_FALSE(layer->saveAs("/out/a.xyz", ".xyz"));
    EXPECT_FALSE(layer->saveAs("/out/a.xyzrgb", ".xyzrgb"));
    EXPECT_FALSE(layer->saveAs("/out/a.las", ".las"));
  }
  EXPECT_TRUE(writers.calls.empty());
  EXPECT_TRUE(mesh->isModified());
  EXPECT_TRUE(log.contains("ERROR - Saving \"/out/a.Ply\""));
  ASSERT_EQ(prompts.saveOptionsRequests.size(), 10u);
  // Reduces a check box to (enabled, checked) for comparing presets.
  const auto box = [](const PromptCheckBox& b) { return std::pair(b.enabled, b.checked); };
  const std::pair<bool, bool> on{true, true}, off{false, false};
  const Eigen::Vector3d offset(1000, 2000, 30);

  // PLY on the full mesh: colour, normals and texture coordinates are offered and ticked because
  // the mesh has them, the offset group is on with the host offset, and binary is ticked.
  const SaveOptionsRequest& ply = prompts.saveOptionsRequests[0];
  EXPECT_EQ(box(ply.color), on);
  EXPECT_EQ(box(ply.normals), on);
  EXPECT_EQ(box(ply.texCoords), on);
  EXPECT_EQ(box(ply.offsetToOrigin), on);
  EXPECT_TRUE(ply.offsetGroupEnabled);
  EXPECT_EQ(ply.offset, offset);
  EXPECT_TRUE(ply.writeOffsetComment.checked);
  EXPECT_EQ(box(ply.binary), on);
  // The bare point layer has none of those arrays, so the same boxes are disabled and unticked.
  const SaveOptionsRequest& barePly = prompts.saveOptionsRequests[5];
  EXPECT_EQ(box(barePly.color), off);
  EXPECT_EQ(box(barePly.normals), off);
  EXPECT_EQ(box(barePly.texCoords), off);

  // OBJ presets leave colour off and disable the binary box.
  const SaveOptionsRequest& obj = prompts.saveOptionsRequests[1];
  EXPECT_EQ(box(obj.color), off);
  EXPECT_EQ(box(obj.normals), on);
  EXPECT_EQ(box(obj.texCoords), on);
  EXPECT_EQ(box(obj.offsetToOrigin), on);
  EXPECT_TRUE(obj.offsetGroupEnabled);
  EXPECT_EQ(obj.offset, offset);
  EXPECT_FALSE(obj.binary.enabled);

  // XYZ offers the origin shift but leaves it unticked with its group disabled, while still
  // filling in the host offset; the header is on and the separator is a comma.
  const SaveOptionsRequest& xyz = prompts.saveOptionsRequests[2];
  EXPECT_EQ(box(xyz.color), off);  // no rgb asked for
  // xyzrgb ticks colour for the coloured mesh; index 8 is xyzrgb on the bare layer, which has no
  // colours.
  EXPECT_EQ(box(prompts.saveOptionsRequests[3].color), on);
  EXPECT_EQ(box(prompts.saveOptionsRequests[8].color), off);  // rgb, but no colours
  EXPECT_EQ(box(xyz.offsetToOrigin), std::pair(true, false));
  EXPECT_FALSE(xyz.offsetGroupEnabled);
  EXPECT_EQ(xyz.offset, offset);
  EXPECT_EQ(box(xyz.header), on);
  EXPECT_TRUE(xyz.separatorEnabled);
  EXPECT_EQ(xyz.separator, ',');

  // LAS ticks colour, offers no normals or texture coordinates, fills in no offset and offers
  // tiling unticked; index 9 is LAS on the bare layer.
  const SaveOptionsRequest& las = prompts.saveOptionsRequests[4];
  EXPECT_EQ(box(las.color), on);
  EXPECT_EQ(box(las.normals), off);
  EXPECT_EQ(box(las.texCoords), off);
  EXPECT_FALSE(las.offsetToOrigin.checked);
  EXPECT_FALSE(las.offsetGroupEnabled);
  EXPECT_FALSE(las.offset.has_value());
  EXPECT_EQ(box(las.tileOutput), std::pair(true, false));
  EXPECT_EQ(box(prompts.saveOptionsRequests[9].color), off);
}

// Answers to the options dialog select the writers that take points in world coordinates: each
// vertex plus the host offset (1000, 2000, 30), so the first vertex (0, 0, 1) becomes (1000, 2000,
// 31).
TEST_F(GeometrySaving, OptionsWritersTakeWorldCoordinates) {
  host.setOffset(Eigen::Vector3d(1000, 2000, 30));
  auto layer = fullMesh();
  const Eigen::Vector3d firstWorld(1000, 2000, 31);

  SaveOptions ply;
  ply.binary = true;
  prompts.answerSaveOptions(ply);
  ASSERT_TRUE(layer->saveAs("/out/a.ply", ".ply"));
  EXPECT_FALSE(layer->isModified());
  const RecordingFileWriters::Call& plyCall = writers.calls.at(0);
  // The options path uses its own PLY writer with the answer's binary setting and the layer's
  // normals, colours and faces.
  EXPECT_EQ(plyCall.writer, "plyOptions");
  EXPECT_TRUE(plyCall.options->binary);
  EXPECT_EQ(plyCall.points.at(0), firstWorld);
  EXPECT_EQ(plyCall.normals, layer->getNormals());
  EXPECT_EQ(plyCall.colors, layer->getColors());
  EXPECT_EQ(plyCall.faces, layer->getPrimitiveSet(GL_TRIANGLES));

  // XYZ: feet on x, the local origin subtracted by the writer, colours only
  // when asked for.
  SaveOptions xyz;
  // First xyz answer: x in feet and an origin (1, 2, 3); the second, queued right after, adds
  // colour and drops the origin. They serve the .xyz and .xyzrgb saves in that order.
  xyz.unitsX = SaveOptions::Feet;
  xyz.offsetToOrigin = true;
  xyz.offset = Eigen::Vector3d(1, 2, 3);
  xyz.separator = '\t';
  xyz.header = true;
  prompts.answerSaveOptions(xyz);
  xyz.color = true;
  xyz.offsetToOrigin = false;
  prompts.answerSaveOptions(xyz);
  ASSERT_TRUE(layer->saveAs("/out/a.xyz", ".xyz"));
  ASSERT_TRUE(layer->saveAs("/out/a.xyzrgb", ".xyzrgb"));
  const RecordingFileWriters::Call& xyzCall = writers.calls.at(1);
  EXPECT_EQ(xyzCall.writer, "xyzWorld");
  // Only x is converted, 1000 m / 0.3048 m per foot; y and z stay in metres.
  EXPECT_EQ(xyzCall.points.at(0), Eigen::Vector3d(1000 / 0.3048, 2000, 31));
  EXPECT_EQ(xyzCall.offset, Eigen::Vector3d(1, 2, 3));
  EXPECT_EQ(xyzCall.colors, nullptr);
  EXPECT_EQ(xyzCall.separator, '\t');
  EXPECT_TRUE(xyzCall.header);
  // The second answer gives the xyzrgb save its colours and no origin.
  EXPECT_EQ(writers.calls.at(2).colors, layer->getColors());
  EXPECT_FALSE(writers.calls.at(2).offset.has_value());

  // LAS: plain (no origin) and tiled (tile size and origin).
  SaveOptions las;
  // First LAS answer: colour, origin (7, 8, 9) and z in feet, no tiling; the second adds tiles of
  // width 250.
  las.color = true;
  las.offsetToOrigin = true;
  las.offset = Eigen::Vector3d(7, 8, 9);
  las.unitsZ = SaveOptions::Feet;
  prompts.answerSaveOptions(las);
  las.tileOutput = true;
  las.tileSize = 250;
  prompts.answerSaveOptions(las);
  ASSERT_TRUE(layer->saveAs("/out/a.las", ".LAS"));
  ASSERT_TRUE(layer->saveAs("/out/b.las", ".las"));
  const RecordingFileWriters::Call& lasCall = writers.calls.at(3);
  EXPECT_EQ(lasCall.writer, "lasWorld");
  // Only z is converted, 31 m / 0.3048. The plain LAS writer gets no origin even though the answer
  // ticked one.
  EXPECT_EQ(lasCall.points.at(0), Eigen::Vector3d(1000, 2000, 31 / 0.3048));
  EXPECT_EQ(lasCall.colors, layer->getColors());
  EXPECT_EQ(lasCall.classes, kClasses);
  EXPECT_FALSE(lasCall.offset.has_value());
  // The tiled writer gets the width and the origin from the answer, plus the classes.
  const RecordingFileWriters::Call& tilesCall = writers.calls.at(4);
  EXPECT_EQ(tilesCall.writer, "lasTiles");
  EXPECT_EQ(tilesCall.tileWidth, 250);
  EXPECT_EQ(tilesCall.offset, Eigen::Vector3d(7, 8, 9));
  EXPECT_EQ(tilesCall.classes, kClasses);

  // OBJ: no unit conversion, blanks of the leaf become underscores.
  SaveOptions obj;
  // Feet on x is set, yet the OBJ points come out in metres, the same first world point as for
  // PLY.
  obj.unitsX = SaveOptions::Feet;
  obj.offsetToOrigin = true;
  obj.offset = Eigen::Vector3d(1000, 2000, 0);
  prompts.answerSaveOptions(obj);
  ASSERT_TRUE(layer->saveAs("/out/my mesh.obj", ".obj"));
  const RecordingFileWriters::Call& objCall = writers.calls.at(5);
  EXPECT_EQ(objCall.writer, "objWorld");
  EXPECT_EQ(objCall.file, BPath("/out/my_mesh.obj"));
  EXPECT_EQ(objCall.points.at(0), firstWorld);
  EXPECT_EQ(objCall.offset, Eigen::Vector3d(1000, 2000, 0));
  EXPECT_EQ(objCall.texCoords, layer->getTexCoords());
}

// writers.failing makes the writer fail for those paths. Both dispatchers then return false, log
// the saving error and keep the flag; a later successful saveTin clears it.
TEST_F(GeometrySaving, ModifiedClearedOnlyOnSuccess) {
  auto layer = fullMesh();
  writers.failing = {BPath("/out/bad.tin"), BPath("/out/bad.ply")};
  EXPECT_FALSE(layer->saveAs("/out/bad.tin", ".tin", Eigen::Vector3d::Zero()));
  EXPECT_TRUE(layer->isModified());
  EXPECT_TRUE(log.contains("ERROR - Saving \"/out/bad.tin\""));
  // A default SaveOptions answer lets the options path reach the failing PLY writer.
  prompts.answerSaveOptions(SaveOptions());
  EXPECT_FALSE(layer->saveAs("/out/bad.ply", ".ply"));
  EXPECT_TRUE(layer->isModified());
  EXPECT_TRUE(log.contains("ERROR - Saving \"/out/bad.ply\""));
  EXPECT_TRUE(layer->saveTin("/out/good.tin", nullptr));
  EXPECT_FALSE(layer->isModified());
}

// OBJ saves with a texture on unit 0 of the geometry's state set. Without a texture name argument,
// the leaf's blanks are replaced and the texture object itself is passed; with an empty name, the
// file keeps its own name and the texture name is the leaf of the image's file name; a given name
// is used as is.
TEST_F(GeometrySaving, ObjNamesAndTextures) {
  auto layer = fullMesh();
  osg::ref_ptr<osg::Image> image = new osg::Image;
  image->allocateImage(2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE);
  image->setFileName("/photos/ortho summary.png");
  osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image.get());
  layer->getGeometry()->getOrCreateStateSet()->setTextureAttributeAndModes(0, texture.get());

  ASSERT_TRUE(layer->saveObj("/out/my mesh.obj", nullptr));
  EXPECT_EQ(writers.calls.at(0).file, BPath("/out/my_mesh.obj"));
  EXPECT_EQ(writers.calls.at(0).texture, texture.get());
  // An empty BPath selects the named-texture writer and takes the name from the image.
  ASSERT_TRUE(layer->saveObj("/out/my mesh.obj", BPath(), nullptr));
  EXPECT_EQ(writers.calls.at(1).writer, "objName");
  EXPECT_EQ(writers.calls.at(1).file, BPath("/out/my mesh.obj"));  // own name
  EXPECT_EQ(writers.calls.at(1).textureName, BPath("ortho summary.png"));
  EXPECT_TRUE(log.contains("INFO - Using texture name: \"ortho summary.png\""));
  ASSERT_TRUE(layer->saveObj("/out/b.obj", BPath("given.png"), nullptr));
  EXPECT_EQ(writers.calls.at(2).textureName, BPath("given.png"));
}

TEST_F(GeometrySaving, LasTilesOfTheExampleGrid) {
  // Width 1000 over a grid with origin (-1000, 2000), no offset: two columns,
  // three rows, the middle row empty; one vertex on the upper x edge.
  auto layer = TestGeometryLayer::points({{-500, 2500, 1},
                                          {500, 2600, 2},
                                          {1000, 2700, 3},  // upper x edge: last column
                                          {-1000, 4500, 4},
                                          {-400, 2100, 5}});
  // The grid runs from the minima rounded down to a multiple of the width to the maxima rounded
  // up: x -1000..1000 gives columns at -1000 and 0, and y 2100..4500 gives rows at 2000, 3000 and
  // 4000.
  ASSERT_TRUE(layer->saveLasTiled(1000, "/out/points.las", nullptr, true));
  EXPECT_TRUE(log.contains("INFO - Grid: Base (-1000, 2000) to (1000, 5000)"));
  ASSERT_EQ(writers.calls.size(), 3u);
  // Tiles are named by their lower-left corner, each coordinate as seven characters with the sign
  // counted; the empty row at 3000 gets no file.
  EXPECT_EQ(writers.calls[0].file, BPath("/out/points_-001000_0002000.las"));
  EXPECT_EQ(writers.calls[1].file, BPath("/out/points_0000000_0002000.las"));
  EXPECT_EQ(writers.calls[2].file, BPath("/out/points_-001000_0004000.las"));
  // Points keep their input order inside a tile; (1000, 2700) lies on the upper x edge and goes to
  // the column at 0, not to a third column.
  EXPECT_EQ(writers.calls[0].points, (std::vector<Eigen::Vector3d>{{-500, 2500, 1}, {-400, 2100, 5}}));
  EXPECT_EQ(writers.calls[1].points, (std::vector<Eigen::Vector3d>{{500, 2600, 2}, {1000, 2700, 3}}));
  EXPECT_EQ(writers.calls[2].points, (std::vector<Eigen::Vector3d>{{-1000, 4500, 4}}));
  // Each tile gets its own colour values, one per point; the points layer has no "Class" attribute
  // and no offset was passed, so those stay unset.
  EXPECT_EQ(writers.calls[1].colorValues.size(), 2u);
  EXPECT_FALSE(writers.calls[0].classes.has_value());
  EXPECT_FALSE(writers.calls[0].offset.has_value());
  // The log line names the tile by column, then row, with its point count.
  EXPECT_TRUE(log.contains("INFO - 1, 0 has 2"));

  // A failing tile: all tiles are tried, the result is false.
  writers.calls.clear();
  // Failing the first tile does not stop the other two.
  writers.failing = {BPath("/out/points_-001000_0002000.las")};
  EXPECT_FALSE(layer->saveLasTiled(1000, "/out/points.las", nullptr, true));
  EXPECT_EQ(writers.calls.size(), 3u);
}

TEST_F(GeometrySaving, LasTilesWithOffsetClassesAndNoColours) {
  auto layer = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, false, false, GL_POINTS});
  // All vertices on one cell edge in x: a grid without a column still gets
  // one.
  for (float y : {0.5f, 1.5f, 1.7f}) layer->addVertex(osg::Vec3(0, y, 0));
  auto classes = MyDynamicTypes::makeDynamicVector();
  classes->assign({1, 2, 3});
  layer->getVertexAttributes().add("Class", classes);
  const Eigen::Vector3d offset(-5000, 1e6, 0);
  // World coordinates are vertex plus offset: x is -5000 for all, y is 1000000.5, 1000001.5 and
  // 1000001.7, so the rows at 1000000 and 1000001 hold one and two points.
  ASSERT_TRUE(layer->saveLasTiled(1, "/out/t.las", &offset, true));
  ASSERT_EQ(writers.calls.size(), 2u);
  // World x -5000 on a cell edge: zero columns in the grid, one tile column
  // at "-005000"; rows from world 1000000.
  EXPECT_EQ(writers.calls[0].file, BPath("/out/t_-005000_1000000.las"));
  EXPECT_EQ(writers.calls[1].file, BPath("/out/t_-005000_1000001.las"));
  // The layer has no colours, so the tile writer gets null; the second tile's classes are those of
  // its two vertices, and each tile receives the offset.
  EXPECT_EQ(writers.calls[0].colors, nullptr);
  EXPECT_EQ(writers.calls[1].classes, (std::vector<unsigned char>{2, 3}));
  EXPECT_EQ(writers.calls[1].offset, offset);

  // A zero or NaN width fails without writing.
  EXPECT_FALSE(layer->saveLasTiled(0, "/out/t.las", &offset, true));
  EXPECT_FALSE(layer->saveLasTiled(std::nan(""), "/out/t.las", &offset, true));
  EXPECT_EQ(writers.calls.size(), 2u);
}

// Registering no writers makes saves fail with an error naming the file. The test uses only EXPECT
// checks, so the last line always runs and puts the recorder back for later tests.
TEST_F(GeometrySaving, WithoutRegisteredWritersSavesFail) {
  setLayerFileWriters(nullptr);
  auto layer = fullMesh();
  EXPECT_FALSE(layer->saveAs("/out/a.tin", ".tin", Eigen::Vector3d::Zero()));
  EXPECT_TRUE(log.contains("ERROR - No TIN writer in this program: \"/out/a.tin\" not written"));
  EXPECT_TRUE(layer->isModified());
  setLayerFileWriters(&writers);
}

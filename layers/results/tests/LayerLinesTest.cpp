/*
 * Exercises a layer that holds a list of polylines: how it builds one line strip and a colour run
 * per line, and how it saves and reads back its binary lines file, point text files, DXF and KML.
 * It also covers cropping to bounds, camera-to-GPS lines, picking a vertex under a screen point,
 * copying between layers and the Qt slots reached by name. The fixture registers the point cloud
 * file writers before each test and withdraws them after it. Each test gets a temporary folder
 * through path() and write(), plus fake hosts whose recorded offsets show whether a load
 * re-centred the scene. The DXF fixture registers GDAL's drivers once per suite and reads saved
 * files back through GDAL's vector API.
 */
#include "layers/results/LayerLines.h"

#include "core/testing/LogCapture.h"
#include "core/testing/SlotSignatures.h"
#include "core/testing/TempFolderTest.h"
#include "georef/KmlLines.h"
#include "georef/NavigationLogGps.h"
#include "layers/testing/OpaqueColours.h"
#include "scene/Scene.h"
#include "layers/results/tests/LinesFileBytes.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "pointcloud/tests/FakePointCloudHost.h"

#include <gdal.h>
#include <ogr_api.h>

#include <osg/Geometry>
#include <osg/MatrixTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// Assigns into the arrays a default LineArrays already holds, so it needs both vertices and colors
// to be non-null after construction; an empty colour list leaves the layer to pick the colour.
LineArrays lineOf(const std::vector<osg::Vec3>& points, const std::vector<osg::Vec4ub>& colors = {}) {
  LineArrays line;
  line.vertices->assign(points.begin(), points.end());
  line.colors->assign(colors.begin(), colors.end());
  return line;
}

class LayerLinesTest : public TempFolderTest {
 protected:
  // Writers are registered per test and withdrawn in TearDown so no registration carries over into
  // the next test.
  void SetUp() override { registerPointCloudFileWriters(); }
  void TearDown() override { withdrawPointCloudFileWriters(); }

  // Binary mode keeps hand-built file bytes exactly as given; the stream is a temporary, so it is
  // flushed and closed before the path is returned.
  BPath writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  // The layer makes one primitive set per line, so this equals the line count even when some lines
  // have no points.
  static size_t stripCount(LayerLines& layer) { return layer.getGeometry()->getNumPrimitiveSets(); }
  static size_t stripSize(LayerLines& layer, unsigned i) {
    return layer.getGeometry()->getPrimitiveSet(i)->getNumIndices();
  }

  // Fake model and point cloud hosts; offsetsSet records every offset a load pushes to the point
  // cloud.
  FakeHosts hosts;
};

TEST_F(LayerLinesTest, GeometryHasOneStripPerLineAndTheLinesColours) {
  LayerLines layer(false);
  EXPECT_TRUE(layer.isModified());
  // The empty line still gets a strip, with zero indices, so strip i keeps matching line i, while
  // the shared vertex array holds just the 3 points.
  layer.setLines({lineOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), lineOf({})});
  ASSERT_EQ(layer.getVertices()->size(), 3u);
  ASSERT_EQ(stripCount(layer), 2u);
  EXPECT_EQ(stripSize(layer, 0), 3u);
  EXPECT_EQ(stripSize(layer, 1), 0u);
  EXPECT_EQ(layer.getGeometry()->getPrimitiveSet(0)->getMode(), GLenum(GL_LINE_STRIP));

  struct Case {
    const char* what;
    std::vector<osg::Vec4ub> colors;
    std::vector<osg::Vec4ub> drawn;
  };
  // One colour fills the whole line; with fewer colours than points the given ones come first and
  // the rest take lineColor (two colours for four points give red, green, blue, blue); no colours
  // means lineColor throughout.
  const Case cases[] = {
      {"one colour for the line", {kRed}, {kRed, kRed, kRed, kRed}},
      {"two colours for four points", {kRed, kGreen}, {kRed, kGreen, kBlue, kBlue}},
      {"no colour", {}, {kBlue, kBlue, kBlue, kBlue}},
      {"one per point", {kGreen, kRed, kGreen, kRed}, {kGreen, kRed, kGreen, kRed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerLines lines(false);
    // lineColor must be set before setLines, because the colours are resolved when the geometry is
    // built.
    lines.lineColor = kBlue;
    lines.setLines({lineOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, c.colors)});
    const osg::Vec4ubArray& colors = *lines.getColorArray();
    ASSERT_EQ(colors.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(colors[i], c.drawn[i]) << i;
  }
}

TEST_F(LayerLinesTest, LinesFilesRoundTrip) {
  struct Case {
    const char* what;
    std::vector<LineArrays> lines;
    size_t fileSize;
  };
  // Sizes follow 13 bytes for header and count, 9 per line record and 24 per point (three
  // doubles): three lines with four points in all give 13 + 27 + 96 = 136 bytes.
  const Case cases[] = {
      {"no lines: the 13 bytes of header and count", {}, 13},
      {"an empty line", {lineOf({})}, 13 + 9},
      {"three lines", {lineOf({{1, 2, 3}}), lineOf({{4, 5, 6}, {7, 8, 9}}), lineOf({{0, 0, 0}})}, 13 + 3 * 9 + 4 * 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerLines layer(false);
    layer.setLines(c.lines);
    const BPath file = path("lines.MivuLines");
    // A successful save clears the modified flag, and a successful open leaves it clear too.
    ASSERT_TRUE(layer.saveMivuLines(file));
    EXPECT_FALSE(layer.isModified());
    EXPECT_EQ(std::filesystem::file_size(file), c.fileSize);

    LayerLines read(false);
    ASSERT_TRUE(read.openMivuLines(file, false));
    EXPECT_FALSE(read.isModified());
    ASSERT_EQ(read.getLines().size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const LineArrays& line = read.getLines()[i];
      ASSERT_EQ(line.colors->size(), 1u);
      // Colours are not taken from the file: lines read back alternate red and green by index,
      // even though the saved lines had no colours.
      EXPECT_EQ((*line.colors)[0], i % 2 == 0 ? kRed : kGreen);  // red, green, red
      ASSERT_EQ(line.vertices->size(), c.lines[i].vertices->size());
      for (size_t k = 0; k < line.vertices->size(); ++k) EXPECT_EQ((*line.vertices)[k], (*c.lines[i].vertices)[k]);
    }
  }
}

TEST_F(LayerLinesTest, LinesFilesCarryWorldCoordinates) {
  // The model offset matches the offset given to saveAs, so reading without re-centring takes it
  // off again and gives back the local 1.5.
  hosts.model.setOffset({1000, 2000, 0});
  LayerLines layer(false);
  layer.setLines({lineOf({{1.5f, -2.25f, 3}, {4, 5, 6}})});
  const BPath file = path("world.MivuLines");
  // The extension is matched without regard to letter case.
  ASSERT_TRUE(layer.saveAs(file, ".MIVULINES", Eigen::Vector3d(1000, 2000, 0)));  // any letter case
  const std::string bytes = readFileText(file);
  double x = 0;
  // The first point's x sits after the 13-byte header and count and the 9-byte line record, stored
  // as a world value: 1.5 + 1000 = 1001.5.
  std::memcpy(&x, bytes.data() + 13 + 9, 8);
  EXPECT_EQ(x, 1001.5);

  LayerLines read(false);
  ASSERT_TRUE(read.openMivuLines(file, false));
  ASSERT_EQ(read.getLines().size(), 1u);
  EXPECT_EQ((*read.getLines()[0].vertices)[0], osg::Vec3(1.5f, -2.25f, 3));
  EXPECT_EQ((*read.getLines()[0].vertices)[1], osg::Vec3(4, 5, 6));
}

TEST_F(LayerLinesTest, OffsetFromTheFirstLineWithPoints) {
  // The first line is empty, so the offset comes from the second: the mean of (100,200,10) and
  // (102,204,20) is (101,202,15).
  const BPath file = writeBytes("offset.MivuLines", LinesFileBytes()
                                                        .count(3)
                                                        .line({})
                                                        .line({{100, 200, 10}, {102, 204, 20}})
                                                        .line({{0, 0, 0}})
                                                        .bytes());
  LayerLines layer(false);
  ASSERT_TRUE(layer.openMivuLines(file, true));
  // The offset is pushed exactly once, and every line is shifted by it: (100,200,10) becomes
  // (-1,-2,-5) and (0,0,0) becomes (-101,-202,-15).
  ASSERT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
  EXPECT_EQ(hosts.pointCloud.offsetsSet[0], Eigen::Vector3d(101, 202, 15));
  ASSERT_EQ(layer.getLines().size(), 3u);
  EXPECT_EQ((*layer.getLines()[1].vertices)[0], osg::Vec3(-1, -2, -5));
  EXPECT_EQ((*layer.getLines()[2].vertices)[0], osg::Vec3(-101, -202, -15));
}

TEST_F(LayerLinesTest, RecordOfAnotherKindIsOneByteAndCountsForTheColours) {
  const BPath file =
      writeBytes("kinds.MivuLines", LinesFileBytes().count(3).line({{1, 1, 1}}).kind(7).line({{2, 2, 2}}).bytes());
  LayerLines layer(false);
  ASSERT_TRUE(layer.openMivuLines(file, false));
  ASSERT_EQ(layer.getLines().size(), 2u);
  EXPECT_EQ((*layer.getLines()[0].colors)[0], kRed);
  EXPECT_EQ((*layer.getLines()[1].colors)[0], kRed);  // record 2
  EXPECT_EQ((*layer.getLines()[1].vertices)[0], osg::Vec3(2, 2, 2));
}

TEST_F(LayerLinesTest, BadLinesFilesLeaveTheLayerAsItWas) {
  // Each bad file must fail, keep the earlier line and its geometry, set no offset even though
  // re-centring was asked for, and log a warning naming the file.
  std::vector<BadLinesFile> bad = badLinesFiles();
  bad.push_back({"version 2", LinesFileBytes(2).count(0).bytes()});
  // Replaces the four-byte tag and keeps the rest of a valid empty file.
  bad.push_back({"another tag", "MLIX" + LinesFileBytes().count(0).bytes().substr(4)});
  for (const BadLinesFile& c : bad) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const BPath file = writeBytes("bad.MivuLines", c.bytes);
    LayerLines layer(false);
    layer.setLines({lineOf({{1, 2, 3}})});
    EXPECT_FALSE(layer.openMivuLines(file, true));
    ASSERT_EQ(layer.getLines().size(), 1u);
    EXPECT_EQ(layer.getVertices()->size(), 1u);
    EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());
    EXPECT_TRUE(log.containsPart(QString::fromStdString("WARN - ")));
    EXPECT_TRUE(log.containsPart(QString::fromStdString(file.string())));
  }
  LogCapture log;
  LayerLines layer(false);
  layer.setLines({lineOf({{1, 2, 3}})});
  // A missing file fails quietly, logging nothing, unlike a file that exists but cannot be read.
  EXPECT_FALSE(layer.openMivuLines(path("missing.MivuLines"), false));
  EXPECT_EQ(layer.getLines().size(), 1u);
  EXPECT_TRUE(log.lines().isEmpty());
  const BPath version2 = writeBytes("v2.MivuLines", LinesFileBytes(2).count(0).bytes());
  layer.openMivuLines(version2, false);
  EXPECT_TRUE(log.contains("WARN - Can not load this version of file \"" + QString::fromStdString(version2.string()) +
                           "\""));
}

TEST_F(LayerLinesTest, FailedLinesSaveKeepsTheModifiedFlag) {
  LayerLines layer(false);
  layer.setLines({lineOf({{1, 2, 3}})});
  // Saving into a folder that does not exist fails and leaves the modified flag set.
  EXPECT_FALSE(layer.saveMivuLines(path("no such folder") / "a.MivuLines"));
  EXPECT_TRUE(layer.isModified());
}

TEST_F(LayerLinesTest, LinePointFilesAppendToTheFirstLine) {
  // Point files add their points to the first line instead of making a new one; the first is
  // comma-separated with a header and CRLF endings, the second separated by spaces.
  const BPath a = write("a.line", "x,y,z\r\n1,2,3\r\n4,5,6\r\n");
  const BPath b = write("b.xyz", "7 8 9\n");
  LayerLines layer(false);
  ASSERT_TRUE(layer.openLines(a, false));
  ASSERT_TRUE(layer.openLines(b, false));
  EXPECT_FALSE(layer.isModified());
  ASSERT_EQ(layer.getLines().size(), 1u);
  const LineArrays& first = layer.getLines()[0];
  ASSERT_EQ(first.vertices->size(), 3u);
  EXPECT_EQ((*first.vertices)[2], osg::Vec3(7, 8, 9));
  ASSERT_EQ(first.colors->size(), 1u);
  EXPECT_EQ((*first.colors)[0], kRed);
  // A failed open leaves the points already loaded untouched.
  EXPECT_FALSE(layer.openLines(path("missing.line"), false));
  EXPECT_EQ(layer.getLines()[0].vertices->size(), 3u);

  // ".line" saves an XYZ text of every point: comma, header, no colours.
  const BPath saved = path("saved.line");
  // The offset is added to each point, so x goes 1, 4, 7 to 11, 14, 17.
  ASSERT_TRUE(layer.saveAs(saved, ".line", Eigen::Vector3d(10, 0, 0)));
  EXPECT_EQ(readFileText(saved), "x,y,z\r\n11,2,3\r\n14,5,6\r\n17,8,9\r\n");
}

TEST_F(LayerLinesTest, SaveTypesPutTheLineFormatsFirst) {
  LayerLines layer(false);
  std::vector<std::pair<QString, std::string>> types;
  layer.getSaveTypes(types);
  ASSERT_GE(types.size(), 4u);
  EXPECT_EQ(types[0], std::make_pair(QString("Mivu Lines File (*.MivuLines)"), std::string(".MivuLines")));
  EXPECT_EQ(types[1], std::make_pair(QString("Line File (*.line)"), std::string(".line")));
  EXPECT_EQ(types[2], std::make_pair(QString("Dxf File (*.dxf)"), std::string(".dxf")));
  // After the three line formats come other save types, starting with .ply.
  EXPECT_EQ(types[3].second, ".ply");
}

TEST_F(LayerLinesTest, CropKeepsPointsOnTheLimitsAndDropsEmptyLines) {
  struct Case {
    const char* what;
    Bounds bounds;
    std::vector<size_t> pointsLeft;
  };
  Bounds box;
  box.minX = 0;
  box.maxX = 2;
  box.minY = 0;
  box.maxY = 2;
  box.valid = true;
  // Points are kept when x and y lie within the limits, ends included, and z is ignored: (0,0,9)
  // and (1,2,0) stay while (3,1,0) and (1,-1,0) go, so the first line keeps 2.
  const Case cases[] = {
      {"valid bounds", box, {2, 1}},
      {"invalid bounds remove only empty lines", Bounds(), {4, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerLines layer(false);
    layer.setLines({lineOf({{0, 0, 9}, {3, 1, 0}, {1, 2, 0}, {1, -1, 0}}, {kRed, kGreen, kBlue, kBlack}),
                    lineOf({}), lineOf({{5, 5, 0}}, {kRed}), lineOf({{1, 1, 0}}, {kGreen})});
    layer.removeLinePointsNotInBounds(c.bounds);
    ASSERT_EQ(layer.getLines().size(), c.pointsLeft.size());
    for (size_t i = 0; i < c.pointsLeft.size(); ++i) EXPECT_EQ(layer.getLines()[i].vertices->size(), c.pointsLeft[i]);
  }
  LayerLines layer(false);
  layer.setLines({lineOf({{0, 0, 9}, {3, 1, 0}, {1, 2, 0}}, {kRed, kGreen, kBlue})});
  layer.removeLinePointsNotInBounds(box);
  const LineArrays& line = layer.getLines()[0];
  // Colours are filtered along with their points: red, green, blue become red, blue.
  ASSERT_EQ(line.colors->size(), 2u);
  EXPECT_EQ((*line.colors)[1], kBlue);
}

TEST_F(LayerLinesTest, CameraToGpsLinesOnlyForEstimatedCamerasWithPositions) {
  hosts.model.setOffset({100, 0, 0});
  Scene scene;
  for (int i = 0; i < 4; ++i) {
    SceneCamera camera;
    camera.estimated = i != 1;
    camera.setCentre(Eigen::Vector3d(i, 10, 0));
    scene.cameras().push_back(camera);
  }
  NavigationLogGps log;
  // Camera 1 is not estimated, camera 2 has a zero (missing) position and camera 3 has no entry,
  // so only camera 0 gives a pair of points.
  log.positions = {{105, 1, 2}, {106, 1, 2}, {0, 0, 0}};  // the third missing, the fourth not logged
  LayerLines layer(false);
  layer.setLines({lineOf({{9, 9, 9}})});
  const Eigen::Vector3d sceneOffset(200, 0, 0);
  // Camera centres move by the scene offset less the model offset, so x is 0 + 200 - 100 = 100;
  // GPS positions move by the model offset alone, so (105,1,2) becomes (5,1,2). The result
  // replaces the layer's earlier line.
  layer.updateCamerasToGps(scene, &log, &sceneOffset);
  ASSERT_EQ(layer.getLines().size(), 1u);
  const osg::Vec3Array& points = *layer.getLines()[0].vertices;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_NEAR(points[0].x(), 100, 1e-4);
  EXPECT_NEAR(points[0].y(), 10, 1e-4);
  EXPECT_EQ(points[1], osg::Vec3(5, 1, 2));
}

TEST_F(LayerLinesTest, PicksTheLinePointUnderTheScreenPoint) {
  LayerLines layer(false);
  layer.setLines({lineOf({{0.5f, 0.5f, 0}, {-0.5f, 0, 0.5f}})});
  size_t index = 99;
  float depth = std::numeric_limits<float>::max();
  // With an identity matrix the screen position is just x and y; a point 0.0001 from (-0.5,0)
  // counts as a hit and one 0.001 away does not, and a miss leaves index unchanged.
  EXPECT_TRUE(layer.findLineVertexAtScreenPos(osg::Vec2(-0.5f, 0.0001f), osg::Matrixd::identity(), index, depth));
  EXPECT_EQ(index, 1u);
  index = 99;
  depth = std::numeric_limits<float>::max();
  EXPECT_FALSE(layer.findLineVertexAtScreenPos(osg::Vec2(-0.5f, 0.001f), osg::Matrixd::identity(), index, depth));
  EXPECT_EQ(index, 99u);
  LayerLines empty(false);
  EXPECT_FALSE(empty.findLineVertexAtScreenPos(osg::Vec2(0, 0), osg::Matrixd::identity(), index, depth));
}

TEST_F(LayerLinesTest, CopyFromAnotherLineLayerAppendsCopiesOfItsLines) {
  LayerLines source(false);
  source.setLines({lineOf({{1, 1, 1}, {2, 2, 2}}, {kGreen})});
  LayerLines target(false);
  target.setLines({lineOf({{0, 0, 0}})});
  // Lines are copied into new arrays rather than shared, and the geometry is rebuilt with 1 + 2
  // vertices, the third taking the source line's single green.
  ASSERT_TRUE(target.copyFrom(&source));
  ASSERT_EQ(target.getLines().size(), 2u);
  EXPECT_NE(target.getLines()[1].vertices.get(), source.getLines()[0].vertices.get());
  EXPECT_EQ(target.getVertices()->size(), 3u);
  EXPECT_EQ((*target.getColorArray())[2], kGreen);
  // Copying from the layer itself doubles its lines from 2 to 4, and a null source fails.
  ASSERT_TRUE(target.copyFrom(&target));
  EXPECT_EQ(target.getLines().size(), 4u);
  EXPECT_FALSE(target.copyFrom(nullptr));
}

TEST_F(LayerLinesTest, KmlLineStringsAndRingsBecomeLines) {
  const BPath kml = write("lines.kml", R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document>
<Placemark><name>road</name><LineString><coordinates>174.0,-41.0,10 174.001,-41.0,20</coordinates></LineString></Placemark>
<Placemark><name>spot</name><Point><coordinates>174.0005,-41.0005,0</coordinates></Point></Placemark>
<Placemark><name>field</name><Polygon><outerBoundaryIs><LinearRing><coordinates>174.0,-41.0,0 174.001,-41.0,0 174.001,-41.001,0 174.0,-41.0,0</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>
</Document></kml>)");
  GeographicCoordinateFramePtr frame;
  KmlLines expected;
  ASSERT_TRUE(expected.readKml(kml, frame, false));

  GeographicCoordinateFramePtr layerFrame;
  std::shared_ptr<LayerLines> layer = LayerLines::createFromFile(kml, true, true, layerFrame);
  ASSERT_TRUE(layer);
  EXPECT_FALSE(layer->isModified());
  EXPECT_EQ(layer->getFilename(), kml);
  // The LineString and the LinearRing become lines, while the Point placemark is skipped; KML
  // lines carry no colours.
  ASSERT_EQ(layer->getLines().size(), 2u);
  EXPECT_EQ(layer->getLines()[0].vertices->size(), 2u);
  EXPECT_EQ(layer->getLines()[1].vertices->size(), 4u);
  EXPECT_TRUE(layer->getLines()[0].colors->empty());
  ASSERT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (size_t i : {size_t(0), size_t(2)})
    for (const Eigen::Vector3d& p : expected.placemarks[i].positions) sum += p;
  // The offset is the mean of the six positions in placemarks 0 and 2, as KmlLines reads them, and
  // each vertex is stored relative to that mean.
  const Eigen::Vector3d mean = sum / 6.0;
  EXPECT_TRUE(hosts.pointCloud.offsetsSet[0].isApprox(mean, 1e-12));
  const osg::Vec3 first = (*layer->getLines()[0].vertices)[0];
  const Eigen::Vector3d firstLocal = expected.placemarks[0].positions[0] - mean;
  EXPECT_NEAR(first.x(), firstLocal.x(), 1e-3);
  EXPECT_NEAR(first.y(), firstLocal.y(), 1e-3);
  EXPECT_NEAR(first.z(), firstLocal.z(), 1e-3);
  // The lines' coordinate system is the frame they were read into.
  ASSERT_TRUE(layerFrame);
  // The frame handed back to the caller is the one the layer keeps.
  EXPECT_EQ(layer->coordinateFrame(), layerFrame);

  EXPECT_FALSE(LayerLines::createFromFile(path("missing.kml"), false, true, layerFrame));
}

TEST_F(LayerLinesTest, SlotsCalledByName) {
  const std::vector<std::string> declared = slotSignatures(LayerLines::staticMetaObject);
  // Slots are found by exact normalised signature, so changing a name or parameter type breaks
  // callers that invoke them by name.
  for (const char* slot : {"openLines(BPath,bool)", "openKmlFile(BPath,bool,bool)", "openKmlFile(BPath,bool)",
                           "openMivuLines(BPath,bool)", "saveMivuLines(BPath)", "saveDxf(BPath)",
                           "findLineVertexAtScreenPos(osg::Vec2,osg::Matrixd,size_t&,float&)",
                           "removeLinePointsNotInBounds(Bounds)"})
    EXPECT_NE(std::find(declared.begin(), declared.end(), slot), declared.end()) << slot;

  LayerLines layer(false);
  layer.setLines({lineOf({{1, 2, 3}})});
  bool saved = false;
  // invokeMethod is given Q_RETURN_ARG so the slot's bool result reaches the caller.
  ASSERT_TRUE(QMetaObject::invokeMethod(&layer, "saveMivuLines", Q_RETURN_ARG(bool, saved),
                                        Q_ARG(BPath, path("slot.MivuLines"))));
  EXPECT_TRUE(saved);
  LayerLines read(false);
  bool opened = false;
  ASSERT_TRUE(QMetaObject::invokeMethod(&read, "openMivuLines", Q_RETURN_ARG(bool, opened),
                                        Q_ARG(BPath, path("slot.MivuLines")), Q_ARG(bool, false)));
  EXPECT_TRUE(opened);
  EXPECT_EQ(read.getLines().size(), 1u);
}

class LayerLinesDxf : public LayerLinesTest {
 protected:
  // GDAL's drivers are registered once for the suite, before any DXF file is read back.
  static void SetUpTestSuite() { GDALAllRegister(); }

  struct Feature {
    std::string layerField;
    std::vector<Eigen::Vector3d> points;
  };
  // The features of the file's one layer, "entities", as GDAL reads them.
  static std::vector<Feature> readBack(const BPath& file) {
    std::vector<Feature> features;
    GDALDatasetH dataset = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    EXPECT_TRUE(dataset);
    if (!dataset) return features;
    EXPECT_EQ(GDALDatasetGetLayerCount(dataset), 1);
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    EXPECT_STREQ(OGR_L_GetName(layer), "entities");
    OGR_L_ResetReading(layer);
    // Each feature is owned by the caller and destroyed after its Layer field and points are
    // copied out.
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
      Feature f;
      f.layerField = OGR_F_GetFieldAsString(feature, OGR_F_GetFieldIndex(feature, "Layer"));
      if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature))
        for (int i = 0; i < OGR_G_GetPointCount(geometry); ++i)
          f.points.emplace_back(OGR_G_GetX(geometry, i), OGR_G_GetY(geometry, i), OGR_G_GetZ(geometry, i));
      features.push_back(f);
      OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    return features;
  }
};

TEST_F(LayerLinesDxf, EachLineIsOneBreaklineWithWorldPoints) {
  LayerLines layer(false);
  // Each line should become one feature on the Breakline layer, with every point moved by the
  // offset.
  layer.setLines({lineOf({{1, 2, 3}, {4, 5, 6.5f}}), lineOf({{-1, -2, -3}, {0, 0, 0}, {7, 8, 9}})});
  const Eigen::Vector3d offset(1000, 2000, 30);
  const BPath file = path("lines.dxf");
  ASSERT_TRUE(layer.saveAs(file, ".DXF", offset));
  EXPECT_TRUE(layer.isModified());  // the export does not touch the flag
  const std::vector<Feature> features = readBack(file);
  ASSERT_EQ(features.size(), 2u);
  for (size_t f = 0; f < 2; ++f) {
    EXPECT_EQ(features[f].layerField, "Breakline");
    const osg::Vec3Array& points = *layer.getLines()[f].vertices;
    ASSERT_EQ(features[f].points.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i)
      EXPECT_TRUE(features[f].points[i].isApprox(
          Eigen::Vector3d(points[i].x(), points[i].y(), points[i].z()) + offset, 1e-12));
  }
  // The save leaves no file whose name contains .tmp beside the output.
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(LayerLinesDxf, NoLinesGiveAFileWithoutFeatures) {
  LayerLines layer(false);
  const BPath file = path("empty.dxf");
  // A layer with no lines still writes a file GDAL can open, with no features in it.
  ASSERT_TRUE(layer.saveDxf(file));
  EXPECT_TRUE(readBack(file).empty());
}

TEST_F(LayerLinesDxf, UnwritableFolderGivesFalseAndNoFile) {
  LogCapture log;
  LayerLines layer(false);
  layer.setLines({lineOf({{1, 2, 3}, {4, 5, 6}})});
  const BPath file = path("missing folder") / "lines.dxf";
  // Saving into a missing folder returns false, creates no file and logs an error.
  EXPECT_FALSE(layer.saveDxf(file));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(log.containsPart("ERROR - Creation of output file failed."));
}

}  // namespace

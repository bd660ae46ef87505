/*
 * Checks how Globals::openFile turns a path into layers. The last extension, in any letter case,
 * picks the reader, and unknown or empty paths open nothing. The first loaded file fixes a world
 * offset from its points, which later files and offset changes keep. ".mfl" lists open their
 * entries relative to their own folder and stop at cycles. ".line" and KML files become line
 * layers, and a file matching an unloaded placeholder replaces it in place. Files are written
 * under the fixture root, and outcomes are read back from g->layers, the recent-file list, the log
 * and signal counters.
 */
#include "ControllerLayerTestSupport.h"

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "georef/UtmFrame.h"
#include "georef/testing/GpsMessageBytes.h"
#include "layers/LayerUnloaded.h"
#include "layers/results/LayerLines.h"
#include "pointcloud/LasFile.h"
#include "pointcloud/LayerPointCloud.h"

#include <limits>

namespace {

class GlobalsFileDispatch : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
  }
  // Every test file goes under root()/data.
  BPath data(const std::string& name) const { return root() / "data" / name; }
  BPath writePly(const std::string& name, const std::vector<Eigen::Vector3d>& points) const {
    return writeAsciiPly(data(name), points);
  }
};

// Two point sets far from the origin; their means give the offsets traced in the offset test.
const std::vector<Eigen::Vector3d> kNorthPoints = {
    {500000.25, 6000000.5, 10}, {500010.75, 6000020.25, 12}, {500020.5, 6000010.75, 14}};
const std::vector<Eigen::Vector3d> kEastPoints = {{500100.5, 6000050.25, 20}, {500110.25, 6000060.75, 21}};

// Maps each layer vertex back to world coordinates with worldPositions and compares it with the
// expected point. The failing index is printed.
void expectWorldPositions(const Layer* layer, const std::vector<Eigen::Vector3d>& expected, double tolerance) {
  const std::vector<Eigen::Vector3d> world = worldPositions(layer);
  ASSERT_EQ(world.size(), expected.size());
  for (size_t i = 0; i < world.size(); ++i) EXPECT_LT((world[i] - expected[i]).norm(), tolerance) << i;
}

}  // namespace

TEST_F(GlobalsFileDispatch, ExtensionsChooseTheReader) {
  ScriptedPromptService prompts;
  Globals* g = getGlobals();
  const BPath upper = writePly("SCAN.PLY", kNorthPoints);
  const BPath text = writeTextFile(data("scan.Ply.txt"), "1 2 3\n");
  const BPath unknown = writeTextFile(data("points.abc"), "1 2 3\n");
  const BPath noDot = writeTextFile(data("points"), "1 2 3\n");

  LogCapture log;
  // An upper-case ".PLY" still picks the point-cloud reader.
  ASSERT_TRUE(g->openFile(upper));
  ASSERT_EQ(g->layers.size(), 1u);
  auto cloud = std::dynamic_pointer_cast<LayerPointCloud>(g->layers[0]);
  ASSERT_TRUE(cloud);
  EXPECT_EQ(cloud->getFilename(), upper);
  EXPECT_FALSE(cloud->isModified());
  EXPECT_EQ(cloud->getName(), "SCAN.PLY");  // no name of its own
  EXPECT_EQ(g->currentLayerIndex, 0);
  // A successful open also records the file's folder as lastFolder and appends its path to the
  // recent list.
  EXPECT_EQ(g->lastFolder, upper.parent_path());
  ASSERT_FALSE(g->openRecentFiles.isEmpty());
  EXPECT_EQ(g->openRecentFiles.back(), pathToQString(upper));

  // ".txt" is a CSV point file: its column dialog is asked (cancelled here).
  prompts.cancelDialog();
  // Only the last extension counts, so "scan.Ply.txt" goes to the CSV reader. Cancelling its
  // column dialog makes openFile return false and adds no layer.
  EXPECT_FALSE(g->openFile(text));
  ASSERT_EQ(prompts.dialogNames.size(), 1u);
  EXPECT_EQ(prompts.dialogNames[0], "ImportCsvDialog");

  // A file that opens nothing still becomes a recent file first.
  EXPECT_FALSE(g->openFile(unknown));
  EXPECT_TRUE(log.contains("WARN - Unknown file extension .abc"));
  EXPECT_EQ(g->openRecentFiles.back(), pathToQString(unknown));
  // A name without a dot logs the warning with an empty extension. With false as the second
  // argument, the path does not become the newest recent file.
  EXPECT_FALSE(g->openFile(noDot, false));
  EXPECT_TRUE(log.contains("WARN - Unknown file extension "));
  EXPECT_NE(g->openRecentFiles.back(), pathToQString(noDot));
  // An empty path returns false and leaves only the layer from the first open.
  EXPECT_FALSE(g->openFile(BPath()));
  EXPECT_EQ(g->layers.size(), 1u);

  // ".laz" reaches the LAS reader, which refuses compressed points.
  const BPath laz = data("cloud.laz");
  ASSERT_TRUE(writeLasFile(data("cloud.las"), kEastPoints, nullptr, nullptr));
  {
    // Reads one header byte and writes it back with its high bit set, keeping its other bits. The
    // reader then reports the file as LAZ.
    std::fstream file(data("cloud.las"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(104);
    const char format = char(file.get());
    file.seekp(104);
    file.put(char(format | 0x80));
  }
  // The ".laz" name checks that this extension is routed to the same LAS reader, which refuses the
  // file and adds no layer.
  std::filesystem::rename(data("cloud.las"), laz);
  EXPECT_FALSE(g->openFile(laz, false));
  EXPECT_TRUE(log.containsPart("LAZ is not supported"));
  EXPECT_EQ(g->layers.size(), 1u);
}

TEST_F(GlobalsFileDispatch, FirstFileFixesTheWorldOffset) {
  Globals* g = getGlobals();
  // No offset exists before the first file is read.
  EXPECT_FALSE(g->hasGlobalOffset());
  ASSERT_TRUE(g->openFile(writePly("north.ply", kNorthPoints), false));
  ASSERT_TRUE(g->hasGlobalOffset());
  const Eigen::Vector3d first = g->getGlobalOffset();
  // The readers take the mean of x and y and zero height.
  EXPECT_NEAR(first.x(), (500000.25 + 500010.75 + 500020.5) / 3, 1e-6);
  EXPECT_NEAR(first.y(), (6000000.5 + 6000020.25 + 6000010.75) / 3, 1e-6);
  EXPECT_EQ(first.z(), 0);

  ASSERT_TRUE(g->openFile(writePly("east.ply", kEastPoints), false));
  EXPECT_EQ(g->getGlobalOffset(), first);  // the second file follows the first
  ASSERT_EQ(g->layers.size(), 2u);
  // The newest layer becomes current.
  EXPECT_EQ(g->currentLayerIndex, 1);
  expectWorldPositions(g->layers[0].get(), kNorthPoints, 1e-3);
  expectWorldPositions(g->layers[1].get(), kEastPoints, 1e-3);

  // A new offset moves the listed layers by minus the change; their world
  // positions, and so their data, stay: a layer unmodified before stays
  // unmodified, an edited one stays modified.
  std::dynamic_pointer_cast<LayerSimpleGeometry>(g->layers[1])->translate(Eigen::Vector3d(0, 0, 1));
  // Moving up then back down leaves the positions unchanged but marks the layer modified, so the
  // flag can be checked apart from the data.
  std::dynamic_pointer_cast<LayerSimpleGeometry>(g->layers[1])->translate(Eigen::Vector3d(0, 0, -1));
  ASSERT_FALSE(g->layers[0]->isModified());
  ASSERT_TRUE(g->layers[1]->isModified());
  g->setGlobalOffset(first + Eigen::Vector3d(40, -30, 5));
  expectWorldPositions(g->layers[0].get(), kNorthPoints, 1e-3);
  expectWorldPositions(g->layers[1].get(), kEastPoints, 1e-3);
  // Worked: the first vertex's local x = 500000.25 - 500010.5 - 40 = -50.25. The layer now stores
  // its points minus the new offset.
  EXPECT_NEAR((*std::dynamic_pointer_cast<LayerSimpleGeometry>(g->layers[0])->getVertices())[0].x(),
              500000.25 - first.x() - 40, 1e-3);
  EXPECT_FALSE(g->layers[0]->isModified());
  EXPECT_TRUE(g->layers[1]->isModified());

  // Removing everything unsets it; the next file fixes a new one.
  g->removeLayers({0, 1});
  EXPECT_FALSE(g->hasGlobalOffset());
  ASSERT_TRUE(g->openFile(data("east.ply"), false));
  // Worked: the new offset x is (500100.5 + 500110.25) / 2 = 500105.375, the mean of the east file
  // alone.
  EXPECT_NEAR(g->getGlobalOffset().x(), (500100.5 + 500110.25) / 2, 1e-6);
}

// An offset that is not finite would move every layer to nowhere: refused,
// whether one is set or not.
TEST_F(GlobalsFileDispatch, AnOffsetThatIsNotFiniteIsRefused) {
  Globals* g = getGlobals();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each vector puts a NaN or infinity in a different component, so every component's check is
  // exercised.
  const Eigen::Vector3d refused[] = {{nan, nan, 50}, {inf, 0, 0}, {0, -inf, 0}, {0, 0, nan}};
  for (const Eigen::Vector3d& offset : refused) {
    LogCapture log;
    g->setGlobalOffset(offset);
    EXPECT_FALSE(g->hasGlobalOffset());
    // Exactly one error line is logged per refused call.
    EXPECT_EQ(log.lines().filter("ERROR - Global offset not set: ").size(), 1);
  }
  ASSERT_TRUE(g->openFile(writePly("north.ply", kNorthPoints), false));
  const Eigen::Vector3d first = g->getGlobalOffset();
  for (const Eigen::Vector3d& offset : refused) {
    LogCapture log;
    g->setGlobalOffset(offset);
    // With an offset already set, a refused one leaves it unchanged, and the layer keeps its world
    // positions.
    EXPECT_EQ(g->getGlobalOffset(), first);
    EXPECT_TRUE(log.containsPart("ERROR - Global offset not set: "));
  }
  expectWorldPositions(g->layers[0].get(), kNorthPoints, 1e-3);
}

// File > Open of a flight's log whose first trigger mark is NaN, then of a
// cloud: the track is drawn among its good marks and the cloud keeps its place.
TEST_F(GlobalsFileDispatch, AGpsLogWithAHostileMarkDisplacesNothingOpenedAfterIt) {
  Globals* g = getGlobals();
  // BinBlock and binMessage build one log record each; only this first record carries a NaN
  // latitude.
  BinBlock hostile;
  hostile.latitudeDeg = std::numeric_limits<double>::quiet_NaN();
  std::string log = binMessage(hostile);
  const double good[][2] = {{15.001, 54.101}, {15.002, 54.102}, {15.003, 54.103}};  // UTM zone 33N
  for (const auto& position : good) {
    BinBlock mark;
    mark.longitudeDeg = position[0];
    mark.latitudeDeg = position[1];
    log += binMessage(mark);
  }
  // The records are written as text under a ".bin" name, and the open must still succeed.
  ASSERT_TRUE(g->openFile(writeTextFile(data("flight.bin"), log), false));
  ASSERT_TRUE(g->hasGlobalOffset());
  const Eigen::Vector3d offset = g->getGlobalOffset();
  // The NaN mark must not reach the offset, so the offset stays finite.
  ASSERT_TRUE(offset.allFinite());
  const Eigen::Vector3d middle = UtmFrame(33, true).toFrame({15.002, 54.102, 0});
  // The offset must lie within 200 m of the middle good mark in zone 33 north, with zero height,
  // so it comes from the good marks.
  EXPECT_LT((offset - Eigen::Vector3d(middle.x(), middle.y(), 0)).norm(), 200);

  const std::vector<Eigen::Vector3d> cloud = {middle + Eigen::Vector3d(5, 5, 100), middle + Eigen::Vector3d(-5, 0, 90)};
  // A cloud near the track, opened after it, must land where it was written, within 1 cm, under
  // the unchanged offset.
  ASSERT_TRUE(g->openFile(writePly("cloud.ply", cloud), false));
  EXPECT_EQ(g->getGlobalOffset(), offset);
  expectWorldPositions(g->layers[1].get(), cloud, 1e-2);
}

TEST_F(GlobalsFileDispatch, LayerLists) {
  Globals* g = getGlobals();
  const BPath listFolder = root() / "lists";
  writePly("absolute.ply", kEastPoints);
  writeAsciiPly(listFolder / "sub" / "relative.ply", kNorthPoints);
  // Entries end in CRLF. The first is relative to the list's folder, the second does not exist,
  // then comes a blank line, and the last is an absolute path.
  const BPath list = writeTextFile(listFolder / "layers.mfl", "sub/relative.ply\r\nmissing.ply\r\n\r\n" +
                                                                   data("absolute.ply").string() + "\r\n");
  LogCapture log;
  // One failed entry makes the whole open return false, yet the other two entries load in list
  // order.
  EXPECT_FALSE(g->openFile(list));  // the missing entry fails; the others open
  ASSERT_EQ(g->layers.size(), 2u);
  EXPECT_EQ(g->layers[0]->getFilename(), listFolder / "sub" / "relative.ply");
  EXPECT_EQ(g->layers[1]->getFilename(), data("absolute.ply"));
  // Only the list itself joins the recent files.
  EXPECT_EQ(g->openRecentFiles.size(), 1);  // the entries are no recent files
  EXPECT_TRUE(log.containsPart("missing.ply"));

  // An empty list opens everything it names: nothing.
  EXPECT_TRUE(g->openFile(writeTextFile(listFolder / "empty.mfl", ""), false));
  // A list file that does not exist returns false.
  EXPECT_FALSE(g->openFile(listFolder / "absent.mfl", false));

  // Lists that name themselves end, each repeat a failed entry.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    size_t layersAdded;
  };
  // Each cycle yields the one layer from sub/relative.ply and a "lists itself" log line. "./a.mfl"
  // is recognised as the same list as "a.mfl".
  const Case cases[] = {
      {"self", {{"self.mfl", "self.mfl\nsub/relative.ply\n"}}, 1},
      {"two-list cycle", {{"a.mfl", "b.mfl\n"}, {"b.mfl", "./a.mfl\nsub/relative.ply\n"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, content] : c.files) writeTextFile(listFolder / name, content);
    const size_t before = g->layers.size();
    LogCapture cycleLog;
    EXPECT_FALSE(g->openFile(listFolder / c.files[0].first, false));
    // Counted as a difference because layers from earlier opens stay in the list.
    EXPECT_EQ(g->layers.size() - before, c.layersAdded);
    EXPECT_TRUE(cycleLog.containsPart("lists itself"));
  }
}

TEST_F(GlobalsFileDispatch, LineFilesAndKml) {
  Globals* g = getGlobals();
  // A ".line" file that cannot be read leaves an empty, unnamed lines layer
  // as the current layer.
  EXPECT_FALSE(g->openFile(data("missing.line"), false));
  ASSERT_EQ(g->layers.size(), 1u);
  auto empty = std::dynamic_pointer_cast<LayerLines>(g->layers[0]);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->getLines().empty());
  EXPECT_TRUE(empty->getFilename().empty());
  EXPECT_EQ(g->currentLayerIndex, 0);
  // The empty layer is not made the active line layer.
  EXPECT_FALSE(g->activeLineLayer);

  const BPath line = writeTextFile(data("track.line"), "500000 6000000 1\n500010 6000000 2\n500010 6000010 3\n");
  // Made after the failed open, so only the next open's emissions are counted.
  Emissions layersChanged(g, &Globals::layersChanged);
  ASSERT_TRUE(g->openFile(line, false));
  auto lines = std::dynamic_pointer_cast<LayerLines>(g->layers.back());
  ASSERT_TRUE(lines);
  EXPECT_EQ(g->activeLineLayer, lines);
  EXPECT_EQ(lines->getFilename(), line);
  EXPECT_EQ(layersChanged.count, 2);  // added, then read
  expectWorldPositions(lines.get(), {{500000, 6000000, 1}, {500010, 6000000, 2}, {500010, 6000010, 3}}, 1e-3);

  // KML is read in UTM zone 50 south.
  const BPath kml = writeTextFile(data("road.kml"), R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document>
<Placemark><LineString><coordinates>117.0,-32.0,10 117.01,-32.0,20</coordinates></LineString></Placemark>
</Document></kml>)");
  ASSERT_TRUE(g->openFile(kml, false));
  const UtmFrame zone50South(50, false);
  // KML longitudes and latitudes are converted in zone 50 south, with a 5 cm tolerance.
  expectWorldPositions(g->layers.back().get(),
                       {zone50South.toFrame({117.0, -32.0, 10}), zone50South.toFrame({117.01, -32.0, 20})}, 0.05);
  EXPECT_EQ(g->layers.back()->getFilename(), kml);
}

TEST_F(GlobalsFileDispatch, FileOfAPlaceholderReplacesIt) {
  Globals* g = getGlobals();
  const BPath ply = writePly("dense.ply", kNorthPoints);
  // The first cloud is added with true and the later two with false; afterwards the first one is
  // current.
  g->addLayer(std::make_shared<LayerPointCloud>(true, true, false, true), true);
  std::string backslashed = ply.string();
  // The placeholder holds the path with backslashes, so matching must treat both separators alike
  // to find it.
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  g->addLayer(std::make_shared<LayerUnloaded>(BPath(backslashed)), false);
  g->addLayer(std::make_shared<LayerPointCloud>(true, true, false, true), false);
  Emissions current(g, &Globals::currentLayerChanged);

  // The file replaces the placeholder at index 1. The count stays 3, the current layer stays 0
  // with no currentLayerChanged emission, and the loaded node joins sceneGroup.
  ASSERT_TRUE(g->openFile(ply, false));
  ASSERT_EQ(g->layers.size(), 3u);
  auto loaded = std::dynamic_pointer_cast<LayerPointCloud>(g->layers[1]);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->getFilename(), ply);
  EXPECT_EQ(g->currentLayerIndex, 0);
  EXPECT_EQ(current.count, 0);
  EXPECT_TRUE(g->sceneGroup->containsNode(loaded->getNode()));
}

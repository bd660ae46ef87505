// Grids, height maps, break lines and volumes of mesh layers.
#include "layers/LayerSimpleGeometry.h"

#include "camera/tests/GeotiffReadBack.h"
#include "core/AppController.h"
#include "core/SlotCallers.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "georef/HeightGrid.h"
#include "georef/UtmFrame.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/TestLayers.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

using Surface = std::function<float(float x, float y)>;

// A regular mesh over [x0, x1] x [y0, y1] with `step` spacing, z from the
// surface, two triangles per square.
std::unique_ptr<TestGeometryLayer> surfaceMeshLayer(float x0, float x1, float y0, float y1, float step, const Surface& z) {
  // Vertices are laid out row by row, index j * nx + i; lround absorbs float error in the
  // division, so 0 to 2 at step 1 gives nx = ny = 3, nine vertices and eight triangles.
  auto layer = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, false, false, GL_TRIANGLES});
  const int nx = int(std::lround((x1 - x0) / step)) + 1, ny = int(std::lround((y1 - y0) / step)) + 1;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const float x = x0 + float(i) * step, y = y0 + float(j) * step;
      layer->addVertex(osg::Vec3(x, y, z(x, y)));
    }
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      // a and b are a square's lower corners and c and d the ones above them; both triangles share
      // the diagonal a to d.
      const unsigned a = unsigned(j * nx + i), b = a + 1, c = a + unsigned(nx), d = c + 1;
      layer->addTriangle(a, b, d);
      layer->addTriangle(a, d, c);
    }
  // Cleared so tests can check that exports leave the flag alone.
  layer->setModified(false);
  return layer;
}

Surface flat(float height) {
  return [height](float, float) { return height; };
}

// The application controller as the caller objects see it: a current layer.
class CurrentLayerController : public AppController {
 public:
  // Registers itself as the global controller for its lifetime, so it has to outlive every slot
  // call made while it exists, and it unregisters when destroyed.
  CurrentLayerController() { setAppController(this); }
  ~CurrentLayerController() override { setAppController(nullptr); }
  // Aborts, so any path that reaches the worker pool ends the run at once.
  WorkerPool& backgroundWorkerPool() override { std::abort(); }
  BackgroundProcess* heldBackgroundProcess() const override { return nullptr; }
  void holdBackgroundProcess(BackgroundProcess*) override {}
  bool waitForBackgroundProcess() override { return true; }
  QMainWindow* mainWindowWidget() const override { return nullptr; }
  std::shared_ptr<QObject> currentBatchObject() const override { return nullptr; }
  // The layer slots find the layer they act on through this, so tests set the layer field before
  // invoking one.
  std::shared_ptr<QObject> currentLayerObject() const override { return layer; }
  bool deleteBackgroundProcess(bool) override { return true; }
  std::shared_ptr<QObject> layer;
};

class LayerHeightMaps : public TempFolderTest {
 protected:
  FakeLayerModelHost host;
  LogCapture log;
};

}  // namespace

// The test expects a cell count of ceil(max / cell) - floor(min / cell) on world coordinates.
// Offset example: x runs from 1000.7 to 1004.2 in world terms, giving 1005 - 1000 = 5 columns and
// x0 = 1000 - 1000.5 = -0.5; y is 2000.75, giving one row and y0 = -0.25. In the half-cell case y
// = 0.5 lies exactly on a row edge, so 1 - 1 gives no row.
TEST_F(LayerHeightMaps, ComputeGridAlignsCellsToWorldMultiples) {
  struct Case {
    const char* what;
    std::vector<float> xs;
    Eigen::Vector3d offset;
    bool passOffset;
    double cellSize;
    double x0, y0;
    size_t cols, rows;
  };
  const Case cases[] = {
      // x from 0.2 to 3.7 with world offset 1000.5: world 1000 to 1005.
      {"offset example", {0.2f, 3.7f}, {1000.5, 2000.25, 0}, true, 1, -0.5, -0.25, 5, 1},
      {"host offset", {0.2f, 3.7f}, {1000.5, 2000.25, 0}, false, 1, -0.5, -0.25, 5, 1},
      // Vertices on world cell edges: no extra column.
      {"on edges", {0.0f, 3.0f}, {1000, 2000, 0}, true, 1, 0, 0, 3, 1},
      // All vertices on one row edge: no row.
      {"half cells", {0.0f, 3.0f}, {0, 0, 0}, true, 0.5, 0, 0.5, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.setOffset(c.offset);
    auto layer = TestGeometryLayer::points({});
    for (float x : c.xs) layer->addVertex(osg::Vec3(x, 0.5f, 1));
    HeightGrid grid;
    // With a null offset the layer takes the host's, so the first two cases expect the same grid.
    HeightGrid& result = layer->computeGrid(grid, c.cellSize, c.passOffset ? &c.offset : nullptr);
    EXPECT_EQ(&result, &grid);
    EXPECT_NEAR(grid.x0, c.x0, 1e-9);
    EXPECT_NEAR(grid.y0, c.y0, 1e-9);
    EXPECT_EQ(grid.nCols, c.cols);
    EXPECT_EQ(grid.nRows, c.rows);
    EXPECT_EQ(grid.cellSize, c.cellSize);
    EXPECT_FALSE(grid.cellCentred);
    // The grid's east edge must reach the last vertex.
    EXPECT_LE(double(c.xs.back()), grid.x0 + double(grid.nCols) * grid.cellSize + 1e-9);
  }
  // These lines come from the first case; the log is not cleared between cases.
  EXPECT_TRUE(log.contains("INFO - nCols = 5"));
  EXPECT_TRUE(log.contains("INFO - minX = -0.5"));
  EXPECT_TRUE(log.contains("INFO - Data Bounds: (0.2, 0.5, 1) to (3.7, 0.5,1)"));
}

TEST_F(LayerHeightMaps, ComputeGridRefusalsLeaveTheGrid) {
  auto empty = TestGeometryLayer::points({});
  auto layer = TestGeometryLayer::points({{0, 0, 0}, {5, 5, 0}});
  // An infinite coordinate gives an infinite extent, which no cell count can cover.
  auto infinite = TestGeometryLayer::points({{0, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0}});
  struct Case {
    const char* what;
    const LayerSimpleGeometry* layer;
    double cellSize;
  };
  const Case cases[] = {
      {"no vertices", empty.get(), 1},
      {"zero cell", layer.get(), 0},
      {"negative cell", layer.get(), -2},
      {"NaN cell", layer.get(), std::nan("")},
      {"infinite vertex", infinite.get(), 1},
      {"too many cells", layer.get(), 1e-12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    HeightGrid grid;
    // The grid is preset so the checks can see that a refusal leaves every value as it was,
    // besides logging a warning.
    grid.setGeometry(7, 8, 2, 3, 4, true);
    c.layer->computeGrid(grid, c.cellSize, nullptr);
    EXPECT_EQ(grid.x0, 7);
    EXPECT_EQ(grid.nCols, 2u);
    EXPECT_EQ(grid.cellSize, 4);
    EXPECT_TRUE(log.containsPart("WARN - "));
  }
}

TEST_F(LayerHeightMaps, HeightMapOfTiltedPlaneReadsBack) {
  // With a world offset of (1000, 2000), the raster's top-left corner is world (1000, 2004): the 4
  // m extent at 0.5 m gives 8 by 8 cells, and the geotransform's negative y step makes it north
  // up.
  host.setOffset(Eigen::Vector3d(1000, 2000, 0));
  // The triangle (0, 0), (4, 0), (0, 4) of the plane z = 5 + 0.1 x + 0.2 y.
  auto layer = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, false, false, GL_TRIANGLES});
  const auto plane = [](double x, double y) { return 5 + 0.1 * x + 0.2 * y; };
  for (auto [x, y] : {std::pair{0.f, 0.f}, {4.f, 0.f}, {0.f, 4.f}}) layer->addVertex(osg::Vec3(x, y, float(plane(x, y))));
  layer->addTriangle(0, 1, 2);
  layer->setModified(false);

  ASSERT_TRUE(layer->exportAsHeightMap(path("h.tif"), 0.5));
  EXPECT_TRUE(log.contains("INFO - bounds = (0, 0 - 4, 4)"));
  // Writing a height map does not mark the layer modified.
  EXPECT_FALSE(layer->isModified());
  const GeotiffReadBack file = GeotiffReadBack::read(path("h.tif").string());
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.bands, 1);
  EXPECT_EQ(file.type, GDT_Float32);
  EXPECT_EQ(file.width, 8);
  EXPECT_EQ(file.height, 8);
  EXPECT_EQ(file.geoTransform, (std::array<double, 6>{1000, 0.5, 0, 2004, 0, -0.5}));
  EXPECT_TRUE(file.hasNoData);
  EXPECT_EQ(file.noData, -2000);
  for (int row = 0; row < 8; ++row)
    for (int column = 0; column < 8; ++column) {
      const double x = (column + 0.5) * 0.5, y = 4 - (row + 0.5) * 0.5;  // north up
      SCOPED_TRACE(testing::Message() << row << " " << column);
      // Cell centres with x + y below 3.5 lie well inside the triangle x + y <= 4 and those above
      // 5.0 well outside; cells near the hypotenuse are left unchecked because their coverage
      // depends on how edges are rasterised.
      if (x + y < 3.5) {
        EXPECT_NEAR(file.at(row, column), plane(x, y), 1e-4);  // inside
      } else if (x + y > 5.0) {
        EXPECT_EQ(file.at(row, column), -2000.0f);  // well outside
      }
    }
}

TEST_F(LayerHeightMaps, ExportsRefuseWithoutMeshOrResolution) {
  auto noTriangles = TestGeometryLayer::points({{0, 0, 0}, {1, 1, 1}});
  // This layer has a triangle index but no vertex for it to point at.
  auto noVertices = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, false, false, GL_TRIANGLES});
  noVertices->getOrCreateTriangles()->push_back(0);
  auto mesh = surfaceMeshLayer(0, 2, 0, 2, 1, flat(1));
  NodelessGeometryLayer nodeless;
  for (LayerSimpleGeometry* layer : std::initializer_list<LayerSimpleGeometry*>{noTriangles.get(), noVertices.get(), &nodeless}) {
    EXPECT_FALSE(layer->exportAsHeightMap(path("a.tif"), 0.5));
    EXPECT_FALSE(layer->exportBreakLines(path("a.tif"), 0.5));
  }
  // Each resolution is refused: zero, negative, NaN, and 1e-12, which over the 2 m mesh would mean
  // 2e12 cells per side.
  for (double resolution : {0.0, -1.0, std::nan(""), 1e-12}) {
    EXPECT_FALSE(mesh->exportAsHeightMap(path("a.tif"), resolution)) << resolution;
    EXPECT_FALSE(mesh->exportBreakLines(path("a.tif"), resolution)) << resolution;
  }
  EXPECT_TRUE(log.containsPart("WARN - Height map:"));
  EXPECT_FALSE(std::filesystem::exists(path("a.tif")));
  // A folder that does not exist: the writer's failure comes back.
  EXPECT_FALSE(mesh->exportAsHeightMap(path("missing/a.tif"), 0.5));
  EXPECT_FALSE(mesh->exportBreakLines(path("missing/a.tif"), 0.5));
}

// A layer without a mesh (a point cloud, a layer whose triangle set is
// empty, an empty layer) is refused by both exports before any question,
// with an ERROR line naming it and a warning box; the operations themselves
// log the same line.
TEST_F(LayerHeightMaps, ExportsOfALayerWithoutAMeshAreRefusedAndSaidBeforeAnyQuestion) {
  ScriptedPromptService prompts;
  CurrentLayerController controller;
  host.folder = path("");
  // Held by shared pointer because the controller hands out the current layer as a shared QObject.
  std::shared_ptr<TestGeometryLayer> cloud = TestGeometryLayer::points({{0, 0, 0}, {4, 0, 1}, {0, 4, 2}});
  cloud->setName("cloud.ply");
  auto emptyTriangles = std::shared_ptr<TestGeometryLayer>(TestGeometryLayer::points({{0, 0, 0}, {4, 0, 1}}));
  emptyTriangles->getOrCreateTriangles();
  emptyTriangles->setName("no faces.ply");
  auto empty = std::make_shared<TestGeometryLayer>(TestGeometryLayer::Options{false, false, false, GL_TRIANGLES});
  empty->setName("empty");
  const struct {
    std::shared_ptr<TestGeometryLayer> layer;
    const char* reason;
  } layers[] = {
      {cloud, "it has no triangles (it is not a mesh)"},
      {emptyTriangles, "it has no triangles (it is not a mesh)"},
      {empty, "it has no vertices"},
  };
  const struct {
    const char* slot;
    const char* title;
    const char* product;
  } exports[] = {{"exportAsHeightMap", "Export As Height map", "a height map"},
                 {"exportBreakLines", "Export Break lines", "break lines"}};
  for (const auto& l : layers) {
    for (const auto& e : exports) {
      const std::string name = l.layer->getName().toStdString();
      SCOPED_TRACE(name + " " + e.slot);
      const QString logLine =
          QString::fromStdString("ERROR - Layer \"" + name + "\" can not be exported as " + e.product + ": " + l.reason);
      // The slot finds its layer through the controller, so it is set before each call.
      controller.layer = l.layer;
      log.clear();
      prompts.questions.clear();
      // One OK is queued for the warning box; a second box would have no scripted answer.
      prompts.answerQuestion(PromptButton::Ok);
      bool result = true;
      // Invoked by name through Qt's meta-object system, as the application's menus reach it, with
      // the bool return read back through Q_RETURN_ARG.
      ASSERT_TRUE(QMetaObject::invokeMethod(l.layer.get(), e.slot, Q_RETURN_ARG(bool, result)));
      EXPECT_FALSE(result);
      EXPECT_TRUE(prompts.saveFileRequests.empty());  // nothing asked
      EXPECT_TRUE(prompts.forms.empty());
      ASSERT_EQ(prompts.questions.size(), 1u);
      EXPECT_EQ(prompts.questions[0].title, e.title);
      EXPECT_EQ(prompts.questions[0].icon, PromptQuestion::Icon::Warning);
      EXPECT_EQ(prompts.questions[0].text, QString::fromStdString("Layer \"" + name + "\" can not be exported as " +
                                                                 e.product + ": " + l.reason +
                                                                 ". Only a mesh layer can."));
      EXPECT_TRUE(log.contains(logLine)) << log.lines().join('\n').toStdString();

      log.clear();
      // A direct call logs the same ERROR line.
      EXPECT_FALSE(std::string(e.slot) == "exportAsHeightMap" ? l.layer->exportAsHeightMap(path("a.tif"), 0.5)
                                                               : l.layer->exportBreakLines(path("a.tif"), 0.5));
      EXPECT_TRUE(log.contains(logLine));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(path("a.tif")));
}

// A resolution the map refuses after the questions (too fine for any map)
// is told in the export's box, not only in the log.
TEST_F(LayerHeightMaps, AnExportThatWritesNothingAfterTheQuestionsSaysSo) {
  ScriptedPromptService prompts;
  CurrentLayerController controller;
  std::shared_ptr<TestGeometryLayer> mesh = surfaceMeshLayer(0, 2, 0, 2, 1, flat(1));
  controller.layer = mesh;
  host.folder = path("");
  const struct {
    const char* slot;
    const char* title;
  } exports[] = {{"exportAsHeightMap", "Error saving height map"}, {"exportBreakLines", "Error saving break lines"}};
  for (const auto& e : exports) {
    SCOPED_TRACE(e.slot);
    // Scripted answers are used in order: the file name, the form with a resolution of 1e-12
    // written into it directly, then OK for the error box.
    prompts.answerSaveFileName(QString::fromStdString(path("fine.tif").string()), "GeoTiff file (*.tif)");
    prompts.answerForm([](PromptForm& form) {
      form.findRow(PromptForm::RowKind::Double, "Resolution")->doubleValue = 1e-12;
      return true;
    });
    prompts.answerQuestion(PromptButton::Ok);
    bool result = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(mesh.get(), e.slot, Q_RETURN_ARG(bool, result)));
    EXPECT_FALSE(result);
    ASSERT_FALSE(prompts.questions.empty());
    EXPECT_EQ(prompts.questions.back().title, e.title);
    EXPECT_EQ(prompts.questions.back().text,
              QString::fromStdString("Nothing was written to " + path("fine.tif").string() + ": the log tells why."));
    // The form itself refuses a resolution that is not above 0.
    const PromptForm::Row* row = prompts.forms.back().findRow(PromptForm::RowKind::Double, "Resolution");
    ASSERT_NE(row, nullptr);
    // The row's limit refuses 0 and admits 0.01; the scripted form bypasses it by setting the
    // value directly, which is how 1e-12 gets through.
    EXPECT_FALSE(row->limit.admits(0));
    EXPECT_TRUE(row->limit.admits(0.01));
  }
  EXPECT_TRUE(log.containsPart("WARN - Height map:"));
  EXPECT_FALSE(std::filesystem::exists(path("fine.tif")));
}

// Each layer's rasters carry its own coordinate system: the system its file
// was read with, else its batch's frame (whichever batch the host calls
// current), else none.
TEST_F(LayerHeightMaps, HeightAndBreakLineRastersCarryTheLayersOwnSystem) {
  const auto zone15 = std::make_shared<UtmFrame>(15, true);
  const auto zone11 = std::make_shared<UtmFrame>(11, true);
  // A third system's WKT, neither batch frame's, stands for a file read in its own system.
  const std::string read33 = UtmFrame(33, false).getWkt();
  ASSERT_FALSE(zone15->getWkt().empty());
  struct Case {
    const char* name;
    std::shared_ptr<GeographicCoordinateFrame> batchFrame;  // of the layer's batch
    bool ofABatch;
    std::string readWkt;   // the system its file was read with
    std::string expected;  // empty: none
  };
  const Case cases[] = {
      {"a layer of the zone 15 batch", zone15, true, "", zone15->getWkt()},
      {"a layer of the zone 11 batch", zone11, true, "", zone11->getWkt()},
      {"a layer of a batch, read with another system", zone11, true, read33, read33},  // its file's own wins
      {"a layer of a batch without frame, read with a system", nullptr, true, read33, read33},
      {"a layer of no batch", nullptr, false, "", ""},
      {"a layer of no batch, read with a system", nullptr, false, read33, read33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = surfaceMeshLayer(0, 4, 0, 4, 1, flat(3));
    // The layer is registered in a batch only when the case calls for one; host.layerBatches is
    // cleared at the end of each case so the next starts with none.
    if (c.ofABatch) host.layerBatches[layer.get()] = LayerOwningBatch{path("project"), c.batchFrame};
    layer->setReadSpatialReferenceWkt(c.readWkt);
    ASSERT_TRUE(layer->exportAsHeightMap(path("h.tif"), 0.5));
    ASSERT_TRUE(layer->exportBreakLines(path("b.tif"), 0.5));
    for (const char* name : {"h.tif", "b.tif"}) {
      SCOPED_TRACE(name);
      const GeotiffReadBack file = GeotiffReadBack::read(path(name).string());
      ASSERT_TRUE(file.ok);
      // An empty expectation means the file must carry no spatial reference at all.
      if (c.expected.empty()) {
        EXPECT_EQ(file.spatialReferenceWkt, "");
      } else {
        EXPECT_TRUE(file.hasSpatialReference(c.expected)) << file.spatialReferenceWkt;
      }
    }
    host.layerBatches.clear();
  }
}

TEST_F(LayerHeightMaps, BreakLinesOfFlatMeshAreZero) {
  auto layer = surfaceMeshLayer(0, 4, 0, 4, 1, flat(3));
  ASSERT_TRUE(layer->exportBreakLines(path("b.tif"), 0.5));
  const GeotiffReadBack file = GeotiffReadBack::read(path("b.tif").string());
  ASSERT_TRUE(file.ok);
  // 4 m at 0.5 m gives 8 by 8; with no host offset the top edge is at y = 4.
  EXPECT_EQ(file.width, 8);
  EXPECT_EQ(file.height, 8);
  EXPECT_EQ(file.noData, -2000);
  EXPECT_EQ(file.geoTransform, (std::array<double, 6>{0, 0.5, 0, 4, 0, -0.5}));
  for (float value : file.values) EXPECT_EQ(value, 0.0f);
}

TEST_F(LayerHeightMaps, BreakLinesAlongFoldAndWhereSlopeMeetsTheEdge) {
  // Flat up to x = 4.25 (the centre of column 8 at 0.5 cells), then rising
  // 0.5 per metre to the raster's east edge at x = 8.
  auto layer = surfaceMeshLayer(0, 8, 0, 4, 0.25f, [](float x, float) { return x <= 4.25f ? 0.0f : 0.5f * (x - 4.25f); });
  ASSERT_TRUE(layer->exportBreakLines(path("b.tif"), 0.5));
  const GeotiffReadBack file = GeotiffReadBack::read(path("b.tif").string());
  ASSERT_TRUE(file.ok);
  ASSERT_EQ(file.width, 16);
  ASSERT_EQ(file.height, 8);
  for (int row = 0; row < 8; ++row)
    for (int column = 0; column < 16; ++column) {
      // The fold, and the second-to-last column: the blur reflects the
      // slope at the border, bending it there.
      const float expected = column == 8 || column == 14 ? 1.0f : 0.0f;
      EXPECT_EQ(file.at(row, column), expected) << row << " " << column;
    }
}

// A single flat triangle over (0, 0), (8, 0), (0, 8), so its only break is where the data stop
// along the hypotenuse x + y = 8.
TEST_F(LayerHeightMaps, BreakLinesOnTheRimOfAPartialMesh) {
  auto layer = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, false, false, GL_TRIANGLES});
  for (auto [x, y] : {std::pair{0.f, 0.f}, {8.f, 0.f}, {0.f, 8.f}}) layer->addVertex(osg::Vec3(x, y, 2));
  layer->addTriangle(0, 1, 2);
  ASSERT_TRUE(layer->exportBreakLines(path("b.tif"), 0.5));
  const GeotiffReadBack file = GeotiffReadBack::read(path("b.tif").string());
  ASSERT_TRUE(file.ok);
  int rim = 0, elsewhere = 0;
  for (int row = 0; row < file.height; ++row)
    for (int column = 0; column < file.width; ++column) {
      const double x = (column + 0.5) * 0.5, y = 8 - (row + 0.5) * 0.5;
      if (file.at(row, column) != 1.0f) continue;
      (std::abs(x + y - 8) <= 1.5 ? rim : elsewhere)++;
    }
  EXPECT_GT(rim, 8);
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(LayerHeightMaps, VolumeBetweenSurfaces) {
  auto unitTop = surfaceMeshLayer(0, 1, 0, 1, 1, flat(1));
  auto unitBottom = surfaceMeshLayer(0, 1, 0, 1, 1, flat(0));
  auto square = surfaceMeshLayer(0, 2, 0, 2, 1, flat(0));
  auto above = surfaceMeshLayer(0, 2, 0, 2, 1, flat(1));
  auto westHalf = surfaceMeshLayer(0, 1, 0, 2, 1, flat(-2));
  struct Case {
    const char* what;
    const LayerSimpleGeometry* top;
    const LayerSimpleGeometry* bottom;
    double volume;
    const char* overlap;
    const char* unused;
  };
  // At 0.5 m each cell is 0.25 m2. A unit square 1 m apart is 4 cells * 0.25 * 1 = 1. A bottom
  // above the top gives 0, not a negative volume. The west half overlaps on 8 cells at a depth of
  // 2, so 8 * 0.25 * 2 = 4, and the east half of the top, 2 m2, is counted as unused.
  const Case cases[] = {
      {"2 x 2 cells of 0.25, 1 apart", unitTop.get(), unitBottom.get(), 1.0, "1", "0"},
      {"one layer as both", square.get(), square.get(), 0.0, "4", "0"},
      {"bottom above top", square.get(), above.get(), 0.0, "4", "0"},
      {"cells of one surface only", square.get(), westHalf.get(), 8 * 0.25 * 2.0, "2", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    double volume = -1;
    ASSERT_TRUE(LayerSimpleGeometry::calcVolumeBetweenSurfaces(c.top, c.bottom, 0.5, volume));
    EXPECT_DOUBLE_EQ(volume, c.volume);
    EXPECT_TRUE(log.contains(QString("INFO - Area of surface overlap = ") + c.overlap));
    EXPECT_TRUE(log.contains(QString("INFO - Unused Area = ") + c.unused));
    EXPECT_TRUE(log.contains("INFO - Area of 1 cell = 0.25"));
  }
}

TEST_F(LayerHeightMaps, VolumeRastersGoToATemporaryFolder) {
  auto top = surfaceMeshLayer(0, 1, 0, 1, 1, flat(1));
  auto bottom = surfaceMeshLayer(0, 1, 0, 1, 1, flat(0));
  top->setName("Top");
  bottom->setName("Bottom");
  const std::filesystem::path current = std::filesystem::current_path();
  // The working directory is moved to the temporary folder to show that no top.tif is written
  // there; it is restored before any assertion so a failure does not leave it changed.
  std::filesystem::current_path(path(""));
  double volume = 0;
  const bool ok = LayerSimpleGeometry::calcVolumeBetweenSurfaces(top.get(), bottom.get(), 0.5, volume);
  std::filesystem::current_path(current);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(log.contains("INFO - Calculating volume between layer Top and layer Bottom"));
  EXPECT_FALSE(std::filesystem::exists(path("top.tif")));
  QString folder;
  for (const QString& line : log.lines())
    if (line.startsWith("INFO - Volume rasters in \"")) folder = line.mid(26).chopped(1);
  ASSERT_FALSE(folder.isEmpty());
  const BPath rasters(folder.toStdString());
  // The rasters must lie under the system's temporary folder.
  EXPECT_TRUE(rasters.string().rfind(QDir::tempPath().toStdString(), 0) == 0);
  const GeotiffReadBack topFile = GeotiffReadBack::read((rasters / "top.tif").string());
  const GeotiffReadBack bottomFile = GeotiffReadBack::read((rasters / "bottom.tif").string());
  EXPECT_TRUE(topFile.ok);
  EXPECT_TRUE(bottomFile.ok);
  EXPECT_EQ(topFile.at(0, 0), 1.0f);
  EXPECT_EQ(bottomFile.at(0, 0), 0.0f);
  // The test removes the rasters itself after reading them.
  std::filesystem::remove_all(rasters);
}

TEST_F(LayerHeightMaps, VolumeRefusesMissingSurfaces) {
  auto mesh = surfaceMeshLayer(0, 1, 0, 1, 1, flat(1));
  auto points = TestGeometryLayer::points({{0, 0, 0}});
  auto empty = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, false, false, GL_TRIANGLES});
  const std::pair<const LayerSimpleGeometry*, const LayerSimpleGeometry*> cases[] = {
      {nullptr, mesh.get()}, {mesh.get(), nullptr}, {points.get(), mesh.get()},
      {mesh.get(), points.get()}, {empty.get(), mesh.get()},
  };
  for (const auto& [top, bottom] : cases) {
    // Preset to 5 so the check shows that a refusal writes 0 into volume.
    double volume = 5;
    EXPECT_FALSE(LayerSimpleGeometry::calcVolumeBetweenSurfaces(top, bottom, 0.5, volume));
    EXPECT_EQ(volume, 0);
  }
  double volume = 5;
  // A zero resolution is refused even for a valid mesh.
  EXPECT_FALSE(LayerSimpleGeometry::calcVolumeBetweenSurfaces(mesh.get(), mesh.get(), 0, volume));
}

TEST_F(LayerHeightMaps, SlotsAskForFileAndResolution) {
  ScriptedPromptService prompts;
  CurrentLayerController controller;
  std::shared_ptr<TestGeometryLayer> layer = surfaceMeshLayer(0, 2, 0, 2, 1, flat(1));
  controller.layer = layer;
  host.folder = path("");
  CurrentLayerCaller heightMap("exportAsHeightMap");
  CurrentLayerCaller breakLines("exportBreakLines");

  prompts.answerSaveFileName(QString::fromStdString(path("h.tif").string()), "GeoTiff file (*.tif)");
  prompts.acceptForm();
  EXPECT_TRUE(heightMap.callSlot());
  EXPECT_TRUE(std::filesystem::exists(path("h.tif")));
  ASSERT_EQ(prompts.saveFileRequests.size(), 1u);
  EXPECT_EQ(prompts.saveFileRequests[0].caption, "Save height map as");
  EXPECT_EQ(prompts.saveFileRequests[0].filters, QStringList{"GeoTiff file (*.tif)"});
  // The save dialog opens in the host's folder.
  EXPECT_EQ(prompts.saveFileRequests[0].startPath.toStdString(), path("").string());
  ASSERT_EQ(prompts.forms.size(), 1u);
  EXPECT_EQ(prompts.forms[0].title(), "Height map resolution");
  EXPECT_TRUE(prompts.forms[0].onMainWindow());
  ASSERT_NE(prompts.forms[0].findRow(PromptForm::RowKind::Double, "Resolution"), nullptr);
  EXPECT_EQ(prompts.forms[0].findRow(PromptForm::RowKind::Double, "Resolution")->doubleValue, 0.5);
  // 2 m at the form's default of 0.5 m gives 4 columns.
  EXPECT_EQ(GeotiffReadBack::read(path("h.tif").string()).width, 4);  // 0.5 cells over 2 m

  prompts.answerSaveFileName(QString::fromStdString(path("b.tif").string()), "GeoTiff file (*.tif)");
  prompts.answerForm([](PromptForm& form) {
    form.findRow(PromptForm::RowKind::Double, "Resolution")->doubleValue = 0.25;
    return true;
  });
  EXPECT_TRUE(breakLines.callSlot());
  EXPECT_EQ(prompts.saveFileRequests[1].caption, "Save break lines as");
  // The form recorded for break lines holds 1.0, while the scripted answer's 0.25 decides the
  // raster: 2 m / 0.25 gives 8 columns.
  EXPECT_EQ(prompts.forms[1].findRow(PromptForm::RowKind::Double, "Resolution")->doubleValue, 1.0);
  EXPECT_EQ(GeotiffReadBack::read(path("b.tif").string()).width, 8);

  // A cancel at either step writes nothing and gives false.
  bool result = true;
  // Cancelling the file name ends the export before the form, so the form count stays at 2.
  prompts.cancelSaveFileName();
  ASSERT_TRUE(QMetaObject::invokeMethod(layer.get(), "exportAsHeightMap", Q_RETURN_ARG(bool, result)));
  EXPECT_FALSE(result);
  EXPECT_EQ(prompts.forms.size(), 2u);
  prompts.answerSaveFileName(QString::fromStdString(path("c.tif").string()), "GeoTiff file (*.tif)");
  // Cancelling the form writes no file and shows no error box.
  prompts.cancelForm();
  result = true;
  ASSERT_TRUE(QMetaObject::invokeMethod(layer.get(), "exportBreakLines", Q_RETURN_ARG(bool, result)));
  EXPECT_FALSE(result);
  EXPECT_FALSE(std::filesystem::exists(path("c.tif")));
  EXPECT_TRUE(prompts.questions.empty());  // a cancel is no failure

  // A file that cannot be written (its folder is missing) is told in the
  // box of the other failed saves.
  const struct {
    const char* slot;
    const char* title;
  } failures[] = {{"exportAsHeightMap", "Error saving height map"}, {"exportBreakLines", "Error saving break lines"}};
  // The missing folder makes the writer fail with ENOENT, which the box reports as text through
  // strerror.
  const BPath unwritable = path("missing") / "d.tif";
  for (const auto& c : failures) {
    SCOPED_TRACE(c.slot);
    prompts.answerSaveFileName(QString::fromStdString(unwritable.string()), "GeoTiff file (*.tif)");
    prompts.acceptForm();
    prompts.answerQuestion(PromptButton::Ok);
    result = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(layer.get(), c.slot, Q_RETURN_ARG(bool, result)));
    EXPECT_FALSE(result);
    ASSERT_FALSE(prompts.questions.empty());
    EXPECT_EQ(prompts.questions.back().title, c.title);
    EXPECT_EQ(prompts.questions.back().text,
              QString::fromStdString("Can't write " + unwritable.string() + ": " + std::strerror(ENOENT) + "."));
    EXPECT_EQ(prompts.questions.back().icon, PromptQuestion::Icon::Warning);
  }
  // Exactly one box for each failed save, and none from the cancels before them.
  EXPECT_EQ(prompts.questions.size(), 2u);

  // The coordinate conversion is reached the same way.
  prompts.cancelCoordinateSystem();
  CurrentLayerCaller convert("convertCoordinates");
  EXPECT_TRUE(convert.callSlot());
  ASSERT_EQ(prompts.crsRequests.size(), 1u);
  EXPECT_EQ(prompts.crsRequests[0].title, "From CRS");
}

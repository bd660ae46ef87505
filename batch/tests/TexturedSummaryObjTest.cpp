/*
 * Tests Batch::exportTexturedSummaryObj, which writes theObj.obj and theObj.mtl in the results
 * folder, with the summary ortho or a reduced copy of it as the texture. The fixture builds a
 * five-vertex, three-triangle mesh in layer coordinates offset by (1000, 2000). It writes a
 * single-colour summary with a world file over a fixed map rectangle, and can put a scripted
 * `convert` first on PATH. The tests check which texture the material names, the texture
 * coordinates, the refusals when there is no summary product, and what a failing converter leaves
 * behind.
 */
#include "batch/Batch.h"

#include "FakeBatchHost.h"
#include "camera/ImageFile.h"
#include "camera/WorldFile.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudFileWriters.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The summary covers the map rectangle [1000, 1100] x [2000, 2060]; with the
// world offset (1000, 2000) the mesh's layer coordinates [0, 100] x [0, 60]
// lie exactly on it, and its fifth vertex lies 50 m east of it.
class TexturedSummaryObj : public TempFolderTest {
 protected:
  TexturedSummaryObj() {
    // The writers are registered for the fixture's lifetime and withdrawn in the destructor.
    registerPointCloudFileWriters();
    model.setOffset(Eigen::Vector3d(1000, 2000, 0));
    batch.projectFolder = path("project");
    fs::create_directories(batch.getResultsFolder());
    batch.options.output.do_summary_ortho = true;
    batch.mFinalMeshLayer = std::make_shared<LayerPointCloud>(true, true, false, true);
    batch.mFinalMeshLayer->setVertices(
        std::vector<Eigen::Vector3d>{{0, 0, 5}, {100, 0, 5}, {100, 60, 5}, {0, 60, 5}, {150, 60, 5}});
    osg::DrawElementsUInt* triangles = batch.mFinalMeshLayer->getOrCreateTriangles();
    // Triangles (0, 1, 2) and (0, 2, 3) cover the rectangle; (1, 4, 2) reaches vertex 4 at x =
    // 150, beyond the summary.
    for (unsigned index : {0u, 1u, 2u, 0u, 2u, 3u, 1u, 4u, 2u}) triangles->push_back(index);
    batch.mFinalMeshLayer->dirtyTriangles();
  }
  ~TexturedSummaryObj() override {
    withdrawPointCloudFileWriters();
    // PATH is restored only while useConverter's change is still in place;
    // FailingConverterGivesNoObj restores it itself and clears savedPath.
    if (!savedPath.empty()) setenv("PATH", savedPath.c_str(), 1);
  }

  // A summary of columns x rows pixels over the rectangle, with its world file.
  void writeSummary(int columns, int rows) {
    cv::Mat image(rows, columns, CV_8UC3, cv::Scalar(30, 120, 200));
    ASSERT_TRUE(writeImageFile(batch.getSummaryOrthoFile(), image));
    WorldFile world;
    Bounds bounds;
    bounds.minX = 1000, bounds.minY = 2000, bounds.maxX = 1100, bounds.maxY = 2060, bounds.valid = true;
    // The pixel size makes the image cover the rectangle exactly; for example, 5000 by 3000 pixels
    // gives 0.02 m by 0.02 m.
    world.setFromBounds(bounds, 100.0 / columns, 60.0 / rows, true);
    ASSERT_TRUE(world.write(BPath(batch.getSummaryOrthoFile()).replace_extension(".tfw")));
  }

  // A `convert` first on PATH that runs `script`.
  void useConverter(const std::string& script) {
    const BPath bin = path("bin");
    fs::create_directories(bin);
    write("bin/convert", "#!/bin/sh\n" + script + "\n");
    // Read, write and execute for the owner, so the shell can run the script.
    fs::permissions(bin / "convert", fs::perms::owner_all);
    savedPath = std::getenv("PATH");
    // Prepended, so this convert is found before any other on PATH.
    setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
  }

  BPath objFile() const { return batch.getResultsFolder() / "theObj.obj"; }

  std::string mapKd() const {
    const std::string mtl = readFileText(batch.getResultsFolder() / "theObj.mtl");
    const size_t at = mtl.find("map_Kd ");
    if (at == std::string::npos) return {};
    // Takes the text after the 7 characters of "map_Kd " up to the line end; with no line end, the
    // length wraps and substr takes the rest of the file.
    return mtl.substr(at + 7, mtl.find_first_of("\r\n", at) - at - 7);
  }

  // The texture coordinates of the OBJ, in order.
  std::vector<std::pair<double, double>> texCoords() const {
    std::istringstream in(readFileText(objFile()));
    std::vector<std::pair<double, double>> coords;
    for (std::string line; std::getline(in, line);) {
      // rfind at 0 tests for the "vt " prefix, so vertex "v " and normal "vn " lines are skipped.
      if (line.rfind("vt ", 0) != 0) continue;
      std::istringstream fields(line.substr(3));
      double u = 0, v = 0;
      fields >> u >> v;
      coords.emplace_back(u, v);
    }
    return coords;
  }

  FakeLayerModelHost model;
  FakeBatchHost host;
  Batch batch;
  std::string savedPath;
};

}  // namespace

TEST_F(TexturedSummaryObj, TextureIsTheSummaryOrAReducedCopy) {
  struct Case {
    int columns, rows, maxSize;
    const char* texture;
  };
  // 5000 px fits within 8192, so the summary is used as it is; with 4096 it is reduced to
  // summary4096.png, 4096 by about 2458; a 64 by 64 summary at a limit of 64 is not reduced.
  const Case cases[] = {
      {5000, 3000, 8192, "Summary_Color.tif"},
      {5000, 3000, 4096, "summary4096.png"},
      {64, 64, 64, "Summary_Color.tif"},  // exactly S x S
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxSize);
    writeSummary(c.columns, c.rows);
    LogCapture log;
    ASSERT_TRUE(batch.exportTexturedSummaryObj(c.maxSize));
    EXPECT_TRUE(log.contains("INFO - Creating obj"));
    EXPECT_TRUE(log.contains(QString("INFO - Image size = %1, %2").arg(c.columns).arg(c.rows)));
    EXPECT_EQ(mapKd(), c.texture);
    const bool reduced = std::string(c.texture) == "summary4096.png";
    // The resize appears in the log only when the converter runs.
    EXPECT_EQ(log.containsPart("-resize 4096x4096"), reduced);
    if (reduced) {
      int width = 0, height = 0;
      ASSERT_TRUE(readImageSize(batch.getResultsFolder() / c.texture, width, height));
      EXPECT_EQ(width, 4096);
      EXPECT_LE(height, 4096);
    }
  }
}

TEST_F(TexturedSummaryObj, TextureCoordinatesSpanTheSummarysExtent) {
  writeSummary(100, 60);
  ASSERT_TRUE(batch.exportTexturedSummaryObj(4096));
  const std::vector<std::pair<double, double>> coords = texCoords();
  // u = x / 100 and v = y / 60 in layer coordinates, so vertex 4 at (150, 60) gets (1.5, 1):
  // coordinates run past 1 and are not clamped.
  const std::vector<std::pair<double, double>> expected = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1.5, 1}};
  ASSERT_EQ(coords.size(), expected.size());
  for (size_t i = 0; i < coords.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(coords[i].first, expected[i].first, 1e-6);
    EXPECT_NEAR(coords[i].second, expected[i].second, 1e-6);
  }
}

TEST_F(TexturedSummaryObj, RefusedWithoutASummaryProduct) {
  // Kept so that each case can put the mesh back.
  const std::shared_ptr<LayerPointCloud> mesh = batch.mFinalMeshLayer;
  struct Case {
    const char* what;
    std::function<void(Batch&)> change;
  };
  const Case cases[] = {
      {"tiles only", [](Batch& b) { b.options.output.do_summary_ortho = false; }},
      {"no mesh", [](Batch& b) { b.mFinalMeshLayer.reset(); }},
      {"no world file", [](Batch& b) { fs::remove(BPath(b.getSummaryOrthoFile()).replace_extension(".tfw")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case restores the summary, the option and the mesh, because the change made by the
    // previous case persists.
    writeSummary(100, 60);
    batch.options.output.do_summary_ortho = true;
    batch.mFinalMeshLayer = mesh;
    c.change(batch);
    LogCapture log;
    EXPECT_FALSE(batch.exportTexturedSummaryObj(4096));
    EXPECT_TRUE(log.contains("ERROR - Can not create textured .obj file. You need to render a Summary ortho first."));
    EXPECT_FALSE(fs::exists(objFile()));
  }
}

TEST_F(TexturedSummaryObj, FailingConverterGivesNoObj) {
  writeSummary(300, 200);
  // The second script succeeds but writes no picture; both must count as failures.
  const char* converters[] = {"exit 3", "exit 0"};  // a failure; success without a picture
  for (const char* script : converters) {
    SCOPED_TRACE(script);
    useConverter(script);
    LogCapture log;
    // A limit of 100 against a 300 px wide summary forces a reduction, so the scripted converter
    // runs.
    EXPECT_FALSE(batch.exportTexturedSummaryObj(100));
    EXPECT_TRUE(log.containsPart("ERROR - Could not reduce the summary ortho"));
    EXPECT_FALSE(fs::exists(objFile()));
    EXPECT_FALSE(fs::exists(batch.getResultsFolder() / "summary100.png"));
    // Restored before the next useConverter, so savedPath holds the real PATH and not one with bin
    // already prepended.
    setenv("PATH", savedPath.c_str(), 1);
    savedPath.clear();
  }
}

/*
 * Tests loading a delimited text file into a point cloud layer through the import dialog. Each
 * test scripts the dialog's answer with column choices, calls loadCsvPointLayer and checks the
 * vertices, colours, labels, any world offset set on the fake host, and the log. The fixture's
 * answer helper also checks that the dialog was asked about the expected file with colour enabled;
 * a cancelled dialog makes the load return null.
 */
#include "pointcloud/CsvPointImport.h"

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/ImportCsvRequest.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/tests/FakePointCloudHost.h"

#include <gtest/gtest.h>

namespace {

class CsvPointImport : public TempFolderTest {
 protected:
  // Answers the next import dialog with `values`, checking what it was asked.
  void answer(const ImportCsvValues& values, const BPath& expectedFile) {
    prompts.answerDialog<ImportCsvRequest>([values, expectedFile](ImportCsvRequest& request) {
      EXPECT_EQ(request.filename, expectedFile);
      EXPECT_TRUE(request.enableColor);
      request.values = values;
      return true;
    });
  }
  // Column indices are 0-based, and -1 leaves the label or a colour channel without a column.
  static ImportCsvValues columns(bool header, int x, int y, int z, int label = -1, int r = -1, int g = -1,
                                 int b = -1) {
    ImportCsvValues v;
    v.hasHeader = header;
    v.xColumn = x;
    v.yColumn = y;
    v.zColumn = z;
    v.labelColumn = label;
    v.redColumn = r;
    v.greenColumn = g;
    v.blueColumn = b;
    return v;
  }

  FakeHosts hosts;
  ScriptedPromptService prompts;
};

TEST_F(CsvPointImport, OffsetFromTheRowsAndPointsRelativeToIt) {
  const BPath file = write("points.csv", "x,y,z,label\n100,200,5,first\n104,202,7,second\n");
  answer(columns(true, 0, 1, 2, 3), file);
  LogCapture log;
  const std::shared_ptr<LayerPointCloud> layer = loadCsvPointLayer(file, true, true);
  ASSERT_TRUE(layer);
  EXPECT_EQ(prompts.dialogNames, QStringList{"ImportCsvDialog"});
  ASSERT_EQ(hosts.pointCloud.offsetsSet.size(), 1u);
  // The offset is the mean of the rows' x and y with z 0: (100+104)/2 = 102 and (200+202)/2 = 201.
  EXPECT_EQ(hosts.pointCloud.offsetsSet[0], Eigen::Vector3d(102, 201, 0));
  const osg::Vec3Array& vertices = *layer->getVertices();
  ASSERT_EQ(vertices.size(), 2u);
  // Stored vertices are the rows minus that offset: 100-102 = -2 and 200-201 = -1, with z kept at
  // 5.
  EXPECT_EQ(vertices[0], osg::Vec3(-2, -1, 5));
  EXPECT_EQ(vertices[1], osg::Vec3(2, 1, 7));
  // Without colour columns each point is opaque black.
  EXPECT_EQ((*layer->getColors())[0], osg::Vec4ub(0, 0, 0, 255));
  ASSERT_EQ(layer->getLabels().size(), 2u);
  EXPECT_EQ(layer->getLabels()[1].text, "second");
  EXPECT_EQ(layer->getLabels()[1].vertexIndex, 1);
  EXPECT_EQ(layer->getFilename(), file);
  EXPECT_TRUE(layer->isModified());
  EXPECT_TRUE(log.contains("INFO - hasLabels: 1"));
  EXPECT_TRUE(log.contains("INFO - hasColor: 0"));
}

TEST_F(CsvPointImport, ColoursAndLabels) {
  struct Case {
    const char* what;
    ImportCsvValues values;
    std::vector<osg::Vec4ub> colors;
    size_t labels;
    const char* hasColor;
  };
  // Red 300 in the second row comes out as 44, its low 8 bits. Naming only red and green makes the
  // file colourless, giving black points and hasColor 0. The quoted empty label cell yields no
  // label, so only one label results.
  const Case cases[] = {
      {"red, green and blue", columns(false, 0, 1, 2, 3, 4, 5, 6), {{10, 20, 30, 255}, {44, 0, 255, 255}}, 1,
       "INFO - hasColor: 1"},
      {"red and green only give black", columns(false, 0, 1, 2, -1, 4, 5), {{0, 0, 0, 255}, {0, 0, 0, 255}}, 0,
       "INFO - hasColor: 0"},
  };
  // Space-separated rows of seven cells: x, y, z, label, red, green and blue.
  const BPath file = write("colours.txt", "1 2 3 a 10 20 30\n4 5 6 \"\" 300 0 255\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportCsvValues values = c.values;
    values.separator = ' ';
    answer(values, file);
    LogCapture log;
    const std::shared_ptr<LayerPointCloud> layer = loadCsvPointLayer(file, false, true);
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->getColors()->size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ((*layer->getColors())[i], c.colors[i]) << i;
    EXPECT_EQ(layer->getLabels().size(), c.labels);
    EXPECT_TRUE(log.contains(c.hasColor));
    // No world offset is set in either case.
    EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());
  }
}

TEST_F(CsvPointImport, EmptyLabelCellLeavesThePointWithoutLabel) {
  const BPath file = write("labels.csv", "x,y,z,label\n1,2,3,A\n4,5,6,\n7,8,9,C\n");
  answer(columns(true, 0, 1, 2, 3), file);
  const std::shared_ptr<LayerPointCloud> layer = loadCsvPointLayer(file, false, false);
  ASSERT_TRUE(layer);
  ASSERT_EQ(layer->getLabels().size(), 2u);
  EXPECT_EQ(layer->getLabels()[0].vertexIndex, 0);
  // Labels keep the index of their vertex, so "C" is attached to vertex 2 although it is the
  // second label; the empty cell in the second row gave none.
  EXPECT_EQ(layer->getLabels()[1].vertexIndex, 2);
  EXPECT_EQ(layer->getLabels()[1].text, "C");
}

TEST_F(CsvPointImport, RefusedAndShortFiles) {
  LogCapture log;
  prompts.cancelDialog();
  // A cancelled dialog returns null and logs nothing at all.
  EXPECT_FALSE(loadCsvPointLayer(write("a.csv", "1,2,3\n"), true, true));
  EXPECT_TRUE(log.lines().isEmpty());

  const BPath narrow = write("narrow.csv", "1,2,3\n4,5,6\n");
  // z column 3 lies past the last cell of every row, so the load fails with the columns error.
  answer(columns(false, 0, 1, 3), narrow);
  EXPECT_FALSE(loadCsvPointLayer(narrow, true, true));
  EXPECT_TRUE(log.contains("ERROR - Can not find the specified columns"));

  // Here blue column 5 is out of range, and the load fails as well.
  answer(columns(false, 0, 1, 2, -1, 0, 1, 5), narrow);
  EXPECT_FALSE(loadCsvPointLayer(narrow, true, true));

  const BPath missing = path("missing.csv");
  answer(columns(false, 0, 1, 2), missing);
  EXPECT_FALSE(loadCsvPointLayer(missing, true, true));
  // A missing file is reported with the path that was given.
  EXPECT_TRUE(log.contains("ERROR - Can not read csvFile: " + QString::fromStdString(missing.string())));
  EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());

  // Rows with too few cells give no points.
  const BPath ragged = write("ragged.csv", "1,2,3\n4,5\n7,8,9\n");
  answer(columns(false, 0, 1, 2), ragged);
  const std::shared_ptr<LayerPointCloud> layer = loadCsvPointLayer(ragged, false, false);
  ASSERT_TRUE(layer);
  ASSERT_EQ(layer->getVertices()->size(), 2u);
  // The short middle row is dropped, and the third row becomes vertex 1.
  EXPECT_EQ((*layer->getVertices())[1], osg::Vec3(7, 8, 9));

  // An empty file has no columns; a header without rows gives an empty
  // layer and no world offset.
  log.clear();
  const BPath empty = write("empty.csv", "");
  answer(columns(false, 0, 1, 2), empty);
  EXPECT_FALSE(loadCsvPointLayer(empty, true, true));
  EXPECT_TRUE(log.contains("ERROR - Can not find the specified columns"));
  const BPath headerOnly = write("header.csv", "x,y,z\n");
  answer(columns(true, 0, 1, 2), headerOnly);
  // A header-only file yields a layer with no vertices, and no offset is set from zero rows.
  const std::shared_ptr<LayerPointCloud> none = loadCsvPointLayer(headerOnly, true, true);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->getVertices()->empty());
  EXPECT_TRUE(hosts.pointCloud.offsetsSet.empty());
}

}  // namespace

// CSV export of selectable layers: the file byte for byte, the dispatch and
// the failures.
#include "layers/SelectableGeometry.h"

#include "core/testing/FullDisk.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/TestSelectableLayer.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>

namespace {

// Fixture for the CSV tests: each test gets a temporary folder, whose files it names with path()
// and reads back with readFileText(). It also gets a fake model host and a log capture, both alive
// for the whole test. The host is declared first, so it is built before the log capture and
// destroyed after it.
class SelectableCsv : public TempFolderTest {
 protected:
  // Builds an editable GL_POINTS layer whose second option follows colors. CoordinatesOnly and
  // ColoursOffsetAndLabels show that this option decides whether the CSV gets r,g,b columns.
  std::unique_ptr<TestSelectableLayer> layer(bool colors) {
    auto l = std::make_unique<TestSelectableLayer>(TestSelectableLayer::Options{true, colors, false, GL_POINTS});
    return l;
  }
  FakeLayerModelHost host;
  LogCapture log;
};

// A selectable layer before its subclass built the node.
class NodelessSelectableLayer : public SelectableGeometry {
 public:
  // Built straight through the base constructor, with no subclass creating the geometry node, so
  // saveCsv has nothing to write.
  NodelessSelectableLayer() : SelectableGeometry(false, true) {}
};

}  // namespace

// The expected text shows coordinates widened from float with 18 significant digits. 0.1f is
// stored as 0.100000001490116119, so that is what appears instead of 0.1. Whole values drop the
// decimal point, 1e-7f comes out in exponent form, and every row ends in CRLF.
TEST_F(SelectableCsv, CoordinatesOnly) {
  auto l = layer(false);
  l->addVertex(osg::Vec3(0.1f, 2, 3));
  l->addVertex(osg::Vec3(-1.5f, 0, 1e-7f));
  ASSERT_TRUE(l->saveCsv(path("a.csv"), nullptr));
  EXPECT_EQ(readFileText(path("a.csv")),
            "x,y,z\r\n"
            "0.100000001490116119,2,3\r\n"
            "-1.5,0,1.00000001168609742e-07\r\n");
  // A successful save clears the modified flag that addVertex set; the failure test shows the flag
  // still set after a failed save.
  EXPECT_FALSE(l->isModified());
}

// The offset is added to each coordinate, so 1.5 + 1000 = 1001.5 and 2.25 + 2000 = 2002.25. The
// colour columns take only the first three channels, so 255,128,0,255 is written as 255,128,0.
// Unlabelled rows end with an empty label field, and the label on vertex 9 has no row to land in.
TEST_F(SelectableCsv, ColoursOffsetAndLabels) {
  auto l = layer(true);
  l->addVertex(osg::Vec3(1.5f, 2.25f, 3), osg::Vec4ub(255, 128, 0, 255));
  l->addVertex(osg::Vec3(0, 0, 0), osg::Vec4ub(1, 2, 3, 4));
  l->addVertex(osg::Vec3(1, 1, 1), osg::Vec4ub(9, 9, 9, 9));
  l->addLabel(VertexLabel(1, "GCP 7"));
  l->addLabel(VertexLabel(9, "outside"));  // a label beyond the vertices
  const Eigen::Vector3d offset(1000, 2000, 0);
  ASSERT_TRUE(l->saveCsv(path("b.csv"), &offset));
  EXPECT_EQ(readFileText(path("b.csv")),
            "x,y,z,r,g,b,label\r\n"
            "1001.5,2002.25,3,255,128,0,\r\n"
            "1000,2000,0,1,2,3,GCP 7\r\n"
            "1001,2001,1,9,9,9,\r\n");
}

// Labels holding a comma, a quote, a newline or a carriage return must be written so that a
// standard CSV reader gets each text back whole. A plain label is written as is.
TEST_F(SelectableCsv, LabelsWithSeparatorsReadBackWhole) {
  auto l = layer(false);
  const std::vector<std::string> texts{"plain", "a, b", "say \"hi\"", "two\nlines", "back\r"};
  for (size_t i = 0; i < texts.size(); ++i) {
    l->addVertex(osg::Vec3(float(i), 0, 0));
    l->addLabel(VertexLabel(int(i), texts[i]));
  }
  ASSERT_TRUE(l->saveCsv(path("c.csv"), nullptr));
  EXPECT_NE(readFileText(path("c.csv")).find("\r\n0,0,0,plain\r\n"), std::string::npos);  // unchanged

  // The Python script prints repr of the fourth field of every row after the header, each followed
  // by '|'. The expected string therefore lists the five labels exactly as they were added.
  QProcess python;
  python.start("python3", {"-c",
                           "import csv, sys\n"
                           "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
                           "for row in rows[1:]: sys.stdout.write(repr(row[3]) + '|')\n",
                           QString::fromStdString(path("c.csv").string())});
  ASSERT_TRUE(python.waitForFinished(30000));
  if (python.exitCode() != 0 && python.error() == QProcess::FailedToStart) GTEST_SKIP() << "no python3";
  EXPECT_EQ(python.readAllStandardOutput().toStdString(), "'plain'|'a, b'|'say \"hi\"'|'two\\nlines'|'back\\r'|");
}

// getSaveTypes fills eight (filter, extension) pairs, PLY first and CSV last. saveAs picks the CSV
// writer even for ".CSV", and an explicit offset is applied without a question: x = 1 + 10 = 11.
TEST_F(SelectableCsv, DispatchAndSaveTypes) {
  ScriptedPromptService prompts;
  auto l = layer(false);
  l->addVertex(osg::Vec3(1, 2, 3));
  std::vector<std::pair<QString, std::string>> types;
  l->getSaveTypes(types);
  ASSERT_EQ(types.size(), 8u);
  EXPECT_EQ(types.front(), (std::pair<QString, std::string>{"Ply File (*.ply)", ".ply"}));
  EXPECT_EQ(types.back(), (std::pair<QString, std::string>{"Csv File (*.csv)", ".csv"}));

  ASSERT_TRUE(l->saveAs(path("d.csv"), ".CSV", Eigen::Vector3d(10, 0, 0)));
  EXPECT_EQ(readFileText(path("d.csv")), "x,y,z\r\n11,2,3\r\n");

  // Interactive: the world offset is asked about like any direct format.
  host.setOffset(Eigen::Vector3d(100, 0, 0));
  // With no offset passed, saveAs asks about world coordinates. Answering No writes local
  // coordinates, so x stays 1 instead of 1 + 100.
  prompts.answerQuestion(PromptButton::No);
  ASSERT_TRUE(l->saveAs(path("e.csv"), ".csv"));
  EXPECT_EQ(prompts.questions.at(0).title, "Use world coordinates?");
  EXPECT_EQ(readFileText(path("e.csv")), "x,y,z\r\n1,2,3\r\n");
  // An empty path fails even with an explicit zero offset.
  EXPECT_FALSE(l->saveAs(BPath(), ".csv", Eigen::Vector3d::Zero()));
}

TEST_F(SelectableCsv, FailuresKeepTheLayerModified) {
  auto l = layer(false);
  l->addVertex(osg::Vec3(1, 2, 3));
  // A missing parent folder makes the save fail, and the folder is not created.
  EXPECT_FALSE(l->saveCsv(path("missing/a.csv"), nullptr));
  EXPECT_TRUE(l->isModified());
  EXPECT_FALSE(std::filesystem::exists(path("missing")));

  // The 20000 extra vertices make the file big enough that the write cannot finish while FullDisk
  // is active.
  for (int i = 0; i < 20000; ++i) l->addVertex(osg::Vec3(float(i), 2, 3));
  const BPath old = write("old.csv", "old");
  {
    FullDisk full(4096);
    // Stops the test if the simulated full disk could not be set up, so the failed save below
    // really comes from the full disk.
    ASSERT_TRUE(full.active());
    EXPECT_FALSE(l->saveCsv(old, nullptr));
  }
  // A failed save leaves an existing target file with its old content.
  EXPECT_EQ(readFileText(old), "old");
  EXPECT_TRUE(l->isModified());

  // Without a node the save fails, writes no file and leaves the layer modified.
  NodelessSelectableLayer nodeless;
  EXPECT_FALSE(nodeless.saveCsv(path("n.csv"), nullptr));
  EXPECT_FALSE(std::filesystem::exists(path("n.csv")));
  EXPECT_TRUE(nodeless.isModified());
}

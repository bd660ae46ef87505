/*
 * Checks the batch's control-point bookkeeping: the list of per-photo entries and its cursor,
 * measuring and nudging marks, adding, deleting and importing points, and the gcp.txt and marks
 * files that carry them between batches. SignalLog turns the batch's control-point signals into
 * text so a test can compare the exact sequence a call emits. The edge cases form a table, each
 * run on a fresh batch in its own folder, with the signal log attached only after set-up and
 * gcp.txt required unchanged. Other tests write files with one batch and read them back with a
 * second batch sharing the scene.
 */
#include "batch/Batch.h"

#include "FakeBatchHost.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "georef/GpsTemplate.h"
#include "georef/GroundControl.h"
#include "layers/results/LayerFeaturePoints.h"
#include "pointcloud/LayerControlPoints.h"
#include "pointcloud/tests/FakeLayerBatch.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"


#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The batch's control-point signals in the order they came, as text.
class SignalLog {
 public:
  // Each signal appends its name, plus its index where it carries one, so tests compare whole
  // sequences with order included.
  explicit SignalLog(Batch& batch) {
    QObject::connect(&batch, &Batch::gcpChanged, [this] { entries.push_back("gcpChanged"); });
    QObject::connect(&batch, &Batch::gcpViewIndexChanged,
                     [this](int i) { entries.push_back("viewIndexChanged " + std::to_string(i)); });
    QObject::connect(&batch, &Batch::gcpViewIndexChangeAttempted,
                     [this](int i) { entries.push_back("attempted " + std::to_string(i)); });
    QObject::connect(&batch, &Batch::gcpIndexChanged,
                     [this](int i) { entries.push_back("gcpIndexChanged " + std::to_string(i)); });
    QObject::connect(&batch, &Batch::gcpMeasurementChanged, [this] { entries.push_back("measurementChanged"); });
  }
  std::vector<std::string> entries;
};

// Entries match only when every listed field is equal and the entries come in the same order.
bool sameViews(const std::vector<GcpCameraView>& a, const std::vector<GcpCameraView>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].controlPoint != b[i].controlPoint || a[i].camera != b[i].camera || a[i].projectedPx != b[i].projectedPx ||
        a[i].measuredPx != b[i].measuredPx || a[i].measured != b[i].measured)
      return false;
  return true;
}

// Marks per control point as (photo, x, y) triples, for comparing sets.
std::vector<std::vector<std::tuple<size_t, double, double>>> marksOf(const GroundControl& gcp) {
  // One inner list per control point in point order, each holding the marks in their stored order.
  std::vector<std::vector<std::tuple<size_t, double, double>>> marks;
  for (const GroundControlPoint& point : gcp.points) {
    marks.emplace_back();
    for (const TiePointView& view : point.views)
      marks.back().emplace_back(view.camera, view.imagePoint.x(), view.imagePoint.y());
  }
  return marks;
}

// The marks file keeps 12 significant digits.
void expectSameMarks(const GroundControl& read, const GroundControl& written) {
  const auto marks = marksOf(written);
  const auto readMarks = marksOf(read);
  ASSERT_EQ(readMarks.size(), marks.size());
  for (size_t i = 0; i < marks.size(); ++i) {
    ASSERT_EQ(readMarks[i].size(), marks[i].size());
    for (size_t m = 0; m < marks[i].size(); ++m) {
      EXPECT_EQ(std::get<0>(readMarks[i][m]), std::get<0>(marks[i][m]));
      EXPECT_NEAR(std::get<1>(readMarks[i][m]), std::get<1>(marks[i][m]), 1e-6);
      EXPECT_NEAR(std::get<2>(readMarks[i][m]), std::get<2>(marks[i][m]), 1e-6);
    }
  }
}

// `count` entries made by hand (photo i, projected at (i, i)), the cursor
// at `cursor`.
void fillEntries(Batch& batch, int count, int cursor) {
  // Projected and measured positions are equal, so every entry starts with zero error.
  batch.gcpCameraViews.clear();
  for (int i = 0; i < count; ++i) {
    GcpCameraView view;
    view.camera = i;
    view.projectedPx = view.measuredPx = Eigen::Vector2d(i, i);
    batch.gcpCameraViews.push_back(view);
  }
  // Set directly, so a case can start with the cursor outside the list.
  batch.currentGcpViewIndex = cursor;
}

// Four photos of the generator with three control points and exact marks.
SyntheticScene useSurvey(Batch& batch) {
  // Returned so a test can use the survey's ground points; the batch gets copies.
  SyntheticSceneOptions options = smallSceneOptions(4);
  options.controlPoints = 3;
  SyntheticScene survey = makeSyntheticScene(options);
  batch.scene = std::make_shared<Scene>(survey.trueScene);
  batch.groundControl = std::make_shared<GroundControl>(survey.controlPoints);
  return survey;
}

class BatchGroundControl : public TempFolderTest {
 protected:
  // A project folder with its data folder.
  void placeProject(Batch& b, const std::string& name) {
    b.projectFolder = path(name);
    // The data folder is created so the saves have somewhere to write.
    std::filesystem::create_directories(b.getDataFolder());
  }
  void SetUp() override { placeProject(batch, "project"); }

  FakeLayerModelHost model;
  // Declared after model because it is built from it, and members are constructed in declaration
  // order.
  FakePointCloudHost pointCloud{model};
  FakeBatchHost host;
  Batch batch;
};

struct EdgeCase {
  const char* name;
  // setUp runs before the signal log is attached, so its own signals are not counted; act's return
  // is compared with result.
  std::function<void(Batch&)> setUp;
  std::function<bool(Batch&)> act;
  bool result;
  std::vector<std::string> expectedSignals;
};

TEST_F(BatchGroundControl, EachEdgeCaseGivesItsResultAndSignals) {
  // A cursor move emits the index change before the attempted signal; a failed move at either end
  // emits nothing, while re-announcing the current entry emits only attempted and still returns
  // false.
  const std::vector<EdgeCase> cases{
      {"next at the end", [](Batch& b) { fillEntries(b, 2, 1); }, [](Batch& b) { return b.setNextGcpViewValue(); },
       false, {}},
      {"current re-announces", [](Batch& b) { fillEntries(b, 2, 1); },
       [](Batch& b) { return b.setCurrentGcpViewValue(); }, false, {"attempted 1"}},
      {"previous moves", [](Batch& b) { fillEntries(b, 2, 1); }, [](Batch& b) { return b.setPrevGcpViewValue(); },
       true, {"viewIndexChanged 0", "attempted 0"}},
      {"increment past the end", [](Batch& b) { fillEntries(b, 2, 0); },
       [](Batch& b) { return b.incrementGcpViewValue(2); }, false, {}},
      {"last moves", [](Batch& b) { fillEntries(b, 3, 0); }, [](Batch& b) { return b.setLastGcpViewValue(); }, true,
       {"viewIndexChanged 2", "attempted 2"}},
      {"first of an empty list", [](Batch& b) { fillEntries(b, 0, -1); },
       [](Batch& b) { return b.setFirstGcpViewValue(); }, false, {}},
      {"last of an empty list", [](Batch& b) { fillEntries(b, 0, -1); },
       [](Batch& b) { return b.setLastGcpViewValue(); }, false, {}},
      {"current at -1", [](Batch& b) { fillEntries(b, 2, -1); },
       [](Batch& b) { return b.setCurrentGcpViewValue(); }, false, {}},
      {"clearing after a shortening rebuild", [](Batch& b) { fillEntries(b, 1, 3); },
       [](Batch& b) { return b.getCurrentGcpView() != nullptr || b.setCurrentViewMeasuredPoint(); }, false, {}},
      {"setting after a shortening rebuild", [](Batch& b) { fillEntries(b, 1, 3); },
       [](Batch& b) { return b.setCurrentViewMeasuredPoint(1, 2); }, false, {}},
      {"nudging a cleared measurement",
       [](Batch& b) {
         // A measured point is set, then cleared with the no-argument call.
         fillEntries(b, 2, 0);
         b.setCurrentViewMeasuredPoint(10, 20);
         b.setCurrentViewMeasuredPoint();
       },
       [](Batch& b) {
         // Nudging a cleared measurement keeps the stored (10, 20) and the cleared flag, and emits
         // nothing.
         b.moveCurrentGcpViewMeasurement(1, 1);
         return b.getCurrentGcpView()->measuredPx == Eigen::Vector2d(10, 20) && !b.getCurrentGcpView()->measured;
       },
       true, {}},
      {"nudging a measurement",
       [](Batch& b) {
         fillEntries(b, 2, 1);
         b.setCurrentViewMeasuredPoint(10, 20);
       },
       [](Batch& b) {
         // (10, 20) nudged by (1, -1) gives (11, 19), with one gcpChanged.
         b.moveCurrentGcpViewMeasurement(1, -1);
         return b.getCurrentGcpView()->measuredPx == Eigen::Vector2d(11, 19);
       },
       true, {"gcpChanged"}},
      {"measuring", [](Batch& b) { fillEntries(b, 2, 1); },
       [](Batch& b) { return b.setCurrentViewMeasuredPoint(3, 4) && b.getCurrentGcpView()->measured; }, true,
       {"measurementChanged"}},
      {"a duplicate name", [](Batch& b) { useSurvey(b); },
       [](Batch& b) { return b.addGroundControlPoint({0, 0, 0}, b.groundControl->points[0].name, true); }, false,
       {}},
      {"lists of different lengths", [](Batch&) {},
       [](Batch& b) { return b.addGroundControlPoints({{0, 0, 0}, {1, 1, 1}}, {"A"}); }, false, {}},
      {"empty lists", [](Batch&) {}, [](Batch& b) { return b.addGroundControlPoints({}, {}); }, false, {}},
      {"a project without gcp.txt", [](Batch&) {},
       [](Batch& b) {
         // With no gcp.txt the load fails and neither ground control nor a layer appears.
         const bool loaded = b.loadGcpFiles();
         b.updateGcpLayer();
         return loaded || b.groundControl || b.gcpLayer;
       },
       false, {}},
      {"choosing a control point", [](Batch&) {},
       [](Batch& b) {
         // Choosing an index needs no ground control: 7 is stored and announced as it is.
         b.setGcpValue(7);
         return b.currentGcpIndex == 7;
       },
       true, {"gcpIndexChanged 7"}},
  };
  // The counter gives each case its own project folder, so one case's files can't reach another.
  int caseNumber = 0;
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b;
    placeProject(b, "case" + std::to_string(caseNumber++));
    c.setUp(b);
    // Compared after act: no edge case may change gcp.txt.
    const std::string gcpFileBefore = readFileText(b.getDataFolder() / "gcp.txt");
    SignalLog log(b);
    LogCapture logLines;
    EXPECT_EQ(c.act(b), c.result);
    EXPECT_EQ(log.entries, c.expectedSignals);
    EXPECT_EQ(readFileText(b.getDataFolder() / "gcp.txt"), gcpFileBefore);
    // The duplicate is refused with an error naming the point.
    if (std::string(c.name) == "a duplicate name") {
      EXPECT_TRUE(logLines.contains(QString::fromStdString("ERROR - Ground Control Point name already exists: " +
                                                           b.groundControl->points[0].name + ". Point not added.")));
    }
    // Lists of different lengths are refused without a log line.
    if (std::string(c.name) == "lists of different lengths") {
      EXPECT_TRUE(logLines.lines().isEmpty());
    }
  }
}

TEST_F(BatchGroundControl, FilesReadBackEqualAndTheListIsTheScenesProjections) {
  useSurvey(batch);
  SignalLog emitted(batch);
  // The rebuild fills the list from the scene's projections, announces it with one gcpChanged and
  // creates the layer named Ground Control.
  batch.updateSceneViews();
  EXPECT_EQ(emitted.entries, std::vector<std::string>{"gcpChanged"});
  std::vector<GcpCameraView> expected;
  batch.scene->projectGcpsToCameras(batch.groundControl, expected);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(sameViews(batch.gcpCameraViews, expected));
  ASSERT_NE(batch.gcpLayer, nullptr);
  EXPECT_EQ(batch.gcpLayer->getName(), "Ground Control");
  ASSERT_TRUE(batch.saveGcpFile());
  ASSERT_TRUE(batch.saveGcpViews());

  // A second batch sharing the scene reads both files back: same names, positions within 1e-6,
  // same marks.
  Batch reopened;
  reopened.projectFolder = batch.projectFolder;
  reopened.scene = batch.scene;
  ASSERT_TRUE(reopened.loadGcpFiles());
  ASSERT_EQ(reopened.groundControl->points.size(), batch.groundControl->points.size());
  for (size_t i = 0; i < batch.groundControl->points.size(); ++i) {
    EXPECT_EQ(reopened.groundControl->points[i].name, batch.groundControl->points[i].name);
    EXPECT_LT((reopened.groundControl->points[i].position - batch.groundControl->points[i].position).norm(), 1e-6);
  }
  expectSameMarks(*reopened.groundControl, *batch.groundControl);
}

// A batch without a project folder writes neither file into the current
// folder: both saves refuse with a WARN.
TEST_F(BatchGroundControl, WithoutAProjectFolderNothingIsWrittenIntoTheCurrentFolder) {
  Batch loose;
  useSurvey(loose);
  loose.updateSceneViews();
  // The working folder is switched to an empty one and restored before any check, so the checks
  // see whether anything landed there.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::create_directories(path("current"));
  std::filesystem::current_path(path("current"));
  LogCapture log;
  const bool viewsSaved = loose.saveGcpViews();
  const bool listSaved = loose.saveGcpFile();
  std::filesystem::current_path(previous);
  EXPECT_FALSE(viewsSaved);
  EXPECT_FALSE(listSaved);
  // Without a project folder there is no marks-file path at all.
  EXPECT_TRUE(loose.getGcpViewsFile().empty());
  EXPECT_TRUE(log.contains("WARN - A problem saving gcp views: the batch has no project folder"));
  EXPECT_TRUE(log.contains("WARN - A problem saving GCP's: the batch has no project folder"));
  EXPECT_TRUE(std::filesystem::is_empty(path("current")));
}

TEST_F(BatchGroundControl, AMarkInAnUnestimatedPhotoSurvivesMeasuringSavingAndReloading) {
  useSurvey(batch);
  // A control point marked in photo 3, which is then left unestimated.
  size_t point = 0;
  // Finds a control point with a mark in photo 3.
  while (point < batch.groundControl->points.size() &&
         !batch.groundControl->points[point].hasCamera(3))
    ++point;
  ASSERT_LT(point, batch.groundControl->points.size());
  // Photo 3 is marked unestimated before the list is rebuilt.
  batch.scene->cameras()[3].estimated = false;
  batch.updateSceneViews();
  ASSERT_TRUE(batch.setFirstGcpViewValue() || batch.currentGcpViewIndex == 0);
  // The first entry is measured at (100, 200).
  ASSERT_TRUE(batch.setCurrentViewMeasuredPoint(100, 200));

  Batch reopened;
  reopened.projectFolder = batch.projectFolder;
  reopened.scene = batch.scene;
  // After saving, a fresh batch reading the files must still hold the photo-3 mark and the
  // measured position for the first entry's point and photo.
  ASSERT_TRUE(batch.saveGcpFile());
  ASSERT_TRUE(reopened.loadGcpFiles());
  EXPECT_TRUE(reopened.groundControl->points[point].hasCamera(3));
  const GcpCameraView first = batch.gcpCameraViews[0];
  bool measuredMarkFound = false;
  for (const TiePointView& view : reopened.groundControl->points[size_t(first.controlPoint)].views)
    measuredMarkFound |= view.camera == size_t(first.camera) && view.imagePoint == Eigen::Vector2d(100, 200);
  EXPECT_TRUE(measuredMarkFound);
}

TEST_F(BatchGroundControl, AFailedReadKeepsTheOldSetAndItsFile) {
  useSurvey(batch);
  ASSERT_TRUE(batch.saveGcpFile());
  const std::string goodFile = readFileText(batch.getDataFolder() / "gcp.txt");
  const std::shared_ptr<GroundControl> before = batch.groundControl;

  // A CSV holding only a partial header line.
  write("truncated.csv", "Name,North");
  GpsTemplate gcpTemplate;
  gcpTemplate.coordinateSystem = "Local Projection";
  gcpTemplate.matchToPhotoType = 1;
  gcpTemplate.photoFilenameColumn = "Name";
  LogCapture log;
  // The failed import logs an error and keeps the very same GroundControl object.
  EXPECT_FALSE(batch.importGcpFile(path("truncated.csv"), gcpTemplate));
  EXPECT_TRUE(log.containsPart("ERROR - Reading GCP's from "));
  EXPECT_EQ(batch.groundControl, before);
  // Saving again writes exactly the earlier text.
  batch.saveGcpFile();
  EXPECT_EQ(readFileText(batch.getDataFolder() / "gcp.txt"), goodFile);

  // A missing file also fails, with an info line, and keeps the set.
  EXPECT_FALSE(batch.importGcpFile(path("missing.csv"), gcpTemplate));
  EXPECT_TRUE(log.contains("INFO - GCP: No"));
  EXPECT_EQ(batch.groundControl, before);

  // A gcp.txt with only a header fails to load, and the set is kept.
  write("project/data/gcp.txt", "GCP_NAME, EASTING\n");
  EXPECT_FALSE(batch.loadGcpFiles());
  EXPECT_EQ(batch.groundControl, before);
}

TEST_F(BatchGroundControl, ImportingReplacesThePointsAndWritesTheList) {
  useSurvey(batch);
  // Two points replace the survey's three, and gcp.txt is rewritten with them.
  write("points.csv", "Name,Easting,Northing,Elevation\nA,1,2,3\nB,4,5,6\n");
  GpsTemplate gcpTemplate;
  gcpTemplate.coordinateSystem = "Local Projection";
  gcpTemplate.matchToPhotoType = 1;
  gcpTemplate.photoFilenameColumn = "Name";
  ASSERT_TRUE(batch.importGcpFile(path("points.csv"), gcpTemplate));
  ASSERT_EQ(batch.groundControl->points.size(), 2u);
  EXPECT_EQ(batch.groundControl->points[1].name, "B");
  GroundControl written;
  ASSERT_TRUE(written.loadList(batch.getDataFolder() / "gcp.txt", false));
  EXPECT_EQ(written.points.size(), 2u);
}

TEST_F(BatchGroundControl, AddedAndDeletedPointsReachBothFiles) {
  const SyntheticScene survey = useSurvey(batch);
  batch.updateSceneViews();
  const size_t before = batch.groundControl->points.size();
  // A point at a ground point the photos see.
  SignalLog emitted(batch);
  // A point placed where the photos see it gets entries; the cursor lands on the last one, which
  // belongs to the new point at index before, and gcpChanged is the last signal.
  ASSERT_TRUE(batch.addGroundControlPoint(survey.groundPoints[0], "New", true));
  EXPECT_EQ(batch.currentGcpViewIndex, int(batch.gcpCameraViews.size()) - 1);
  EXPECT_EQ(batch.gcpCameraViews.back().controlPoint, int(before));
  EXPECT_EQ(emitted.entries.back(), "gcpChanged");
  GroundControl written;
  ASSERT_TRUE(written.loadList(batch.getDataFolder() / "gcp.txt", false));
  EXPECT_TRUE(written.contains("New"));

  // Two more at once; the count grows by two.
  ASSERT_TRUE(batch.addGroundControlPoints({survey.groundPoints[1], survey.groundPoints[2]}, {"New", "Other"}));
  EXPECT_EQ(batch.groundControl->points.size(), before + 2);

  // The marks file is saved first, so the deletion has one to rewrite.
  ASSERT_TRUE(batch.saveGcpViews());
  // After deleting point 0, gcp.txt loses it, the marks file matches the in-memory marks, and
  // every entry's point index fits the shorter list.
  ASSERT_TRUE(batch.deleteGroundControlPoints({0}));
  GroundControl afterDelete;
  ASSERT_TRUE(afterDelete.loadList(batch.getDataFolder() / "gcp.txt", false));
  EXPECT_EQ(afterDelete.points.size(), before + 1);
  EXPECT_FALSE(afterDelete.contains(survey.controlPoints.points[0].name));
  std::vector<BPath> photos;
  batch.scene->getImageFilenames(photos);
  ASSERT_TRUE(afterDelete.loadViews(batch.getGcpViewsFile(), photos));
  expectSameMarks(afterDelete, *batch.groundControl);
  for (const GcpCameraView& view : batch.gcpCameraViews) EXPECT_LT(size_t(view.controlPoint), before + 1);
}

TEST_F(BatchGroundControl, TheSelectedTiePointsViewsBecomeMarksOfTheCurrentPoint) {
  useSurvey(batch);
  batch.updateSceneViews();
  ASSERT_NE(batch.sfmLayer, nullptr);
  batch.sfmLayer->setVisible(true);
  // The full fill of the tie points, one vertex per tie point.
  FakeLayerBatch asLayers(batch.scene);
  const Eigen::Vector3d offset = batch.scene->offset();
  // updateFeatures fills the layer from the scene's tie points, which getVertexTiePoints then maps
  // vertex by vertex.
  batch.sfmLayer->updateFeatures(asLayers, &offset, 0, 2.0);
  EXPECT_FALSE(batch.addGcpViewsFromSfmPoints());  // no current control point
  batch.setGcpValue(1);
  EXPECT_FALSE(batch.addGcpViewsFromSfmPoints());  // nothing selected
  ASSERT_GT(batch.sfmLayer->getVertexTiePoints().size(), 5u);
  // Vertex 5 is selected; its tie point's views are what control point 1 should gain.
  batch.sfmLayer->selectOne(5);
  const size_t tiePoint = batch.sfmLayer->getVertexTiePoints()[5];
  const std::vector<TiePointView> views = batch.scene->tiePoints()[tiePoint].views;
  const size_t marksBefore = batch.groundControl->points[1].views.size();
  SignalLog emitted(batch);
  ASSERT_TRUE(batch.addGcpViewsFromSfmPoints());
  EXPECT_EQ(emitted.entries, std::vector<std::string>{"gcpChanged"});
  const std::vector<TiePointView>& marks = batch.groundControl->points[1].views;
  ASSERT_EQ(marks.size(), marksBefore + views.size());
  // The new marks come after the existing ones, in the tie point's view order.
  for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(marks[marksBefore + i].imagePoint, views[i].imagePoint);
}

TEST_F(BatchGroundControl, QueriesOverTheList) {
  fillEntries(batch, 3, 0);
  // Entry 1 is measured (3, 4) off its projection, an error of 5, while the others stay at 0:
  // average 5/3, maximum 5. Moving entry 2 to photo 1 gives that photo two entries.
  batch.gcpCameraViews[1].measuredPx += Eigen::Vector2d(3, 4);
  batch.gcpCameraViews[2].camera = 1;
  double average = -1, maximum = -1;
  batch.getGcpViewErrors(average, maximum);
  EXPECT_DOUBLE_EQ(average, 5.0 / 3);
  EXPECT_DOUBLE_EQ(maximum, 5);
  EXPECT_EQ(batch.getGcpViewsOfPhoto(1).size(), 2u);
  EXPECT_TRUE(batch.getGcpViewsOfPhoto(7).empty());
  // An empty list reports zeros.
  fillEntries(batch, 0, -1);
  batch.getGcpViewErrors(average, maximum);
  EXPECT_EQ(average, 0);
  EXPECT_EQ(maximum, 0);
}

TEST_F(BatchGroundControl, ChoosingAPointOrChangingGpsRefreshesTheLayers) {
  // Without ground control, choosing a point makes no layer.
  batch.setGcpValue(0);
  EXPECT_EQ(batch.gcpLayer, nullptr);  // no control points yet
  useSurvey(batch);
  // With ground control the first choice creates the layer and adds it once, with the flag true; a
  // later choice adds nothing.
  batch.setGcpValue(1);
  ASSERT_NE(batch.gcpLayer, nullptr);
  ASSERT_EQ(pointCloud.addedLayers.size(), 1u);
  EXPECT_TRUE(pointCloud.addedLayers[0].second);
  batch.setGcpValue(2);
  EXPECT_EQ(pointCloud.addedLayers.size(), 1u);
  batch.emitGpsChanged();  // without a camera layer: nothing to refresh
  EXPECT_EQ(batch.camerasLayer, nullptr);
}

}  // namespace

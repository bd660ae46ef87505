/*
 * Tests the controller's saving of layers. It covers exporting all layers to a list file with one
 * PLY per layer, lists that cannot be written, reopening a saved list, saving the current layer,
 * and the warning box shown when a write fails. Each call under test has its answers queued first
 * on the prompts object. The log is cleared just before, so the ERROR lines counted come from that
 * call. The world offset is set through the controller's fields directly, and written files are
 * read back with that offset cleared.
 */
#include "EditingCommandTestSupport.h"

#include "core/LogPath.h"
#include "core/SaveOptions.h"
#include "core/StringConversions.h"
#include "core/testing/FullDisk.h"
#include "layers/LayerUnloaded.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace {

class GlobalsLayerSaving : public EditingCommandTest {
 protected:
  // The lines of a text file, without their ends.
  static std::vector<std::string> linesOf(const BPath& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The points a PLY file gives (its values plus its offset comment): read
  // while no world offset is set.
  std::vector<osg::Vec3> plyPoints(const BPath& file) {
    // The offset is cleared only for the load and restored afterwards, so the test's offset
    // survives. A failed load gives an empty vector.
    const Eigen::Vector3d offset = g->globalOffset;
    const bool offsetSet = g->globalOffsetSet;
    g->globalOffset.setZero();
    g->globalOffsetSet = false;
    const std::shared_ptr<LayerPointCloud> layer = LayerPointCloud::loadPlyFile(file, false, nullptr, false);
    g->globalOffset = offset;
    g->globalOffsetSet = offsetSet;
    return layer ? verticesOf(*layer) : std::vector<osg::Vec3>();
  }
  // Sorted, so comparisons do not depend on the order the directory lists its entries.
  static std::vector<std::string> entriesOf(const BPath& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Sets both offset fields directly rather than through the controller's setter.
  void useOffset(const Eigen::Vector3d& offset) {
    g->globalOffset = offset;
    g->globalOffsetSet = true;
  }
};

const osg::Vec3 kFirst(1, 2, 3);
const osg::Vec3 kSecond(-4, 5, 0.5);

}  // namespace

// Traces: with "Yes" the first point is written as (1, 2, 3) + (1000, 2000, 30) = (1001, 2002,
// 33); with "No" it stays (1, 2, 3); a zero offset asks nothing. An unsavable second layer skips
// file 2 but keeps 1 and 3, so numbers follow list positions. "a.b.mfl" gives the stem "a.b",
// since only the last extension is dropped.
TEST_F(GlobalsLayerSaving, ExportWritesOneFilePerLayerAndTheList) {
  struct Case {
    const char* name;
    const char* listName;
    Eigen::Vector3d offset;
    std::optional<PromptButton> answer;  // to "Use world coordinates?"; none: not asked
    bool secondUnwritable;
    int layerCount;
    std::vector<std::string> files;      // in the layer folder
    std::vector<int> listed;             // layer numbers in the list, in order
    osg::Vec3 firstInFile;               // the first layer's point as written
  };
  const Eigen::Vector3d offset(1000, 2000, 30);
  const Case cases[] = {
      {"no layers", "site.mfl", Eigen::Vector3d::Zero(), std::nullopt, false, 0, {}, {}, {}},
      {"zero offset asks nothing", "site.mfl", Eigen::Vector3d::Zero(), std::nullopt, false, 1, {"site_layer1.ply"},
       {1}, kFirst},
      {"Yes: world coordinates", "site.mfl", offset, PromptButton::Yes, false, 1, {"site_layer1.ply"}, {1},
       kFirst + osg::Vec3(1000, 2000, 30)},
      {"No: stored coordinates", "site.mfl", offset, PromptButton::No, false, 1, {"site_layer1.ply"}, {1}, kFirst},
      {"second layer unwritable", "site.mfl", Eigen::Vector3d::Zero(), std::nullopt, true, 3,
       {"site_layer1.ply", "site_layer3.ply"}, {1, 3}, kFirst},
      {"several dots", "a.b.mfl", Eigen::Vector3d::Zero(), std::nullopt, false, 2,
       {"a.b_layer1.ply", "a.b_layer2.ply"}, {1, 2}, kFirst},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate folder per case keeps the files of earlier cases out of the checks.
    const BPath folder = root() / ("export" + std::to_string(run++));
    std::filesystem::create_directories(folder);
    g->layers.clear();
    g->currentLayerIndex = -1;
    useOffset(c.offset);
    for (int i = 0; i < c.layerCount; ++i) {
      if (i == 1 && c.secondUnwritable)
        g->layers.push_back(std::make_shared<PlainLayer>());
      else
        g->layers.push_back(makeCloud({i == 0 ? kFirst : kSecond}, "cloud"));
    }
    const BPath list = folder / c.listName;
    // The file name is queued before the offset question, in the order the export asks them.
    prompts.answerSaveFileName(pathToQString(list), "Mivu file list (*.mfl)");
    if (c.answer) prompts.answerQuestion(*c.answer);
    log.clear();
    const size_t questionsBefore = prompts.questions.size();

    g->saveAllLayerAs();

    const SaveFileRequest& request = prompts.saveFileRequests.back();
    EXPECT_EQ(request.caption, "Export all layers As");
    // The dialog starts in the controller's project base folder.
    EXPECT_EQ(qStringToPath(request.startPath), g->projectBaseFolder);
    EXPECT_EQ(request.filters, QStringList{"Mivu file list (*.mfl)"});
    ASSERT_EQ(prompts.questions.size(), questionsBefore + (c.answer ? 1 : 0));
    if (c.answer) {
      EXPECT_EQ(prompts.questions.back().title, "Use world coordinates?");
      EXPECT_EQ(prompts.questions.back().text,
                "Use world coordinates?\nChoose Yes to keep current coodinate zone.\nChoose No to use local "
                "coordinates (With origin at scene center)");
      EXPECT_EQ(prompts.questions.back().buttons, PromptButton::Yes | PromptButton::No);
    }

    const std::string stem = BPath(c.listName).stem().string();
    // The layer files go into a folder named after the list's stem, next to the list.
    const BPath layerFolder = folder / stem;
    ASSERT_TRUE(std::filesystem::is_directory(layerFolder));
    EXPECT_EQ(entriesOf(layerFolder), c.files);
    std::vector<std::string> expectedLines;
    for (int number : c.listed)
      expectedLines.push_back((layerFolder / (stem + "_layer" + std::to_string(number) + ".ply")).string());
    EXPECT_EQ(linesOf(list), expectedLines);
    // Sorted, the folder holds just the stem folder and the list ("site" before "site.mfl"), so no
    // temporary file remains.
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{stem, c.listName}));  // no temporary left
    if (!c.listed.empty()) {
      // The first written file is read back with the offset cleared and compared within 1e-3.
      const std::vector<osg::Vec3> written = plyPoints(layerFolder / c.files[0]);
      ASSERT_EQ(written.size(), 1u);
      EXPECT_NEAR((written[0] - c.firstInFile).length(), 0, 1e-3);
    }
    EXPECT_EQ(log.lines().filter("ERROR - ").size(), c.secondUnwritable ? 1 : 0);
    // The failure names the file the second layer would have had.
    if (c.secondUnwritable) { EXPECT_TRUE(log.contains("ERROR - Saving layer: site_layer2.ply")); }
  }
}

TEST_F(GlobalsLayerSaving, CancelledDialogWritesNothing) {
  g->layers.push_back(makeCloud({kFirst}, "cloud"));
  // Both a cancelled dialog and an empty file name end the export at once, with no question and no
  // error.
  prompts.cancelSaveFileName();
  g->saveAllLayerAs();
  prompts.answerSaveFileName("", "Mivu file list (*.mfl)");
  g->saveAllLayerAs();
  EXPECT_TRUE(prompts.questions.empty());
  EXPECT_TRUE(log.lines().filter("ERROR - ").isEmpty());
}

// A list that cannot be written leaves no file behind, logs ERROR "Saving"
// with the list's path and tells it in a box: when it cannot even be
// started, no layer is saved; when it cannot be put in place, what stands
// there stays.
TEST_F(GlobalsLayerSaving, ListThatCannotBeWritten) {
  g->layers.push_back(makeCloud({kFirst}, "cloud"));
  struct Case {
    const char* name;
    BPath list;
    bool layersSaved;
    std::string reason;  // the system's, in the ERROR line
  };
  // A regular file used as a folder gives ENOTDIR. A directory named like the list gives EISDIR,
  // after the layers themselves were already written into "site".
  const BPath aFile = root() / "a.txt";
  std::ofstream(aFile) << "x\n";
  const BPath aFolder = root() / "taken" / "site.mfl";
  std::filesystem::create_directories(aFolder);
  const Case cases[] = {
      {"folder is a file", aFile / "site.mfl", false, std::strerror(ENOTDIR)},
      {"a folder of the list's name", aFolder, true, std::strerror(EISDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    prompts.answerSaveFileName(pathToQString(c.list), "Mivu file list (*.mfl)");
    // Ok is queued for the error box that the failure shows.
    prompts.answerQuestion(PromptButton::Ok);
    g->saveAllLayerAs();
    EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Saving " + quotedPathForLog(c.list) + ": " + c.reason)));
    EXPECT_EQ(log.lines().filter("ERROR - ").size(), 1);
    // And in the box of the failed saves.
    EXPECT_EQ(prompts.questions.back().title, "Error exporting layers");
    EXPECT_TRUE(prompts.questions.back().text.startsWith("Can't write " + pathToQString(c.list) + ": "))
        << prompts.questions.back().text.toStdString();
    const BPath layerFile = c.list.parent_path() / "site" / "site_layer1.ply";
    EXPECT_EQ(std::filesystem::exists(layerFile), c.layersSaved);
  }
  // Nothing is put in place of the directory that stood at the list's path.
  EXPECT_EQ(entriesOf(root() / "taken"), (std::vector<std::string>{"site", "site.mfl"}));
  EXPECT_TRUE(std::filesystem::is_directory(aFolder));
}

TEST_F(GlobalsLayerSaving, ReopenedListRestoresTheLayersInOrder) {
  // A large offset with "Yes" writes world coordinates, which reopening must turn back into the
  // same places.
  const Eigen::Vector3d offset(500000, 7000000, 100);
  useOffset(offset);
  const std::vector<std::vector<osg::Vec3>> points = {{kFirst, kSecond}, {osg::Vec3(10, -20, 5)}, {kSecond}};
  for (const auto& layerPoints : points) g->layers.push_back(makeCloud(layerPoints, "cloud"));
  const BPath list = root() / "all.mfl";
  prompts.answerSaveFileName(pathToQString(list), "Mivu file list (*.mfl)");
  prompts.answerQuestion(PromptButton::Yes);
  g->saveAllLayerAs();

  // The list and the offset are cleared so openFile alone restores them.
  g->layers.clear();
  g->currentLayerIndex = -1;
  g->globalOffset.setZero();
  g->globalOffsetSet = false;
  ASSERT_TRUE(g->openFile(list, false));
  ASSERT_EQ(g->layers.size(), points.size());
  const Eigen::Vector3d reopenedOffset = g->getGlobalOffset();
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    auto* layer = dynamic_cast<LayerPointCloud*>(g->layers[i].get());
    ASSERT_NE(layer, nullptr);
    const std::vector<osg::Vec3> reopened = verticesOf(*layer);
    ASSERT_EQ(reopened.size(), points[i].size());
    for (size_t j = 0; j < reopened.size(); ++j) {
      // Compared as world positions, since the reopened offset may differ from the original; only
      // offset plus local point must agree.
      const Eigen::Vector3d world = reopenedOffset + Eigen::Vector3f(reopened[j].ptr()).cast<double>();
      const Eigen::Vector3d expected = offset + Eigen::Vector3f(points[i][j].ptr()).cast<double>();
      EXPECT_LT((world - expected).norm(), 1e-3);
    }
  }
}

TEST_F(GlobalsLayerSaving, CurrentLayerSavesItself) {
  Emissions layerChanges(g, &Globals::layersChanged);
  // With no layer, both calls do nothing and emit no signal.
  g->saveCurrentLayer();  // no layer: nothing
  g->saveCurrentLayerAs();
  EXPECT_EQ(layerChanges.count, 0);

  const std::shared_ptr<LayerPointCloud> cloud = makeCloud({kFirst}, "cloud");
  g->layers.push_back(cloud);
  g->currentLayerIndex = 0;
  const BPath file = root() / "own.ply";
  cloud->setFilename(file);
  // A layer with its own file name is saved without a dialog; one layersChanged follows, and the
  // layer is no longer modified.
  g->saveCurrentLayer();
  EXPECT_EQ(layerChanges.count, 1);
  EXPECT_EQ(plyPoints(file).size(), 1u);
  EXPECT_FALSE(cloud->isModified());

  // The dialog: cancelled, nothing; a failed write, nothing announced.
  prompts.cancelSaveFileName();
  // A cancelled dialog emits nothing; the caption differs from the export of all layers.
  g->saveCurrentLayerAs();
  EXPECT_EQ(layerChanges.count, 1);
  EXPECT_EQ(prompts.saveFileRequests.back().caption, "Export Layer As");

  // A layer that cannot save: its own failure, no signal.
  g->layers[0] = std::make_shared<LayerUnloaded>(root() / "placeholder.ply");
  g->saveCurrentLayer();
  EXPECT_EQ(layerChanges.count, 1);
}

// A save that cannot write its file tells the user in the box of the other
// failed saves, whichever way the layer is saved; a cancel tells nothing.
TEST_F(GlobalsLayerSaving, FailedWritesAreToldInABox) {
  // A path in a folder that does not exist gives ENOENT; the .las file is written under FullDisk
  // to get EFBIG.
  const BPath missing = root() / "missing" / "cloud.ply";
  const BPath full = root() / "full.las";
  struct Case {
    const char* name;
    // prepare sets the layer's file name and queues answers. save returns whether the scenario
    // held: FullDisk was in force, or closeAll returned false.
    std::function<void(LayerPointCloud&)> prepare;  // the layer and the answers
    std::function<bool()> save;
    BPath unwritten;  // empty: no box
    int error;        // the reason's errno
  };
  const Case cases[] = {
      {"Save Layer As into a missing folder",
       [&](LayerPointCloud&) {
         prompts.answerSaveFileName(pathToQString(missing), "Ply File (*.ply)");
         prompts.answerSaveOptions(SaveOptions());
       },
       [&] {
         g->saveCurrentLayerAs();
         return true;
       },
       missing, ENOENT},
      {"Save Layer As onto a full disk",
       [&](LayerPointCloud&) {
         prompts.answerSaveFileName(pathToQString(full), "Las File (*.las)");
         prompts.answerSaveOptions(SaveOptions());
       },
       [&] {
         // The full disk lasts only for this call; active() makes the case fail if the simulation
         // did not take hold.
         FullDisk disk;
         g->saveCurrentLayerAs();
         return disk.active();
       },
       full, EFBIG},
      {"Save Layer to its own file in a missing folder", [&](LayerPointCloud& layer) { layer.setFilename(missing); },
       [&] {
         g->saveCurrentLayer();
         return true;
       },
       missing, ENOENT},
      {"Close All, Yes, its own file in a missing folder",
       [&](LayerPointCloud& layer) {
         layer.setFilename(missing);
         prompts.answerQuestion(PromptButton::Yes);
       },
       [&] { return !g->closeAll(); }, missing, ENOENT},
      {"Save Layer As, the export options cancelled",
       [&](LayerPointCloud&) {
         prompts.answerSaveFileName(pathToQString(root() / "cancelled.ply"), "Ply File (*.ply)");
         prompts.cancelSaveOptions();
       },
       [&] {
         g->saveCurrentLayerAs();
         return true;
       },
       BPath(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g->layers.clear();
    const std::shared_ptr<LayerPointCloud> cloud = makeCloud({kFirst, kSecond}, "");
    g->layers.push_back(cloud);
    g->currentLayerIndex = 0;
    c.prepare(*cloud);
    const BPath fileBefore = cloud->getFilename();
    // Ok is queued for the box before the save whenever a box is expected.
    if (!c.unwritten.empty()) prompts.answerQuestion(PromptButton::Ok);
    // Counts only the boxes about saving a layer; the export boxes have another title.
    const auto boxes = [&] {
      return std::count_if(prompts.questions.begin(), prompts.questions.end(),
                           [](const PromptQuestion& question) { return question.title == "Error saving layer"; });
    };
    const auto boxesBefore = boxes();
    log.clear();
    ASSERT_TRUE(c.save());
    if (c.unwritten.empty()) {
      EXPECT_EQ(boxes(), boxesBefore);
      continue;
    }
    ASSERT_EQ(boxes(), boxesBefore + 1);
    const PromptQuestion& box = prompts.questions.back();
    EXPECT_EQ(box.title, "Error saving layer");
    EXPECT_EQ(box.icon, PromptQuestion::Icon::Warning);
    // The box text is "Can't write <path>: <reason>." with the system's text for the errno.
    EXPECT_EQ(box.text.toStdString(), "Can't write " + c.unwritten.string() + ": " + std::strerror(c.error) + ".");
    EXPECT_FALSE(log.lines().filter("ERROR - ").isEmpty());  // the log keeps its lines
    // A failed save keeps the old file name and the modified flag, and creates no file.
    EXPECT_EQ(cloud->getFilename(), fileBefore);
    EXPECT_TRUE(cloud->isModified());
    EXPECT_FALSE(std::filesystem::exists(c.unwritten));
  }
  g->layers.clear();
}

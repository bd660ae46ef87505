// The controller's layer menu: its fixed entries in order, rebuilds that
// release what the previous build made, the entries that call a slot of the
// current layer, and the grid resampling of the current layer.
#include "EditingCommandTestSupport.h"

#include "batch/GridMeshRequests.h"
#include "layers/results/LayerLines.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>

#include <string>
#include <vector>

namespace {

// The menu as text: an entry's text, "-" for a separator, "[title]" and
// "[/title]" around a sub-menu's entries.
std::vector<std::string> menuText(const QMenu& menu) {
  // Recurses into sub-menus and adds two spaces of indent per level, so a nested entry reads "
  // Scale layer".
  std::vector<std::string> text;
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      text.push_back("-");
    } else if (const QMenu* sub = action->menu()) {
      text.push_back("[" + sub->title().toStdString() + "]");
      for (const std::string& entry : menuText(*sub)) text.push_back("  " + entry);
      text.push_back("[/" + sub->title().toStdString() + "]");
    } else {
      text.push_back(action->text().toStdString());
    }
  }
  return text;
}

// Every entry that runs a command, in menu order, sub-menus included.
std::vector<QAction*> commandEntries(const QMenu& menu) {
  // Flattens the menu depth-first in menu order and skips separators and the sub-menu entries
  // themselves.
  std::vector<QAction*> entries;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) continue;
    if (const QMenu* sub = action->menu()) {
      for (QAction* entry : commandEntries(*sub)) entries.push_back(entry);
    } else {
      entries.push_back(action);
    }
  }
  return entries;
}

QAction* findEntry(const QMenu& menu, const QString& text) {
  // Returns the first entry whose text matches exactly, ampersands included, or null.
  for (QAction* action : commandEntries(menu))
    if (action->text() == text) return action;
  return nullptr;
}

// The menu built with no layer. Sub-menu titles keep their ampersands because menuText uses the
// raw title, and a layer's own entries are expected after these.
const std::vector<std::string> kFixedMenu{
    "New Layer", "Close Layer", "Save Layer", "Save Layer As ...", "Export As Height map", "Export Break lines",
    "Export All Layers", "-", "Move layer up", "Move layer down", "Duplicate layer", "Merge all visible layers",
    "Merge to fill gaps (2D) all visible layers", "Reduce noise by combining visible layers (2D)",
    "Select points that match other visible layer (3D)", "Create Color Space buddy-layer", "-",
    "Smart 3D smoothing", "Smart 3D smoothing2", "Convert Coordinates", "Resample to 2D grid",
    "Resample to 2D grid with smoothing", "Convert to Local Cartesian", "Reduce mesh noise", "Quick mesh smooth",
    "Mesh smooth", "Warp layer to fit control points", "Split large triangles", "Mesh to Points",
    "Smooth along Active Line", "Smooth along Active Line2", "Select along Active Line",
    "Reduce selection to median noise along line", "Remove active line points not in current layer",
    "Add labels to control points", "Classify ground", "Display layer normals", "Smooth layer normals",
    "Merge close points", "Offset texture coordinates",
    "[Transform]", "  Scale layer", "  Translate layer", "  Translate layer to origin",
    "  Rotate layer to camera view", "  Transform Dialog", "  Align layer labels", "[/Transform]",
    "-",
    "[Use layer as]", "  Dense point cloud", "  Grid point cloud", "  Final Mesh", "[/Use layer as]",
    "[&Display layer as]", "  -", "  wireframe", "  solid", "  points", "[/&Display layer as]",
    "[&Line]", "  Set layer as Active line layer", "[/&Line]",
};

// Collects the warnings Qt prints (a connection to a missing slot) while it
// lives.
class QtWarnings {
 public:
  // The handler is a capture-free lambda so it converts to a QtMessageHandler function pointer;
  // for that reason the messages live in static storage rather than in the object. Debug and info
  // messages are dropped; warnings and anything worse are kept.
  QtWarnings() {
    messages().clear();
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
      if (type != QtDebugMsg && type != QtInfoMsg) messages().push_back(message.toStdString());
    });
  }
  // Puts back the handler that was installed when this object was built.
  ~QtWarnings() { qInstallMessageHandler(previous_); }
  static std::vector<std::string>& messages() {
    static std::vector<std::string> list;
    return list;
  }

 private:
  QtMessageHandler previous_ = nullptr;
};

class GlobalsLayerMenu : public EditingCommandTest {
 protected:
  void SetUp() override {
    EditingCommandTest::SetUp();
    // The log is cleared so each test sees only the lines its own calls produce.
    log.clear();  // the controller's start-up lines
  }

  // Runs the deletions the last rebuild scheduled.
  static void releaseOldEntries() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // A menu owned by the fixture, fresh for each test.
  QMenu menu;
};

}  // namespace

TEST_F(GlobalsLayerMenu, WithoutALayerTheFixedEntriesInOrder) {
  {
    QtWarnings warnings;
    g->refreshLayerMenu(&menu);
    // front() is reached only when the expectation fails, that is, when the list has a message.
    EXPECT_TRUE(QtWarnings::messages().empty()) << QtWarnings::messages().front();
  }
  EXPECT_EQ(menuText(menu), kFixedMenu);
  const std::vector<QAction*> entries = commandEntries(menu);
  // 51 command entries. Each must have a status tip equal to its tool tip, and none has an icon or
  // a shortcut or is checkable.
  EXPECT_EQ(entries.size(), 51u);
  for (const QAction* entry : entries) {
    SCOPED_TRACE(entry->text().toStdString());
    EXPECT_FALSE(entry->statusTip().isEmpty());
    EXPECT_EQ(entry->toolTip(), entry->statusTip());
    EXPECT_TRUE(entry->icon().isNull());
    EXPECT_TRUE(entry->shortcut().isEmpty());
    EXPECT_FALSE(entry->isCheckable());
  }
  // The tips are compared exactly as the menu spells them.
  EXPECT_EQ(findEntry(menu, "Classify ground")->statusTip(), "Classify points on the ground");
  EXPECT_EQ(findEntry(menu, "Mesh to Points")->statusTip(), "Convert the current layer mest to points");
  EXPECT_EQ(findEntry(menu, "Align layer labels")->statusTip(), "Align current layer to other visible layer's labels");
  // A null menu is ignored.
  g->refreshLayerMenu(nullptr);
}

TEST_F(GlobalsLayerMenu, RebuildsLeaveOneCopyAndReleaseThePreviousEntries) {
  const std::shared_ptr<LayerPointCloud> cloud = makeCloud({{0, 0, 0}}, "cloud");
  listLayers({cloud}, 0);
  g->refreshLayerMenu(&menu);
  // Deferred deletions are run after each rebuild so the child counts below reflect only live
  // objects.
  releaseOldEntries();
  const std::vector<std::string> first = menuText(menu);
  // The cloud's own entries come last.
  ASSERT_GT(first.size(), kFixedMenu.size());
  EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + long(kFixedMenu.size())), kFixedMenu);
  EXPECT_EQ(first[kFixedMenu.size()], "[Color Points Using ...]");
  // Snapshots of the children of the controller, the menu and the cloud. Two more rebuilds must
  // leave these counts unchanged, so each rebuild must release what the previous one made.
  const int controllerChildren = g->children().size();
  const int menuChildren = menu.children().size();
  const int cloudChildren = cloud->children().size();

  for (int rebuild = 0; rebuild < 2; ++rebuild) {
    g->refreshLayerMenu(&menu);
    releaseOldEntries();
    EXPECT_EQ(menuText(menu), first);
    EXPECT_EQ(g->children().size(), controllerChildren);
    EXPECT_EQ(menu.children().size(), menuChildren);
    EXPECT_EQ(cloud->children().size(), cloudChildren);
  }

  // A change of the current layer rebuilds the main window's menu.
  AttachedMainWindow window;
  g->layers.push_back(std::make_shared<LayerLines>(false));
  g->setCurrentLayer(1);
  EXPECT_EQ(menuText(*window.layerMenu), kFixedMenu);
  g->setCurrentLayer(0);
  EXPECT_EQ(menuText(*window.layerMenu), first);
}

TEST_F(GlobalsLayerMenu, AnEntryThatChangesTheCurrentLayerSurvivesTheRebuild) {
  AttachedMainWindow window;
  g->refreshLayerMenu(window.layerMenu.get());
  // A QPointer turns null once the action is deleted. The trigger rebuilds the menu during its own
  // call, yet the old action lives until the deferred deletions run.
  QPointer<QAction> newLayer = findEntry(*window.layerMenu, "New Layer");
  ASSERT_TRUE(newLayer);
  newLayer->trigger();  // a new current layer: the menu is rebuilt meanwhile
  EXPECT_EQ(g->layers.size(), 1u);
  EXPECT_TRUE(newLayer);
  releaseOldEntries();
  EXPECT_FALSE(newLayer);
  ASSERT_TRUE(findEntry(*window.layerMenu, "New Layer"));
}

TEST_F(GlobalsLayerMenu, LayerSlotEntriesCallTheCurrentLayer) {
  g->refreshLayerMenu(&menu);
  // With no layer the entry only logs "ERROR - Need a layer".
  findEntry(menu, "Classify ground")->trigger();
  EXPECT_EQ(log.lines(), QStringList{"ERROR - Need a layer"});

  // A lines layer has no such slot: nothing is invoked, the controller logs
  // nothing.
  listLayers({std::make_shared<LayerLines>(false)}, 0);
  // The entry calls a slot that LayerLines lacks. The QtWarnings capture keeps Qt's warning off
  // the output, and neither a log line nor a form results.
  g->refreshLayerMenu(&menu);
  log.clear();
  {
    QtWarnings warnings;
    findEntry(menu, "Classify ground")->trigger();
  }
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_TRUE(prompts.forms.empty());

  // A point cloud has it: its question is asked.
  g->layers.clear();
  listLayers({makeCloud({{0, 0, 0}, {1, 0, 0}}, "cloud")}, 0);
  g->refreshLayerMenu(&menu);
  // A cancel is queued for the cloud's form, and exactly one form is recorded.
  prompts.cancelForm();
  findEntry(menu, "Classify ground")->trigger();
  EXPECT_EQ(prompts.forms.size(), 1u);
}

TEST_F(GlobalsLayerMenu, ResampleToAGrid) {
  listLayers({std::make_shared<LayerLines>(false)}, 0);
  // A lines layer cannot be resampled: false, and no dialog is shown.
  EXPECT_FALSE(g->makeGridFromCurrentLayer());
  EXPECT_TRUE(prompts.dialogNames.isEmpty());

  g->layers.clear();
  std::vector<osg::Vec3> points;
  // A 10 x 10 grid of points spaced 0.5 apart at height 1.
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) points.emplace_back(0.5f * float(i), 0.5f * float(j), 1.0f);
  listLayers({makeCloud(points, "cloud")}, 0);
  // A queued cancel: the entry shows the GridResampleDialog and adds no layer.
  prompts.cancelDialog();
  g->refreshLayerMenu(&menu);
  findEntry(menu, "Resample to 2D grid")->trigger();
  EXPECT_EQ(prompts.dialogNames, QStringList{"GridResampleDialog"});
  EXPECT_EQ(g->layers.size(), 1u);

  // The answer checks the defaults (cell size 1.0, name "GridPointCloud") and then asks for 2.0.
  // The direct call then adds the grid as the new current layer at the end.
  prompts.answerDialog<GridResampleRequest>([](GridResampleRequest& request) {
    EXPECT_EQ(request.cellSize, 1.0);
    EXPECT_EQ(request.layerName, "GridPointCloud");
    request.cellSize = 2.0;
    return true;
  });
  EXPECT_TRUE(g->makeGridFromCurrentLayer());
  ASSERT_EQ(g->layers.size(), 2u);
  EXPECT_EQ(g->getCurrentLayer(), g->layers[1]);
}

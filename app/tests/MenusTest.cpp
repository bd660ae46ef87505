// The main window's menus and tool bars offscreen: one table per menu (text,
// tip, shortcut, icon, tool bar, group and receiver of every entry, in order,
// with separators and sub-menus), the tool bars, and the behaviour of the
// entries bound to settings, groups, the current batch and layer, the live
// view and the window's close.
#include "app/MainWindow.h"

#include "app/ShellExtensions.h"
#include "app/ToolBase.h"
#include "app/TreeView.h"
#include "app/tests/AppTestSupport.h"
#include "batch/Batch.h"
#include "core/AppController.h"
#include "core/widgets/BackgroundProcess.h"
#include "core/widgets/MyActionGroup.h"
#include "layers/Layer.h"
#include "layers/results/LayerCameras.h"
#include "layers/results/LayerFeaturePoints.h"
#include "layers/results/tests/TestScenes.h"

#include <QActionGroup>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include <map>

namespace {

// One menu row. Receivers: "w:slot()" a slot of the window, "g:slot()" of
// the controller, "b:name" the current batch's slot, "l:name" the current
// layer's slot, "s:name" a setting switch bound to the controller's value,
// "cw:slot(bool)" a checkable entry calling the window's slot, "" none.
// "-" is a separator; "Title >" opens a sub-menu that "<" closes.
struct MenuRow {
  // The rows are read in order by expectedLines: "-" is a separator, "<" closes the sub-menu most
  // recently opened, and any text ending in " >" opens a sub-menu. Every other text is an entry
  // and must equal the action's text exactly, including its "&" mnemonic.
  const char* text;
  // expectedLines expects this one value as both the status tip and the tool tip, so a table row
  // can never expect the two to differ.
  const char* tip = nullptr;  // null: the text
  // The part before the first ':' picks how expectMenu checks the entry, and the rest is the slot
  // signature or name. An empty receiver expects no connection from the entry's triggered signal
  // to the window or to the controller.
  const char* receiver = "";
  // A non-empty group makes the row expected checkable, as an "s:" or "cw:" receiver does.
  const char* group = "";  // "camera", "sfm", "tools"
  // Compared with toolBarsOf's comma-joined titles of every tool bar holding the action. An empty
  // value expects the action on no tool bar.
  const char* toolBar = "";
  // A resource path. A non-empty path expects the action to have an icon, and expectMenu compares
  // the two icons' 16-pixel images.
  const char* icon = "";
  // The default empty sequence expects no " | key" part in the entry's line.
  QKeySequence shortcut = QKeySequence();
};

// The current batch or layer as the caller objects see it: records the
// slots called by name.
class MenuCallTarget : public QObject {
  Q_OBJECT

 public:
  // One name per slot call, in call order. expectMenu expects exactly one name, the one after the
  // "b:" or "l:" prefix of the triggered row.
  std::vector<std::string> calls;

 public slots:
  // Each slot records its own name, so the recorded text matches the receiver names in the menu
  // tables.
  void convertCoordinates() { calls.push_back("convertCoordinates"); }
  void convertToLocalCartesian() { calls.push_back("convertToLocalCartesian"); }
  void showSceneWgs84Center() { calls.push_back("showSceneWgs84Center"); }
  // The Batch menu's Features sub-menu reaches this slot and the next through the current batch.
  void removeFeatureViewsWithDuplicateCameras() { calls.push_back("removeFeatureViewsWithDuplicateCameras"); }
  void selectFeaturesWith2SelectedCams() { calls.push_back("selectFeaturesWith2SelectedCams"); }
  void selectFeaturesWithHighScale() { calls.push_back("selectFeaturesWithHighScale"); }
  // This slot and the next belong to the Edit menu's layer entries, so their calls land on the
  // layer recorder.
  void selectByClassification() { calls.push_back("selectByClassification"); }
  void classifySelectedPoints() { calls.push_back("classifySelectedPoints"); }
};

// The controller as the caller objects reach it, with the current batch and
// layer replaced by recorders; everything else is the real controller's.
class MenuRecordingController : public AppController {
 public:
  // Installs itself as the app controller for as long as it lives. The menu entries that look up
  // the current batch or layer therefore reach the recorders below while an instance exists.
  explicit MenuRecordingController(Globals* globals) : globals_(globals) { setAppController(this); }
  // Puts back the real controller rather than whatever was installed before, so two instances
  // alive at once would not nest.
  ~MenuRecordingController() override { setAppController(globals_); }

  // These overrides hand the calls to the real controller, so background-process bookkeeping and
  // the main-window lookup behave as usual while this one is installed.
  WorkerPool& backgroundWorkerPool() override { return globals_->backgroundWorkerPool(); }
  BackgroundProcess* heldBackgroundProcess() const override { return globals_->heldBackgroundProcess(); }
  void holdBackgroundProcess(BackgroundProcess* process) override { globals_->holdBackgroundProcess(process); }
  bool waitForBackgroundProcess() override { return globals_->waitForBackgroundProcess(); }
  QMainWindow* mainWindowWidget() const override { return globals_->mainWindowWidget(); }
  // Reads the public field on every call. A test that swaps `batch` after an entry has fired
  // changes what the next trigger reaches.
  std::shared_ptr<QObject> currentBatchObject() const override { return batch; }
  std::shared_ptr<QObject> currentLayerObject() const override { return layer; }
  bool deleteBackgroundProcess(bool canceled) override { return globals_->deleteBackgroundProcess(canceled); }

  // Created with the controller. Tests may replace the pointer, and the old recorder lives on
  // while a test keeps its own shared pointer to it.
  std::shared_ptr<MenuCallTarget> batch = std::make_shared<MenuCallTarget>();
  std::shared_ptr<MenuCallTarget> layer = std::make_shared<MenuCallTarget>();

 private:
  // The real controller. It is not owned here and must outlive this object, since the destructor
  // hands control back to it.
  Globals* globals_;
};

// A registered live model and map recording the calls of the Live menu.
class MenuLiveModel : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // One string per slot call, in order, compared by the Live test as a whole list.
  QStringList calls;

 public slots:
  // Receives the message text the window builds. The Live test expects one fixed string here for
  // the Bin95 entry.
  void sendNmeaMessage(QString message) { calls << "send " + message; }
  void addFile() { calls << "addFile"; }
  void saveAll() { calls << "saveAll"; }
  void newFootprintLayer() { calls << "newFootprintLayer"; }
};

// Stands in for the live map widget. Its slots receive the checked state of the Live menu's
// checkable entries.
class MenuLiveMap : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  // One string per call, with the flag shown as 1 or 0, as the Live test's expected list reads.
  QStringList calls;

 public slots:
  // Records the flag after the text, so "last few 1" means the entry was checked.
  void setRenderOnlyLastFewFootprints(bool on) { calls << QString("last few %1").arg(on); }
  void setRenderUnconfirmedFootprints(bool on) { calls << QString("unconfirmed %1").arg(on); }
  void setRenderLabels(bool on) { calls << QString("labels %1").arg(on); }
};

// An action's associated objects can include menus and other widgets as well as tool bars, so only
// tool bars are kept.
QString toolBarsOf(const QAction* action) {
  QStringList titles;
  for (QObject* object : action->associatedObjects())
    if (auto* bar = qobject_cast<QToolBar*>(object)) titles << bar->windowTitle();
  // Joined with commas, giving an empty string for an action on no tool bar. That matches a row
  // whose toolBar is "".
  return titles.join(',');
}

// Separators appear as "-", so a list of texts also shows where the separators sit.
QStringList actionTexts(const QList<QAction*>& actions) {
  QStringList texts;
  // A separator's text is normally empty, so it is replaced to keep it visible in a failed
  // comparison.
  for (const QAction* action : actions) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return texts;
}

// Each test builds its own window from makeWindow. TearDown undoes what the tests change in the
// shared controller and in the registered extensions.
class MenusTest : public ShellTest {
 protected:
  void TearDown() override {
    // Drops any factories a test registered, so the next test's window gets the defaults.
    shellExtensions() = ShellExtensions();
    Globals* g = getGlobals();
    // Clears the batches and sets the current index to -1, so no batch made by one test is still
    // current in the next.
    g->batches.clear();
    g->currentBatchIndex = -1;
    // Closes the windows after the controller state is reset, then runs the base class TearDown
    // last.
    closeWindows();
    ShellTest::TearDown();
  }

  // Matches the exact top-level text, "&" included. Returns null when no entry has that text, or
  // when the matching entry has no menu.
  static QMenu* topMenu(MainWindow& window, const QString& title) {
    for (QAction* action : window.mainMenuBar->actions())
      if (action->text() == title) return action->menu();
    return nullptr;
  }

  // Looks only at the menu's own top level, not inside sub-menus, and returns the first entry with
  // that text. The menu title tells apart entries that share a text, such as the View and Live
  // menus' "Show Labels".
  static QAction* entry(MainWindow& window, const QString& menuTitle, const QString& text) {
    QMenu* menu = topMenu(window, menuTitle);
    if (!menu) return nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == text) return action;
    return nullptr;
  }

  // One line per entry, as the window made it ("  " deeper per sub-menu).
  static void describe(const QMenu& menu, const MainWindow& window, const std::string& indent,
                       std::vector<std::string>& lines, std::vector<QAction*>& entries) {
    // Walks the actions in menu order and enters each sub-menu as soon as it is met, so the lines
    // come out in the same order as a table's rows.
    for (QAction* action : menu.actions()) {
      // Separators and sub-menu openers add a line but no entry, just as expectedLines adds a line
      // but no row for them.
      if (action->isSeparator()) {
        lines.push_back(indent + "-");
      } else if (QMenu* sub = action->menu()) {
        // The sub-menu's own entries follow two spaces deeper, and its closing "<" line sits back
        // at this indent.
        lines.push_back(indent + action->text().toStdString() + " >");
        describe(*sub, window, indent + "  ", lines, entries);
        lines.push_back(indent + "<");
      } else {
        std::string group;
        // An action belongs to at most one group, so at most one of these names applies. The "?"
        // below marks membership in any other group, and no table row can expect it.
        if (action->actionGroup() == window.cameraGroup) group = "camera";
        if (action->actionGroup() == window.toolGroup) group = "tools";
        // Without the non-null check, an action with no group would compare equal to a null
        // sfmColorGroup and be marked "sfm".
        if (action->actionGroup() && action->actionGroup() == window.sfmColorGroup) group = "sfm";
        if (action->actionGroup() && group.empty()) group = "?";
        // The status tip and the tool tip are passed separately, so a tool tip that differs shows
        // up as an extra " | tool tip" part.
        lines.push_back(indent + line(action->text(), action->statusTip(), action->toolTip(), action->shortcut(),
                                      !action->icon().isNull(), toolBarsOf(action), group, action->isCheckable()));
        // Only plain entries are collected. expectMenu pairs them one for one with the table rows
        // that expectedLines returns.
        entries.push_back(action);
      }
    }
  }

  // Builds one line from the entry's properties. For example, text "Select &None", tips "Select
  // none", key Ctrl+Shift+A and bar "Edit" give "Select &None | Select none | key Ctrl+Shift+A |
  // bar Edit".
  static std::string line(const QString& text, const QString& statusTip, const QString& toolTip,
                          const QKeySequence& shortcut, bool icon, const QString& toolBar, const std::string& group,
                          bool checkable) {
    std::string out = text.toStdString() + " | " + statusTip.toStdString();
    // expectedLines passes the same tip twice, so a table always expects this part to be absent.
    if (toolTip != statusTip) out += " | tool tip " + toolTip.toStdString();
    // The portable text form keeps the key names the same whatever the platform's native spelling.
    if (!shortcut.isEmpty()) out += " | key " + shortcut.toString(QKeySequence::PortableText).toStdString();
    if (icon) out += " | icon";
    if (!toolBar.isEmpty()) out += " | bar " + toolBar.toStdString();
    if (!group.empty()) out += " | group " + group;
    // The checkable mark comes last. A table row gets it from a group or from an "s:" or "cw:"
    // receiver.
    if (checkable) out += " | checkable";
    return out;
  }

  // The expected lines of `rows`, and the rows of the entries in order.
  static std::vector<std::string> expectedLines(const std::vector<MenuRow>& rows, std::vector<const MenuRow*>& entryRows) {
    std::vector<std::string> lines;
    // Grows by two spaces for each sub-menu opener and shrinks by two for each "<", as describe
    // does.
    std::string indent;
    for (const MenuRow& row : rows) {
      const std::string text = row.text;
      if (text == "-") {
        lines.push_back(indent + "-");
      } else if (text == "<") {
        // Removes the indent before the "<" line is written, so the line sits at the same depth as
        // its " >" opener.
        indent.resize(indent.size() - 2);
        lines.push_back(indent + "<");
      } else if (text.size() > 2 && text.substr(text.size() - 2) == " >") {
        // A text counts as an opener only when something comes before the " >". The opener line is
        // written at the outer indent, and the indent grows after it.
        lines.push_back(indent + text);
        indent += "  ";
      } else {
        // A null tip falls back to the text. The row {"Clear list", nullptr, ...} therefore
        // expects "Clear list" as both tips.
        const QString tip = QString::fromUtf8(row.tip ? row.tip : row.text);
        const std::string receiver = row.receiver;
        // `*row.group` is true for any non-empty group, and rfind with start 0 tests for a prefix.
        // For example, "s:showAxis" and group "sfm" both make a row checkable, while
        // "w:recenter()" with no group does not.
        const bool checkable = *row.group || receiver.rfind("s:", 0) == 0 || receiver.rfind("cw:", 0) == 0;
        // `*row.icon` is true for any non-empty path, so an icon path alone marks the entry as
        // having an icon.
        lines.push_back(indent + line(QString::fromUtf8(row.text), tip, tip, row.shortcut, *row.icon,
                                      QString::fromUtf8(row.toolBar), row.group, checkable));
        // These are pointers into `rows`, valid while the caller's vector lives. expectMenu uses
        // them only within its own call.
        entryRows.push_back(&row);
      }
    }
    return lines;
  }

  // The menu `title` against its table: the lines, then each entry's icon
  // and receiver. Checking a receiver removes its connection, so the window
  // is of no further use.
  void expectMenu(MainWindow& window, const QString& title, const std::vector<MenuRow>& rows) {
    SCOPED_TRACE(title.toStdString());
    QMenu* menu = topMenu(window, title);
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> lines;
    std::vector<QAction*> entries;
    // Fills the actual lines and the plain entries in the same order that expectedLines fills its
    // lines and rows.
    describe(*menu, window, "", lines, entries);
    std::vector<const MenuRow*> entryRows;
    EXPECT_EQ(lines, expectedLines(rows, entryRows));
    // After the counts match, entries[i] and entryRows[i] refer to the same position in the menu.
    // A line mismatch above may still pair them wrongly, but that mismatch has already failed.
    ASSERT_EQ(entries.size(), entryRows.size());

    Globals* g = getGlobals();
    // Names after "s:" map to the controller's switches. A name missing here fails the ASSERT in
    // the loop below.
    const std::map<std::string, SignaledBool*> settings = {
        {"showOnlySelectedCameraFeatures", &g->showOnlySelectedCameraFeatures},
        {"selectOnAllVisibleLayers", &g->selectOnAllVisibleLayers},
        {"showAxis", &g->showAxis},
        {"showLabels", &g->showLabels},
        {"hideSelection", &g->hideSelection},
        {"show2DFeaturePoints", &g->show2DFeaturePoints},
        {"showUnused2DFeaturePoints", &g->showUnused2DFeaturePoints},
        {"offsetToOrigin", &g->offsetToOrigin},
        {"showDensePointCloud", &g->showDensePointCloud},
        {"showGridPointCloud", &g->showGridPointCloud},
        {"showSmoothedMesh", &g->showSmoothedMesh},
        {"enableVertexBuffers", &g->enableVertexBuffers},
    };
    // This is the string form Qt's SIGNAL macro produces, with the leading 2 marking a signal. The
    // slot names below get the SLOT macro's 1, because disconnecting by string needs exactly these
    // encodings.
    const char* triggered = "2triggered(bool)";
    for (size_t i = 0; i < entries.size(); ++i) {
      QAction* action = entries[i];
      const MenuRow& row = *entryRows[i];
      SCOPED_TRACE(row.text);
      if (*row.icon) {
        // QIcon has no equality test, so the two icons are compared as 16-pixel images.
        EXPECT_EQ(action->icon().pixmap(16).toImage(), QIcon(row.icon).pixmap(16).toImage());
      }
      const std::string receiver = row.receiver;
      // For "w:close()" this gives kind "w" and name "close()". For an empty receiver, find
      // returns npos, so kind is "" and npos + 1 wraps to 0, leaving the name "" too. That row
      // then matches no branch and gets only the checks at the end.
      const std::string kind = receiver.substr(0, receiver.find(':'));
      const std::string name = receiver.substr(receiver.find(':') + 1);
      // For example, "close()" becomes "1close()", the string form of a slot.
      const QByteArray slot = "1" + QByteArray::fromStdString(name);
      if (kind == "w" || kind == "cw") {
        // disconnect returns true only if this exact connection existed. The removal is what makes
        // the window unfit for later triggers.
        EXPECT_TRUE(QObject::disconnect(action, triggered, &window, slot.constData()));
      } else if (kind == "g") {
        EXPECT_TRUE(QObject::disconnect(action, triggered, g, slot.constData()));
      } else if (kind == "b" || kind == "l") {
        // Installed only for this trigger and destroyed when the branch ends, which restores the
        // real controller before the next row.
        MenuRecordingController controller(g);
        action->trigger();
        const std::vector<std::string>& calls = kind == "b" ? controller.batch->calls : controller.layer->calls;
        // Only the recorder for the entry's kind is checked. It must hold exactly the one named
        // call.
        EXPECT_EQ(calls, std::vector<std::string>{name});
      } else if (kind == "s") {
        ASSERT_EQ(settings.count(name), 1u);
        SignaledBool& setting = *settings.at(name);
        const bool start = setting.value();
        // The check mark must already show the setting's value before anything is triggered.
        EXPECT_EQ(action->isChecked(), start);
        action->trigger();
        // Triggering flips the setting, which shows that the entry writes the controller's value.
        EXPECT_EQ(setting.value(), !start);
        // Setting the value back must move the check mark back too. This also leaves the switch as
        // it was for later rows and tests.
        setting.set(start);
        EXPECT_EQ(action->isChecked(), start);
      }
      // No other connection of the entry reaches the window or the controller.
      EXPECT_FALSE(QObject::disconnect(action, triggered, &window, nullptr));
      // With a null slot, disconnect removes every remaining connection from the signal to that
      // receiver and reports whether there was one. For "b", "l" and "s" rows nothing was removed
      // before, so this proves those entries are not wired to the window or the controller through
      // triggered.
      EXPECT_FALSE(QObject::disconnect(action, triggered, g, nullptr));
    }
  }
};

}  // namespace

TEST_F(MenusTest, MenuBarToolBarsAndGroups) {
  MainWindow& window = makeWindow();
  ASSERT_NE(window.mainMenuBar, nullptr);
  EXPECT_EQ(window.menuBar(), window.mainMenuBar);
  // The top-level order is fixed, and the mnemonics are part of each text.
  EXPECT_EQ(actionTexts(window.mainMenuBar->actions()),
            (QStringList{"&File", "&Batch", "&Layer", "&Edit", "&View", "&Processing", "&Tools", "&Advanced", "&Live",
                         "&Help"}));
  EXPECT_EQ(topMenu(window, "&Layer"), window.layerMenu);
  EXPECT_EQ(topMenu(window, "&Processing"), window.processingMenu);
  // The controller filled the Layer menu at once.
  ASSERT_FALSE(window.layerMenu->actions().isEmpty());
  // The controller put its entries in before the test looks, with "New Layer" first.
  EXPECT_EQ(window.layerMenu->actions().front()->text(), "New Layer");

  // The tool bars left to right, each holding its menu's own actions, the
  // logo last.
  window.resize(1900, 700);
  // The window is made wide enough for all top tool bars to fit on one row, and it is shown so the
  // layout gives them positions. Sorting by x then gives their left-to-right order.
  window.show();
  std::vector<QToolBar*> bars;
  // Only tool bars docked at the top count. The sort below orders them by horizontal position.
  for (QToolBar* bar : window.findChildren<QToolBar*>())
    if (window.toolBarArea(bar) == Qt::TopToolBarArea) bars.push_back(bar);
  std::sort(bars.begin(), bars.end(), [](QToolBar* a, QToolBar* b) { return a->x() < b->x(); });
  QStringList titles;
  for (QToolBar* bar : bars) titles << bar->windowTitle();
  EXPECT_EQ(titles, (QStringList{"File", "Edit", "View", "Tools", "Pelimbra"}));
  // Asserted after the title comparison, so that comparison still reports the titles while the
  // indexing below stays in range.
  ASSERT_EQ(bars.size(), 5u);
  EXPECT_EQ(actionTexts(bars[0]->actions()), (QStringList{"New Batch", "Open"}));
  EXPECT_EQ(actionTexts(bars[1]->actions()), (QStringList{"Select &All", "Select &None"}));
  EXPECT_EQ(actionTexts(bars[2]->actions()), (QStringList{"Increase Points Size", "Decrease Points Size",
                                                          "Increase Line Width", "Decrease Line Width"}));
  const QList<QAction*> tools = {window.movementToolAction, window.selectionToolAction, window.measureToolAction,
                                 window.labelToolAction,    window.linesToolAction,     window.cutToolAction,
                                 window.transformToolAction};
  // Compares action pointers, not texts, so the tool bar, the Tools menu and the tool group must
  // share the very same actions.
  EXPECT_EQ(bars[3]->actions(), tools);
  EXPECT_EQ(topMenu(window, "&Tools")->actions(), tools);
  EXPECT_EQ(window.toolGroup->actions(), tools);
  EXPECT_EQ(window.cameraGroup->actions(),
            (QList<QAction*>{window.orbitFixedUpAction, window.orbitFreeAction, window.firstPersonAction}));
  EXPECT_EQ(window.sfmColorGroup->actions(), (QList<QAction*>{window.sfmColorAction, window.sfmErrorAction,
                                                              window.sfmScaleAction, window.sfmViewCountAction}));
  // The cast gives the braced list one element type, since sfmColorGroup is held as a different
  // pointer type.
  for (QActionGroup* group : {window.cameraGroup, window.toolGroup, static_cast<QActionGroup*>(window.sfmColorGroup)})
    EXPECT_TRUE(group->isExclusive());

  // "Open recent" is the File menu's sub-menu, filled at once.
  QMenu* file = topMenu(window, "&File");
  ASSERT_NE(window.recentFilesMenu, nullptr);
  // Index 3 is the sub-menu: "New Batch" is 0, the separator 1, "Open" 2 and "Open recent" 3.
  EXPECT_EQ(file->actions().at(3)->menu(), window.recentFilesMenu);
  ASSERT_FALSE(window.recentFilesMenu->actions().isEmpty());
  // "Clear list" stays last, after any recent entries.
  EXPECT_EQ(window.recentFilesMenu->actions().back()->text(), "Clear list");
}

TEST_F(MenusTest, FileMenu) {
  MainWindow& window = makeWindow();
  // The "Open recent" sub-menu is expected to hold only its separator and "Clear list", so the
  // test needs an empty recent list at start.
  expectMenu(window, "&File",
             {
                 {"New Batch", "Create a new processing batch", "w:newBatchFile()", "", "File", ":/images/new.png",
                  QKeySequence(QKeySequence::New)},
                 {"-"},
                 {"Open", "Open a file or project", "w:openFile()", "", "File", ":/images/open.png",
                  QKeySequence(QKeySequence::Open)},
                 {"Open recent >"},
                 {"-"},
                 {"Clear list", nullptr, "g:clearOpenRecent()"},
                 {"<"},
                 {"-"},
                 {"Close All", "Close All batches and layers", "w:closeAll()"},
                 {"-"},
                 {"Exit", "Close the program", "w:close()"},
             });
}

TEST_F(MenusTest, BatchMenu) {
  MainWindow& window = makeWindow();
  // The "b:" rows are checked by triggering the entry with a recording controller installed. The
  // "g:" and "w:" rows are checked by removing their connections.
  expectMenu(window, "&Batch",
             {
                 {"Edit Photos/Intrinsics", "Show Photos/Intrinsics window", "w:showCameraInfoView()"},
                 {"Edit Control Points", "Show Control Points window", "w:showControlPointsWindow()"},
                 {"Save batch parameters as template", "Save parameters of the current batch as a template",
                  "g:saveCurrentBatchAsTemplate()"},
                 {"Set current CRS", "Set current Coordinate Reference System", "g:setCurrentCRS()"},
                 {"Convert Coordinates", nullptr, "b:convertCoordinates"},
                 {"Convert to local Cartesian", nullptr, "b:convertToLocalCartesian"},
                 {"Show Scene WGS84 center", nullptr, "b:showSceneWgs84Center"},
                 {"-"},
                 {"Export camera poses", nullptr, "g:exportCameraPoses()"},
                 {"Set Geoid model", "Set Geoid Model", "g:setCurrentGeoidModel()"},
                 {"Get Geiod-Elipsoid separation", "Get Geiod-Elipsoid separation at a given point",
                  "g:getGeiodElipsoidSeparation()"},
                 {"Calc 3D Control point error", nullptr, "g:calc3DGcpError()"},
                 {"-"},
                 {"Apply Transform file", "Apply transform file", "w:applyTransformFile()"},
                 {"Save batch changes", nullptr, "w:saveBatchChanges()"},
                 {"-"},
                 {"Generate combined orthos", nullptr, "w:generateCombinedBatchOrthos()"},
                 {"Export textured Obj", nullptr, "w:exportObj()"},
                 {"-"},
                 {"Jiggle feature points", nullptr, "g:jiggleFeaturePoints()"},
                 {"Jiggle camera positions", nullptr, "g:jiggleCameraPositions()"},
                 {"Jiggle feature and camera positions", nullptr, "g:jiggleFeatureAndCameraPositions()"},
                 {"Push/Pull focal-length", nullptr, "w:pushPullFocalLength()"},
                 {"Push/Pull camera height", nullptr, "w:pushPullCameraHeight()"},
                 {"Push/Pull GPS height", nullptr, "w:pushPullGPSHeight()"},
                 {"Bundle adjust", "Bundle adjustment", "g:bundleAdjustAsk()"},
                 {"Align scene to Navigation log", "Align scene to Navigation log (Least squares transform)",
                  "g:alignSceneToNavigationLog()"},
                 {"Align scene to Control points",
                  "Align scene to Control points (Least squares transform), Rigid adjust", "g:alignSceneToGcp()"},
                 {"Calc matching info", nullptr, "g:calcMatchingInfo()"},
                 {"-"},
                 {"Features >"},
                 {"Remove low angle features", nullptr, "g:removeLowAngleFeatures()"},
                 {"Remove views with high reprojection error", "Remove view with high reprojection error",
                  "g:removeViewsWithHighReprojectionError()"},
                 {"Remove bad near/far views", nullptr, "g:removeBadViews()"},
                 {"Remove inconsistent views", nullptr, "g:removeInconsistentViews()"},
                 {"Remove feature views with duplicate cameras", nullptr, "b:removeFeatureViewsWithDuplicateCameras"},
                 {"Select features with 2 selected cams", nullptr, "b:selectFeaturesWith2SelectedCams"},
                 {"Select low angle features", nullptr, "g:selectLowAngleFeatures()"},
                 {"Select features with high reprojection error", nullptr,
                  "g:selectFeaturesWithHighReprojectionError()"},
                 {"Select features with less than N views", nullptr, "g:selectFeaturesWithLessThanNViews()"},
                 {"Select features with high scale", nullptr, "b:selectFeaturesWithHighScale"},
                 {"<"},
                 {"Ground Reference >"},
                 {"Load whole SRTM tile", nullptr, "g:loadSRTMGroundTile()"},
                 {"Load SRTM to fit scene", nullptr, "g:loadSRTMGroundTileFit()"},
                 {"Set as Ground Reference layer", "Set the current layer as a ground reference layer",
                  "g:setGroundReferenceLayer()"},
                 {"<"},
                 {"-"},
                 {"Recalc All Tie Points", "Recalculate All Tie Points", "g:recalcAllTiePoints()"},
                 {"Recalc All Intrinsics", "Recalculate All Intrinsics", "g:recalcAllIntrinsics()"},
                 {"Reset cameras to gps", "Reset cameras to gps position", "g:resetCamerasToLocationEstimate()"},
                 {"Add partial scene", nullptr, "g:addPartialScene()"},
                 {"Re-triangulate feature Points", nullptr, "g:reTriangulateAllFeaturePoints()"},
                 {"Transform >"},
                 {"Rotate scene to align labels", nullptr, "g:rotateCurrentBatchToAlignLabels()"},
                 {"Rotate scene to camera view", nullptr, "g:rotateCurrentBatchToCameraView()"},
                 {"Scale scene", nullptr, "g:scaleCurrentBatch()"},
                 {"Translate scene", nullptr, "g:translateCurrentBatch()"},
                 {"<"},
                 {"-"},
                 {"Show Average camera-ground distance", nullptr, "g:showAverageCameraToGroundDistance()"},
                 {"Calc Average GPS height offset", nullptr, "g:calcAverageGpsHeightOffset()"},
                 {"Init camera Poses", "Init camera poses", "g:initialiseFromEstimatedCameraPoses()"},
                 {"-"},
                 {"Show only selected camera features", nullptr, "s:showOnlySelectedCameraFeatures"},
                 {"Clear scene", nullptr, "g:clearScene()"},
             });
}

TEST_F(MenusTest, EditMenu) {
  MainWindow& window = makeWindow();
  // The Select All row uses the platform's standard key, while the next two give their keys as
  // explicit strings. "Advanced >" contains "&Mesh >", so two "<" rows close them at their own
  // depths.
  expectMenu(
      window, "&Edit",
      {
          {"Select &All", "Select all", "g:selectAll()", "", "Edit", "", QKeySequence(QKeySequence::SelectAll)},
          {"Select &None", "Select none", "g:selectNone()", "", "Edit", "", QKeySequence("Ctrl+Shift+A")},
          {"&Invert Selection", "Invert the current selection", "g:invertSelection()", "", "", "",
           QKeySequence("Ctrl+I")},
          {"&Delete Selection", "Delete Selection", "g:deleteSelection()"},
          {"&Current Selection >"},
          {"Move to next Layer (N)", "Move Selection to next Layer", "g:moveSelectionToNextLayer()"},
          {"Move to new Layer", "Move Selection to new Layer", "g:moveSelectionToNewLayer()"},
          {"Copy to next Layer", "Copy Selection to next Layer", "g:copySelectionToNextLayer()"},
          {"Copy to new Layer", "Copy Selection to new Layer", "g:copySelectionToNewLayer()"},
          {"<"},
          {"Select labeled points", nullptr, "g:selectLabeledPoints()"},
          {"Select points by classification", nullptr, "l:selectByClassification"},
          {"Classify selected points", nullptr, "l:classifySelectedPoints"},
          {"-"},
          {"Select on all visible layers", nullptr, "s:selectOnAllVisibleLayers"},
          {"Advanced >"},
          {"&Mesh >"},
          {"Flatten Selection", nullptr, "g:flattenSelection()"},
          {"Grow Selection", nullptr, "g:growSelection()"},
          {"Reduce Selection to Noise", nullptr, "g:reduceSelectionToNoise()"},
          {"Smoth Selection", "Smooth Selection", "g:smoothSelection()"},
          {"<"},
          {"-"},
          {"Gaussian smooth selection", nullptr, "g:gaussianSmoothSelection()"},
          {"Median smooth selection", nullptr, "g:medianSmoothSelection()"},
          {"Reduce selection to Median noise", nullptr, "g:medianNoiseRemoval()"},
          {"Reduce Selection to buildings", "reduce Selection to buildings", "g:reduceSelectionToBuildings()"},
          {"-"},
          {"Reduce Selection to mean noise (3D)", nullptr, "g:reduceSelectionToMeanNoise3D()"},
          {"Reduce Selection to mean noise ratio (3D)", nullptr, "g:reduceSelectionToMeanNoiseRatio3D()"},
          {"-"},
          {"Triangulate Selection (Delaunay in x,y)", nullptr, "g:triangulateSelectionDelaunayXY()"},
          {"Triangulate Selection (Poisson)", nullptr, "g:triangulateSelectionPoisson()"},
          {"Add single triangle", "Add a single triangle from 3 selected points",
           "g:addSingleTriangleFromSelection()"},
          {"Remove duplicate vertices", nullptr, "g:removeDuplicateVertices()"},
          {"-"},
          {"Calc volume between 2 surfaces", "Calculate the volume between 2 surfaces",
           "g:calcVolumeBetweenToSurfaces()"},
          {"-"},
          {"Make Grid from current layer", "Make grid from current layer", "g:makeGridFromCurrentLayer()"},
          {"Make GCP from selected point", "Make Ground Control Point from selected point",
           "g:makeGCPFromSelectedPoint()"},
          {"Match selected SFM point to GCP", "Match selected to the current GCP", "g:matchSelectedSFMPointToGCP()"},
          {"-"},
          {"Flip normals of selected trangles", nullptr, "g:flipNormalsOfSelectedTrianges()"},
          {"-"},
          {"Select current image camera", nullptr, "g:selectCurrentImageCamera()"},
          {"<"},
          {"-"},
          {"Preferences", nullptr, "w:preferences()"},
      });
}

TEST_F(MenusTest, ViewMenu) {
  MainWindow& window = makeWindow();
  // The camera and sfm rows have no receiver. They are checked only for their group, their
  // checkability and the absence of any triggered connection to the window or the controller.
  expectMenu(window, "&View",
             {
                 {"Orbit camera (Fixed up)", "Orbit camera view", "", "camera"},
                 {"Orbit camera (Free)", "Orbit camera view", "", "camera"},
                 {"First person", "First person camera view", "", "camera"},
                 {"-"},
                 {"Reset camera view", "Reset Camera View", "w:recenter()"},
                 {"Rotate camera to +Y axis", nullptr, "w:rotateCameraToPositiveYAxis()"},
                 {"-"},
                 {"Increase Points Size", "Increase Points Size (Ctrl+Mouse wheel)",
                  "g:incrementCurrentPointSizeByOne()", "", "View"},
                 {"Decrease Points Size", "Decrease Points Size (Ctrl+Mouse wheel)",
                  "g:decrementCurrentPointSizeByOne()", "", "View"},
                 {"-"},
                 {"Increase Line Width", nullptr, "g:incrementLineWidthByOne()", "", "View"},
                 {"Decrease Line Width", nullptr, "g:decrementLineWidthByOne()", "", "View"},
                 {"-"},
                 {"Show Axis", "Show axis", "s:showAxis"},
                 {"Show Labels", nullptr, "s:showLabels"},
                 {"Hide selection", nullptr, "s:hideSelection"},
                 {"Show 2D feature points", "Show feature points in the images", "s:show2DFeaturePoints"},
                 {"Show unused 2D feature points", "Show unused feature points in the images",
                  "s:showUnused2DFeaturePoints"},
                 {"-"},
                 {"Sfm Color", nullptr, "", "sfm"},
                 {"Sfm Error", nullptr, "", "sfm"},
                 {"Sfm Scale", nullptr, "", "sfm"},
                 {"Sfm view count", nullptr, "", "sfm"},
             });
}

TEST_F(MenusTest, ProcessingAndToolsMenus) {
  MainWindow& window = makeWindow();
  // Each sidebar entry is expected to be wired to its own slot of the window.
  expectMenu(window, "&Processing",
             {
                 {"Batch Setup Sidebar", "Jump to Batch Setup Sidebar", "w:gotoStartingSidebar()"},
                 {"Check Sfm Sidebar", "Jump to Check Sfm Sidebar", "w:gotoCheckSfmSidebar()"},
                 {"Control Point Sidebar", "Jump to Control Point Sidebar", "w:gotoGcpSidebar()"},
                 {"Point Cloud/Mesh Sidebar", "Jump to Point Cloud/Mesh Sidebar", "w:gotoMvsSidebar()"},
                 {"Generate 3D mesh", nullptr, "w:generate3DMesh()"},
                 {"-"},
                 {"Pause/Cancel processing", "Pause/Cancel any background processing. This may take some time!",
                  "w:cancelBackgroundProcessing()"},
             });
  // Later tests reach the cancel entry through this member, so it must be the very last action of
  // the Processing menu.
  EXPECT_EQ(window.processingMenu->actions().back(), window.cancelProcessingAction);
  // The tool entries are expected in the "Tools" tool bar and in the tools group. They also have
  // no triggered connection to the window or the controller.
  expectMenu(window, "&Tools",
             {
                 {"Movement", "Movement tool", "", "tools", "Tools"},
                 {"Selection", "Selection tool", "", "tools", "Tools"},
                 {"Measure", "Measure tool", "", "tools", "Tools"},
                 {"Label", "Label tool", "", "tools", "Tools"},
                 {"Lines", "Lines tool", "", "tools", "Tools"},
                 {"Cut", "Cut Mesh tool", "", "tools", "Tools"},
                 {"Transform", "Transform tool", "", "tools", "Tools"},
             });
}

TEST_F(MenusTest, AdvancedLiveAndHelpMenus) {
  MainWindow& window = makeWindow();
  expectMenu(window, "&Advanced",
             {
                 {"Convert from MicroPilot File", "Convert MicroPilot File to GPS file",
                  "w:convertFromMicroPilotFile()"},
                 {"Remote Dense Point Cloud helper", nullptr, "w:remoteDensePointCloudHelper()"},
                 {"-"},
                 {"Extract GPS from images Exif", nullptr, "w:extractGPS()"},
                 {"Import GPS from images Exif", nullptr, "w:importGPSfromExif()"},
                 {"Extract time stamps images Exif", "Extract time stamps from images Exif",
                  "w:extractTimeStamps()"},
                 {"Batch Extract GPS from images Exif", nullptr, "w:batchExtractGPS()"},
                 {"Combine rough and accurate GPS", "Combine rough and accurate GPS (from visible layers)",
                  "g:combineVisibleGPSLayers()"},
                 {"Merge visible GPS layers", nullptr, "g:mergeVisibleGPSLayers()"},
                 {"-"},
                 {"Import cameras file", nullptr, "g:importCamerasFile()"},
                 {"Import cameras from XML file", nullptr, "g:importCamerasFromXML()"},
                 {"Export to Bundler file", nullptr, "g:exportBundlerFile()"},
                 {"-"},
                 {"Project mesh on to camera views", nullptr, "g:projectMeshOnToCameraViews()"},
                 {"Project photos onto mesh", nullptr, "g:projectPhotosToMesh()"},
                 {"Do Stereo from 2 selected cameras", "Do stereo from 2 selected cameras", "g:doStereoFromTwoCams()"},
                 {"-"},
                 {"Offset to origin", "Offset the scene to the origin", "s:offsetToOrigin"},
                 {"Modify global offset", nullptr, "w:modifyGlobalOffset()"},
                 {"Convert .line files to .xyz files", nullptr, "w:convertLineFilesToXyz()"},
                 {"Show Dense Point Cloud", "Show Dense Point cloud", "s:showDensePointCloud"},
                 {"Show Grid Point Cloud", "Show Grid Point cloud", "s:showGridPointCloud"},
                 {"Show Smoothed Mesh", nullptr, "s:showSmoothedMesh"},
                 {"-"},
                 {"Overlap Calculator", nullptr, "w:overlapCalculator()"},
                 {"-"},
                 {"Convert raw log file", nullptr, "w:convertRawLogFile()"},
                 {"Batch convert raw log files", nullptr, "w:batchConvertRawLogFiles()"},
                 {"-"},
                 {"Enable vertex buffers", "Enable vertex buffers for faster rendering on higher end machines",
                  "s:enableVertexBuffers"},
             });
  // The three "cw:" rows are checkable. Their slots take the checked state, so their signatures
  // carry "(bool)".
  expectMenu(window, "&Live",
             {
                 {"Create Live View", nullptr, "w:createLiveView()"},
                 {"Add Kml", nullptr, "w:liveOpenKml()"},
                 {"Save All", nullptr, "w:liveViewSaveAll()"},
                 {"Enable Bin95 message", nullptr, "w:enableBin95Message()"},
                 {"Send NMEA message", nullptr, "w:sendNmeaMessage()"},
                 {"New Footprint Layer", nullptr, "w:newFootprintLayer()"},
                 {"Recenter view", nullptr, "w:recenterLiveView()"},
                 {"Center on last footprint", "Center view on last footprint",
                  "w:recenterLiveViewOnLastFootprint()"},
                 {"Set GPS startup commands file", nullptr, "w:setGpsStartupCommandsFile()"},
                 {"-"},
                 {"Show only last 400 footprints", nullptr, "cw:showLastFootprintsChange(bool)"},
                 {"Show unconfirmed footprints", nullptr, "cw:showUnconfirmedFootprintsChange(bool)"},
                 {"Show Labels", nullptr, "cw:showLiveLabels(bool)"},
             });
  // The Help menu has three entries, each wired to a slot of the window.
  expectMenu(window, "&Help",
             {
                 {"Basic Controls", nullptr, "w:basic_help()"},
                 {"Tutorial", nullptr, "w:tutorial()"},
                 {"About", "About Pelimbra", "w:about()"},
             });
}

TEST_F(MenusTest, CheckMarksAtStart) {
  Globals* g = getGlobals();
  MainWindow& window = makeWindow();
  // One camera, one colouring and one tool entry.
  for (QActionGroup* group : {window.cameraGroup, static_cast<QActionGroup*>(window.sfmColorGroup), window.toolGroup}) {
    const QList<QAction*> actions = group->actions();
    // Exactly one entry is checked in each exclusive group.
    EXPECT_EQ(std::count_if(actions.begin(), actions.end(), [](QAction* a) { return a->isChecked(); }), 1);
  }
  EXPECT_TRUE(window.orbitFixedUpAction->isChecked());
  EXPECT_TRUE(window.sfmColorAction->isChecked());
  EXPECT_TRUE(window.movementToolAction->isChecked());
  // Mode 0 goes with the checked "Sfm Color" entry.
  EXPECT_EQ(g->sfmColorMode.value(), 0);

  struct Start {
    const char* menu;
    const char* text;
    bool checked;
  };
  // The starting check mark of every checkable entry outside the groups, looked up by menu and
  // text.
  const Start starts[] = {
      {"&Batch", "Show only selected camera features", false},
      {"&View", "Show Axis", true},
      {"&View", "Show Labels", true},
      {"&View", "Hide selection", false},
      {"&View", "Show 2D feature points", false},
      {"&View", "Show unused 2D feature points", false},
      {"&Advanced", "Offset to origin", true},
      {"&Advanced", "Show Dense Point Cloud", true},
      {"&Advanced", "Show Grid Point Cloud", true},
      {"&Advanced", "Show Smoothed Mesh", true},
      {"&Advanced", "Enable vertex buffers", false},
      {"&Live", "Show only last 400 footprints", false},
      {"&Live", "Show unconfirmed footprints", true},
      {"&Live", "Show Labels", true},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.text);
    QAction* action = entry(window, s.menu, s.text);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->isChecked(), s.checked);
  }
  // The Edit menu's setting switch starts unchecked.
  QAction* edit = entry(window, "&Edit", "Select on all visible layers");
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(edit->isChecked());

  // Unchecking "Offset to origin" clears the setting.
  entry(window, "&Advanced", "Offset to origin")->trigger();
  // Triggering "Offset to origin" from its checked start unchecks it and clears the controller's
  // value.
  EXPECT_FALSE(g->offsetToOrigin.value());
}

TEST_F(MenusTest, ShowOnlySelectedCameraFeaturesRedrawsTheTiePointsEachTime) {
  Globals* g = getGlobals();
  MainWindow& window = makeWindow();
  // Four cameras, none selected, and three tie points.
  auto batch = std::make_shared<Batch>();
  // Four cameras in a row. Each tie point below is seen by two neighbouring cameras: 0–1, 1–2 and
  // 2–3.
  batch->scene = rowOfCameras(4);
  addTiePoint(*batch->scene, Eigen::Vector3d(5, 1, 50), {0, 1});
  addTiePoint(*batch->scene, Eigen::Vector3d(15, 1, 50), {1, 2});
  addTiePoint(*batch->scene, Eigen::Vector3d(25, 1, 50), {2, 3});
  batch->camerasLayer = std::make_shared<LayerCameras>(batch.get(), false, true);
  g->batches = {batch};
  g->currentBatchIndex = 0;
  // Builds the tie-point layer once the batch is current, giving three vertices.
  batch->updateSfmLayer();
  ASSERT_TRUE(batch->sfmLayer);
  ASSERT_EQ(batch->sfmLayer->getVertexTiePoints().size(), 3u);

  QAction* onlySelected = entry(window, "&Batch", "Show only selected camera features");
  ASSERT_NE(onlySelected, nullptr);
  onlySelected->trigger();
  EXPECT_TRUE(g->showOnlySelectedCameraFeatures.value());
  // With no camera selected, showing only the selected cameras' features leaves no tie points.
  EXPECT_EQ(batch->sfmLayer->getVertexTiePoints().size(), 0u);
  onlySelected->trigger();
  EXPECT_FALSE(g->showOnlySelectedCameraFeatures.value());
  // Turning the switch off restores all three tie points, so each toggle rebuilds the layer.
  EXPECT_EQ(batch->sfmLayer->getVertexTiePoints().size(), 3u);

  // Set elsewhere: the check mark follows.
  g->showOnlySelectedCameraFeatures.set(true);
  // The setting was changed outside the menu, and the check mark follows it.
  EXPECT_TRUE(onlySelected->isChecked());
  g->showOnlySelectedCameraFeatures.set(false);
  EXPECT_FALSE(onlySelected->isChecked());

  // The colouring: "Sfm Scale" sets the mode and recolours the tie points;
  // the mode set elsewhere checks its entry.
  const osg::Vec4ub byColour = batch->sfmLayer->getColors()->at(0);
  // `byColour` holds the first tie point's colour in mode 0, for comparing against the other
  // modes.
  window.sfmScaleAction->trigger();
  // The numbers follow the group's order as far as shown: 0 for Sfm Color, 2 for Sfm Scale and 3
  // for Sfm view count.
  EXPECT_EQ(g->sfmColorMode.value(), 2);
  EXPECT_TRUE(window.sfmScaleAction->isChecked());
  EXPECT_NE(batch->sfmLayer->getColors()->at(0), byColour);
  // A mode set in the controller moves the group's check mark to the matching entry.
  g->sfmColorMode.set(3);
  EXPECT_TRUE(window.sfmViewCountAction->isChecked());
  EXPECT_FALSE(window.sfmScaleAction->isChecked());
  window.sfmColorAction->trigger();
  EXPECT_EQ(g->sfmColorMode.value(), 0);
  // Going back to mode 0 restores the original colour of the first tie point.
  EXPECT_EQ(batch->sfmLayer->getColors()->at(0), byColour);
}

TEST_F(MenusTest, SelectionShortcutsWithTheFocusAnywhere) {
  Globals* g = getGlobals();
  // Two files of six points each, opened as two layers. The second is made current.
  writeColouredPly(home() / "a.ply", sixColouredPoints());
  writeColouredPly(home() / "b.ply", sixColouredPoints());
  ASSERT_TRUE(g->openFile(home() / "a.ply", false));
  ASSERT_TRUE(g->openFile(home() / "b.ply", false));
  g->setCurrentLayer(1);
  MainWindow& window = makeWindow();
  window.resize(1200, 900);
  window.show();
  // Made active at once: the offscreen platform cannot draw the 3D view, so
  // the test does not wait for the window to be exposed.
  QApplication::setActiveWindow(&window);
  // The keyboard shortcuts need the window to be active.
  ASSERT_EQ(QApplication::activeWindow(), &window);
  Layer& first = *g->layers.at(0);
  Layer& current = *g->layers.at(1);

  // Three widgets that each take the focus in turn. The shortcuts must reach the menus' actions
  // from each one.
  QWidget* const focusPlaces[] = {window.logView, window.layerView, window.batchView};
  for (QWidget* place : focusPlaces) {
    SCOPED_TRACE(place->metaObject()->className());
    place->setFocus();
    // Ctrl+Shift+A is "Select None", so each pass starts with nothing selected.
    QTest::keyClick(place, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(current.getNumSelected(), 0u);
    QTest::keyClick(place, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(current.getNumSelected(), 6u);
    QTest::keyClick(place, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(current.getNumSelected(), 0u);
    const QKeySequence selectAll(QKeySequence::SelectAll);
    // The standard select-all key can be empty on some platforms, and the test stops here if it
    // is.
    ASSERT_FALSE(selectAll.isEmpty());
    QTest::keySequence(place, selectAll);
    EXPECT_EQ(current.getNumSelected(), 6u);
    // The selection is cleared again, so the next focus place starts from none.
    QTest::keyClick(place, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  }
  // The setting is off, so every shortcut acted only on the current layer, and the first layer
  // stays unselected.
  EXPECT_EQ(first.getNumSelected(), 0u);

  // "Select on all visible layers": the Edit entries then act on both
  // layers; the check mark follows the setting changed elsewhere.
  QAction* allLayers = entry(window, "&Edit", "Select on all visible layers");
  ASSERT_NE(allLayers, nullptr);
  // The switch starts off, so this trigger turns it on.
  allLayers->trigger();
  EXPECT_TRUE(g->selectOnAllVisibleLayers.value());
  entry(window, "&Edit", "Select &All")->trigger();
  EXPECT_EQ(first.getNumSelected(), 6u);
  EXPECT_EQ(current.getNumSelected(), 6u);
  g->selectOnAllVisibleLayers.set(false);
  EXPECT_FALSE(allLayers->isChecked());
  entry(window, "&Edit", "Select &None")->trigger();
  // With the switch off again, "Select None" clears only the current layer and leaves the first
  // layer's six points selected.
  EXPECT_EQ(first.getNumSelected(), 6u);
  EXPECT_EQ(current.getNumSelected(), 0u);
  g->selectOnAllVisibleLayers.set(true);
  EXPECT_TRUE(allLayers->isChecked());
}

TEST_F(MenusTest, CallerEntriesNeedABatchOrLayerAndActOnTheOneCurrentWhenChosen) {
  MainWindow& window = makeWindow();
  // Without a batch or layer: only the error line.
  const std::pair<const char*, const char*> withoutTarget[] = {
      {"Select points by classification", "ERROR - Need a layer"},
      {"Classify selected points", "ERROR - Need a layer"},
      {"Show Scene WGS84 center", "ERROR - Need a batch"},
  };
  // Without the recording controller installed, the real controller has no batch or layer, so each
  // entry can only log its error.
  for (const auto& [text, error] : withoutTarget) {
    SCOPED_TRACE(text);
    // These texts are unique across the two menus, so trying Edit first and then Batch finds each
    // entry once.
    QAction* action = entry(window, "&Edit", text);
    if (!action) action = entry(window, "&Batch", text);
    ASSERT_NE(action, nullptr);
    const int before = logViewLines(window).size();
    action->trigger();
    // Exactly one line, the error, is added to the log view.
    EXPECT_EQ(logViewLines(window).mid(before), QStringList{error});
  }

  // The batch current when the entry is chosen, not the one at start.
  QAction* centre = entry(window, "&Batch", "Show Scene WGS84 center");
  // Installed only after the error cases, which needed the real controller with nothing current.
  MenuRecordingController controller(getGlobals());
  const std::shared_ptr<MenuCallTarget> first = controller.batch;
  centre->trigger();
  // The recorder is replaced between the two triggers. Each call must land on the one current at
  // that moment.
  controller.batch = std::make_shared<MenuCallTarget>();
  centre->trigger();
  EXPECT_EQ(first->calls, std::vector<std::string>{"showSceneWgs84Center"});
  EXPECT_EQ(controller.batch->calls, std::vector<std::string>{"showSceneWgs84Center"});
}

TEST_F(MenusTest, ProcessingMenuOpeningSetsTheCancelEntry) {
  Globals* g = getGlobals();
  MainWindow& window = makeWindow();
  // The signal is emitted directly instead of opening the menu. The window refreshes the cancel
  // entry on it, and with nothing running the entry is disabled.
  emit window.processingMenu->aboutToShow();
  EXPECT_FALSE(window.cancelProcessingAction->isEnabled());
  ASSERT_NE(newBatch("steps"), nullptr);
  auto* process = new BackgroundProcess;
  // The process belongs to the test. The controller only holds the pointer, and while held the
  // cancel entry is enabled on the next opening.
  g->holdBackgroundProcess(process);
  emit window.processingMenu->aboutToShow();
  EXPECT_TRUE(window.cancelProcessingAction->isEnabled());
  window.cancelProcessingAction->trigger();
  EXPECT_TRUE(process->isCanceled());
  // The pointer is released before the delete, so the controller never holds a deleted process.
  g->holdBackgroundProcess(nullptr);
  delete process;
  emit window.processingMenu->aboutToShow();
  EXPECT_FALSE(window.cancelProcessingAction->isEnabled());

  // A tool chosen from the menu is the viewer's tool.
  window.selectionToolAction->trigger();
  // The exclusive tool group moves the check mark from "Movement" to "Selection", and the window
  // switches the viewer to the selection tool.
  EXPECT_TRUE(window.selectionToolAction->isChecked());
  EXPECT_FALSE(window.movementToolAction->isChecked());
  ASSERT_TRUE(window.currentTool);
  EXPECT_STREQ(window.currentTool->className(), "ToolSelect");
}

TEST_F(MenusTest, LiveEntriesReachTheLiveView) {
  std::vector<MenuLiveModel*> models;
  std::vector<MenuLiveMap*> maps;
  // The window asks this factory for the live model when "Create Live View" is chosen, passing it
  // a batch pointer.
  shellExtensions().createLiveViewModel = [&](QObject* parent, std::shared_ptr<Batch>) -> QObject* {
    models.push_back(new MenuLiveModel(parent));
    return models.back();
  };
  shellExtensions().createLiveViewWidget = [&](QObject*, QWidget* parent) -> QWidget* {
    maps.push_back(new MenuLiveMap(parent));
    return maps.back();
  };
  MainWindow& window = makeWindow();
  // A batch exists before the live view is created.
  ASSERT_NE(newBatch("live"), nullptr);
  const auto choose = [&](const char* text) {
    QAction* action = entry(window, "&Live", text);
    ASSERT_NE(action, nullptr) << text;
    action->trigger();
  };
  choose("Create Live View");
  ASSERT_EQ(models.size(), 1u);
  ASSERT_EQ(maps.size(), 1u);
  // These four entries forward to the model in this order. "Enable Bin95 message" arrives as a
  // message for sendNmeaMessage.
  for (const char* text : {"Add Kml", "Save All", "New Footprint Layer", "Enable Bin95 message"}) choose(text);
  EXPECT_EQ(models[0]->calls, (QStringList{"addFile", "saveAll", "newFootprintLayer", "send $JBIN,95,1"}));

  // The entry starts unchecked, so two triggers give 1 and then 0. The next two start checked, so
  // one trigger each gives 0.
  choose("Show only last 400 footprints");
  choose("Show only last 400 footprints");
  choose("Show unconfirmed footprints");
  choose("Show Labels");
  EXPECT_EQ(maps[0]->calls, (QStringList{"last few 1", "last few 0", "unconfirmed 0", "labels 0"}));
  // The View menu's "Show Labels" is another entry.
  EXPECT_TRUE(getGlobals()->showLabels.value());
}

TEST_F(MenusTest, VertexBufferEntryFollowsTheCapabilityCheck) {
  Globals* g = getGlobals();
  MainWindow& window = makeWindow();
  QAction* buffers = entry(window, "&Advanced", "Enable vertex buffers");
  ASSERT_NE(buffers, nullptr);
  // Help stays the last top-level menu, and the vertex-buffer entry is the last entry of Advanced,
  // after a separator.
  EXPECT_EQ(window.mainMenuBar->actions().back()->text(), "&Help");
  QMenu* advanced = topMenu(window, "&Advanced");
  ASSERT_GE(advanced->actions().size(), 2);
  EXPECT_EQ(advanced->actions().back(), buffers);
  EXPECT_TRUE(advanced->actions().at(advanced->actions().size() - 2)->isSeparator());

  // The switch starts off, so this trigger turns it on.
  buffers->trigger();
  EXPECT_TRUE(g->enableVertexBuffers.value());
  // With the capability check reporting support, the check leaves the switch on and its mark
  // checked.
  g->vertexBuffersSupported = [](unsigned) { return true; };
  g->checkGLExtensions(1);
  EXPECT_TRUE(buffers->isChecked());
  g->vertexBuffersSupported = [](unsigned) { return false; };
  // With no support, the check clears the setting, and the check mark follows.
  g->checkGLExtensions(1);
  EXPECT_FALSE(g->enableVertexBuffers.value());
  EXPECT_FALSE(buffers->isChecked());
}

TEST_F(MenusTest, ExitGoesThroughTheCloseEvent) {
  Globals* g = getGlobals();
  MainWindow& window = makeWindow();
  // Shown, so whether the window stays open after Exit can be read from its visibility.
  window.show();
  QAction* exit = entry(window, "&File", "Exit");
  ASSERT_NE(exit, nullptr);

  // While a step runs the window stays and the step is asked to stop.
  auto* process = new BackgroundProcess;
  g->holdBackgroundProcess(process);
  // Exit goes through the window's close, which is refused while a process is held. The process is
  // asked to cancel, and the quit is remembered as requested.
  exit->trigger();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(process->isCanceled());
  EXPECT_TRUE(logViewLines(window).contains("INFO - Have to cancel background process first"));
  EXPECT_TRUE(g->quitRequested);
  // The pointer is released before the delete, so the controller never holds a deleted process.
  g->holdBackgroundProcess(nullptr);
  delete process;

  // Without a step the close is carried out, and no longer due.
  exit->trigger();
  // With nothing running, the close completes and the pending quit request is cleared.
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(g->quitRequested);
}

#include "MenusTest.moc"

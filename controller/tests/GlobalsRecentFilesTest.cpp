/*
 * Tests the controller's list of recently opened files: how adding moves, deduplicates and trims
 * entries, that adding or clearing reaches an attached main window as one menu update, and that
 * the list is read back from the settings store by a fresh controller.
 */
#include "ControllerTestSupport.h"

#include "controller/UserSettings.h"

#include <QSettings>

namespace {

class GlobalsRecentFiles : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
  }

  // Builds `count` distinct paths as prefix plus index, e.g. paths(3) gives /p/0, /p/1 and /p/2.
  static QStringList paths(int count, const QString& prefix = "/p/") {
    QStringList list;
    for (int i = 0; i < count; ++i) list << prefix + QString::number(i);
    return list;
  }

  // The list as a fresh controller reads it from the store.
  static QStringList storedList() {
    // The reset drops the in-memory list, so what comes back can only be what the last change
    // wrote to the store.
    resetGlobalsForTests();
    return getGlobals()->openRecentFiles;
  }
};

}  // namespace

TEST_F(GlobalsRecentFiles, AddingMovesDropsTheOldestAndPersists) {
  struct Case {
    const char* name;
    QStringList before;
    QString added;
    QStringList after;
  };
  // With 31 entries a new path pushes out the first, so the length stays 31; re-adding /p/5 takes
  // it from index 5 and appends it without dropping anything.
  const QStringList thirtyOne = paths(31);
  QStringList newAtEnd = thirtyOne.mid(1);
  newAtEnd << "/new";
  QStringList movedToEnd = thirtyOne;
  movedToEnd.removeAt(5);
  movedToEnd << "/p/5";
  const Case cases[] = {
      {"first entry", {}, "/a.ply", {"/a.ply"}},
      {"present entry moves to the end", {"/a", "/b", "/c"}, "/a", {"/b", "/c", "/a"}},
      {"letter case differs: a new entry", {"/a/B.ply"}, "/a/b.ply", {"/a/B.ply", "/a/b.ply"}},
      {"31 entries and a new one: the oldest goes", thirtyOne, "/new", newAtEnd},
      {"31 entries and one of them: only moved", thirtyOne, "/p/5", movedToEnd},
      {"duplicates stored by hand all go", {"/x", "/a", "/x"}, "/x", {"/a", "/x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Globals* g = getGlobals();
    g->openRecentFiles = c.before;
    {
      // The window lives only in this block, so its recorded calls cover this one addition.
      AttachedMainWindow window;
      g->addOpenRecentItem(c.added);
      EXPECT_EQ(window.calls, (std::vector<std::string>{"updateRecentFilesMenu"}));
    }
    EXPECT_EQ(g->openRecentFiles, c.after);
    EXPECT_EQ(storedList(), c.after);
  }
}

TEST_F(GlobalsRecentFiles, LongStoredListIsReadWholeAndShrinksByOne) {
  // 35 entries written into the store by hand.
  std::filesystem::create_directories(settingsFile().parent_path());
  {
    std::ofstream store(settingsFile());
    store << "[recent]\n";
    // Written in the store's array form: entries keyed from 1 under "filename", followed by the
    // size.
    for (int i = 0; i < 35; ++i) store << i + 1 << "\\filename=/p/" << i << "\n";
    store << "size=35\n";
  }
  Globals* g = getGlobals();
  EXPECT_EQ(g->openRecentFiles, paths(35));

  g->addOpenRecentItem("/new");  // no main window: nothing else happens
  // Each addition drops only the first entry, so a 35-entry list stays at 35 rather than shrinking
  // to 31.
  QStringList expected = paths(35).mid(1);
  expected << "/new";
  EXPECT_EQ(g->openRecentFiles, expected);
  g->addOpenRecentItem("/newer");
  expected.removeFirst();
  expected << "/newer";
  EXPECT_EQ(storedList(), expected);
}

TEST_F(GlobalsRecentFiles, ClearedListIsEmptyAtTheNextStart) {
  Globals* g = getGlobals();
  for (const QString& path : paths(3)) g->addOpenRecentItem(path);
  {
    AttachedMainWindow window;
    g->clearOpenRecent();
    EXPECT_EQ(window.calls, (std::vector<std::string>{"updateRecentFilesMenu"}));
  }
  EXPECT_TRUE(g->openRecentFiles.isEmpty());
  EXPECT_TRUE(storedList().isEmpty());
}

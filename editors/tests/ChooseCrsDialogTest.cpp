/*
 * Drives the coordinate-reference-system chooser through its widgets and its recent list. The user
 * data folder is pointed at each test's own root, so the recent list file starts fresh in every
 * test. A dialog is often destroyed and a second one opened to check what the first saved. Helpers
 * read the tree back as (group, name, authority) rows, find an entry by its authority and read the
 * list file back as names. File choices are answered by the scripted prompt service, and warnings
 * are checked in the captured log.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ControllerTestSupport.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScopedEnvironmentVariable.h"
#include "core/testing/ScriptedPromptService.h"
#include "editors/ChooseCrsDialog.h"

namespace fs = std::filesystem;

namespace {

// The chooser with the user's data location in the test's own folder.
class ChooseCrs : public ControllerTest {
 protected:
  // XDG_DATA_HOME is moved under root(), so the recent list is read from and written to the test's
  // folder only.
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
    dataHome_.emplace("XDG_DATA_HOME", (root() / "data").string());
  }
  // The variable is restored before the base teardown runs.
  void TearDown() override {
    dataHome_.reset();
    ControllerTest::TearDown();
  }

  // Every (group, entry, authority) of the tree.
  struct Entry {
    QString group, name, authority;
  };
  // Groups are the top-level items and entries are their children. Column 0 holds the name and
  // column 1 the authority, such as "EPSG:32633".
  static std::vector<Entry> entriesOf(const ChooseCrsDialog& dialog) {
    std::vector<Entry> entries;
    for (int i = 0; i < dialog.treeWidgetCrs->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* group = dialog.treeWidgetCrs->topLevelItem(i);
      for (int k = 0; k < group->childCount(); ++k)
        entries.push_back({group->text(0), group->child(k)->text(0), group->child(k)->text(1)});
    }
    return entries;
  }
  // Gives the first child in tree order whose authority matches, or nullptr when no entry is shown
  // under it.
  static QTreeWidgetItem* itemOf(const ChooseCrsDialog& dialog, const QString& authority) {
    for (int i = 0; i < dialog.treeWidgetCrs->topLevelItemCount(); ++i) {
      QTreeWidgetItem* group = dialog.treeWidgetCrs->topLevelItem(i);
      for (int k = 0; k < group->childCount(); ++k)
        if (group->child(k)->text(1) == authority) return group->child(k);
    }
    return nullptr;
  }
  static OGRSpatialReference epsg(int code) {
    OGRSpatialReference crs;
    crs.importFromEPSG(code);
    return crs;
  }
  static std::vector<std::string> namesOf(const std::vector<OGRSpatialReference>& list) {
    std::vector<std::string> names;
    for (const OGRSpatialReference& crs : list) names.push_back(getSrsName(crs));
    return names;
  }
  // The names in the recent list file, in order.
  std::vector<std::string> namesInFile(ChooseCrsDialog& dialog) {
    std::vector<std::string> names;
    std::ifstream in(dialog.getRecentCrsListFilename());
    std::string line;
    // Each non-empty line holds one WKT definition, which is turned back into a system and named.
    while (std::getline(in, line))
      if (!line.empty()) names.push_back(getSrsName(srsFromWkt(line)));
    return names;
  }

  ScriptedPromptService prompts;
  LogCapture log;

 private:
  std::optional<ScopedEnvironmentVariable> dataHome_;
};

}  // namespace

// The expected count is taken from the unfiltered tree with the same lower-case substring test. So
// the filter matches the name column alone, in any case, and every group left must keep at least
// one child.
TEST_F(ChooseCrs, TheFilterKeepsMatchingNamesInAnyCaseAndDropsEmptyGroups) {
  ChooseCrsDialog dialog(nullptr);
  ASSERT_TRUE(dialog.tablesLoaded);
  const std::vector<Entry> all = entriesOf(dialog);
  EXPECT_GT(all.size(), 3000u);
  EXPECT_EQ(dialog.treeWidgetCrs->headerItem()->text(0), "Coordinate Reference System");
  EXPECT_EQ(dialog.treeWidgetCrs->headerItem()->text(1), "Authority");
  const int allGroups = dialog.treeWidgetCrs->topLevelItemCount();

  dialog.lineEditFilter->setText("zone 59");
  const std::vector<Entry> kept = entriesOf(dialog);
  ASSERT_FALSE(kept.empty());
  for (const Entry& entry : kept) {
    EXPECT_TRUE(entry.name.toLower().contains("zone 59")) << entry.name.toStdString();
    EXPECT_TRUE(entry.authority.startsWith("EPSG:"));
  }
  size_t expected = 0;
  for (const Entry& entry : all) expected += entry.name.toLower().contains("zone 59") ? 1 : 0;
  EXPECT_EQ(kept.size(), expected);
  for (int i = 0; i < dialog.treeWidgetCrs->topLevelItemCount(); ++i)
    EXPECT_GT(dialog.treeWidgetCrs->topLevelItem(i)->childCount(), 0);
  EXPECT_LT(dialog.treeWidgetCrs->topLevelItemCount(), allGroups);
  // The case of the filter does not count either.
  dialog.lineEditFilter->setText("ZONE 59");
  EXPECT_EQ(entriesOf(dialog).size(), kept.size());
  // Groups sorted by method name, entries by name.
  for (size_t i = 1; i < kept.size(); ++i) {
    if (kept[i].group == kept[i - 1].group)
      EXPECT_LE(kept[i - 1].name.toStdString(), kept[i].name.toStdString());
    else
      EXPECT_LT(kept[i - 1].group.toStdString(), kept[i].group.toStdString());
  }
}

// Deprecated entries carry the suffix " (Deprecated)". Checking the box adds exactly those
// entries, and the filter "DEPRECATED" then keeps only them, since the suffix is part of the
// filtered name.
TEST_F(ChooseCrs, DeprecatedEntriesShowWithTheBox) {
  ChooseCrsDialog dialog(nullptr);
  auto deprecatedCount = [&] {
    size_t count = 0;
    for (const Entry& entry : entriesOf(dialog)) count += entry.name.endsWith(" (Deprecated)") ? 1 : 0;
    return count;
  };
  const size_t shownBefore = entriesOf(dialog).size();
  EXPECT_EQ(deprecatedCount(), 0u);
  dialog.checkBoxShowDeprecatedCRSs->setChecked(true);
  const size_t deprecated = deprecatedCount();
  EXPECT_GT(deprecated, 0u);
  EXPECT_EQ(entriesOf(dialog).size(), shownBefore + deprecated);
  dialog.lineEditFilter->setText("DEPRECATED");
  EXPECT_EQ(entriesOf(dialog).size(), deprecated);
}

// A recent row, then a tree entry, then the recent row again are chosen. Each choice sets
// selectedCrs and clears the current item of the other widget.
TEST_F(ChooseCrs, TreeAndRecentRowsSelectAndClearEachOther) {
  ChooseCrsDialog dialog(nullptr);
  dialog.addToRecentCrs(epsg(2193));
  dialog.listWidgetRecent->setCurrentRow(0);
  EXPECT_EQ(getSrsName(dialog.selectedCrs), "NZGD2000 / New Zealand Transverse Mercator 2000");

  // A method group changes nothing.
  dialog.lineEditFilter->setText("UTM zone 33N");
  dialog.treeWidgetCrs->setCurrentItem(dialog.treeWidgetCrs->topLevelItem(0));
  EXPECT_EQ(dialog.listWidgetRecent->currentRow(), 0);
  EXPECT_EQ(getSrsName(dialog.selectedCrs), "NZGD2000 / New Zealand Transverse Mercator 2000");

  // EPSG:32633 stays visible under the filter "UTM zone 33N". Choosing it also fills the name
  // label and the PROJ text.
  QTreeWidgetItem* item = itemOf(dialog, "EPSG:32633");
  ASSERT_NE(item, nullptr);
  dialog.treeWidgetCrs->setCurrentItem(item);
  EXPECT_EQ(getSrsName(dialog.selectedCrs), "WGS 84 / UTM zone 33N");
  EXPECT_EQ(dialog.labelCurCrsName->text(), "WGS 84 / UTM zone 33N");
  EXPECT_TRUE(dialog.textEditProj4->toPlainText().contains("+zone=33"));
  EXPECT_EQ(dialog.listWidgetRecent->currentRow(), -1);

  dialog.listWidgetRecent->setCurrentRow(0);
  EXPECT_EQ(dialog.treeWidgetCrs->currentItem(), nullptr);
  EXPECT_EQ(getSrsName(dialog.selectedCrs), "NZGD2000 / New Zealand Transverse Mercator 2000");
}

// The first dialog accepts three systems in turn and each one is appended to the file. The second
// dialog loads the three with no row current.
TEST_F(ChooseCrs, AcceptReplacesAnEntryOfTheSameNameInPlaceAndAppendsANewOne) {
  {
    ChooseCrsDialog dialog(nullptr);
    dialog.setCrs(epsg(32633));
    dialog.accept();
    dialog.setCrs(epsg(2193));
    dialog.accept();
    dialog.setCrs(epsg(32760));
    dialog.accept();
    EXPECT_EQ(namesInFile(dialog),
              (std::vector<std::string>{"WGS 84 / UTM zone 33N", "NZGD2000 / New Zealand Transverse Mercator 2000",
                                        "WGS 84 / UTM zone 60S"}));
  }
  ChooseCrsDialog dialog(nullptr);
  ASSERT_EQ(dialog.recentCrsList.size(), 3u);
  EXPECT_EQ(dialog.listWidgetRecent->currentRow(), -1);  // nothing selected at opening
  // The same name again, with another definition: replaced where it stands.
  OGRSpatialReference renamed = epsg(32634);
  // A different definition under the name of list entry 1 replaces that entry where it stands. The
  // list stays at three and that row becomes the current recent row.
  setSrsName(renamed, "NZGD2000 / New Zealand Transverse Mercator 2000");
  dialog.setCrs(renamed);
  dialog.accept();
  ASSERT_EQ(dialog.recentCrsList.size(), 3u);
  // Index 1 now holds the zone 34 definition under the old name.
  EXPECT_TRUE(exportSrsToProj4(dialog.recentCrsList[1]).find("+zone=34") != std::string::npos);
  EXPECT_EQ(namesInFile(dialog), namesOf(dialog.recentCrsList));
  EXPECT_EQ(dialog.listWidgetRecent->currentRow(), 1);
}

// The upper-case extension is still read as PROJ4, and the system takes the file's stem as its
// name. Opening the file already records it, so the reopened dialog lists it even though the first
// dialog was rejected.
TEST_F(ChooseCrs, AProj4FileIsNamedAfterItAndRecordedEvenWhenCancelled) {
  const BPath file = root() / "MyLocalGrid.PROJ4";
  std::ofstream(file) << "+proj=tmerc +lat_0=0 +lon_0=173 +k=0.9996 +x_0=1600000 +y_0=10000000 +ellps=GRS80 +units=m";
  {
    ChooseCrsDialog dialog(nullptr);
    prompts.answerOpenFileName(pathToQString(file));
    dialog.openCrs();
    ASSERT_EQ(prompts.openFileRequests.size(), 1u);
    EXPECT_EQ(prompts.openFileRequests[0].caption, "Open Crs file");
    EXPECT_EQ(prompts.openFileRequests[0].filters,
              (QStringList{"All (*.wkt *.proj4)", "Wkt (*.wkt)", "Proj4 (*.proj4)"}));
    EXPECT_EQ(getSrsName(dialog.selectedCrs), "MyLocalGrid");
    EXPECT_EQ(dialog.labelCurCrsName->text(), "MyLocalGrid");
    dialog.reject();
  }
  ChooseCrsDialog reopened(nullptr);
  EXPECT_EQ(namesOf(reopened.recentCrsList), std::vector<std::string>{"MyLocalGrid"});
}

// An unknown extension only logs a warning: the current system stays, nothing is recorded and no
// list file is written.
TEST_F(ChooseCrs, AnotherExtensionOnlyLogsAndAnUnreadableListGivesAnEmptyList) {
  ChooseCrsDialog dialog(nullptr);
  dialog.setCrs(epsg(32633));
  const BPath text = root() / "system.txt";
  std::ofstream(text) << "+proj=longlat +datum=WGS84";
  prompts.answerOpenFileName(pathToQString(text));
  dialog.openCrs();
  EXPECT_TRUE(log.contains(QString("WARN - Unknown file type: \"%1\"").arg(pathToQString(text))));
  EXPECT_EQ(getSrsName(dialog.selectedCrs), "WGS 84 / UTM zone 33N");
  EXPECT_TRUE(dialog.recentCrsList.empty());
  EXPECT_FALSE(fs::exists(dialog.getRecentCrsListFilename()));

  // A folder where the list file should be: nothing to read, nothing saved.
  fs::create_directories(dialog.getRecentCrsListFilename());
  ChooseCrsDialog unreadable(nullptr);
  EXPECT_TRUE(unreadable.recentCrsList.empty());
  EXPECT_EQ(unreadable.listWidgetRecent->count(), 0);
  // Opening still succeeds with an empty recent widget, and saveRecentCrsList reports the failure
  // by returning false.
  EXPECT_FALSE(unreadable.saveRecentCrsList());
}

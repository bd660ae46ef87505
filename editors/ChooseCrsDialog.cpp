/*
 * Builds the CRS chooser's widgets in code and drives them. The constructor loads the EPSG
 * projected-system and method tables, fills the tree grouped by method name and reads the recent
 * list from disk. A choice from the tree, the recent list, a file or setCrs lands in selectedCrs,
 * and updateFromCrs shows its name and Proj4 text. The tree and the recent list each clear the
 * other's current entry, and each slot ignores the null item or row -1 this produces, so the two
 * never loop. addToRecentCrs keeps one entry per name and rewrites the whole file on every change.
 */
#include "editors/ChooseCrsDialog.h"

#include "controller/Globals.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "core/widgets/ChildConnections.h"
#include "editors/CrsDatabaseTables.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace {

// Every reference of the chooser reads longitude (easting) first.
OGRSpatialReference inGisOrder(OGRSpatialReference crs) {
  // The mapping is set on the by-value copy, which is then returned, so the caller's reference is
  // left as it was.
  crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return crs;
}

// The cell `column` of `row`, or null when the row is shorter.
const std::string* cellOf(const std::vector<std::string>& row, int column) {
  // A negative column, as findTableColumn gives for a missing header, also yields null, so an
  // absent DEPRECATED column simply marks no row deprecated.
  return column >= 0 && static_cast<size_t>(column) < row.size() ? &row[column] : nullptr;
}

}  // namespace

void Ui_ChooseCrsDialog::setupUi(QDialog* dialog) {
  auto text = [](const char* source) { return QCoreApplication::translate("ChooseCrsDialog", source); };
  // Returns the widget with its concrete type, so each member pointer can be assigned straight
  // from the call.
  auto named = [](auto* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
  };
  dialog->setObjectName(QStringLiteral("ChooseCrsDialog"));
  dialog->resize(822, 666);
  dialog->setWindowTitle(text("Choose a Coordinate Reference System (CRS)"));
  auto* layout = new QVBoxLayout(dialog);

  auto* recentRow = new QHBoxLayout;
  labelRecent = named(new QLabel(text("Recent CRS"), dialog), "labelRecent");
  pushButtonImportCrs = named(new QPushButton(text("Import CRS from File:"), dialog), "pushButtonImportCrs");
  recentRow->addWidget(labelRecent);
  recentRow->addStretch(1);
  recentRow->addWidget(pushButtonImportCrs);
  layout->addLayout(recentRow);
  listWidgetRecent = named(new QListWidget(dialog), "listWidgetRecent");
  // Stretch 1 here against 2 for the database group gives the tree twice the recent list's share
  // of spare height.
  layout->addWidget(listWidgetRecent, 1);

  groupBox = named(new QGroupBox(text("Or Select from the CRS Database:"), dialog), "groupBox");
  auto* database = new QVBoxLayout(groupBox);
  auto* filterRow = new QHBoxLayout;
  labelFilter = named(new QLabel(text("Filter:"), groupBox), "labelFilter");
  lineEditFilter = named(new QLineEdit(groupBox), "lineEditFilter");
  checkBoxShowDeprecatedCRSs =
      named(new QCheckBox(text("Show deprecated CRSs"), groupBox), "checkBoxShowDeprecatedCRSs");
  filterRow->addWidget(labelFilter);
  filterRow->addWidget(lineEditFilter, 1);
  filterRow->addWidget(checkBoxShowDeprecatedCRSs);
  database->addLayout(filterRow);
  treeWidgetCrs = named(new QTreeWidget(groupBox), "treeWidgetCrs");
  database->addWidget(treeWidgetCrs);
  layout->addWidget(groupBox, 2);

  line = named(new QFrame(dialog), "line");
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);

  groupBox_2 = named(new QGroupBox(dialog), "groupBox_2");
  auto* selected = new QVBoxLayout(groupBox_2);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel(text("Selected CRS:"), groupBox_2));
  labelCurCrsName = named(new QLabel(groupBox_2), "labelCurCrsName");
  nameRow->addWidget(labelCurCrsName, 1);
  selected->addLayout(nameRow);
  textEditProj4 = named(new QPlainTextEdit(groupBox_2), "textEditProj4");
  textEditProj4->setMaximumHeight(50);
  selected->addWidget(textEditProj4);
  layout->addWidget(groupBox_2);

  buttonBox = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog),
                    "buttonBox");
  layout->addWidget(buttonBox);
  // The pointer to the virtual QDialog::accept dispatches to the override, so OK also records the
  // choice in the recent list.
  QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

ChooseCrsDialog::ChooseCrsDialog(QWidget* parent) : QDialog(parent) {
  selectedCrs = inGisOrder(OGRSpatialReference());
  setupUi(this);
  // The tables must be read before indexing them and before refreshList, which returns false
  // without them.
  tablesLoaded = readProjectedCrsTables(pcsTable, methodTable);
  // Keys each method row by its first column, the code that refreshList looks up for every
  // system's COORD_OP_METHOD_CODE.
  indexTableByColumn(methodTable, methodsByCode, 0, true);
  textEditProj4->setReadOnly(true);
  refreshList();
  loadRecentCrsList(true);
  // Signals are connected only after the first fill, so the initial tree and recent-list
  // highlighting run no slots during construction.
  connect(treeWidgetCrs, &QTreeWidget::currentItemChanged, this, &ChooseCrsDialog::onCurrentItemChanged);
  connect(checkBoxShowDeprecatedCRSs, &QCheckBox::stateChanged, this, &ChooseCrsDialog::refreshList);
  connect(lineEditFilter, &QLineEdit::textChanged, this, &ChooseCrsDialog::refreshList);
  connect(pushButtonImportCrs, &QPushButton::clicked, this, &ChooseCrsDialog::openCrs);
  connect(listWidgetRecent, &QListWidget::currentRowChanged, this, &ChooseCrsDialog::onRecentCrsSelected);
}

ChooseCrsDialog::~ChooseCrsDialog() { disconnectFromChildren(*this); }

void ChooseCrsDialog::accept() {
  addToRecentCrs(selectedCrs, true);
  QDialog::accept();
}

void ChooseCrsDialog::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*) {
  // A null current item comes from a cleared selection; top-level items are method groups without
  // a parent, and both leave the choice unchanged.
  if (!current || !current->parent()) return;
  selectedCrs.Clear();
  const QString authority = current->text(1);
  // For an authority cell "EPSG:1234", mid(5) gives "1234". Any other authority leaves selectedCrs
  // cleared.
  if (authority.startsWith(QStringLiteral("EPSG:"))) selectedCrs.importFromEPSG(authority.mid(5).toInt());
  selectedCrs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // Drops the recent-list highlight; the -1 row this emits is ignored by onRecentCrsSelected.
  listWidgetRecent->setCurrentRow(-1);
  updateFromCrs();
}

bool ChooseCrsDialog::refreshList() {
  if (!tablesLoaded) return false;
  const int methodColumn = findTableColumn(pcsTable, "COORD_OP_METHOD_CODE");
  const int deprecatedColumn = findTableColumn(pcsTable, "DEPRECATED");
  const int nameColumn = findTableColumn(pcsTable, "COORD_REF_SYS_NAME");
  const int codeColumn = findTableColumn(pcsTable, "COORD_REF_SYS_CODE");
  const int methodNameColumn = findTableColumn(methodTable, "COORD_OP_METHOD_NAME");
  // The deprecated column is optional. Without any of the other four columns, nothing can be
  // grouped or labelled.
  if (methodColumn < 0 || nameColumn < 0 || codeColumn < 0 || methodNameColumn < 0) return false;

  const bool hideDeprecated = !checkBoxShowDeprecatedCRSs->isChecked();
  const QString filter = lineEditFilter->text().toLower();
  // Method code -> (display name, row) pairs.
  std::map<std::string, std::vector<std::pair<std::string, size_t>>> groups;
  // Starts at 1 because row 0 is the header.
  for (size_t r = 1; r < pcsTable.size(); ++r) {
    const std::vector<std::string>& row = pcsTable[r];
    const std::string* method = cellOf(row, methodColumn);
    const std::string* name = cellOf(row, nameColumn);
    if (!method || !name) continue;
    const std::string* deprecatedCell = cellOf(row, deprecatedColumn);
    // Only a cell that parses to a positive number counts as deprecated: "1" does, while "0", an
    // empty cell or non-numeric text do not.
    const bool deprecated = deprecatedCell && std::atoi(deprecatedCell->c_str()) > 0;
    if (deprecated && hideDeprecated) continue;
    const std::string display = deprecated ? *name + " (Deprecated)" : *name;
    // The filter is case-insensitive and matches the display name including its suffix, so
    // "deprecated" lists exactly the deprecated systems when the box is checked.
    if (!filter.isEmpty() && !QString::fromStdString(display).toLower().contains(filter)) continue;
    groups[*method].emplace_back(display, r);
  }

  struct Group {
    std::string methodName;
    std::vector<std::pair<std::string, size_t>> entries;
  };
  std::vector<Group> sorted;
  for (auto& [code, entries] : groups) {
    const auto method = methodsByCode.find(code);
    // A method code missing from methodsByCode, or a method row without a name cell, drops the
    // whole group with all its systems.
    if (method == methodsByCode.end()) continue;
    const std::string* methodName = cellOf(method->second, methodNameColumn);
    if (!methodName) continue;
    sorted.push_back({*methodName, std::move(entries)});
  }
  // A stable sort, so two codes sharing a method name stay as separate groups in the map's
  // code-string order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Group& a, const Group& b) { return a.methodName < b.methodName; });

  QList<QTreeWidgetItem*> topItems;
  for (Group& group : sorted) {
    auto* top = new QTreeWidgetItem(QStringList{QString::fromStdString(group.methodName)});
    // Pairs sort by display name, then by row, with byte-wise comparison, so "Zone" sorts before
    // "area".
    std::sort(group.entries.begin(), group.entries.end());
    for (const auto& [display, r] : group.entries) {
      const std::string* code = cellOf(pcsTable[r], codeColumn);
      // A row without a code cell is skipped, but its group is still added, possibly with no
      // children.
      if (!code) continue;
      top->addChild(new QTreeWidgetItem(
          QStringList{QString::fromStdString(display), QStringLiteral("EPSG:%1").arg(QString::fromStdString(*code))}));
    }
    topItems.push_back(top);
  }
  // The old tree is cleared only after the new items are built, so an early return above leaves it
  // untouched.
  treeWidgetCrs->clear();
  treeWidgetCrs->setHeaderLabels({QStringLiteral("Coordinate Reference System"), QStringLiteral("Authority")});
  treeWidgetCrs->setColumnWidth(0, 450);
  treeWidgetCrs->setColumnWidth(1, 100);
  treeWidgetCrs->insertTopLevelItems(0, topItems);
  treeWidgetCrs->expandAll();
  return true;
}

void ChooseCrsDialog::onRecentCrsSelected(int index) {
  // Ignores the -1 emitted when the list is cleared or when a tree selection drops its highlight.
  if (index < 0 || static_cast<size_t>(index) >= recentCrsList.size()) return;
  selectedCrs = inGisOrder(recentCrsList[index]);
  // Clearing the tree means a later click on the same tree row still emits currentItemChanged and
  // is picked up.
  treeWidgetCrs->setCurrentItem(nullptr);
  updateFromCrs();
}

// Neither the tree nor the recent list is updated to match, and nothing is recorded until accept.
void ChooseCrsDialog::setCrs(OGRSpatialReference crs) {
  selectedCrs = inGisOrder(std::move(crs));
  updateFromCrs();
}

void ChooseCrsDialog::updateFromCrs() {
  labelCurCrsName->setText(QString::fromStdString(getSrsName(selectedCrs)));
  textEditProj4->setPlainText(QString::fromStdString(exportSrsToProj4(selectedCrs)));
}

void ChooseCrsDialog::openCrs() {
  PromptService::OpenFileRequest request;
  request.caption = QStringLiteral("Open Crs file");
  request.startPath = pathToQString(getGlobals()->lastFolder);
  request.filters = QStringList{QStringLiteral("All (*.wkt *.proj4)"), QStringLiteral("Wkt (*.wkt)"),
                                QStringLiteral("Proj4 (*.proj4)")};
  const std::optional<QString> chosen = promptService().askOpenFileName(request);
  // A cancelled prompt leaves everything unchanged, as does an unreadable file below.
  if (!chosen) return;
  const BPath path = qStringToPath(*chosen);
  std::size_t length = 0;
  const std::unique_ptr<char[]> buffer = readFileToBuffer(path.string(), &length);
  if (!buffer) return;
  const std::string content(buffer.get(), length);
  // Lower-casing the suffix lets "Zone.WKT" take the WKT branch.
  const QString extension = QFileInfo(*chosen).suffix().toLower();
  if (extension == QLatin1String("wkt")) {
    selectedCrs = srsFromWkt(content);
  } else if (extension == QLatin1String("proj4")) {
    selectedCrs.importFromProj4(content.c_str());
    selectedCrs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // The system is named after the file, e.g. "utm.zone.proj4" gives "utm.zone", and this name
    // becomes its key in the recent list.
    setSrsName(selectedCrs, QFileInfo(*chosen).completeBaseName().toStdString());
  } else {
    // An unknown extension returns before the display or the recent list is touched, so the
    // previous choice stays.
    LOG_WARN("Unknown file type: " << quotedPathForLog(path));
    return;
  }
  updateFromCrs();
  // Recorded at once, so an imported system stays in the recent list even when the dialog is then
  // cancelled.
  addToRecentCrs(selectedCrs, true);
}

void ChooseCrsDialog::addToRecentCrs(OGRSpatialReference crs, bool refreshView) {
  const std::string name = getSrsName(crs);
  const auto same = std::find_if(recentCrsList.begin(), recentCrsList.end(),
                                 [&](const OGRSpatialReference& entry) { return getSrsName(entry) == name; });
  if (same != recentCrsList.end())
    *same = inGisOrder(std::move(crs));
  else
    recentCrsList.push_back(inGisOrder(std::move(crs)));
  // The file is rewritten on every addition, not only when the dialog closes.
  saveRecentCrsList();
  if (refreshView) refreshRecentCrsList();
}

void ChooseCrsDialog::addToRecentCrs(OGRSpatialReference crs) { addToRecentCrs(std::move(crs), true); }

void ChooseCrsDialog::refreshRecentCrsList() {
  listWidgetRecent->clear();
  const std::string selectedName = getSrsName(selectedCrs);
  for (const OGRSpatialReference& entry : recentCrsList) {
    const std::string name = getSrsName(entry);
    listWidgetRecent->addItem(QString::fromStdString(name));
    // Once signals are connected, this highlight runs onRecentCrsSelected, which reloads
    // selectedCrs from that entry and clears the tree's current item.
    if (name == selectedName) listWidgetRecent->setCurrentRow(listWidgetRecent->count() - 1);
  }
}

BPath ChooseCrsDialog::getRecentCrsListFilename() {
  // Qt's per-user writable data folder for the application, with "Crs/RecentCrs.txt" below it.
  return qStringToPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) / "Crs" /
         "RecentCrs.txt";
}

bool ChooseCrsDialog::loadRecentCrsList(bool refreshView) {
  std::vector<std::string> lines;
  // On a first run with no file, this returns false and the list stays empty.
  if (!readLines(getRecentCrsListFilename(), lines, true)) return false;
  recentCrsList.clear();
  // Each line is parsed on its own as one system, matching the one-WKT-per-line layout
  // saveRecentCrsList writes.
  for (const std::string& wkt : lines) recentCrsList.push_back(srsFromWkt(wkt));
  if (refreshView) refreshRecentCrsList();
  return true;
}

bool ChooseCrsDialog::loadRecentCrsList() { return loadRecentCrsList(true); }

bool ChooseCrsDialog::saveRecentCrsList() {
  const BPath file = getRecentCrsListFilename();
  // Creates the "Crs" folder on the first save.
  ensureDirectoryExists(file.parent_path());
  std::string text;
  for (const OGRSpatialReference& entry : recentCrsList) text += exportSrsToWkt(entry) + '\n';
  return writeTextFileLogged(file, text);
}

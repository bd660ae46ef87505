#pragma once
// The choice of one coordinate reference system: from the recently used
// ones, from a WKT or Proj4 file, or from the projected systems of the EPSG
// registry grouped by projection method, with a filter and the deprecated
// entries on request. Accepting records the choice in the recent list
// ("Crs/RecentCrs.txt" under the user's data location, one WKT per line);
// the caller then reads `selectedCrs`.
//
//   ChooseCrsDialog dialog(parent);
//   dialog.setWindowTitle("From CRS");
//   if (dialog.exec() == QDialog::Accepted) use(dialog.selectedCrs);

#include "core/BPath.h"
#include "georef/SpatialReferenceUtils.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <ogr_spatialref.h>

#include <map>
#include <string>
#include <vector>

class Ui_ChooseCrsDialog {
 public:
  QLabel* labelRecent = nullptr;
  QPushButton* pushButtonImportCrs = nullptr;
  QListWidget* listWidgetRecent = nullptr;
  QGroupBox* groupBox = nullptr;
  QLabel* labelFilter = nullptr;
  QLineEdit* lineEditFilter = nullptr;
  QCheckBox* checkBoxShowDeprecatedCRSs = nullptr;
  QTreeWidget* treeWidgetCrs = nullptr;
  QFrame* line = nullptr;
  QGroupBox* groupBox_2 = nullptr;
  QLabel* labelCurCrsName = nullptr;
  QPlainTextEdit* textEditProj4 = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
};

class ChooseCrsDialog : public QDialog, public Ui_ChooseCrsDialog {
  Q_OBJECT

 public:
  explicit ChooseCrsDialog(QWidget* parent);
  ~ChooseCrsDialog() override;

  // The EPSG systems and their projection methods (the header is row 0).
  TextTable pcsTable;
  TextTable methodTable;
  std::map<std::string, std::vector<std::string>> methodsByCode;
  std::vector<OGRSpatialReference> recentCrsList;
  bool tablesLoaded = false;
  // The choice; empty until the tree, the recent list, a file or setCrs sets it.
  OGRSpatialReference selectedCrs;

 public slots:
  // Records the selection in the recent list (even an empty one), then closes
  // with Accepted.
  void accept() override;
  // A system row of the tree (not a method group) selects its EPSG code.
  void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* prev);
  // Rebuilds the tree from the tables with the filter and the deprecated box;
  // false, the tree unchanged, without tables or their columns.
  bool refreshList();
  void refreshRecentCrsList();
  // Reads a ".wkt" or ".proj4" file chosen by the user and records it at once.
  void openCrs();
  void setCrs(OGRSpatialReference crs);
  // Replaces the entry of the same name in place, else appends; saves the list.
  void addToRecentCrs(OGRSpatialReference crs, bool refreshView);
  void addToRecentCrs(OGRSpatialReference crs);
  // Shows the selection's name and Proj4 text.
  void updateFromCrs();
  BPath getRecentCrsListFilename();
  // False, the list unchanged, when the file cannot be read.
  bool loadRecentCrsList(bool refreshView);
  bool loadRecentCrsList();
  // False when the file cannot be written (the old one then stays).
  bool saveRecentCrsList();
  void onRecentCrsSelected(int index);
};

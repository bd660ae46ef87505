#pragma once
// The dialog that asks how a CSV point file is laid out: whether it has a
// header row, its separator, and which columns hold x, y, z, a vertex label
// and red, green and blue. It previews the file's first 50 rows and guesses
// the columns from the header names ("x" or "easting", "y" or "northing",
// "z" or "elevation", "label", "r" or "red", "g" or "green", "b" or "blue",
// any letter case, the leftmost match) every time the header box or the
// separator changes.
//
// registerImportCsvDialog() makes the widget prompt service answer
// ImportCsvRequest (pointcloud/ImportCsvRequest.h) with it.

#include "core/BPath.h"
#include "core/ImportCsvValues.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QTableWidget;

// The form: its widgets by object name, built by setupUi.
class Ui_ImportCsvDialog {
 public:
  QGridLayout* gridLayout = nullptr;
  QGroupBox* groupBoxTableFormatting = nullptr;
  QCheckBox* checkBoxHasHeader = nullptr;
  QLabel* labelSeparator = nullptr;
  QComboBox* comboBoxColumnSeparator = nullptr;
  QLabel* labelPreview = nullptr;
  QTableWidget* tableWidget = nullptr;
  QLabel* labelChoose = nullptr;
  QGroupBox* groupBoxVertexPosition = nullptr;
  QComboBox* comboBoxColumnX = nullptr;
  QComboBox* comboBoxColumnY = nullptr;
  QComboBox* comboBoxColumnZ = nullptr;
  QGroupBox* groupBoxVertexColor = nullptr;
  QComboBox* comboBoxColumnR = nullptr;
  QComboBox* comboBoxColumnG = nullptr;
  QComboBox* comboBoxColumnB = nullptr;
  QGroupBox* groupBoxVertexLabels = nullptr;
  QComboBox* comboBoxColumnLabels = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
  void retranslateUi(QDialog* dialog);
};

class ImportCsvDialog : public QDialog, public Ui_ImportCsvDialog {
  Q_OBJECT

 public:
  // Titled "Import <path>", the colour group enabled by `enableColor`, the
  // preview filled.
  ImportCsvDialog(QWidget* parent, BPath filename, bool enableColor);

  // The choices, set when the dialog is accepted.
  const ImportCsvValues& getValues() const { return values; }

 private slots:
  void accept() override;
  // Re-reads the preview with the current header and separator, then the
  // column lists and guesses.
  void updateSpreadSheet();
  // The seven column lists from the preview's columns ("[None]" first in the
  // label and colour lists).
  void updateDataDescription();
  bool setDisplayValues(ImportCsvValues values);
  void getDisplayValues(ImportCsvValues& values);
  // The leftmost preview column whose header equals `name` ignoring case;
  // -1 when none (or no header).
  int findColumn(QString name);
  void guessColumns();

 private:
  ImportCsvValues values;
  BPath filename;
  bool enableColor = true;
};

void registerImportCsvDialog();

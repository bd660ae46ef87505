/*
 * Builds the CSV import form in code and fills it from the chosen file. The constructor calls
 * setupUi, then connects the header box and the separator combo to updateSpreadSheet, which
 * re-reads up to 50 rows into the preview table, rebuilds the seven column lists in
 * updateDataDescription and picks entries in guessColumns. The x, y and z lists hold one entry per
 * column, while the label and colour lists start with "[None]", so their entry index is the column
 * plus one and a stored value of -1 means none. Accepting copies the combos into the values that
 * getValues returns, and registerImportCsvDialog hands the dialog to the widget prompt service.
 */
#include "pointcloud/widgets/ImportCsvDialog.h"

#include "core/CsvFile.h"
#include "core/widgets/WidgetPromptService.h"
#include "pointcloud/ImportCsvRequest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTableWidget>

namespace {

// Matches the "first 50 lines" that retranslateUi puts in the preview label.
constexpr int kPreviewRows = 50;

// A free function has no QObject context, so the translation context "ImportCsvDialog" is given by
// name.
QString tr(const char* text) { return QCoreApplication::translate("ImportCsvDialog", text); }

// Adds a row with an empty label. retranslateUi later sets its text through setRowLabel, which
// finds it by row number, so rows must be added in the order retranslateUi names them.
QComboBox* addColumnRow(QFormLayout* form, QWidget* parent, const char* objectName, int minimumWidth = 0) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(objectName);
  if (minimumWidth > 0) combo->setMinimumWidth(minimumWidth);
  form->addRow(new QLabel(parent), combo);
  return combo;
}

// Does nothing when the label cell holds something other than a QLabel.
void setRowLabel(QFormLayout* form, int row, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget())) label->setText(text);
}

}  // namespace

// Lays the grid out in rows: formatting at 0, the preview label at 1, the table at 2, the prompt
// at 3, position and colour side by side at 4, labels at 5 and the buttons at 6.
void Ui_ImportCsvDialog::setupUi(QDialog* dialog) {
  dialog->setObjectName("ImportCsvDialog");
  dialog->resize(754, 534);
  gridLayout = new QGridLayout(dialog);

  groupBoxTableFormatting = new QGroupBox(dialog);
  groupBoxTableFormatting->setObjectName("groupBoxTableFormatting");
  auto* formatting = new QHBoxLayout(groupBoxTableFormatting);
  checkBoxHasHeader = new QCheckBox(groupBoxTableFormatting);
  checkBoxHasHeader->setObjectName("checkBoxHasHeader");
  labelSeparator = new QLabel(groupBoxTableFormatting);
  comboBoxColumnSeparator = new QComboBox(groupBoxTableFormatting);
  comboBoxColumnSeparator->setObjectName("comboBoxColumnSeparator");
  // Two blank entries whose texts retranslateUi fills in. Index 0 is the comma and index 1 is
  // white space, the order that updateSpreadSheet, setDisplayValues and getDisplayValues rely on.
  comboBoxColumnSeparator->addItem(QString());
  comboBoxColumnSeparator->addItem(QString());
  formatting->addWidget(checkBoxHasHeader);
  formatting->addWidget(labelSeparator);
  formatting->addWidget(comboBoxColumnSeparator);
  formatting->addStretch();
  gridLayout->addWidget(groupBoxTableFormatting, 0, 0, 1, 2);

  labelPreview = new QLabel(dialog);
  labelPreview->setObjectName("labelPreview");
  gridLayout->addWidget(labelPreview, 1, 0, 1, 2);
  tableWidget = new QTableWidget(dialog);
  tableWidget->setObjectName("tableWidget");
  // The preview is read-only.
  tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridLayout->addWidget(tableWidget, 2, 0, 1, 2);
  labelChoose = new QLabel(dialog);
  gridLayout->addWidget(labelChoose, 3, 0, 1, 2);

  groupBoxVertexPosition = new QGroupBox(dialog);
  groupBoxVertexPosition->setObjectName("groupBoxVertexPosition");
  auto* position = new QFormLayout(groupBoxVertexPosition);
  comboBoxColumnX = addColumnRow(position, groupBoxVertexPosition, "comboBoxColumnX", 160);
  comboBoxColumnY = addColumnRow(position, groupBoxVertexPosition, "comboBoxColumnY", 160);
  comboBoxColumnZ = addColumnRow(position, groupBoxVertexPosition, "comboBoxColumnZ", 160);
  gridLayout->addWidget(groupBoxVertexPosition, 4, 0);

  groupBoxVertexColor = new QGroupBox(dialog);
  groupBoxVertexColor->setObjectName("groupBoxVertexColor");
  auto* color = new QFormLayout(groupBoxVertexColor);
  comboBoxColumnR = addColumnRow(color, groupBoxVertexColor, "comboBoxColumnR");
  comboBoxColumnG = addColumnRow(color, groupBoxVertexColor, "comboBoxColumnG");
  comboBoxColumnB = addColumnRow(color, groupBoxVertexColor, "comboBoxColumnB");
  gridLayout->addWidget(groupBoxVertexColor, 4, 1);

  groupBoxVertexLabels = new QGroupBox(dialog);
  groupBoxVertexLabels->setObjectName("groupBoxVertexLabels");
  auto* labels = new QFormLayout(groupBoxVertexLabels);
  comboBoxColumnLabels = addColumnRow(labels, groupBoxVertexLabels, "comboBoxColumnLabels");
  gridLayout->addWidget(groupBoxVertexLabels, 5, 0);

  buttonBox = new QDialogButtonBox(dialog);
  buttonBox->setObjectName("buttonBox");
  buttonBox->setOrientation(Qt::Horizontal);
  buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  gridLayout->addWidget(buttonBox, 6, 0, 1, 2);

  // Runs after every widget exists, since it sets texts on all of them.
  retranslateUi(dialog);
  // accept is virtual, so this connection reaches ImportCsvDialog::accept, and the choices are
  // stored.
  QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

void Ui_ImportCsvDialog::retranslateUi(QDialog* dialog) {
  dialog->setWindowTitle(tr("Dialog"));
  groupBoxTableFormatting->setTitle(tr("File Formatting"));
  checkBoxHasHeader->setText(tr("File has a header row"));
  labelSeparator->setText(tr("Column separator:"));
  comboBoxColumnSeparator->setItemText(0, tr("Comma"));
  comboBoxColumnSeparator->setItemText(1, tr("White space"));
  labelPreview->setText(tr("Preview (first 50 lines):"));
  labelChoose->setText(tr("Choose column meaning:"));
  groupBoxVertexPosition->setTitle(tr("Vertex Position:"));
  setRowLabel(static_cast<QFormLayout*>(groupBoxVertexPosition->layout()), 0, tr("X Column (Easting):"));
  setRowLabel(static_cast<QFormLayout*>(groupBoxVertexPosition->layout()), 1, tr("Y Column (Northing):"));
  setRowLabel(static_cast<QFormLayout*>(groupBoxVertexPosition->layout()), 2, tr("Z Column (Elevation):"));
  groupBoxVertexColor->setTitle(tr("Vertex Color:"));
  setRowLabel(static_cast<QFormLayout*>(groupBoxVertexColor->layout()), 0, tr("Red Column:"));
  setRowLabel(static_cast<QFormLayout*>(groupBoxVertexColor->layout()), 1, tr("Green Column:"));
  setRowLabel(static_cast<QFormLayout*>(groupBoxVertexColor->layout()), 2, tr("Blue Column:"));
  groupBoxVertexLabels->setTitle(tr("Vertex labels:"));
  setRowLabel(static_cast<QFormLayout*>(groupBoxVertexLabels->layout()), 0, tr("Labels Column:"));
}

ImportCsvDialog::ImportCsvDialog(QWidget* parent, BPath file, bool colorEnabled)
    : QDialog(parent), filename(std::move(file)), enableColor(colorEnabled) {
  setupUi(this);
  // Replaces the "Dialog" title that retranslateUi set.
  setWindowTitle("Import " + QString::fromStdString(filename.string()));
  // Connected only after setupUi, so no preview is built while the form is still being made; the
  // first fill is the explicit updateSpreadSheet call below.
  connect(checkBoxHasHeader, &QCheckBox::stateChanged, this, &ImportCsvDialog::updateSpreadSheet);
  connect(comboBoxColumnSeparator, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &ImportCsvDialog::updateSpreadSheet);
  // With colour disabled, the colour lists are still filled and guessed, only greyed out.
  groupBoxVertexColor->setEnabled(enableColor);
  updateSpreadSheet();
}

void ImportCsvDialog::accept() {
  // The base call sets the result and closes the dialog; the values are copied afterwards, so
  // getValues is complete once exec has returned.
  QDialog::accept();
  getDisplayValues(values);
}

void ImportCsvDialog::updateSpreadSheet() {
  // clear removes the header items as well, so with the header box unticked horizontalHeaderItem
  // stays null and the column lists fall back to numbers.
  tableWidget->clear();
  tableWidget->setRowCount(0);
  tableWidget->setColumnCount(0);
  const bool header = checkBoxHasHeader->isChecked();
  const char separator = comboBoxColumnSeparator->currentIndex() == 1 ? ' ' : ',';
  CsvFile csv;
  // On a failed read the table stays empty and the column lists keep their previous entries, which
  // are none on the first call, as for a missing file.
  if (!csv.read(filename, header, separator, true, kPreviewRows)) return;

  // CsvFile holds the data column by column. The row count comes from the first column, and the
  // inner loop below stops at each column's own length, so shorter columns leave blank cells.
  const int rows = csv.columns.empty() ? 0 : int(csv.columns.front().size());
  const int columns = int(csv.columns.size());
  tableWidget->setRowCount(rows);
  tableWidget->setColumnCount(columns);
  if (header) {
    QStringList names;
    for (const std::string& name : csv.columnNames) names << QString::fromStdString(name);
    tableWidget->setHorizontalHeaderLabels(names);
  }
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < rows && r < int(csv.columns[size_t(c)].size()); ++r)
      tableWidget->setItem(r, c, new QTableWidgetItem(QString::fromStdString(csv.columns[size_t(c)][size_t(r)])));
  updateDataDescription();
  // Guessing comes after the lists are rebuilt, since clearing them resets their selections.
  guessColumns();
}

void ImportCsvDialog::updateDataDescription() {
  // X, Y and Z get no "[None]" entry, so when the file has columns one of them is always selected.
  for (QComboBox* combo : {comboBoxColumnX, comboBoxColumnY, comboBoxColumnZ, comboBoxColumnLabels}) combo->clear();
  comboBoxColumnLabels->addItem("[None]");
  for (QComboBox* combo : {comboBoxColumnR, comboBoxColumnG, comboBoxColumnB}) {
    combo->clear();
    combo->addItem("[None]");
  }
  // Each list gets the header text, or the 1-based column number when there is no header: four
  // columns without a header give "1" to "4".
  for (int c = 0; c < tableWidget->columnCount(); ++c) {
    const QTableWidgetItem* header = tableWidget->horizontalHeaderItem(c);
    const QString text = header ? header->text() : QString::number(c + 1);
    for (QComboBox* combo : {comboBoxColumnX, comboBoxColumnY, comboBoxColumnZ, comboBoxColumnLabels,
                             comboBoxColumnR, comboBoxColumnG, comboBoxColumnB})
      combo->addItem(text);
  }
}

// Header and separator are set first because changing them fires updateSpreadSheet, which rebuilds
// the lists and guesses again; the column indices set afterwards are therefore not overwritten. A
// column of -1 maps to entry 0, "[None]". Always returns true.
bool ImportCsvDialog::setDisplayValues(ImportCsvValues shown) {
  checkBoxHasHeader->setChecked(shown.hasHeader);
  comboBoxColumnSeparator->setCurrentIndex(shown.separator == ',' ? 0 : 1);
  comboBoxColumnX->setCurrentIndex(shown.xColumn);
  comboBoxColumnY->setCurrentIndex(shown.yColumn);
  comboBoxColumnZ->setCurrentIndex(shown.zColumn);
  comboBoxColumnLabels->setCurrentIndex(shown.labelColumn + 1);
  comboBoxColumnR->setCurrentIndex(shown.redColumn + 1);
  comboBoxColumnG->setCurrentIndex(shown.greenColumn + 1);
  comboBoxColumnB->setCurrentIndex(shown.blueColumn + 1);
  return true;
}

// The inverse of setDisplayValues: any separator entry other than 0 means ' ', and the optional
// lists subtract one so that "[None]" becomes -1. An empty list has index -1, which gives -1 for
// x, y and z and -2 for the others.
void ImportCsvDialog::getDisplayValues(ImportCsvValues& shown) {
  shown.hasHeader = checkBoxHasHeader->isChecked();
  shown.separator = comboBoxColumnSeparator->currentIndex() != 0 ? ' ' : ',';
  shown.xColumn = comboBoxColumnX->currentIndex();
  shown.yColumn = comboBoxColumnY->currentIndex();
  shown.zColumn = comboBoxColumnZ->currentIndex();
  shown.labelColumn = comboBoxColumnLabels->currentIndex() - 1;
  shown.redColumn = comboBoxColumnR->currentIndex() - 1;
  shown.greenColumn = comboBoxColumnG->currentIndex() - 1;
  shown.blueColumn = comboBoxColumnB->currentIndex() - 1;
}

// Returns the first match, so a duplicated name resolves to its leftmost column.
int ImportCsvDialog::findColumn(QString name) {
  for (int c = 0; c < tableWidget->columnCount(); ++c) {
    const QTableWidgetItem* header = tableWidget->horizontalHeaderItem(c);
    if (header && header->text().compare(name, Qt::CaseInsensitive) == 0) return c;
  }
  return -1;
}

void ImportCsvDialog::guessColumns() {
  // These defaults come before any header is consulted: the first three columns for position and
  // "[None]" for the rest. Without the header box, nothing more is guessed.
  comboBoxColumnX->setCurrentIndex(0);
  comboBoxColumnY->setCurrentIndex(1);
  comboBoxColumnZ->setCurrentIndex(2);
  for (QComboBox* combo : {comboBoxColumnLabels, comboBoxColumnR, comboBoxColumnG, comboBoxColumnB})
    combo->setCurrentIndex(0);
  if (!checkBoxHasHeader->isChecked()) return;

  // The second name is tried only when the first is absent, so an "x" column wins over "easting"
  // even when easting lies to the left of it.
  const auto columnNamed = [this](const char* name, const char* otherName) {
    const int column = findColumn(name);
    return column >= 0 || !otherName ? column : findColumn(otherName);
  };
  const struct {
    QComboBox* combo;
    const char* name;
    const char* otherName;
    int entryOffset;  // the optional lists begin with "[None]"
  } guesses[] = {
      {comboBoxColumnX, "x", "easting", 0},    {comboBoxColumnY, "y", "northing", 0},
      {comboBoxColumnZ, "z", "elevation", 0},  {comboBoxColumnLabels, "label", nullptr, 1},
      {comboBoxColumnR, "r", "red", 1},        {comboBoxColumnG, "g", "green", 1},
      {comboBoxColumnB, "b", "blue", 1},
  };
  // A name that is not found leaves the default set above. A found column is shifted by
  // entryOffset, so "red" in column 3 selects colour entry 4.
  for (const auto& guess : guesses) {
    const int column = columnNamed(guess.name, guess.otherName);
    if (column >= 0) guess.combo->setCurrentIndex(column + guess.entryOffset);
  }
}

void registerImportCsvDialog() {
  // Each request of this type gets a fresh modal dialog. Other request types, and a cancelled
  // dialog, answer false and leave the request's values unchanged.
  WidgetPromptService::registerDialog("ImportCsvDialog", [](DialogRequest& request, QWidget* parent) {
    auto* importRequest = dynamic_cast<ImportCsvRequest*>(&request);
    if (!importRequest) return false;
    ImportCsvDialog dialog(parent, importRequest->filename, importRequest->enableColor);
    if (dialog.exec() != QDialog::Accepted) return false;
    importRequest->values = dialog.getValues();
    return true;
  });
}

/*
 * Runs the dialog that describes a GPS or control-point table before import, and registers it and
 * the time-stamp dialog with the widget prompt service by name. The constructor fills the fixed
 * choosers, then either reads the table into the preview or applies the mode's remembered
 * template. Reading the table clears and refills every column chooser from the preview's columns,
 * so column choices are lost on each re-read. A template is therefore applied in two passes,
 * before and after the re-read. The form is read back as one GpsTemplate by getTemplate, which the
 * registered handler copies into the request on accept.
 */
#include "editors/ImportGpsDialog.h"

#include "controller/UserSettings.h"
#include "core/CsvFile.h"
#include "core/FileUtils.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "core/widgets/WidgetPromptService.h"
#include "editors/GpsImportRequest.h"
#include "editors/MatchTimeStampDialog.h"
#include "editors/MatchTimeStampRequest.h"

#include <QSettings>
#include <QSignalBlocker>
#include <QTableWidgetItem>

#include <locale>
#include <sstream>

namespace {

// Separate keys keep the GPS and control-point modes from overwriting each other's remembered
// template.
const char* rememberedTemplateKey(bool forControlPoints) {
  return forControlPoints ? "CurrentGcpTemplate" : "CurrentGpsTemplate";
}

QString templateText(const std::string& text) { return QString::fromStdString(text); }
std::string formText(const QString& text) { return text.toStdString(); }

// A standard stream's default formatting (6 significant digits), whatever
// the process locale: 10 gives "10", 0.5 gives "0.5".
QString defaultStreamText(double value) {
  // The classic locale keeps '.' as the decimal separator, so a comma-decimal process locale
  // cannot turn 0.5 into "0,5" and miss the accuracy chooser's entries.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return templateText(out.str());
}


}  // namespace

// A linear, case-insensitive scan in which the first matching entry wins, so "Latitude" selects an
// entry named "LATITUDE".
bool selectComboBoxText(QComboBox* comboBox, const QString& text) {
  for (int i = 0; i < comboBox->count(); ++i) {
    if (comboBox->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
      comboBox->setCurrentIndex(i);
      return true;
    }
  }
  // With no match, no entry is selected rather than the previous choice being kept, so a column
  // absent from the new table is not silently carried over.
  comboBox->setCurrentIndex(-1);
  return false;
}

ImportGpsDialog::ImportGpsDialog(QWidget* parent, QString file, bool controlPoints)
    : QDialog(parent), forControlPoints(controlPoints), filename(std::move(file)) {
  qRegisterMetaType<GpsTemplate>("GpsTemplate");
  setupUi(this);
  setWindowTitle("Import " + filename);

  // In control-point mode the filename row is relabelled for the labels column. In GPS mode an
  // empty first entry stands for "no column"; updateDataDescription later re-adds that empty entry
  // in both modes.
  if (forControlPoints)
    labelPhotoFilename->setText("GCP Labels column");
  else
    comboBoxPhotoFilename->addItem(QString());

  // A change to the header or the separator re-reads the whole file, because both alter how the
  // rows split into columns.
  connect(checkBoxHasHeader, &QCheckBox::stateChanged, this, &ImportGpsDialog::updateSpreadSheet);
  connect(comboBoxColumnSeparator, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &ImportGpsDialog::updateSpreadSheet);
  connect(comboBoxMatchToPhotoType, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &ImportGpsDialog::updateDescriptionBlocks);
  connect(radioButtonWGS84, &QRadioButton::toggled, this, &ImportGpsDialog::updateDescriptionBlocks);
  connect(radioButtonLocalProjection, &QRadioButton::toggled, this, &ImportGpsDialog::updateDescriptionBlocks);
  // qOverload picks the no-argument overloads, which ask for a file instead of taking a path.
  connect(pushButtonLoadTemplate, &QPushButton::clicked, this, qOverload<>(&ImportGpsDialog::loadTemplate));
  connect(pushButtonSaveTemplate, &QPushButton::clicked, this, qOverload<>(&ImportGpsDialog::saveTemplate));

  // "Unknown" and "NZTM" come first, then 120 UTM names in the order 1N, 1S, 2N … 60S; the
  // conversion chooser gets only the UTM names.
  comboBoxProjectionName->addItem("Unknown");
  comboBoxProjectionName->addItem("NZTM");
  for (int zone = 1; zone <= 60; ++zone) {
    for (const char* hemisphere : {"N", "S"}) {
      const QString name = QString("UTM zone %1%2").arg(zone).arg(hemisphere);
      comboBoxConvertTo->addItem(name);
      comboBoxProjectionName->addItem(name);
    }
  }

  // Sets the enabled rows and the visible page before any template can change them.
  updateDescriptionBlocks();

  const QString remembered =
      openUserSettings()->value(rememberedTemplateKey(forControlPoints), QString()).toString();
  // No remembered path: only the preview is read. Otherwise loadTemplate reads the preview itself
  // through updateDisplayFromTemplate.
  if (remembered.isEmpty())
    updateSpreadSheet();
  else
    loadTemplate(remembered);
}

// Match type and time-stamp format are stored as indices, the coordinate system as one of two
// fixed words, and everything else as chooser text.
void ImportGpsDialog::getTemplate(GpsTemplate& out) {
  out.hasHeaderRow = checkBoxHasHeader->isChecked();
  out.columnSeparator = formText(comboBoxColumnSeparator->currentText());
  out.matchToPhotoType = comboBoxMatchToPhotoType->currentIndex();
  out.photoFilenameColumn = formText(comboBoxPhotoFilename->currentText());
  out.timeStampColumn = formText(comboBoxTimeStamp->currentText());
  out.timeStampFormat = comboBoxTimeStampFormat->currentIndex();
  out.labelsColumn = formText(comboBoxLabels->currentText());
  out.coordinateSystem = radioButtonWGS84->isChecked() ? "WGS84" : "Local Projection";
  out.latitudeType = formText(comboBoxLatitudeType->currentText());
  out.latitudeDirection = formText(comboBoxLatitudeDirection->currentText());
  out.latitudeColumn = formText(comboBoxLatitudeColumn->currentText());
  out.longitudeType = formText(comboBoxLongitudeType->currentText());
  out.longitudeDirection = formText(comboBoxLongitudeDirection->currentText());
  out.longitudeColumn = formText(comboBoxLongitudeColumn->currentText());
  out.wgs84VerticalUnit = formText(comboBoxVerticalUnit->currentText());
  out.wgs84VerticalColumn = formText(comboBoxVerticalColumn->currentText());
  out.convertTo = formText(comboBoxConvertTo->currentText());
  out.northingColumn = formText(comboBoxNorthingColumn->currentText());
  out.eastingColumn = formText(comboBoxEastingColumn->currentText());
  out.northingUnit = formText(comboBoxNorthingUnit->currentText());
  out.eastingUnit = formText(comboBoxEastingUnit->currentText());
  out.localVerticalUnit = formText(comboBoxVerticalUnit_2->currentText());
  out.localVerticalColumn = formText(comboBoxVerticalColumn_2->currentText());
  out.projectionName = formText(comboBoxProjectionName->currentText());
  out.hdopColumn = formText(comboBoxHdopColumn->currentText());
  out.vdopColumn = formText(comboBoxVdopColumn->currentText());
  out.baseAccuracy = comboBoxBaseAccuracy->currentText().toDouble();  // 0 when it is no number
}

// The mode's folder is created before the chooser opens; a cancelled chooser yields an empty path,
// which the path overload turns into false.
bool ImportGpsDialog::loadTemplate() {
  const BPath folder = getTemplateFolder(forControlPoints);
  ensureDirectoryExists(folder);
  PromptService::OpenFileRequest request;
  request.caption = "Open template file";
  request.startPath = pathToQString(folder);
  request.filters = QStringList{"Yaml file (*.yml)"};
  return loadTemplate(promptService().askOpenFileName(request).value_or(QString()));
}

bool ImportGpsDialog::loadTemplate(QString path) {
  if (path.isEmpty()) return false;
  GpsTemplate gpsTemplate;
  // On a load failure the form is left as it was and the path is not remembered.
  if (!gpsTemplate.load(qStringToPath(path))) {
    showWarningBox("Error loading template", "There was an error loading the template");
    return false;
  }
  updateDisplayFromTemplate(gpsTemplate);
  rememberTemplate(path);
  return true;
}

bool ImportGpsDialog::saveTemplate() {
  const BPath folder = getTemplateFolder(forControlPoints);
  ensureDirectoryExists(folder);
  SaveFileRequest request;
  request.caption = "Save template file";
  request.startPath = pathToQString(folder);
  request.filters = QStringList{"Yaml file (*.yml)"};
  // No answer means the user cancelled; the empty path then makes the overload return false
  // without a warning.
  const std::optional<SaveFileAnswer> answer = promptService().askSaveFileName(request);
  return saveTemplate(answer ? answer->path : QString());
}

bool ImportGpsDialog::saveTemplate(QString path) {
  if (path.isEmpty()) return false;
  GpsTemplate gpsTemplate;
  // The file is written from the form's current state, so unapplied edits are saved too.
  getTemplate(gpsTemplate);
  if (!gpsTemplate.save(qStringToPath(path))) {
    showWarningBox("Error saving template", "There was an error saving the template");
    return false;
  }
  rememberTemplate(path);
  return true;
}

void ImportGpsDialog::rememberTemplate(QString path) {
  std::unique_ptr<QSettings> settings = openUserSettings();
  settings->setValue(rememberedTemplateKey(forControlPoints), path);
  // sync writes the path out at once rather than when the settings object is destroyed.
  settings->sync();
}

void ImportGpsDialog::accept() { QDialog::accept(); }

void ImportGpsDialog::updateSpreadSheet() {
  const bool hasHeader = checkBoxHasHeader->isChecked();
  // Index 0 means comma; every other index means a space.
  const char separator = comboBoxColumnSeparator->currentIndex() == 0 ? ',' : ' ';
  // The preview is emptied before the read, so a failed read leaves it empty while the choosers
  // keep their old entries.
  tableWidget->clear();
  tableWidget->setRowCount(0);
  tableWidget->setColumnCount(0);

  CsvFile table;
  if (!table.read(qStringToPath(filename), hasHeader, separator, true, -1)) return;
  const int columns = static_cast<int>(table.columns.size());
  // The row count comes from the first column. For columns of 5 and 3 cells there are 5 rows, and
  // rows 4 and 5 of the second column have no item.
  const int rows = columns > 0 ? static_cast<int>(table.columns.front().size()) : 0;
  tableWidget->setColumnCount(columns);
  tableWidget->setRowCount(rows);
  // Without a header no labels are set, so updateDataDescription names the columns by their
  // 1-based numbers.
  if (hasHeader) {
    QStringList labels;
    for (const std::string& name : table.columnNames) labels << templateText(name);
    tableWidget->setHorizontalHeaderLabels(labels);
  }
  for (int c = 0; c < columns; ++c) {
    const std::vector<std::string>& cells = table.columns[static_cast<size_t>(c)];
    for (int r = 0; r < rows && r < static_cast<int>(cells.size()); ++r)
      tableWidget->setItem(r, c, new QTableWidgetItem(templateText(cells[static_cast<size_t>(r)])));
  }
  updateDataDescription();
}

// Every chooser is rebuilt. Latitude, longitude, vertical, northing and easting choosers hold only
// column names. Photo filename, time stamp and labels get an empty first entry, and HDOP and VDOP
// get "None", so those can be left unset.
void ImportGpsDialog::updateDataDescription() {
  for (QComboBox* chooser : {comboBoxLatitudeColumn, comboBoxLongitudeColumn, comboBoxVerticalColumn,
                             comboBoxNorthingColumn, comboBoxEastingColumn, comboBoxVerticalColumn_2,
                             comboBoxPhotoFilename})
    chooser->clear();
  comboBoxPhotoFilename->addItem(QString());
  for (QComboBox* chooser : {comboBoxTimeStamp, comboBoxLabels}) {
    chooser->clear();
    chooser->addItem(QString());
  }
  for (QComboBox* chooser : {comboBoxHdopColumn, comboBoxVdopColumn}) {
    chooser->clear();
    chooser->addItem("None");
  }
  for (int c = 0; c < tableWidget->columnCount(); ++c) {
    const QTableWidgetItem* header = tableWidget->horizontalHeaderItem(c);
    // A missing header item gives the column's 1-based number, so the third column is offered as
    // "3".
    const QString name = header ? header->text() : QString::number(c + 1);
    for (QComboBox* chooser :
         {comboBoxPhotoFilename, comboBoxTimeStamp, comboBoxLabels, comboBoxLatitudeColumn, comboBoxLongitudeColumn,
          comboBoxVerticalColumn, comboBoxNorthingColumn, comboBoxEastingColumn, comboBoxVerticalColumn_2,
          comboBoxHdopColumn, comboBoxVdopColumn})
      chooser->addItem(name);
  }
}

void ImportGpsDialog::updateDescriptionBlocks() {
  // Index 1 is the filename match; any other match type disables the filename row.
  const bool byFilename = comboBoxMatchToPhotoType->currentIndex() == 1;
  labelPhotoFilename->setEnabled(byFilename);
  comboBoxPhotoFilename->setEnabled(byFilename);
  // If neither radio button is checked, the page and the enabled states stay as they were.
  if (radioButtonWGS84->isChecked()) {
    stackedWidget->setCurrentIndex(0);
    groupBoxWGS84->setEnabled(true);
    groupBoxLocalProjection->setEnabled(false);
  } else if (radioButtonLocalProjection->isChecked()) {
    stackedWidget->setCurrentIndex(1);
    groupBoxWGS84->setEnabled(false);
    groupBoxLocalProjection->setEnabled(true);
  }
}

// The first pass runs with the header and separator signals blocked, so setting them does not
// trigger a read with half-applied values. It sets both so that the single read below uses them,
// but its column choices miss because the choosers still hold the old columns.
void ImportGpsDialog::updateDisplayFromTemplate(GpsTemplate gpsTemplate) {
  {
    // The table is read once below, with the template's header and separator.
    const QSignalBlocker header(checkBoxHasHeader);
    const QSignalBlocker separator(comboBoxColumnSeparator);
    updateValuesFromTemplate(gpsTemplate);
  }
  // After the choosers hold this table's columns, the second pass can select the template's
  // columns among them.
  updateSpreadSheet();
  updateValuesFromTemplate(gpsTemplate);
}

// Each setter may emit change signals; in the second pass those re-run updateDescriptionBlocks or
// updateSpreadSheet as for a user edit.
bool ImportGpsDialog::updateValuesFromTemplate(GpsTemplate t) {
  checkBoxHasHeader->setChecked(t.hasHeaderRow);
  comboBoxMatchToPhotoType->setCurrentIndex(t.matchToPhotoType);
  selectComboBoxText(comboBoxColumnSeparator, templateText(t.columnSeparator));
  selectComboBoxText(comboBoxPhotoFilename, templateText(t.photoFilenameColumn));
  selectComboBoxText(comboBoxTimeStamp, templateText(t.timeStampColumn));
  comboBoxTimeStampFormat->setCurrentIndex(t.timeStampFormat);
  selectComboBoxText(comboBoxLabels, templateText(t.labelsColumn));
  radioButtonWGS84->setChecked(t.coordinateSystem == "WGS84");
  radioButtonLocalProjection->setChecked(t.coordinateSystem == "Local Projection");
  selectComboBoxText(comboBoxLatitudeType, templateText(t.latitudeType));
  selectComboBoxText(comboBoxLatitudeDirection, templateText(t.latitudeDirection));
  selectComboBoxText(comboBoxLatitudeColumn, templateText(t.latitudeColumn));
  selectComboBoxText(comboBoxLongitudeType, templateText(t.longitudeType));
  selectComboBoxText(comboBoxLongitudeDirection, templateText(t.longitudeDirection));
  selectComboBoxText(comboBoxLongitudeColumn, templateText(t.longitudeColumn));
  selectComboBoxText(comboBoxVerticalUnit, templateText(t.wgs84VerticalUnit));
  selectComboBoxText(comboBoxVerticalColumn, templateText(t.wgs84VerticalColumn));
  selectComboBoxText(comboBoxConvertTo, templateText(t.convertTo));
  selectComboBoxText(comboBoxNorthingColumn, templateText(t.northingColumn));
  selectComboBoxText(comboBoxEastingColumn, templateText(t.eastingColumn));
  selectComboBoxText(comboBoxVerticalUnit_2, templateText(t.localVerticalUnit));
  selectComboBoxText(comboBoxNorthingUnit, templateText(t.northingUnit));
  selectComboBoxText(comboBoxEastingUnit, templateText(t.eastingUnit));
  selectComboBoxText(comboBoxVerticalColumn_2, templateText(t.localVerticalColumn));
  selectComboBoxText(comboBoxProjectionName, templateText(t.projectionName));
  selectComboBoxText(comboBoxHdopColumn, templateText(t.hdopColumn));
  selectComboBoxText(comboBoxVdopColumn, templateText(t.vdopColumn));
  // A base accuracy that is none of the listed values becomes an entry of its
  // own: left without an entry it would read back as 0, a zero standard
  // deviation that no photo position can have.
  const QString accuracy = defaultStreamText(t.baseAccuracy);
  // For example, 2.5 not listed becomes a new last entry and is selected; loading the same value
  // again then finds that entry instead of adding another.
  if (!selectComboBoxText(comboBoxBaseAccuracy, accuracy)) {
    comboBoxBaseAccuracy->addItem(accuracy);
    comboBoxBaseAccuracy->setCurrentIndex(comboBoxBaseAccuracy->count() - 1);
  }
  return true;
}

// --- Start-up registration -----------------------------------------------------------

namespace {

bool showImportGps(DialogRequest& dialogRequest, QWidget* parent) {
  // The dynamic_cast on a reference throws std::bad_cast if the request is of another type.
  auto& request = dynamic_cast<ImportGpsRequest&>(dialogRequest);
  ImportGpsDialog dialog(parent, pathToQString(request.file), request.forControlPoints);
  // The dialog is modal; on cancel the request is left untouched and false is returned.
  if (dialog.exec() != QDialog::Accepted) return false;
  // Resetting first means any field that getTemplate does not set keeps its default rather than an
  // earlier value.
  request.gpsTemplate = GpsTemplate();
  dialog.getTemplate(request.gpsTemplate);
  return true;
}

// The camera window runs the time-stamp dialog without a parent.
bool showMatchTimeStamp(DialogRequest& dialogRequest, QWidget*) {
  auto& request = dynamic_cast<MatchTimeStampRequest&>(dialogRequest);
  MatchTimeStampDialog dialog(nullptr);
  dialog.setImageTimeStamps(request.imageFilenames, request.imageTimes);
  dialog.setGpsTimeStamps(request.gpsTimes);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Only an accepted dialog copies its clock offset and match threshold back into the request.
  request.clockOffset = dialog.clockOffset;
  request.matchThresholdS = dialog.getMatchThreshold();
  return true;
}

}  // namespace

void registerGpsDialogs() {
  qRegisterMetaType<GpsTemplate>("GpsTemplate");
  registerMatchTimeStampMetaTypes();
  // The names must match the names under which requests ask for these dialogs.
  WidgetPromptService::registerDialog(QStringLiteral("ImportGpsDialog"), showImportGps);
  WidgetPromptService::registerDialog(QStringLiteral("MatchTimeStampDialog"), showMatchTimeStamp);
}

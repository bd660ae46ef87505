/*
 * Checks the dialog that reads a delimited GPS or control-point table, previews it and gathers the
 * column, unit and coordinate-frame choices into a GpsTemplate. Templates move between the
 * dialog's choosers and YAML files through loadTemplate and saveTemplate. The last template used
 * is kept in user settings under CurrentGpsTemplate, or under CurrentGcpTemplate when the dialog
 * is opened for control points. Opening the dialog reads the remembered template and the table, so
 * the user settings and the file on disk decide its starting state. File choosers and question
 * boxes go through a prompt service: the fixture's scripted one here, and the widget one in the
 * last test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ControllerTestSupport.h"
#include "controller/UserSettings.h"
#include "core/LogPath.h"
#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/widgets/WidgetPromptService.h"
#include "editors/GpsImportRequest.h"
#include "editors/ImportGpsDialog.h"

namespace fs = std::filesystem;

namespace {

// A home of the test's own (user settings, template folders) and a small
// table with a header row.
class ImportGpsDialogTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    table = root() / "log.csv";
    // The table's first line is a header; each test chooses whether the dialog treats it as one.
    writeText(table, "Name,Lat,Lon,Alt,Hdop\nIMG_1.JPG,-41.1,174.2,120,1.5\nIMG_2.JPG,-41.2,174.3,121,2.5\n");
  }

  // Binary mode keeps "\n" as written, so row counts do not depend on the platform.
  static void writeText(const BPath& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  // Reads a value the dialog stored in user settings; an absent key gives an empty string.
  static QString remembered(const char* key) { return openUserSettings()->value(key).toString(); }
  static bool hasRemembered(const char* key) { return openUserSettings()->contains(key); }
  static QStringList items(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
  }
  // Lists every file and folder below `folder`, and returns an empty list when the folder does not
  // exist.
  static std::vector<BPath> filesIn(const BPath& folder) {
    std::vector<BPath> files;
    if (fs::exists(folder))
      for (const auto& entry : fs::recursive_directory_iterator(folder)) files.push_back(entry.path());
    return files;
  }
  // Loads a template file through the dialog's own slot.
  static bool load(ImportGpsDialog& dialog, const BPath& file) {
    // invokeMethod fails when no such slot is found, which the EXPECT catches, and ok then stays
    // false.
    bool ok = false;
    EXPECT_TRUE(QMetaObject::invokeMethod(&dialog, "loadTemplate", Q_RETURN_ARG(bool, ok),
                                          Q_ARG(QString, pathToQString(file))));
    return ok;
  }
  // The template's file text.
  std::string yamlOf(const GpsTemplate& t) const {
    // Always the same file, overwritten on each call.
    const BPath file = root() / "compare.yml";
    EXPECT_TRUE(t.save(file));
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static GpsTemplate templateOf(ImportGpsDialog& dialog) {
    // getTemplate fills the template from the choosers as they stand.
    GpsTemplate t;
    dialog.getTemplate(t);
    return t;
  }

  BPath table;
  ScriptedPromptService prompts;
  LogCapture log;
};

TEST_F(ImportGpsDialogTest, OpensAtTheFormDefaultsAndPreviewsTheFirstLineAsData) {
  // The third argument, false, selects photo GPS mode rather than control points.
  ImportGpsDialog dialog(nullptr, pathToQString(table), false);
  EXPECT_EQ(dialog.windowTitle(), "Import " + pathToQString(table));
  // The header box is off by default, so the header line shows as data in the preview.
  EXPECT_FALSE(dialog.checkBoxHasHeader->isChecked());
  EXPECT_EQ(dialog.comboBoxColumnSeparator->currentText(), "Comma");
  EXPECT_EQ(dialog.comboBoxMatchToPhotoType->currentText(), "Table ordering (Sequential)");
  EXPECT_EQ(dialog.comboBoxTimeStampFormat->currentIndex(), 0);
  EXPECT_TRUE(dialog.radioButtonWGS84->isChecked());
  EXPECT_EQ(dialog.stackedWidget->currentIndex(), 0);
  EXPECT_TRUE(dialog.groupBoxWGS84->isEnabled());
  EXPECT_FALSE(dialog.groupBoxLocalProjection->isEnabled());
  EXPECT_FALSE(dialog.comboBoxPhotoFilename->isEnabled());  // only for "Filenames"
  EXPECT_EQ(dialog.comboBoxLatitudeType->currentText(), "Degrees");
  EXPECT_EQ(dialog.comboBoxLatitudeDirection->currentText(), "North");
  EXPECT_EQ(dialog.comboBoxLongitudeDirection->currentText(), "East");
  EXPECT_EQ(dialog.comboBoxVerticalUnit->currentText(), "Feet");
  EXPECT_EQ(dialog.comboBoxConvertTo->currentText(), "NZTM");
  for (QComboBox* unit : {dialog.comboBoxNorthingUnit, dialog.comboBoxEastingUnit, dialog.comboBoxVerticalUnit_2})
    EXPECT_EQ(unit->currentText(), "Meters");
  EXPECT_EQ(dialog.comboBoxProjectionName->currentText(), "Unknown");
  EXPECT_EQ(dialog.comboBoxBaseAccuracy->currentText(), "10");
  // The base accuracies on offer, with 10 chosen.
  EXPECT_EQ(items(dialog.comboBoxBaseAccuracy), QStringList({"0.001", "0.01", "0.1", "1", "10", "100"}));

  // 2 + 60 zones x 2 hemispheres in both frame choosers.
  ASSERT_EQ(dialog.comboBoxConvertTo->count(), 122);
  ASSERT_EQ(dialog.comboBoxProjectionName->count(), 122);
  // The two lists differ only before the zones: "NZTM" and "UTM (automatic zone)" for the
  // conversion target, "Unknown" and "NZTM" for the source projection.
  EXPECT_EQ(dialog.comboBoxConvertTo->itemText(1), "UTM (automatic zone)");
  EXPECT_EQ(dialog.comboBoxConvertTo->itemText(2), "UTM zone 1N");
  EXPECT_EQ(dialog.comboBoxConvertTo->itemText(3), "UTM zone 1S");
  EXPECT_EQ(dialog.comboBoxConvertTo->itemText(121), "UTM zone 60S");
  EXPECT_EQ(dialog.comboBoxProjectionName->itemText(1), "NZTM");
  EXPECT_EQ(dialog.comboBoxProjectionName->itemText(2), "UTM zone 1N");

  // No header row: the header line is the first row of data.
  ASSERT_EQ(dialog.tableWidget->rowCount(), 3);
  ASSERT_EQ(dialog.tableWidget->columnCount(), 5);
  EXPECT_EQ(dialog.tableWidget->item(0, 1)->text(), "Lat");
  EXPECT_EQ(dialog.tableWidget->item(2, 4)->text(), "2.5");
  // The preview is read-only.
  EXPECT_TRUE(dialog.tableWidget->editTriggers() == QAbstractItemView::NoEditTriggers);

  // A fresh template names the first column for every position.
  const GpsTemplate t = templateOf(dialog);
  EXPECT_EQ(t.latitudeColumn, "1");
  EXPECT_EQ(t.longitudeColumn, "1");
  EXPECT_EQ(t.wgs84VerticalColumn, "1");
  EXPECT_EQ(t.northingColumn, "1");
  EXPECT_EQ(t.localVerticalColumn, "1");
  // Optional columns start unset: the filename is empty and HDOP is "None".
  EXPECT_EQ(t.photoFilenameColumn, "");
  EXPECT_EQ(t.hdopColumn, "None");
  EXPECT_EQ(t.baseAccuracy, 10.0);
  EXPECT_FALSE(t.hasHeaderRow);
  EXPECT_EQ(t.coordinateSystem, "WGS84");
  // No template was remembered, so no warning was raised.
  EXPECT_TRUE(prompts.questions.empty());
}

TEST_F(ImportGpsDialogTest, ColumnChoosersOfferTheTablesColumns) {
  ImportGpsDialog dialog(nullptr, pathToQString(table), false);
  // Without a header: numbers.
  EXPECT_EQ(items(dialog.comboBoxLatitudeColumn), QStringList({"1", "2", "3", "4", "5"}));
  // Optional choosers start with a blank or "None" entry before the column numbers.
  EXPECT_EQ(items(dialog.comboBoxPhotoFilename), QStringList({"", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(items(dialog.comboBoxTimeStamp), QStringList({"", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(items(dialog.comboBoxHdopColumn), QStringList({"None", "1", "2", "3", "4", "5"}));
  EXPECT_EQ(dialog.comboBoxTimeStamp->currentIndex(), 0);
  EXPECT_EQ(dialog.comboBoxVdopColumn->currentText(), "None");

  // With one: the header's names, and the preview loses that line.
  dialog.checkBoxHasHeader->setChecked(true);
  // Three lines less the header leave two rows.
  EXPECT_EQ(dialog.tableWidget->rowCount(), 2);
  EXPECT_EQ(items(dialog.comboBoxVerticalColumn_2), QStringList({"Name", "Lat", "Lon", "Alt", "Hdop"}));
  EXPECT_EQ(items(dialog.comboBoxLabels), QStringList({"", "Name", "Lat", "Lon", "Alt", "Hdop"}));

  // A template naming header columns on a table read without header: no
  // chooser holds them, and the template reads them back as empty.
  const BPath file = root() / "named.yml";
  GpsTemplate named;
  named.hasHeaderRow = false;
  named.latitudeColumn = "Lat";
  named.hdopColumn = "Hdop";
  named.labelsColumn = "Name";
  ASSERT_TRUE(named.save(file));
  // Loading sets the header box from the template's false, so the preview has three rows again,
  // and the names Lat and Hdop match no entry.
  ASSERT_TRUE(load(dialog, file));
  EXPECT_EQ(dialog.tableWidget->rowCount(), 3);
  EXPECT_EQ(dialog.comboBoxLatitudeColumn->currentIndex(), -1);
  EXPECT_EQ(dialog.comboBoxHdopColumn->currentIndex(), -1);
  const GpsTemplate read = templateOf(dialog);
  // Unmatched choosers read back as empty strings, not as the names the file held.
  EXPECT_EQ(read.latitudeColumn, "");
  EXPECT_EQ(read.hdopColumn, "");
  EXPECT_EQ(read.labelsColumn, "");

  // White space as separator: one column per blank-separated field.
  writeText(table, "a b c\n1 2 3\n");
  dialog.checkBoxHasHeader->setChecked(false);
  // Index 1 is the white-space separator.
  dialog.comboBoxColumnSeparator->setCurrentIndex(1);
  EXPECT_EQ(dialog.tableWidget->columnCount(), 3);
  // Row 1, column 2 of "1 2 3" is the third field.
  EXPECT_EQ(dialog.tableWidget->item(1, 2)->text(), "3");
}

TEST_F(ImportGpsDialogTest, TemplateValuesAreSelectedIgnoringCase) {
  struct Case {
    const char* name;
    std::string yaml;  // the sections a template file holds
    std::function<void(ImportGpsDialog&)> arrange;
    std::function<void(ImportGpsDialog&)> check;
  };
  // Each case writes only the sections it tests into case.yml, opens a fresh dialog on the table,
  // optionally changes the form, then loads the file. Base accuracy 5 is not among the six
  // entries, so a seventh is added and selected; 10.0 matches the existing "10" entry by value,
  // leaving six.
  const std::vector<Case> cases = {
      {"lower-case separator and columns",
       "formatting:\n  has_header_row: true\n  column_separator: comma\nwgs84:\n  latitude_column: lat\n"
       "  latitude_direction: south\n  vertical_unit: meters\n  convert_to: utm zone 60s\n",
       nullptr,
       [](ImportGpsDialog& d) {
         EXPECT_EQ(d.comboBoxColumnSeparator->currentText(), "Comma");
         EXPECT_EQ(d.comboBoxLatitudeColumn->currentText(), "Lat");
         EXPECT_EQ(d.comboBoxLatitudeDirection->currentText(), "South");
         EXPECT_EQ(d.comboBoxVerticalUnit->currentText(), "Meters");
         EXPECT_EQ(d.comboBoxConvertTo->currentText(), "UTM zone 60S");
       }},
      {"base accuracy 5: an entry of its own, kept",
       "position_accuracy:\n  base_accuracy: 5\n", nullptr,
       [](ImportGpsDialog& d) {
         EXPECT_EQ(d.comboBoxBaseAccuracy->currentText(), "5");
         EXPECT_EQ(d.comboBoxBaseAccuracy->count(), 7);
         EXPECT_EQ(templateOf(d).baseAccuracy, 5.0);
       }},
      {"base accuracy 10.0 selects 10", "position_accuracy:\n  base_accuracy: 10.0\n",
       [](ImportGpsDialog& d) { d.comboBoxBaseAccuracy->setCurrentIndex(0); },
       [](ImportGpsDialog& d) {
         EXPECT_EQ(d.comboBoxBaseAccuracy->currentIndex(), 4);
         EXPECT_EQ(d.comboBoxBaseAccuracy->count(), 6);
         EXPECT_EQ(templateOf(d).baseAccuracy, 10.0);
       }},
      {"unknown coordinate system keeps the radios",
       "description:\n  coordinate_system: Mercator\n",
       [](ImportGpsDialog& d) { d.radioButtonLocalProjection->setChecked(true); },
       [](ImportGpsDialog& d) {
         EXPECT_TRUE(d.radioButtonLocalProjection->isChecked());
         EXPECT_FALSE(d.radioButtonWGS84->isChecked());
         EXPECT_EQ(d.stackedWidget->currentIndex(), 1);
         EXPECT_EQ(templateOf(d).coordinateSystem, "Local Projection");
       }},
      {"Local Projection switches the page",
       "description:\n  coordinate_system: Local Projection\n  match_to_photo_type: 1\n", nullptr,
       [](ImportGpsDialog& d) {
         EXPECT_TRUE(d.radioButtonLocalProjection->isChecked());
         EXPECT_EQ(d.stackedWidget->currentIndex(), 1);
         EXPECT_FALSE(d.groupBoxWGS84->isEnabled());
         EXPECT_TRUE(d.groupBoxLocalProjection->isEnabled());
         EXPECT_TRUE(d.comboBoxPhotoFilename->isEnabled());
         EXPECT_TRUE(d.labelPhotoFilename->isEnabled());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BPath file = root() / "case.yml";
    writeText(file, c.yaml);
    ImportGpsDialog dialog(nullptr, pathToQString(table), false);
    // arrange sets a state the load must change or keep: index 0 before base accuracy 10.0, so
    // selecting 10 is visible, and the Local Projection radio before an unknown coordinate system.
    if (c.arrange) c.arrange(dialog);
    ASSERT_TRUE(load(dialog, file));
    c.check(dialog);
    // Each successful load is remembered as the current GPS template.
    EXPECT_EQ(remembered("CurrentGpsTemplate"), pathToQString(file));
  }
  // No case raised a question box.
  EXPECT_TRUE(prompts.questions.empty());
}

TEST_F(ImportGpsDialogTest, ARememberedTemplateThatFailsToLoadWarnsAndLeavesThePreviewEmpty) {
  const BPath broken = root() / "broken.yml";
  // An unclosed flow sequence, so the YAML fails to parse.
  writeText(broken, "formatting: [unclosed\n");
  openUserSettings()->setValue("CurrentGpsTemplate", pathToQString(broken));
  // Answers the warning that the constructor raises.
  prompts.answerQuestion(PromptButton::Ok);
  ImportGpsDialog dialog(nullptr, pathToQString(table), false);
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Error loading template");
  EXPECT_EQ(prompts.questions[0].text, "There was an error loading the template");
  EXPECT_EQ(prompts.questions[0].icon, PromptQuestion::Icon::Warning);
  // Neither the template nor the table was applied: the preview and the column choosers are empty,
  // and the filename chooser keeps only its blank entry.
  EXPECT_EQ(dialog.tableWidget->rowCount(), 0);
  EXPECT_EQ(dialog.tableWidget->columnCount(), 0);
  EXPECT_EQ(dialog.comboBoxLatitudeColumn->count(), 0);
  EXPECT_EQ(items(dialog.comboBoxPhotoFilename), QStringList({""}));
  EXPECT_EQ(remembered("CurrentGpsTemplate"), pathToQString(broken));  // not replaced, not cleared

  // Changing the header box reads the table after all.
  dialog.checkBoxHasHeader->setChecked(true);
  // With the header on, the preview shows two data rows and five named columns.
  EXPECT_EQ(dialog.tableWidget->rowCount(), 2);
  EXPECT_EQ(dialog.comboBoxLatitudeColumn->count(), 5);
}

TEST_F(ImportGpsDialogTest, SavedTemplateLoadsBackIntoEveryChooserAndIsRemembered) {
  const BPath folder = getTemplateFolder(false);
  // The template folder does not exist yet, so saving must create it.
  ASSERT_FALSE(fs::exists(folder));
  QString saved;
  GpsTemplate expected;
  {
    ImportGpsDialog dialog(nullptr, pathToQString(table), false);
    // Every chooser is moved off its default, so any field that the save or the load dropped would
    // change the YAML compared below.
    dialog.checkBoxHasHeader->setChecked(true);
    // Match type 1 enables the filename chooser that is set next.
    dialog.comboBoxMatchToPhotoType->setCurrentIndex(1);
    selectComboBoxText(dialog.comboBoxPhotoFilename, "Name");
    selectComboBoxText(dialog.comboBoxTimeStamp, "Hdop");
    dialog.comboBoxTimeStampFormat->setCurrentIndex(3);
    selectComboBoxText(dialog.comboBoxLabels, "Alt");
    dialog.radioButtonLocalProjection->setChecked(true);
    dialog.comboBoxLatitudeType->setCurrentIndex(2);
    dialog.comboBoxLatitudeDirection->setCurrentIndex(1);
    selectComboBoxText(dialog.comboBoxLatitudeColumn, "Lat");
    dialog.comboBoxLongitudeType->setCurrentIndex(1);
    dialog.comboBoxLongitudeDirection->setCurrentIndex(1);
    selectComboBoxText(dialog.comboBoxLongitudeColumn, "Lon");
    dialog.comboBoxVerticalUnit->setCurrentIndex(1);
    selectComboBoxText(dialog.comboBoxVerticalColumn, "Alt");
    selectComboBoxText(dialog.comboBoxConvertTo, "UTM zone 59S");
    selectComboBoxText(dialog.comboBoxNorthingColumn, "Lat");
    selectComboBoxText(dialog.comboBoxEastingColumn, "Lon");
    // Index 1 of the unit choosers is "Feet", as the checks after the block confirm.
    dialog.comboBoxNorthingUnit->setCurrentIndex(1);
    dialog.comboBoxEastingUnit->setCurrentIndex(1);
    dialog.comboBoxVerticalUnit_2->setCurrentIndex(1);
    selectComboBoxText(dialog.comboBoxVerticalColumn_2, "Alt");
    selectComboBoxText(dialog.comboBoxProjectionName, "NZTM");
    selectComboBoxText(dialog.comboBoxHdopColumn, "Hdop");
    selectComboBoxText(dialog.comboBoxVdopColumn, "Hdop");
    dialog.comboBoxBaseAccuracy->setCurrentIndex(1);
    // The form's template is taken before saving, for comparison with what later dialogs load.
    dialog.getTemplate(expected);

    saved = pathToQString(folder / "mine.yml");
    // The scripted save chooser returns this path with the YAML filter.
    prompts.answerSaveFileName(saved, "Yaml file (*.yml)");
    dialog.pushButtonSaveTemplate->click();
    ASSERT_EQ(prompts.saveFileRequests.size(), 1u);
    EXPECT_EQ(prompts.saveFileRequests[0].caption, "Save template file");
    EXPECT_EQ(prompts.saveFileRequests[0].startPath, pathToQString(folder));
    EXPECT_EQ(prompts.saveFileRequests[0].filters, QStringList({"Yaml file (*.yml)"}));
    EXPECT_TRUE(fs::is_directory(folder));  // made for the chooser
    ASSERT_TRUE(fs::exists(qStringToPath(saved)));
    EXPECT_EQ(remembered("CurrentGpsTemplate"), saved);
    EXPECT_EQ(filesIn(folder), std::vector<BPath>{qStringToPath(saved)});  // no temporary left
  }
  // The unit at index 1 reads back as "Feet", and the time-stamp column can name any column, here
  // Hdop.
  EXPECT_EQ(expected.northingUnit, "Feet");
  EXPECT_EQ(expected.eastingUnit, "Feet");
  EXPECT_EQ(expected.timeStampColumn, "Hdop");

  // The next dialog opens with it.
  {
    // Opening reads CurrentGpsTemplate, which is now mine.yml.
    ImportGpsDialog dialog(nullptr, pathToQString(table), false);
    // Every field, through the template file form that holds them all.
    EXPECT_EQ(yamlOf(templateOf(dialog)), yamlOf(expected));
    EXPECT_EQ(templateOf(dialog).northingUnit, "Feet");
  }

  // The load button on a forgotten template: the same, and remembered again.
  openUserSettings()->remove("CurrentGpsTemplate");
  {
    ImportGpsDialog dialog(nullptr, pathToQString(table), false);
    // Without the key, the dialog starts from its defaults, with the header box off.
    EXPECT_FALSE(dialog.checkBoxHasHeader->isChecked());
    prompts.answerOpenFileName(saved);
    dialog.pushButtonLoadTemplate->click();
    ASSERT_EQ(prompts.openFileRequests.size(), 1u);
    EXPECT_EQ(prompts.openFileRequests[0].caption, "Open template file");
    // The open chooser starts in the template folder too.
    EXPECT_EQ(prompts.openFileRequests[0].startPath, pathToQString(folder));
    EXPECT_EQ(templateOf(dialog).northingUnit, "Feet");
    EXPECT_EQ(templateOf(dialog).latitudeColumn, "Lat");
    // Loading through the button stores the path again.
    EXPECT_EQ(remembered("CurrentGpsTemplate"), saved);
  }
  // The whole round trip raised no warning.
  EXPECT_TRUE(prompts.questions.empty());
}

TEST_F(ImportGpsDialogTest, CancelledChoicesAndClosingChangeNeitherFilesNorSetting) {
  const BPath folder = getTemplateFolder(false);
  {
    ImportGpsDialog dialog(nullptr, pathToQString(table), false);
    dialog.checkBoxHasHeader->setChecked(true);
    // Both choosers are cancelled: the header box stays as set, and no file or setting is written.
    prompts.cancelSaveFileName();
    dialog.pushButtonSaveTemplate->click();
    prompts.cancelOpenFileName();
    dialog.pushButtonLoadTemplate->click();
    EXPECT_TRUE(dialog.checkBoxHasHeader->isChecked());
    dialog.reject();
  }
  {
    ImportGpsDialog dialog(nullptr, pathToQString(table), false);
    dialog.comboBoxBaseAccuracy->setCurrentIndex(0);
    // Accepting with a changed choice neither saves nor remembers a template.
    static_cast<QDialog&>(dialog).accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(filesIn(folder).empty());
  EXPECT_FALSE(hasRemembered("CurrentGpsTemplate"));
  // The control-point key is untouched too.
  EXPECT_FALSE(hasRemembered("CurrentGcpTemplate"));

  // A template that cannot be written: the warning, nothing remembered.
  fs::create_directories(root() / "blocked");
  writeText(root() / "blocked" / "file", "x");
  ImportGpsDialog dialog(nullptr, pathToQString(table), false);
  prompts.answerQuestion(PromptButton::Ok);
  // ok starts true, so a false return shows.
  bool ok = true;
  ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "saveTemplate", Q_RETURN_ARG(bool, ok),
                                        Q_ARG(QString, pathToQString(root() / "blocked" / "file" / "t.yml"))));
  EXPECT_FALSE(ok);
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].title, "Error saving template");
  EXPECT_EQ(prompts.questions[0].text, "There was an error saving the template");
  EXPECT_FALSE(hasRemembered("CurrentGpsTemplate"));
}

TEST_F(ImportGpsDialogTest, ControlPointModeHasItsLabelFolderAndSetting) {
  const BPath missing = root() / "missing.csv";
  {
    // A missing table in control-point mode: the dialog still opens, relabels the filename chooser
    // for GCP labels and offers no entries in it.
    ImportGpsDialog dialog(nullptr, pathToQString(missing), true);
    EXPECT_EQ(dialog.labelPhotoFilename->text(), "GCP Labels column");
    EXPECT_EQ(dialog.comboBoxPhotoFilename->count(), 0);  // unreadable table: nothing offered
    EXPECT_EQ(dialog.tableWidget->rowCount(), 0);
  }
  ImportGpsDialog dialog(nullptr, pathToQString(table), true);
  // A readable table offers the blank entry plus the column numbers, as in GPS mode.
  EXPECT_EQ(items(dialog.comboBoxPhotoFilename), QStringList({"", "1", "2", "3", "4", "5"}));
  const QString saved = pathToQString(getTemplateFolder(true) / "gcp.yml");
  prompts.answerSaveFileName(saved, "Yaml file (*.yml)");
  dialog.pushButtonSaveTemplate->click();
  ASSERT_EQ(prompts.saveFileRequests.size(), 1u);
  // Control-point templates have their own folder, GcpTemplates, and their own settings key.
  EXPECT_EQ(prompts.saveFileRequests[0].startPath, pathToQString(getTemplateFolder(true)));
  EXPECT_EQ(getTemplateFolder(true).filename(), "GcpTemplates");
  EXPECT_EQ(remembered("CurrentGcpTemplate"), saved);
  EXPECT_FALSE(hasRemembered("CurrentGpsTemplate"));
}

// The program's prompt service shows the dialog for the named request and
// hands back the template of the accepted form.
TEST_F(ImportGpsDialogTest, TheNamedRequestRunsTheDialog) {
  // Once the dialogs are registered, the widget prompt service shows the real dialog for an
  // ImportGpsRequest.
  registerGpsDialogs();
  WidgetPromptService widgets;
  setPromptService(&widgets);
  // The timer fires once askDialog's modal loop is running, so the dialog is the active modal
  // widget by then.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<ImportGpsDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->checkBoxHasHeader->setChecked(true);
    selectComboBoxText(dialog->comboBoxLatitudeColumn, "Lat");
    static_cast<QDialog*>(dialog)->accept();
  });
  ImportGpsRequest request(table, false);
  const bool accepted = promptService().askDialog(request);
  // The scripted service is restored before any assert can return early.
  setPromptService(&prompts);
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(request.gpsTemplate.hasHeaderRow);
  EXPECT_EQ(request.gpsTemplate.latitudeColumn, "Lat");
  // Longitude was left alone and reads back as the first named column, Name.
  EXPECT_EQ(request.gpsTemplate.longitudeColumn, "Name");

  // Rejects whatever modal dialog is open, so askDialog returns false.
  QTimer::singleShot(0, [] {
    if (QWidget* dialog = QApplication::activeModalWidget()) qobject_cast<QDialog*>(dialog)->reject();
  });
  setPromptService(&widgets);
  // true asks for the control-point form of the request.
  ImportGpsRequest cancelled(table, true);
  EXPECT_FALSE(promptService().askDialog(cancelled));
  setPromptService(&prompts);
}

}  // namespace

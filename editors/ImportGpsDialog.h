#pragma once
// The dialog that describes a delimited table of GPS fixes or control points
// before it is read: header row, separator, how rows meet photos, which
// column holds which value, WGS84 or projected positions and their accuracy.
// What the user sets is exactly one GpsTemplate; the table is shown in a
// read-only preview whose columns every column chooser offers.
//
// Templates are saved to and loaded from YAML files in the mode's template
// folder ("GpsTemplates" or "GcpTemplates"); the path of the last template
// loaded or saved successfully is remembered in the user settings
// ("CurrentGpsTemplate" or "CurrentGcpTemplate") and applied when the dialog
// opens again. Accepting or cancelling changes neither.
//
//   ImportGpsDialog dialog(parent, file, false);
//   if (dialog.exec() == QDialog::Accepted) {
//     GpsTemplate gpsTemplate;
//     dialog.getTemplate(gpsTemplate);
//     array.importCsv(path, gpsTemplate, names);
//   }
//
// Its file choosers and message boxes go through the prompt service. The
// program asks for it by name ("ImportGpsDialog", GpsImportRequest.h).
// GUI thread only.

#include "georef/GpsTemplate.h"

#include "ui_ImportGpsDialog.h"

#include <QDialog>
#include <QMetaType>
#include <QString>

class QComboBox;

Q_DECLARE_METATYPE(GpsTemplate)

class ImportGpsDialog : public QDialog, public Ui_ImportGpsDialog {
  Q_OBJECT

 public:
  ImportGpsDialog(QWidget* parent, QString filename, bool forControlPoints);

  // Every field of `out` from the form.
  void getTemplate(GpsTemplate& out);

  bool isForControlPoints() const { return forControlPoints; }

 private slots:
  // The buttons: a file from the mode's template folder (made when missing).
  bool loadTemplate();
  // False for an empty path or a template that cannot be read (warning box,
  // form unchanged, nothing remembered).
  bool loadTemplate(QString path);
  bool saveTemplate();
  // False for an empty path or a file that cannot be written (warning box).
  bool saveTemplate(QString path);
  // Stores the path as the mode's remembered template.
  void rememberTemplate(QString path);
  void accept() override;
  // Re-reads the table into the preview, then the column choosers; a table
  // that cannot be read leaves the preview empty and the choosers as they are.
  void updateSpreadSheet();
  // Fills the column choosers from the preview's columns.
  void updateDataDescription();
  // Enables the photo filename row for "Filenames" and shows the page of the
  // checked position input.
  void updateDescriptionBlocks();
  // The form from the template, around a preview refill, so that the
  // template's columns are chosen from the table's columns.
  void updateDisplayFromTemplate(GpsTemplate gpsTemplate);
  // The form from the template (choosers by text, ignoring case). Always true.
  bool updateValuesFromTemplate(GpsTemplate gpsTemplate);

 private:
  bool forControlPoints = false;
  QString filename;
};

// Selects the first entry whose text equals `text` ignoring case; none (index
// -1) when no entry does. Returns whether one was selected.
bool selectComboBoxText(QComboBox* comboBox, const QString& text);

// Registers the GPS import dialog ("ImportGpsDialog") and the time-stamp
// matching dialog ("MatchTimeStampDialog") with the widget prompt service.
// Called once at start-up.
void registerGpsDialogs();

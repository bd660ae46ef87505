#pragma once
// The dialog that starts a new batch: its name, the folder in which the
// batch folder is to be made and, optionally, a settings template. It makes
// no folder itself; the caller reads the two paths once it was accepted and
// has the controller create the batch.
//
// The name becomes a folder name, so OK refuses a name that is not one plain
// folder name ("a/b", "..", ".") with a warning, as it refuses an empty
// name. The folder and template choosers and the warnings go through the
// prompt service. Paths are shown as the platform writes them.

#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/BPath.h"

class Ui_NewBatchDialog {
 public:
  QGroupBox* groupBox = nullptr;
  QLabel* labelName = nullptr;
  QLineEdit* lineEditName = nullptr;
  QLabel* labelLocation = nullptr;
  QLineEdit* lineEditLocation = nullptr;
  QPushButton* pushButtonBrowse = nullptr;
  QLabel* labelFolder = nullptr;
  QLabel* labelResult = nullptr;
  QGroupBox* groupBox_2 = nullptr;
  QLabel* label = nullptr;
  QLineEdit* lineEditTemplate = nullptr;
  QPushButton* pushButtonBrowseTemplate = nullptr;
  QLabel* label_2 = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
};

class NewBatchDialog : public QDialog, public Ui_NewBatchDialog {
  Q_OBJECT

 public:
  // Starts at the controller's project base folder, an empty name and the
  // remembered template (user setting "CurrentSettingsTemplate").
  explicit NewBatchDialog(QWidget* parent);

  // The location joined with the name (the location alone while the name is
  // empty).
  BPath getBatchFolder() const;
  // The template file; empty for the default options.
  BPath getTemplateFile() const;

 public slots:
  // Checks the name and the location, asks before using an existing batch
  // folder, then remembers the template and closes with Accepted. The
  // question ("Folder exists, Continue?") names what OK would replace when
  // the folder holds a project (its project file or scene): the project, its
  // photos (how many, which folder) and those files, with Cancel as the
  // default button; it reads them and writes nothing.
  void accept() override;
  void openFolderDialog();
  void openTemplateDialog();
  void updateFolder();
};

#pragma once
// The preferences dialog: the project base folder, the folder of the world
// elevation tiles, the wheel zoom direction, whether advanced options show by
// default, the anisotropic filtering level of textures, and the scene
// background and ruler colours. Accepting stores the folders that exist
// (others get a "Path not found" box and stay as they were) and the other
// values, in the controller and the user settings; the colours are stored
// as soon as they are chosen, whatever happens to the dialog.
//
// Questions (folder and colour choosers, warnings) go through the prompt
// service. GUI thread only.

#include <QDialog>

class LineEditDouble;
class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

class PreferencesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PreferencesDialog(QWidget* parent = nullptr);

  QTabWidget* tabWidget = nullptr;
  QLineEdit* lineEditProjectDirectory = nullptr;
  QPushButton* pushButtonBrowseProjectDirectory = nullptr;
  QLineEdit* lineEditSrtmDirectory = nullptr;
  QPushButton* pushButtonBrowseSrtmDirectory = nullptr;
  QCheckBox* checkBoxReverseMouseWheelZoom = nullptr;
  QCheckBox* checkBoxShowAdvanced = nullptr;
  QPushButton* pushButtonChooseSceneBackgroundColor = nullptr;
  QPushButton* pushButtonChooseRulerColor = nullptr;
  LineEditDouble* lineEditAnisotropicFilteringLevel = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

 private slots:
  void accept() override;
  void selectProjectBaseDirectory();
  void selectSrtmBaseDirectory();
  void chooseSceneBackgroundColor();
  void chooseRulerColor();

 private:
  void buildForm();
};

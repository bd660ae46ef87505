#pragma once
// The options of the dense point cloud step (multi-view stereo) and the name
// of its output file. The dialog shows the batch's request and returns the
// edited answer; the batch checks it and writes its options on OK. Advanced
// rows (minimum images, window and cell size, threshold, angle, noise
// reduction) are shown exactly while "ShowAdvancedOptions" (or the toggle)
// says so; hidden rows still carry their values. OK refuses a threshold that
// is no number of at least -1 and an angle that is no number of at least 0 (a
// warning names the field, the advanced rows are shown; the dialog stays
// open).

#include "batch/DensePointCloudRequest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <vector>

class Ui_DensePointCloudDialog {
 public:
  QGroupBox* groupBoxDensePointCloudParameters = nullptr;
  QLabel* label = nullptr;
  QCheckBox* checkBoxUseOnlySelectedCameras = nullptr;
  QLabel* labelMinNumImages = nullptr;
  QSpinBox* spinBoxMinNumImages = nullptr;
  QLabel* labelLevel = nullptr;
  QComboBox* comboBoxLevel = nullptr;
  QLabel* labelWSize = nullptr;
  QComboBox* comboBoxWSize = nullptr;
  QLabel* labelCSize = nullptr;
  QSpinBox* spinBoxCSize = nullptr;
  QLabel* labelThreshold = nullptr;
  QLineEdit* lineEditThreshold = nullptr;
  QLabel* labelMaxAngle = nullptr;
  QLineEdit* lineEditMaxAngle = nullptr;
  QCheckBox* checkBoxUseNoiseReduction = nullptr;
  QPushButton* pushButtonToggleAdvanced = nullptr;
  QPushButton* pushButtonReset = nullptr;
  QGroupBox* groupBoxQuickMode = nullptr;
  QLabel* label_Quick = nullptr;
  QCheckBox* checkBoxUseSparse = nullptr;
  QLabel* labelLayerName = nullptr;
  QLineEdit* lineEditLayerName = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
};

class DensePointCloudDialog : public QDialog, public Ui_DensePointCloudDialog {
  Q_OBJECT

 public:
  // Shows `preset` (the batch's options and a free layer name).
  DensePointCloudDialog(QWidget* parent, const DensePointCloudAnswer& preset);

  // The form as the user left it: threshold and angle read with a dot (0 when
  // not a number); the window size of the entry (7 when none).
  DensePointCloudAnswer answer() const;
  bool showAdvanced() const { return showAdvanced_; }

 public slots:
  // Shows the preset again.
  void update();
  void updateEnabled();
  void accept() override;
  // Shows the default options (noise reduction and layer name as the batch
  // gave them); nothing reaches the batch unless the user then presses OK.
  void resetToDefaults();
  void updateSensibleCSize();
  void toggleAdvanced();
  void setShowAdvanced(bool show);

 private:
  void show(const DensePointCloudAnswer& values);

  DensePointCloudAnswer preset_;
  std::vector<int> windowSizes_{5, 7, 9, 11, 13};
  bool showAdvanced_ = true;
};

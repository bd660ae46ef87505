#pragma once
// The parameters of one full bundle adjustment of a reconstructed scene:
// calibration model, outlier thresholds, iterations, control-point, GPS and
// SRTM pulls, the jiggle beforehand, the minimum views and the joining of
// other batches. The dialog edits its own copy of the record; the caller
// reads `parameters()` after an accepted exec(). Advanced rows are shown
// exactly while the user preference "ShowAdvancedOptions" (or the toggle)
// says so; hidden rows still carry their values. OK refuses a number field
// whose text is no number or lies below its least value (thresholds, the GPS
// multipliers and the join scale above 0; pull strengths and jiggle distances
// at least 0): the field is named in a warning and gets the focus (the
// advanced rows shown when it is one of them), and the record is not changed.

#include "batch/BundleAdjustmentParameters.h"
#include "core/widgets/LineEditDouble.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <vector>

struct NumberField;

class Ui_BundleAdjustmentDialog {
 public:
  QGroupBox* groupBoxParameters = nullptr;
  QLabel* labelAdjustmentType = nullptr;
  QComboBox* comboBoxAdjustmentType = nullptr;
  QLabel* labelInlierThreshold = nullptr;
  LineEditDouble* lineEditInlierThreshold = nullptr;
  QLabel* labelRemovalThreshold = nullptr;
  LineEditDouble* lineEditRemovalThreshold = nullptr;
  QLabel* labelMaximumNumberOfIterations = nullptr;
  QSpinBox* spinBoxMaximumNumberOfIterations = nullptr;
  QCheckBox* checkBoxUseGcps = nullptr;
  QGroupBox* groupBoxGcp = nullptr;
  QLabel* labelGcpPullStrength = nullptr;
  LineEditDouble* lineEditGcpPullStrength = nullptr;
  QCheckBox* checkBoxUseGps = nullptr;
  QGroupBox* groupBoxGps = nullptr;
  QLabel* labelGpsInlierThreshold = nullptr;
  LineEditDouble* lineEditGpsInlierThreshold = nullptr;
  QLabel* labelGpsHorizontalMultiplier = nullptr;
  LineEditDouble* lineEditGpsPositionErrorMultiplierHorizontal = nullptr;
  QLabel* labelGpsVerticalMultiplier = nullptr;
  LineEditDouble* lineEditGpsPositionErrorMultiplierVertical = nullptr;
  QGroupBox* groupBoxAdvanced = nullptr;
  QCheckBox* checkBoxJiggleCamerasAndFeatures = nullptr;
  QGroupBox* groupBoxJiggleAmount = nullptr;
  QLabel* labelCameraPositionJiggleAmount = nullptr;
  LineEditDouble* lineEditCameraPositionJiggleAmount = nullptr;
  QLabel* labelFeaturePositionJiggleAmount = nullptr;
  LineEditDouble* lineEditFeaturePositionJiggleAmount = nullptr;
  QLabel* labelMinTiePoints = nullptr;
  QSpinBox* spinBoxMinTiePoints = nullptr;
  QLabel* label_3 = nullptr;
  QCheckBox* checkBoxUseSRTM = nullptr;
  QGroupBox* groupBoxSRTM = nullptr;
  QLabel* labelSTRMPullStrength = nullptr;
  LineEditDouble* lineEditSRTMPullStrength = nullptr;
  QCheckBox* checkBoxJoinToOverlappingBatches = nullptr;
  QGroupBox* groupBoxJoinToOverlappingBatches = nullptr;
  QLabel* labelJoinControlPointScale = nullptr;
  LineEditDouble* lineEditJoinControlPointScale = nullptr;
  QPushButton* pushButtonResetToDefaults = nullptr;
  QPushButton* pushButtonToggleAdvanced = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
};

class BundleAdjustmentDialog : public QDialog, public Ui_BundleAdjustmentDialog {
  Q_OBJECT

 public:
  // `srtmAvailable` false: SRTM off and its box disabled; `otherBatchesOpen`
  // false: joining off and its box disabled.
  BundleAdjustmentDialog(QWidget* parent, const BundleAdjustmentParameters* parameters, bool srtmAvailable,
                         bool otherBatchesOpen);

  // Shows the record in the widgets (and keeps it as the dialog's copy).
  void setParameters(const BundleAdjustmentParameters& parameters);
  const BundleAdjustmentParameters& parameters() const { return parameters_; }
  bool showAdvanced() const { return showAdvanced_; }

 private slots:
  void syncParameters();
  void updateEnabledParts();
  void accept() override;
  void resetToDefaults();
  void toggleAdvanced();
  void setShowAdvanced(bool show);

 private:
  // The number fields in form order, with their names and least values.
  std::vector<NumberField> numberFields() const;

  BundleAdjustmentParameters parameters_;
  bool useGcpAtOpening_ = false;
  bool showAdvanced_ = true;
};

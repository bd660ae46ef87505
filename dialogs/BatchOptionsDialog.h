#pragma once
// The options of one batch that govern its first steps: feature detection,
// feature matching and structure from motion. On OK the dialog finds the
// earliest step whose results the edit makes stale, has the batch remove them
// (after asking; a refusal keeps the dialog open with nothing written) and
// only then writes the values into the batch's options. The caller saves the
// project file. Before all that, a number field whose text is no number, or
// lies below its least value (sizes, thresholds, angles and GPS weights: 0;
// the largest feature size, the inlier thresholds and the GPS multipliers
// must lie above it), is named in a warning and gets the focus (the advanced
// rows shown when it is one of them); nothing is asked or written.
//
//   BatchOptionsDialog dialog(mainWindow, batch);
//   if (dialog.exec() == QDialog::Accepted) batch->saveProjectFile();

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <memory>
#include <vector>

class Batch;
class Configuration;
class LineEditDouble;
struct NumberField;

class Ui_BatchOptionsDialog {
 public:
  QTabWidget* tabWidget = nullptr;
  QWidget* tabProcessing = nullptr;
  QGroupBox* groupBoxFeatureDetection = nullptr;
  QCheckBox* checkBoxToneMapping = nullptr;
  QLabel* labelMaxFeatures = nullptr;
  QSpinBox* spinBoxMaxFeatures = nullptr;
  QLabel* label_6 = nullptr;
  LineEditDouble* lineEditMinFeatureSize = nullptr;
  QLabel* label_7 = nullptr;
  LineEditDouble* lineEditMaxFeatureSize = nullptr;
  QLabel* labelFeatureThreshold = nullptr;
  LineEditDouble* lineEditFeatureThreshold = nullptr;
  QGroupBox* groupBoxFeatureMatching = nullptr;
  QLabel* labelGpsMatchingRadius = nullptr;
  QDoubleSpinBox* doubleSpinBoxGpsMatchingRadius = nullptr;
  QLabel* labelSimilarityThreshold = nullptr;
  LineEditDouble* lineEditSimilarityThreshold = nullptr;
  QGroupBox* groupBoxSfm = nullptr;
  QCheckBox* checkBoxIntrinsicsCanVary = nullptr;
  QCheckBox* checkBoxProcessSelectedImagesOnly = nullptr;
  QLabel* labelInitialPairIndex = nullptr;
  QSpinBox* spinBoxInitialPairIndex = nullptr;
  QLabel* labelRansacIterations = nullptr;
  QSpinBox* spinBoxRansacIterations = nullptr;
  QLabel* labelInlierThreshold = nullptr;
  LineEditDouble* lineEditInlierThreshold = nullptr;
  QLabel* labelMinimumTiePointAngle = nullptr;
  LineEditDouble* lineEditMinimumTiePointAngle = nullptr;
  QLabel* label_8 = nullptr;
  QSpinBox* spinBoxMinimumInlierMatches = nullptr;
  QCheckBox* checkBoxGpsCurvatureReduction = nullptr;
  QGroupBox* groupBoxGps = nullptr;
  QLabel* label_3 = nullptr;
  LineEditDouble* lineEditGpsInlierThreshold = nullptr;
  QLabel* label = nullptr;
  LineEditDouble* lineEditGpsPositionErrorMultiplierHorizontal = nullptr;
  QLabel* label_2 = nullptr;
  LineEditDouble* lineEditGpsPositionErrorMultiplierVertical = nullptr;
  QLabel* label_4 = nullptr;
  QLabel* labelGcpStrength = nullptr;
  QDoubleSpinBox* doubleSpinBoxGcpStrength = nullptr;
  QLabel* label_5 = nullptr;
  QCheckBox* checkBoxDoFinalBundles = nullptr;
  QPushButton* pushButtonResetToDefaults = nullptr;
  QPushButton* pushButtonToggleAdvancedOptions = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
};

class BatchOptionsDialog : public QDialog, public Ui_BatchOptionsDialog {
  Q_OBJECT

 public:
  // Shows the batch's options, with the advanced rows shown exactly when the
  // user preference "ShowAdvancedOptions" is on.
  BatchOptionsDialog(QWidget* parent, std::shared_ptr<Batch> batch);
  ~BatchOptionsDialog() override;

  // Fills every field but "Use selected photos only" from `options`.
  void loadValues(const Configuration& options);

 private slots:
  // The GPS editors are enabled exactly while "Align to GPS" is checked.
  void update();
  void accept() override;
  // Shows the defaults; the batch is untouched until OK.
  void resetToDefaults();
  void toggleAdvanced();
  void setShowAdvanced(bool show);

 private:
  // The earliest step whose results the form's values make stale (1 to 4),
  // or 10 when nothing changed.
  int firstStaleStep() const;
  // The number fields in form order, with their names and least values.
  std::vector<NumberField> numberFields() const;
  void writeValues();

  std::shared_ptr<Batch> batch_;
  bool showAdvanced_ = true;
  std::vector<QWidget*> advancedRows_;
};

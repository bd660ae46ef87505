/*
 * Builds the dialog's widgets in code, shows one BundleAdjustmentParameters record in them and
 * hands back an edited copy through parameters(). The constructor fills the widgets with
 * setParameters. When the caller says SRTM or other batches are not available, it forces those
 * options off. It wires each check box to updateEnabledParts, so the group under a box is enabled
 * only while that box is ticked, and it applies the advanced-options preference. On OK, accept
 * checks every number field with refuseBadNumberField against limits that mostly come from
 * optionLimit. Only when no field is refused does syncParameters copy every widget back into
 * parameters_ before the dialog closes.
 */
#include "dialogs/BundleAdjustmentDialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <iterator>

#include "controller/Globals.h"
#include "core/Configuration.h"
#include "core/OptionLimits.h"
#include "core/widgets/NumberFields.h"
#include "dialogs/FormParts.h"

void Ui_BundleAdjustmentDialog::setupUi(QDialog* dialog) {
  // All visible strings are looked up under the translation context "BundleAdjustmentDialog",
  // which is also the object name the dialog gets below.
  auto text = [](const char* source) { return QCoreApplication::translate("BundleAdjustmentDialog", source); };
  auto makeLabel = [&](QWidget* parent, const char* name, const char* source) {
    return named(new QLabel(text(source), parent), name);
  };
  auto number = [&](QWidget* parent, const char* name) { return named(new LineEditDouble(parent, 0), name); };
  auto check = [&](QWidget* parent, const char* name, const char* source) {
    return named(new QCheckBox(text(source), parent), name);
  };
  dialog->setObjectName(QStringLiteral("BundleAdjustmentDialog"));
  dialog->setWindowTitle(text("Bundle Adjustment"));
  auto* layout = new QVBoxLayout(dialog);

  groupBoxParameters = named(new QGroupBox(text("Parameters"), dialog), "groupBoxParameters");
  auto* parameters = new QGridLayout(groupBoxParameters);
  labelAdjustmentType = makeLabel(groupBoxParameters, "labelAdjustmentType", "Adjustment type:");
  comboBoxAdjustmentType = named(new QComboBox(groupBoxParameters), "comboBoxAdjustmentType");
  // The item order is the value stored: setParameters selects item calibrationModel and
  // syncParameters stores currentIndex back, so inserting or reordering items changes what a saved
  // model number means.
  comboBoxAdjustmentType->addItems({text("Metric - Keep camera focal length/distortion fixed"),
                                    text("Focal - Allow only camera focal length to vary"),
                                    text("Perspective - Allow focal length and principal point (p.p.) to vary"),
                                    text("Radial - Allow focal length, p.p., and radial distortion to vary"),
                                    text("Full - Allow focal length, p.p., radial and tangential distortion to vary")});
  labelInlierThreshold = makeLabel(groupBoxParameters, "labelInlierThreshold", "Inlier threshold (pixels):");
  lineEditInlierThreshold = number(groupBoxParameters, "lineEditInlierThreshold");
  labelRemovalThreshold = makeLabel(groupBoxParameters, "labelRemovalThreshold", "Removal threshold (pixels):");
  lineEditRemovalThreshold = number(groupBoxParameters, "lineEditRemovalThreshold");
  labelMaximumNumberOfIterations =
      makeLabel(groupBoxParameters, "labelMaximumNumberOfIterations", "Maximum number of iterations:");
  spinBoxMaximumNumberOfIterations = named(new QSpinBox(groupBoxParameters), "spinBoxMaximumNumberOfIterations");
  // Unlike the LineEditDouble fields, which are only checked at OK, the iteration count is held by
  // the spin box itself to the "sfm"/"iterations" option range.
  setSpinBoxRange(spinBoxMaximumNumberOfIterations, optionLimit("sfm", "iterations"));
  checkBoxUseGcps = check(groupBoxParameters, "checkBoxUseGcps", "Use Ground Control points (GCP's)");
  // This untitled box holds only the pull strength; updateEnabledParts enables it with
  // checkBoxUseGcps, and setShowAdvanced hides it while the tick box above stays visible.
  groupBoxGcp = named(new QGroupBox(groupBoxParameters), "groupBoxGcp");
  auto* gcp = new QGridLayout(groupBoxGcp);
  labelGcpPullStrength = makeLabel(groupBoxGcp, "labelGcpPullStrength", "GCP pull strength:");
  lineEditGcpPullStrength = number(groupBoxGcp, "lineEditGcpPullStrength");
  gcp->addWidget(labelGcpPullStrength, 0, 0);
  gcp->addWidget(lineEditGcpPullStrength, 0, 1);
  checkBoxUseGps = check(groupBoxParameters, "checkBoxUseGps", "Align scene to GPS");
  groupBoxGps = named(new QGroupBox(groupBoxParameters), "groupBoxGps");
  auto* gps = new QGridLayout(groupBoxGps);
  labelGpsInlierThreshold = makeLabel(groupBoxGps, "labelGpsInlierThreshold", "GPS inlier threshold:");
  lineEditGpsInlierThreshold = number(groupBoxGps, "lineEditGpsInlierThreshold");
  labelGpsHorizontalMultiplier =
      makeLabel(groupBoxGps, "labelGpsHorizontalMultiplier", "GPS position error multiplier Horizontal:");
  lineEditGpsPositionErrorMultiplierHorizontal = number(groupBoxGps, "lineEditGpsPositionErrorMultiplierHorizontal");
  labelGpsVerticalMultiplier =
      makeLabel(groupBoxGps, "labelGpsVerticalMultiplier", "GPS position error multiplier Vertical:");
  lineEditGpsPositionErrorMultiplierVertical = number(groupBoxGps, "lineEditGpsPositionErrorMultiplierVertical");
  gps->addWidget(labelGpsInlierThreshold, 0, 0);
  gps->addWidget(lineEditGpsInlierThreshold, 0, 1);
  gps->addWidget(labelGpsHorizontalMultiplier, 1, 0);
  gps->addWidget(lineEditGpsPositionErrorMultiplierHorizontal, 1, 1);
  gps->addWidget(labelGpsVerticalMultiplier, 2, 0);
  gps->addWidget(lineEditGpsPositionErrorMultiplierVertical, 2, 1);
  parameters->addWidget(labelAdjustmentType, 0, 0);
  parameters->addWidget(comboBoxAdjustmentType, 0, 1);
  parameters->addWidget(labelInlierThreshold, 1, 0);
  parameters->addWidget(lineEditInlierThreshold, 1, 1);
  parameters->addWidget(labelRemovalThreshold, 2, 0);
  parameters->addWidget(lineEditRemovalThreshold, 2, 1);
  parameters->addWidget(labelMaximumNumberOfIterations, 3, 0);
  parameters->addWidget(spinBoxMaximumNumberOfIterations, 3, 1);
  // Each check box and the group box under it span both columns, so the label/field pairs inside a
  // group line up on their own grid rather than with the outer one.
  parameters->addWidget(checkBoxUseGcps, 4, 0, 1, 2);
  parameters->addWidget(groupBoxGcp, 5, 0, 1, 2);
  parameters->addWidget(checkBoxUseGps, 6, 0, 1, 2);
  parameters->addWidget(groupBoxGps, 7, 0, 1, 2);
  layout->addWidget(groupBoxParameters);

  groupBoxAdvanced = named(new QGroupBox(text("Advanced"), dialog), "groupBoxAdvanced");
  auto* advanced = new QGridLayout(groupBoxAdvanced);
  checkBoxJiggleCamerasAndFeatures =
      check(groupBoxAdvanced, "checkBoxJiggleCamerasAndFeatures",
            "Jiggle camera and features prior to bundle adjustment (to help avoid being stuck in a local minima)");
  groupBoxJiggleAmount = named(new QGroupBox(groupBoxAdvanced), "groupBoxJiggleAmount");
  auto* jiggle = new QGridLayout(groupBoxJiggleAmount);
  labelCameraPositionJiggleAmount =
      makeLabel(groupBoxJiggleAmount, "labelCameraPositionJiggleAmount", "Jiggle camera positions (meters):");
  lineEditCameraPositionJiggleAmount = number(groupBoxJiggleAmount, "lineEditCameraPositionJiggleAmount");
  labelFeaturePositionJiggleAmount =
      makeLabel(groupBoxJiggleAmount, "labelFeaturePositionJiggleAmount", "Jiggle feature positions (meters):");
  lineEditFeaturePositionJiggleAmount = number(groupBoxJiggleAmount, "lineEditFeaturePositionJiggleAmount");
  jiggle->addWidget(labelCameraPositionJiggleAmount, 0, 0);
  jiggle->addWidget(lineEditCameraPositionJiggleAmount, 0, 1);
  jiggle->addWidget(labelFeaturePositionJiggleAmount, 1, 0);
  jiggle->addWidget(lineEditFeaturePositionJiggleAmount, 1, 1);
  auto* views = new QHBoxLayout;
  labelMinTiePoints = makeLabel(groupBoxAdvanced, "labelMinTiePoints", "Use only feature (tie) points with at least");
  spinBoxMinTiePoints = named(new QSpinBox(groupBoxAdvanced), "spinBoxMinTiePoints");
  // A tie point must be seen in at least two views; QSpinBox clamps a smaller value from the
  // record up to 2, and syncParameters then stores the clamped value.
  spinBoxMinTiePoints->setMinimum(2);
  label_3 = makeLabel(groupBoxAdvanced, "label_3", "views");
  views->addWidget(labelMinTiePoints);
  views->addWidget(spinBoxMinTiePoints);
  views->addWidget(label_3);
  // The constructor disables this box when no SRTM data is available, so groupBoxSRTM then stays
  // disabled too.
  checkBoxUseSRTM = check(groupBoxAdvanced, "checkBoxUseSRTM", "Use SRTM data to align height");
  groupBoxSRTM = named(new QGroupBox(groupBoxAdvanced), "groupBoxSRTM");
  auto* srtm = new QGridLayout(groupBoxSRTM);
  labelSTRMPullStrength = makeLabel(groupBoxSRTM, "labelSTRMPullStrength", "SRTM pull strength:");
  lineEditSRTMPullStrength = number(groupBoxSRTM, "lineEditSRTMPullStrength");
  srtm->addWidget(labelSTRMPullStrength, 0, 0);
  srtm->addWidget(lineEditSRTMPullStrength, 0, 1);
  checkBoxJoinToOverlappingBatches = check(groupBoxAdvanced, "checkBoxJoinToOverlappingBatches",
                                           "Join to features from other batches (that share some photos)");
  groupBoxJoinToOverlappingBatches = named(new QGroupBox(groupBoxAdvanced), "groupBoxJoinToOverlappingBatches");
  auto* join = new QGridLayout(groupBoxJoinToOverlappingBatches);
  labelJoinControlPointScale =
      makeLabel(groupBoxJoinToOverlappingBatches, "labelJoinControlPointScale", "Join control point scale:");
  lineEditJoinControlPointScale = number(groupBoxJoinToOverlappingBatches, "lineEditJoinControlPointScale");
  join->addWidget(labelJoinControlPointScale, 0, 0);
  join->addWidget(lineEditJoinControlPointScale, 0, 1);
  advanced->addWidget(checkBoxJiggleCamerasAndFeatures, 0, 0);
  advanced->addWidget(groupBoxJiggleAmount, 1, 0);
  advanced->addLayout(views, 2, 0);
  advanced->addWidget(checkBoxUseSRTM, 3, 0);
  advanced->addWidget(groupBoxSRTM, 4, 0);
  advanced->addWidget(checkBoxJoinToOverlappingBatches, 5, 0);
  advanced->addWidget(groupBoxJoinToOverlappingBatches, 6, 0);
  layout->addWidget(groupBoxAdvanced);

  auto* buttons = new QHBoxLayout;
  pushButtonResetToDefaults = named(new QPushButton(text("Reset to Defaults"), dialog), "pushButtonResetToDefaults");
  pushButtonToggleAdvanced = named(new QPushButton(text("Toggle Advanced"), dialog), "pushButtonToggleAdvanced");
  buttons->addWidget(pushButtonResetToDefaults);
  buttons->addStretch(1);
  buttons->addWidget(pushButtonToggleAdvanced);
  layout->addLayout(buttons);
  // The stretch before the OK/Cancel row keeps those buttons at the bottom when the dialog is
  // taller than its contents.
  layout->addStretch(1);
  buttonBox = makeOkCancelButtons(dialog);
  layout->addWidget(buttonBox);

  labelAdjustmentType->setBuddy(comboBoxAdjustmentType);
  labelInlierThreshold->setBuddy(lineEditInlierThreshold);
  labelGcpPullStrength->setBuddy(lineEditGcpPullStrength);
  labelGpsInlierThreshold->setBuddy(lineEditGpsInlierThreshold);
  labelGpsHorizontalMultiplier->setBuddy(lineEditGpsPositionErrorMultiplierHorizontal);
  labelGpsVerticalMultiplier->setBuddy(lineEditGpsPositionErrorMultiplierVertical);
  labelCameraPositionJiggleAmount->setBuddy(lineEditCameraPositionJiggleAmount);
  labelFeaturePositionJiggleAmount->setBuddy(lineEditFeaturePositionJiggleAmount);
  labelMinTiePoints->setBuddy(spinBoxMinTiePoints);
  // Widgets are chained in this order for Tab; pairs are linked one after the other, so each
  // widget hands focus to the next entry.
  QWidget* tabOrder[] = {comboBoxAdjustmentType,
                         lineEditInlierThreshold,
                         checkBoxUseGcps,
                         lineEditGcpPullStrength,
                         checkBoxUseGps,
                         lineEditGpsInlierThreshold,
                         lineEditGpsPositionErrorMultiplierHorizontal,
                         lineEditGpsPositionErrorMultiplierVertical,
                         checkBoxJiggleCamerasAndFeatures,
                         lineEditCameraPositionJiggleAmount,
                         lineEditFeaturePositionJiggleAmount,
                         spinBoxMinTiePoints,
                         buttonBox};
  // Starting at 1 links entry i-1 to entry i: the 13 entries give 12 setTabOrder calls, from the
  // combo box through to the button box.
  for (size_t i = 1; i < std::size(tabOrder); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

BundleAdjustmentDialog::BundleAdjustmentDialog(QWidget* parent, const BundleAdjustmentParameters* parameters,
                                               bool srtmAvailable, bool otherBatchesOpen)
    : QDialog(parent) {
  setupUi(this);
  // Remembered before any edit so that resetToDefaults rebuilds defaults with the GCP choice the
  // dialog opened with; without a record this is false.
  useGcpAtOpening_ = parameters ? parameters->useGcp : false;
  // A null record shows a default-constructed BundleAdjustmentParameters.
  setParameters(parameters ? *parameters : BundleAdjustmentParameters());
  // The stored copy and the box are both forced off and the box is disabled; since syncParameters
  // reads the box, useSrtm stays false whatever the record said.
  if (!srtmAvailable) {
    parameters_.useSrtm = false;
    checkBoxUseSRTM->setChecked(false);
    checkBoxUseSRTM->setEnabled(false);
  }
  // Same as for SRTM: with no other batches open, joining is switched off in the copy and cannot
  // be ticked.
  if (!otherBatchesOpen) {
    parameters_.joinBatches = false;
    checkBoxJoinToOverlappingBatches->setChecked(false);
    checkBoxJoinToOverlappingBatches->setEnabled(false);
  }
  // Connected only after the widgets are filled, so the filling fires no slot; the call to
  // updateEnabledParts below brings every group into line once.
  for (QCheckBox* box : {checkBoxUseGcps, checkBoxUseGps, checkBoxJiggleCamerasAndFeatures, checkBoxUseSRTM,
                         checkBoxJoinToOverlappingBatches})
    connect(box, &QCheckBox::stateChanged, this, &BundleAdjustmentDialog::updateEnabledParts);
  connect(pushButtonResetToDefaults, &QPushButton::clicked, this, &BundleAdjustmentDialog::resetToDefaults);
  connect(pushButtonToggleAdvanced, &QPushButton::clicked, this, &BundleAdjustmentDialog::toggleAdvanced);
  // A fixed-size constraint makes the dialog shrink and grow to its contents when setShowAdvanced
  // hides or shows rows.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  updateEnabledParts();
  setShowAdvanced(getGlobals()->showAdvancedOptions);
}

// The whole record is kept first, so any member without a widget keeps the value given here;
// syncParameters later overwrites only the widget-backed members.
void BundleAdjustmentDialog::setParameters(const BundleAdjustmentParameters& parameters) {
  parameters_ = parameters;
  comboBoxAdjustmentType->setCurrentIndex(parameters.calibrationModel);
  lineEditInlierThreshold->setValue(parameters.inlierThresholdPx);
  lineEditRemovalThreshold->setValue(parameters.removalThresholdPx);
  // QSpinBox clamps a value outside the range set in setupUi, so an out-of-range iteration count
  // shows (and is later stored) as the nearest limit.
  spinBoxMaximumNumberOfIterations->setValue(parameters.iterations);
  checkBoxUseGcps->setChecked(parameters.useGcp);
  lineEditGcpPullStrength->setValue(parameters.gcpPullWeight);
  checkBoxUseGps->setChecked(parameters.useGps);
  lineEditGpsInlierThreshold->setValue(parameters.gpsInlierThresholdM);
  lineEditGpsPositionErrorMultiplierHorizontal->setValue(parameters.gpsErrorMultiplierHorizontal);
  lineEditGpsPositionErrorMultiplierVertical->setValue(parameters.gpsErrorMultiplierVertical);
  checkBoxJiggleCamerasAndFeatures->setChecked(parameters.jiggle);
  lineEditCameraPositionJiggleAmount->setValue(parameters.cameraJiggleM);
  lineEditFeaturePositionJiggleAmount->setValue(parameters.tiePointJiggleM);
  spinBoxMinTiePoints->setValue(parameters.minViews);
  checkBoxUseSRTM->setChecked(parameters.useSrtm);
  lineEditSRTMPullStrength->setValue(parameters.srtmPullStrength);
  checkBoxJoinToOverlappingBatches->setChecked(parameters.joinBatches);
  lineEditJoinControlPointScale->setValue(parameters.joinControlPointScale);
}

// Reads every widget, including those in disabled or hidden groups; accept calls it only after all
// number fields pass, so parameters_ never holds a refused value.
void BundleAdjustmentDialog::syncParameters() {
  parameters_.calibrationModel = comboBoxAdjustmentType->currentIndex();
  parameters_.inlierThresholdPx = lineEditInlierThreshold->getValue();
  parameters_.removalThresholdPx = lineEditRemovalThreshold->getValue();
  parameters_.iterations = spinBoxMaximumNumberOfIterations->value();
  parameters_.useGcp = checkBoxUseGcps->isChecked();
  parameters_.gcpPullWeight = lineEditGcpPullStrength->getValue();
  parameters_.useGps = checkBoxUseGps->isChecked();
  parameters_.gpsInlierThresholdM = lineEditGpsInlierThreshold->getValue();
  parameters_.gpsErrorMultiplierHorizontal = lineEditGpsPositionErrorMultiplierHorizontal->getValue();
  parameters_.gpsErrorMultiplierVertical = lineEditGpsPositionErrorMultiplierVertical->getValue();
  parameters_.jiggle = checkBoxJiggleCamerasAndFeatures->isChecked();
  parameters_.cameraJiggleM = lineEditCameraPositionJiggleAmount->getValue();
  parameters_.tiePointJiggleM = lineEditFeaturePositionJiggleAmount->getValue();
  parameters_.minViews = spinBoxMinTiePoints->value();
  parameters_.useSrtm = checkBoxUseSRTM->isChecked();
  parameters_.srtmPullStrength = lineEditSRTMPullStrength->getValue();
  parameters_.joinBatches = checkBoxJoinToOverlappingBatches->isChecked();
  parameters_.joinControlPointScale = lineEditJoinControlPointScale->getValue();
}

// Each group is enabled exactly while its box is ticked; a box that the constructor disabled and
// unticked keeps its group disabled as well.
void BundleAdjustmentDialog::updateEnabledParts() {
  groupBoxGcp->setEnabled(checkBoxUseGcps->isChecked());
  groupBoxGps->setEnabled(checkBoxUseGps->isChecked());
  groupBoxJiggleAmount->setEnabled(checkBoxJiggleCamerasAndFeatures->isChecked());
  groupBoxSRTM->setEnabled(checkBoxUseSRTM->isChecked());
  groupBoxJoinToOverlappingBatches->setEnabled(checkBoxJoinToOverlappingBatches->isChecked());
}

// Most least values are the option ranges from OptionLimits.h. The two jiggle fields use
// atLeast(0), so 0 passes for them, while a negative value is refused.
std::vector<NumberField> BundleAdjustmentDialog::numberFields() const {
  // The options' own ranges (OptionLimits.h), so that what the dialog stores
  // the project file keeps; the jiggle amounts are no options.
  return {
      {lineEditInlierThreshold, fieldNameOf(labelInlierThreshold), optionLimit("sfm", "inlier_threshold")},
      {lineEditRemovalThreshold, fieldNameOf(labelRemovalThreshold), optionLimit("sfm", "removal_threshold")},
      {lineEditGcpPullStrength, fieldNameOf(labelGcpPullStrength), optionLimit("sfm", "gcp_pull_weight")},
      {lineEditGpsInlierThreshold, fieldNameOf(labelGpsInlierThreshold), optionLimit("sfm", "gpsInlierThreshold")},
      {lineEditGpsPositionErrorMultiplierHorizontal, fieldNameOf(labelGpsHorizontalMultiplier),
       optionLimit("sfm", "gpsErrorMultiplierHorizontal")},
      {lineEditGpsPositionErrorMultiplierVertical, fieldNameOf(labelGpsVerticalMultiplier),
       optionLimit("sfm", "gpsErrorMultiplierVertical")},
      {lineEditCameraPositionJiggleAmount, fieldNameOf(labelCameraPositionJiggleAmount), NumberLimit::atLeast(0)},
      {lineEditFeaturePositionJiggleAmount, fieldNameOf(labelFeaturePositionJiggleAmount), NumberLimit::atLeast(0)},
      {lineEditSRTMPullStrength, fieldNameOf(labelSTRMPullStrength), optionLimit("sfm", "srtmPullStrength")},
      {lineEditJoinControlPointScale, fieldNameOf(labelJoinControlPointScale), optionLimit("sfm", "joinControlPointScale")},
  };
}

void BundleAdjustmentDialog::accept() {
  // Every field is stored, also those of a part switched off, so every one is
  // checked; a refused one in a hidden row makes the advanced rows show.
  if (QLineEdit* refused = refuseBadNumberField(windowTitle(), numberFields())) {
    // isVisibleTo is false for a field in a hidden row (the GCP, GPS or advanced groups), and a
    // hidden widget cannot take focus, so the advanced rows are shown first.
    if (!refused->isVisibleTo(this)) setShowAdvanced(true);
    refused->setFocus();
    return;
  }
  // Copying only after validation means a refused OK leaves parameters_ exactly as it was.
  syncParameters();
  QDialog::accept();
}

// A default-constructed Configuration supplies the default option values. setParameters replaces
// the whole copy, and the ticks it sets fire stateChanged, which brings the enabled groups into
// line.
void BundleAdjustmentDialog::resetToDefaults() {
  BundleAdjustmentParameters defaults;
  defaults.initFromConfiguration(Configuration(), useGcpAtOpening_);
  setParameters(defaults);
}

void BundleAdjustmentDialog::toggleAdvanced() { setShowAdvanced(!showAdvanced_); }

void BundleAdjustmentDialog::setShowAdvanced(bool show) {
  showAdvanced_ = show;
  // Only the calibration-model row, the GCP and GPS value groups and the advanced box hide; the
  // fields keep their values and are still validated and stored while hidden.
  for (QWidget* row : {static_cast<QWidget*>(labelAdjustmentType), static_cast<QWidget*>(comboBoxAdjustmentType),
                       static_cast<QWidget*>(groupBoxGcp), static_cast<QWidget*>(groupBoxGps),
                       static_cast<QWidget*>(groupBoxAdvanced)})
    row->setVisible(show);
  // Replaces the "Toggle Advanced" text from setupUi; since the constructor always calls this, the
  // button starts out saying what a click will do.
  pushButtonToggleAdvanced->setText(show ? QStringLiteral("Hide Advanced") : QStringLiteral("Show Advanced"));
}

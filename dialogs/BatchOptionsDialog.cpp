/*
 * Builds and runs the processing-options dialog for a shared Batch. setupUi lays the widgets out
 * by hand inside a scrolling Processing tab, and the constructor loads the batch's Configuration
 * into them. On accept, the typed numbers are checked first; then the earliest processing step the
 * edits make stale is found, the batch is asked to drop processing from that step, and only if it
 * agrees are the widgets written back into the batch's options. The advanced rows are shown or
 * hidden together, starting from a global setting, and each change re-fits the scroll area's
 * height to the screen. Reset to defaults only reloads the widgets from a default Configuration.
 */
#include "dialogs/BatchOptionsDialog.h"

#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/Configuration.h"
#include "core/Log.h"
#include "core/OptionLimits.h"
#include "core/widgets/LineEditDouble.h"
#include "core/widgets/NumberFields.h"
#include "dialogs/FormParts.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The translation context is fixed as "BatchOptionsDialog", the same as the dialog's object name.
QString optionsText(const char* source) { return QCoreApplication::translate("BatchOptionsDialog", source); }

// The same translated text is used both as the tooltip and as the What's This help.
void setHelp(QWidget* widget, const char* text) {
  widget->setToolTip(optionsText(text));
  widget->setWhatsThis(optionsText(text));
}

// A typed value v differs from the stored s when it lies outside s +- |s * 1e-7|.
bool differs(double typed, double stored) {
  // Worked example: stored 2.0 gives a tolerance of 2e-7, so 2.0000001 counts as unchanged and
  // 2.000001 counts as changed. When the stored value is 0 the tolerance is 0, so any value other
  // than 0 differs.
  const double tolerance = std::fabs(stored * 1e-7);
  return typed < stored - tolerance || typed > stored + tolerance;
}

// Any model other than Metric counts as varying; writeValues writes a checked box back as Radial.
bool intrinsicsVary(const Configuration& options) {
  return options.calibration.main_model != CalibrationOptions::Metric;
}

// Asks to be as tall as the rows it shows (and as wide, with the scroll bar
// once the maximum height cuts them), so that the dialog's fixed-size layout
// still follows the rows shown or hidden.
class RowsScrollArea final : public QScrollArea {
 public:
  // With widgetResizable on, the rows widget follows the area's width, and since the horizontal
  // bar is always off, the width has to come from sizeHint.
  explicit RowsScrollArea(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  // Worked example: the rows hint is 300x900 and there is no frame. With a maximum height of 600,
  // the width grows by the vertical bar's width; the height stays at 900 and the layout clamps it
  // to 600.
  QSize sizeHint() const override {
    if (!widget()) return QScrollArea::sizeHint();
    const int frame = 2 * frameWidth();
    QSize hint = widget()->sizeHint() + QSize(frame, frame);
    if (hint.height() > maximumHeight()) hint.rwidth() += verticalScrollBar()->sizeHint().width();
    return hint;
  }
  // The width never drops below the hint, so the fixed-size dialog can't cut the rows
  // horizontally; only the height may shrink, down to the base minimum.
  QSize minimumSizeHint() const override { return QSize(sizeHint().width(), QScrollArea::minimumSizeHint().height()); }

 protected:
  // The rows' layout reports a new size to the viewport, whose parent (this)
  // is in no layout of its own: pass it on to the dialog's layout.
  bool viewportEvent(QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::viewportEvent(event);
  }
};

}  // namespace

// The SetFixedSize constraint makes the dialog take its layout's size hint, which is why
// RowsScrollArea has to report the rows' real height.
void Ui_BatchOptionsDialog::setupUi(QDialog* dialog) {
  dialog->setObjectName(QStringLiteral("BatchOptionsDialog"));
  dialog->setWindowTitle(optionsText("Batch Options"));
  auto* layout = new QVBoxLayout(dialog);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  tabWidget = named(new QTabWidget(dialog), "tabWidget");
  tabWidget->setFocusPolicy(Qt::TabFocus);
  tabProcessing = named(new QWidget(), "tabProcessing");
  tabWidget->addTab(tabProcessing, optionsText("Processing"));
  auto* page = new QVBoxLayout(tabProcessing);
  // The scroll area holds only the option groups; the Reset and Advanced buttons are added to the
  // page below it (see the end of this method), so they stay in view while the rows scroll.
  scrollAreaProcessing = named(new RowsScrollArea(tabProcessing), "scrollAreaProcessing");
  auto* rows = named(new QWidget(), "scrollAreaProcessingContents");
  auto* tab = new QVBoxLayout(rows);
  tab->setContentsMargins(0, 0, 0, 0);

  groupBoxFeatureDetection = named(new QGroupBox(optionsText("Feature detection"), tabProcessing),
                                   "groupBoxFeatureDetection");
  auto* detection = new QGridLayout(groupBoxFeatureDetection);
  checkBoxToneMapping = named(new QCheckBox(optionsText("Use tone mapping"), groupBoxFeatureDetection),
                              "checkBoxToneMapping");
  labelMaxFeatures = named(new QLabel(optionsText("Maximum features to use per photo:"), groupBoxFeatureDetection),
                           "labelMaxFeatures");
  spinBoxMaxFeatures = named(new QSpinBox(groupBoxFeatureDetection), "spinBoxMaxFeatures");
  spinBoxMaxFeatures->setMinimumWidth(80);
  // Every number box takes its range from the options' table
  // (OptionLimits.h), so that what it accepts the project file keeps: at
  // least one feature per photo, 0 would leave every photo without any.
  setSpinBoxRange(spinBoxMaxFeatures, optionLimit("feature", "max_num_feature_points"));
  label_6 = named(new QLabel(optionsText("Preferred feature size range:"), groupBoxFeatureDetection), "label_6");
  lineEditMinFeatureSize = named(new LineEditDouble(groupBoxFeatureDetection), "lineEditMinFeatureSize");
  label_7 = named(new QLabel(optionsText("to"), groupBoxFeatureDetection), "label_7");
  lineEditMaxFeatureSize = named(new LineEditDouble(groupBoxFeatureDetection), "lineEditMaxFeatureSize");
  labelFeatureThreshold = named(new QLabel(optionsText("Feature threshold:"), groupBoxFeatureDetection),
                                "labelFeatureThreshold");
  lineEditFeatureThreshold = named(new LineEditDouble(groupBoxFeatureDetection), "lineEditFeatureThreshold");
  // The tone-mapping box spans all four columns. Row 2 puts the from and to size fields in columns
  // 1 and 3, with the "to" label between them.
  detection->addWidget(checkBoxToneMapping, 0, 0, 1, 4);
  detection->addWidget(labelMaxFeatures, 1, 0);
  detection->addWidget(spinBoxMaxFeatures, 1, 1);
  detection->addWidget(label_6, 2, 0);
  detection->addWidget(lineEditMinFeatureSize, 2, 1);
  detection->addWidget(label_7, 2, 2);
  detection->addWidget(lineEditMaxFeatureSize, 2, 3);
  detection->addWidget(labelFeatureThreshold, 3, 0);
  detection->addWidget(lineEditFeatureThreshold, 3, 1);
  tab->addWidget(groupBoxFeatureDetection);

  groupBoxFeatureMatching = named(new QGroupBox(optionsText("Feature matching"), tabProcessing),
                                  "groupBoxFeatureMatching");
  auto* matching = new QGridLayout(groupBoxFeatureMatching);
  labelGpsMatchingRadius = named(new QLabel(optionsText("GPS matching radius (meters):"), groupBoxFeatureMatching),
                                 "labelGpsMatchingRadius");
  doubleSpinBoxGpsMatchingRadius = named(new QDoubleSpinBox(groupBoxFeatureMatching), "doubleSpinBoxGpsMatchingRadius");
  doubleSpinBoxGpsMatchingRadius->setMinimumSize(80, 20);
  doubleSpinBoxGpsMatchingRadius->setDecimals(1);
  setSpinBoxRange(doubleSpinBoxGpsMatchingRadius, optionLimit("matcher", "distance"));
  labelSimilarityThreshold = named(new QLabel(optionsText("Similarity threshold:"), groupBoxFeatureMatching),
                                   "labelSimilarityThreshold");
  lineEditSimilarityThreshold = named(new LineEditDouble(groupBoxFeatureMatching), "lineEditSimilarityThreshold");
  matching->addWidget(labelGpsMatchingRadius, 0, 0);
  matching->addWidget(doubleSpinBoxGpsMatchingRadius, 0, 1);
  matching->addWidget(labelSimilarityThreshold, 1, 0);
  matching->addWidget(lineEditSimilarityThreshold, 1, 1);
  tab->addWidget(groupBoxFeatureMatching);

  groupBoxSfm = named(new QGroupBox(optionsText("Structure from motion"), tabProcessing), "groupBoxSfm");
  auto* sfm = new QGridLayout(groupBoxSfm);
  checkBoxIntrinsicsCanVary = named(new QCheckBox(optionsText("Allow camera intrinsics to vary"), groupBoxSfm),
                                    "checkBoxIntrinsicsCanVary");
  checkBoxProcessSelectedImagesOnly = named(new QCheckBox(optionsText("Use selected photos only"), groupBoxSfm),
                                            "checkBoxProcessSelectedImagesOnly");
  labelInitialPairIndex = named(new QLabel(optionsText("Initial pair index:"), groupBoxSfm), "labelInitialPairIndex");
  spinBoxInitialPairIndex = named(new QSpinBox(groupBoxSfm), "spinBoxInitialPairIndex");
  spinBoxInitialPairIndex->setMinimumSize(80, 20);
  setSpinBoxRange(spinBoxInitialPairIndex, optionLimit("sfm", "init_pair_index"));
  labelRansacIterations = named(new QLabel(optionsText("RANSAC iterations:"), groupBoxSfm), "labelRansacIterations");
  spinBoxRansacIterations = named(new QSpinBox(groupBoxSfm), "spinBoxRansacIterations");
  spinBoxRansacIterations->setMinimumWidth(80);
  setSpinBoxRange(spinBoxRansacIterations, optionLimit("sfm", "num_ransac_iterations"));
  labelInlierThreshold = named(new QLabel(optionsText("Inlier threshold (pixels):"), groupBoxSfm),
                               "labelInlierThreshold");
  lineEditInlierThreshold = named(new LineEditDouble(groupBoxSfm), "lineEditInlierThreshold");
  labelMinimumTiePointAngle = named(new QLabel(optionsText("Minimum tie-point angle (degrees):"), groupBoxSfm),
                                    "labelMinimumTiePointAngle");
  lineEditMinimumTiePointAngle = named(new LineEditDouble(groupBoxSfm), "lineEditMinimumTiePointAngle");
  label_8 = named(new QLabel(optionsText("Minimum inlier matches:"), groupBoxSfm), "label_8");
  spinBoxMinimumInlierMatches = named(new QSpinBox(groupBoxSfm), "spinBoxMinimumInlierMatches");
  setSpinBoxRange(spinBoxMinimumInlierMatches, optionLimit("sfm", "min_inliers"));
  checkBoxGpsCurvatureReduction = named(new QCheckBox(optionsText("Align to GPS"), groupBoxSfm),
                                        "checkBoxGpsCurvatureReduction");
  // This group has no title and sits inside the structure-from-motion group; update() enables or
  // disables its three line edits from the Align to GPS box.
  groupBoxGps = named(new QGroupBox(groupBoxSfm), "groupBoxGps");
  auto* gps = new QGridLayout(groupBoxGps);
  label_3 = named(new QLabel(optionsText("GPS inlier threshold (meters):"), groupBoxGps), "label_3");
  lineEditGpsInlierThreshold = named(new LineEditDouble(groupBoxGps), "lineEditGpsInlierThreshold");
  label = named(new QLabel(optionsText("GPS position error multiplier Horizontal:"), groupBoxGps), "label");
  lineEditGpsPositionErrorMultiplierHorizontal =
      named(new LineEditDouble(groupBoxGps), "lineEditGpsPositionErrorMultiplierHorizontal");
  label_2 = named(new QLabel(optionsText("GPS position error multiplier Vertical:"), groupBoxGps), "label_2");
  lineEditGpsPositionErrorMultiplierVertical =
      named(new LineEditDouble(groupBoxGps), "lineEditGpsPositionErrorMultiplierVertical");
  label_4 = named(new QLabel(optionsText("(Smaller GPS multiplier values will pull the scene harder to those positions)"),
                             groupBoxGps),
                  "label_4");
  gps->addWidget(label_3, 0, 0);
  gps->addWidget(lineEditGpsInlierThreshold, 0, 1);
  gps->addWidget(label, 1, 0);
  gps->addWidget(lineEditGpsPositionErrorMultiplierHorizontal, 1, 1);
  gps->addWidget(label_2, 2, 0);
  gps->addWidget(lineEditGpsPositionErrorMultiplierVertical, 2, 1);
  gps->addWidget(label_4, 3, 0, 1, 2);
  labelGcpStrength = named(new QLabel(optionsText("Ground Control Point pull strength:"), groupBoxSfm),
                           "labelGcpStrength");
  doubleSpinBoxGcpStrength = named(new QDoubleSpinBox(groupBoxSfm), "doubleSpinBoxGcpStrength");
  doubleSpinBoxGcpStrength->setMinimumHeight(20);
  doubleSpinBoxGcpStrength->setDecimals(2);
  setSpinBoxRange(doubleSpinBoxGcpStrength, optionLimit("sfm", "gcp_pull_weight"));
  label_5 = named(new QLabel(optionsText("(Smaller GCP pull strength values will pull the scene harder to those positions)"),
                             groupBoxSfm),
                  "label_5");
  checkBoxDoFinalBundles = named(new QCheckBox(optionsText("Do a longer bundle adjustment at the finish"), groupBoxSfm),
                                 "checkBoxDoFinalBundles");
  // Each row is numbered as it is placed, so rows can be reordered or added without renumbering
  // the rest.
  int row = 0;
  sfm->addWidget(checkBoxIntrinsicsCanVary, row++, 0, 1, 2);
  sfm->addWidget(checkBoxProcessSelectedImagesOnly, row++, 0, 1, 2);
  // Each pair becomes one grid row, with the label in column 0 and the editor in column 1.
  const std::pair<QLabel*, QWidget*> pairs[] = {{labelInitialPairIndex, spinBoxInitialPairIndex},
                                                {labelRansacIterations, spinBoxRansacIterations},
                                                {labelInlierThreshold, lineEditInlierThreshold},
                                                {labelMinimumTiePointAngle, lineEditMinimumTiePointAngle},
                                                {label_8, spinBoxMinimumInlierMatches}};
  for (const auto& [rowLabel, editor] : pairs) {
    sfm->addWidget(rowLabel, row, 0);
    sfm->addWidget(editor, row++, 1);
  }
  sfm->addWidget(checkBoxGpsCurvatureReduction, row++, 0, 1, 2);
  sfm->addWidget(groupBoxGps, row++, 0, 1, 2);
  sfm->addWidget(labelGcpStrength, row, 0);
  sfm->addWidget(doubleSpinBoxGcpStrength, row++, 1);
  sfm->addWidget(label_5, row++, 0, 1, 2);
  sfm->addWidget(checkBoxDoFinalBundles, row++, 0, 1, 2);
  tab->addWidget(groupBoxSfm);

  auto* buttons = new QHBoxLayout();
  pushButtonResetToDefaults = named(new QPushButton(optionsText("Reset To Defaults"), tabProcessing),
                                    "pushButtonResetToDefaults");
  pushButtonToggleAdvancedOptions = named(new QPushButton(optionsText("Hide Advanced"), tabProcessing),
                                          "pushButtonToggleAdvancedOptions");
  buttons->addWidget(pushButtonResetToDefaults);
  buttons->addStretch();
  buttons->addWidget(pushButtonToggleAdvancedOptions);
  // The trailing stretch keeps the groups at the top when the area is taller than its rows.
  tab->addStretch();
  // The rows widget is put into the scroll area only after all of its groups have been added.
  scrollAreaProcessing->setWidget(rows);
  page->addWidget(scrollAreaProcessing);
  page->addLayout(buttons);

  layout->addWidget(tabWidget);
  buttonBox = makeOkCancelButtons(dialog);
  layout->addWidget(buttonBox);
  // Return accepts wherever the focus is: the tab's own buttons never take
  // the default, not even after a click gave them the focus.
  pushButtonResetToDefaults->setAutoDefault(false);
  pushButtonToggleAdvancedOptions->setAutoDefault(false);
  buttonBox->button(QDialogButtonBox::Ok)->setDefault(true);

  setHelp(labelMaxFeatures, "If your photos have poor overlap, you may need to increase the number features used");
  setHelp(label_6, "If you have noisy photos (e.g. from a high ISO). You can increase the lower range");
  setHelp(labelGpsMatchingRadius,
          "Photos will only be matched with other photos within this radius.\n"
          "Ensure this is large enough to cover your any photos which share content.");
  setHelp(checkBoxGpsCurvatureReduction,
          "The GPS values will be used (as well as the photo consistancy) to refine the camera positions");
  setHelp(labelRansacIterations, "The number of point combinations to try when first maching a new photo");
  setHelp(labelInlierThreshold,
          "Tie points which reproject into an image with an error greater than this will be treated as outliers "
          "(and get weighted less)");
  setHelp(label, "Override the GPS precision by multiplying it by this");
  setHelp(label_2, "Override the GPS precision by multiplying it by this");
  setHelp(label_3,
          "GPS values futher than this (from the refined camera position) will be treaded as outliers (and weighted "
          "less)");
  setHelp(checkBoxIntrinsicsCanVary, "Uncheck this only if you know the camera intrinsics are already accurate.");
  setHelp(checkBoxProcessSelectedImagesOnly, "Find only camera pose's for selected photos");
  setHelp(label_8, "The minimum number of features that much be matched to join a photo into the scene");
  setHelp(spinBoxMinimumInlierMatches, "The minimum number of features that much be matched to join a photo into the scene");

  // A buddy links a label to the editor it names.
  labelMaxFeatures->setBuddy(spinBoxMaxFeatures);
  labelGpsMatchingRadius->setBuddy(doubleSpinBoxGpsMatchingRadius);
  labelInitialPairIndex->setBuddy(spinBoxInitialPairIndex);
  labelGcpStrength->setBuddy(doubleSpinBoxGcpStrength);
  labelRansacIterations->setBuddy(spinBoxRansacIterations);
  labelInlierThreshold->setBuddy(lineEditInlierThreshold);
  // Tab order runs through these widgets only, ending at the tab bar; the widgets not listed keep
  // Qt's default order.
  QWidget* order[] = {checkBoxToneMapping, spinBoxMaxFeatures, doubleSpinBoxGpsMatchingRadius,
                      spinBoxInitialPairIndex, spinBoxRansacIterations, checkBoxGpsCurvatureReduction,
                      doubleSpinBoxGcpStrength, buttonBox, tabWidget};
  // Chains each widget to the next one, so nine entries make eight links.
  for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// The batch is shared with the caller; its options are read and written in place, with no copy
// kept.
BatchOptionsDialog::BatchOptionsDialog(QWidget* parent, std::shared_ptr<Batch> batch)
    : QDialog(parent), batch_(std::move(batch)) {
  setupUi(this);
  // Everything listed here is shown or hidden as a set. The GPS matching radius, the intrinsics
  // and selected-photos boxes, and the buttons are not listed, so they always stay in view.
  advancedRows_ = {groupBoxFeatureDetection,
                   labelSimilarityThreshold,
                   lineEditSimilarityThreshold,
                   labelInitialPairIndex,
                   spinBoxInitialPairIndex,
                   labelRansacIterations,
                   spinBoxRansacIterations,
                   labelInlierThreshold,
                   lineEditInlierThreshold,
                   labelMinimumTiePointAngle,
                   lineEditMinimumTiePointAngle,
                   label_8,
                   spinBoxMinimumInlierMatches,
                   checkBoxGpsCurvatureReduction,
                   groupBoxGps,
                   labelGcpStrength,
                   doubleSpinBoxGcpStrength,
                   label_5,
                   checkBoxDoFinalBundles};
  // Values are loaded before the GPS box's signal is connected; loadValues calls update() itself,
  // so the enabled state is still right.
  loadValues(batch_->options);
  connect(checkBoxGpsCurvatureReduction, SIGNAL(stateChanged(int)), this, SLOT(update()));
  connect(pushButtonResetToDefaults, SIGNAL(clicked()), this, SLOT(resetToDefaults()));
  connect(pushButtonToggleAdvancedOptions, SIGNAL(clicked()), this, SLOT(toggleAdvanced()));
  // The dialog is not visible yet at this point, so fitToScreen only sets the scroll cap and does
  // not move anything.
  setShowAdvanced(getGlobals()->showAdvancedOptions);
}

BatchOptionsDialog::~BatchOptionsDialog() = default;

// Also used for reset. The selected-photos box is not set here.
void BatchOptionsDialog::loadValues(const Configuration& options) {
  checkBoxToneMapping->setChecked(options.features.do_tonemapping);
  spinBoxMaxFeatures->setValue(static_cast<int>(options.features.max_num_feature_points));
  lineEditMinFeatureSize->setValue(options.features.minFeatureScale);
  lineEditMaxFeatureSize->setValue(options.features.maxFeatureScale);
  lineEditFeatureThreshold->setValue(options.features.featurePeakThreshold);
  doubleSpinBoxGpsMatchingRadius->setValue(options.matcher.distancePreFilterThreshold());
  lineEditSimilarityThreshold->setValue(options.matcher.featureSimilarityThreshold);
  checkBoxIntrinsicsCanVary->setChecked(intrinsicsVary(options));
  spinBoxInitialPairIndex->setValue(static_cast<int>(options.sfm.init_pair_index));
  spinBoxRansacIterations->setValue(options.sfm.num_ransac_iterations);
  lineEditInlierThreshold->setValue(options.sfm.inlier_threshold);
  lineEditMinimumTiePointAngle->setValue(options.sfm.minFeatureAngle);
  spinBoxMinimumInlierMatches->setValue(static_cast<int>(options.sfm.min_inliers));
  checkBoxGpsCurvatureReduction->setChecked(options.sfm.pull_toward_gps);
  lineEditGpsInlierThreshold->setValue(options.sfm.gpsInlierThreshold);
  lineEditGpsPositionErrorMultiplierHorizontal->setValue(options.sfm.gpsErrorMultiplierHorizontal);
  lineEditGpsPositionErrorMultiplierVertical->setValue(options.sfm.gpsErrorMultiplierVertical);
  doubleSpinBoxGcpStrength->setValue(options.sfm.gcp_pull_weight);
  checkBoxDoFinalBundles->setChecked(options.sfm.doFinalBundles);
  // setChecked emits no signal when the state doesn't change, and before the constructor connects
  // it there is no signal at all, so update() is called directly.
  update();
}

// The GPS edits stay visible and only follow the Align to GPS box's enabled state; showing and
// hiding them is left to setShowAdvanced.
void BatchOptionsDialog::update() {
  const bool gps = checkBoxGpsCurvatureReduction->isChecked();
  lineEditGpsInlierThreshold->setEnabled(gps);
  lineEditGpsPositionErrorMultiplierHorizontal->setEnabled(gps);
  lineEditGpsPositionErrorMultiplierVertical->setEnabled(gps);
}

void BatchOptionsDialog::resetToDefaults() {
  // A default-constructed Configuration supplies the defaults; the batch's own options are not
  // touched until accept.
  const Configuration defaults;
  loadValues(defaults);
}

void BatchOptionsDialog::toggleAdvanced() { setShowAdvanced(!showAdvanced_); }

// Sizes are fitted once right away and once more from the event loop, as the comment below
// explains.
void BatchOptionsDialog::setShowAdvanced(bool show) {
  showAdvanced_ = show;
  for (QWidget* widget : advancedRows_) widget->setVisible(show);
  pushButtonToggleAdvancedOptions->setText(show ? optionsText("Hide Advanced") : optionsText("Show Advanced"));
  fitToScreen();
  // Again once the rows' layouts have taken the change in.
  QTimer::singleShot(0, this, [this] { fitToScreen(); });
}

// Without a screen there is nothing to fit against, so the method returns and leaves the cap as it
// was.
void BatchOptionsDialog::fitToScreen() {
  const QScreen* shownOn = screen();
  if (!shownOn) return;
  const QRect available = shownOn->availableGeometry();
  // The rows' new sizes first (hiding and showing rows posts them).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // The cap is lifted first, because RowsScrollArea::sizeHint adds the scroll bar's width whenever
  // the rows overflow the current cap, and that would skew the measurement.
  scrollAreaProcessing->setMaximumHeight(QWIDGETSIZE_MAX);
  const int rows = scrollAreaProcessing->sizeHint().height();
  // rest covers everything except the rows: tab bar, buttons, margins and the OK/Cancel box.
  const int rest = layout()->sizeHint().height() - rows;
  // The window manager's frame, once known; before that a title bar's worth.
  const int frame = isVisible() && frameGeometry().height() > height()
                        ? frameGeometry().height() - height()
                        : 2 * style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  // Worked example: available height 1000, frame 30 and rest 200 give a cap of 770, so 900 px of
  // rows will scroll. With a font height of 16, the cap never goes below 64 px.
  const int minimumRows = 4 * fontMetrics().height();
  scrollAreaProcessing->setMaximumHeight(std::max(minimumRows, available.height() - frame - rest));
  scrollAreaProcessing->updateGeometry();
  // Activating the layout resizes the fixed-size dialog now, so frameGeometry below reflects the
  // new height.
  layout()->activate();
  if (!isVisible()) return;
  const QRect outer = frameGeometry();
  // Worked example: available bottom 1000, frame bottom 1080 and y 300 move the dialog to y 220;
  // it is never moved above the available top.
  if (outer.bottom() > available.bottom())
    move(x(), std::max(available.top(), y() - (outer.bottom() - available.bottom())));
}

// Returns the earliest stale step, checking the steps in order: 1 for feature options (the
// intrinsics box counts here), 2 for matching, 3 for the initial pair or the final bundles, 4 for
// refinement, and 10 when nothing compared has changed. The selected-photos box is not compared.
// Spin-box values are cast to uint64_t to match the stored fields, and the doubles are compared
// with the tolerance used in differs.
int BatchOptionsDialog::firstStaleStep() const {
  const Configuration& stored = batch_->options;
  const bool features =
      checkBoxToneMapping->isChecked() != stored.features.do_tonemapping ||
      static_cast<uint64_t>(spinBoxMaxFeatures->value()) != stored.features.max_num_feature_points ||
      differs(lineEditMinFeatureSize->getValue(), stored.features.minFeatureScale) ||
      differs(lineEditMaxFeatureSize->getValue(), stored.features.maxFeatureScale) ||
      differs(lineEditFeatureThreshold->getValue(), stored.features.featurePeakThreshold) ||
      checkBoxIntrinsicsCanVary->isChecked() != intrinsicsVary(stored);
  // The first group that differs decides the answer, so later groups are not checked at all.
  if (features) return 1;
  const bool matching =
      differs(doubleSpinBoxGpsMatchingRadius->value(), stored.matcher.distancePreFilterThreshold()) ||
      differs(lineEditSimilarityThreshold->getValue(), stored.matcher.featureSimilarityThreshold);
  if (matching) return 2;
  const bool scene = static_cast<uint64_t>(spinBoxInitialPairIndex->value()) != stored.sfm.init_pair_index ||
                     checkBoxDoFinalBundles->isChecked() != stored.sfm.doFinalBundles;
  if (scene) return 3;
  const bool refinement =
      spinBoxRansacIterations->value() != stored.sfm.num_ransac_iterations ||
      differs(lineEditInlierThreshold->getValue(), stored.sfm.inlier_threshold) ||
      differs(lineEditMinimumTiePointAngle->getValue(), stored.sfm.minFeatureAngle) ||
      static_cast<uint64_t>(spinBoxMinimumInlierMatches->value()) != stored.sfm.min_inliers ||
      checkBoxGpsCurvatureReduction->isChecked() != stored.sfm.pull_toward_gps ||
      differs(lineEditGpsInlierThreshold->getValue(), stored.sfm.gpsInlierThreshold) ||
      differs(lineEditGpsPositionErrorMultiplierHorizontal->getValue(), stored.sfm.gpsErrorMultiplierHorizontal) ||
      differs(lineEditGpsPositionErrorMultiplierVertical->getValue(), stored.sfm.gpsErrorMultiplierVertical) ||
      differs(doubleSpinBoxGcpStrength->value(), stored.sfm.gcp_pull_weight);
  if (refinement) return 4;
  return 10;
}

// These are the line edits that refuseBadNumberField checks. Each carries the name of its label
// and its limit; the spin boxes are not here because setupUi gave them their ranges.
std::vector<NumberField> BatchOptionsDialog::numberFields() const {
  // The from and to fields share one label and are told apart by the " (from)" and " (to)"
  // suffixes.
  const QString sizeRange = fieldNameOf(label_6);
  // The limits of the project file's values (core/OptionLimits.h).
  return {
      {lineEditMinFeatureSize, sizeRange + QStringLiteral(" (from)"), optionLimit("feature", "minFeatureScale")},
      {lineEditMaxFeatureSize, sizeRange + QStringLiteral(" (to)"), optionLimit("feature", "maxFeatureScale")},
      {lineEditFeatureThreshold, fieldNameOf(labelFeatureThreshold), optionLimit("feature", "featurePeakThreshold")},
      {lineEditSimilarityThreshold, fieldNameOf(labelSimilarityThreshold),
       optionLimit("matcher", "featureSimilarityThreshold")},
      {lineEditInlierThreshold, fieldNameOf(labelInlierThreshold), optionLimit("sfm", "inlier_threshold")},
      {lineEditMinimumTiePointAngle, fieldNameOf(labelMinimumTiePointAngle), optionLimit("sfm", "minFeatureAngle")},
      {lineEditGpsInlierThreshold, fieldNameOf(label_3), optionLimit("sfm", "gpsInlierThreshold")},
      {lineEditGpsPositionErrorMultiplierHorizontal, fieldNameOf(label),
       optionLimit("sfm", "gpsErrorMultiplierHorizontal")},
      {lineEditGpsPositionErrorMultiplierVertical, fieldNameOf(label_2),
       optionLimit("sfm", "gpsErrorMultiplierVertical")},
  };
}

void BatchOptionsDialog::accept() {
  // Refused text is no change to compare: nothing is asked, removed or written.
  if (QLineEdit* refused = refuseBadNumberField(windowTitle(), numberFields())) {
    // The refused field may be in a hidden advanced row, so those rows are shown first; otherwise
    // the scroll and the focus below would have nothing to reach.
    if (!refused->isVisibleTo(this)) setShowAdvanced(true);
    if (scrollAreaProcessing->isAncestorOf(refused)) scrollAreaProcessing->ensureWidgetVisible(refused);
    refused->setFocus();
    return;
  }
  // This must run before writeValues, because it compares the widgets with batch_->options as they
  // are still stored.
  const int step = firstStaleStep();
  LOG_INFO("distancePreFilter: " << batch_->options.matcher.distancePreFilterThreshold() << ", "
                                 << doubleSpinBoxGpsMatchingRadius->value());
  // If the batch declines, the dialog stays open and nothing is written.
  if (!batch_->removeProcessingFrom(step, true)) return;
  writeValues();
  QDialog::accept();
}

// Writes in place into the batch's shared options. The float fields take a narrowing cast from the
// double the line edits return.
void BatchOptionsDialog::writeValues() {
  Configuration& options = batch_->options;
  options.calibration.main_model =
      checkBoxIntrinsicsCanVary->isChecked() ? CalibrationOptions::Radial : CalibrationOptions::Metric;
  options.features.do_tonemapping = checkBoxToneMapping->isChecked();
  options.features.max_num_feature_points = static_cast<uint64_t>(spinBoxMaxFeatures->value());
  options.features.minFeatureScale = static_cast<float>(lineEditMinFeatureSize->getValue());
  options.features.maxFeatureScale = static_cast<float>(lineEditMaxFeatureSize->getValue());
  options.features.featurePeakThreshold = static_cast<float>(lineEditFeatureThreshold->getValue());
  options.matcher.setDistancePreFilterThreshold(doubleSpinBoxGpsMatchingRadius->value());
  options.matcher.featureSimilarityThreshold = static_cast<float>(lineEditSimilarityThreshold->getValue());
  options.sfm.init_pair_index = static_cast<uint64_t>(spinBoxInitialPairIndex->value());
  options.sfm.num_ransac_iterations = spinBoxRansacIterations->value();
  options.sfm.inlier_threshold = lineEditInlierThreshold->getValue();
  options.sfm.minFeatureAngle = lineEditMinimumTiePointAngle->getValue();
  options.sfm.min_inliers = static_cast<uint64_t>(spinBoxMinimumInlierMatches->value());
  options.sfm.pull_toward_gps = checkBoxGpsCurvatureReduction->isChecked();
  options.sfm.gpsInlierThreshold = lineEditGpsInlierThreshold->getValue();
  options.sfm.gpsErrorMultiplierHorizontal = lineEditGpsPositionErrorMultiplierHorizontal->getValue();
  options.sfm.gpsErrorMultiplierVertical = lineEditGpsPositionErrorMultiplierVertical->getValue();
  options.sfm.gcp_pull_weight = doubleSpinBoxGcpStrength->value();
  options.sfm.doFinalBundles = checkBoxDoFinalBundles->isChecked();
  // Only this method sets the selected-photos option; loadValues never reads it.
  options.general.processSelectedImagesOnly = checkBoxProcessSelectedImagesOnly->isChecked();
}

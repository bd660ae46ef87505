/*
 * Maps a DensePointCloudAnswer onto the form and back. show() fills every widget, both from the
 * preset and on Reset; answer() reads them all again, so values in hidden advanced rows still
 * travel. The window size is kept as a combo index into windowSizes_, the level as the combo index
 * itself, and threshold and angle as text written and read with a dot. Changing the window entry
 * resets the cell size to a value derived from it, and accept refuses bad threshold or angle text
 * before closing.
 */
#include "dialogs/DensePointCloudDialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <sstream>

#include "controller/Globals.h"
#include "core/Configuration.h"
#include "core/OptionLimits.h"
#include "core/widgets/NumberFields.h"
#include "dialogs/FormParts.h"

namespace {

// A number as the stream shows it: six significant digits (0.7 stays 0.7).
QString streamText(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  return QString::fromStdString(text.str());
}

}  // namespace

void Ui_DensePointCloudDialog::setupUi(QDialog* dialog) {
  auto text = [](const char* source) { return QCoreApplication::translate("DensePointCloudDialog", source); };
  auto makeLabel = [&](QWidget* parent, const char* name, const char* source) {
    return named(new QLabel(text(source), parent), name);
  };
  dialog->setObjectName(QStringLiteral("DensePointCloudDialog"));
  dialog->resize(380, 433);
  dialog->setWindowTitle(text("Dense Point Cloud Dialog"));
  auto* layout = new QVBoxLayout(dialog);

  groupBoxDensePointCloudParameters =
      named(new QGroupBox(text("Dense Point Cloud Parameters"), dialog), "groupBoxDensePointCloudParameters");
  QGroupBox* group = groupBoxDensePointCloudParameters;
  auto* grid = new QGridLayout(group);
  label = makeLabel(group, "label", "Generally just use the default values here.");
  checkBoxUseOnlySelectedCameras =
      named(new QCheckBox(text("Use only selected cameras"), group), "checkBoxUseOnlySelectedCameras");
  labelMinNumImages = makeLabel(group, "labelMinNumImages", "Min Num Images:");
  spinBoxMinNumImages = named(new QSpinBox(group), "spinBoxMinNumImages");
  spinBoxMinNumImages->setMinimumWidth(60);
  setSpinBoxRange(spinBoxMinNumImages, optionLimit("mvs", "minNumImages"));
  labelLevel = makeLabel(group, "labelLevel", "Level:");
  comboBoxLevel = named(new QComboBox(group), "comboBoxLevel");
  // Item i stands for level i: answer() stores the index as the level, and show() selects the item
  // by that index.
  comboBoxLevel->addItems({text("0 = Highest Resolution (Very Slow)"), text("1 = High Resolution (Slow)"),
                           text("2 = Medium Resolution"), text("3 = Low Resolution (Fast)"),
                           text("4 = Very Low Resolution (Very Fast)"), text("5 = Lowest Resolution (Fastest)")});
  labelWSize = makeLabel(group, "labelWSize", "WSize:");
  comboBoxWSize = named(new QComboBox(group), "comboBoxWSize");
  // The items follow windowSizes_ in order; show() and answer() translate between entry and size
  // only through that vector, so the two lists must change together.
  comboBoxWSize->addItems({text("5 = 5x5 pixel matching window (Fastest)"),
                           text("7 = 7x7 pixel matching window (Normal)"), text("9 = 9x9 pixel matching window (Slow)"),
                           text("11 = 11x11 pixel matching window (Slower)"),
                           text("13 = 13x13 pixel matching window (Slowest)")});
  labelCSize = makeLabel(group, "labelCSize", "CSize:");
  spinBoxCSize = named(new QSpinBox(group), "spinBoxCSize");
  setSpinBoxRange(spinBoxCSize, optionLimit("mvs", "csize"));
  labelThreshold = makeLabel(group, "labelThreshold", "Threshold:");
  lineEditThreshold = named(new QLineEdit(group), "lineEditThreshold");
  labelMaxAngle = makeLabel(group, "labelMaxAngle", "Min (max) Angle");
  lineEditMaxAngle = named(new QLineEdit(group), "lineEditMaxAngle");
  checkBoxUseNoiseReduction = named(new QCheckBox(text("Apply noise reduction"), group), "checkBoxUseNoiseReduction");
  pushButtonToggleAdvanced = named(new QPushButton(text("Toggle Advanced"), group), "pushButtonToggleAdvanced");
  pushButtonReset = named(new QPushButton(text("Reset to defaults"), group), "pushButtonReset");
  grid->addWidget(label, 0, 0, 1, 2);
  grid->addWidget(checkBoxUseOnlySelectedCameras, 1, 0, 1, 2);
  const std::pair<QLabel*, QWidget*> rows[] = {{labelMinNumImages, spinBoxMinNumImages},
                                               {labelLevel, comboBoxLevel},
                                               {labelWSize, comboBoxWSize},
                                               {labelCSize, spinBoxCSize},
                                               {labelThreshold, lineEditThreshold},
                                               {labelMaxAngle, lineEditMaxAngle}};
  // Grid row 7 is left unused.
  const int rowNumbers[] = {2, 3, 4, 5, 6, 8};
  for (int i = 0; i < 6; ++i) {
    grid->addWidget(rows[i].first, rowNumbers[i], 0);
    grid->addWidget(rows[i].second, rowNumbers[i], 1);
    rows[i].first->setBuddy(rows[i].second);
  }
  grid->addWidget(checkBoxUseNoiseReduction, 9, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(pushButtonToggleAdvanced);
  buttons->addStretch(1);
  buttons->addWidget(pushButtonReset);
  grid->addLayout(buttons, 10, 0, 1, 2);
  layout->addWidget(group);

  groupBoxQuickMode = named(new QGroupBox(text("Quick mode - Low Quality"), dialog), "groupBoxQuickMode");
  auto* quick = new QVBoxLayout(groupBoxQuickMode);
  label_Quick = makeLabel(groupBoxQuickMode, "label_Quick",
                          "Skip Dense Point Cloud generation. Use the sparse point cloud for the dense points.");
  label_Quick->setWordWrap(true);
  checkBoxUseSparse = named(new QCheckBox(text("Use Sparse Point Cloud for the Dense Point Cloud"), groupBoxQuickMode),
                            "checkBoxUseSparse");
  quick->addWidget(label_Quick);
  quick->addWidget(checkBoxUseSparse);
  layout->addWidget(groupBoxQuickMode);

  auto* nameRow = new QHBoxLayout;
  labelLayerName = makeLabel(dialog, "labelLayerName", "New layer name:");
  lineEditLayerName = named(new QLineEdit(dialog), "lineEditLayerName");
  labelLayerName->setBuddy(lineEditLayerName);
  nameRow->addWidget(labelLayerName);
  nameRow->addWidget(lineEditLayerName, 1);
  layout->addLayout(nameRow);
  buttonBox = makeOkCancelButtons(dialog);
  layout->addWidget(buttonBox);

  QWidget* tabOrder[] = {spinBoxMinNumImages, comboBoxLevel,   comboBoxWSize,     spinBoxCSize,      lineEditThreshold,
                         lineEditMaxAngle,    pushButtonReset, checkBoxUseSparse, lineEditLayerName, buttonBox};
  // Each widget is chained to the next, so Tab walks the list in this order.
  for (size_t i = 1; i < std::size(tabOrder); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

DensePointCloudDialog::DensePointCloudDialog(QWidget* parent, const DensePointCloudAnswer& preset)
    : QDialog(parent), preset_(preset) {
  setupUi(this);
  // Set before the connections below, so updateEnabled is not reached through the signal; update()
  // sets it again through show(), which calls updateEnabled directly.
  checkBoxUseSparse->setChecked(preset.useSparse);
  connect(pushButtonReset, &QPushButton::clicked, this, &DensePointCloudDialog::resetToDefaults);
  connect(checkBoxUseSparse, &QCheckBox::stateChanged, this, &DensePointCloudDialog::updateEnabled);
  connect(comboBoxWSize, &QComboBox::currentIndexChanged, this, &DensePointCloudDialog::updateSensibleCSize);
  connect(pushButtonToggleAdvanced, &QPushButton::clicked, this, &DensePointCloudDialog::toggleAdvanced);
  // With a fixed size constraint the dialog takes its layout's size hint, so it shrinks and grows
  // as setShowAdvanced hides and shows rows.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  update();
  // Runs after update(), so the advanced rows start hidden or shown as the global setting says,
  // and the button's text replaces "Toggle Advanced".
  setShowAdvanced(getGlobals()->showAdvancedOptions);
}

void DensePointCloudDialog::show(const DensePointCloudAnswer& values) {
  // The cap at the spin box's maximum is applied in uint64_t before the cast to int, so a huge
  // value becomes the maximum instead of wrapping; setValue then raises anything below the
  // minimum.
  spinBoxMinNumImages->setValue(int(std::min<uint64_t>(values.minNumImages, uint64_t(spinBoxMinNumImages->maximum()))));
  // A level outside the list selects the nearest end; level 9 selects item 5.
  comboBoxLevel->setCurrentIndex(std::clamp(values.level, 0, comboBoxLevel->count() - 1));
  spinBoxCSize->setValue(int(std::min<uint64_t>(values.csize, uint64_t(spinBoxCSize->maximum()))));
  lineEditThreshold->setText(streamText(values.threshold));
  const auto window = std::find(windowSizes_.begin(), windowSizes_.end(), int(values.wsize));
  // A size missing from windowSizes_ selects item 1 (window 7): wsize 8 shows 7, while wsize 11
  // selects index 3.
  comboBoxWSize->setCurrentIndex(window == windowSizes_.end() ? 1 : int(window - windowSizes_.begin()));
  lineEditMaxAngle->setText(streamText(values.maxAngle));
  checkBoxUseNoiseReduction->setChecked(values.useNoiseReduction);
  checkBoxUseSparse->setChecked(values.useSparse);
  checkBoxUseOnlySelectedCameras->setChecked(values.useOnlySelectedCameras);
  // setChecked emits only on a change, so the group's enabled state is set here explicitly.
  updateEnabled();
  lineEditLayerName->setText(values.layerName);
}

void DensePointCloudDialog::update() { show(preset_); }

void DensePointCloudDialog::updateEnabled() {
  // With the sparse cloud chosen, the whole parameter group is disabled, yet its values still go
  // into answer().
  groupBoxDensePointCloudParameters->setEnabled(!checkBoxUseSparse->isChecked());
}

void DensePointCloudDialog::updateSensibleCSize() {
  const int index = comboBoxWSize->currentIndex();
  // The cell size is half the window, rounded up: window 9 gives (9+1)/2 = 5, window 13 gives 7;
  // with no valid entry, 4.
  spinBoxCSize->setValue(index >= 0 && index < int(windowSizes_.size()) ? (windowSizes_[size_t(index)] + 1) / 2 : 4);
}

void DensePointCloudDialog::resetToDefaults() {
  // The defaults come from a freshly constructed Configuration's mvs options, passed through the
  // same request type the batch uses; its empty layer name is replaced from the preset below.
  const DensePointCloudRequest defaults(Configuration().mvs, QString());
  DensePointCloudAnswer values = defaults.answer;
  values.useNoiseReduction = preset_.useNoiseReduction;
  values.layerName = preset_.layerName;
  show(values);
}

// Reads every row whether it is shown, hidden or disabled, so the batch always receives a full
// answer.
DensePointCloudAnswer DensePointCloudDialog::answer() const {
  DensePointCloudAnswer values;
  values.minNumImages = uint64_t(spinBoxMinNumImages->value());
  values.level = comboBoxLevel->currentIndex();
  values.csize = uint64_t(spinBoxCSize->value());
  values.threshold = lineEditThreshold->text().toDouble();
  const int index = comboBoxWSize->currentIndex();
  values.wsize = index >= 0 && index < int(windowSizes_.size()) ? uint64_t(windowSizes_[size_t(index)]) : 7;
  values.maxAngle = lineEditMaxAngle->text().toDouble();
  values.useNoiseReduction = checkBoxUseNoiseReduction->isChecked();
  values.useSparse = checkBoxUseSparse->isChecked();
  values.useOnlySelectedCameras = checkBoxUseOnlySelectedCameras->isChecked();
  values.layerName = lineEditLayerName->text();
  return values;
}

void DensePointCloudDialog::accept() {
  // The options' own ranges (OptionLimits.h): the threshold is a
  // correlation, -1 to 1; no two views are 180 degrees apart.
  QLineEdit* refused = refuseBadNumberField(
      windowTitle(),
      {{lineEditThreshold, fieldNameOf(labelThreshold), optionLimit("mvs", "threshold"), NumberReading::Dot},
       {lineEditMaxAngle, fieldNameOf(labelMaxAngle), optionLimit("mvs", "maxAngle"), NumberReading::Dot}});
  if (refused) {
    // The refused row may be hidden with the advanced rows; showing them first lets the focus
    // reach it.
    if (!refused->isVisibleTo(this)) setShowAdvanced(true);
    refused->setFocus();
    return;
  }
  QDialog::accept();
}

void DensePointCloudDialog::toggleAdvanced() { setShowAdvanced(!showAdvanced_); }

void DensePointCloudDialog::setShowAdvanced(bool show) {
  showAdvanced_ = show;
  // The level, the selected-cameras box and the quick-mode group are not in this list, so they
  // stay visible.
  for (QWidget* row :
       {static_cast<QWidget*>(labelMinNumImages), static_cast<QWidget*>(spinBoxMinNumImages),
        static_cast<QWidget*>(labelWSize), static_cast<QWidget*>(comboBoxWSize), static_cast<QWidget*>(labelCSize),
        static_cast<QWidget*>(spinBoxCSize), static_cast<QWidget*>(labelThreshold),
        static_cast<QWidget*>(lineEditThreshold), static_cast<QWidget*>(labelMaxAngle),
        static_cast<QWidget*>(lineEditMaxAngle), static_cast<QWidget*>(checkBoxUseNoiseReduction)})
    row->setVisible(show);
  // These texts are not translated, and they replace "Toggle Advanced" on the first call.
  pushButtonToggleAdvanced->setText(show ? QStringLiteral("Hide Advanced") : QStringLiteral("Show Advanced"));
}

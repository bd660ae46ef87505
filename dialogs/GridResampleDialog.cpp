/*
 * Builds the grid-resample form, fills it from the optional request and checks the cell size on
 * OK; the getters read the fields back afterwards. setupUi must come first, because the
 * constructor's relabelling and update() write into the widgets it creates. Only the cell size is
 * checked: the layer name is returned as typed, even when empty.
 */
#include "dialogs/GridResampleDialog.h"

#include "dialogs/FormParts.h"

#include "core/OptionLimits.h"
#include "core/widgets/NumberFields.h"

#include "batch/GridMeshRequests.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QVBoxLayout>

void Ui_GridResampleDialog::setupUi(QDialog* dialog) {
  auto text = [](const char* source) { return QCoreApplication::translate("GridResampleDialog", source); };
  dialog->setObjectName(QStringLiteral("GridResampleDialog"));
  dialog->resize(332, 165);
  dialog->setWindowTitle(text("Grid Resample Dialog"));
  auto* layout = new QVBoxLayout(dialog);
  groupBox = new QGroupBox(text("Grid Resampling"), dialog);
  groupBox->setObjectName(QStringLiteral("groupBox"));
  auto* grid = new QGridLayout(groupBox);
  // The explanation spans both columns of row 0, and the two label/field pairs sit below it.
  label = new QLabel(text("This will output one point per cell  (1 meter is usually good)"), groupBox);
  label->setObjectName(QStringLiteral("label"));
  labelCellSize = new QLabel(text("Cell size (meters):"), groupBox);
  labelCellSize->setObjectName(QStringLiteral("labelCellSize"));
  lineEditCellSize = new QLineEdit(groupBox);
  lineEditCellSize->setObjectName(QStringLiteral("lineEditCellSize"));
  label_2 = new QLabel(text("Output layer name:"), groupBox);
  label_2->setObjectName(QStringLiteral("label_2"));
  lineEditLayerName = new QLineEdit(groupBox);
  lineEditLayerName->setObjectName(QStringLiteral("lineEditLayerName"));
  grid->addWidget(label, 0, 0, 1, 2);
  grid->addWidget(labelCellSize, 1, 0);
  grid->addWidget(lineEditCellSize, 1, 1);
  grid->addWidget(label_2, 2, 0);
  grid->addWidget(lineEditLayerName, 2, 1);
  layout->addWidget(groupBox);
  buttonBox = makeOkCancelButtons(dialog);
  layout->addWidget(buttonBox);
}

GridResampleDialog::GridResampleDialog(QWidget* parent, const GridResampleRequest* preset)
    : QDialog(parent), preset_(preset) {
  setupUi(this);
  // This comes after setupUi so the translated scene-unit texts replace the metre ones; update()
  // then fills in the values.
  if (preset_ && preset_->sceneUnits) {
    auto text = [](const char* source) { return QCoreApplication::translate("GridResampleDialog", source); };
    label->setText(text("This will output one point per cell  (in scene units: the batch has no coordinate frame)"));
    labelCellSize->setText(text("Cell size (scene units):"));
  }
  update();
}

void GridResampleDialog::update() {
  if (preset_) {
    // The preset shows with six significant digits: 0.333333333 shows as "0.333333", and
    // getCellSize then returns that shown value.
    lineEditCellSize->setText(QString::number(preset_->cellSize, 'g', 6));
    lineEditLayerName->setText(preset_->layerName);
  } else {
    lineEditCellSize->setText(QStringLiteral("1"));
    lineEditLayerName->setText(QStringLiteral("GridPointCloud"));
  }
}

// A true result from refuseBadNumberField means the cell size was refused, and returning then
// leaves the dialog open; only a field that passes reaches QDialog::accept.
void GridResampleDialog::accept() {
  // The option's own range (OptionLimits.h), as the project file keeps it.
  if (refuseBadNumberField(windowTitle(), {{lineEditCellSize, fieldNameOf(labelCellSize),
                                            optionLimit("output", "gridCellSize"), NumberReading::Dot}}))
    return;
  QDialog::accept();
}

// This shows the preset again, not what was last accepted, because update() reads only preset_.
void GridResampleDialog::resetValues() { update(); }

double GridResampleDialog::getCellSize() const { return lineEditCellSize->text().toDouble(); }

QString GridResampleDialog::getOutputName() const { return lineEditLayerName->text(); }

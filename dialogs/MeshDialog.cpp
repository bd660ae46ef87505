/*
 * Builds the mesh form, fills its three fields from the optional request or from fixed defaults,
 * and checks both radii on OK before closing. The caller reads the answers through the getters
 * after exec returns Accepted. resetValues re-runs update and so throws away anything typed.
 * setupUi must run before the constructor's relabelling.
 */
#include "dialogs/MeshDialog.h"

#include "dialogs/FormParts.h"

#include "core/OptionLimits.h"
#include "core/widgets/NumberFields.h"

#include "batch/GridMeshRequests.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QVBoxLayout>

void Ui_MeshDialog::setupUi(QDialog* dialog) {
  auto text = [](const char* source) { return QCoreApplication::translate("MeshDialog", source); };
  dialog->setObjectName(QStringLiteral("MeshDialog"));
  dialog->resize(479, 165);
  dialog->setWindowTitle(text("Mesh Dialog"));
  auto* layout = new QVBoxLayout(dialog);
  groupBox = new QGroupBox(text("Mesh generation"), dialog);
  groupBox->setObjectName(QStringLiteral("groupBox"));
  auto* grid = new QGridLayout(groupBox);
  // Smoothing is in row 0, the edge triangle in row 1 and the layer name in row 2, with labels in
  // column 0 and fields in column 1.
  labelSmoothingRadius = new QLabel(text("Smoothing radius (meters):"), groupBox);
  labelSmoothingRadius->setObjectName(QStringLiteral("labelSmoothingRadius"));
  lineEditSmoothingRadius = new QLineEdit(groupBox);
  lineEditSmoothingRadius->setObjectName(QStringLiteral("lineEditSmoothingRadius"));
  labelEdgeTriangleRadius = new QLabel(text("Largest edge triangle (meters):"), groupBox);
  labelEdgeTriangleRadius->setObjectName(QStringLiteral("labelEdgeTriangleRadius"));
  lineEditEdgeTriangleRadius = new QLineEdit(groupBox);
  lineEditEdgeTriangleRadius->setObjectName(QStringLiteral("lineEditEdgeTriangleRadius"));
  label = new QLabel(text("Output layer name:"), groupBox);
  label->setObjectName(QStringLiteral("label"));
  lineEditLayerName = new QLineEdit(groupBox);
  lineEditLayerName->setObjectName(QStringLiteral("lineEditLayerName"));
  grid->addWidget(labelSmoothingRadius, 0, 0);
  grid->addWidget(lineEditSmoothingRadius, 0, 1);
  grid->addWidget(labelEdgeTriangleRadius, 1, 0);
  grid->addWidget(lineEditEdgeTriangleRadius, 1, 1);
  grid->addWidget(label, 2, 0);
  grid->addWidget(lineEditLayerName, 2, 1);
  layout->addWidget(groupBox);
  buttonBox = makeOkCancelButtons(dialog);
  layout->addWidget(buttonBox);
}

MeshDialog::MeshDialog(QWidget* parent, const MeshRequest* preset) : QDialog(parent), preset_(preset) {
  setupUi(this);
  // For scene units only the two radius labels change; the group title and the layer label keep
  // their text.
  if (preset_ && preset_->sceneUnits) {
    auto text = [](const char* source) { return QCoreApplication::translate("MeshDialog", source); };
    labelSmoothingRadius->setText(text("Smoothing radius (scene units):"));
    labelEdgeTriangleRadius->setText(text("Largest edge triangle (scene units):"));
  }
  update();
}

void MeshDialog::update() {
  if (preset_) {
    // arg with field width 0 and 'g', 6 gives the same text as QString::number: 2.5 stays "2.5"
    // and 12.3456789 becomes "12.3457".
    lineEditSmoothingRadius->setText(QStringLiteral("%1").arg(preset_->smoothingRadius, 0, 'g', 6));
    lineEditEdgeTriangleRadius->setText(QStringLiteral("%1").arg(preset_->edgeTriangleRadius, 0, 'g', 6));
    lineEditLayerName->setText(preset_->layerName);
  } else {
    lineEditSmoothingRadius->setText(QStringLiteral("3"));
    lineEditEdgeTriangleRadius->setText(QStringLiteral("10"));
    lineEditLayerName->setText(QStringLiteral("FinalMesh"));
  }
}

// Both radii go to one check in form order, smoothing first, each against its own option limit and
// read with a dot as the decimal separator. A refusal returns before QDialog::accept, so the
// dialog stays open.
void MeshDialog::accept() {
  // The options' own ranges (OptionLimits.h); a smoothing radius of 0 is
  // the step's "no smoothing".
  if (refuseBadNumberField(windowTitle(), {{lineEditSmoothingRadius, fieldNameOf(labelSmoothingRadius),
                                            optionLimit("output", "mesh_smoothing_radius"), NumberReading::Dot},
                                           {lineEditEdgeTriangleRadius, fieldNameOf(labelEdgeTriangleRadius),
                                            optionLimit("output", "mesh_edge_triangle_radius"), NumberReading::Dot}}))
    return;
  QDialog::accept();
}

void MeshDialog::resetValues() { update(); }

double MeshDialog::getSmoothingRadius() const { return lineEditSmoothingRadius->text().toDouble(); }

double MeshDialog::getEdgeTriangleRadius() const { return lineEditEdgeTriangleRadius->text().toDouble(); }

// The name is returned untrimmed and unchecked, so an empty field gives an empty name.
QString MeshDialog::getOutputName() const { return lineEditLayerName->text(); }

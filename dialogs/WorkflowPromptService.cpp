/*
 * Implements the program's prompt service by binding dialog names to handler functions that run
 * concrete dialogs modally. Each handler casts the generic DialogRequest to its own request type,
 * presets its dialog, runs exec and, only on Accepted, copies the answers back and returns true.
 * showForm builds a CustomDialog row by row from a PromptForm and, after OK, reads texts and
 * choices back by walking the dialog's direct-child line edits and combos in row order.
 * askSaveOptions presets a SaveOptionsDialog from the request and returns its options;
 * askCoordinateSystem returns the chosen system as WKT.
 */
#include "dialogs/WorkflowPromptService.h"

#include <QComboBox>
#include <QLineEdit>
#include <vector>

#include "batch/BundleAdjustmentParameters.h"
#include "app/BatchDialogRequests.h"
#include "batch/GridMeshRequests.h"
#include "batch/OrthosRequest.h"
#include "controller/RotationRequest.h"
#include "core/Log.h"
#include "dialogs/BundleAdjustmentDialog.h"
#include "dialogs/CalculatorDialog.h"
#include "dialogs/BatchOptionsDialog.h"
#include "dialogs/CoordinatesDialog.h"
#include "dialogs/CustomDialog.h"
#include "dialogs/DensePointCloudDialog.h"
#include "dialogs/ExportCameraPosesDialog.h"
#include "dialogs/GridResampleDialog.h"
#include "dialogs/MeshDialog.h"
#include "dialogs/ModifyGlobalOffsetDialog.h"
#include "dialogs/OrthosDialog.h"
#include "dialogs/NewBatchDialog.h"
#include "dialogs/RotationDialog.h"
#include "dialogs/SaveOptionsDialog.h"
#include "editors/ChooseCrsDialog.h"
#include "scene/CameraPoseExportRequest.h"

namespace {

// Each handler shows its dialog on the request's presets and, on OK, writes
// the answers back into the request.
bool showExportCameraPoses(DialogRequest& dialogRequest, QWidget* parent) {
  // A reference dynamic_cast throws std::bad_cast when the request is of another type, so each
  // registered name must be asked with its own request type.
  auto& request = dynamic_cast<CameraPoseExportRequest&>(dialogRequest);
  const CameraPoseExportOptions& preset = request.options;
  // The offset goes into the constructor; every other preset is applied to the widgets afterwards.
  ExportCameraPosesDialog dialog(parent, preset.offset);
  dialog.checkBoxOffsetToOrigin->setChecked(preset.offsetToOrigin);
  dialog.comboBoxOutputUnits->setCurrentIndex(preset.units);
  dialog.comboBoxCameraOrientationType->setCurrentIndex(preset.cameraOrientationType);
  dialog.checkBoxHaveRotationMatrix->setChecked(preset.rotationMatrix);
  dialog.checkBoxHaveEulerAngles->setChecked(preset.eulerAngles);
  dialog.comboBoxEulerAngleType->setCurrentIndex(preset.eulerAxes);
  dialog.checkBoxHaveYawPitchRoll->setChecked(preset.yawPitchRoll);
  dialog.comboBoxYawPitchRollType->setCurrentIndex(preset.yawPitchRollOrder);
  dialog.comboBoxAngleUnits->setCurrentIndex(preset.angleUnits);
  // On cancel request.options keeps its presets.
  if (dialog.exec() != QDialog::Accepted) return false;
  request.options = dialog.getOptions();
  return true;
}

bool showBundleAdjustment(DialogRequest& dialogRequest, QWidget* parent) {
  auto& request = dynamic_cast<BundleAdjustmentRequest&>(dialogRequest);
  // The dialog reads its presets through the pointer; parameters() replaces them only after OK.
  BundleAdjustmentDialog dialog(parent, &request.parameters, request.hasGroundReference, request.severalBatches);
  if (dialog.exec() != QDialog::Accepted) return false;
  request.parameters = dialog.parameters();
  return true;
}

bool showDensePointCloud(DialogRequest& dialogRequest, QWidget* parent) {
  auto& request = dynamic_cast<DensePointCloudRequest&>(dialogRequest);
  // request.answer is both the preset and the result.
  DensePointCloudDialog dialog(parent, request.answer);
  if (dialog.exec() != QDialog::Accepted) return false;
  request.answer = dialog.answer();
  return true;
}

bool showGridResample(DialogRequest& dialogRequest, QWidget* parent) {
  auto& request = dynamic_cast<GridResampleRequest&>(dialogRequest);
  // The dialog gets the whole request to preset itself; only the cell size and output name are
  // copied back.
  GridResampleDialog dialog(parent, &request);
  if (dialog.exec() != QDialog::Accepted) return false;
  request.cellSize = dialog.getCellSize();
  request.layerName = dialog.getOutputName();
  return true;
}

bool showMesh(DialogRequest& dialogRequest, QWidget* parent) {
  auto& request = dynamic_cast<MeshRequest&>(dialogRequest);
  MeshDialog dialog(parent, &request);
  if (dialog.exec() != QDialog::Accepted) return false;
  request.smoothingRadius = dialog.getSmoothingRadius();
  request.edgeTriangleRadius = dialog.getEdgeTriangleRadius();
  request.layerName = dialog.getOutputName();
  return true;
}

bool showOrthos(DialogRequest& dialogRequest, QWidget* parent) {
  auto& request = dynamic_cast<OrthosRequest&>(dialogRequest);
  OrthosDialog dialog(parent, request);
  if (dialog.exec() != QDialog::Accepted) return false;
  request.answer = dialog.answer();
  return true;
}

bool showRotation(DialogRequest& dialogRequest, QWidget* parent) {
  auto& request = dynamic_cast<RotationRequest&>(dialogRequest);
  RotationDialog dialog(parent);
  // The request fields are the combo indices as they stand, in both directions.
  dialog.comboBoxApplyTo->setCurrentIndex(request.target);
  dialog.comboBoxAxis->setCurrentIndex(request.axis);
  dialog.lineEditAngle->setValue(request.angleDeg);
  if (dialog.exec() != QDialog::Accepted) return false;
  request.target = dialog.comboBoxApplyTo->currentIndex();
  request.axis = dialog.comboBoxAxis->currentIndex();
  request.angleDeg = dialog.lineEditAngle->getValue();
  return true;
}

bool showNewBatch(DialogRequest& dialogRequest, QWidget* parent) {
  auto& request = dynamic_cast<NewBatchRequest&>(dialogRequest);
  NewBatchDialog dialog(parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  request.batchFolder = dialog.getBatchFolder();
  request.templateFile = dialog.getTemplateFile();
  return true;
}

// The dialog writes the accepted options into the request's batch itself.
bool showBatchOptions(DialogRequest& dialogRequest, QWidget* parent) {
  auto& request = dynamic_cast<BatchOptionsRequest&>(dialogRequest);
  // Without a batch nothing is shown and the result is the same as a cancel.
  if (!request.batch) return false;
  BatchOptionsDialog dialog(parent, request.batch);
  return dialog.exec() == QDialog::Accepted;
}

// The shell's two dialogs carry nothing in their requests: the offset dialog
// applies its answer itself, the calculator keeps nothing.
bool showGlobalOffset(DialogRequest&, QWidget* parent) {
  ModifyGlobalOffsetDialog dialog(parent);
  return dialog.exec() == QDialog::Accepted;
}

bool showCalculator(DialogRequest&, QWidget* parent) {
  CalculatorDialog dialog(parent);
  return dialog.exec() == QDialog::Accepted;
}

void presetBox(QCheckBox* box, const PromptCheckBox& preset) {
  box->setEnabled(preset.enabled);
  box->setChecked(preset.checked);
}

}  // namespace

// Each name is bound to its handler; the test below reaches showBundleAdjustment through askDialog
// with a BundleAdjustmentRequest.
WorkflowPromptService::WorkflowPromptService() {
  registerDialog(QStringLiteral("BundleAdjustmentDialog"), showBundleAdjustment);
  registerDialog(QStringLiteral("DensePointCloudDialog"), showDensePointCloud);
  registerDialog(QStringLiteral("ExportCameraPosesDialog"), showExportCameraPoses);
  registerDialog(QStringLiteral("GridResampleDialog"), showGridResample);
  registerDialog(QStringLiteral("MeshDialog"), showMesh);
  registerDialog(QStringLiteral("OrthosDialog"), showOrthos);
  registerDialog(QStringLiteral("RotationDialog"), showRotation);
  registerDialog(QStringLiteral("ModifyGlobalOffsetDialog"), showGlobalOffset);
  registerDialog(QStringLiteral("CalculatorDialog"), showCalculator);
  registerDialog(QStringLiteral("NewBatchDialog"), showNewBatch);
  registerDialog(QStringLiteral("BatchOptionsDialog"), showBatchOptions);
}

bool WorkflowPromptService::showForm(PromptForm& form) {
  // A form off the main window still belongs to a window of the main
  // window's that asks it (the camera window's GPS accuracy).
  CustomDialog dialog(form.title(), form.onMainWindow() ? dialogParent() : askingWindow());
  // Refusals of bad number fields are shown under the form's message title.
  dialog.setRefusalTitle(form.messageTitle());
  // Each row is bound to its own copy, so rows of one name keep their values
  // apart; the form writes them into the caller's variables once accepted.
  std::vector<PromptForm::Row>& rows = form.rows();
  // Double and Int rows are bound by pointer to the row's own value; Text and ComboBox rows are
  // passed by value and read back after OK.
  for (PromptForm::Row& row : rows) {
    switch (row.kind) {
      case PromptForm::RowKind::Label:
        dialog.addLabel(row.name);
        break;
      case PromptForm::RowKind::Double:
        dialog.addDouble(row.name, &row.doubleValue, row.limit);
        break;
      case PromptForm::RowKind::Int:
        dialog.addInt(row.name, &row.intValue, row.limit);
        break;
      case PromptForm::RowKind::Text:
        dialog.addText(row.name, row.text);
        break;
      case PromptForm::RowKind::ComboBox:
        dialog.addComboBox(row.name, row.items, row.currentIndex);
        break;
    }
  }
  // On cancel every row keeps its preset.
  if (dialog.exec() != QDialog::Accepted) return false;
  // Texts and choices of every row, also those a later row of the same name
  // hides from the dialog's getters.
  const QList<QLineEdit*> edits = dialog.findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
  const QList<QComboBox*> combos = dialog.findChildren<QComboBox*>(QString(), Qt::FindDirectChildrenOnly);
  // The walk assumes that each Double, Int and Text row added one line edit and each ComboBox row
  // one combo, in row order. Example: with rows Label, Double, Text, ComboBox, Text, the Text rows
  // read edits[1] and edits[2] and the combo row reads combos[0].
  int edit = 0, combo = 0;
  for (PromptForm::Row& row : rows) {
    switch (row.kind) {
      case PromptForm::RowKind::Double:
      case PromptForm::RowKind::Int:
        ++edit;
        break;
      case PromptForm::RowKind::Text:
        // With fewer edits than rows, the text keeps its preset.
        if (edit < edits.size()) row.text = edits[edit]->text();
        ++edit;
        break;
      case PromptForm::RowKind::ComboBox:
        if (combo < combos.size()) row.currentIndex = combos[combo]->currentIndex();
        ++combo;
        break;
      case PromptForm::RowKind::Label:
        break;
    }
  }
  return true;
}

std::optional<std::string> WorkflowPromptService::askCoordinateFrameName() {
  CoordinatesDialog dialog(dialogParent());
  // A cancel gives nullopt, not an empty name.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.getFrameName();
}

std::optional<SaveOptions> WorkflowPromptService::askSaveOptions(const SaveOptionsRequest& request) {
  SaveOptionsDialog dialog(dialogParent());
  // presetBox sets the enabled state and the check; a change of check fires toggled, so the
  // dialog's own connections run during these presets.
  presetBox(dialog.checkBox_normals, request.normals);
  presetBox(dialog.checkBox_texture_coords, request.texCoords);
  presetBox(dialog.checkBox_color, request.color);
  presetBox(dialog.checkBox_offset_to_origin, request.offsetToOrigin);
  // Runs after the translate-box preset, so the request, not the toggled connection, decides the
  // group: a checked offsetToOrigin enables the group, and offsetGroupEnabled false disables it
  // again.
  dialog.groupBoxOffset->setEnabled(request.offsetGroupEnabled);
  // Without an offset the fields keep what setupOffsetFields put in them.
  if (request.offset) dialog.setOffset(*request.offset);
  presetBox(dialog.checkBox_write_offset, request.writeOffsetComment);
  presetBox(dialog.checkBox_use_binary_format, request.binary);
  presetBox(dialog.checkBoxHaveHeader, request.header);
  dialog.comboBoxColumnSeparator->setEnabled(request.separatorEnabled);
  dialog.setSeparator(request.separator);
  // Checking tile output here shows the tile group through the constructor's connection.
  presetBox(dialog.checkBox_tile_output, request.tileOutput);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Read after exec, while the stack dialog still exists.
  return dialog.getSaveOptions();
}

std::optional<std::string> WorkflowPromptService::askCoordinateSystem(const ChooseCrsRequest& request) {
  ChooseCrsDialog dialog(dialogParent());
  // An empty title keeps the dialog's own.
  if (!request.title.isEmpty()) dialog.setWindowTitle(request.title);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // OK with no selection is treated as a cancel and logged.
  if (dialog.selectedCrs.IsEmpty()) {
    LOG_WARN("No coordinate system was selected: \"" << dialog.windowTitle().toStdString()
                                                     << "\" answered as cancelled");
    return std::nullopt;
  }
  return exportSrsToWkt(dialog.selectedCrs);
}

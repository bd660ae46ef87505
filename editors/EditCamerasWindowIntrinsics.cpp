// The camera window's "Intrinsics" tab: the table of intrinsics groups and
// the panel that edits the group of its current row.

#include "editors/EditCamerasWindow.h"
#include "editors/IntrinsicsUnits.h"

#include "controller/Globals.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"

#include <QHeaderView>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// Must match the length of kIntrinsicsHeaders and the number of texts updateIntrinsicsRow builds
// for each row.
constexpr int kIntrinsicsColumns = 11;
constexpr double kFilmWidthMm = 36;  // a full 35 mm film frame
// Index of the "ratio" entry in the Cx and Cy unit combo boxes; any other index means pixels.
constexpr int kRatioUnit = 1;        // principal point as a share of the image size

const char* const kIntrinsicsHeaders[kIntrinsicsColumns] = {"Intrinsics Group Name", "Fx", "Fy", "Cx", "Cy", "K1",
                                                            "K2", "P1", "P2", "Image Size", "Gps Offset"};

// Used for the field-of-view units of the focal length, which are entered in degrees.
double degreesToRadians(double degrees) { return degrees * M_PI / 180.0; }
double radiansToDegrees(double radians) { return radians * 180.0 / M_PI; }

// Table cells show 6 significant digits, so 1234.5678 reads as 1234.57. The panel fields keep the
// full value.
QString sixDigits(double value) { return QString::number(value, 'g', 6); }

// Whether the intrinsics table's row `row` shows one of `scene`'s groups.
bool isIntrinsicsGroupRow(int row, const Scene& scene) {
  return row >= 0 && row < static_cast<int>(scene.intrinsicsGroups().size());
}

// A principal-point coordinate shown in `unit` (pixels, or a share of `size`).
double principalShown(double pixels, int unit, double size) {
  // Example: a principal point of 2000 px on a 4000 px width shows as 0.5 in ratio units. A size
  // of 0 or less leaves the pixel value unchanged.
  return unit == kRatioUnit && size > 0 ? pixels / size : pixels;
}
double principalPixels(double shown, int unit, double size) {
  return unit == kRatioUnit && size > 0 ? shown * size : shown;
}

// A size field's whole number; 0 for a text that gives no finite int.
int wholePixels(double value) {
  // Rejects NaN, infinities and values beyond the int range before the cast, which would otherwise
  // be undefined. The cast truncates toward zero, so 1920.7 becomes 1920.
  if (!std::isfinite(value) || std::abs(value) >= std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(value);
}

// Asks for a group's offset (three numbers, starting at the offset when it
// is set, else 0); when accepted, all three 0 clear it, anything else sets
// it. False when cancelled.
bool askGroupOffset(const QString& title, const QString& note, const QStringList& names, Eigen::Vector3d& offset,
                    bool& isSet) {
  // An unset offset opens the form at zero rather than at whatever the vector still holds.
  Eigen::Vector3d edited = isSet ? offset : Eigen::Vector3d::Zero();
  PromptForm form(title);
  if (!note.isEmpty()) form.addLabel(note);
  for (int i = 0; i < 3; ++i) form.addDouble(names[i], &edited[i]);
  if (!promptService().askForm(form)) return false;
  // Entering all zeros clears the flag as well as the vector, so "no offset" and "offset 0,0,0"
  // cannot both exist.
  isSet = edited != Eigen::Vector3d::Zero();
  offset = isSet ? edited : Eigen::Vector3d::Zero();
  return true;
}

}  // namespace

// Unit 1 is millimetres on a 36 mm film width: a 6000 px wide image at 24 mm gives 6000 / 36 * 24
// = 4000 px. Unit 2 is a field of view in degrees across the width: 90° on 4000 px gives 4000 / (2
// * tan 45°) = 2000 px. Unit 3 is the same across the height. Without a positive size the value
// passes through unchanged.
double focalToPixels(double value, int unit, double width, double height) {
  switch (unit) {
    case 1:
      return width > 0 ? width / kFilmWidthMm * value : value;
    case 2:
      return width > 0 ? width / (2 * std::tan(degreesToRadians(value) / 2)) : value;
    case 3:
      return height > 0 ? height / (2 * std::tan(degreesToRadians(value) / 2)) : value;
    default:
      return value;
  }
}

// Inverse of focalToPixels. Example: 4000 px on a 6000 px width is 24 mm in unit 1 and 2 *
// atan(6000 / 8000) ≈ 73.74° in unit 2.
double focalFromPixels(double focalPx, int unit, double width, double height) {
  switch (unit) {
    case 1:
      return width > 0 ? focalPx / (width / kFilmWidthMm) : focalPx;
    case 2:
      return width > 0 ? radiansToDegrees(2 * std::atan(width / (2 * focalPx))) : focalPx;
    case 3:
      return height > 0 ? radiansToDegrees(2 * std::atan(height / (2 * focalPx))) : focalPx;
    default:
      return focalPx;
  }
}

// 0 shows a group's initial intrinsics, 1 its refined ones, and 2 a view the panel cannot edit.
int EditCamerasWindow::getCurrentIntrinsicsType() {
  if (radioButtonOriginal->isChecked()) return 0;
  if (radioButtonRefined->isChecked()) return 1;
  return 2;
}

void EditCamerasWindow::updateTableIntrinsics() {
  QTableWidget* table = tableWidgetIntrinsics;
  // The columns and headers are built on the first fill only; later calls just refill the rows.
  if (table->columnCount() == 0) {
    table->setColumnCount(kIntrinsicsColumns);
    for (int c = 0; c < kIntrinsicsColumns; ++c) {
      auto* header = new QTableWidgetItem(QString(kIntrinsicsHeaders[c]));
      table->setHorizontalHeaderItem(c, header);
      table->setColumnWidth(c, c == 0 ? 150 : 70);
    }
    table->horizontalHeaderItem(10)->setToolTip("Camera Offset relative to GPS unit (relative to forward facing) (meters)");
  }
  // With the batch closed, the table and the panel are emptied so that no earlier group stays on
  // screen.
  if (!liveBatch()) {
    table->setRowCount(0);
    showNoIntrinsicsGroup();
    return;
  }
  const int view = getCurrentIntrinsicsType();
  setCurrentIntrinsicsItemsEnabed(view != 2);
  const auto& groups = scene_.intrinsicsGroups();
  table->setRowCount(static_cast<int>(groups.size()));
  for (size_t i = 0; i < groups.size(); ++i) updateIntrinsicsRow(static_cast<int>(i), groups[i], view);
  // A row is selected when none is current, so that the panel below shows a group instead of stale
  // values.
  if (table->rowCount() > 0 && table->currentRow() < 0) table->selectRow(0);
  updateIntrinsicsViewFromSelection();
}

void EditCamerasWindow::updateIntrinsicsRow(int row, CameraIntrinsics intrinsics, int kind) {
  QTableWidget* table = tableWidgetIntrinsics;
  if (row < 0 || row >= table->rowCount()) return;
  const Intrinsics shown = intrinsics.getIntrinsics(kind);
  QStringList texts;
  texts << intrinsics.name;
  for (double value : {shown.focalX, shown.focalY, shown.principalX, shown.principalY, shown.k1, shown.k2, shown.p1,
                       shown.p2})
    texts << sixDigits(value);
  texts << QString("%1x%2").arg(shown.width).arg(shown.height);
  const Eigen::Vector3d& offset = intrinsics.gpsOffset;
  texts << (intrinsics.hasGpsOffset
                ? QString("[%1, %2, %3]").arg(sixDigits(offset.x()), sixDigits(offset.y()), sixDigits(offset.z()))
                : QString());
  for (int c = 0; c < kIntrinsicsColumns; ++c) {
    auto* item = new QTableWidgetItem(texts[c]);
    // Cells are read-only; a group is changed through the panel, whose applyIntrinsics() rewrites
    // the row.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    table->setItem(row, c, item);
  }
}

void EditCamerasWindow::updateIntrinsicsViewFromSelection() {
  if (!liveBatch()) return;
  const auto& groups = scene_.intrinsicsGroups();
  if (groups.empty()) {
    showNoIntrinsicsGroup();
    return;
  }
  const int row = tableWidgetIntrinsics->currentRow();
  if (row < 0 || row >= static_cast<int>(groups.size())) return;
  const CameraIntrinsics& group = groups[static_cast<size_t>(row)];
  const int view = getCurrentIntrinsicsType();
  // View 2 forces the keep-aspect box on. Its editors, including Fy, are already disabled by
  // updateTableIntrinsics().
  if (view == 2) {
    checkBoxKeepPixelAspectOfOne->setChecked(true);
  } else {
    checkBoxKeepPixelAspectOfOne->setChecked(group.keepPixelAspectOfOne);
    lineEditFocalY->setEnabled(!group.keepPixelAspectOfOne);
  }
  lineEditName->setText(group.name);
  setCurrentIntrinsics(group.getIntrinsics(view));
}

void EditCamerasWindow::setCurrentIntrinsics(Intrinsics intrinsics) {
  // The current unit combo boxes choose how the pixel values are shown. The width and height serve
  // both as the scale and as the fields' own values.
  const int focalUnit = comboBoxFocalUnits->currentIndex();
  lineEditFocalX->setValue(focalFromPixels(intrinsics.focalX, focalUnit, intrinsics.width, intrinsics.height));
  lineEditFocalY->setValue(focalFromPixels(intrinsics.focalY, focalUnit, intrinsics.width, intrinsics.height));
  lineEditPrincipalPointX->setValue(
      principalShown(intrinsics.principalX, comboBoxCxUnits->currentIndex(), intrinsics.width));
  lineEditPrincipalPointY->setValue(
      principalShown(intrinsics.principalY, comboBoxCyUnits->currentIndex(), intrinsics.height));
  lineEditK1->setValue(intrinsics.k1);
  lineEditK2->setValue(intrinsics.k2);
  lineEditP1->setValue(intrinsics.p1);
  lineEditP2->setValue(intrinsics.p2);
  lineEditImageWidth->setValue(intrinsics.width);
  lineEditImageHeight->setValue(intrinsics.height);
}

// The reverse of setCurrentIntrinsics(): displayed units are converted back to pixels, using the
// sizes typed in the panel, not the group's stored sizes.
void EditCamerasWindow::getCurrentIntrinsics(Intrinsics& intrinsics) {
  const double width = lineEditImageWidth->getValue();
  const double height = lineEditImageHeight->getValue();
  const int focalUnit = comboBoxFocalUnits->currentIndex();
  intrinsics.focalX = focalToPixels(lineEditFocalX->getValue(), focalUnit, width, height);
  intrinsics.focalY = focalToPixels(lineEditFocalY->getValue(), focalUnit, width, height);
  intrinsics.principalX = principalPixels(lineEditPrincipalPointX->getValue(), comboBoxCxUnits->currentIndex(), width);
  intrinsics.principalY = principalPixels(lineEditPrincipalPointY->getValue(), comboBoxCyUnits->currentIndex(), height);
  intrinsics.k1 = lineEditK1->getValue();
  intrinsics.k2 = lineEditK2->getValue();
  intrinsics.p1 = lineEditP1->getValue();
  intrinsics.p2 = lineEditP2->getValue();
  intrinsics.width = wholePixels(width);
  intrinsics.height = wholePixels(height);
}

void EditCamerasWindow::setCurrentIntrinsicsItemsEnabed(bool enabled) {
  QWidget* const editors[] = {lineEditName,
                              lineEditFocalX,
                              lineEditFocalY,
                              comboBoxFocalUnits,
                              checkBoxKeepPixelAspectOfOne,
                              lineEditPrincipalPointX,
                              comboBoxCxUnits,
                              lineEditPrincipalPointY,
                              comboBoxCyUnits,
                              lineEditImageWidth,
                              lineEditImageHeight,
                              pushButtonSetGpsOffset,
                              pushButtonSetRollPitchYawOffset,
                              lineEditK1,
                              lineEditK2,
                              lineEditP1,
                              lineEditP2,
                              pushButtonImport};
  for (QWidget* editor : editors) editor->setEnabled(enabled);
}

void EditCamerasWindow::unitsChangedFocal() {
  const double width = lineEditImageWidth->getValue();
  const double height = lineEditImageHeight->getValue();
  // The old unit (focalUnits_) is used to turn the shown values into pixels before focalUnits_
  // takes the new index. Reversing that order would misread the fields. Example: 24 mm at width
  // 6000 becomes 4000 px, then shows as about 73.74° after switching to unit 2.
  const double fx = focalToPixels(lineEditFocalX->getValue(), focalUnits_, width, height);
  const double fy = focalToPixels(lineEditFocalY->getValue(), focalUnits_, width, height);
  focalUnits_ = comboBoxFocalUnits->currentIndex();
  lineEditFocalX->setValue(focalFromPixels(fx, focalUnits_, width, height));
  lineEditFocalY->setValue(focalFromPixels(fy, focalUnits_, width, height));
  checkPixelAspect();
}

void EditCamerasWindow::unitsChangedCx() {
  const double width = lineEditImageWidth->getValue();
  // Same order as for the focal length: the old unit reads the value and the new unit shows it.
  const double pixels = principalPixels(lineEditPrincipalPointX->getValue(), cxUnits_, width);
  cxUnits_ = comboBoxCxUnits->currentIndex();
  lineEditPrincipalPointX->setValue(principalShown(pixels, cxUnits_, width));
}

void EditCamerasWindow::unitsChangedCy() {
  const double height = lineEditImageHeight->getValue();
  const double pixels = principalPixels(lineEditPrincipalPointY->getValue(), cyUnits_, height);
  cyUnits_ = comboBoxCyUnits->currentIndex();
  lineEditPrincipalPointY->setValue(principalShown(pixels, cyUnits_, height));
}

void EditCamerasWindow::showNoIntrinsicsGroup() {
  lineEditName->clear();
  // Every number field from intrinsicsNumberFields() is emptied, including the image size.
  for (const NumberField& field : intrinsicsNumberFields()) field.edit->clear();
  setCurrentIntrinsicsItemsEnabed(false);
}

std::vector<NumberField> EditCamerasWindow::intrinsicsNumberFields() const {
  // A focal length or image size of 0 is refused when the window applies.
  const auto field = [](QLineEdit* edit, const QLabel* label, NumberLimit limit) {
    return NumberField{edit, fieldNameOf(label), limit};
  };
  return {field(lineEditFocalX, labelFx, NumberLimit::atLeast(0)),
          field(lineEditFocalY, labelFy, NumberLimit::atLeast(0)),
          field(lineEditPrincipalPointX, labelPx, NumberLimit::any()),
          field(lineEditPrincipalPointY, labelPy, NumberLimit::any()),
          field(lineEditK1, labelK1, NumberLimit::any()),
          field(lineEditK2, labelK2, NumberLimit::any()),
          field(lineEditP1, labelP1, NumberLimit::any()),
          field(lineEditP2, labelP2, NumberLimit::any()),
          field(lineEditImageWidth, labelImageWidth, NumberLimit::atLeast(0)),
          field(lineEditImageHeight, labelImageHeight, NumberLimit::atLeast(0))};
}

void EditCamerasWindow::intrinsicsNumberEdited() {
  if (refuseBadNumberField(windowTitle(), intrinsicsNumberFields())) return;
  applyIntrinsics();
}

void EditCamerasWindow::checkPixelAspect() {
  if (!checkBoxKeepPixelAspectOfOne->isChecked()) return;
  // Fy follows only a focal length and image size that are numbers.
  const std::vector<NumberField> fields = intrinsicsNumberFields();
  // Indexes 0, 8 and 9 of intrinsicsNumberFields() are Fx, the image width and the image height.
  for (const NumberField& field : {fields[0], fields[8], fields[9]})
    if (!readNumberField(field)) return;
  const double width = lineEditImageWidth->getValue();
  const double height = lineEditImageHeight->getValue();
  const double fx = focalToPixels(lineEditFocalX->getValue(), focalUnits_, width, height);
  // Both focal lengths use the same unit and size, so Fy ends up showing the same value as Fx.
  lineEditFocalY->setValue(focalFromPixels(fx, focalUnits_, width, height));
}

void EditCamerasWindow::keepFocalAspectChanged() {
  // Fy is only editable while the aspect is free. When the box is ticked, Fy is synced first and
  // then written to the group.
  lineEditFocalY->setEnabled(!checkBoxKeepPixelAspectOfOne->isChecked());
  checkPixelAspect();
  applyIntrinsics();
}

void EditCamerasWindow::applyIntrinsics() {
  // Fy is synced before the fields are read, so a group that keeps its aspect stores Fy equal to
  // Fx.
  checkPixelAspect();
  const int view = getCurrentIntrinsicsType();
  if (view == 2) return;
  const int row = tableWidgetIntrinsics->currentRow();
  auto& groups = scene_.intrinsicsGroups();
  if (row < 0 || row >= static_cast<int>(groups.size())) return;
  CameraIntrinsics& group = groups[static_cast<size_t>(row)];
  group.keepPixelAspectOfOne = checkBoxKeepPixelAspectOfOne->isChecked();
  group.name = lineEditName->text();
  // A field that holds no number was refused when its edit finished; until
  // it is mended the group keeps its numbers (the name still follows).
  bool numbersRead = true;
  for (const NumberField& field : intrinsicsNumberFields()) numbersRead = numbersRead && readNumberField(field);
  // View 0 writes the initial intrinsics and view 1 the refined ones; view 2 returned above.
  if (numbersRead) getCurrentIntrinsics(view == 0 ? group.initIntrinsics : group.intrinsics);
  updateIntrinsicsRow(row, group, view);
}

void EditCamerasWindow::addIntrinsicsItem() {
  if (!liveBatch()) return;
  auto& groups = scene_.intrinsicsGroups();
  if (groups.empty()) {
    // The first group is default-constructed. Later groups copy the current row's group, or the
    // last group when no row is current.
    groups.emplace_back();
  } else {
    const int row = tableWidgetIntrinsics->currentRow();
    const CameraIntrinsics copy =
        row >= 0 && row < static_cast<int>(groups.size()) ? groups[static_cast<size_t>(row)] : groups.back();
    groups.push_back(copy);
  }
  updateTableIntrinsics();
}

void EditCamerasWindow::deleteIntrinsicsItem() {
  if (!liveBatch()) return;
  auto& groups = scene_.intrinsicsGroups();
  const int row = tableWidgetIntrinsics->currentRow();
  // The last remaining group cannot be deleted.
  if (groups.size() < 2 || row < 0 || row >= static_cast<int>(groups.size())) return;
  groups.erase(groups.begin() + row);
  // The photos of the removed group join the one before it (the new first
  // group when it was the first); those of later groups follow their group.
  bool renumbered = false;
  for (SceneCamera& camera : scene_.cameras()) {
    // Example with groups 0, 1 and 2, deleting row 1: photos of group 1 move to 0 and those of
    // group 2 move to 1. When row 0 is deleted, photos of group 0 stay at 0.
    if (camera.intrinsicsGroup > 0 && camera.intrinsicsGroup >= row) {
      --camera.intrinsicsGroup;
      renumbered = true;
    }
  }
  updateTableIntrinsics();
  if (renumbered) updateTableCameras();
}

bool EditCamerasWindow::importIntrinsicsItem() {
  PromptService::OpenFileRequest request;
  request.caption = "Select camera intrinsics file";
  request.startPath = pathToQString(getGlobals()->lastFolder);
  request.filters = QStringList{"Cal file (*.cal *.txt)", "All files (*.*)"};
  const std::optional<QString> file = promptService().askOpenFileName(request);
  if (!file || file->isEmpty()) return false;
  return importIntrinsicsItem(qStringToPath(*file));
}

bool EditCamerasWindow::importIntrinsicsItem(BPath path) {
  Intrinsics loaded;
  // A file that fails to load leaves the group and the panel as they were.
  if (!loaded.load(path)) return false;
  const int row = tableWidgetIntrinsics->currentRow();
  auto& groups = scene_.intrinsicsGroups();
  if (row >= 0 && row < static_cast<int>(groups.size())) {
    CameraIntrinsics& group = groups[static_cast<size_t>(row)];
    // The loaded lens replaces both the initial and the refined intrinsics, whichever view is
    // shown.
    group.initIntrinsics = loaded;
    group.intrinsics = loaded;
    checkBoxKeepPixelAspectOfOne->setChecked(group.keepPixelAspectOfOne);
  }
  // The panel shows the loaded lens even without a current group, and true is returned in that
  // case too.
  setCurrentIntrinsics(loaded);
  return true;
}

bool EditCamerasWindow::exportIntrinsicsItem() {
  // Without a group the panel shows no lens: refused before the question.
  if (!isIntrinsicsGroupRow(tableWidgetIntrinsics->currentRow(), scene_)) {
    LOG_ERROR("No intrinsics group to export");
    showWarningBox("Export camera intrinsics",
                   "There is no intrinsics group to export. Add one with \"Add Item\" first.");
    return false;
  }
  SaveFileRequest request;
  request.caption = "Export camera intrinsics";
  request.startPath = pathToQString(getGlobals()->lastFolder);
  request.filters = QStringList{"Cal file (*.cal)", "Text file (*.txt)"};
  const std::optional<SaveFileAnswer> answer = promptService().askSaveFileName(request);
  if (!answer || answer->path.isEmpty()) return false;
  return exportIntrinsicsItem(qStringToPath(answer->path));
}

// The check is repeated so that a direct call with a path also refuses when there is no group.
bool EditCamerasWindow::exportIntrinsicsItem(BPath path) {
  if (!isIntrinsicsGroupRow(tableWidgetIntrinsics->currentRow(), scene_)) {
    LOG_ERROR("No intrinsics group to export: " << quotedPathForLog(path) << " not written");
    return false;
  }
  Intrinsics shown;
  // The file gets the panel's current values converted to pixels, which may include edits not yet
  // written to the group.
  getCurrentIntrinsics(shown);
  return shown.save(path);
}

void EditCamerasWindow::setGpsOffset() {
  const int row = tableWidgetIntrinsics->currentRow();
  auto& groups = scene_.intrinsicsGroups();
  // Without a current group the button does nothing and no form is shown.
  if (row < 0 || row >= static_cast<int>(groups.size())) return;
  CameraIntrinsics& group = groups[static_cast<size_t>(row)];
  if (!askGroupOffset("Select a Gps-unit to Camera position offset (meters)", "With respect to direction of travel",
                      {"Offset X (Right)", "Offset Y (Forward)", "Offset Z (Up)"}, group.gpsOffset, group.hasGpsOffset))
    return;
  // The offset feeds the cameras' location estimates, so these are recomputed and both tables are
  // refreshed.
  scene_.recalcAllLocationEst();
  updateTableIntrinsics();
  updateTableCameras();
}

void EditCamerasWindow::setRollPitchOffset() {
  const int row = tableWidgetIntrinsics->currentRow();
  auto& groups = scene_.intrinsicsGroups();
  if (row < 0 || row >= static_cast<int>(groups.size())) return;
  CameraIntrinsics& group = groups[static_cast<size_t>(row)];
  // The form has no note, and its three values are the roll, pitch and yaw offset in degrees.
  if (!askGroupOffset("Select a Roll/Pitch/Yaw offset (degrees)", QString(),
                      {"Offset Roll", "Offset Pitch", "Offset Yaw (direction)"}, group.rollPitchYawOffset,
                      group.hasRollPitchYawOffset))
    return;
  // As with the GPS offset, the estimates are recomputed and both tables refreshed once the form
  // is accepted.
  scene_.recalcAllLocationEst();
  updateTableIntrinsics();
  updateTableCameras();
}

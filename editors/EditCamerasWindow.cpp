/*
 * A Qt main window for editing a batch's photos (cameras) and intrinsics groups on a private copy
 * of its scene, which is later written back. reset loads the current batch's scene into scene_,
 * fills the tables and records a text snapshot from editState; hasUnappliedEdits compares a fresh
 * snapshot against that one. Typed table cells reach scene_ through validateTableCameras, which
 * reads them back and redraws with updateTableCameras, while most row actions change scene_
 * directly and then redraw. apply validates the copy, copies it into the batch's scene, saves it
 * and refreshes the snapshot. The batch is held weakly and is checked against the open batches
 * before each use.
 */
#include "editors/EditCamerasWindow.h"
#include "editors/TimeTexts.h"

#include "app/ShellExtensions.h"
#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "core/widgets/ChildConnections.h"
#include "core/widgets/WidgetPromptService.h"
#include "georef/GeographicCoordinateFrame.h"

#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

namespace {

// The header, tip, typed and grey arrays, and every list from cameraTableTexts, are indexed by
// these 13 columns.
constexpr int kCameraColumns = 13;

const char* const kCameraHeaders[kCameraColumns] = {
    "Filename",          "Label",         "Init Location Estimate", "Refined Location", "Accuracy",
    "Intrinsics group",  "Image type",    "Image Size",             "GPS reading",      "Orientation Reading",
    "Init Rotation",     "Camera Time",   "Gps Utc Time"};

// nullptr means the header gets no tooltip; see updateTableCameras.
const char* const kCameraHeaderTips[kCameraColumns] = {
    nullptr,
    nullptr,
    "Location Estimate (x, y, z) (meters)",
    "Refined Location (x, y, z) (meters)",
    "Accuracy (x, y, z) (1 standard deviation, meters)",
    nullptr,
    nullptr,
    nullptr,
    "GPS reading (Lon, Lat, Elevation) (degrees, degrees, meters)",
    "Orientation reading (Roll, Pitch, Yaw) (degrees, degrees, degrees)",
    "Init rotation matrix",
    "Time on camera clock when photo was taken",
    "Gps Utc time"};

// Columns whose cells the user may not type into, and those shown in grey.
constexpr bool kTypedColumn[kCameraColumns] = {false, true,  false, false, false, true, false,
                                               false, false, false, false, false, false};
constexpr bool kGreyColumn[kCameraColumns] = {true, false, true, true, false, false, false,
                                              true, true,  true,  true, true,  true};

// "(x, y, z)" with the given decimals, '.' whatever the locale.
QString vectorText(const Eigen::Vector3d& v, int dx, int dy, int dz) {
  // Each %0.*f takes its precision from the int placed before its value, so dx, dy and dz pair
  // with x, y and z. For example, (1.5, 2, 3) with 3, 3, 3 gives "(1.500, 2.000, 3.000)".
  return QString::asprintf("(%0.*f, %0.*f, %0.*f)", dx, v.x(), dy, v.y(), dz, v.z());
}

QString matrixText(const Eigen::Matrix3d& m) {
  // Six significant digits in %g style, so a row of the identity prints as "1, 0, 0". Rows are
  // printed in order, one bracket each.
  auto g = [](double value) { return QString::number(value, 'g', 6); };
  return QString("[%1, %2, %3][%4, %5, %6][%7, %8, %9]")
      .arg(g(m(0, 0)), g(m(0, 1)), g(m(0, 2)), g(m(1, 0)), g(m(1, 1)), g(m(1, 2)), g(m(2, 0)), g(m(2, 1)),
           g(m(2, 2)));
}

// The same comparison of two folders, "/" and "\" counting as one character.
bool sameFolderText(const BPath& a, const BPath& b) {
  // Only the slash kind is made equal: "a\b" and "a/b" match, but there is no case folding and no
  // trailing-slash handling.
  QString x = pathToQString(a), y = pathToQString(b);
  x.replace('\\', '/');
  y.replace('\\', '/');
  return x == y;
}

}  // namespace

// Builds the 13 display texts of one camera row in the column order of kCameraHeaders, with empty
// strings for missing readings. editState uses these texts too, so any change here also changes
// the edit snapshot.
QStringList cameraTableTexts(const Scene& scene, const SceneCamera& camera) {
  QStringList texts;
  const NavigationReading& nav = camera.navigation;
  texts << pathToQString(camera.imagePath);
  texts << QString::fromStdString(camera.label);
  // The Init Location column shows the refined location when one exists, but only when an initial
  // estimate exists too.
  texts << (camera.hasInitLocationEstimate
                ? vectorText(camera.hasRefinedLocation ? camera.refinedLocation : camera.initLocationEstimate, 3, 3, 3)
                : QString());
  // Shown only for estimated cameras; the scene offset is added back to the centre from getCentre.
  texts << (camera.estimated ? vectorText(camera.getCentre() + scene.offset(), 3, 3, 3) : QString());
  texts << (nav.hasAccuracy ? vectorText(nav.accuracy, 3, 3, 3) : QString());
  // Groups are stored from 0 but shown from 1; validateTableCameras subtracts the 1 again.
  texts << QString::number(camera.intrinsicsGroup + 1);
  texts << QString::fromStdString(scene.getImageType(camera.imageType));
  texts << QString("%1x%2").arg(camera.imageWidth).arg(camera.imageHeight);
  // Six decimals for longitude and latitude, three for elevation.
  texts << (nav.hasGpsReading ? vectorText(nav.gpsReading, 6, 6, 3) : QString());
  texts << (nav.hasOrientationReading ? vectorText(nav.orientationReading, 6, 6, 3) : QString());
  texts << (nav.hasInitRotation ? matrixText(nav.initRotation) : QString());
  texts << (camera.hasCameraTime ? dateTimeText(camera.cameraTime) : QString());
  texts << (nav.hasGpsUtcTime ? dateTimeText(nav.gpsUtcTime) : QString());
  return texts;
}

// Wires every UI signal once and then calls reset. The window therefore starts out showing the
// current batch, which replaces the batch argument. contextMenu_ is created without a parent.
EditCamerasWindow::EditCamerasWindow(QWidget* parent, std::shared_ptr<Batch> batch)
    : QMainWindow(parent), batch_(batch), contextMenu_(new QMenu) {
  setupUi(this);
  // Kept above the main window: behind it, its photos seem lost.
  if (parent) setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
  setAcceptDrops(true);

  // A QButtonGroup is exclusive by default, so exactly one of the three kinds stays checked. Its
  // idClicked signal redraws the intrinsics table.
  intrinsicsKindGroup_ = new QButtonGroup(this);
  intrinsicsKindGroup_->addButton(radioButtonOriginal);
  intrinsicsKindGroup_->addButton(radioButtonRefined);
  intrinsicsKindGroup_->addButton(radioButtonUndistorted);

  tableWidgetIntrinsics->setSelectionMode(QAbstractItemView::SingleSelection);
  tableWidgetIntrinsics->setSelectionBehavior(QAbstractItemView::SelectRows);

  connect(tableWidgetCameras, &TableWidget::rightClickEvent, this,
          qOverload<QMouseEvent*>(&EditCamerasWindow::onTableCamerasRightClick));
  connect(lineEditName, &QLineEdit::textEdited, this, &EditCamerasWindow::applyIntrinsics);
  // The name field applies straight away, but every numeric field goes through
  // intrinsicsNumberEdited.
  for (LineEditDouble* field : {lineEditFocalX, lineEditFocalY, lineEditPrincipalPointX, lineEditPrincipalPointY,
                                lineEditK1, lineEditK2, lineEditP1, lineEditP2, lineEditImageWidth,
                                lineEditImageHeight})
    connect(field, &LineEditDouble::valueChanged, this, &EditCamerasWindow::intrinsicsNumberEdited);
  connect(comboBoxFocalUnits, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &EditCamerasWindow::unitsChangedFocal);
  connect(comboBoxCxUnits, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &EditCamerasWindow::unitsChangedCx);
  connect(comboBoxCyUnits, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &EditCamerasWindow::unitsChangedCy);
  connect(checkBoxKeepPixelAspectOfOne, &QCheckBox::clicked, this, &EditCamerasWindow::keepFocalAspectChanged);
  connect(intrinsicsKindGroup_, &QButtonGroup::idClicked, this, &EditCamerasWindow::updateTableIntrinsics);
  connect(pushButtonAddItem, &QPushButton::clicked, this, &EditCamerasWindow::addIntrinsicsItem);
  connect(pushButtonDeleteItem, &QPushButton::clicked, this, &EditCamerasWindow::deleteIntrinsicsItem);
  connect(pushButtonImport, &QPushButton::clicked, this, qOverload<>(&EditCamerasWindow::importIntrinsicsItem));
  connect(pushButtonExport, &QPushButton::clicked, this, qOverload<>(&EditCamerasWindow::exportIntrinsicsItem));
  connect(tableWidgetIntrinsics, &QTableWidget::itemSelectionChanged, this,
          &EditCamerasWindow::updateIntrinsicsViewFromSelection);
  connect(pushButtonAddPhotos, &QPushButton::clicked, this, &EditCamerasWindow::addPhotosDialog);
  connect(pushButtonAddGPS, &QPushButton::clicked, this, qOverload<>(&EditCamerasWindow::importGpsData));
  connect(pushButtonOk, &QPushButton::clicked, this, &EditCamerasWindow::ok);
  connect(pushButtonCancel, &QPushButton::clicked, this, &EditCamerasWindow::done);
  connect(checkBoxCopyImages, &QCheckBox::stateChanged, this, &EditCamerasWindow::updateResizeFactorEnabled);
  connect(toolButtonSetCommonBase, &QToolButton::clicked, this, &EditCamerasWindow::changeCommonBase);
  connect(pushButtonChangeZone, &QPushButton::clicked, this, &EditCamerasWindow::selectNewCoordinateZone);
  connect(pushButtonSetGpsOffset, &QPushButton::clicked, this, &EditCamerasWindow::setGpsOffset);
  connect(pushButtonSetRollPitchYawOffset, &QPushButton::clicked, this, &EditCamerasWindow::setRollPitchOffset);

  // Menu actions that take no arguments are connected in one loop; qOverload picks the no-argument
  // form of the overloaded slots.
  const std::pair<QAction*, void (EditCamerasWindow::*)()> actions[] = {
      {actionAdd_Photos, &EditCamerasWindow::addPhotosDialog},
      {actionImport_GPS, qOverload<>(&EditCamerasWindow::importGpsData)},
      {actionExport_GPS, &EditCamerasWindow::exportGps},
      {actionImport_photo_list, qOverload<>(&EditCamerasWindow::importPhotoList)},
      {actionRemove_All, &EditCamerasWindow::deleteAllRows},
      {actionClear_All_Gps_values, &EditCamerasWindow::clearAllNonFileValues},
      {actionRevert, &EditCamerasWindow::reset},
      {actionOk, &EditCamerasWindow::ok},
      {actionCancel, &EditCamerasWindow::done},
      {actionOffset_Camera_Times, qOverload<>(&EditCamerasWindow::addCameraTimeOffset)},
      {actionConvert_Ellipsoid_height_to_Geoid_Height, &EditCamerasWindow::convertEllipsoidHeightToHeightAboveGeoid},
      {actionImport_GPS_for_selected_rows, qOverload<>(&EditCamerasWindow::importGpsDataForSelection)},
  };
  for (const auto& [action, slot] : actions) connect(action, &QAction::triggered, this, slot);
  connect(actionSelect_All, &QAction::triggered, tableWidgetCameras, &QTableWidget::selectAll);
  connect(actionSelect_None, &QAction::triggered, tableWidgetCameras, &QTableWidget::clearSelection);
  // These actions work on the selected or current rows of the camera table.
  const std::pair<QAction*, void (EditCamerasWindow::*)()> rowActions[] = {
      {actionRemove_Selected_Rows, &EditCamerasWindow::deleteSelectedRows},
      {actionInsert_blank_row_of_Gps, &EditCamerasWindow::insertRowValues},
      {actionRemove_Gps_valus_from_current_row, &EditCamerasWindow::deleteRowValues},
      {actionClear_Gps_values_from_current_row, &EditCamerasWindow::clearRowValues},
      {actionRemove_current_row, &EditCamerasWindow::deleteCurrentRow},
      {actionClear_Selected_Cells, &EditCamerasWindow::clearSelectedCells},
      {actionSet_Selected_Cells, &EditCamerasWindow::setSelectedCellsValue},
      {actionOffset_Position_Estimates, &EditCamerasWindow::offsetPositionEstimateDialog},
      {actionTransform_Position_Estimates, &EditCamerasWindow::transformPositionEstimates},
      {actionReset_rotations, &EditCamerasWindow::resetInitRotationsToIdentity},
      {actionEstimate_rotations_from_movement, &EditCamerasWindow::estimateInitRotationsFromDirection},
      {actionSelectByIntrinsicsGroup, qOverload<>(&EditCamerasWindow::selectByIntrinsicsGroup)},
      {actionSelectByImageType, qOverload<>(&EditCamerasWindow::selectByImageType)},
  };
  for (const auto& [action, slot] : rowActions) connect(action, &QAction::triggered, this, slot);

  // Fills the window and sets appliedState_; until then there is no snapshot to compare edits
  // against.
  reset();
}

EditCamerasWindow::~EditCamerasWindow() {
  // contextMenu_ has no parent, so the window must delete it itself.
  disconnectFromChildren(*this);
  delete contextMenu_;
}

// Returns the edited batch only while it still exists and is still one of the globals' open
// batches. A batch closed elsewhere yields nullptr even if something else still owns it.
std::shared_ptr<Batch> EditCamerasWindow::liveBatch() const {
  std::shared_ptr<Batch> batch = batch_.lock();
  if (!batch) return nullptr;
  const auto& open = getGlobals()->batches;
  return std::find(open.begin(), open.end(), batch) != open.end() ? batch : nullptr;
}

// --- Reloading and writing back ------------------------------------------------------

void EditCamerasWindow::reset() {
  // Always follows the current batch and overwrites batch_. With no batch or no scene it returns
  // early, leaving the tables and appliedState_ unchanged.
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  batch_ = batch;
  if (!batch) {
    LOG_INFO("No Batch");
    return;
  }
  const std::shared_ptr<Scene> batchScene = batch->getScene();
  if (!batchScene) {
    LOG_INFO("No Scene");
    return;
  }
  comboBoxFocalUnits->setCurrentIndex(focalUnits_);
  // All edits go to this copy; the batch's own scene stays unchanged until apply.
  scene_.copyCamerasFrom(*batchScene);

  const size_t estimated = scene_.getNumEstimatedCameras();
  // With no estimated cameras the Refined choice is disabled and Original is checked. Undistorted
  // also needs SfM to be done.
  if (estimated == 0) {
    radioButtonOriginal->setChecked(true);
    radioButtonRefined->setEnabled(false);
  } else {
    radioButtonRefined->setEnabled(true);
    radioButtonRefined->setChecked(true);
  }
  radioButtonUndistorted->setEnabled(estimated > 0 && batchScene->isSfmDone());

  checkBoxCopyImages->setChecked(batch->copyPhotosPending);
  lineEditResizeFactor->setValue(batch->photoResizeFactor);
  updateResizeFactorEnabled();

  // The common base is left empty when there are no photos, so extendCommonBase takes the first
  // added photo's folder as the base.
  commonBase_ = scene_.cameras().empty() ? BPath() : batch->getImagesFolder();
  lineEditCommonBase->setText(pathToQString(commonBase_));

  updateTableCameras();
  updateTableIntrinsics();
  updateZoneString();
  // The snapshot is taken last, after the tables are filled, because editState also reads the
  // table cells.
  appliedState_ = editState();
}

// Serialises everything that apply writes back into one text: the offset, the frame definition,
// each group's initial and current intrinsics with its offsets, each camera's row texts and raw
// values, every table cell, and the window settings. Seventeen significant digits make any change
// to a double change the text. Snapshots are only ever compared for equality.
QString EditCamerasWindow::editState() const {
  const auto number = [](double value) { return QString::number(value, 'g', 17); };
  const auto vector = [&](const Eigen::Vector3d& v) { return number(v.x()) + ' ' + number(v.y()) + ' ' + number(v.z()); };
  QStringList state;
  state << vector(scene_.offset());
  state << (scene_.frame() ? QString::fromStdString(scene_.frame()->getDefinition()) : QString());
  for (const CameraIntrinsics& group : scene_.intrinsicsGroups()) {
    state << group.name;
    for (const Intrinsics* k : {&group.initIntrinsics, &group.intrinsics})
      state << QStringList{number(k->focalX),     number(k->focalY), number(k->skew), number(k->principalX),
                           number(k->principalY), number(k->k1),     number(k->k2),   number(k->p1),
                           number(k->p2),         number(k->width),  number(k->height)}
                   .join(' ');
    state << vector(group.gpsOffset) + ' ' + QString::number(group.hasGpsOffset) + ' ' +
                 vector(group.rollPitchYawOffset) + ' ' + QString::number(group.hasRollPitchYawOffset) + ' ' +
                 QString::number(group.keepPixelAspectOfOne);
  }
  for (const SceneCamera& camera : scene_.cameras()) {
    state << cameraTableTexts(scene_, camera).join('\t');
    // The row texts are rounded to 3 or 6 decimals, so the raw vectors are added to catch smaller
    // changes.
    state << vector(camera.initLocationEstimate) + ' ' + vector(camera.refinedLocation) + ' ' +
                 vector(camera.navigation.accuracy) + ' ' + vector(camera.navigation.gpsReading) + ' ' +
                 QString::number(camera.intrinsicsGroup) + ' ' + QString::number(camera.imageType);
  }
  // Typed cells not read back yet.
  for (int row = 0; row < tableWidgetCameras->rowCount(); ++row)
    for (int column = 0; column < tableWidgetCameras->columnCount(); ++column)
      if (const QTableWidgetItem* cell = tableWidgetCameras->item(row, column)) state << cell->text();
  state << pathToQString(commonBase_) << QString::number(checkBoxCopyImages->isChecked())
        << lineEditResizeFactor->text();
  return state.join('\n');
}

// With no live batch there is nothing to write back, so nothing counts as unapplied.
bool EditCamerasWindow::hasUnappliedEdits() const { return liveBatch() && editState() != appliedState_; }

bool EditCamerasWindow::mayDiscardEdits() {
  // A hidden window, or a snapshot that has not changed, lets the caller go on without asking.
  if (!isVisible() || !hasUnappliedEdits()) return true;
  const PromptAskingWindowScope asking(this);
  PromptQuestion question;
  question.icon = PromptQuestion::Icon::Question;
  question.title = "Unsaved photo edits";
  question.text =
      QString("The photos and intrinsics of %1 have edits that were not saved.\nSave them to the batch before the "
              "window shows the current batch?")
          .arg(pathToQString(liveBatch()->getProjectFolder()));
  question.buttons = PromptButton::Save | PromptButton::Discard | PromptButton::Cancel;
  question.defaultButton = PromptButton::Save;
  // Save returns apply's result, so a failed apply keeps the edits and stops the caller. Cancel,
  // or any other answer, returns false.
  switch (promptService().askQuestion(question)) {
    case PromptButton::Save: return apply();
    case PromptButton::Discard: return true;
    default: return false;
  }
}

// Checks run in this order: a live batch with a scene, no background process, at least one
// intrinsics group, a valid resize factor, readable intrinsics fields, and a non-zero initial
// focal length and size. Each failure warns and returns false before anything is written. After
// that it reads typed cells back, asks before dropping matches if the photo count changed, copies
// scene_ into the batch and saves.
bool EditCamerasWindow::apply() {
  LOG_INFO("Apply");
  const std::shared_ptr<Batch> batch = liveBatch();
  if (!batch || !batch->getScene()) return false;
  Globals* globals = getGlobals();
  if (globals->heldBackgroundProcess()) {
    showWarningBox("Busy processing", "Can not apply scene values when background processing is running");
    LOG_WARN("Can not apply scene when background processing is running");
    return false;
  }
  if (scene_.intrinsicsGroups().empty()) {
    showWarningBox("No intrinsics", "You must have at least 1 camera intrinsics");
    LOG_WARN("You must have at least 1 camera intrinsics");
    return false;
  }
  // Photos are copied with "-resize <factor x 100>%": only a positive factor makes sense.
  const double resizeFactor = lineEditResizeFactor->getValue();
  // Written as !(x > 0 && finite) so that NaN is refused too, because comparisons with NaN are
  // false. 0, -1, NaN and infinity are all rejected.
  if (checkBoxCopyImages->isChecked() && !(resizeFactor > 0 && std::isfinite(resizeFactor))) {
    showWarningBox("Bad resize factor", QString("The resize factor %1 must be a number greater than 0")
                                     .arg(lineEditResizeFactor->text()));
    LOG_WARN("Bad resize factor: " << lineEditResizeFactor->text().toStdString());
    tabWidgetCameras->setCurrentWidget(tab_cameras);
    lineEditResizeFactor->setFocus();
    lineEditResizeFactor->selectAll();
    return false;
  }
  // Text of the intrinsics panel that is no number never reached its group.
  if (getCurrentIntrinsicsType() != 2) {
    // Every field must parse. Otherwise the intrinsics tab is shown and the fields are passed to
    // refuseBadNumberField.
    const std::vector<NumberField> fields = intrinsicsNumberFields();
    const bool allRead = std::all_of(fields.begin(), fields.end(),
                                     [](const NumberField& field) { return readNumberField(field).has_value(); });
    if (!allRead) {
      tabWidgetCameras->setCurrentWidget(tab_intrinsics);
      refuseBadNumberField(windowTitle(), fields);
      return false;
    }
  }
  const int groups = static_cast<int>(scene_.intrinsicsGroups().size());
  // groups is at least 1 here, because an empty group list returned above. With 2 groups, an index
  // of 5 becomes 1 and an index of -1 becomes 0.
  for (SceneCamera& camera : scene_.cameras()) camera.intrinsicsGroup = std::clamp(camera.intrinsicsGroup, 0, groups - 1);
  for (const CameraIntrinsics& group : scene_.intrinsicsGroups()) {
    const Intrinsics& initial = group.initIntrinsics;
    if (initial.focalX == 0 || initial.focalY == 0) {
      showWarningBox("Bad Focal length", "You must specify a non-zero initial focal length");
      return false;
    }
    if (initial.width == 0 || initial.height == 0) {
      showWarningBox("Bad Intrinscis size", "You can not have a intrinsics with a zero width or height");
      return false;
    }
  }
  // Reads the typed labels, groups and types into scene_ before it is copied.
  validateTableCameras();

  Scene& batchScene = *batch->getScene();
  // Matches and the scene are deleted only when the count changed and tie points or matches exist.
  // A changed count with neither passes without a question.
  if (batchScene.cameras().size() != scene_.cameras().size() &&
      (!batchScene.tiePoints().empty() || batch->isMatchingDone())) {
    PromptQuestion question;
    question.icon = PromptQuestion::Icon::Warning;
    question.title = "Number of photos changed";
    question.text = QString("The number of photos has changed from %1 to %2.\nThe matches and sfm points will be lost.")
                        .arg(batchScene.cameras().size())
                        .arg(scene_.cameras().size());
    question.buttons = PromptButton::Ok | PromptButton::Cancel;
    question.defaultButton = PromptButton::Cancel;
    // Any answer other than Ok aborts with nothing written.
    if (promptService().askQuestion(question) != PromptButton::Ok) return false;
    batch->deleteMatches();
    batch->deleteScene();
  }

  // The offset is recomputed from scene_'s location estimates before the copy, so the batch and
  // the global offset get the new value.
  scene_.setOffsetFromLocationEstimates();
  batchScene.copyCamerasFrom(scene_);
  batchScene.setModified(true);
  batch->setImagesFolder(commonBase_);
  LOG_INFO("Setting image folder to: " << quotedPathForLog(batch->getImagesFolder()));
  globals->setGlobalOffset(batch->getSceneOffset());
  emit batch->gpsChanged();
  batch->copyPhotosPending = checkBoxCopyImages->isChecked();
  batch->photoResizeFactor = resizeFactor;
  // A failed save returns before appliedState_ is refreshed, so the edits still count as
  // unapplied.
  if (!batch->saveScene() || !batch->saveProjectFile()) {
    LOG_ERROR("Apply: can not save the scene or the project file of " << quotedPathForLog(batch->projectFolder));
    showWarningBox("Error saving project", "Can not save the scene or the project file.\nThe photos were not written back.");
    return false;
  }
  batch->updateSceneViews();
  // Blocks until the globals' batchesChanged slot has run in the main thread.
  globals->callSlotInMainThreadBlocking(globals, "batchesChanged");
  // The snapshot is refreshed only after a successful save.
  appliedState_ = editState();
  LOG_INFO("Apply - Done");
  return true;
}

void EditCamerasWindow::ok() {
  // The Cancel button emits done directly, without apply; Ok emits it only when apply succeeds.
  if (apply()) emit done();
}

void EditCamerasWindow::changeCommonBase() {
  PromptQuestion info;
  info.icon = PromptQuestion::Icon::Information;
  info.title = "Change common base folder";
  info.text =
      "You should only need to change the photo's Common Base folder if you have moved the project folder.\n"
      "Normally this will be set automatically.";
  info.buttons = static_cast<PromptButtons>(PromptButton::Ok);
  promptService().askQuestion(info);
  const std::optional<QString> folder =
      promptService().askExistingFolder(FolderRequest{tr("Select photo's Common Base folder"), lineEditCommonBase->text()});
  // A cancelled or empty choice keeps the old base.
  if (!folder || folder->isEmpty()) return;
  lineEditCommonBase->setText(*folder);
  // Only the base changes here; camera image paths are not rewritten, unlike in extendCommonBase.
  commonBase_ = qStringToPath(*folder);
}

void EditCamerasWindow::updateResizeFactorEnabled() {
  lineEditResizeFactor->setEnabled(checkBoxCopyImages->isChecked());
}

// --- Drag and drop ---------------------------------------------------------------------

void EditCamerasWindow::dragEnterEvent(QDragEnterEvent* event) {
  // A drop is accepted only over a scroll-area viewport (the object name Qt gives that widget),
  // and only when it carries URLs.
  const QWidget* child = childAt(event->position().toPoint());
  if (child && child->objectName() == "qt_scrollarea_viewport" && event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    event->ignore();
}

void EditCamerasWindow::dropEvent(QDropEvent* event) {
  const QWidget* child = childAt(event->position().toPoint());
  if (!child) return;
  // The viewport's parent is the scroll view itself, which is compared with tableWidgetCameras
  // below.
  const QWidget* target = child->parentWidget();
  if (!target || !event->mimeData()->hasUrls()) return;
  LOG_INFO(target->objectName().toStdString());
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty()) return;
  auto extensionOf = [](const QUrl& url) {
    return QString::fromStdString(qStringToPath(url.toLocalFile()).extension().string()).toLower();
  };
  const QString firstExtension = extensionOf(urls.first());
  if (target != tableWidgetCameras) return;
  // A single .txt file, or a .csv first file whatever the count, goes to the GPS import with only
  // the first URL. Dropping a.csv and b.jpg therefore imports a.csv only.
  if ((urls.size() == 1 && firstExtension == ".txt") || firstExtension == ".csv") {
    importGpsData(urls.first().toLocalFile());
    return;
  }
  // Extensions are compared in lower case, so ".JPG" matches.
  static const QStringList photoExtensions = {".jpg", ".jpeg", ".tif", ".tiff", ".png"};
  QStringList photos;
  for (const QUrl& url : urls)
    if (photoExtensions.contains(extensionOf(url))) photos << url.toLocalFile();
  if (photos.isEmpty()) return;
  // Sorted by path text, so photos are added in name order.
  std::stable_sort(photos.begin(), photos.end());
  pendingPhotos_ = photos;
  activateWindow();
  // Queued, so the drop event finishes before addPhotos runs. The list travels in pendingPhotos_,
  // and addPhotos is called by name, so it must be invokable through the meta-object system.
  QMetaObject::invokeMethod(this, "addPhotos", Qt::QueuedConnection);
  event->acceptProposedAction();
}

// --- The camera table ------------------------------------------------------------------

void EditCamerasWindow::updateTableCameras() {
  QTableWidget* table = tableWidgetCameras;
  // Headers, tips and widths are set only the first time, while the table has no columns.
  if (table->columnCount() == 0) {
    table->setColumnCount(kCameraColumns);
    for (int c = 0; c < kCameraColumns; ++c) {
      auto* header = new QTableWidgetItem(QString(kCameraHeaders[c]));
      if (kCameraHeaderTips[c]) header->setToolTip(kCameraHeaderTips[c]);
      table->setHorizontalHeaderItem(c, header);
    }
    table->setColumnWidth(1, 50);
    table->setColumnWidth(2, 200);
    table->setColumnWidth(4, 80);
  }
  const auto& cameras = scene_.cameras();
  // Every call replaces every item, so typed text that was not read back is lost unless
  // validateTableCameras ran first.
  table->setRowCount(static_cast<int>(cameras.size()));
  const QColor grey(92, 92, 92, 255);
  for (size_t i = 0; i < cameras.size(); ++i) {
    const QStringList texts = cameraTableTexts(scene_, cameras[i]);
    for (int c = 0; c < kCameraColumns; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      // Only the Label and Intrinsics group columns can be typed into; the other columns change
      // only through actions.
      if (kTypedColumn[c])
        item->setFlags(item->flags() | Qt::ItemIsEditable);
      else
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      if (kGreyColumn[c]) item->setForeground(grey);
      table->setItem(static_cast<int>(i), c, item);
    }
  }
}

// Copies the typed Label, Intrinsics group and Image type cells back into scene_, then redraws
// from scene_ so that bad text is replaced by the value actually kept. Does nothing when the row
// count no longer matches the cameras.
void EditCamerasWindow::validateTableCameras() {
  QTableWidget* table = tableWidgetCameras;
  auto& cameras = scene_.cameras();
  if (table->rowCount() != static_cast<int>(cameras.size())) return;
  const int groups = static_cast<int>(scene_.intrinsicsGroups().size());
  const int types = static_cast<int>(scene_.imageTypes().size());
  auto textAt = [table](int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
  };
  for (int i = 0; i < table->rowCount(); ++i) {
    SceneCamera& camera = cameras[static_cast<size_t>(i)];
    camera.label = textAt(i, 1).toStdString();
    const int typed = textAt(i, 5).toInt();  // 0 when it is no number
    // Groups are shown from 1. Typing "3" with 2 groups gives index 1; text that is not a number
    // gives 0 - 1 = -1, which is clamped to 0.
    camera.intrinsicsGroup = groups > 0 ? std::clamp(typed - 1, 0, groups - 1) : 0;
    // Any negative result from findImageType becomes type 0.
    const int type = std::max(0, scene_.findImageType(textAt(i, 6).toStdString()));
    camera.imageType = types > 0 ? std::min(type, types - 1) : 0;
  }
  updateTableCameras();
}

// Marks every row that has at least one selected cell, ignoring indices beyond the cameras.
// Returns whether any row was marked.
bool EditCamerasWindow::getSelectedRowElements(std::vector<bool>& rows) {
  rows.assign(scene_.cameras().size(), false);
  bool any = false;
  for (const QModelIndex& index : tableWidgetCameras->selectionModel()->selectedIndexes()) {
    if (index.row() >= 0 && index.row() < static_cast<int>(rows.size())) {
      rows[static_cast<size_t>(index.row())] = true;
      any = true;
    }
  }
  return any;
}

void EditCamerasWindow::setSelectedCellsValue() {
  // Sorts the selected cells by column: 6 is Image type, 1 is Label and 4 is Accuracy; cells in
  // other columns are ignored. One form is shown for each kind that is present.
  std::vector<QTableWidgetItem*> typeCells, labelCells, accuracyCells;
  for (QTableWidgetItem* item : tableWidgetCameras->selectedItems()) {
    if (item->column() == 6) typeCells.push_back(item);
    if (item->column() == 1) labelCells.push_back(item);
    if (item->column() == 4) accuracyCells.push_back(item);
  }
  if (!typeCells.empty()) {
    PromptForm form("New value");
    form.addComboBox("Image type", scene_.imageTypes(), 0);
    if (promptService().askForm(form)) {
      const QString name = form.getComboBoxText("Image type");
      LOG_INFO("string value: " << name.toStdString());
      for (QTableWidgetItem* item : typeCells) item->setText(name);
    }
  }
  if (!labelCells.empty()) {
    PromptForm form("New value");
    form.addText("Value", QString());
    if (promptService().askForm(form)) {
      const QString text = form.getText("Value");
      for (QTableWidgetItem* item : labelCells) item->setText(text);
    }
  }
  if (!accuracyCells.empty()) {
    auto& cameras = scene_.cameras();
    // Defaults to 10, 10, 10 unless the camera of the first selected accuracy cell already has an
    // accuracy.
    Eigen::Vector3d accuracy(10, 10, 10);
    const int firstRow = accuracyCells.front()->row();
    if (firstRow < static_cast<int>(cameras.size()) && cameras[static_cast<size_t>(firstRow)].navigation.hasAccuracy)
      accuracy = cameras[static_cast<size_t>(firstRow)].navigation.accuracy;
    PromptForm form("New value");
    // Accuracy is written into scene_ directly, not into the cells; the redraw in
    // validateTableCameras shows the new value.
    form.addDouble("Accuracy x", &accuracy.x(), NumberLimit::above(0));
    form.addDouble("Accuracy y", &accuracy.y(), NumberLimit::above(0));
    form.addDouble("Accuracy z", &accuracy.z(), NumberLimit::above(0));
    if (promptService().askForm(form)) {
      for (const QTableWidgetItem* item : accuracyCells) {
        if (item->row() >= static_cast<int>(cameras.size())) continue;
        NavigationReading& nav = cameras[static_cast<size_t>(item->row())].navigation;
        nav.accuracy = accuracy;
        nav.hasAccuracy = true;
      }
    }
  }
  // Reads the type and label text set above into scene_, then redraws.
  validateTableCameras();
}

void EditCamerasWindow::clearSelectedCells() {
  LOG_INFO("clearCurrentCell");
  for (QTableWidgetItem* item : tableWidgetCameras->selectedItems())
    if (item->flags() & Qt::ItemIsEditable) item->setText(QString());
  validateTableCameras();
}

void EditCamerasWindow::clearRowValues() {
  const int row = tableWidgetCameras->currentRow();
  auto& cameras = scene_.cameras();
  if (row >= 0 && row < static_cast<int>(cameras.size())) cameras[static_cast<size_t>(row)].clearPositionData();
  updateTableCameras();
}

void EditCamerasWindow::insertRowValues() {
  const int row = tableWidgetCameras->currentRow();
  auto& cameras = scene_.cameras();
  if (row >= 0 && row < static_cast<int>(cameras.size())) {
    // Moves position data one row down from the end, dropping the last camera's data, then clears
    // the current row; the photos themselves stay in place. For example, rows A, B, C with row 0
    // current become blank, A, B.
    for (size_t k = cameras.size() - 1; k > static_cast<size_t>(row); --k) cameras[k].copyPositionData(cameras[k - 1]);
    cameras[static_cast<size_t>(row)].clearPositionData();
  }
  updateTableCameras();
}

void EditCamerasWindow::deleteRowValues() {
  const int row = tableWidgetCameras->currentRow();
  auto& cameras = scene_.cameras();
  if (row >= 0 && row < static_cast<int>(cameras.size())) {
    // Moves position data up by one from the current row and clears the last row: A, B, C with row
    // 0 current become B, C, blank.
    for (size_t k = static_cast<size_t>(row); k + 1 < cameras.size(); ++k) cameras[k].copyPositionData(cameras[k + 1]);
    cameras.back().clearPositionData();
  }
  updateTableCameras();
}

void EditCamerasWindow::clearAllNonFileValues() {
  for (SceneCamera& camera : scene_.cameras()) camera.clearPositionData();
  updateTableCameras();
}

void EditCamerasWindow::deleteCurrentRow() {
  const int row = tableWidgetCameras->currentRow();
  auto& cameras = scene_.cameras();
  if (row < 0 || row >= static_cast<int>(cameras.size())) return;
  // Removes the camera itself, not just its position data.
  cameras.erase(cameras.begin() + row);
  updateTableCameras();
}

void EditCamerasWindow::deleteSelectedRows() {
  std::vector<bool> rows;
  getSelectedRowElements(rows);
  auto& cameras = scene_.cameras();
  // The sizes match after getSelectedRowElements. The kept cameras keep their order.
  if (rows.size() == cameras.size()) {
    std::vector<SceneCamera> kept;
    for (size_t i = 0; i < cameras.size(); ++i)
      if (!rows[i]) kept.push_back(cameras[i]);
    cameras = std::move(kept);
  }
  // The selection is cleared because its rows would now point at different cameras.
  tableWidgetCameras->clearSelection();
  updateTableCameras();
}

void EditCamerasWindow::deleteAllRows() {
  scene_.cameras().clear();
  updateTableCameras();
}

void EditCamerasWindow::offsetPositionEstimateDialog() {
  Eigen::Vector3d offset = Eigen::Vector3d::Zero();
  PromptForm form("Offset Position Estimate");
  form.addDouble("x", &offset.x());
  form.addDouble("y", &offset.y());
  form.addDouble("z", &offset.z());
  if (promptService().askForm(form)) offsetPositionEstimate(offset);
}

// Moves the refined location by the offset. Where only an initial estimate exists, the refined
// location is created as estimate plus offset. Cameras with neither are left alone.
void EditCamerasWindow::offsetPositionEstimate(Eigen::Vector3d offset) {
  LOG_INFO("Offseting position estimate: " << formatFullCoordinates(offset));
  for (SceneCamera& camera : scene_.cameras()) {
    if (camera.hasRefinedLocation) {
      camera.refinedLocation += offset;
    } else if (camera.hasInitLocationEstimate) {
      camera.refinedLocation = camera.initLocationEstimate + offset;
      camera.hasRefinedLocation = true;
    }
  }
  updateTableCameras();
}

void EditCamerasWindow::resetInitRotationsToIdentity() {
  for (SceneCamera& camera : scene_.cameras()) {
    camera.navigation.initRotation = Eigen::Matrix3d::Identity();
    camera.navigation.hasInitRotation = true;
    // The centre is read before the rotation is replaced and set again afterwards, so each camera
    // keeps its position.
    const Eigen::Vector3d centre = camera.getCentre();
    camera.rotation = Eigen::Matrix3d::Identity();
    camera.setCentre(centre);
  }
  scene_.setModified(true);
  updateTableCameras();
}

// For each camera, takes the horizontal direction of travel from neighbours that have a camera
// time and an initial estimate and are less than 5 seconds away. With both neighbours it adds
// their displacements each divided by its time gap; with one neighbour it uses that raw
// displacement. Cameras with no near neighbour keep their rotation.
void EditCamerasWindow::estimateInitRotationsFromDirection() {
  auto& cameras = scene_.cameras();
  // Larger than the 5 s limit, so it marks a side that has no usable neighbour.
  constexpr double kNoStep = 999;
  auto located = [](const SceneCamera& c) { return c.hasCameraTime && c.hasInitLocationEstimate; };
  auto gapSeconds = [](const SceneCamera& a, const SceneCamera& b) {
    return std::abs(static_cast<double>((a.cameraTime - b.cameraTime).total_microseconds()) / 1e6);
  };
  for (size_t i = 0; i < cameras.size(); ++i) {
    SceneCamera& camera = cameras[i];
    Eigen::Vector3d back = Eigen::Vector3d::Zero(), forward = Eigen::Vector3d::Zero();
    double gb = kNoStep, gf = kNoStep;
    if (i > 0 && located(camera) && located(cameras[i - 1])) {
      back = camera.initLocationEstimate - cameras[i - 1].initLocationEstimate;
      gb = gapSeconds(camera, cameras[i - 1]);
    }
    if (i + 1 < cameras.size() && located(cameras[i + 1]) && located(camera)) {
      forward = cameras[i + 1].initLocationEstimate - camera.initLocationEstimate;
      gf = gapSeconds(cameras[i + 1], camera);
    }
    Eigen::Vector3d d;
    // For example, back (2,0,0) over 1 s and forward (4,0,0) over 2 s give d = (4,0,0).
    if (gb < 5 && gf < 5)
      d = back / gb + forward / gf;
    else if (gb < 5)
      d = back;
    else if (gf < 5)
      d = forward;
    else
      continue;
    Eigen::Vector2d direction(d.x(), d.y());
    // A zero horizontal step becomes NaN in this division, which the check below catches.
    direction /= direction.norm();
    const double theta = std::atan2(direction.y(), direction.x());
    NavigationReading& nav = camera.navigation;
    if (std::isnan(theta)) {
      LOG_INFO("angle is NaN. Ignorring.");
      nav.initRotation = Eigen::Matrix3d::Identity();
      nav.hasInitRotation = false;
      continue;
    }
    const double c = std::cos(theta), s = std::sin(theta);
    // A rotation about z by theta, filled row by row by the comma initialiser.
    nav.initRotation << c, s, 0, -s, c, 0, 0, 0, 1;
    nav.hasInitRotation = true;
    // yaw = 90 - theta in degrees, wrapped into 0..360: a theta of 0 gives 90, +90° gives 0 and
    // -90° gives 180.
    double yaw = 90 - theta * 180 / M_PI;
    if (yaw < 0) yaw += 360;
    nav.orientationReading = Eigen::Vector3d(0, 0, yaw);
    nav.hasOrientationReading = true;
  }
  scene_.setModified(true);
  updateTableCameras();
}

void EditCamerasWindow::addCameraTimeOffset() {
  double seconds = 0;
  int minutes = 0, hours = 0;
  PromptForm form;
  form.setSubject("Offset Camera Times");
  form.addDouble("Seconds", &seconds);
  form.addInt("Minutes", &minutes);
  form.addInt("Hours", &hours);
  if (!promptService().askForm(form)) return;
  // If any field is negative, the whole offset is negative and is built from absolute values. For
  // example, -1 s and 2 min give -(2 min 1 s), not 1 min 59 s.
  const bool negative = seconds < 0 || minutes < 0 || hours < 0;
  const double absSeconds = std::abs(seconds);
  const double wholeSeconds = std::floor(absSeconds);
  // The fraction of a second is truncated to whole microseconds.
  const auto micro = static_cast<int64_t>((absSeconds - wholeSeconds) * 1e6);
  boost::posix_time::time_duration offset = boost::posix_time::hours(std::abs(hours)) +
                                            boost::posix_time::minutes(std::abs(minutes)) +
                                            boost::posix_time::seconds(static_cast<long>(wholeSeconds)) +
                                            boost::posix_time::microseconds(micro);
  if (negative) offset = -offset;
  addCameraTimeOffset(offset);
}

void EditCamerasWindow::addCameraTimeOffset(boost::posix_time::time_duration offset) {
  for (SceneCamera& camera : scene_.cameras())
    if (camera.hasCameraTime) camera.cameraTime += offset;
  updateTableCameras();
}

// The table is not redrawn here.
void EditCamerasWindow::convertEllipsoidHeightToHeightAboveGeoid() { scene_.convertHeightsAboveGeoid(); }

void EditCamerasWindow::selectByIntrinsicsGroup() {
  QStringList names;
  const auto& groups = scene_.intrinsicsGroups();
  // Groups are numbered from 1 as in the table, while the chosen combo index is the 0-based group.
  for (size_t i = 0; i < groups.size(); ++i) names << QString("%1: %2").arg(i + 1).arg(groups[i].name);
  PromptForm form;
  form.addComboBox("Intrinsic group", names, 0);
  if (promptService().askForm(form)) selectByIntrinsicsGroup(form.getComboBoxIndex("Intrinsic group"));
}

void EditCamerasWindow::selectByIntrinsicsGroup(int group) {
  selectRowsOf([group](const SceneCamera& camera) { return camera.intrinsicsGroup == group; });
}

// Clears the selection, then selects each whole row whose camera matches. If nothing matches,
// nothing is selected.
void EditCamerasWindow::selectRowsOf(const std::function<bool(const SceneCamera&)>& wanted) {
  tableWidgetCameras->clearSelection();
  const auto& cameras = scene_.cameras();
  for (size_t i = 0; i < cameras.size(); ++i)
    if (wanted(cameras[i]))
      tableWidgetCameras->setRangeSelected(
          QTableWidgetSelectionRange(static_cast<int>(i), 0, static_cast<int>(i), kCameraColumns - 1), true);
}

void EditCamerasWindow::selectByImageType() {
  PromptForm form;
  form.addComboBox("Photo type", scene_.imageTypes(), 0);
  if (promptService().askForm(form)) selectByImageType(form.getComboBoxIndex("Photo type"));
}

void EditCamerasWindow::selectByImageType(int type) {
  selectRowsOf([type](const SceneCamera& camera) { return camera.imageType == type; });
}

void EditCamerasWindow::updateZoneString() {
  const auto& frame = scene_.frame();
  // Shows "[None]" when the scene has no frame.
  lineEditCoordinateZone->setText(frame ? QString::fromStdString(frame->getName()) : QString("[None]"));
}

// Keeps base as a folder shared by every photo. When a new photo's folder lies outside base, base
// moves up to the common prefix, and each existing image path gets the path from the new base to
// the old base put in front of it. An empty base simply takes the photo's folder.
void EditCamerasWindow::extendCommonBase(BPath& base, std::vector<SceneCamera>& cameras, const BPath& photoPath) {
  const BPath folder = photoPath.parent_path();
  if (base.empty()) {
    base = folder;
    return;
  }
  const BPath common = commonPathPrefix(base, folder, true);
  // Compared as text with both slash kinds treated as equal, so a base that already covers the
  // folder is kept.
  if (sameFolderText(common, base)) return;
  const BPath relative = relativePath(common, base);
  for (SceneCamera& camera : cameras) camera.imagePath = relative / camera.imagePath;
  base = common;
}

// --- The right-click menu ---------------------------------------------------------------

void EditCamerasWindow::onTableCamerasRightClick(QMouseEvent* event) {
  LOG_INFO("onTableCamerasRightClick");
  // A click outside any cell shows no menu.
  const QModelIndex index = tableWidgetCameras->indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  LOG_INFO("Cell = " << index.row() << ", " << index.column());
  // The single menu is cleared and refilled on each click.
  contextMenu_->clear();
  contextMenu_->addAction("Edit selected cell(s)", this, &EditCamerasWindow::setSelectedCellsValue);
  contextMenu_->addAction("Clear selected cell(s)", this, &EditCamerasWindow::clearSelectedCells);
  contextMenu_->addSeparator();
  contextMenu_->addAction("Delete selected rows", this, &EditCamerasWindow::deleteSelectedRows);
  contextMenu_->addAction("Delete current row", this, &EditCamerasWindow::deleteCurrentRow);
  contextMenu_->addAction("Clear row of Non-image values", this, &EditCamerasWindow::clearRowValues);
  contextMenu_->addAction("Insert row of Non-image values", this, &EditCamerasWindow::insertRowValues);
  contextMenu_->addAction("Delete row of Non-image values", this, &EditCamerasWindow::deleteRowValues);
  // popup returns at once; the chosen action runs its slot later.
  contextMenu_->popup(event->globalPosition().toPoint());
}

void registerEditCamerasWindow() {
  // Installs the factory the shell uses to create this window.
  shellExtensions().createCameraWindow = [](QWidget* parent, std::shared_ptr<Batch> batch) -> QWidget* {
    return new EditCamerasWindow(parent, std::move(batch));
  };
}

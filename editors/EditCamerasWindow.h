#pragma once
// The "Edit Photos/Intrinsics" window. It edits a copy of the current batch's
// scene (the working scene: offset, intrinsics groups, coordinate frame and
// cameras, never the tie points) and writes it back only on "Ok" (apply()),
// refusing while a processing step runs, without intrinsics groups, with a
// zero focal length or image size, with a closed batch, with a resize factor
// that is no positive number while photos are to be copied, with a number
// field of the intrinsics panel that holds no number, and when the user
// cancels the question about losing the matches after the number of photos
// changed. Questions, boxes, forms and the folder choice go through the
// prompt service.
//
// A finished edit of an intrinsics number field whose text is no number (or,
// for the focal lengths and the image size, is below 0) is refused: a
// warning names the field, the focus goes back to it and the group keeps its
// values; Fx, Fy, Cx, Cy, K1, K2, P1 and P2 may be any other finite number.
//
// Its camera table shows one row per camera of the working scene (13
// columns); only the label and the intrinsics-group cells take typed edits,
// which validateTableCameras() reads back.
//
// The window holds the batch weakly: a batch closed while the window is open
// is never touched again. With a parent it is a tool window of it, kept above
// it. GUI thread only.

#include "camera/CameraIntrinsics.h"
#include "camera/Intrinsics.h"
#include "core/BPath.h"
#include "core/widgets/NumberFields.h"
#include "scene/Scene.h"

#include "ui_EditCamerasWindow.h"

#include <Eigen/Core>
#include <QMainWindow>
#include <QStringList>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <functional>
#include <memory>
#include <vector>

class Batch;
class QButtonGroup;
class QMenu;


class EditCamerasWindow : public QMainWindow, public Ui_EditCamerasWindow {
  Q_OBJECT

 public:
  EditCamerasWindow(QWidget* parent, std::shared_ptr<Batch> batch);
  ~EditCamerasWindow() override;

  // The working scene (the window's copy of the batch's scene).
  Scene& workingScene() { return scene_; }
  const Scene& workingScene() const { return scene_; }
  // The folder below which the photos lie; the cameras' paths are relative to it.
  const BPath& commonBaseFolder() const { return commonBase_; }
  // Photos waiting to be added (filled by a drop, read by addPhotos()).
  const QStringList& pendingPhotoPaths() const { return pendingPhotos_; }
  // The camera table's context menu (filled on each right click).
  QMenu* contextMenu() const { return contextMenu_; }

  // Keeps the cameras' image paths relative to the common base folder `base`
  // when the photo `photoPath` (a full path) joins them.
  static void extendCommonBase(BPath& base, std::vector<SceneCamera>& cameras, const BPath& photoPath);

  // Whether the working scene, the table's typed cells, the common base
  // folder or the copy-photos values differ from what the last reset or
  // successful apply left, while the batch is still open.
  bool hasUnappliedEdits() const;
  // Whether a reset may let the window's edits go: true at once while the
  // window is hidden (Cancel and closing left them) or has no unapplied
  // edits; otherwise asks "Save", "Discard" or "Cancel" (the question
  // parented to this window): Save applies them (true when applied),
  // Discard gives true, Cancel false. The main window calls it by name
  // before it shows the window again and resets it.
  Q_INVOKABLE bool mayDiscardEdits();

  // How addPhotos() reads a photo's pixel size from the file (readImageSize
  // unless a test counts the calls).
  using ImageSizeReader = std::function<bool(const BPath& photo, int& width, int& height)>;
  void setImageSizeReader(ImageSizeReader reader) { imageSizeReader_ = std::move(reader); }

 signals:
  void done();

 public slots:
  void updateTableCameras();
  void updateTableIntrinsics();
  void validateTableCameras();
  void updateZoneString();
  void reset();
  bool apply();
  void ok();
  void addPhotosDialog();
  void addPhotos();
  void importPhotoList();
  void importPhotoList(QString path);
  void importGpsData();
  void importGpsData(QString path, const std::vector<bool>* mask);
  void importGpsData(QString path);
  void offsetPositionEstimateDialog();
  void offsetPositionEstimate(Eigen::Vector3d offset);
  void importGpsDataForSelection();
  void importGpsDataForSelection(QString path);
  void updateIntrinsicsRow(int row, CameraIntrinsics intrinsics, int kind);
  void updateIntrinsicsViewFromSelection();
  void applyIntrinsics();
  void addIntrinsicsItem();
  void deleteIntrinsicsItem();
  bool importIntrinsicsItem();
  bool importIntrinsicsItem(BPath path);
  bool exportIntrinsicsItem();
  bool exportIntrinsicsItem(BPath path);
  void getCurrentIntrinsics(Intrinsics& intrinsics);
  void setCurrentIntrinsics(Intrinsics intrinsics);
  int getCurrentIntrinsicsType();
  void setCurrentIntrinsicsItemsEnabed(bool enabled);
  void clearAllNonFileValues();
  void onTableCamerasRightClick(QMouseEvent* event);
  void clearSelectedCells();
  void setSelectedCellsValue();
  void deleteCurrentRow();
  void deleteSelectedRows();
  void deleteAllRows();
  bool getSelectedRowElements(std::vector<bool>& rows);
  void clearRowValues();
  void insertRowValues();
  void deleteRowValues();
  void transformPositionEstimates();
  void updateResizeFactorEnabled();
  void unitsChangedFocal();
  void unitsChangedCx();
  void unitsChangedCy();
  void keepFocalAspectChanged();
  void checkPixelAspect();
  void changeCommonBase();
  void resetInitRotationsToIdentity();
  void estimateInitRotationsFromDirection();
  void setGpsOffset();
  void setRollPitchOffset();
  void selectNewCoordinateZone();
  void exportGps();
  void selectByIntrinsicsGroup();
  void selectByIntrinsicsGroup(int group);
  void selectByImageType();
  void selectByImageType(int type);
  void addCameraTimeOffset();
  void addCameraTimeOffset(boost::posix_time::time_duration offset);
  void convertEllipsoidHeightToHeightAboveGeoid();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The batch of the last reset, when it is still open.
  std::shared_ptr<Batch> liveBatch() const;
  // Selects the whole rows of the cameras `wanted` accepts, and only those.
  void selectRowsOf(const std::function<bool(const SceneCamera&)>& wanted);
  // Everything apply() would write back, as text (numbers in full).
  QString editState() const;
  // The intrinsics panel's number fields in form order, with their names and
  // least values.
  std::vector<NumberField> intrinsicsNumberFields() const;
  // A number field's finished edit: applyIntrinsics() unless a field is
  // refused (named in a warning, the focus back in it).
  void intrinsicsNumberEdited();
  // The panel without a group to show: empty and closed to edits, never
  // the group it showed last (of this project or of another).
  void showNoIntrinsicsGroup();

  std::weak_ptr<Batch> batch_;
  Scene scene_;
  QStringList pendingPhotos_;
  BPath commonBase_;
  QMenu* contextMenu_ = nullptr;
  QButtonGroup* intrinsicsKindGroup_ = nullptr;
  int focalUnits_ = 1;
  int cxUnits_ = 0;
  int cyUnits_ = 0;
  ImageSizeReader imageSizeReader_;
  QString appliedState_;  // editState() after the last reset or successful apply
};

// The texts of a camera table row (13 columns) as the window shows them.
QStringList cameraTableTexts(const Scene& scene, const SceneCamera& camera);

// Registers the window as the shell's camera editing window.
void registerEditCamerasWindow();

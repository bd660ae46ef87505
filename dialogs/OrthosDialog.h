#pragma once
// The output options of the ortho step: tile GSD and size (shown in pixels
// or metres, always answered in metres; in "scene units" instead for a batch
// without a coordinate frame), tile folder, sharpening, a mesh per
// tile, the image type to render, the tile file type and the mosaic. It
// shows the native GSD of the photos as a guide and proposes the folder and
// mosaic names "Tiles_<type>_<gsd>" and "Mosaic_<type>_<gsd>" whenever it
// opens and whenever the GSD, type or down sampling changes; but a request
// for an unfinished run (OrthosRequest::unfinishedRun) opens with that run's
// stored names, so that OK finishes it. OK refuses a GSD
// or tile size that is no number above 0 (a warning names the field; the
// dialog stays open).

#include "batch/OrthosRequest.h"
#include "core/widgets/LineEditDouble.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

class Ui_OrthosDialog {
 public:
  QGroupBox* groupBoxInputPhotoInfo = nullptr;
  QLabel* labelEstimate = nullptr;
  QLabel* labelGsdRange = nullptr;
  QLineEdit* lineEditNativeGsdRange = nullptr;
  QLabel* labelNativeGsdMedian = nullptr;
  QLineEdit* lineEditNativeGsdMedian = nullptr;
  QGroupBox* groupBoxOutputOrthoDetails = nullptr;
  QGroupBox* groupBoxTileOrthos = nullptr;
  QLabel* labelTileRes = nullptr;
  LineEditDouble* lineEditTiledRes = nullptr;
  QLabel* labelTileSize = nullptr;
  LineEditDouble* lineEditTileSize = nullptr;
  QComboBox* comboBoxTileUnits = nullptr;
  QCheckBox* checkBoxTileMesh = nullptr;
  QCheckBox* checkBoxSharpenImages = nullptr;
  QLabel* label_2 = nullptr;
  QLineEdit* lineEditOutputFolderName = nullptr;
  QCheckBox* checkBoxCreateMosaic = nullptr;
  QGroupBox* groupBoxMosaic = nullptr;
  QLabel* label_DownSample = nullptr;
  QComboBox* comboBoxDownSample = nullptr;
  QLabel* labelMosaicName = nullptr;
  QLineEdit* lineEditMosaicName = nullptr;
  QCheckBox* checkBoxTrimMosaic = nullptr;
  QCheckBox* checkBoxMosaicOverlay = nullptr;
  QLabel* label = nullptr;
  QComboBox* comboBoxRenderType = nullptr;
  QLabel* labelOutputFileType = nullptr;
  QComboBox* comboBoxOutputFileType = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
};

// The tile file types, in the order of the dialog's list.
const QStringList& orthoFileTypes();

class OrthosDialog : public QDialog, public Ui_OrthosDialog {
  Q_OBJECT

 public:
  // `request` (the batch's options, native GSD and image types) must outlive
  // the dialog.
  OrthosDialog(QWidget* parent, const OrthosRequest& request);
  ~OrthosDialog() override;

  // The form as the user left it (tile size in metres).
  OrthosAnswer answer() const;

 public slots:
  void update();
  void updateTileSize();
  void accept() override;
  void resetValues();
  void updateOutputFolderName();
  void updateSummaryName();
  void updateMosaicName();
  void updateEnabledState();

 private:
  // The names the dialog opens with: the unfinished run's, else proposed.
  void showOpeningNames();

  const OrthosRequest& request_;
  int previousTileUnits_ = 0;
};

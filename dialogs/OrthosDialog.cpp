/*
 * Builds and runs the ortho output form. setupUi only lays the widgets out. The constructor
 * relabels them for scene units, shows the native GSD, wires the fields to the slots that keep the
 * proposed names and tile size current, then fills everything from request_.answer through
 * update() and showOpeningNames(). previousTileUnits_ records which unit the tile size field
 * currently holds, so updateTileSize can convert the number. answer() reads the form back with the
 * tile size converted out of pixels, and accept() keeps the dialog open while the GSD or tile size
 * is out of range.
 */
#include "dialogs/OrthosDialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "core/OptionLimits.h"
#include "core/widgets/ChildConnections.h"
#include "core/widgets/NumberFields.h"
#include "dialogs/FormParts.h"

namespace {

// A GSD or distance as shown: general format, six significant digits.
QString gsdText(double value) { return QString::number(value, 'g', 6); }

// Pixels of a tile side in metres, rounded as the form does (add 0.5, truncate).
double tilePixels(double metres, double gsd) { return std::floor(metres / gsd + 0.5); }

}  // namespace

// Built once, on the first call. The order must match the comboBoxOutputFileType items, because
// update() and answer() map between a type and its list position: 0 is Tif and 1 is GeoTif.
const QStringList& orthoFileTypes() {
  static const QStringList types{QStringLiteral("Tif"), QStringLiteral("GeoTif")};
  return types;
}

// The render type list stays empty here; update() fills it from the request each time it runs.
void Ui_OrthosDialog::setupUi(QDialog* dialog) {
  auto text = [](const char* source) { return QCoreApplication::translate("OrthosDialog", source); };
  auto makeLabel = [&](QWidget* parent, const char* name, const char* source) {
    return named(new QLabel(text(source), parent), name);
  };
  auto check = [&](QWidget* parent, const char* name, const char* source) {
    return named(new QCheckBox(text(source), parent), name);
  };
  dialog->setObjectName(QStringLiteral("OrthosDialog"));
  dialog->resize(538, 593);
  dialog->setWindowTitle(text("OrthosDialog"));
  auto* layout = new QVBoxLayout(dialog);

  groupBoxInputPhotoInfo = named(new QGroupBox(text("Input Photos Info"), dialog), "groupBoxInputPhotoInfo");
  auto* info = new QGridLayout(groupBoxInputPhotoInfo);
  labelEstimate = makeLabel(groupBoxInputPhotoInfo, "labelEstimate",
                            "Estimated native Ground Sample Distance (GSD) of input pixels:");
  labelGsdRange = makeLabel(groupBoxInputPhotoInfo, "labelGsdRange", "Range:");
  lineEditNativeGsdRange = named(new QLineEdit(groupBoxInputPhotoInfo), "lineEditNativeGsdRange");
  lineEditNativeGsdRange->setReadOnly(true);
  labelNativeGsdMedian = makeLabel(groupBoxInputPhotoInfo, "labelNativeGsdMedian", "Median:");
  lineEditNativeGsdMedian = named(new QLineEdit(groupBoxInputPhotoInfo), "lineEditNativeGsdMedian");
  lineEditNativeGsdMedian->setReadOnly(true);
  info->addWidget(labelEstimate, 0, 0, 1, 4);
  info->addWidget(labelGsdRange, 1, 0);
  info->addWidget(lineEditNativeGsdRange, 1, 1);
  info->addWidget(labelNativeGsdMedian, 1, 2);
  info->addWidget(lineEditNativeGsdMedian, 1, 3);
  layout->addWidget(groupBoxInputPhotoInfo);

  groupBoxOutputOrthoDetails = named(new QGroupBox(text("Output Ortho Details"), dialog), "groupBoxOutputOrthoDetails");
  QGroupBox* details = groupBoxOutputOrthoDetails;
  auto* detailsLayout = new QGridLayout(details);
  groupBoxTileOrthos = named(new QGroupBox(text("Output Tiles"), details), "groupBoxTileOrthos");
  auto* tiles = new QGridLayout(groupBoxTileOrthos);
  labelTileRes = makeLabel(groupBoxTileOrthos, "labelTileRes", "Output pixel size/GSD (meters):");
  lineEditTiledRes = named(new LineEditDouble(groupBoxTileOrthos, 0), "lineEditTiledRes");
  labelTileSize = makeLabel(groupBoxTileOrthos, "labelTileSize", "Tile size:");
  lineEditTileSize = named(new LineEditDouble(groupBoxTileOrthos, 0), "lineEditTileSize");
  comboBoxTileUnits = named(new QComboBox(groupBoxTileOrthos), "comboBoxTileUnits");
  // Index 0 is pixels and index 1 is metres. updateTileSize, update(), answer() and accept() rely
  // on these positions, and the constructor renames item 1 for scene units.
  comboBoxTileUnits->addItems({text("pixels"), text("meters")});
  checkBoxTileMesh = check(groupBoxTileOrthos, "checkBoxTileMesh", "Generate a (.obj) mesh file for each tile");
  checkBoxSharpenImages = check(groupBoxTileOrthos, "checkBoxSharpenImages", "Sharpen images");
  label_2 = makeLabel(groupBoxTileOrthos, "label_2", "Tile output folder:");
  lineEditOutputFolderName = named(new QLineEdit(groupBoxTileOrthos), "lineEditOutputFolderName");
  tiles->addWidget(labelTileRes, 0, 0);
  tiles->addWidget(lineEditTiledRes, 0, 1);
  tiles->addWidget(labelTileSize, 2, 0);
  tiles->addWidget(lineEditTileSize, 2, 1);
  tiles->addWidget(comboBoxTileUnits, 2, 2);
  tiles->addWidget(checkBoxTileMesh, 4, 0, 1, 3);
  tiles->addWidget(checkBoxSharpenImages, 5, 0, 1, 3);
  tiles->addWidget(label_2, 6, 0);
  tiles->addWidget(lineEditOutputFolderName, 6, 1, 1, 2);
  checkBoxCreateMosaic = check(details, "checkBoxCreateMosaic", "Stitch all tiles into a single mosaic");
  groupBoxMosaic = named(new QGroupBox(text("Mosaic details"), details), "groupBoxMosaic");
  auto* mosaic = new QGridLayout(groupBoxMosaic);
  label_DownSample = makeLabel(groupBoxMosaic, "label_DownSample", "Down sample:");
  comboBoxDownSample = named(new QComboBox(groupBoxMosaic), "comboBoxDownSample");
  // updateMosaicName treats index n as a factor of 2 to the n on the GSD, and the index itself is
  // answered as downSampleNTimes.
  comboBoxDownSample->addItems({text("Original resolution"), text("Half"), text("1/4"), text("1/8")});
  labelMosaicName = makeLabel(groupBoxMosaic, "labelMosaicName", "Mosaic name:");
  lineEditMosaicName = named(new QLineEdit(groupBoxMosaic), "lineEditMosaicName");
  checkBoxTrimMosaic = check(groupBoxMosaic, "checkBoxTrimMosaic", "Trim empty boundry pixels");
  checkBoxMosaicOverlay =
      check(groupBoxMosaic, "checkBoxMosaicOverlay", "Overlay tile outlines and Filenames on mosaic");
  mosaic->addWidget(label_DownSample, 1, 0);
  mosaic->addWidget(comboBoxDownSample, 1, 1);
  mosaic->addWidget(labelMosaicName, 2, 0);
  mosaic->addWidget(lineEditMosaicName, 2, 1);
  mosaic->addWidget(checkBoxTrimMosaic, 3, 0, 1, 2);
  mosaic->addWidget(checkBoxMosaicOverlay, 4, 0, 1, 2);
  label = makeLabel(details, "label", "Image type to render:");
  comboBoxRenderType = named(new QComboBox(details), "comboBoxRenderType");
  labelOutputFileType = makeLabel(details, "labelOutputFileType", "Output file type:");
  comboBoxOutputFileType = named(new QComboBox(details), "comboBoxOutputFileType");
  comboBoxOutputFileType->addItems({text("Tif file (Standard .tif file with a corresponding .tfw world file)"),
                                    text("GeoTif file (A .tif file containing location info in the header)")});
  detailsLayout->addWidget(groupBoxTileOrthos, 0, 0, 1, 2);
  detailsLayout->addWidget(checkBoxCreateMosaic, 1, 0, 1, 2);
  detailsLayout->addWidget(groupBoxMosaic, 2, 0, 1, 2);
  detailsLayout->addWidget(label, 3, 0);
  detailsLayout->addWidget(comboBoxRenderType, 3, 1);
  detailsLayout->addWidget(labelOutputFileType, 4, 0);
  detailsLayout->addWidget(comboBoxOutputFileType, 4, 1);
  layout->addWidget(details);
  layout->addStretch(1);
  buttonBox = makeOkCancelButtons(dialog);
  layout->addWidget(buttonBox);
}

OrthosDialog::OrthosDialog(QWidget* parent, const OrthosRequest& request) : QDialog(parent), request_(request) {
  setupUi(this);
  if (request.sceneUnits) {
    auto text = [](const char* source) { return QCoreApplication::translate("OrthosDialog", source); };
    labelEstimate->setText(text("Estimated native Ground Sample Distance (GSD) of input pixels (scene units):"));
    labelTileRes->setText(text("Output pixel size/GSD (scene units):"));
    comboBoxTileUnits->setItemText(1, text("scene units"));
  }
  // nativeGsd may be absent, and then both read-only fields stay empty. With a minimum of 0.021
  // and a maximum of 0.048, the range reads "0.021 - 0.048".
  if (request.nativeGsd) {
    lineEditNativeGsdRange->setText(
        QStringLiteral("%1 - %2").arg(gsdText(request.nativeGsd->minimumM), gsdText(request.nativeGsd->maximumM)));
    lineEditNativeGsdMedian->setText(gsdText(request.nativeGsd->medianM));
  }
  // These are connected before update() runs, so refilling the render type list there already
  // fires them. This is why showOpeningNames() comes after update(): an unfinished run's stored
  // names would otherwise be replaced by proposed ones.
  connect(comboBoxRenderType, &QComboBox::currentIndexChanged, this, &OrthosDialog::updateOutputFolderName);
  connect(comboBoxRenderType, &QComboBox::currentIndexChanged, this, &OrthosDialog::updateSummaryName);
  connect(comboBoxRenderType, &QComboBox::currentIndexChanged, this, &OrthosDialog::updateMosaicName);
  connect(comboBoxDownSample, &QComboBox::currentIndexChanged, this, &OrthosDialog::updateMosaicName);
  // textEdited fires only on typing, not on setValue, so loading a GSD in update() does not
  // propose new names by itself.
  connect(lineEditTiledRes, &QLineEdit::textEdited, this, &OrthosDialog::updateMosaicName);
  connect(lineEditTiledRes, &QLineEdit::textEdited, this, &OrthosDialog::updateOutputFolderName);
  connect(comboBoxTileUnits, &QComboBox::currentIndexChanged, this, &OrthosDialog::updateTileSize);
  connect(checkBoxCreateMosaic, &QCheckBox::toggled, this, &OrthosDialog::updateEnabledState);
  update();
  showOpeningNames();
  // setChecked emits toggled only when the state changes, so the mosaic box is set explicitly to
  // match even when the stored value equals the initial one.
  updateEnabledState();
}

// The body runs before QWidget's destructor deletes the child widgets, so the children still exist
// during this call.
OrthosDialog::~OrthosDialog() { disconnectFromChildren(*this); }

void OrthosDialog::showOpeningNames() {
  if (request_.unfinishedRun) {
    lineEditOutputFolderName->setText(request_.answer.outputFolderName);
    lineEditMosaicName->setText(request_.answer.mosaicName);
    return;
  }
  updateOutputFolderName();
  updateMosaicName();
}

// The GSD is loaded before the tile size, because the stored size in metres is turned into pixels
// with it. For example, 20 m at a GSD of 0.04 gives floor(500 + 0.5) = 500 pixels.
void OrthosDialog::update() {
  const OrthosAnswer& stored = request_.answer;
  checkBoxSharpenImages->setChecked(stored.sharpen);
  // An unknown stored type makes indexOf return -1, and max turns that into 0, which is Tif.
  comboBoxOutputFileType->setCurrentIndex(
      std::max<int>(0, orthoFileTypes().indexOf(QString::fromStdString(stored.fileType))));
  lineEditTiledRes->setValue(stored.tiledResolution);
  {
    // The signal is blocked so updateTileSize does not convert the value being loaded.
    // previousTileUnits_ is then reset by hand to match pixels.
    const QSignalBlocker quiet(comboBoxTileUnits);
    comboBoxTileUnits->setCurrentIndex(0);
  }
  previousTileUnits_ = 0;
  lineEditTileSize->setValue(tilePixels(stored.tileSize, lineEditTiledRes->getValue()));
  checkBoxTileMesh->setChecked(stored.tileMesh);
  checkBoxCreateMosaic->setChecked(stored.doMosaic);
  checkBoxTrimMosaic->setChecked(stored.trimMosaic);
  checkBoxMosaicOverlay->setChecked(stored.showMosaicOverlay);
  comboBoxDownSample->setCurrentIndex(stored.downSampleNTimes);
  // Clearing and refilling the list fires currentIndexChanged, which proposes names from the new
  // type. A stored renderType past the end of the list leaves no item selected.
  comboBoxRenderType->clear();
  comboBoxRenderType->addItems(request_.imageTypes);
  comboBoxRenderType->setCurrentIndex(stored.renderType);
}

// The number is converted only when the unit really changes, with previousTileUnits_ as the unit
// it is currently in. For example, 500 pixels at a GSD of 0.04 become 20 metres, and 20 metres
// turn back into floor(20 / 0.04 + 0.5) = 500 pixels.
void OrthosDialog::updateTileSize() {
  const int units = comboBoxTileUnits->currentIndex();
  const double gsd = lineEditTiledRes->getValue();
  if (units == 1 && previousTileUnits_ == 0)
    lineEditTileSize->setValue(gsd * lineEditTileSize->getValue());
  else if (units == 0 && previousTileUnits_ == 1)
    lineEditTileSize->setValue(tilePixels(lineEditTileSize->getValue(), gsd));
  previousTileUnits_ = units;
}

// Discards the user's edits by reloading request_.answer and then the opening names, in the same
// order as the constructor.
void OrthosDialog::resetValues() {
  update();
  showOpeningNames();
}

// The GSD uses six significant digits, so 0.0312345678 appears as "0.0312346" in
// Tiles_<type>_0.0312346.
void OrthosDialog::updateOutputFolderName() {
  lineEditOutputFolderName->setText(
      QStringLiteral("Tiles_%1_%2").arg(comboBoxRenderType->currentText(), gsdText(lineEditTiledRes->getValue())));
}

void OrthosDialog::updateSummaryName() {}

void OrthosDialog::updateMosaicName() {
  // An index of -1 (no item selected) counts as 0, giving a factor of 1. Index 2 with a GSD of
  // 0.05 gives a factor of 4 and the name Mosaic_<type>_0.2.
  const double factor = std::pow(2.0, std::max(0, comboBoxDownSample->currentIndex()));
  lineEditMosaicName->setText(
      QStringLiteral("Mosaic_%1_%2")
          .arg(comboBoxRenderType->currentText(), gsdText(lineEditTiledRes->getValue() * factor)));
}

// Disabling the box leaves its values in place, and answer() still reads them.
void OrthosDialog::updateEnabledState() { groupBoxMosaic->setEnabled(checkBoxCreateMosaic->isChecked()); }

OrthosAnswer OrthosDialog::answer() const {
  OrthosAnswer values;
  values.sharpen = checkBoxSharpenImages->isChecked();
  const int fileType = comboBoxOutputFileType->currentIndex();
  // With no file type selected (-1), the first entry, Tif, is answered.
  values.fileType =
      (fileType >= 0 && fileType < orthoFileTypes().size() ? orthoFileTypes()[fileType] : orthoFileTypes().front())
          .toStdString();
  values.tiledResolution = lineEditTiledRes->getValue();
  // Index 1 already holds metres (or scene units). Pixels are multiplied by the GSD, so 500 pixels
  // at 0.04 answer 20.
  values.tileSize = comboBoxTileUnits->currentIndex() == 1 ? lineEditTileSize->getValue()
                                                           : lineEditTileSize->getValue() * values.tiledResolution;
  values.tileMesh = checkBoxTileMesh->isChecked();
  values.doMosaic = checkBoxCreateMosaic->isChecked();
  values.trimMosaic = checkBoxTrimMosaic->isChecked();
  values.showMosaicOverlay = checkBoxMosaicOverlay->isChecked();
  values.mosaicName = lineEditMosaicName->text();
  values.downSampleNTimes = comboBoxDownSample->currentIndex();
  // A stored image type the scene does not have selects none: the answer
  // keeps it, so that the batch refuses it by its number.
  values.renderType =
      comboBoxRenderType->currentIndex() >= 0 ? comboBoxRenderType->currentIndex() : request_.answer.renderType;
  values.outputFolderName = lineEditOutputFolderName->text();
  return values;
}

// The GSD is checked first, and on its own, so the pixel size that the tile limit is divided by
// below has already passed its own range.
void OrthosDialog::accept() {
  // The options' own ranges (OptionLimits.h); a tile size in pixels is held
  // to the tile size's range over the pixel size.
  if (refuseBadNumberField(windowTitle(),
                           {{lineEditTiledRes, fieldNameOf(labelTileRes), optionLimit("output", "tiled_orthos_res")}}))
    return;
  NumberLimit tileLimit = optionLimit("output", "tile_size");
  // For example, a range of 1 to 1000 with a pixel size of 0.05 becomes 20 to 20000 pixels.
  if (comboBoxTileUnits->currentIndex() != 1) {
    const double pixelSize = lineEditTiledRes->getValue();
    tileLimit.least /= pixelSize;
    tileLimit.most /= pixelSize;
  }
  if (refuseBadNumberField(windowTitle(), {{lineEditTileSize, fieldNameOf(labelTileSize), tileLimit}})) return;
  QDialog::accept();
}

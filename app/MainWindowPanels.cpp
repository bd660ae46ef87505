// The layer and batch panels, the thumbnail, the selection label and the
// image tab of the main window.
#include "app/MainWindow.h"

#include "app/TreeView.h"
#include "batch/Batch.h"
#include "camera/ExifReader.h"
#include "controller/Globals.h"
#include "core/Log.h"
#include "core/StringConversions.h"
#include "core/widgets/ActionFactory.h"
#include "layers/Layer.h"
#include "layers/LayerUnloaded.h"

#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <charconv>


namespace {

// Numbers as a default standard stream writes them (six significant digits
// for the mean error, "%g"), whatever the locale.
QString streamText(size_t value) { return QString::number(value); }
void appendNumber(std::string& text, size_t value) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof(digits), value);
  text.append(digits, end.ptr);
}
void appendNumber(std::string& text, double value) {
  char digits[32];
  const std::to_chars_result end =
      std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::general, 6);
  text.append(digits, end.ptr);
}

// The last element of a folder path, also when it ends with a separator.
QString folderLeafName(BPath folder) {
  if (folder.filename().empty()) folder = folder.parent_path();
  return pathToQString(folder.filename());
}

// The result files of the open batches, resolved once per rebuild.
struct BatchResultFiles {
  BPath dense, grid, mesh;
};

std::vector<BatchResultFiles> resultFilesOf(const std::vector<std::shared_ptr<Batch>>& batches) {
  std::vector<BatchResultFiles> files;
  for (const std::shared_ptr<Batch>& batch : batches)
    if (batch) files.push_back({batch->getDensePointCloudFile(), batch->getGridPointCloudFile(), batch->getFinalMeshFile()});
  return files;
}

// The row text of a layer: its name, bracketed for a placeholder, with the
// tag of every batch that keeps the layer's file as one of its results
// ("D", "G", "M" as Batch::getLayerFileTag gives them).
QString layerDisplayName(const Layer& layer, const std::vector<BatchResultFiles>& batches) {
  QString text = layer.getName();
  if (dynamic_cast<const LayerUnloaded*>(&layer)) {
    QString bracketed;
    bracketed.reserve(text.size() + 2);
    bracketed.append(QLatin1Char('[')).append(text).append(QLatin1Char(']'));
    text = std::move(bracketed);
  }
  const BPath& file = layer.getFilename();
  if (file.empty()) return text;
  for (const BatchResultFiles& results : batches) {
    QString tag;
    if (isSamePath(file, results.dense)) tag += QLatin1Char('D');
    if (isSamePath(file, results.grid)) tag += QLatin1Char('G');
    if (isSamePath(file, results.mesh)) tag += QLatin1Char('M');
    if (!tag.isEmpty()) text = QStringLiteral("(%1) %2").arg(tag, text);
  }
  return text;
}

// Rows of the panels, made as copies of a prototype that already holds every
// property of its kind (not editable; a check box and a tool tip where the
// kind has them): a copy shares the prototype's values until its own text,
// check state and tool tip replace them in place, instead of one growing
// setData per property and row.
class RowFactory {
 public:
  RowFactory(bool checkable, bool withToolTip) {
    prototype_.setText(QString());
    prototype_.setEditable(false);
    if (checkable) {
      prototype_.setCheckable(true);
      prototype_.setCheckState(Qt::Unchecked);
    }
    if (withToolTip) prototype_.setToolTip(QString());
  }

  QStandardItem* make(const QString& text) const {
    QStandardItem* item = prototype_.clone();
    item->setText(text);
    return item;
  }

 private:
  QStandardItem prototype_;
};

}  // namespace

void MainWindow::updateLayerModel() {
  Globals* globals = getGlobals();
  layerModel->clear();
  layerModel->setHorizontalHeaderLabels({QStringLiteral("Layers")});
  const std::vector<BatchResultFiles> results = resultFilesOf(globals->batches);
  const RowFactory layerRows(true, true);
  const RowFactory itemRows(true, false);
  QList<QStandardItem*> rows;
  rows.reserve(qsizetype(globals->layers.size()));
  std::vector<std::pair<QStandardItem*, QList<QStandardItem*>>> displayItems;
  for (const std::shared_ptr<Layer>& layer : globals->layers) {
    if (!layer) {
      rows.push_back(itemRows.make(QString()));
      continue;
    }
    QStandardItem* row = layerRows.make(layerDisplayName(*layer, results));
    if (layer->isVisible()) row->setCheckState(Qt::Checked);
    row->setToolTip(pathToQString(layer->getFilename()));
    const std::vector<std::string> items = layer->getDisplayItemNames();
    if (!items.empty()) {
      QList<QStandardItem*> children;
      children.reserve(qsizetype(items.size()));
      for (size_t i = 0; i < items.size(); ++i) {
        QStandardItem* child = itemRows.make(QString::fromStdString(items[i]));
        if (layer->isDisplayItemVisible(int(i))) child->setCheckState(Qt::Checked);
        children.push_back(child);
      }
      displayItems.emplace_back(row, std::move(children));
    }
    rows.push_back(row);
  }
  // Every row is attached with its boxes set, so a rebuild never reaches
  // updateLayerIndexData. The layer rows go in as one insertion; the display
  // items follow under their attached rows (rows inserted as a list would
  // leave children of their own without the model).
  if (!rows.isEmpty()) layerModel->invisibleRootItem()->appendRows(rows);
  for (auto& [row, children] : displayItems) row->appendRows(children);
  layerView->setCurrentIndex(layerModel->index(globals->currentLayerIndex, 0));
}

void MainWindow::updateBatchModel() {
  Globals* globals = getGlobals();
  // The panel follows the controller: the rows that clearing and refilling
  // make current on the way never reach imageItemChanged, which would make
  // their batch current (the first one, after a new batch was added).
  const QSignalBlocker followingTheController(batchView);
  batchModel->clear();
  batchModel->setHorizontalHeaderLabels({QStringLiteral("Batches")});
  const RowFactory batchRows(false, false);
  for (const std::shared_ptr<Batch>& batch : globals->batches) {
    if (!batch) continue;
    const size_t photoCount = batch->getNumPhotos();
    std::vector<double> errors;
    std::vector<size_t> counts;
    batch->getCameraStatistics(errors, counts);
    QStandardItem* row = batchRows.make(QStringLiteral("%1 (%2/%3 photos)")
                                            .arg(folderLeafName(batch->getProjectFolder()))
                                            .arg(streamText(batch->getNumEstimatedCameras()))
                                            .arg(streamText(photoCount)));
    // The texts first, then the rows: rows made in turn with their texts lie
    // spread out in memory, and the next rebuild takes markedly longer to
    // free them.
    QStringList photoTexts;
    photoTexts.reserve(qsizetype(photoCount));
    std::string text;
    for (size_t i = 0; i < photoCount; ++i) {
      text = batch->getPhotoFileName(int(i)).native();
      if (batch->isCameraEstimated(i) && i < errors.size() && i < counts.size()) {
        text += " (";
        appendNumber(text, counts[i]);
        text += ": ";
        appendNumber(text, errors[i]);
        text += ')';
      }
      photoTexts.push_back(QString::fromStdString(text));
    }
    QList<QStandardItem*> photoRows;
    photoRows.reserve(photoTexts.size());
    for (const QString& photoText : photoTexts) photoRows.push_back(batchRows.make(photoText));
    // In one insertion (the photo rows have no children of their own).
    if (!photoRows.isEmpty()) row->appendRows(photoRows);
    batchModel->appendRow(row);
  }
  batchView->expandAll();
  const QModelIndex batchRow = batchModel->index(globals->currentBatchIndex, 0);
  batchView->setCurrentIndex(globals->hasCurrentCamera() ? batchModel->index(globals->currentCameraIndex, 0, batchRow)
                                                         : batchRow);
}

void MainWindow::clickLayerItem(QModelIndex index) {
  if (!index.isValid()) return;
  Globals* globals = getGlobals();
  if (index.parent().isValid()) {
    const QModelIndex remembered = layerView->currentIndex();
    emit layerClicked(index.parent().row());
    layerView->setCurrentIndex(remembered);
    globals->currentDisplayItemIndex = index.row();
  } else {
    emit layerClicked(index.row());
    globals->currentDisplayItemIndex = -1;
  }
}

void MainWindow::doubleClickLayerItem(QModelIndex) {}

void MainWindow::updateLayerIndexData(QModelIndex index) {
  if (!index.isValid()) return;
  Globals* globals = getGlobals();
  const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  if (!index.parent().isValid()) {
    globals->layerSetVisible(index.row(), checked);
    return;
  }
  if (std::shared_ptr<Layer> layer = globals->getLayer(index.parent().row()))
    layer->setDisplayItemVisible(index.row(), checked);
}

void MainWindow::onLayersRightClick(QMouseEvent* event) {
  if (!event) return;
  const QModelIndex index = layerView->indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  Globals* globals = getGlobals();
  const QPoint where = event->globalPosition().toPoint();
  // Sub-menus of an earlier fill go with it.
  auto clearMenu = [this] {
    layerContextMenu->clear();
    for (QMenu* sub : layerContextMenu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
      sub->deleteLater();
  };

  if (index.parent().isValid()) {
    globals->setCurrentLayer(index.parent().row());
    globals->currentDisplayItemIndex = index.row();
    clearMenu();
    if (std::shared_ptr<Layer> layer = globals->getCurrentLayer()) layer->fillContextMenu(index.row(), layerContextMenu.get());
    if (!layerContextMenu->actions().isEmpty()) layerContextMenu->popup(where);
    return;
  }

  globals->setCurrentLayer(index.row());
  clearMenu();
  std::shared_ptr<Layer> layer = globals->getCurrentLayer();
  QMenu* menu = layerContextMenu.get();
  if (layer && dynamic_cast<LayerUnloaded*>(layer.get())) {
    createAction(menu, tr("Load layer"), tr("Load layer"), globals, SLOT(loadCurrentLayer()), menu);
  } else {
    createAction(menu, tr("Save layer as ..."), tr("Save layer as ..."), globals, SLOT(saveCurrentLayerAs()), menu);
    if (layer && !layer->getFilename().empty())
      createAction(menu, tr("Save layer"), tr("Save layer"), globals, SLOT(saveCurrentLayer()), menu);
    createAction(menu, tr("Move layer up"), tr("Move layer up"), globals, SLOT(moveCurrentLayerUp()), menu);
    createAction(menu, tr("Move layer down"), tr("Move layer down"), globals, SLOT(moveCurrentLayerDown()), menu);
    createAction(menu, tr("Duplicate layer"), tr("Duplicate layer"), globals, SLOT(duplicateCurrentLayer()), menu);
    createAction(menu, tr("Close layer"), tr("Close layer"), globals, SLOT(closeCurrentLayer()), menu);
    QMenu* useAs = menu->addMenu(tr("Use layer as"));
    createAction(useAs, tr("Dense point cloud"), tr("Dense point cloud"), globals,
                 SLOT(setCurrentLayerAsDensePointCloud()), useAs);
    createAction(useAs, tr("Grid point cloud"), tr("Grid point cloud"), globals,
                 SLOT(setCurrentLayerAsGridPointCloud()), useAs);
    createAction(useAs, tr("Final Mesh"), tr("Final Mesh"), globals, SLOT(setCurrentLayerAsFinalMesh()), useAs);
  }
  if (layer) layer->fillContextMenu(-1, menu);
  menu->popup(where);
}

void MainWindow::imageItemChanged(QModelIndex index) {
  if (!index.isValid()) return;
  Globals* globals = getGlobals();
  int batch = index.row();
  int photo = -1;
  if (index.parent().isValid()) {
    batch = index.parent().row();
    photo = index.row();
  }
  if (batch != globals->currentBatchIndex) LOG_INFO("Active batch index = " << batch);
  globals->setCurrentBatchAndCamera(batch, photo);
}

void MainWindow::updateRow(int row) {
  if (!batchView) return;
  const QModelIndex batchRow = batchModel->index(getGlobals()->currentBatchIndex, 0);
  batchView->setCurrentIndex(row < 0 ? batchRow : batchModel->index(row, 0, batchRow));
}

void MainWindow::updateThumbnail() {
  Globals* globals = getGlobals();
  QPixmap picture;
  std::shared_ptr<Batch> batch = globals->getCurrentBatch();
  if (batch && globals->hasCurrentCamera()) {
    const BPath name = batch->getPhotoFileName(globals->currentCameraIndex);
    if (!picture.load(pathToQString(batch->getImageThumbnailsFolder() / name))) {
      picture = QPixmap();
      ExifReader exif(batch->getImagesFolder() / name);
      unsigned size = 0;
      const unsigned char* bytes = exif.isValid() ? exif.getThumbnail(size) : nullptr;
      if (bytes && size > 0 && !picture.loadFromData(bytes, size)) picture = QPixmap();
    }
  }
  thumbnailLabel->setPixmap(picture);
}

void MainWindow::updateSelectionLabel() { selectionLabel->setText(getGlobals()->getCurrentLayerSelectionText()); }

void MainWindow::tabChanged(int) { updateImageTab(); }

void MainWindow::updateImageTab() {
  QWidget* page = tabWidget->currentWidget();
  auto* layout = page ? qobject_cast<QVBoxLayout*>(page->layout()) : nullptr;
  if (!layout || !imageView || layout->count() == 0 || layout->itemAt(0)->widget() != imageView) return;
  if (imageView->metaObject()->indexOfSlot("updateAll()") < 0) return;
  std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();  // held while the view reads it
  QMetaObject::invokeMethod(imageView, "updateAll");
}

void MainWindow::updateCurrentLayerDisplay(int row) { layerView->setCurrentIndex(layerModel->index(row, 0)); }

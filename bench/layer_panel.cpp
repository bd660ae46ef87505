// The main window's layer and batch panels rebuilt from the controller
// beside a plain QStandardItemModel in a QTreeView filled with the same
// texts and check boxes: 2,000 layers (placeholders of files) and a batch of
// 5,000 photos, half of them estimated. Target: at most 1.5 x.
//
//   layer_panel [layers [photos [runs]]]   defaults: 2000 5000 9

#include "app/MainWindow.h"
#include "app/TreeView.h"
#include "batch/Batch.h"
#include "bench/MedianTime.h"
#include "bench/OwnHome.h"
#include "controller/Globals.h"
#include "core/Log.h"
#include "core/StringConversions.h"
#include "layers/LayerUnloaded.h"
#include "scene/Scene.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>

namespace {

struct PanelTexts {
  QStringList layers;
  QStringList toolTips;
  QString batch;
  QStringList photos;
};

// The same rows by hand: one checkable row per layer, then one batch row
// with its photos, expanded.
void fillPlain(QStandardItemModel& layerModel, QTreeView& layerView, QStandardItemModel& batchModel,
               QTreeView& batchView, const PanelTexts& texts) {
  // Clearing first makes every timed run build the rows from empty.
  layerModel.clear();
  layerModel.setHorizontalHeaderLabels({QStringLiteral("Layers")});
  for (int i = 0; i < texts.layers.size(); ++i) {
    auto* item = new QStandardItem(texts.layers[i]);
    item->setEditable(false);
    item->setCheckable(true);
    item->setCheckState(Qt::Unchecked);
    item->setToolTip(texts.toolTips[i]);
    layerModel.appendRow(item);
  }
  // The current row is the last layer, matching currentLayerIndex = layerCount - 1 in main.
  layerView.setCurrentIndex(layerModel.index(texts.layers.size() - 1, 0));
  batchModel.clear();
  batchModel.setHorizontalHeaderLabels({QStringLiteral("Batches")});
  auto* row = new QStandardItem(texts.batch);
  row->setEditable(false);
  for (const QString& photo : texts.photos) {
    auto* item = new QStandardItem(photo);
    item->setEditable(false);
    row->appendRow(item);
  }
  batchModel.appendRow(row);
  // Expanding makes the plain view lay out the photo rows too; the check in main tests that this
  // row is expanded.
  batchView.expandAll();
}

// The same rows below both items: texts, tool tips, flags and check boxes.
bool sameItems(const QStandardItem& plain, const QStandardItem& ours) {
  // Child counts are compared first, so child(i) exists on both sides in the loop.
  if (plain.rowCount() != ours.rowCount()) return false;
  for (int i = 0; i < plain.rowCount(); ++i) {
    const QStandardItem* a = plain.child(i);
    const QStandardItem* b = ours.child(i);
    // The comparison descends into each child's own rows.
    if (a->text() != b->text() || a->toolTip() != b->toolTip() || a->flags() != b->flags() ||
        a->data(Qt::CheckStateRole) != b->data(Qt::CheckStateRole) || !sameItems(*a, *b))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The platform is chosen before QApplication exists, so no display is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  currentLogLevel = static_cast<int>(LogLevel::Off);
  const int layerCount = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int photoCount = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 9;

  QTemporaryDir home;
  useOwnHome(home);
  // Qt sees only the program name, so the benchmark's own arguments are not parsed as Qt options.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  Globals* g = getGlobals();
  {
    MainWindow window;
    const BPath project = qStringToPath(home.path()) / "Farm";
    if (!g->createBatchFolder(project, BPath())) {
      std::fprintf(stderr, "cannot create the batch\n");
      return 1;
    }
    std::shared_ptr<Batch> batch = g->getCurrentBatch();
    std::vector<SceneCamera>& cameras = batch->scene->cameras();
    // Even-indexed photos are estimated, which gives 2,500 of 5,000; an odd count rounds up.
    cameras.resize(size_t(photoCount));
    for (int i = 0; i < photoCount; ++i) {
      cameras[size_t(i)].imagePath = "IMG_" + std::to_string(i) + ".JPG";
      cameras[size_t(i)].estimated = i % 2 == 0;
    }
    // Listed directly: one rebuild per added layer would only slow the setup.
    for (int i = 0; i < layerCount; ++i)
      g->layers.push_back(std::make_shared<LayerUnloaded>(project / "PointCloudsAndMeshes" /
                                                          ("cloud_" + std::to_string(i) + ".ply")));
    g->currentLayerIndex = layerCount - 1;

    // One build comes before copying the texts, so the plain side shows exactly the controller's
    // texts and tool tips.
    window.updateLayerModel();
    window.updateBatchModel();
    PanelTexts texts;
    for (int i = 0; i < window.layerModel->rowCount(); ++i) {
      texts.layers << window.layerModel->item(i)->text();
      texts.toolTips << window.layerModel->item(i)->toolTip();
    }
    texts.batch = window.batchModel->item(0)->text();
    for (int i = 0; i < window.batchModel->item(0)->rowCount(); ++i)
      texts.photos << window.batchModel->item(0)->child(i)->text();

    QStandardItemModel plainLayers, plainBatches;
    QTreeView plainLayerView, plainBatchView;
    plainLayerView.setModel(&plainLayers);
    plainBatchView.setModel(&plainBatches);

    // Both rebuilds are timed over `runs` runs, in alternation, and a median in seconds comes back
    // for each side.
    const auto [ours, theirs] = medianSecondsAlternating(
        runs, nullptr,
        [&] {
          window.updateLayerModel();
          window.updateBatchModel();
        },
        nullptr, [&] { fillPlain(plainLayers, plainLayerView, plainBatches, plainBatchView, texts); });

    // The check runs after the last timed rebuilds: it compares texts, tool tips, flags and check
    // states at every depth, and both batch rows must be expanded.
    const bool sameRows = sameItems(*plainLayers.invisibleRootItem(), *window.layerModel->invisibleRootItem()) &&
                          sameItems(*plainBatches.invisibleRootItem(), *window.batchModel->invisibleRootItem()) &&
                          plainBatchView.isExpanded(plainBatches.index(0, 0)) &&
                          window.batchView->isExpanded(window.batchModel->index(0, 0));
    std::printf("layers %d, photos %d, runs %d\n", layerCount, photoCount, runs);
    std::printf("panels (ours):        %.4f s  rows %d layers, %d photos\n", ours, window.layerModel->rowCount(),
                window.batchModel->item(0)->rowCount());
    std::printf("plain model and view: %.4f s  rows %d layers, %d photos (same rows: %s)\n", theirs,
                plainLayers.rowCount(), plainBatches.item(0)->rowCount(), sameRows ? "yes" : "no");
    std::printf("ratio ours / plain: %.2f (target <= 1.5)\n", ours / theirs);
    // The layers are emptied and no layer is left current while the window still exists.
    g->layers.clear();
    g->currentLayerIndex = -1;
  }
  // This runs after the block closes, so the window is destroyed before the globals are reset.
  resetGlobalsForTests();
  return 0;
}

// The layer and batch panels offscreen, filled from the controller with real
// batches and layers: row texts, check boxes, context menus, the keys and
// clicks that drive the current layer, batch and photo.
#include "app/MainWindow.h"

#include "app/ShellExtensions.h"
#include "app/TreeView.h"
#include "app/tests/AppTestSupport.h"
#include "app/tests/LayerPanelTestSupport.h"
#include "batch/Batch.h"
#include "core/widgets/BackgroundProcess.h"
#include "core/CommandRunner.h"
#include "layers/LayerUnloaded.h"
#include "scene/Scene.h"

#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>

namespace {

QStringList menuTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return texts;
}

class LayerBatchPanelsTest : public ShellTest {
 protected:
  void TearDown() override {
    closeWindows();
    shellExtensions() = ShellExtensions();
    ShellTest::TearDown();
  }
  MainWindow& shownWindow() {
    MainWindow& window = makeWindow();
    window.resize(1200, 900);
    window.show();
    return window;
  }
  // A right click in the layer panel on the row of `index`.
  static void rightClick(MainWindow& window, const QModelIndex& index) {
    window.layerView->scrollTo(index);
    QTest::mousePress(window.layerView->viewport(), Qt::RightButton, Qt::NoModifier,
                      window.layerView->visualRect(index).center());
  }
  std::shared_ptr<Batch> newBatch(const char* name) {
    EXPECT_TRUE(getGlobals()->createBatchFolder(path(name), BPath()));
    return getGlobals()->getCurrentBatch();
  }
  BPath path(const std::string& name) const { return home() / name; }
};

}  // namespace

TEST_F(LayerBatchPanelsTest, RowTextsOfLayersAndBatches) {
  MainWindow& window = makeWindow();
  Globals* g = getGlobals();
  std::shared_ptr<Batch> farm = newBatch("Farm");
  const BPath dense = path("Farm") / "PointCloudsAndMeshes" / "dense.ply";
  farm->setDensePointCloudFile(dense);
  g->addLayer(std::make_shared<LayerUnloaded>(dense), false);
  window.updateLayerModel();
  ASSERT_EQ(window.layerModel->rowCount(), 1);
  EXPECT_EQ(window.layerModel->item(0)->text(), "(D) [dense.ply]");
  EXPECT_EQ(window.layerModel->item(0)->toolTip(), pathToQString(dense));
  EXPECT_EQ(window.layerModel->item(0)->checkState(), Qt::Unchecked);  // a placeholder has no node

  // A later batch (the project opened again) that keeps the same file as its
  // mesh puts its tag outside.
  std::shared_ptr<Batch> other = newBatch("Farm");
  other->setFinalMeshFile(dense);
  window.updateLayerModel();
  EXPECT_EQ(window.layerModel->item(0)->text(), "(M) (D) [dense.ply]");

  // 120 photos, 97 estimated; the first seen 1500 times with a mean error
  // of 0.4567891 px.
  farm->scene->intrinsicsGroups().resize(1);
  std::vector<SceneCamera>& cameras = farm->scene->cameras();
  cameras.resize(120);
  for (size_t i = 0; i < cameras.size(); ++i) {
    cameras[i].imagePath = "IMG_" + std::to_string(i) + ".JPG";
    cameras[i].estimated = i < 97;
  }
  for (int i = 0; i < 1500; ++i) {
    TiePoint point;
    point.position = Eigen::Vector3d(0.01 * i, 0, 10);
    TiePointView view;
    view.camera = 0;
    view.imagePoint = farm->scene->projectPoint(0, point.position, true) + Eigen::Vector2d(0.4567891, 0);
    point.views.push_back(view);
    farm->scene->tiePoints().push_back(point);
  }
  g->emitBatchesChangedBlocking();
  ASSERT_EQ(window.batchModel->rowCount(), 2);
  const QStandardItem* farmRow = window.batchModel->item(0);
  EXPECT_EQ(farmRow->text(), "Farm (97/120 photos)");
  EXPECT_EQ(window.batchModel->item(1)->text(), "Farm (0/0 photos)");
  EXPECT_EQ(window.batchModel->horizontalHeaderItem(0)->text(), "Batches");
  ASSERT_EQ(farmRow->rowCount(), 120);
  EXPECT_EQ(farmRow->child(0)->text(), "IMG_0.JPG (1500: 0.456789)");
  EXPECT_EQ(farmRow->child(1)->text(), "IMG_1.JPG (0: 0)");  // estimated, never observed
  EXPECT_EQ(farmRow->child(100)->text(), "IMG_100.JPG");     // not estimated
  EXPECT_FALSE(farmRow->isEditable());
  EXPECT_FALSE(farmRow->isCheckable());
}

TEST_F(LayerBatchPanelsTest, CheckBoxesOfLayersAndDisplayItems) {
  MainWindow& window = makeWindow();
  Globals* g = getGlobals();
  auto layer = std::make_shared<PanelTestLayer>();
  layer->setName("cloud");
  g->addLayer(layer, true);  // layersChanged rebuilds the panel
  ASSERT_EQ(window.layerModel->rowCount(), 1);
  QStandardItem* row = window.layerModel->item(0);
  EXPECT_EQ(row->text(), "cloud");
  EXPECT_EQ(row->checkState(), Qt::Checked);
  ASSERT_EQ(row->rowCount(), 2);
  EXPECT_EQ(row->child(0)->text(), "Points");
  EXPECT_EQ(row->child(0)->checkState(), Qt::Checked);
  EXPECT_EQ(row->child(1)->text(), "Outline");
  EXPECT_EQ(row->child(1)->checkState(), Qt::Unchecked);
  EXPECT_TRUE(layer->calls.empty());  // a rebuild changes nothing

  // Unchecking an item hides that item only.
  row->child(0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(layer->calls, std::vector<std::string>{"setDisplayItemVisible 0 false"});
  EXPECT_TRUE(layer->visible);
  EXPECT_EQ(window.layerModel->item(0)->checkState(), Qt::Checked);

  // Unchecking the row hides the layer.
  layer->calls.clear();
  window.layerModel->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(layer->calls, std::vector<std::string>{"setVisible false"});
}

TEST_F(LayerBatchPanelsTest, ContextMenus) {
  MainWindow& window = shownWindow();
  Globals* g = getGlobals();
  auto unnamed = std::make_shared<PanelTestLayer>();
  unnamed->setName("drawn");
  auto saved = std::make_shared<PanelTestLayer>();
  saved->setFilename(path("saved.ply"));
  g->addLayer(unnamed, false);
  g->addLayer(saved, false);
  g->addLayer(std::make_shared<LayerUnloaded>(path("later.ply")), false);
  g->setCurrentLayer(2);

  const QStringList common{"Move layer up", "Move layer down", "Duplicate layer", "Close layer", "Use layer as",
                           "Own entry"};
  struct Case {
    int row;
    QStringList texts;
  };
  const Case cases[] = {
      {0, QStringList{"Save layer as ..."} + common},
      {1, QStringList{"Save layer as ...", "Save layer"} + common},
      {2, QStringList{"Load layer"}},  // the placeholder adds no entries of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    rightClick(window, window.layerModel->index(c.row, 0));
    EXPECT_EQ(g->currentLayerIndex, c.row);
    EXPECT_EQ(menuTexts(*window.layerContextMenu), c.texts);
    EXPECT_TRUE(window.layerContextMenu->isVisible());
    window.layerContextMenu->hide();
  }
  // The sub-menu of the layers' roles.
  rightClick(window, window.layerModel->index(0, 0));
  QMenu* useAs = window.layerContextMenu->actions()[5]->menu();
  ASSERT_NE(useAs, nullptr);
  EXPECT_EQ(menuTexts(*useAs), (QStringList{"Dense point cloud", "Grid point cloud", "Final Mesh"}));
  EXPECT_EQ(useAs->actions()[2]->toolTip(), "Final Mesh");
  window.layerContextMenu->hide();

  // A display item: its layer's entries for it, and no menu without any.
  g->setCurrentLayer(2);
  window.layerView->expandAll();
  rightClick(window, window.layerModel->index(0, 0, window.layerModel->index(1, 0)));
  EXPECT_EQ(g->currentLayerIndex, 1);
  EXPECT_EQ(g->currentDisplayItemIndex, 0);
  EXPECT_EQ(menuTexts(*window.layerContextMenu), QStringList{"Item entry"});
  EXPECT_TRUE(window.layerContextMenu->isVisible());
  window.layerContextMenu->hide();
  rightClick(window, window.layerModel->index(1, 0, window.layerModel->index(1, 0)));
  EXPECT_EQ(g->currentDisplayItemIndex, 1);
  EXPECT_TRUE(window.layerContextMenu->actions().isEmpty());
  EXPECT_FALSE(window.layerContextMenu->isVisible());

  // "Save layer" that fails: the layer says why, the panel keeps its rows.
  rightClick(window, window.layerModel->index(1, 0));
  QAction* save = window.layerContextMenu->actions()[1];
  ASSERT_EQ(save->text(), "Save layer");
  window.layerContextMenu->hide();
  save->trigger();
  EXPECT_TRUE(logViewLines(window).contains("WARN - format .ply is unsuported"));
  EXPECT_EQ(window.layerModel->rowCount(), 3);
  EXPECT_EQ(g->currentLayerIndex, 1);
}

TEST_F(LayerBatchPanelsTest, ClicksKeysAndTheCurrentRows) {
  MainWindow& window = shownWindow();
  Globals* g = getGlobals();
  auto first = std::make_shared<PanelTestLayer>();
  auto second = std::make_shared<PanelTestLayer>();
  g->addLayer(first, true);
  g->addLayer(second, true);
  EXPECT_EQ(window.layerView->currentIndex().row(), 1);
  EXPECT_EQ(window.selectionLabel->text(), "Selection: None");

  // A display item of the first layer makes it current and is remembered.
  const QModelIndex item = window.layerModel->index(1, 0, window.layerModel->index(0, 0));
  window.layerView->setCurrentIndex(item);
  EXPECT_EQ(g->currentLayerIndex, 0);
  EXPECT_EQ(g->currentDisplayItemIndex, 1);
  EXPECT_EQ(window.layerView->currentIndex(), item);
  // The space key does not toggle the current row's box.
  window.layerView->setFocus();
  QTest::keyClick(window.layerView, Qt::Key_Space);
  EXPECT_EQ(window.layerModel->itemFromIndex(item)->checkState(), Qt::Unchecked);
  EXPECT_TRUE(first->calls.empty());
  // A rebuild goes back to the layer row.
  g->emitLayersChanged();
  EXPECT_EQ(g->currentDisplayItemIndex, -1);
  EXPECT_EQ(window.layerView->currentIndex(), window.layerModel->index(0, 0));

  // Batches: the panel follows the current photo; the batch row itself
  // gives no photo.
  ASSERT_TRUE(g->createBatchFolder(home() / "A", BPath()));
  ASSERT_TRUE(g->createBatchFolder(home() / "B", BPath()));
  for (const std::shared_ptr<Batch>& batch : g->batches) batch->scene->cameras().resize(4);
  g->emitBatchesChangedBlocking();
  g->setCurrentBatchAndCamera(1, 3);
  EXPECT_EQ(window.batchView->currentIndex(), window.batchModel->index(3, 0, window.batchModel->index(1, 0)));
  window.batchView->setCurrentIndex(window.batchModel->index(0, 0));
  EXPECT_EQ(g->currentBatchIndex, 0);
  EXPECT_EQ(g->currentCameraIndex, -1);
  EXPECT_TRUE(logViewLines(window).contains("INFO - Active batch index = 0"));
  window.batchView->setCurrentIndex(window.batchModel->index(2, 0, window.batchModel->index(0, 0)));
  EXPECT_EQ(g->currentCameraIndex, 2);

  g->setCurrentLayer(-1);
  g->removeLayers({0, 1});
  EXPECT_EQ(window.selectionLabel->text(), "");
}

// The "Current Task" side bar follows the project chosen in Projects: the
// chosen project's stage (as on opening it), made for that project; another
// photo of the same project changes nothing, nor does any choice while a
// step runs (the step switches the side bar when it ends).
TEST_F(LayerBatchPanelsTest, TheSideBarFollowsTheProjectChosenInProjects) {
  std::vector<std::pair<int, Batch*>> made;
  shellExtensions().createSideBar = [&](int state, QWidget* parent, std::shared_ptr<Batch> batch) -> QWidget* {
    made.emplace_back(state, batch.get());
    return new QLabel(QString::number(state), parent);
  };
  MainWindow& window = shownWindow();
  Globals* g = getGlobals();
  const std::shared_ptr<Batch> fresh = newBatch("fresh");  // no tie points: stage 1
  const std::shared_ptr<Batch> solved = newBatch("solved");  // tie points: stage 3
  solved->scene->tiePoints().resize(1);
  for (const std::shared_ptr<Batch>& batch : g->batches) batch->scene->cameras().resize(2);
  g->emitBatchesChangedBlocking();
  window.setSideBarState(3);
  ASSERT_EQ(made, (std::vector<std::pair<int, Batch*>>{{3, solved.get()}}));

  const auto click = [&](const QModelIndex& index) {
    window.batchView->scrollTo(index);
    QTest::mouseClick(window.batchView->viewport(), Qt::LeftButton, Qt::NoModifier,
                      window.batchView->visualRect(index).center());
  };
  click(window.batchModel->index(0, 0));
  ASSERT_EQ(g->getCurrentBatch(), fresh);
  EXPECT_EQ(window.sideBarState, 1);
  ASSERT_TRUE(window.sideBar);
  EXPECT_EQ(window.sideBar->objectName(), "ProjectStartSideBar");
  EXPECT_TRUE(window.sideBarDock->isVisible());
  EXPECT_EQ(made.size(), 1u);

  click(window.batchModel->index(1, 0));
  ASSERT_EQ(g->getCurrentBatch(), solved);
  EXPECT_EQ(window.sideBarState, 3);
  EXPECT_EQ(made.back(), (std::pair<int, Batch*>{3, solved.get()}));
  EXPECT_EQ(made.size(), 2u);
  // A photo of the same project keeps the side bar; the panel's rebuild
  // keeps the current project and the side bar.
  const QWidget* shown = window.sideBar.get();
  click(window.batchModel->index(1, 0, window.batchModel->index(1, 0)));
  EXPECT_EQ(g->currentCameraIndex, 1);
  g->emitBatchesChangedBlocking();
  EXPECT_EQ(g->getCurrentBatch(), solved);
  EXPECT_EQ(window.sideBar.get(), shown);
  EXPECT_EQ(made.size(), 2u);

  // While a step runs the side bar is the step's.
  window.setSideBarState(0);
  auto* process = new BackgroundProcess;
  g->holdBackgroundProcess(process);
  click(window.batchModel->index(0, 0));
  EXPECT_EQ(g->getCurrentBatch(), fresh);
  EXPECT_EQ(window.sideBarState, 0);
  EXPECT_FALSE(window.sideBar);
  g->holdBackgroundProcess(nullptr);
  delete process;
}

TEST_F(LayerBatchPanelsTest, ThumbnailFromTheThumbnailsFolderOrTheExifData) {
  MainWindow& window = makeWindow();
  Globals* g = getGlobals();
  ASSERT_TRUE(g->createBatchFolder(home() / "T", BPath()));
  std::shared_ptr<Batch> batch = g->getCurrentBatch();
  batch->scene->cameras().resize(2);
  batch->scene->cameras()[0].imagePath = "a.jpg";
  batch->scene->cameras()[1].imagePath = "b.jpg";
  std::filesystem::create_directories(batch->getImageThumbnailsFolder());
  QImage thumbnail(16, 12, QImage::Format_RGB32);
  thumbnail.fill(Qt::red);
  ASSERT_TRUE(thumbnail.save(pathToQString(batch->getImageThumbnailsFolder() / "a.jpg"), "JPG"));

  g->setCurrentBatchAndCamera(0, 0);
  EXPECT_EQ(window.thumbnailLabel->pixmap().size(), QSize(16, 12));
  g->setCurrentBatchAndCamera(0, 1);  // no thumbnail file, no photo
  EXPECT_TRUE(window.thumbnailLabel->pixmap().isNull());

  // Without a thumbnail file, the one embedded in the photo's EXIF data.
  std::filesystem::create_directories(batch->getImagesFolder());
  const BPath photo = batch->getImagesFolder() / "b.jpg";
  const BPath embedded = home() / "embedded.jpg";
  QImage(64, 48, QImage::Format_RGB32).save(pathToQString(photo), "JPG");
  QImage small(20, 15, QImage::Format_RGB32);
  small.fill(Qt::blue);
  small.save(pathToQString(embedded), "JPG");
  ASSERT_EQ(runCommand({"exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + embedded.string(),
                        photo.string()}),
            0);
  g->setCurrentBatchAndCamera(0, 0);
  g->setCurrentBatchAndCamera(0, 1);
  EXPECT_EQ(window.thumbnailLabel->pixmap().size(), QSize(20, 15));
}

TEST(CheckListView, RowsClicksAndBoxes) {
  CheckListView view;
  std::vector<int> clicked;
  std::vector<std::pair<int, bool>> states;
  QObject::connect(&view, &CheckListView::layerClicked, [&](int row) { clicked.push_back(row); });
  QObject::connect(&view, &CheckListView::checkStateChanged,
                   [&](int row, bool checked) { states.emplace_back(row, checked); });
  view.updateModel({true, false}, {"a", "b", "c"}, 1);
  ASSERT_EQ(view.checkModel()->rowCount(), 3);
  EXPECT_EQ(view.checkModel()->horizontalHeaderItem(0)->text(), "Layers");
  EXPECT_EQ(view.checkModel()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(view.checkModel()->item(2)->checkState(), Qt::Unchecked);
  EXPECT_EQ(view.currentIndex().row(), 1);
  EXPECT_TRUE(states.empty());

  view.clickLayerItem(view.checkModel()->index(2, 0));
  view.clickLayerItem(QModelIndex());
  EXPECT_EQ(clicked, std::vector<int>{2});
  view.doubleClickLayerItem(view.checkModel()->index(0, 0));
  view.doubleClickLayerItem(view.checkModel()->index(1, 0));
  EXPECT_EQ(states, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}}));
}

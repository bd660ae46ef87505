#pragma once
// The side-bar panel of the product steps after an accepted reconstruction:
// dense point cloud, grid point cloud, mesh and ortho photos, each with the
// button that starts it on the batch given at construction; the three file
// products show their status ("(D) DensePointCloud.ply", in brackets while
// only on disk, "[None]" when missing) and a button that loads them; below
// the dense status a line names a dense run that did not finish
// (Batch::unfinishedDenseRun: "Unfinished run "<name>": Generate Dense
// Point Cloud resumes it"), or that goes on elsewhere (a part held by
// another run, Batch::unfinishedDenseRunHolder: "Run "<name>" is running
// elsewhere (<holder>)"), hidden when there is none. The status follows
// the controller's current batch on every layersChanged().

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <memory>

class Batch;

class Ui_CheckMvsSideBar {
 public:
  QGroupBox* groupBoxDense = nullptr;
  QLabel* labelDensePointCloud = nullptr;
  QToolButton* toolButtonLoadDensePointCloud = nullptr;
  QPushButton* pushButtonGenerateDensePointCloud = nullptr;
  QLabel* labelUnfinishedDenseRun = nullptr;
  QLabel* label = nullptr;
  QGroupBox* groupBoxGrid = nullptr;
  QLabel* labelGridPointCloud = nullptr;
  QToolButton* toolButtonLoadGridPointCloud = nullptr;
  QPushButton* pushButtonGenerateGridPointCloud = nullptr;
  QLabel* label_2 = nullptr;
  QGroupBox* groupBoxMesh = nullptr;
  QLabel* labelFinalMesh = nullptr;
  QToolButton* toolButtonLoadMesh = nullptr;
  QPushButton* pushButtonGenerateMesh = nullptr;
  QLabel* label_3 = nullptr;
  QGroupBox* groupBoxOrthos = nullptr;
  QPushButton* pushButtonGenerateOrthos = nullptr;
  QPushButton* pushButtonOpenResultsFolder = nullptr;
  QPushButton* pushButtonBack = nullptr;

  void setupUi(QWidget* panel);
};

class CheckMvsSideBar : public QWidget, public Ui_CheckMvsSideBar {
  Q_OBJECT

 public:
  // `parent` is the main window; the step and load buttons start the slots of
  // `batch` (connectQueuedToBatch: the panel does not keep the batch).
  CheckMvsSideBar(QWidget* parent, const std::shared_ptr<Batch>& batch);

 private slots:
  void update();
  // The side bar goes back to the control points (state 3).
  void back();

 private:
  QPointer<QWidget> mainWindow_;
};

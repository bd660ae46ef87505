/*
 * Builds the side bar of the control-point step and keeps a tree of the batch's control points and
 * their camera views in step with the batch. lookup_ maps each control point index to indices into
 * batch_->gcpCameraViews. updateModel rebuilds it together with the tree, and
 * onTableViewItemChanged and updateModelIndex use it to translate between tree rows and view
 * indices. Batch signals drive the tree, the selection and the error labels; the panel's signals
 * and buttons drive the batch's selection and scene commands. With a null batch the batch
 * connections are not made and most slots return early.
 */
#include "editors/GcpSideBar.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>

#include "app/TreeView.h"
#include "batch/Batch.h"
#include "controller/Globals.h"
#include "controller/MainWindowHost.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "core/StepCall.h"
#include "core/StringConversions.h"
#include "editors/GpsImportRequest.h"
#include "georef/GroundControl.h"
#include "scene/Scene.h"

namespace {

// The tooltip is set only when one is given.
QPushButton* gcpSideBarButton(QWidget* parent, const char* name, const QString& text, const QString& tip = {}) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  if (!tip.isEmpty()) button->setToolTip(tip);
  return button;
}

// Six significant digits, as in the error labels: 0.4567891 shows as "0.456789".
QString gcpSideBarNumber(double value) { return QString::number(value, 'g', 6); }

}  // namespace

// The model is owned through a unique_ptr rather than a Qt parent, which is why the destructor
// detaches it from the view explicitly.
GcpSideBar::GcpSideBar(QWidget* parent, std::shared_ptr<Batch> batch)
    : QWidget(parent), model_(std::make_unique<QStandardItemModel>()), batch_(std::move(batch)) {
  LOG_INFO("Creating GcpSideBar");
  setObjectName("GcpSideBar");
  setWindowTitle("GcpSideBar");
  resize(211, 735);
  auto* outer = new QGridLayout(this);
  outer->setObjectName("gridLayout_2");
  outer->setContentsMargins(4, 5, 4, 5);

  auto* groupBox = new QGroupBox("Ground Control", this);
  groupBox->setObjectName("groupBox");
  auto* grid = new QGridLayout(groupBox);
  grid->setObjectName("gridLayout");
  treeView = new TreeView(groupBox);
  treeView->setObjectName("treeView");
  treeView->setToolTip(
      "A list of 3D Ground Control Points (GCP's). For each GCP, the photos which can 'see' it are shown. The "
      "reprojection error is shown in brackets - this is the difference between the current projected circle "
      "(red) and your marked cross (blue).");
  // No edit triggers, so a double click only selects, and the doubleClicked connection below turns
  // it into a jump.
  treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->addWidget(treeView, 0, 0, 1, 3);
  pushButtonPrev = gcpSideBarButton(groupBox, "pushButtonPrev", "Prev", "Goto the previous GCP view in the list");
  pushButtonPrev->setMinimumWidth(40);
  pushButtonCurrent =
      gcpSideBarButton(groupBox, "pushButtonCurrent", "Re-center", "Recenter on the current reprojected point");
  pushButtonCurrent->setMinimumWidth(60);
  pushButtonNext = gcpSideBarButton(groupBox, "pushButtonNext", "Next", "Goto the next GCP view in the list");
  pushButtonNext->setMinimumWidth(40);
  grid->addWidget(pushButtonPrev, 1, 0);
  grid->addWidget(pushButtonCurrent, 1, 1);
  grid->addWidget(pushButtonNext, 1, 2);
  outer->addWidget(groupBox, 0, 0, 1, 5);

  auto* hint = new QLabel("Right Click on the image to mark the correct point", this);
  hint->setObjectName("label_2");
  hint->setWordWrap(true);
  outer->addWidget(hint, 1, 0, 1, 5);
  checkBoxShowLabels = new QCheckBox("Show Labels", this);
  checkBoxShowLabels->setObjectName("checkBoxShowLabels");
  outer->addWidget(checkBoxShowLabels, 2, 0, 1, 2);
  pushButtonAddGcp = gcpSideBarButton(this, "pushButtonAddGcp", "Add More GCP");
  outer->addWidget(pushButtonAddGcp, 2, 2, 1, 3);

  auto* adjust = new QGroupBox("Adjust Scene", this);
  adjust->setObjectName("groupBoxAdjustScene");
  adjust->setMinimumHeight(50);
  auto* adjustGrid = new QGridLayout(adjust);
  adjustGrid->setObjectName("gridLayout_4");
  pushButtonAdjustHeight = gcpSideBarButton(adjust, "pushButtonAdjustHeight", "Adjust Height");
  pushButtonRigid = gcpSideBarButton(
      adjust, "pushButtonRigid", "Rigid Adjust",
      "Apply a linear transformation to the scene to allign it to the points (quickly). Note you need at least 3 "
      "Gcp with 2 views each. These points should not lie in a line.");
  pushButtonRevert = gcpSideBarButton(
      adjust, "pushButtonRevert", "Revert scene",
      "Undo the scene back to before any adjustment. This is useful if your bundle adjustment was too strong, and "
      "the scene was pulled apart. Note, the marked points are a unaffected.");
  pushButtonBundleAdjust = gcpSideBarButton(
      adjust, "pushButtonBundleAdjust", "Bundle Adjust",
      "Do a complicated non-linear fit to minimize the reprojection error in all the marked views (Slow). This is "
      "typically done once at the end after marking all the control points in the views. Although can be used "
      "part way through with a weaker strenth to help remove curvature or roughly align things up.");
  // Bundle Adjust spans the three rows of the other scene buttons and grows vertically to fill
  // them.
  pushButtonBundleAdjust->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  adjustGrid->addWidget(pushButtonAdjustHeight, 0, 0);
  adjustGrid->addWidget(pushButtonRigid, 1, 0);
  adjustGrid->addWidget(pushButtonRevert, 2, 0);
  adjustGrid->addWidget(pushButtonBundleAdjust, 0, 1, 3, 1);
  outer->addWidget(adjust, 3, 0, 1, 5);

  auto* errors = new QGroupBox("Average Reprojection Error (pixels):", this);
  errors->setObjectName("groupBox_2");
  errors->setMinimumHeight(50);
  auto* errorGrid = new QGridLayout(errors);
  errorGrid->setObjectName("gridLayout_3");
  labelGcpError = new QLabel("GCP Error:", errors);
  labelGcpError->setObjectName("labelGcpError");
  labelPointError = new QLabel("Scene Error:", errors);
  labelPointError->setObjectName("labelPointError");
  pushButtonUpdateErrors = gcpSideBarButton(errors, "pushButtonUpdateErrors", "Update Errors");
  errorGrid->addWidget(labelGcpError, 0, 0, 1, 2);
  errorGrid->addWidget(labelPointError, 1, 0, 1, 2);
  errorGrid->addWidget(pushButtonUpdateErrors, 3, 0, 1, 2);
  outer->addWidget(errors, 6, 0, 1, 5);

  auto* advice =
      new QLabel("Ensure you are happy with the GCP and Scene Error before going on to the next step", this);
  advice->setObjectName("label");
  advice->setWordWrap(true);
  outer->addWidget(advice, 7, 0, 1, 5);
  auto* row = new QHBoxLayout;
  row->setObjectName("horizontalLayout");
  pushButtonBack = gcpSideBarButton(this, "pushButtonBack", " < Back");
  pushButtonDone = gcpSideBarButton(this, "pushButtonDone", "Next >");
  pushButtonBack->setMinimumHeight(40);
  pushButtonDone->setMinimumHeight(40);
  row->addWidget(pushButtonBack, 1);
  row->addWidget(pushButtonDone, 10);
  outer->addLayout(row, 9, 0, 1, 5);

  treeView->setModel(model_.get());

  // The raw pointer is the context object of the batch connections, so Qt drops them if the batch
  // object is destroyed.
  Batch* b = batch_.get();
  // The tree's own itemChanged signal and a double click both go to the same handler, so either
  // one selects.
  connect(treeView, &TreeView::itemChanged, this, &GcpSideBar::onTableViewItemChanged);
  connect(treeView, &QAbstractItemView::doubleClicked, this, &GcpSideBar::onTableViewItemChanged);
  if (b) {
    // Batch changes refresh the whole tree, the highlighted view, or only the error labels,
    // depending on what changed.
    connect(b, &Batch::gcpChanged, this, &GcpSideBar::updateModel);
    connect(b, &Batch::gcpViewIndexChanged, this, &GcpSideBar::updateModelIndex);
    connect(b, &Batch::gcpMeasurementChanged, this, &GcpSideBar::updateErrorLabels);
    // Tree clicks are passed on as view and point indices to the batch's setters.
    connect(this, &GcpSideBar::viewIndexChanged, b, &Batch::setGcpViewValue);
    connect(this, &GcpSideBar::gcpIndexChanged, b, &Batch::setGcpValue);
    connect(pushButtonPrev, &QPushButton::clicked, b, &Batch::setPrevGcpViewValue);
    connect(pushButtonNext, &QPushButton::clicked, b, &Batch::setNextGcpViewValue);
    connect(pushButtonCurrent, &QPushButton::clicked, b, &Batch::setCurrentGcpViewValue);
    // The scene commands hold the batch and are step calls (core/StepCall.h)
    // until they return, whatever becomes of this panel meanwhile.
    const auto command = [this, b](QPushButton* button, bool (Batch::*member)()) {
      // The lambda captures its own copy of batch_, so the batch stays alive until the command
      // returns even if the side bar is destroyed during it.
      connect(button, &QPushButton::clicked, b, [batch = batch_, member] {
        const StepCall call;
        ((*batch).*member)();
      });
    };
    command(pushButtonRigid, &Batch::alignSceneToGcp);
    command(pushButtonAdjustHeight, &Batch::alignSceneHeightToGcp);
    command(pushButtonBundleAdjust, &Batch::bundleAdjustAsk);
    command(pushButtonRevert, &Batch::revertSceneAsk);
  }
  // qOverload selects the parameterless addGcpDialog, which asks for the file first.
  connect(pushButtonAddGcp, &QPushButton::clicked, this, qOverload<>(&GcpSideBar::addGcpDialog));
  connect(pushButtonUpdateErrors, &QPushButton::clicked, this, &GcpSideBar::updateError);
  Globals* globals = getGlobals();
  connect(globals, &Globals::reprojectionErrorsChanged, this, &GcpSideBar::updateErrorLabels);
  // Back asks the attached main window for side-bar state 2; without an attached window it does
  // nothing.
  connect(pushButtonBack, &QPushButton::clicked, this, [] {
    if (MainWindowHost* host = getGlobals()->attachedMainWindow()) host->setSideBarState(2);
  });
  connect(pushButtonDone, &QPushButton::clicked, this, &GcpSideBar::done);

  // The checkbox starts from the global flag and then mirrors it both ways. setChecked with an
  // unchanged value emits no toggled signal.
  checkBoxShowLabels->setChecked(globals->showLabels.value());
  connect(checkBoxShowLabels, &QCheckBox::toggled, &globals->showLabels, &SignaledBool::set);
  connect(&globals->showLabels, &SignaledBool::valueChanged, checkBoxShowLabels, &QCheckBox::setChecked);

  // The first fill of the tree, then the batch is asked to show its reprojection error.
  updateModel();
  if (b) b->showReprojectionError();
  LOG_INFO("Creating GcpSideBar - Done");
}

GcpSideBar::~GcpSideBar() {
  // The tree view lets go of the model before the model goes, silently: a
  // closing side bar moves no observation of the batch.
  treeView->blockSignals(true);
  treeView->setModel(nullptr);
}

// Builds lookup_ from scratch: views 0..3 with control points 1, 0, 1, 5 and three points give
// {{1}, {0, 2}, {}}, and the view of point 5 is dropped. Without ground control, lookup_ is left
// as it was.
void GcpSideBar::updateLookup() {
  if (!batch_) return;
  const std::shared_ptr<GroundControl> control = batch_->getGroundControl();
  if (!control) return;
  lookup_.assign(control->points.size(), {});
  for (size_t k = 0; k < batch_->gcpCameraViews.size(); ++k) {
    const int point = batch_->gcpCameraViews[k].controlPoint;
    if (point >= 0 && static_cast<size_t>(point) < lookup_.size())
      lookup_[static_cast<size_t>(point)].push_back(static_cast<int>(k));
  }
}

void GcpSideBar::updateModel() {
  // clear() also removes the header labels, so every branch below sets them again.
  model_->clear();
  const std::shared_ptr<GroundControl> control = batch_ ? batch_->getGroundControl() : nullptr;
  if (!control) {
    model_->setHorizontalHeaderLabels({"Ground Control Views"});
    return;
  }
  std::vector<BPath> paths;
  // The photo file names are indexed by camera, and each view's label is taken from them.
  batch_->getPhotoFileNames(paths);
  updateLookup();
  int views = 0;
  // The loop stops at the shorter of the point list and lookup_, so tree row i is control point i.
  for (size_t i = 0; i < control->points.size() && i < lookup_.size(); ++i) {
    // The bracketed count is the number of the point's entries in lookup_.
    auto* pointItem = new QStandardItem(QString("%1 [%2 views]")
                                            .arg(QString::fromStdString(control->points[i].name))
                                            .arg(lookup_[i].size()));
    pointItem->setEditable(false);
    for (const int k : lookup_[i]) {
      const GcpCameraView& view = batch_->gcpCameraViews[static_cast<size_t>(k)];
      // A view whose camera has no photo name gets no child row.
      if (view.camera < 0 || static_cast<size_t>(view.camera) >= paths.size()) continue;
      QString text = pathToQString(paths[static_cast<size_t>(view.camera)]);
      // A marked view adds the pixel distance between its projection and its mark: projected (100,
      // 100) and marked (103, 104) give 5, passed with precision argument 2.
      if (view.measured)
        text += " (" + QString::fromStdString(doubleToString((view.projectedPx - view.measuredPx).norm(), 2)) + ")";
      auto* viewItem = new QStandardItem(text);
      viewItem->setEditable(false);
      pointItem->appendRow(viewItem);
      ++views;
    }
    model_->appendRow(pointItem);
  }
  // Every point is expanded so all its views are visible at once.
  treeView->expandAll();
  model_->setHorizontalHeaderLabels(
      {QString("Ground Control, %1 points, %2 views").arg(control->points.size()).arg(views)});
  // Rebuilding drops the selection, so the batch's current view is selected again.
  updateModelIndex(batch_->currentGcpViewIndex);
}

// A linear search for the view index in lookup_. The first match is selected; no match leaves the
// selection unchanged.
void GcpSideBar::updateModelIndex(int index) {
  for (size_t i = 0; i < lookup_.size(); ++i)
    for (size_t j = 0; j < lookup_[i].size(); ++j)
      if (lookup_[i][j] == index) {
        const QModelIndex parent = model_->index(static_cast<int>(i), 0);
        if (parent.isValid()) treeView->setCurrentIndex(model_->index(static_cast<int>(j), 0, parent));
        return;
      }
}

// A top-level row is a control point, so only its index is sent. A child row is looked up through
// lookup_ to a view index, sent before its point's index.
void GcpSideBar::onTableViewItemChanged(const QModelIndex& index) {
  const QModelIndex parent = index.parent();
  if (!parent.isValid()) {
    emit gcpIndexChanged(index.row());
    return;
  }
  const int i = parent.row();
  const int j = index.row();
  if (i < 0 || static_cast<size_t>(i) >= lookup_.size()) return;
  const std::vector<int>& list = lookup_[static_cast<size_t>(i)];
  if (j >= 0 && static_cast<size_t>(j) < list.size()) {
    const int k = list[static_cast<size_t>(j)];
    LOG_INFO("emit viewIndexChanged " << k);
    emit viewIndexChanged(k);
  }
  emit gcpIndexChanged(i);
}

// mean and worst are reused for both labels; the scene's rms is computed but not shown.
void GcpSideBar::updateErrorLabels() {
  if (!batch_ || !batch_->getScene()) return;
  double mean = 0;
  double worst = 0;
  // Without observations there is no error to average: say why instead of
  // showing the mean of nothing.
  const std::shared_ptr<GroundControl> points = batch_->getGroundControl();
  // The checks run in order, so a batch with no points reports that before reporting that no photo
  // sees one.
  if (!points || points->points.empty()) {
    labelGcpError->setText("GCP Error: no control points");
  } else if (batch_->gcpCameraViews.empty()) {
    labelGcpError->setText("GCP Error: no photo sees a control point");
  } else {
    batch_->getGcpViewErrors(mean, worst);
    labelGcpError->setText(
        QString("GCP Error: %1 (worst %2)").arg(gcpSideBarNumber(mean), gcpSideBarNumber(worst)));
  }
  double rms = 0;
  batch_->getScene()->calcReprojectionError(mean, rms, worst, false);
  labelPointError->setText(
      QString("Scene Error: %1 (worst %2)").arg(gcpSideBarNumber(mean), gcpSideBarNumber(worst)));
}

// The batch recomputes its view values first, so the tree's bracketed errors and the labels read
// fresh numbers.
void GcpSideBar::updateError() {
  if (batch_) batch_->updateViewValues();
  updateModel();
  updateErrorLabels();
}

// A cancelled dialog or an empty name imports nothing.
void GcpSideBar::addGcpDialog() {
  PromptService::OpenFileRequest request;
  request.caption = "Select Ground Control Points file";
  request.startPath = QDir::currentPath();
  request.filters = QStringList{"CSV file (*.csv *.txt)", "All files (*.*)"};
  const std::optional<QString> file = promptService().askOpenFileName(request);
  if (file && !file->isEmpty()) addGcpDialog(*file);
}

// The true flag opens the import dialog in control-point mode. If the dialog is declined, nothing
// is imported; after an import the batch refreshes its scene views.
void GcpSideBar::addGcpDialog(const QString& file) {
  if (!batch_) return;
  ImportGpsRequest import(qStringToPath(file), true);
  if (!promptService().askDialog(import)) return;
  batch_->importGcpFile(qStringToPath(file), import.gpsTemplate);
  batch_->updateSceneViews();
}

// An unmodified scene is not saved again, and the step moves on at once.
void GcpSideBar::done() {
  // The next steps (and other runs on the project) read the scene as saved:
  // one that could not be saved keeps the side bar here, with the writer's
  // reason in a box (the writer logged it).
  if (batch_ && batch_->getScene() && batch_->getScene()->isModified()) {
    // The watch exists before the save so it can capture the failure the writer reports; with none
    // recorded the box gets an empty reason.
    const FileWriteFailureWatch watch;
    if (!batch_->saveScene()) {
      showWriteFailedBox("Error saving scene", pathToQString(batch_->getSceneFile()),
                         watch.failure() ? watch.failure()->reason : std::string());
      return;
    }
  }
  // After a save, or when none was needed, the attached main window is asked for side-bar state 4.
  if (MainWindowHost* host = getGlobals()->attachedMainWindow()) host->setSideBarState(4);
}

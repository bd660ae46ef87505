/*
 * Builds the side-bar panel shown after an accepted reconstruction: three file product boxes
 * (dense, grid, mesh) joined by down arrows, then the orthos box, then a Back row pinned to the
 * bottom. The constructor connects each generate and load button to a slot of the batch it is
 * given, when there is one. It then fills the panel with update(), and calls update() again on
 * every layersChanged() of the globals. update() reads the controller's current batch, not the one
 * given at construction. From it, update() sets each status text, which load buttons are enabled,
 * which following step is enabled and the unfinished-run line.
 */
#include "dialogs/CheckMvsSideBar.h"

#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/StringConversions.h"
#include "dialogs/FormParts.h"
#include "dialogs/SideBarParts.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// Translates under the "CheckMvsSideBar" context, so every string of this panel shares one
// translation context.
QString checkMvsText(const char* source) { return QCoreApplication::translate("CheckMvsSideBar", source); }

// The widgets of one product box, returned so setupUi can copy each pointer into its Ui member.
struct ProductRow {
  QGroupBox* box;
  QLabel* status;
  QToolButton* load;
  QPushButton* generate;
};

// Status label and load tool button share row 0; the generate button spans both columns of row 1.
// The status starts as untranslated Latin-1 placeholder text, which update() replaces.
ProductRow productBox(QWidget* panel, const char* boxName, const char* title, const char* statusName,
                      const char* status, const char* loadName, const char* loadTip, const char* generateName,
                      const char* generate) {
  ProductRow row;
  row.box = named(new QGroupBox(checkMvsText(title), panel), boxName);
  auto* grid = new QGridLayout(row.box);
  row.status = named(new QLabel(QString::fromLatin1(status), row.box), statusName);
  row.load = named(new QToolButton(row.box), loadName);
  row.load->setText(QStringLiteral("..."));
  row.load->setToolTip(checkMvsText(loadTip));
  row.load->setIcon(QIcon(QStringLiteral(":/images/open.png")));
  row.generate = named(new QPushButton(checkMvsText(generate), row.box), generateName);
  row.generate->setMinimumWidth(150);
  grid->addWidget(row.status, 0, 0);
  grid->addWidget(row.load, 0, 1);
  grid->addWidget(row.generate, 1, 0, 1, 2);
  return row;
}

// A centred arrow image placed between two steps to show their order.
QLabel* downArrow(QWidget* panel, const char* objectName) {
  auto* arrow = named(new QLabel(panel), objectName);
  arrow->setPixmap(QPixmap(QStringLiteral(":/images/downArrow.png")));
  arrow->setAlignment(Qt::AlignCenter);
  return arrow;
}

// The status text of a file product: its file name (bracketed while it is not
// loaded) when the file exists, "[None]" when it does not.
QString productStatus(const BPath& file, bool loaded) {
  // The error_code overload of exists keeps a path that cannot be checked from throwing; it shows
  // as "[None]". Example: file "mesh.ply" on disk and not loaded gives "[mesh.ply]", which
  // update() shows as "(M) [mesh.ply]".
  std::error_code error;
  if (file.empty() || !std::filesystem::exists(file, error)) return QStringLiteral("[None]");
  const QString name = pathToQString(file.filename());
  return loaded ? name : QStringLiteral("[") + name + QStringLiteral("]");
}

}  // namespace

void Ui_CheckMvsSideBar::setupUi(QWidget* panel) {
  panel->setObjectName(QStringLiteral("CheckMvsSideBar"));
  panel->setWindowTitle(checkMvsText("Check Dense Point Cloud"));
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(4, 5, 4, 5);
  const ProductRow dense = productBox(panel, "groupBoxDense", "Dense Point Cloud", "labelDensePointCloud", "(D) [None]",
                                      "toolButtonLoadDensePointCloud", "Load Dense Point Cloud",
                                      "pushButtonGenerateDensePointCloud", "Generate Dense Point Cloud");
  groupBoxDense = dense.box;
  labelDensePointCloud = dense.status;
  toolButtonLoadDensePointCloud = dense.load;
  pushButtonGenerateDensePointCloud = dense.generate;
  // The unfinished-run line goes into row 2 of the dense box's grid, across both columns. The cast
  // relies on productBox having given the box a QGridLayout. The line stays hidden until update()
  // finds a run.
  labelUnfinishedDenseRun = named(new QLabel(dense.box), "labelUnfinishedDenseRun");
  labelUnfinishedDenseRun->setWordWrap(true);
  labelUnfinishedDenseRun->setHidden(true);
  static_cast<QGridLayout*>(dense.box->layout())->addWidget(labelUnfinishedDenseRun, 2, 0, 1, 2);
  label = downArrow(panel, "label");
  const ProductRow gridCloud = productBox(panel, "groupBoxGrid", "Grid Point Cloud", "labelGridPointCloud",
                                          "(G) [None]", "toolButtonLoadGridPointCloud", "Load Grid Point Cloud",
                                          "pushButtonGenerateGridPointCloud", "Generate Grid Point Cloud");
  groupBoxGrid = gridCloud.box;
  labelGridPointCloud = gridCloud.status;
  toolButtonLoadGridPointCloud = gridCloud.load;
  pushButtonGenerateGridPointCloud = gridCloud.generate;
  label_2 = downArrow(panel, "label_2");
  const ProductRow mesh = productBox(panel, "groupBoxMesh", "Mesh (Digital Surface Model)", "labelFinalMesh",
                                     "(M) [None]", "toolButtonLoadMesh", "Load Mesh", "pushButtonGenerateMesh",
                                     "Generate Mesh");
  groupBoxMesh = mesh.box;
  labelFinalMesh = mesh.status;
  toolButtonLoadMesh = mesh.load;
  pushButtonGenerateMesh = mesh.generate;
  label_3 = downArrow(panel, "label_3");
  groupBoxOrthos = named(new QGroupBox(checkMvsText("Orthos"), panel), "groupBoxOrthos");
  auto* orthos = new QGridLayout(groupBoxOrthos);
  pushButtonGenerateOrthos = named(new QPushButton(checkMvsText("Generate Orthos"), groupBoxOrthos),
                                   "pushButtonGenerateOrthos");
  pushButtonGenerateOrthos->setMinimumWidth(150);
  pushButtonOpenResultsFolder = named(new QPushButton(checkMvsText("Show Results Folder"), groupBoxOrthos),
                                      "pushButtonOpenResultsFolder");
  orthos->addWidget(pushButtonGenerateOrthos, 0, 0);
  orthos->addWidget(pushButtonOpenResultsFolder, 1, 0);
  pushButtonBack = named(new QPushButton(checkMvsText("< Back"), panel), "pushButtonBack");
  auto* backRow = new QHBoxLayout();
  backRow->addWidget(pushButtonBack);
  backRow->addStretch();

  // The seven widgets fill rows 0 to 6 of column 0. The stretch on row 7 takes all spare height,
  // so the Back row in row 8 stays at the bottom.
  int row = 0;
  for (QWidget* widget : {static_cast<QWidget*>(groupBoxDense), static_cast<QWidget*>(label),
                          static_cast<QWidget*>(groupBoxGrid), static_cast<QWidget*>(label_2),
                          static_cast<QWidget*>(groupBoxMesh), static_cast<QWidget*>(label_3),
                          static_cast<QWidget*>(groupBoxOrthos)})
    grid->addWidget(widget, row++, 0);
  grid->setRowStretch(row++, 1);
  grid->addLayout(backRow, row, 0);
}

CheckMvsSideBar::CheckMvsSideBar(QWidget* parent, const std::shared_ptr<Batch>& batch)
    : QWidget(parent), mainWindow_(parent) {
  setupUi(this);
  // Without a batch the step and load buttons stay unconnected; Back and the refresh below are
  // still connected.
  if (batch) {
    // Queued, like the main window's commands: a step may replace this panel.
    // Each call holds the batch until it returns.
    const struct {
      QAbstractButton* button;
      const char* slot;
    } steps[] = {{pushButtonGenerateDensePointCloud, SLOT(undistortImagesAndDoDensePointCloud())},
                 {pushButtonGenerateGridPointCloud, SLOT(doDenseToGrid())},
                 {pushButtonGenerateMesh, SLOT(doGridToSmoothMesh())},
                 {pushButtonGenerateOrthos, SLOT(doOrthos())},
                 {pushButtonOpenResultsFolder, SLOT(openResultsFolder())},
                 {toolButtonLoadDensePointCloud, SLOT(ensureMvsIsLoaded())},
                 {toolButtonLoadGridPointCloud, SLOT(ensureGridIsLoaded())},
                 {toolButtonLoadMesh, SLOT(ensureMeshIsLoaded())}};
    for (const auto& step : steps) connectQueuedToBatch(step.button, batch, step.slot);
  }
  connect(getGlobals(), SIGNAL(layersChanged()), this, SLOT(update()));
  connect(pushButtonBack, SIGNAL(clicked()), this, SLOT(back()));
  // Replaces the "(D) [None]" style placeholders from setupUi with the batch's real state at once.
  update();
}

void CheckMvsSideBar::update() {
  // With no current batch the labels and enabled states keep whatever they last showed.
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) return;
  const struct {
    QLabel* status;
    const char* prefix;
    QToolButton* load;
    QGroupBox* next;
    bool loaded;
    bool exists;
    BPath file;
  } products[] = {
      {labelDensePointCloud, "(D) ", toolButtonLoadDensePointCloud, groupBoxGrid, batch->hasDensePointCloud(),
       batch->densePointCloudFileExists(), batch->getDensePointCloudFile()},
      {labelGridPointCloud, "(G) ", toolButtonLoadGridPointCloud, groupBoxMesh, batch->hasGridPointCloud(),
       batch->gridPointCloudFileExists(), batch->getGridPointCloudFile()},
      {labelFinalMesh, "(M) ", toolButtonLoadMesh, groupBoxOrthos, batch->hasFinalMesh(), batch->finalMeshFileExists(),
       batch->getFinalMeshFile()},
  };
  // A load button is enabled only when its file is on disk and not yet loaded. The next step's box
  // is enabled when this product is loaded or its file exists. Example: dense loaded and grid file
  // on disk but not loaded gives an enabled grid load button and enabled grid and mesh boxes.
  for (const auto& product : products) {
    product.status->setText(QString::fromLatin1(product.prefix) + productStatus(product.file, product.loaded));
    product.load->setEnabled(!product.loaded && product.exists);
    product.next->setEnabled(product.loaded || product.exists);
  }
  // The dense step is the first one, so its box is always enabled.
  groupBoxDense->setEnabled(true);
  const std::optional<BPath> unfinished = batch->unfinishedDenseRun();
  // The holder is only asked for when there is an unfinished run.
  const std::optional<std::string> holder = unfinished ? batch->unfinishedDenseRunHolder() : std::nullopt;
  labelUnfinishedDenseRun->setHidden(!unfinished);
  // No run: hidden and empty. A run held elsewhere: its name and holder. Otherwise: a run that the
  // dense button resumes.
  if (!unfinished) {
    labelUnfinishedDenseRun->setText(QString());
  } else if (holder) {
    labelUnfinishedDenseRun->setText(checkMvsText("Run \"%1\" is running elsewhere (%2)")
                                         .arg(pathToQString(unfinished->stem()), QString::fromStdString(*holder)));
  } else {
    labelUnfinishedDenseRun->setText(checkMvsText("Unfinished run \"%1\": Generate Dense Point Cloud resumes it")
                                         .arg(pathToQString(unfinished->stem())));
  }
}

// The main window's setSideBarState is called by name with state 3, through callWindowLater rather
// than directly.
void CheckMvsSideBar::back() { callWindowLater(mainWindow_, "setSideBarState", 3); }

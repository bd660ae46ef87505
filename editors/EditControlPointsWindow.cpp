/*
 * A Qt window that edits a copy of a batch's ground control points in a five-column table and
 * writes it back. The batch is held weakly; apply, ok, clearAll and loadWorkingCopy do nothing
 * once it is gone, and reset rebinds to the current batch. Cell edits reach points_ only through
 * validateTable, which apply runs before handing points_ to the batch and saving the GCP file.
 * Loading, clearing, deleting rows and importing all change points_ first and then rebuild the
 * table from it with updateTable.
 */
#include "editors/EditControlPointsWindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpacerItem>

#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "core/widgets/TableWidget.h"
#include "editors/GpsImportRequest.h"

namespace {

// Column order used by updateTable and validateTable: 0 name, 1 to 3 the coordinates, 4 the active
// flag.
const char* const controlPointHeaders[] = {"Name", "Easting (x)", "Northing (y)", "Elevation (z)", "Active"};

QPushButton* controlPointButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  return button;
}

}  // namespace

// Without a batch the table stays empty and headerless until reset binds the current one.
EditControlPointsWindow::EditControlPointsWindow(QWidget* parent, std::shared_ptr<Batch> batch)
    : QWidget(parent), batch_(batch) {
  setObjectName("EditControlPointsWindow");
  setWindowTitle("Edit Control Points");
  resize(728, 472);
  auto* grid = new QGridLayout(this);
  grid->setObjectName("gridLayout");
  tableWidget = new TableWidget(this);
  tableWidget->setObjectName("tableWidget");
  grid->addWidget(tableWidget, 0, 0);

  auto* row1 = new QHBoxLayout;
  row1->setObjectName("horizontalLayout");
  pushButtonAddControlPoints = controlPointButton(this, "pushButtonAddControlPoints", "Add Control Points");
  pushButtonClearAll = controlPointButton(this, "pushButtonClearAll", "Clear All");
  row1->addWidget(pushButtonAddControlPoints);
  row1->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  row1->addWidget(pushButtonClearAll);
  row1->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  grid->addLayout(row1, 1, 0);

  auto* row2 = new QHBoxLayout;
  row2->setObjectName("horizontalLayout_2");
  pushButtonReset = controlPointButton(this, "pushButtonReset", "Revert");
  pushButtonApply = controlPointButton(this, "pushButtonApply", "Apply");
  pushButtonOk = controlPointButton(this, "pushButtonOk", "Ok");
  pushButtonCancel = controlPointButton(this, "pushButtonCancel", "Cancel");
  row2->addItem(new QSpacerItem(200, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  row2->addWidget(pushButtonReset);
  row2->addWidget(pushButtonApply);
  row2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  row2->addWidget(pushButtonOk);
  row2->addWidget(pushButtonCancel);
  grid->addLayout(row2, 2, 0);

  menu_ = new QMenu(this);

  connect(tableWidget, &TableWidget::rightClickEvent, this, &EditControlPointsWindow::onTableRightClick);
  connect(pushButtonAddControlPoints, &QPushButton::clicked, this, &EditControlPointsWindow::addControlPointsDialog);
  connect(pushButtonReset, &QPushButton::clicked, this, &EditControlPointsWindow::reset);
  connect(pushButtonClearAll, &QPushButton::clicked, this, &EditControlPointsWindow::clearAll);
  connect(pushButtonApply, &QPushButton::clicked, this, &EditControlPointsWindow::apply);
  connect(pushButtonOk, &QPushButton::clicked, this, &EditControlPointsWindow::ok);
  connect(pushButtonCancel, &QPushButton::clicked, this, &EditControlPointsWindow::done);

  if (batch) loadWorkingCopy();
}

// Headers are set only on the first call. Every row is rebuilt from points_, so unvalidated cell
// edits are lost, and the name column is made read-only.
void EditControlPointsWindow::updateTable() {
  if (tableWidget->columnCount() == 0) {
    tableWidget->setColumnCount(5);
    QStringList headers;
    for (const char* header : controlPointHeaders) headers << header;
    tableWidget->setHorizontalHeaderLabels(headers);
  }
  if (batch_.expired()) {
    tableWidget->setRowCount(0);
    return;
  }
  tableWidget->setRowCount(static_cast<int>(points_.points.size()));
  for (size_t i = 0; i < points_.points.size(); ++i) {
    const GroundControlPoint& point = points_.points[i];
    const int row = static_cast<int>(i);
    auto* name = new QTableWidgetItem(QString::fromStdString(point.name));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    name->setForeground(QColor(92, 92, 92, 255));
    tableWidget->setItem(row, 0, name);
    for (int c = 0; c < 3; ++c)
      tableWidget->setItem(row, c + 1, new QTableWidgetItem(QString::fromStdString(doubleToString(point.position[c], 3))));
    tableWidget->setItem(row, 4, new QTableWidgetItem(point.active ? "true" : "false"));
  }
}

bool EditControlPointsWindow::validateTable() {
  // A row count that differs from points_ means the table does not show the working copy, so
  // nothing is read and true is returned.
  if (tableWidget->rowCount() != static_cast<int>(points_.points.size())) return true;
  // Read every cell first: a coordinate that is not a number stores nothing.
  std::vector<Eigen::Vector3d> positions(points_.points.size());
  for (int row = 0; row < tableWidget->rowCount(); ++row)
    for (int c = 0; c < 3; ++c) {
      const QTableWidgetItem* item = tableWidget->item(row, c + 1);
      bool ok = false;
      const double value = item ? item->text().trimmed().toDouble(&ok) : 0.0;
      if (!ok) {
        PromptQuestion warning;
        warning.icon = PromptQuestion::Icon::Warning;
        warning.title = "Edit Control Points";
        warning.text = QString("Row %1, column \"%2\" is not a number: %3")
                           .arg(row + 1)
                           .arg(controlPointHeaders[c + 1])
                           .arg(item ? item->text() : QString());
        promptService().askQuestion(warning);
        return false;
      }
      positions[static_cast<size_t>(row)][c] = value;
    }
  // Stored only after every coordinate parsed, so a bad cell leaves all points unchanged.
  for (size_t i = 0; i < points_.points.size(); ++i) {
    points_.points[i].position = positions[i];
    const QTableWidgetItem* item = tableWidget->item(static_cast<int>(i), 4);
    const QString text = item ? item->text() : QString();
    // Only text starting with T or t counts as active, so "TRUE" and "t" give true while "yes",
    // "1" or an empty cell give false.
    points_.points[i].active = !text.isEmpty() && (text[0] == 'T' || text[0] == 't');
  }
  // Redrawing writes stored values back, so a typed "t" reappears as "true".
  updateTable();
  return true;
}

// A failed validation returns before the batch sees any change. A failed save returns false,
// although the batch already holds the new points.
bool EditControlPointsWindow::apply() {
  const std::shared_ptr<Batch> batch = batch_.lock();
  if (!batch) return false;
  if (!validateTable()) return false;
  batch->setGroundControlPoints(points_);
  // The watch is created just before the save so that the reason it reports belongs to that call.
  if (const FileWriteFailureWatch watch; !batch->saveGcpFile()) {
    LOG_ERROR("Can not write the ground control points of the batch" << writeFailureReason(watch, BPath()));
    return false;
  }
  return true;
}

// The window closes only when the points were stored and saved.
void EditControlPointsWindow::ok() {
  if (batch_.expired()) return;
  if (apply()) emit done();
}

void EditControlPointsWindow::reset() {
  // The window follows the current batch, so that a new or another opened
  // project never shows (nor receives) the points of the one before.
  if (const std::shared_ptr<Batch> current = getGlobals()->getCurrentBatch()) batch_ = current;
  // Any unapplied edits are discarded by reloading.
  loadWorkingCopy();
}

// A batch with no ground control yields an empty working copy.
void EditControlPointsWindow::loadWorkingCopy() {
  const std::shared_ptr<Batch> batch = batch_.lock();
  if (!batch) return;
  if (batch->getGroundControl())
    points_ = *batch->getGroundControl();
  else
    points_.clear();
  updateTable();
}

void EditControlPointsWindow::clearAll() {
  if (batch_.expired()) return;
  points_.clear();
  updateTable();
}

// The menu is rebuilt on each click, so its actions do not pile up; clicks outside a cell show
// nothing.
void EditControlPointsWindow::onTableRightClick(QMouseEvent* event) {
  const QTableWidgetItem* item = tableWidget->itemAt(event->position().toPoint());
  if (!item) return;
  menu_->clear();
  LOG_INFO("Cell = " << item->row() << ", " << item->column());
  menu_->addAction("Delete current row", this, &EditControlPointsWindow::deleteCurrentRow);
  menu_->addAction("Delete selected rows", this, &EditControlPointsWindow::deleteSelectedRows);
  menu_->popup(tableWidget->mapToGlobal(event->position().toPoint()));
}

// Rows are built in the order of points_, so the current row is the point index; the bound check
// ignores a stale current row.
void EditControlPointsWindow::deleteCurrentRow() {
  const int row = tableWidget->currentRow();
  if (row < 0 || row >= static_cast<int>(points_.points.size())) return;
  points_.removePoint(static_cast<size_t>(row));
  updateTable();
}

// Flags collapse several selected cells of one row into one mark, so three cells in row 2 delete a
// single point; the selection is cleared before the rebuild.
void EditControlPointsWindow::deleteSelectedRows() {
  std::vector<bool> flags(points_.points.size(), false);
  for (const QTableWidgetItem* item : tableWidget->selectedItems())
    if (item->tableWidget() && item->row() >= 0 && item->row() < static_cast<int>(flags.size()))
      flags[static_cast<size_t>(item->row())] = true;
  points_.removeFlagged(flags);
  tableWidget->clearSelection();
  updateTable();
}

// lastFolder changes only when the import dialog is accepted; the table is rebuilt either way.
void EditControlPointsWindow::addControlPointsDialog() {
  Globals* globals = getGlobals();
  PromptService::OpenFileRequest request;
  request.caption = "Open Control points";
  request.startPath = pathToQString(globals->lastFolder);
  request.filters = QStringList{"Gcp files (*.csv *.txt *.xyz)", "Csv file (*.csv)", "Text file (*.txt)",
                                "Xyz file (*.xyz)", "All files (*.*)"};
  const std::optional<QString> file = promptService().askOpenFileName(request);
  if (!file || file->isEmpty()) return;
  const BPath path = qStringToPath(*file);
  ImportGpsRequest import(path, true);
  if (promptService().askDialog(import)) {
    globals->lastFolder = path.parent_path();
    points_.importCsv(path, import.gpsTemplate);
  }
  updateTable();
}

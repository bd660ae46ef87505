#pragma once
// The table of a batch's ground control points (name, easting, northing,
// elevation, active) edited on a working copy that Apply or Ok hands back to
// the batch, which writes "gcp.txt". Rows are deleted from a right-click
// menu; points are added from a delimited text file through the GPS import
// dialog in control-point mode. GUI thread only.

#include <QWidget>

#include <memory>

#include "georef/GroundControl.h"

class Batch;
class QMenu;
class QMouseEvent;
class QPushButton;
class TableWidget;

class EditControlPointsWindow : public QWidget {
  Q_OBJECT

 public:
  // Not owned: once the batch is closed the window does nothing. reset()
  // (Revert, and the main window's reopening) takes the current batch when
  // there is one.
  EditControlPointsWindow(QWidget* parent, std::shared_ptr<Batch> batch);

  const GroundControl& workingCopy() const { return points_; }
  QMenu* contextMenu() const { return menu_; }

  TableWidget* tableWidget = nullptr;
  QPushButton* pushButtonAddControlPoints = nullptr;
  QPushButton* pushButtonClearAll = nullptr;
  QPushButton* pushButtonReset = nullptr;
  QPushButton* pushButtonApply = nullptr;
  QPushButton* pushButtonOk = nullptr;
  QPushButton* pushButtonCancel = nullptr;

 signals:
  void done();

 public slots:
  // Reads the cells back into the working copy; false, after a warning
  // naming the cell, when a coordinate is not a number (nothing is stored).
  bool validateTable();
  void updateTable();
  void clearAll();
  void reset();
  bool apply();
  void ok();
  void addControlPointsDialog();
  void onTableRightClick(QMouseEvent* event);
  void deleteCurrentRow();
  void deleteSelectedRows();

 private:
  // The working copy becomes the batch's points; the table shows them.
  void loadWorkingCopy();

  std::weak_ptr<Batch> batch_;
  GroundControl points_;
  QMenu* menu_ = nullptr;
};

#pragma once
// A table that reports right clicks (the camera and control-point tables of
// the editing windows), after the table has handled the press itself (the
// clicked cell is selected first).

#include <QTableWidget>

class TableWidget : public QTableWidget {
  Q_OBJECT

 public:
  using QTableWidget::QTableWidget;

 signals:
  void rightClickEvent(QMouseEvent* event);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

/*
 * Passes right-button presses on, with their event, after the table's own handling.
 */
#include "core/widgets/TableWidget.h"

#include <QMouseEvent>

void TableWidget::mousePressEvent(QMouseEvent* event) {
  QTableWidget::mousePressEvent(event);
  if (event->button() == Qt::RightButton) emit rightClickEvent(event);
}

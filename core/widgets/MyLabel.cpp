/*
 * A QLabel whose presses also emit clicked, with no release or position check.
 */
#include "core/widgets/MyLabel.h"

MyLabel::MyLabel(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags) {}

void MyLabel::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  emit clicked();
}

#pragma once
// A label that reports mouse presses (the live-flight GPS status bar).

#include <QLabel>

class MyLabel : public QLabel {
  Q_OBJECT

 public:
  explicit MyLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

 signals:
  // After the label's own handling of a press, for every button.
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

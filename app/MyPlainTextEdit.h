#pragma once
// The log view: a plain text view that asks for almost no room (10 x 10), so
// that the dock holding it can be made very small.

#include <QPlainTextEdit>

class MyPlainTextEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  using QPlainTextEdit::QPlainTextEdit;
  QSize sizeHint() const override { return QSize(10, 10); }
};

#pragma once
// A one-line number field. Shows a double in the widget's locale ('g', 12
// significant digits) and announces the number read back from the text when
// the user finishes editing (Enter or leaving the field), whether or not the
// text changed.

#include <QLineEdit>

class SignaledDouble;

class LineEditDouble : public QLineEdit {
  Q_OBJECT

 public:
  explicit LineEditDouble(QWidget* parent = nullptr, double value = 0);

  // The text read as a number in the widget's locale; 0 when it is none.
  double getValue() const;

  // The same reading for any line edit (dialogs use it on plain fields).
  static double readValue(const QLineEdit& edit);

 signals:
  void valueChanged(double value);

 public slots:
  void emitValue();
  // Shows v; changes the text only, announces nothing.
  void setValue(double v);
  // Shows the setting's value and keeps field and setting in step both ways.
  void connectTo(SignaledDouble& setting);
};

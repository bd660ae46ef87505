/*
 * Shows a double as locale text and, after each finished edit, announces the number parsed back;
 * connectTo binds it to a SignaledDouble both ways.
 */
#include "core/widgets/LineEditDouble.h"

#include "core/SignaledValues.h"

#include <QLocale>

LineEditDouble::LineEditDouble(QWidget* parent, double value) : QLineEdit(parent) {
  setValue(value);
  connect(this, &QLineEdit::editingFinished, this, &LineEditDouble::emitValue);
}

double LineEditDouble::readValue(const QLineEdit& edit) {
  bool ok = false;
  // Unreadable or empty text reads as 0.0, so clearing the field and finishing the edit announces
  // 0.
  const double value = edit.locale().toDouble(edit.text(), &ok);
  return ok ? value : 0.0;
}

double LineEditDouble::getValue() const { return readValue(*this); }

void LineEditDouble::emitValue() { emit valueChanged(getValue()); }

void LineEditDouble::setValue(double v) { setText(locale().toString(v, 'g', 12)); }

void LineEditDouble::connectTo(SignaledDouble& setting) {
  setValue(setting.value());
  connect(this, &LineEditDouble::valueChanged, &setting, &SignaledDouble::set);
  // setValue announces nothing, so a value arriving from the setting is not sent back to it.
  connect(&setting, &SignaledDouble::valueChanged, this, &LineEditDouble::setValue);
}

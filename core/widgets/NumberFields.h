#pragma once
// The check a dialog runs on OK before it writes anything: every field that
// must hold a number holds a finite one within its least value. The first
// field that does not is named in a warning (through the prompt service),
// gets the keyboard focus, and the dialog stays open.
//
//   if (refuseBadNumberField(windowTitle(), {{lineEditCellSize, "Cell size (meters)",
//                                             NumberLimit::above(0), NumberReading::Dot}}))
//     return;  // nothing written
//   QDialog::accept();

#include "core/NumberLimit.h"

#include <QString>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;

enum class NumberReading {
  Locale,       // the widget's locale, as LineEditDouble reads
  Dot,          // a dot as decimal separator, as plain fields are read
  WholeNumber,  // an integer in plain digits
};

struct NumberField {
  QLineEdit* edit = nullptr;
  QString name;  // as its label shows it, without the colon
  NumberLimit limit;
  NumberReading reading = NumberReading::Locale;
};

// The text of a field's label as a name for messages: without its colon and
// without the ampersand of a keyboard shortcut.
QString fieldNameOf(const QLabel* label);

// The field's text as a finite number within its limit; none otherwise.
std::optional<double> readNumberField(const NumberField& field);

// The first of `fields` (in order) whose text is refused, after a warning
// titled `title` that names it and says why, the focus then in that field;
// null when every field takes its text. GUI thread.
QLineEdit* refuseBadNumberField(const QString& title, const std::vector<NumberField>& fields);

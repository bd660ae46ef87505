#include "core/widgets/NumberFields.h"

#include "core/Log.h"
#include "core/PromptService.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScopedValueRollback>

namespace {

// The text read as the field's reading asks; none when it is not a number.
std::optional<double> parse(const NumberField& field) {
  bool ok = false;
  double value = 0;
  const QString text = field.edit->text();
  switch (field.reading) {
    case NumberReading::Locale:
      value = field.edit->locale().toDouble(text, &ok);
      break;
    case NumberReading::Dot:
      value = text.toDouble(&ok);
      break;
    case NumberReading::WholeNumber:
      value = text.trimmed().toInt(&ok);
      break;
  }
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

QString fieldNameOf(const QLabel* label) {
  QString text = label->text().trimmed();
  text.remove(QLatin1Char('&'));
  if (text.endsWith(QLatin1Char(':'))) text.chop(1);
  return text.trimmed();
}

std::optional<double> readNumberField(const NumberField& field) {
  if (!field.edit) return std::nullopt;
  const std::optional<double> value = parse(field);
  if (!value || !field.limit.admits(*value)) return std::nullopt;
  return value;
}

QLineEdit* refuseBadNumberField(const QString& title, const std::vector<NumberField>& fields) {
  // Showing the warning and giving the field its focus back move the focus
  // while the field's own focus change is still being handled: the field can
  // finish its edit once more before it knows that it did, and a window that
  // checks on each finished edit would warn twice about one edit. The refusal
  // shown is enough; within it, a field is refused without a second warning.
  static bool warning = false;
  for (const NumberField& field : fields) {
    if (!field.edit) continue;
    const std::optional<double> value = parse(field);
    const QString why = field.limit.refusal(field.name, field.edit->text(), value ? &*value : nullptr);
    if (why.isEmpty()) continue;
    if (warning) return field.edit;
    const QScopedValueRollback<bool> showing(warning, true);
    LOG_INFO(title.toStdString() << ": " << why.toStdString());
    PromptQuestion warning;
    warning.icon = PromptQuestion::Icon::Warning;
    warning.title = title;
    warning.text = why;
    warning.buttons = static_cast<PromptButtons>(PromptButton::Ok);
    warning.defaultButton = PromptButton::Ok;
    promptService().askQuestion(warning);
    field.edit->setFocus();
    field.edit->selectAll();
    return field.edit;
  }
  return nullptr;
}

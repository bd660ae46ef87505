#include "core/NumberLimit.h"

#include <cmath>

bool NumberLimit::admits(double value) const {
  if (!std::isfinite(value)) return false;
  return leastIncluded ? value >= least : value > least;
}

QString NumberLimit::refusal(const QString& fieldName, const QString& text, const double* value) const {
  if (!value || !std::isfinite(*value)) {
    if (text.trimmed().isEmpty()) return QStringLiteral("\"%1\" needs a number.").arg(fieldName);
    return QStringLiteral("\"%1\" needs a number; \"%2\" is not one.").arg(fieldName, text);
  }
  if (admits(*value)) return QString();
  // The limit is shown as the program writes numbers, whatever the locale.
  const QString limit = QString::number(least, 'g', 12);
  return leastIncluded ? QStringLiteral("\"%1\" must be at least %2.").arg(fieldName, limit)
                       : QStringLiteral("\"%1\" must be more than %2.").arg(fieldName, limit);
}

/*
 * Checks a typed number against a least and a most value, each inclusive or exclusive, words the
 * refusal a form shows, and turns the limits into the whole-number bounds of an int spin box.
 * refusal checks in order: no finite number, admitted, too small, too large, so the size messages
 * are reached only for finite values outside the range.
 */
#include "core/NumberLimit.h"

#include "core/LogText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// `value` rounded towards the inside of the int range.
int clampedToInt(double value) {
  constexpr double lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
  // Clamped as a double before the cast, so a value beyond the int range becomes the nearest int
  // limit instead of overflowing the conversion.
  return int(std::clamp(value, lowest, highest));
}

}  // namespace

bool NumberLimit::admits(double value) const {
  if (!std::isfinite(value)) return false;
  const bool aboveLeast = leastIncluded ? value >= least : value > least;
  const bool belowMost = mostIncluded ? value <= most : value < most;
  return aboveLeast && belowMost;
}

bool NumberLimit::isTooSmall(double value) const { return leastIncluded ? value < least : value <= least; }

QString NumberLimit::refusal(const QString& fieldName, const QString& text, const double* value) const {
  if (!value || !std::isfinite(*value)) {
    if (text.trimmed().isEmpty()) return QStringLiteral("\"%1\" needs a number.").arg(fieldName);
    // A pasted text of megabytes is named by its start and length.
    const QString shown = QString::fromStdString(textForLog(text.toStdString()));
    return QStringLiteral("\"%1\" needs a number; \"%2\" is not one.").arg(fieldName, shown);
  }
  if (admits(*value)) return QString();
  // The limit is shown as the program writes numbers, whatever the locale.
  if (isTooSmall(*value)) {
    const QString limit = QString::number(least, 'g', 12);
    return leastIncluded ? QStringLiteral("\"%1\" must be at least %2.").arg(fieldName, limit)
                         : QStringLiteral("\"%1\" must be more than %2.").arg(fieldName, limit);
  }
  const QString limit = QString::number(most, 'g', 12);
  return mostIncluded ? QStringLiteral("\"%1\" must be at most %2.").arg(fieldName, limit)
                      : QStringLiteral("\"%1\" must be less than %2.").arg(fieldName, limit);
}

int NumberLimit::leastWholeNumber() const {
  // The default least of minus infinity gives the smallest int.
  if (!std::isfinite(least)) return std::numeric_limits<int>::min();
  // Least 2.5 included gives ceil 3; least 2 excluded gives floor 2 + 1 = 3; least 2.5 excluded
  // also gives 3.
  const double whole = leastIncluded ? std::ceil(least) : std::floor(least) + 1;
  return clampedToInt(whole);
}

int NumberLimit::mostWholeNumber() const {
  if (!std::isfinite(most)) return std::numeric_limits<int>::max();
  // Most 7 excluded gives ceil 7 − 1 = 6; most 7.5 excluded gives 7; most 7.5 included gives floor
  // 7.
  const double whole = mostIncluded ? std::floor(most) : std::ceil(most) - 1;
  return clampedToInt(whole);
}

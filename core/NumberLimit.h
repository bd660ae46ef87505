#pragma once
// The least value a number typed into a form may take. Sizes, accuracies,
// distances, times and counts have one (above 0, or at least 0 where 0 is a
// sensible answer); a field without one takes any finite number. Text that is
// no finite number is refused whatever the limit.
//
//   form.addDouble("Cell size", &cellSize, NumberLimit::above(0));

#include <QString>

#include <limits>

struct NumberLimit {
  double least = -std::numeric_limits<double>::infinity();
  bool leastIncluded = true;  // false: the value must lie above `least`

  static NumberLimit any() { return {}; }
  static NumberLimit atLeast(double value) { return {value, true}; }
  static NumberLimit above(double value) { return {value, false}; }

  // Whether `value` is finite and within the limit.
  bool admits(double value) const;
  // Why a field named `fieldName` refuses `text` (a finite number read from
  // it is `value`, or none): "\"Cell size\" needs a number; \"abc\" is not
  // one." or "\"Cell size\" must be more than 0." Empty when it is admitted.
  QString refusal(const QString& fieldName, const QString& text, const double* value) const;
};

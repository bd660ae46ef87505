#pragma once
// The range a number typed into a form may take. Sizes, accuracies,
// distances, times and counts have a least value (above 0, or at least 0
// where 0 is a sensible answer); options also have a most value beyond which
// their step cannot work or cannot end in reasonable time. A field without
// limits takes any finite number. Text that is no finite number is refused
// whatever the limits.
//
//   form.addDouble("Cell size", &cellSize, NumberLimit::above(0));
//   form.addInt("Iterations", &iterations, NumberLimit::atLeast(1).atMost(1000000));

#include <QString>

#include <limits>

struct NumberLimit {
  double least = -std::numeric_limits<double>::infinity();
  bool leastIncluded = true;  // false: the value must lie above `least`
  double most = std::numeric_limits<double>::infinity();
  bool mostIncluded = true;   // false: the value must lie below `most`

  static NumberLimit any() { return {}; }
  static NumberLimit atLeast(double value) { return {value, true}; }
  static NumberLimit above(double value) { return {value, false}; }
  // The same least value with a most value.
  NumberLimit atMost(double value) const { return {least, leastIncluded, value, true}; }
  NumberLimit below(double value) const { return {least, leastIncluded, value, false}; }

  // Whether `value` is finite and within the limits.
  bool admits(double value) const;
  // Whether a finite `value` lies below the least value (true) or above the
  // most value (false); only meaningful when admits is false.
  bool isTooSmall(double value) const;
  // Why a field named `fieldName` refuses `text` (a finite number read from
  // it is `value`, or none): "\"Cell size\" needs a number; \"abc\" is not
  // one.", "\"Cell size\" must be more than 0." or "\"Iterations\" must be at
  // most 1000000." Empty when it is admitted.
  QString refusal(const QString& fieldName, const QString& text, const double* value) const;

  // The whole numbers within the limits, for a spin box of ints: the least
  // and the most clamped to the int range.
  int leastWholeNumber() const;
  int mostWholeNumber() const;
};

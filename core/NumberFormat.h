#pragma once
// The "%g" number form of the project file and the log.
//
// formatGeneralNumber(value, digits) rounds to `digits` significant digits and
// prints like C's "%.*g": trailing zeros and a trailing point are dropped, and
// the exponent form is used when the decimal exponent is below -4 or at least
// `digits`. Unlike glibc, the exponent always carries its sign and at least
// three digits (1e-005, 1.5e+006), the form that stored project files hold.
// The decimal point is always ".", whatever the process locale.
//
//   formatGeneralNumber(0.00001)      == "1e-005"
//   formatGeneralNumber(1.5e6)        == "1.5e+006"
//   formatGeneralNumber(0.65f)        == "0.65"     (a float is widened first)
//   formatGeneralNumber(0.1, 17)      == "0.10000000000000001"
//
// Infinities and NaN print as "inf", "-inf" and "nan".

#include <algorithm>
#include <string>

std::string formatGeneralNumber(double value, int significantDigits = 6);

// Offsets and coordinates for the log, in full: 15 significant digits, as
// many as any decimal text of 15 digits keeps through a double, so a
// northing of 5188170.25 prints as "5188170.25" (6 digits give
// "5.18817e+006") and 0.1 + 0.2 still prints as "0.3".
std::string formatFullNumber(double value);

// The three coordinates of `v` through formatFullNumber, `separator` between
// them. Takes any 3-vector with operator[] (OpenSceneGraph, Eigen, arrays).
template <class Vector3>
std::string formatFullCoordinates(const Vector3& v, const std::string& separator = ", ") {
  return formatFullNumber(double(v[0])) + separator + formatFullNumber(double(v[1])) + separator +
         formatFullNumber(double(v[2]));
}

// The three coordinates of `v` through formatFullNumber as a column, one per
// line, each right-aligned to the widest: the layout a column vector of the
// matrix library has in the log, with every digit.
template <class Vector3>
std::string formatFullColumn(const Vector3& v) {
  const std::string texts[3] = {formatFullNumber(double(v[0])), formatFullNumber(double(v[1])),
                                formatFullNumber(double(v[2]))};
  const size_t width = std::max({texts[0].size(), texts[1].size(), texts[2].size()});
  std::string column;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) column += '\n';
    column += std::string(width - texts[i].size(), ' ') + texts[i];
  }
  return column;
}

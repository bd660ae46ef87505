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

#include <string>

std::string formatGeneralNumber(double value, int significantDigits = 6);

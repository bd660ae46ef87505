#pragma once
// Conversions between the program's text forms (QString, narrow std::string,
// BPath), numbers and vectors as text, and the quoting of command-line
// arguments. All functions are stateless and callable from any thread.
//
// Narrow strings are UTF-8, as are QString's and BPath's narrow forms on this
// platform, so every conversion here is lossless.

#include "core/BPath.h"

#include <string>

class QString;

// --- Text forms ------------------------------------------------------------
std::string qStringToStdString(const QString& text);
std::string qStringToUtf8String(const QString& text);
BPath qStringToPath(const QString& text);
std::string pathToString(const BPath& path);
QString pathToQString(const BPath& path);
std::string pathToUtf8String(const BPath& path);

// The file name's extension from its last dot on, dot included ("a.b.txt" ->
// ".txt", ".bashrc" -> ".bashrc"); empty when the name has no dot or is "." or "..".
std::string extensionString(const BPath& path);

// --- Names derived from paths, quoting ---------------------------------------
// The whole path as one flat file name: every '/' and '\' becomes '_'.
std::string pathToFlatName(const BPath& path);

// The text between two double quotes. Nothing inside is escaped, and text
// without spaces is quoted too.
std::string quotedString(const std::string& text);
std::string quotedPathString(const BPath& path);

// True when both paths have the same length and the same characters, a '/'
// matching a '\'. Case-sensitive and without normalisation: "a/./b" differs
// from "a/b", and "a/b/" from "a/b".
bool isSamePath(const BPath& a, const BPath& b);

// --- Numbers and vectors as text -------------------------------------------
// Numbers are written by the "C" rules whatever the process locale: the
// decimal point is always '.' (formatGeneralNumber in NumberFormat.h writes
// the "%g" form, leadingDouble in LeadingNumber.h reads numbers back).
//
// Fixed notation with `decimals` digits after the point, never an exponent
// ("%0.*f": 1e20 with 2 decimals prints all 21 integer digits).
std::string doubleToString(double value, int decimals);

// Default stream formatting (a double gets six significant digits and may use
// an exponent).
std::string toString(const char* text);
std::string toString(double value);
std::string toString(int value);

// Left-padded with '0' to `width` characters, the sign counting towards the
// width: (-5, 4) -> "-005", (7, 4) -> "0007"; longer numbers are kept whole.
std::string zeroPaddedString(int value, int width);

// "(x, y, z)", each coordinate through doubleToString. Takes any 3-vector with
// operator[] (Eigen, OpenSceneGraph, OpenCV, std::array).
template <class Vector3>
std::string vectorToString(const Vector3& v, int decimals) {
  return "(" + doubleToString(double(v[0]), decimals) + ", " + doubleToString(double(v[1]), decimals) +
         ", " + doubleToString(double(v[2]), decimals) + ")";
}

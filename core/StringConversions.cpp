/*
 * Converts between QString, std::string and paths, and writes numbers and paths as text. Number
 * text does not depend on the process locale: doubleToString uses std::to_chars, and toString
 * streams through a stream set to the classic locale.
 */
#include "core/StringConversions.h"

#include <QString>

#include <charconv>
#include <locale>
#include <sstream>
#include <system_error>

std::string qStringToStdString(const QString& text) { return text.toStdString(); }

std::string qStringToUtf8String(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), size_t(bytes.size()));
}

BPath qStringToPath(const QString& text) { return BPath(qStringToStdString(text)); }

std::string pathToString(const BPath& path) { return path.string(); }

QString pathToQString(const BPath& path) { return QString::fromStdString(pathToString(path)); }

std::string pathToUtf8String(const BPath& path) { return qStringToUtf8String(pathToQString(path)); }

// Takes the last '.' and what follows it: "a.tar.gz" gives ".gz" and ".bashrc" gives the whole
// name, while "." and ".." and names without a dot give the empty text.
std::string extensionString(const BPath& path) {
  const std::string name = path.filename().string();
  if (name == "." || name == "..") return {};
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return name.substr(dot);
}

// Both separators become '_', so "a/b\c.txt" gives "a_b_c.txt", and "a/b" and "a_b" give the same
// name.
std::string pathToFlatName(const BPath& path) {
  std::string flat = pathToString(path);
  for (char& c : flat)
    if (c == '/' || c == '\\') c = '_';
  return flat;
}

std::string quotedString(const std::string& text) { return "\"" + text + "\""; }

std::string quotedPathString(const BPath& path) { return quotedString(pathToString(path)); }

// Compares the native strings character by character with '/' equal to '\', and normalises
// nothing, so "a//b" and "a/b" differ, as do names that differ only in case.
bool isSamePath(const BPath& a, const BPath& b) {
  const std::string& sa = a.native();
  const std::string& sb = b.native();
  if (sa.size() != sb.size()) return false;
  auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
  for (size_t i = 0; i < sa.size(); ++i)
    if (sa[i] != sb[i] && !(isSeparator(sa[i]) && isSeparator(sb[i]))) return false;
  return true;
}

std::string doubleToString(double value, int decimals) {
  // std::to_chars in fixed format is "%.*f" in the "C" locale: the decimal
  // point stays '.' whatever locale the process runs in. printf takes a
  // negative precision as none given, which is six decimals.
  if (decimals < 0) decimals = 6;
  // The longest fixed form: sign, 309 integer digits (1e308), point, decimals.
  std::string text(size_t(decimals) + 320, '\0');
  // For example, 2.5 with two decimals writes "2.50"; any error result gives the empty text.
  const std::to_chars_result result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return {};
  // Cuts off the unused '\0' filling after the last written character.
  text.resize(size_t(result.ptr - text.data()));
  return text;
}

namespace {
template <class T>
std::string streamed(const T& value) {
  std::ostringstream out;
  // The classic locale keeps '.' and adds no digit grouping. The default precision of six
  // significant digits applies, so 1234567.0 gives "1.23457e+06".
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}
}  // namespace

// A null pointer gives the empty text.
std::string toString(const char* text) { return text ? std::string(text) : std::string(); }
std::string toString(double value) { return streamed(value); }
std::string toString(int value) { return streamed(value); }

std::string zeroPaddedString(int value, int width) {
  // long long: the magnitude of the lowest int does not fit an int.
  const long long v = value;
  // The sign takes one place of the width, so (-7, 3) gives "-07" and (-1234, 3) keeps every digit
  // as "-1234".
  if (v < 0) {
    std::string digits = std::to_string(-v);
    const int padded = width - 1;
    if (int(digits.size()) < padded) digits.insert(0, size_t(padded) - digits.size(), '0');
    return "-" + digits;
  }
  std::string digits = std::to_string(v);
  // Never cuts digits: (42, 5) gives "00042", (123456, 3) gives "123456", and a width of zero or
  // less adds nothing.
  if (int(digits.size()) < width) digits.insert(0, size_t(width) - digits.size(), '0');
  return digits;
}

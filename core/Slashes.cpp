/*
 * Converts path separators in text, both ways for QString and towards backslashes for std::string
 * and paths, returning a changed copy and leaving the argument as it was.
 */
#include "core/Slashes.h"

#include <algorithm>

QString toBackslashes(const QString& text) {
  QString result = text;
  return result.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString toForwardSlashes(const QString& text) {
  QString result = text;
  return result.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

std::string toBackslashes(const std::string& text) {
  std::string result = text;
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

std::string pathToBackslashString(const std::filesystem::path& path) { return toBackslashes(path.string()); }

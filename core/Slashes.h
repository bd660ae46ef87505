#pragma once
// Slash conversion of paths held as text: stored values are written with
// forward slashes; backslash forms are kept for files read by programs that
// expect them.

#include "core/BPath.h"

#include <QString>

#include <string>

QString toBackslashes(const QString& text);
QString toForwardSlashes(const QString& text);
std::string toBackslashes(const std::string& text);
// The path's narrow string with every '/' turned into '\'.
std::string pathToBackslashString(const BPath& path);

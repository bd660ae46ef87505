#pragma once
// The path type of every file operation: a std::filesystem::path holding UTF-8.
// Backslashes in stored values from Windows are read as separators by the
// readers of those values; the program itself writes '/'.

#include <filesystem>

using BPath = std::filesystem::path;

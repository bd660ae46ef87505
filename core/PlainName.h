#pragma once
// A plain name is one that can name a file or folder inside a given folder and
// cannot leave it: no "/" or "\" (stored values may come from Windows, where
// both separate folders) and no "..".
//
//   isPlainName("Color")        true
//   isPlainName("a/b"), isPlainName("..\\x"), isPlainName("x..y")   false

#include <string_view>

bool isPlainName(std::string_view name);

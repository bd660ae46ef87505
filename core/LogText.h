#pragma once
// How a text that came from outside (a value or key of a project file, a
// word typed into a settings file) appears in a log line: whole when it is
// short; otherwise its first kLogTextBytes bytes (never cutting a UTF-8
// character in two) followed by "... (<n> bytes)", so that a value of
// megabytes still gives one line that can be read.
//
//   LOG_ERROR("'" << textForLog(value) << "' is not a number in range");
//   // 'aaaaaaaa...aaaa... (3145728 bytes)' is not a number in range

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kLogTextBytes = 80;

std::string textForLog(std::string_view text);

#pragma once
// How a path appears in a log line: in double quotes, with an ampersand
// before every double quote or ampersand inside it ("a&"b" for a"b).
//   LOG_ERROR("Can not open " << quotedPathForLog(path));

#include "core/BPath.h"

#include <string>

std::string quotedPathForLog(const BPath& path);

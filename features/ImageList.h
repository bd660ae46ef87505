#pragma once
// The image list of a project: one photo path per line.
//
// Written as UTF-8 with CR LF line ends. Read with any line end; empty lines
// are skipped, a leading "images\" (case-sensitive) is dropped, and
// backslashes are read as separators.

#include "core/BPath.h"

#include <vector>

// False on any failure, leaving an older file in place.
bool saveImageList(const std::vector<BPath>& paths, const BPath& path);

// Appends the listed paths; false (sequence unchanged) when the file does not
// open or does not fit in memory.
bool loadImageList(std::vector<BPath>& paths, const BPath& path);

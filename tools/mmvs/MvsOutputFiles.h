#pragma once
// The two result files of a run, written under temporary names and renamed
// into place, the patch file first: an existing ".ply" marks a finished run.
//
// PLY: binary little-endian, one vertex element with float x, y, z, nx, ny,
// nz and uchar red, green, blue. Patch file: text with CR LF line ends,
// "PATCHES", the count, and per point a nine-line "PATCHS" record (position
// and 1 with 16 decimals, normal and 0 with 8 decimals, the four scores, the
// count and list of visible images, the count and list of bad images, the
// colour).

#include "MvsPoint.h"

#include <string>
#include <vector>

// False with `error` naming the file when a file cannot be written; no result
// name then exists that did not exist before (an older file stays as it was).
// The patch text is formatted on `workers` threads; the bytes do not depend
// on their number.
bool writeMvsResults(const std::vector<MvsPoint>& points, const std::string& plyPath, const std::string& patchPath,
                     std::string& error, int workers = 1);

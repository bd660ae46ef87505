#pragma once
// The program's way into GDAL for raster files: the one-time driver
// registration and a read-only open that checks what the file claims before
// any pixel is read. For the .cpp files that call GDAL; the handle is GDAL's
// GDALDatasetH.

#include "core/BPath.h"

#include <cstddef>
#include <string>

// Registers GDAL's drivers once per process (the application does it at
// start-up; readers and writers call it too so that tools and tests need no
// set-up). Any thread.
void registerGdalDrivers();

// Opens `path` read-only with GDAL's own messages kept off standard error.
// Null when something other than a regular file stands there (a pipe or a
// device gets the ERROR line of FileUtils.h; a folder fails silently) or
// GDAL cannot open it; the caller logs its own line. Close with GDALClose.
void* openRasterReadOnly(const BPath& path);

// GDAL reads a strip or tile whole into memory, however few bytes the file
// holds: a 1 kB TIFF may claim 30000 rows of 30000 pixels in one strip.
// Empty when one block of every band together holds at most
// `maxBlockBytes` bytes; otherwise a short reason ("strips or tiles of
// 1800000000 bytes") for the caller's ERROR line.
std::string oversizedBlockReason(void* dataset, size_t maxBlockBytes = size_t(64) << 20);

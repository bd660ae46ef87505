#pragma once
// CSV point files (".csv", ".txt") as point-cloud layers: the layout is
// asked through the prompt service ("ImportCsvDialog", ImportCsvRequest.h),
// then the whole table is read (CsvFile) into one point per row with its
// colour (opaque black without red, green and blue columns) and its label
// (rows with an empty label cell get none). Rows with a coordinate that is
// not finite are left out, with one WARN (NonFinitePoints.h).
//
// With calcGlobalOffset and at least one row kept the world offset first becomes
// the rows' (mean x, mean y, 0); with applyGlobalOffset the points are taken
// relative to the world offset. Colour values keep their low 8 bits.

#include "core/BPath.h"

#include <memory>

class LayerPointCloud;

// A new layer (colours, no normals, the host's vertex-buffer setting,
// editable) named after the file, modified; null when the dialog was
// cancelled (nothing logged), the file cannot be read (ERROR "Can not read
// csvFile: <path>") or a chosen column is not in the file (ERROR "Can not
// find the specified columns"). GUI thread.
std::shared_ptr<LayerPointCloud> loadCsvPointLayer(BPath filename, bool calcGlobalOffset, bool applyGlobalOffset);

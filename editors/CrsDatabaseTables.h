#pragma once
// The projected coordinate systems of the EPSG registry in PROJ's database,
// as the two tables the coordinate-system chooser groups and filters:
//
//   systems: "COORD_REF_SYS_CODE", "COORD_REF_SYS_NAME",
//            "COORD_OP_METHOD_CODE", "DEPRECATED" (1 or 0), then one row
//            per projected system, deprecated ones included, by code;
//   methods: "COORD_OP_METHOD_CODE", "COORD_OP_METHOD_NAME", then one row
//            per projection method named by a system. The database names
//            methods only, so each distinct name gets a code of its own
//            (its position in byte order, from 1); a system without a
//            method name has an empty method code.

#include "georef/SpatialReferenceUtils.h"

// False (both tables untouched, WARN) when the database cannot be read.
bool readProjectedCrsTables(TextTable& systems, TextTable& methods);

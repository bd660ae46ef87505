#pragma once
// The polylines and points of an ASCII DXF drawing, as program layers.
//
// The file is read as group pairs: a code line and a value line (every
// line end accepted). A group 0 starts an entity named by its value
// (exactly "POLYLINE", "VERTEX", "SEQEND" or "POINT"; every other entity is
// skipped) and ends the entity before it. A POLYLINE starts a new polyline
// on the layer of its group 8 (the layer of the previous POLYLINE when it
// has none); a VERTEX joins the last polyline of its own group-8 layer (the
// empty name without one), a POINT the points of its layer. Groups 10, 20
// and 30 give x, y and z; a VERTEX or POINT without x or y is dropped, one
// without z takes 0; one with a coordinate that is not finite is dropped
// too, with one WARN for the file (NonFinitePoints.h).
//
// Per DXF layer in name order: a line layer of its polylines (each a red
// line, created through LayerModelHost::createLinesLayer) and a
// double-precision point layer of its points (black, added through
// PointCloudHost::addLayer as the current layer), both named after the DXF
// layer. With calcGlobalOffset and at least one position the world offset
// first becomes the positions' (mean x, mean y, 0). GUI thread.

#include "core/BPath.h"

// False when the file cannot be read; true otherwise, also for a file
// without any polyline or point.
bool readDxfFile(const BPath& path, bool calcGlobalOffset);

#pragma once
// The point readers (XYZ, PLY, OBJ, DXF, CSV) leave out every point with a
// NaN or infinite coordinate ("nan", "inf" or an overflowing number in a
// text file, a NaN in a binary one): one such point would make the world
// offset, which every open layer follows, and the bounds of the layer NaN.
// Each reader reports what it left out in one WARN line.

#include "core/BPath.h"

#include <cstddef>

// "Skipped <count> points of <quoted path> with a coordinate that is not a
// finite number"; nothing for a count of 0.
void warnSkippedNonFinitePoints(const BPath& path, size_t count);
// The same for mesh vertices, with the faces that used them: "Skipped
// <count> vertices of <quoted path> with a coordinate that is not a finite
// number, and <faces> faces using them"; nothing for a count of 0.
void warnSkippedNonFiniteVertices(const BPath& path, size_t count, size_t faces);

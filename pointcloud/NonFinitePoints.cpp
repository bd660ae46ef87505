/*
 * Writes the single WARN line a point reader gives for the points, or the mesh vertices and their
 * faces, it left out for a coordinate that is not finite. A count of 0 writes nothing.
 */
#include "pointcloud/NonFinitePoints.h"

#include "core/Log.h"
#include "core/LogPath.h"

void warnSkippedNonFinitePoints(const BPath& path, size_t count) {
  if (count == 0) return;
  LOG_WARN("Skipped " << count << " points of " << quotedPathForLog(path)
                      << " with a coordinate that is not a finite number");
}

void warnSkippedNonFiniteVertices(const BPath& path, size_t count, size_t faces) {
  if (count == 0) return;
  LOG_WARN("Skipped " << count << " vertices of " << quotedPathForLog(path)
                      << " with a coordinate that is not a finite number, and " << faces << " faces using them");
}

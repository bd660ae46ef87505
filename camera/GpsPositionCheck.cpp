/*
 * Applies the usability rules for GPS positions. Each problem function tests in a fixed order and
 * returns the first failure as text, or empty when there is none. The predicates and the
 * reference-position search build on that empty result.
 */
#include "camera/GpsPositionCheck.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"

#include <cmath>

namespace {

std::string heightProblem(double heightM) {
  // Both bounds are inclusive, so exactly -1000 m and 20000 m pass; NaN never reaches here because
  // callers test finiteness first.
  if (heightM >= kLowestGpsHeightM && heightM <= kHighestGpsHeightM) return {};
  return "its height " + formatFullNumber(heightM) + " m is outside " + formatFullNumber(kLowestGpsHeightM) + " to " +
         formatFullNumber(kHighestGpsHeightM) + " m";
}

}  // namespace

std::string gpsPositionProblem(const Eigen::Vector3d& p) {
  if (!p.allFinite()) return "its position " + formatFullCoordinates(p) + " is not finite";
  if (std::abs(p.x()) > 180) return "its longitude " + formatFullNumber(p.x()) + " is outside -180 to 180";
  if (std::abs(p.y()) > 90) return "its latitude " + formatFullNumber(p.y()) + " is outside -90 to 90";
  // Reached only with finite, in-range coordinates; only an exact 0 in both is refused, not a
  // position merely near it.
  if (p.x() == 0 && p.y() == 0) return "its longitude and latitude are 0, 0 (no fix)";
  return heightProblem(p.z());
}

std::string gpsFramePositionProblem(const Eigen::Vector3d& p) {
  if (!p.allFinite()) return "its position " + formatFullCoordinates(p) + " is not finite";
  return heightProblem(p.z());
}

bool canChooseUtmZoneAt(const Eigen::Vector3d& p) {
  return isUsableGpsPosition(p) && p.y() >= -80 && p.y() < 84 && std::abs(p.x()) < 180;
}

std::optional<Eigen::Vector3d> frameReferencePosition(const std::vector<Eigen::Vector3d>& positions) {
  for (const Eigen::Vector3d& p : positions)
    if (canChooseUtmZoneAt(p)) return p;
  // This pass runs only when no position lies in the UTM band, for example a track entirely above
  // 84 degrees north.
  for (const Eigen::Vector3d& p : positions)
    if (isUsableGpsPosition(p)) return p;
  return std::nullopt;
}

void warnEntryWithoutPosition(const BPath& table, size_t entry, const std::string& problem) {
  LOG_WARN("Entry " << entry << " of " << quotedPathForLog(table) << " has no position: " << problem);
}

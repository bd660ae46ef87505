/*
 * Keeps a navigation log as parallel vectors. positions holds one entry per record; rotations,
 * fileNames and positionErrors are each either empty (absent) or grow to match positions. Adding,
 * removing, keeping and invalidating entries update every vector that is present, so indices stay
 * aligned. At this level write and join do nothing and return false.
 */
#include "georef/NavigationLog.h"

#include "georef/GeographicCoordinateFrame.h"

#include <algorithm>

using namespace navigation_log_detail;

namespace {

bool sameVector(const Eigen::Vector3d& a, const Eigen::Vector3d& b) { return a == b; }

}  // namespace

bool NavigationLog::write(const BPath&) const { return false; }

bool NavigationLog::isPositionPresent(const Eigen::Vector3d& position) {
  // Any NaN makes the comparison false, so such a position counts as present.
  return !(position == invalidPosition);
}

bool NavigationLog::isPositionErrorSet(const Eigen::Vector3d& error) { return !(error == unsetPositionError); }

void NavigationLog::keepEntries(const std::vector<std::int32_t>& indices) {
  // Positions are always kept. The optional vectors are touched only when they are non-empty, so
  // an absent column stays absent.
  keepElements(positions, indices, Eigen::Vector3d(Eigen::Vector3d::Zero()));
  if (!rotations.empty()) keepElements(rotations, indices, Eigen::Matrix3d(Eigen::Matrix3d::Zero()));
  if (!fileNames.empty()) keepElements(fileNames, indices, BPath());
  if (!positionErrors.empty()) keepElements(positionErrors, indices, Eigen::Vector3d(Eigen::Vector3d::Zero()));
}

std::vector<bool> NavigationLog::removalMask(const std::vector<std::uint64_t>& indices, std::size_t count) {
  std::vector<bool> removed(count, false);
  for (const std::uint64_t index : indices)
    if (index < count) removed[static_cast<std::size_t>(index)] = true;
  return removed;
}

void NavigationLog::removeEntries(const std::vector<std::uint64_t>& indices) {
  const std::vector<bool> removed = removalMask(indices, positions.size());
  removeElements(positions, removed);
  removeElements(rotations, removed);
  removeElements(fileNames, removed);
  removeElements(positionErrors, removed);
}

// Entries are kept in place, so the indices of later entries do not shift; only their contents are
// cleared. Out-of-range indices are skipped.
void NavigationLog::invalidateEntries(const std::vector<std::size_t>& indices) {
  for (const std::size_t i : indices) {
    if (i >= positions.size()) continue;
    positions[i] = invalidPosition;
    setFileName(i, BPath());
    setPositionError(i, unsetPositionError);
  }
}

std::size_t NavigationLog::addEntry(const Eigen::Vector3d& position, const BPath& fileName,
                                    const Eigen::Vector3d& positionError) {
  positions.push_back(position);
  const std::size_t index = positions.size() - 1;
  // The optional vectors stay the same length as positions. A name grows fileNames through
  // setFileName, while an empty name adds an empty slot only when the column already exists.
  if (!fileName.empty())
    setFileName(index, fileName);
  else if (!fileNames.empty())
    fileNames.emplace_back();
  if (isPositionErrorSet(positionError))
    setPositionError(index, positionError);
  else if (!positionErrors.empty())
    positionErrors.push_back(unsetPositionError);
  // A new entry gets the identity rotation, but only when rotations are already kept.
  if (!rotations.empty()) rotations.push_back(Eigen::Matrix3d::Identity());
  return index;
}

bool NavigationLog::join(const NavigationLog&) { return false; }

void NavigationLog::setPosition(std::size_t i, const Eigen::Vector3d& position) {
  if (i < positions.size()) positions[i] = position;
}

void NavigationLog::setFileName(std::size_t i, const BPath& fileName) {
  // Only a non-empty name creates the column, so clearing a name on a log without names leaves
  // fileNames empty.
  if (fileNames.size() < positions.size() && !fileName.empty()) fileNames.resize(positions.size());
  if (i < fileNames.size()) fileNames[i] = fileName;
}

void NavigationLog::setPositionError(std::size_t i, const Eigen::Vector3d& error) {
  setLazily(positionErrors, positions.size(), i, error, unsetPositionError, sameVector);
}

#pragma once
// A navigation log: per-photo position records as parallel arrays. Entry i
// normally belongs to photo i of a scene or to vertex i of a camera cloud.
//
// The number of entries is the length of `positions`. Every other array is
// optional: either empty (the log has no such values) or exactly one element
// per entry. An optional array comes into being, filled with its unset value,
// when its first real value is set; every operation that adds, removes or
// reorders entries treats all present arrays alike.
//
// Unset values: a position equal to invalidPosition (0, 0, 0) is missing (a
// NaN coordinate counts as present); an error equal to unsetPositionError is
// unset; an empty path is no name; rotations default to the identity.
//
// NavigationLogGps (georef/NavigationLogGps.h) adds the coordinate frame and
// the GPS arrays and is the kind that is created. No locks: one thread at a
// time uses a log.

#include "core/BPath.h"

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <vector>

// A position error (accuracy) that is not set.
inline const Eigen::Vector3d unsetPositionError{-1.0, -1.0, -1.0};

class NavigationLog {
 public:
  NavigationLog() = default;
  NavigationLog(const NavigationLog&) = default;
  NavigationLog& operator=(const NavigationLog&) = default;
  virtual ~NavigationLog() = default;

  // Reads a whole log from a file (the ".navcsv" form for NavigationLogGps).
  virtual bool read(const BPath& path) = 0;
  // Writes the log; false in the base (it has no file form).
  virtual bool write(const BPath& path) const;

  // Every present array becomes the elements at `indices`, in that order; an
  // index may repeat. An index that is negative or not below the entry count
  // gives a zero element: missing position, zero rotation matrix, empty name,
  // error (0, 0, 0), 0.0 in the double arrays, not-a-date-time in times.
  virtual void keepEntries(const std::vector<std::int32_t>& indices);
  // Removes the listed entries from every present array (any order; repeats
  // and indices not below the entry count are ignored); the rest keep order.
  virtual void removeEntries(const std::vector<std::uint64_t>& indices);
  // Each index (below the entry count): position missing, name empty, error
  // unset. The entry's other values stay.
  virtual void invalidateEntries(const std::vector<std::size_t>& indices);
  // Appends an entry and returns its index. A non-empty name or a set error
  // creates its array when needed; the identity is appended to rotations when
  // that array is present.
  virtual std::size_t addEntry(const Eigen::Vector3d& position, const BPath& fileName,
                               const Eigen::Vector3d& positionError);
  // Appends another log's entries; false in the base.
  virtual bool join(const NavigationLog& other);

  std::size_t entryCount() const { return positions.size(); }

  // Entry i must be below the entry count (the caller guarantees it).
  void setPosition(std::size_t i, const Eigen::Vector3d& position);
  // An empty name on a log without names changes nothing.
  void setFileName(std::size_t i, const BPath& fileName);
  // unsetPositionError on a log without errors changes nothing.
  void setPositionError(std::size_t i, const Eigen::Vector3d& error);

  bool hasRotations() const { return !rotations.empty(); }
  bool hasFileNames() const { return !fileNames.empty(); }
  bool hasPositionErrors() const { return !positionErrors.empty(); }

  static bool isPositionPresent(const Eigen::Vector3d& position);
  static bool isPositionErrorSet(const Eigen::Vector3d& error);

  // The arrays (see the header comment for the rules they keep).
  std::vector<Eigen::Vector3d> positions;  // x, y, z in the log's frame (easting, northing, height)
  std::vector<Eigen::Matrix3d> rotations;  // orientation of the photo
  std::vector<BPath> fileNames;            // the photo of the entry
  std::vector<Eigen::Vector3d> positionErrors;  // accuracy along x, y, z in metres

 protected:
  // The positions of a removal list: ascending, unique, below `count`.
  static std::vector<bool> removalMask(const std::vector<std::uint64_t>& indices, std::size_t count);
};

namespace navigation_log_detail {

// The selection rules of keepEntries and removeEntries for one present array.
template <class T>
void keepElements(std::vector<T>& values, const std::vector<std::int32_t>& indices, const T& zero) {
  std::vector<T> kept;
  kept.reserve(indices.size());
  for (const std::int32_t index : indices)
    kept.push_back(index >= 0 && static_cast<std::size_t>(index) < values.size() ? values[index] : zero);
  values.swap(kept);
}

template <class T>
void removeElements(std::vector<T>& values, const std::vector<bool>& removed) {
  if (values.empty()) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (i >= removed.size() || !removed[i]) values[kept++] = values[i];
  values.resize(kept);
}

// The lazy setter: the array is created (filled with `unset`) only for a value
// other than `unset`; then element i takes the value.
template <class T, class Equal>
void setLazily(std::vector<T>& values, std::size_t count, std::size_t i, const T& value, const T& unset,
               Equal equal) {
  if (values.size() < count && !equal(value, unset)) values.resize(count, unset);
  if (i < values.size()) values[i] = value;
}

}  // namespace navigation_log_detail

#pragma once
// The program's bin folder: where its helper programs, geoid grids, GDAL data
// and data files (the axis model) lie.
//
// An installed program has the marker file kBinFolderMarker beside its
// executable, so the program folder is the bin folder. Otherwise (a program
// run from elsewhere in a build or install tree) the bin folder is
// "bin64" in the folder two levels above the program folder; when the marker
// is not there either, "Can't find a good bin path" is logged at ERROR and
// that "bin64" folder is used all the same (later look-ups of bin files then
// fail where they are used).

#include "core/BPath.h"

#include <optional>

// The file whose presence marks the bin folder (installed beside the
// executable).
inline constexpr const char* kBinFolderMarker = "PelimbraBin.marker";

// The folder of the running executable, or the folder a test set.
BPath programFolder();

// The bin folder for `programFolder`, as described above.
BPath findBinFolder(const BPath& programFolder);

// While alive, programFolder() answers `folder`. Not nested; tests only.
class ScopedProgramFolder {
 public:
  explicit ScopedProgramFolder(BPath folder);
  ~ScopedProgramFolder();
  ScopedProgramFolder(const ScopedProgramFolder&) = delete;
  ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;

 private:
  std::optional<BPath> previous_;
};

/*
 * Finds the program folder and, from it, the bin folder. The program folder comes from a test
 * override held in a function-local static, or else from the running executable's folder.
 * findBinFolder then probes for the marker file. ScopedProgramFolder puts an override in place and
 * puts the previous value back when it is destroyed.
 */
#include "controller/BinFolder.h"

#include "core/Log.h"
#include "core/StringConversions.h"

#include <QCoreApplication>

#include <system_error>

namespace {

std::optional<BPath>& programFolderOverride() {
  static std::optional<BPath> folder;
  return folder;
}

bool holdsMarker(const BPath& folder) {
  std::error_code error;
  // With the error_code overload, a folder that can't be read does not throw; it simply counts as
  // holding no marker.
  return std::filesystem::exists(folder / kBinFolderMarker, error);
}

}  // namespace

BPath programFolder() {
  if (const std::optional<BPath>& folder = programFolderOverride()) return *folder;
  return qStringToPath(QCoreApplication::applicationDirPath());
}

BPath findBinFolder(const BPath& programFolder) {
  if (holdsMarker(programFolder)) return programFolder;
  // The fallback is two levels up: a program folder /tree/build/app gives /tree/bin64.
  const BPath candidate = programFolder.parent_path().parent_path() / "bin64";
  if (!holdsMarker(candidate)) LOG_ERROR("Can't find a good bin path");
  return candidate;
}

ScopedProgramFolder::ScopedProgramFolder(BPath folder) : previous_(programFolderOverride()) {
  programFolderOverride() = std::move(folder);
}

ScopedProgramFolder::~ScopedProgramFolder() { programFolderOverride() = previous_; }

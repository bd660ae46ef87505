/*
 * Holds one program-wide remover; each removal clears the error, then calls the installed remover
 * when one is set, else std::filesystem::remove_all.
 */
#include "batch/PathRemoval.h"

#include <filesystem>

namespace {

PathRemover& installedRemover() {
  static PathRemover remover;
  return remover;
}

}  // namespace

void setPathRemover(PathRemover remover) { installedRemover() = std::move(remover); }

void removePathAndContents(const BPath& path, std::error_code& error) {
  error.clear();
  if (const PathRemover& remover = installedRemover()) {
    remover(path, error);
    return;
  }
  std::filesystem::remove_all(path, error);
}

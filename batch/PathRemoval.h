#pragma once
// How the deleters of a batch's results take a folder (with everything in
// it) or a file off the disk: std::filesystem::remove_all, which removes a
// link as a link and never follows it. Nothing there is no error.
//
// Tests replace the remover to make a removal fail; the replacement holds for
// the whole program until it is withdrawn. GUI thread only.

#include "core/BPath.h"

#include <functional>
#include <system_error>

using PathRemover = std::function<void(const BPath& path, std::error_code& error)>;

// Installs `remover`; an empty function restores the file system's.
void setPathRemover(PathRemover remover);

// Removes `path` through the installed remover; `error` holds the outcome
// (cleared on success or when nothing was there).
void removePathAndContents(const BPath& path, std::error_code& error);

#pragma once
// Test helper: makes a folder the process's working folder for its own
// lifetime and puts back the one before, so that paths relative to the
// working folder (a command line's, a relative list entry's) can be tried.
//
//   ScopedWorkingFolder working(path("cwd"));
//   openFile("survey/Project.pelimbra");

#include "core/BPath.h"

#include <filesystem>

class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const BPath& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedWorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  BPath previous_;
};

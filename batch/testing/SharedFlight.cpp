/*
 * Builds the synthetic flight and writes its project into a temporary folder once, on the first
 * call of any accessor; when writing fails the project path stays empty and the reason is kept in
 * the error string. copyProjectFolder refuses a target that already exists and copies the source
 * recursively.
 */
#include "batch/testing/SharedFlight.h"

#include <QTemporaryDir>

#include <filesystem>

namespace {

struct Shared {
  SyntheticFlight flight{smallFlightOptions()};
  QTemporaryDir folder;
  BPath project;
  std::string error;
};

Shared& shared() {
  // Initialising a function-local static runs the lambda exactly once, and C++11 makes that
  // one-time setup thread-safe.
  static Shared* instance = [] {
    static Shared s;
    const BPath project = BPath(s.folder.path().toStdString()) / "flight";
    if (!s.folder.isValid())
      s.error = "no temporary folder";
    else if (writeFlightProject(s.flight, project, s.error))
      s.project = project;
    return &s;
  }();
  return *instance;
}

}  // namespace

const SyntheticFlight& sharedFlight() { return shared().flight; }
const BPath& sharedFlightProject() { return shared().project; }
const std::string& sharedFlightError() { return shared().error; }

bool copyProjectFolder(const BPath& from, const BPath& to) {
  std::error_code ec;
  if (std::filesystem::exists(to, ec)) return false;
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
  return !ec;
}

/*
 * Makes a temporary working folder under a parent and writes an owner file into it that claims the
 * folder for this process. Before creating it, folders with the same name prefix left by ended
 * processes on this host are removed. Qt replaces the six "XXXXXX" with random characters. The
 * returned QTemporaryDir removes its folder when destroyed.
 */
#include "core/PrivateFolder.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ProcessClaim.h"
#include "core/StringConversions.h"

#include <QTemporaryDir>

#include <filesystem>
#include <optional>
#include <system_error>

int removeEndedPrivateFolders(const BPath& parent, const std::string& namePrefix) {
  namespace fs = std::filesystem;
  const std::string host = thisProcessClaimOwner().host;
  int removed = 0;
  std::error_code error;
  // If the parent can not be listed, or the listing can not advance, the loop stops and the count
  // so far is returned.
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    // An entry whose type can not be read is treated as not a folder and is skipped.
    if (name.compare(0, namePrefix.size(), namePrefix) != 0 || !it->is_directory(typeError)) continue;
    const std::optional<ProcessClaimOwner> owner = readProcessClaim(it->path() / kPrivateFolderOwnerFile);
    // The folder is kept when its claim is unreadable, when it was claimed on another host, or
    // when its owner still runs.
    if (!owner || owner->host != host || isProcessClaimOwnerRunning(*owner)) continue;
    std::error_code removeError;
    fs::remove_all(it->path(), removeError);
    if (removeError) {
      LOG_WARN("Can not remove " << quotedPathForLog(it->path()) << ", left by ended process " << owner->pid << ": "
                                 << removeError.message());
      continue;
    }
    LOG_INFO("Removing " << quotedPathForLog(it->path()) << ": left by ended process " << owner->pid);
    ++removed;
  }
  return removed;
}

std::unique_ptr<QTemporaryDir> makePrivateFolder(const BPath& parent, const std::string& namePrefix) {
  ensureDirectoryExists(parent);
  removeEndedPrivateFolders(parent, namePrefix);
  auto folder = std::make_unique<QTemporaryDir>(pathToQString(parent / (namePrefix + "XXXXXX")));
  if (!folder->isValid()) {
    LOG_ERROR("Can not create a temporary folder in " << quotedPathForLog(parent) << ": "
                                                      << folder->errorString().toStdString());
    return nullptr;
  }
  // createProcessClaim logs why it failed.
  if (createProcessClaim(qStringToPath(folder->path()) / kPrivateFolderOwnerFile) != ProcessClaimResult::Claimed)
    return nullptr;
  return folder;
}

#include "core/PrivateFolder.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"

#include <QTemporaryDir>

std::unique_ptr<QTemporaryDir> makePrivateFolder(const BPath& parent, const std::string& namePrefix) {
  ensureDirectoryExists(parent);
  auto folder = std::make_unique<QTemporaryDir>(pathToQString(parent / (namePrefix + "XXXXXX")));
  if (!folder->isValid()) {
    LOG_ERROR("Can not create a temporary folder in " << quotedPathForLog(parent) << ": "
                                                      << folder->errorString().toStdString());
    return nullptr;
  }
  return folder;
}

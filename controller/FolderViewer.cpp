/*
 * Checks that the folder exists, then hands it to a replaceable opener as a local-file URL. On
 * either failure it logs a warning and shows a warning box that names the folder with native
 * separators.
 */
#include "controller/FolderViewer.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"

#include <QDesktopServices>
#include <QObject>
#include <QDir>
#include <QUrl>

#include <system_error>

std::function<bool(const QUrl&)>& folderOpener() {
  // A function-local static, so tests can assign a different opener that lasts for the rest of the
  // process.
  static std::function<bool(const QUrl&)> opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return opener;
}

bool showFolderToUser(const BPath& folder) {
  const QString shown = QDir::toNativeSeparators(pathToQString(folder));
  std::error_code error;
  // A path that exists but is a file, or whose status can't be read, is treated as missing.
  if (!std::filesystem::is_directory(folder, error)) {
    LOG_WARN("Can not show the folder " << quotedPathForLog(folder) << ": it does not exist yet");
    showWarningBox(QObject::tr("Show Folder"),
                   QObject::tr("The folder\n%1\ndoes not exist yet: the step that writes it has not run.").arg(shown));
    return false;
  }
  if (folderOpener()(QUrl::fromLocalFile(pathToQString(folder)))) return true;
  LOG_WARN("Can not show the folder " << quotedPathForLog(folder) << ": no program to show folders was found");
  showWarningBox(QObject::tr("Show Folder"),
                 QObject::tr("No program to show folders was found on this desktop.\nThe folder is:\n%1").arg(shown));
  return false;
}

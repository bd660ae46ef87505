/*
 * Keeps the recently opened files in list order, oldest first and newest last. Each change is
 * written at once to the user settings array "recent" and refreshes the main window's menu when
 * one is attached.
 */
#include "controller/Globals.h"

#include "controller/MainWindowHost.h"
#include "controller/UserSettings.h"

#include <QSettings>

namespace {

// Entries kept besides the one added: 30, so the list holds at most 31.
constexpr int kRecentFilesKept = 30;

}  // namespace

void Globals::addOpenRecentItem(QString path) {
  // Removing the path first moves a reopened file to the end instead of listing it twice.
  openRecentFiles.removeAll(path);
  // Only one entry is dropped per add: a full 31-entry list of other paths drops its oldest entry
  // to 30, and then the new path brings it back to 31.
  if (openRecentFiles.size() > kRecentFilesKept) openRecentFiles.removeFirst();
  openRecentFiles.append(path);
  saveOpenRecent();
  if (MainWindowHost* window = attachedMainWindow()) window->updateRecentFilesMenu();
}

void Globals::clearOpenRecent() {
  openRecentFiles.clear();
  saveOpenRecent();
  if (MainWindowHost* window = attachedMainWindow()) window->updateRecentFilesMenu();
}

void Globals::loadOpenRecent() {
  // Clearing first means the settings replace the list in memory instead of extending it.
  openRecentFiles.clear();
  std::unique_ptr<QSettings> settings = openUserSettings();
  const int size = settings->beginReadArray("recent");
  for (int i = 0; i < size; ++i) {
    settings->setArrayIndex(i);
    openRecentFiles.append(settings->value("filename").toString());
  }
  settings->endArray();
}

void Globals::saveOpenRecent() {
  std::unique_ptr<QSettings> settings = openUserSettings();
  settings->beginWriteArray("recent");  // the size follows from the entries written
  for (int i = 0; i < openRecentFiles.size(); ++i) {
    settings->setArrayIndex(i);
    settings->setValue("filename", openRecentFiles[i]);
  }
  settings->endArray();
  // sync writes the array to storage now instead of when the settings object is destroyed.
  settings->sync();
}

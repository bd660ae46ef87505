#pragma once
// Shows a folder of the project (the results, the photos) to the user in the
// desktop's file browser. GUI thread only.
//
// When the folder does not exist yet, or the desktop has no program that
// shows folders (the browser call fails, which otherwise leaves only a line
// on the error stream), the user is told in a warning box that names the
// folder, so it can be opened by hand. The result says whether the browser
// was asked to show it.

#include "core/BPath.h"

#include <functional>

class QUrl;

bool showFolderToUser(const BPath& folder);

// How a folder is handed to the desktop: QDesktopServices::openUrl by
// default, true when a program was started for it. Tests replace it.
std::function<bool(const QUrl&)>& folderOpener();

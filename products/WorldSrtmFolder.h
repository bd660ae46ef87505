#pragma once
// Where the SRTM tiles lie: the user setting "WorldSrtmBaseFolder", by
// default the documents folder followed by "/WorldSrtmData". The controller
// reads it and hands it to the SrtmGroundModel it owns.

#include "core/BPath.h"

class QSettings;

// The name of the setting.
inline constexpr const char* kWorldSrtmBaseFolderKey = "WorldSrtmBaseFolder";

// <documents folder>/WorldSrtmData
BPath defaultWorldSrtmBaseFolder();
// The folder stored in `settings` (written with backslashes, read with
// slashes), or the default when none is stored.
BPath worldSrtmBaseFolder(const QSettings& settings);

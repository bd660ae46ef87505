/*
 * Tests where the WorldSrtm base folder comes from: with no setting, WorldSrtmData under the
 * user's documents folder; otherwise the WorldSrtmBaseFolder value, with backslashes read as
 * forward slashes.
 */
#include "products/WorldSrtmFolder.h"

#include "core/testing/TempFolderTest.h"

#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

class WorldSrtmFolder : public TempFolderTest {};

}  // namespace

TEST_F(WorldSrtmFolder, SettingOrDocumentsFolder) {
  const BPath documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
  EXPECT_EQ(defaultWorldSrtmBaseFolder(), BPath(documents.string() + "/WorldSrtmData"));

  // A settings file with no WorldSrtmBaseFolder key yet must give the default.
  QSettings settings(QString::fromStdString(path("settings.ini").string()), QSettings::IniFormat);
  EXPECT_EQ(worldSrtmBaseFolder(settings), defaultWorldSrtmBaseFolder());
  settings.setValue("WorldSrtmBaseFolder", "/data/srtm tiles");
  EXPECT_EQ(worldSrtmBaseFolder(settings), BPath("/data/srtm tiles"));
  settings.setValue("WorldSrtmBaseFolder", "\\data\\srtm tiles");  // as the preferences store it
  EXPECT_EQ(worldSrtmBaseFolder(settings), BPath("/data/srtm tiles"));
}

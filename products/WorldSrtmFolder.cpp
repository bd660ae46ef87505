/*
 * Gives the SRTM base folder: the stored setting with its slashes turned forward, or the documents
 * folder plus /WorldSrtmData when the stored value is empty.
 */
#include "products/WorldSrtmFolder.h"

#include "core/Slashes.h"
#include "core/StringConversions.h"

#include <QSettings>
#include <QStandardPaths>

BPath defaultWorldSrtmBaseFolder() {
  return qStringToPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/WorldSrtmData");
}

BPath worldSrtmBaseFolder(const QSettings& settings) {
  const QString stored = settings.value(kWorldSrtmBaseFolderKey).toString();
  return stored.isEmpty() ? defaultWorldSrtmBaseFolder() : qStringToPath(toForwardSlashes(stored));
}

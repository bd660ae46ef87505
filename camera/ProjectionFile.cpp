#include "camera/ProjectionFile.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"

BPath projectionFilePath(const BPath& imagePath) { return BPath(imagePath).replace_extension(".prj"); }

bool writeProjectionFile(const BPath& imagePath, const std::string& wkt) {
  if (wkt.empty()) return true;
  const BPath path = projectionFilePath(imagePath);
  if (writeFileBytes(pathToString(path), ByteBuffer(wkt.begin(), wkt.end()))) return true;
  LOG_ERROR("Can not write " << quotedPathForLog(path));
  return false;
}

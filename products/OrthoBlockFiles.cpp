// The files of one ortho block by its name, and the removal of a finished
// block so that a later combination makes it anew.

#include "products/CombineOrthos.h"

#include "camera/ProjectionFile.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/ReplacingFile.h"

#include <system_error>

namespace fs = std::filesystem;

std::vector<BPath> orthoBlockFiles(const BPath& folder, const std::string& name) {
  const BPath image = folder / (name + ".tif");
  // Built from the name, never by cutting an extension off a file found:
  // the stem of "N.tif.aux.xml" is "N.tif.aux", and a name may hold dots.
  return {image, folder / (name + ".tfw"), projectionFilePath(image), gdalAuxFilePath(image),
          folder / (name + ".obj"), folder / (name + ".mtl")};
}

void removeFinishedOrthoBlock(const BPath& folder, const std::string& name) {
  ProcessOrthoTileData block;
  block.folder = folder;
  block.name = name;
  std::vector<BPath> files = orthoBlockFiles(folder, name);
  files.push_back(orthoBlockDoneMarker(block));
  files.push_back(orthoBlockStartedMarker(block));
  for (const BPath& file : files) {
    std::error_code error;
    // A folder or link in a file's place stays for a person to see.
    if (!fs::is_regular_file(fs::symlink_status(file, error))) continue;
    fs::remove(file, error);
    if (error) LOG_ERROR("Can not remove " << quotedPathForLog(file) << ": " << error.message());
  }
  for (const BPath& file : orthoBlockFiles(folder, name)) removeStaleTemporaryFilesOf(file);
}

/*
 * Builds two parallel lists from one folder: each .tif tile's georeference and its path. A .tfw
 * beside the tile wins over the GeoTIFF tags. The GeoTIFF is only opened when there is no .tfw.
 * Any tile that cannot be georeferenced goes only into `unreadable`.
 */
#include "products/OrthoTileList.h"

#include "camera/GeotiffSize.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"

#include <system_error>

void stitchOrthoTiles(const BPath& folder, std::vector<WorldFile>& worldFiles, std::vector<BPath>& paths,
                      std::vector<BPath>* unreadable) {
  // The lists then describe this folder alone, even when the caller reuses vectors.
  worldFiles.clear();
  paths.clear();
  const auto leaveOut = [unreadable](const BPath& tile) {
    if (unreadable) unreadable->push_back(tile);
  };
  for (const BPath& file : listFilesRecursive(folder, false)) {
    if (file.extension() != ".tif") continue;
    // The listing is joined to `folder`, so its entries are taken as relative to it.
    const BPath tilePath = folder / file;
    const BPath worldPath = BPath(tilePath).replace_extension(".tfw");
    LOG_INFO(quotedPathForLog(tilePath));

    std::error_code error;
    WorldFile worldFile;
    // An error while checking counts as no world file, so the GeoTIFF tags are tried.
    if (std::filesystem::exists(worldPath, error)) {
      if (!worldFile.read(worldPath)) {
        LOG_ERROR("Can not read world file " << quotedPathForLog(worldPath) << ": tile left out");
        leaveOut(tilePath);
        continue;
      }
      // A .tfw that exists but cannot be read is not rescued by the GeoTIFF tags.
      worldFiles.push_back(worldFile);
      paths.push_back(tilePath);
      continue;
    }

    int width = 0, height = 0;
    std::vector<double> transform;
    if (!loadGeotiff(tilePath, width, height, transform)) {  // logged by loadGeotiff
      leaveOut(tilePath);
      continue;
    }
    LOG_INFO(quotedPathForLog(tilePath) << ": size = " << width << " " << height);
    // Only a full six-term transform is logged.
    if (transform.size() == 6)
      LOG_INFO("Transform: [" << formatFullNumber(transform[0]) << ", " << formatFullNumber(transform[1]) << ", "
                              << formatFullNumber(transform[2]) << ", " << formatFullNumber(transform[3]) << ", "
                              << formatFullNumber(transform[4]) << ", " << formatFullNumber(transform[5]) << "]");
    // Without a usable transform the tile cannot be placed, so it is left out.
    if (!worldFile.fromGeoTransform(transform, height)) {
      LOG_ERROR("No world file and no geo transform for " << quotedPathForLog(tilePath) << ": tile left out");
      leaveOut(tilePath);
      continue;
    }
    worldFiles.push_back(worldFile);
    paths.push_back(tilePath);
  }
}

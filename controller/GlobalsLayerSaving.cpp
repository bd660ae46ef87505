/*
 * Saves the current layer, and exports every layer to numbered PLY files in a folder beside a list
 * file that names them. Each written path goes into the list, which replaces an earlier list only
 * once it is committed, and write failures are reported once at the end.
 */
#include "controller/Globals.h"

#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/FolderUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/ReplacingFile.h"
#include "core/StringConversions.h"
#include "layers/Layer.h"
#include "layers/WorldCoordinatesQuestion.h"

#include <cstdio>
#include <optional>
#include <string>

void Globals::saveCurrentLayer() {
  const std::shared_ptr<Layer> layer = getCurrentLayer();
  // layersChanged fires only on a successful save.
  if (layer && layer->saveAs()) emit layersChanged();
}

void Globals::saveCurrentLayerAs() {
  const std::shared_ptr<Layer> layer = getCurrentLayer();
  if (layer && layer->saveAsk()) emit layersChanged();
}

void Globals::saveAllLayerAs() {
  SaveFileRequest request;
  request.caption = "Export all layers As";
  request.startPath = pathToQString(projectBaseFolder);
  request.filters = QStringList{"Mivu file list (*.mfl)"};
  const std::optional<SaveFileAnswer> answer = promptService().askSaveFileName(request);
  // Cancelling or an empty path does nothing.
  if (!answer || answer->path.isEmpty()) return;
  // The list holds absolute paths.
  const BPath listFile = absolutePath(qStringToPath(answer->path));

  Eigen::Vector3d offset = getGlobalOffset();
  // A zero offset asks nothing; otherwise the offset is kept only if the user chooses world
  // coordinates.
  if (offset != Eigen::Vector3d::Zero() && !askUseWorldCoordinates()) offset.setZero();

  const std::string stem = listFile.stem().string();
  // Choosing /data/scan.mfl writes /data/scan/scan_layer1.ply, scan_layer2.ply, and so on.
  const BPath layerFolder = listFile.parent_path() / stem;
  ensureDirectoryExists(layerFolder);

  // The first file that could not be written is told in a box at the end.
  const FileWriteFailureWatch watch;
  // The list replaces an earlier one only once it is written whole.
  ReplacingFile list;
  if (!list.open(listFile.string())) {
    LOG_ERROR("Saving " << quotedPathForLog(listFile) << writeFailureReason(watch, listFile));
    tellFileWriteFailure("Error exporting layers", watch);
    return;
  }
  // A copy: a layer's save may reach the controller.
  const std::vector<std::shared_ptr<Layer>> listed = layers;
  for (size_t i = 0; i < listed.size(); ++i) {
    // Numbered by list position from 1, so a failed layer is missing from the list but keeps its
    // number.
    const std::string name = stem + "_layer" + std::to_string(i + 1) + ".ply";
    const BPath layerFile = layerFolder / name;
    if (listed[i] && listed[i]->saveAs(layerFile, ".ply", offset)) {
      const std::string line = layerFile.string() + "\n";
      std::fwrite(line.data(), 1, line.size(), list.stream());
    } else {
      LOG_ERROR("Saving layer: " << name);
    }
  }
  // The report runs whether or not the commit succeeded.
  if (!list.commit()) LOG_ERROR("Saving " << quotedPathForLog(listFile) << writeFailureReason(watch, listFile));
  tellFileWriteFailure("Error exporting layers", watch);
}

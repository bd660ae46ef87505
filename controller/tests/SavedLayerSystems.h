#pragma once
// Test support: the coordinate system that a layer's saved files carry, read
// back as other programs read them, as an EPSG code (0: none; -1: no file).

#include "camera/tests/GeotiffReadBack.h"
#include "controller/Globals.h"
#include "core/SaveOptions.h"
#include "core/StringConversions.h"
#include "core/testing/ScriptedPromptService.h"
#include "georef/SpatialReferenceUtils.h"
#include "layers/LayerSimpleGeometry.h"
#include "pointcloud/LasFile.h"
#include "pointcloud/LasFormat.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

// Saves the layer through "Save Layer As ..." as LAS (the export options as
// proposed) and reads the file's coordinate-system records with the LAS
// reader.
inline int savedLasSystem(Globals& globals, ScriptedPromptService& prompts, const std::shared_ptr<Layer>& layer,
                          const BPath& file) {
  globals.setCurrentLayer(int(std::find(globals.layers.begin(), globals.layers.end(), layer) - globals.layers.begin()));
  prompts.answerSaveFileName(pathToQString(file), "Las File (*.las)");
  prompts.answerSaveOptions([](const SaveOptionsRequest&) { return std::optional<SaveOptions>(SaveOptions()); });
  globals.saveCurrentLayerAs();
  LasHeaderInfo header;
  LasPoints points;
  if (!readLasData(file, header, points)) return -1;
  return epsgIdentityOfWkt(header.wkt).code;
}

// Saves the layer through "Save Layer" onto its own file (removed first, so
// that only this save can have written what is read; "Tile?" answered No)
// and reads the file's coordinate-system records with the LAS reader.
inline int resavedLasSystem(Globals& globals, ScriptedPromptService& prompts, const std::shared_ptr<Layer>& layer) {
  globals.setCurrentLayer(int(std::find(globals.layers.begin(), globals.layers.end(), layer) - globals.layers.begin()));
  std::error_code ignored;
  std::filesystem::remove(layer->getFilename(), ignored);
  prompts.answerQuestion(PromptButton::No);
  globals.saveCurrentLayer();
  LasHeaderInfo header;
  LasPoints points;
  if (!readLasData(layer->getFilename(), header, points)) return -1;
  return epsgIdentityOfWkt(header.wkt).code;
}

// The layer's height map (1 m cells), its coordinate system as GDAL reads
// the GeoTIFF.
inline int heightMapSystem(const std::shared_ptr<Layer>& layer, const BPath& file) {
  auto* mesh = dynamic_cast<LayerSimpleGeometry*>(layer.get());
  if (!mesh || !mesh->exportAsHeightMap(file, 1.0)) return -1;
  return epsgIdentityOfWkt(GeotiffReadBack::read(file.string()).spatialReferenceWkt).code;
}

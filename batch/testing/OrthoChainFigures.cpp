// The runner's one-line results of the ortho steps.

#include "batch/testing/ProjectRunner.h"

#include "batch/Batch.h"
#include "camera/ImageFile.h"
#include "core/FileUtils.h"
#include "products/OrthoRendering.h"
#include "scene/Scene.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Counts the estimated cameras of the current render type, and among them those whose ortho bit
// file exists in the resolution folder; cameras of other render types or not estimated are left
// out of both counts.
std::string orthoBitFigures(const Batch& batch) {
  const int renderType = batch.options.output.currentRenderType;
  size_t cameras = 0, bits = 0;
  std::error_code error;
  for (const SceneCamera& camera : batch.scene->cameras()) {
    if (!camera.estimated || camera.imageType != renderType) continue;
    ++cameras;
    // The error_code overload of exists returns false instead of throwing, so a folder that cannot
    // be read counts the bit as missing.
    if (std::filesystem::exists(batch.getOrthoResolutionFolder() / orthoBitFileName(camera), error)) ++bits;
  }
  return "ortho bits: " + std::to_string(bits) + " of " + std::to_string(cameras);
}

std::string combineFigures(const Batch& batch) {
  std::vector<std::string> lines;
  readLines(batch.getResultsOutputFolder() / "ResultsDone.txt", lines, true);
  return "tiles: " + std::to_string(lines.size());
}

std::string mosaicFigures(const Batch& batch) {
  int width = 0, height = 0;
  std::error_code error;
  // The size is read only when the mosaic exists, so a missing mosaic reports 0 x 0 px.
  if (std::filesystem::exists(batch.getMosaicFile(), error)) readImageSize(batch.getMosaicFile(), width, height);
  return "mosaic: " + std::to_string(width) + " x " + std::to_string(height) + " px";
}

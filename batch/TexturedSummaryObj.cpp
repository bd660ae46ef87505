// The final mesh exported as an OBJ model draped with the summary ortho.

#include "batch/Batch.h"

#include "camera/ImageFile.h"
#include "camera/WorldFile.h"
#include "core/CommandRunner.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/LayerPointCloud.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// ImageMagick's converter writes `texture`, `summary` fitted within
// size x size pixels. An old texture goes first, so only a PNG of this run
// can pass the check after it.
bool reduceSummary(const BPath& summary, const BPath& texture, int size) {
  // Removing the old texture ignores the error code, so a missing texture is not a failure here.
  std::error_code error;
  std::filesystem::remove(texture, error);
  // ImageMagick fits the image inside this box and keeps its aspect ratio: with size 4096, an
  // 8000x6000 summary becomes 4096x3072.
  const std::string geometry = std::to_string(size) + "x" + std::to_string(size);
  const int status = runCommandPiped({"convert", summary.string(), "-resize", geometry, texture.string()});
  int width = 0, height = 0;
  // A zero exit status is not enough on its own: the output must also be readable and no larger
  // than size on either side.
  if (status == 0 && readImageSize(texture, width, height) && width > 0 && height > 0 && width <= size &&
      height <= size)
    return true;
  LOG_ERROR("Could not reduce the summary ortho " << quotedPathForLog(summary) << " to " << geometry << " in "
                                                  << quotedPathForLog(texture) << " (converter exit status "
                                                  << status << ")");
  // Removes a partial or oversized output, so the OBJ never names a texture that failed the check.
  std::filesystem::remove(texture, error);
  return false;
}

}  // namespace

bool Batch::hasTexturedSummaryObjInputs() const {
  const BPath summary = getSummaryOrthoFile();
  const BPath worldFilePath = BPath(summary).replace_extension(".tfw");
  // All four inputs are needed: the summary image, a .tfw world file next to it, the summary ortho
  // option and a final mesh layer.
  if (!pathExists(summary) || !pathExists(worldFilePath) || !options.output.do_summary_ortho || !mFinalMeshLayer) {
    LOG_ERROR("Can not create textured .obj file. You need to render a Summary ortho first.");
    return false;
  }
  return true;
}

bool Batch::exportTexturedSummaryObj(int maxTextureSize) {
  if (!hasTexturedSummaryObjInputs()) return false;
  const BPath summary = getSummaryOrthoFile();
  const BPath worldFilePath = BPath(summary).replace_extension(".tfw");
  LOG_INFO("Creating obj");
  const BPath objPath = getResultsFolder() / "theObj.obj";

  WorldFile worldFile;
  if (!worldFile.read(worldFilePath)) {
    LOG_ERROR("Can not read the world file " << quotedPathForLog(worldFilePath));
    return false;
  }
  int columns = 0, rows = 0;
  if (!readImageSize(summary, columns, rows)) {
    LOG_ERROR("Can not read the summary ortho " << quotedPathForLog(summary));
    return false;
  }
  LOG_INFO("Image size = " << columns << ", " << rows);

  // The world file maps pixels to world coordinates, so the bounds cover the whole image, columns
  // by rows.
  const Bounds bounds = worldFile.getBounds(columns, rows);
  LOG_INFO("Bounds: " << bounds.minX << "\n" << bounds.minY << " " << bounds.maxX << "\n" << bounds.maxY);
  // Invalid bounds give a zero extent, which is only logged.
  const double width = bounds.valid ? bounds.maxX - bounds.minX : 0;
  const double height = bounds.valid ? bounds.maxY - bounds.minY : 0;
  LOG_INFO("Bounds size: " << width << "\n" << height);

  const Eigen::Vector3d offset = globalOffsetOrZero();
  const double offsetXY[2] = {offset.x(), offset.y()};
  // Only the x and y of the global offset go along with the bounds when the mesh's texture
  // coordinates are set.
  mFinalMeshLayer->setTexCoordsFromBounds(bounds, offsetXY);

  BPath textureName = summary.filename();
  // For example, a 5000x3000 summary with a limit of 4096 is written as summary4096.png in the
  // results folder; a smaller one is used as it is.
  if (columns > maxTextureSize || rows > maxTextureSize) {
    textureName = "summary" + std::to_string(maxTextureSize) + ".png";
    if (!reduceSummary(summary, getResultsFolder() / textureName, maxTextureSize)) return false;
  }
  // The OBJ names its texture by file name alone, either the summary's own name or the reduced
  // PNG's.
  return mFinalMeshLayer->saveObj(objPath, textureName, nullptr);
}

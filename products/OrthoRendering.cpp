#include "products/OrthoRendering.h"

#include "camera/ImageFile.h"
#include "camera/ProjectionFile.h"
#include "camera/ProjectionMatrix.h"
#include "camera/SceneCamera.h"
#include "camera/Undistorter.h"
#include "core/FileUtils.h"
#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/StringConversions.h"
#include "core/TaskProgress.h"
#include "georef/HeightMap.h"
#include "products/FindRenderBoundsData.h"
#include "products/OrthoBitFiles.h"
#include "products/RenderLineData.h"
#include "products/TriangleBuckets.h"
#include "products/TrianglesReaching.h"
#include "scene/Scene.h"

#include <Eigen/LU>
#include <opencv2/core.hpp>

#include <cmath>
#include <filesystem>
#include <limits>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Rows of numbers separated by spaces, one row per line.
template <typename Matrix>
std::string matrixText(const Matrix& m) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  for (int r = 0; r < m.rows(); ++r) {
    for (int c = 0; c < m.cols(); ++c) text << (c ? " " : "") << m(r, c);
    text << '\n';
  }
  return text.str();
}

BPath withExtension(BPath path, const char* extension) { return path.replace_extension(extension); }

// Written: the bit and its files are there; SeesNothing: the photo sees no
// part of the mesh (no bit is due); Failed: a bit is due and missing.
enum class PhotoResult { Written, SeesNothing, Failed };

struct OrthoJob {
  const Scene& scene;
  const float* vertices;
  size_t vertexCount;
  const unsigned* triangles;
  size_t indexCount;
  Bounds meshBounds;
  float minZ, maxZ;
  double resolution;
  Eigen::Vector3d offset;
  std::string spatialReferenceWkt;
  HeightMap heightMap;
  // Built for the first photo rendered, then shared by all; none when the
  // memory for them was lacking (every photo then searches the whole mesh).
  std::unique_ptr<TriangleBuckets> buckets;
  bool bucketsTried = false;

  PhotoResult renderPhoto(size_t cameraIndex, const cv::Mat& photo, const cv::Mat& groupMask, const BPath& tif);
};

PhotoResult OrthoJob::renderPhoto(size_t cameraIndex, const cv::Mat& photo, const cv::Mat& groupMask,
                                  const BPath& tif) {
  const SceneCamera& camera = scene.cameras()[cameraIndex];
  const double width = photo.cols, height = photo.rows;
  const double focalPx = scene.getCameraIntrinsics(cameraIndex, true).focalX;
  const Eigen::Matrix4d projection =
      makeCameraViewProjectionMatrix(camera, width, height, focalPx, focalPx, 1.0, 100.0);
  // A pose or focal length that is not a number sees no cell, yet the photo
  // may well see the mesh: its bit is missing, not empty.
  if (!projection.allFinite()) {
    LOG_WARN("The pose or focal length of " << quotedPathForLog(camera.imagePath)
                                            << " is not a number: no ortho bit. Skipping");
    return PhotoResult::Failed;
  }
  if (currentLogLevel <= int(LogLevel::Debug)) {
    Eigen::Matrix3d k;
    k << focalPx, 0, width / 2, 0, focalPx, height / 2, 0, 0, 1;
    LOG_DEBUG("Projection matrix P:\n" << matrixText(camera.getProjectionMatrix(k)));
    LOG_DEBUG("Projection matrix PP:\n" << matrixText(projection));
    LOG_DEBUG("Inv Projection matrix:\n" << matrixText(Eigen::Matrix4d(projection.inverse())));
  }

  // renderOrthos checked that the search grid's size is an int.
  const int searchCols = int(std::ceil((meshBounds.maxX - meshBounds.minX) / resolution));
  const int searchRows = int(std::ceil((meshBounds.maxY - meshBounds.minY) / resolution));
  if (!bucketsTried) {
    bucketsTried = true;
    try {
      buckets = std::make_unique<TriangleBuckets>(vertices, vertexCount, triangles, indexCount, meshBounds.minX,
                                                  meshBounds.minY, resolution, searchCols, searchRows);
    } catch (const std::bad_alloc&) {
      LOG_WARN("Not enough memory to sort the mesh's triangles into buckets. Searching the whole mesh for every photo");
    }
  }
  FindRenderBoundsData search(vertices, vertexCount, triangles, indexCount, meshBounds, resolution, searchCols,
                              searchRows, projection, photo.cols, photo.rows);
  if (buckets)
    search.run(*buckets);
  else
    search.run();
  std::ostringstream boundsText;
  boundsText << search.renderBounds;
  LOG_INFO("Projection Bounds");
  LOG_INFO(boundsText.str());

  if (!search.renderBounds.valid) {
    LOG_DEBUG("Image size = (0, 0)");
    LOG_WARN("Image has zero size. Skipping");
    return PhotoResult::SeesNothing;
  }
  if (!heightMap.setBounds(search.renderBounds, minZ, maxZ, resolution, nullptr)) {
    // setBounds said why (a map too large for memory among the causes).
    LOG_WARN("Image has zero size. Skipping");
    return PhotoResult::Failed;
  }
  const std::vector<unsigned> reaching =
      buckets ? trianglesReaching(heightMap, *buckets)
              : trianglesReaching(heightMap, vertices, vertexCount, triangles, indexCount);
  heightMap.renderTriangles(vertices, vertexCount, reaching.data(), reaching.size());
  const int columns = int(heightMap.nCols), rows = int(heightMap.nRows);
  LOG_DEBUG("Image size = (" << columns << ", " << rows << ")");
  if (columns == 0 || rows == 0) {
    LOG_WARN("Image has zero size. Skipping");
    return PhotoResult::SeesNothing;
  }
  LOG_DEBUG("orthoMin = " << formatFullNumber(heightMap.x0) << ", " << formatFullNumber(heightMap.y0));
  LOG_DEBUG("hm.baseX()=" << formatFullNumber(heightMap.x0) << ", hm.base.y()=" << formatFullNumber(heightMap.y0));

  RenderLineData job;
  job.projection = &projection;
  job.heightMap = &heightMap;
  job.photo = photo;
  // The group mask is checked once per photo rather than at every sample.
  if (!groupMask.empty()) {
    if (groupMask.rows == photo.rows && groupMask.cols == photo.cols && groupMask.type() == CV_8UC1)
      job.mask = groupMask;
    else
      LOG_WARN("mask image is not the same size as the image. Ignoring mask");
  }
  job.pixelSize = resolution;
  job.rowCount = size_t(rows);
  try {
    job.ortho.create(rows, columns, CV_8UC3);  // cleared by run()
  } catch (const std::exception&) {
    LOG_WARN("Not enough memory for the ortho bit of " << columns << " x " << rows << " pixels. Skipping");
    return PhotoResult::Failed;
  }
  job.run();

  LOG_INFO("Saving ortho bit: " << quotedPathForLog(tif));
  {
    // The failed write's own file and the system's reason (a full disk
    // fails the same way when the step runs again until space is freed).
    const FileWriteFailureWatch watch;
    const bool written =
        writeImageFile(tif, job.ortho) && writeOrthoSizeFile(withExtension(tif, ".size"), columns, rows) &&
        writeOrthoWorldFile(withExtension(tif, ".tfw"), heightMap.x0, heightMap.y0, resolution, offset) &&
        writeProjectionFile(tif, spatialReferenceWkt);
    if (!written) {
      LOG_ERROR("Writing ortho bit: " << quotedPathForLog(tif) << ": " << describeWriteFailure(watch, tif));
      removeOrthoBitFiles(tif);
      return PhotoResult::Failed;
    }
  }

  const BPath thumbnail = tif.parent_path() / "thumbnails" / tif.filename();
  {
    const FileWriteFailureWatch watch;
    if (!writeThumbnail(job.ortho, thumbnail))
      LOG_ERROR("Writing thumbnail image: " << quotedPathForLog(thumbnail) << ": "
                                            << describeWriteFailure(watch, thumbnail));
  }
  const BPath mask = tif.parent_path() / "mask" / tif.filename();
  {
    const FileWriteFailureWatch watch;
    if (!ensureDirectoryExists(mask.parent_path()) || !write1BitMaskImage(job.ortho, mask))
      LOG_ERROR("Writing mask image: " << quotedPathForLog(mask) << ": " << describeWriteFailure(watch, mask));
  }
  return PhotoResult::Written;
}

}  // namespace

BPath orthoBitFileName(const SceneCamera& camera) {
  return pathToFlatName(withExtension(underscoredPhotoName(camera), ".tif"));
}

namespace {

// The estimated photos of `renderType` that have no whole bit in
// `outputFolder` (isOrthoBitWhole); `photos` receives their number.
size_t photosWithoutBits(const Scene& scene, int renderType, const BPath& outputFolder, bool withSpatialReference,
                         size_t& photos) {
  size_t missing = 0;
  photos = 0;
  for (const SceneCamera& camera : scene.cameras()) {
    if (!camera.estimated || camera.imageType != renderType) continue;
    ++photos;
    if (!isOrthoBitWhole(outputFolder / orthoBitFileName(camera), withSpatialReference)) ++missing;
  }
  return missing;
}

}  // namespace

OrthoRenderingResult renderOrthos(const Scene& scene, const float* vertices, size_t vertexCount,
                                  const unsigned* triangles, size_t indexCount, const BPath& undistortedFolder,
                                  const BPath& outputFolder, double resolution, int renderType, TaskProgress* progress,
                                  const Eigen::Vector3d& offset, const std::string& spatialReferenceWkt) {
  const std::string typeName = scene.getImageType(renderType);
  const BPath marker = outputFolder / (typeName + "_done.txt");
  OrthoRenderingResult result;
  // Nothing rendered: every photo without its bit is missing.
  const auto nothingRendered = [&] {
    result.missing = photosWithoutBits(scene, renderType, outputFolder, !spatialReferenceWkt.empty(), result.photos);
    return result;
  };
  std::error_code error;
  if (std::filesystem::exists(marker, error)) {
    LOG_INFO(typeName << " orthos already done. Skipping step");
    photosWithoutBits(scene, renderType, outputFolder, !spatialReferenceWkt.empty(), result.photos);
    result.complete = true;
    return result;
  }
  if (!triangles || indexCount < 3) {
    LOG_ERROR("No triangles found. Can not render orthos");
    return nothingRendered();
  }
  if (!(resolution > 0) || !std::isfinite(resolution)) {
    LOG_ERROR("Ortho resolution is not a positive number: " << resolution);
    return nothingRendered();
  }
  if (progress) progress->setMaximum(int(scene.cameras().size()));
  if (std::string why; !ensureDirectoryExists(outputFolder, why)) {
    LOG_ERROR("Can not create folder " << quotedPathForLog(outputFolder) << ": " << why);
    return nothingRendered();
  }

  OrthoJob job{scene, vertices, vertexCount, triangles, indexCount, {}, 0, 0, resolution, offset, spatialReferenceWkt,
               {}, {}, false};
  job.meshBounds = getVertexBounds(vertices, vertices ? vertexCount : 0, job.minZ, job.maxZ);
  if (!job.meshBounds.valid) {
    LOG_INFO("Scene has no geometry. Skipping ortho rendering");
    return nothingRendered();
  }
  // The mesh is searched for each photo's footprint over a grid of pixels:
  // at a pixel size that gives more cells than an int counts, no photo
  // would find its footprint and every one would pass for seeing nothing.
  {
    const double searchCols = std::ceil((job.meshBounds.maxX - job.meshBounds.minX) / resolution);
    const double searchRows = std::ceil((job.meshBounds.maxY - job.meshBounds.minY) / resolution);
    constexpr double kMostCells = double(std::numeric_limits<int>::max());
    if (!(searchCols <= kMostCells && searchRows <= kMostCells)) {
      LOG_ERROR("The ortho pixel size " << resolution << " gives a grid of " << searchCols << " x " << searchRows
                                        << " pixels over the mesh: no ortho bit can be rendered; choose a larger one");
      return nothingRendered();
    }
  }

  std::vector<std::vector<int>> groups;
  scene.getCamerasByIntrinsicsGroup(groups);
  int handled = 0;
  size_t withBits = 0;  // photos whose bit was there or was written
  for (size_t group = 0; group < groups.size(); ++group) {
    const BPath maskPath = undistortedFolder / ("mask" + std::to_string(group) + ".png");
    LOG_INFO("Load image mask: " << quotedPathForLog(maskPath));
    const cv::Mat groupMask = readImageFile(maskPath, 0);
    // A mask that is there but can not be read is made again with the
    // photos: bits coloured without it would keep the black border that
    // undistortion leaves.
    std::error_code maskError;
    const bool maskDamaged = groupMask.empty() && std::filesystem::is_regular_file(maskPath, maskError);
    bool maskReported = false;
    // Without its mask a group is sampled whole; said at its first photo
    // rendered so, not when none is (its photos are gone as well and are
    // made again with the mask, so nothing is sampled without it).
    bool noMaskReported = !groupMask.empty() || maskDamaged;

    for (const int cameraIndex : groups[group]) {
      const SceneCamera& camera = scene.cameras()[size_t(cameraIndex)];
      if (camera.estimated && camera.imageType == renderType) {
        ++result.photos;
        const BPath source = undistortedFolder / undistortedImageName(camera.imagePath);
        const BPath tif = outputFolder / orthoBitFileName(camera);
        if (isOrthoBitWhole(tif, !spatialReferenceWkt.empty())) {
          LOG_INFO("Already done. Skipping " << quotedPathForLog(tif));
          ++withBits;
        } else {
          LOG_INFO("Rendering ortho: " << quotedPathForLog(tif));
          // What can not be read is named at INFO: the caller makes it again
          // and says so, or fails the step.
          if (maskDamaged) {
            if (!maskReported) {
              LOG_INFO("Can not read the mask " << quotedPathForLog(maskPath));
              result.unreadablePhotos.push_back(maskPath);
              maskReported = true;
            }
            ++result.missing;
            continue;
          }
          std::error_code sourceError;
          if (!std::filesystem::exists(source, sourceError) && !sourceError) {
            LOG_INFO("The undistorted photo " << quotedPathForLog(source) << " is gone");
            result.unreadablePhotos.push_back(source);
            ++result.missing;
            continue;
          }
          const cv::Mat photo = readImageFile(source, 1);
          if (photo.empty()) {
            LOG_INFO("Can not read the undistorted photo " << quotedPathForLog(source));
            result.unreadablePhotos.push_back(source);
            ++result.missing;
            continue;
          }
          if (size_t(camera.intrinsicsGroup) >= scene.intrinsicsGroups().size()) {
            LOG_WARN("No intrinsics for " << quotedPathForLog(camera.imagePath) << ". Skipping");
            ++result.missing;
            continue;
          }
          if (!noMaskReported) {
            LOG_WARN("Loading image mask: " << quotedPathForLog(maskPath) << ". Using no mask");
            noMaskReported = true;
          }
          const PhotoResult rendered = job.renderPhoto(size_t(cameraIndex), photo, groupMask, tif);
          if (rendered == PhotoResult::Failed) ++result.missing;
          if (rendered != PhotoResult::Written) continue;
          ++withBits;
        }
      }
      if (progress) {
        progress->setProgress(handled);
        if (progress->isCanceled()) {
          // The photos not reached yet are missing too.
          size_t photos = 0;
          result.missing = photosWithoutBits(scene, renderType, outputFolder, !spatialReferenceWkt.empty(), photos);
          result.photos = photos;
          return result;
        }
      }
      ++handled;
    }
  }
  // A rendering with photos and no bit at all would give no tile: it has
  // not succeeded, whatever each photo saw.
  if (result.missing == 0 && result.photos > 0 && withBits == 0) {
    LOG_ERROR("No ortho bit was rendered: none of the " << result.photos << " " << typeName
                                                        << " photos sees the mesh; make the mesh again from the "
                                                           "dense point cloud or check the ortho pixel size");
    return result;
  }
  if (result.missing == 0) {
    const FileWriteFailureWatch watch;
    if (createEmptyFile(marker))
      result.complete = true;
    else
      LOG_ERROR("Can not write " << quotedPathForLog(marker) << writeFailureReason(watch, marker));
  }
  return result;
}

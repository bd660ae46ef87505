/*
 * Produces the feature list of one photo from the first usable source: this program's cache beside
 * the key path, then an external key file, and otherwise a fresh detection whose result is cached.
 * Detection reads the photo under one process-wide lock and converts it to grey in [0, 1], with
 * optional tone mapping. It runs the SIFT detector, keeps keypoints within the scale bounds, and
 * spreads them over a 6 x 5 grid, keeping the strongest in each cell. Each keypoint becomes an
 * ImageFeature with its colour and an 8-bit descriptor; the options come from the configuration's
 * features section.
 */
#include "features/PhotoFeatures.h"

#include "camera/ImageFile.h"
#include "camera/ToneMapping.h"
#include "core/Configuration.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "features/FeatureFile.h"
#include "features/SiftDetector.h"
#include "features/SiftKeyText.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <system_error>

namespace {

constexpr int kToneMapRadius = 63;

}  // namespace

std::mutex& photoReadMutex() {
  // A function-local static is built once, even when several threads call, and it serialises every
  // photo read through readPhotoForFeatures.
  static std::mutex mutex;
  return mutex;
}

BPath featureCachePath(const BPath& keyPath) {
  BPath cache = keyPath;
  // The suffix is appended to the whole name: "a.key" gives "a.key.MivuFeatures".
  cache += ".MivuFeatures";
  return cache;
}

PhotoFeatureOptions photoFeatureOptions(const Configuration& configuration) {
  const Configuration::Features& section = configuration.features;
  PhotoFeatureOptions options;
  options.featurePeakThreshold = section.featurePeakThreshold;
  // Stored sign-extended: a negative count reads back negative, giving empty lists.
  options.maxFeaturePoints = static_cast<int64_t>(section.max_num_feature_points);
  options.toneMap = section.do_tonemapping;
  options.minFeatureScale = section.minFeatureScale;
  options.maxFeatureScale = section.maxFeatureScale;
  return options;
}

void detectPhotoFeaturesTask(ImageFeatureInfo& info) {
  // Without a configuration, the default options apply.
  const PhotoFeatureOptions options =
      info.options ? photoFeatureOptions(*info.options) : PhotoFeatureOptions();
  // The result replaces info.features, and is null for a failed photo.
  info.features = computeImageFeatures(info.photoPath, info.keyPath, info.width, info.height, options);
}

ImageFeaturesPtr computeImageFeatures(const BPath& photoPath, const BPath& keyPath, int frameWidth,
                                      int frameHeight, const PhotoFeatureOptions& options) {
  const BPath cache = featureCachePath(keyPath);
  if (pathExists(cache)) {
    LOG_INFO("Loading feature cache file: " << quotedPathForLog(cache));
    bool ok = false;
    ImageFeaturesPtr features = loadFeatureFile(cache, &ok);
    // Only a cache that loaded and holds at least one feature is used.
    if (ok && features && !features->empty()) return features;
    // The reader logged why, or the cache holds no feature (left by a run
    // with options that found none): the next source takes over, and a
    // detection replaces the cache that cannot be trusted.
    if (ok) LOG_INFO("The feature cache file holds no feature: " << quotedPathForLog(cache));
  }
  if (pathExists(keyPath)) {
    LOG_INFO("Loading feature cache file: " << quotedPathForLog(keyPath));
    ImageFeaturesPtr keys = loadExternalSiftKeys(keyPath);
    // A non-empty external key list is used as it is, and no cache is written for it.
    if (!keys->empty()) return keys;
    // The keys come from another program and stand in for a detection: they
    // are not replaced behind the user's back, nor is the photo matched
    // without features.
    LOG_ERROR("The key file " << quotedPathForLog(keyPath) << " gives no feature for " << quotedPathForLog(photoPath)
                              << ": mend it, or remove it so that the features of the photo are detected");
    // Null marks the photo as failed, unlike an empty list.
    return nullptr;
  }

  LOG_INFO("Calculating feature points for image: " << quotedPathForLog(photoPath));
  ImageFeaturesPtr features = detectImageFeatures(photoPath, frameWidth, frameHeight, options);
  if (features && features->empty()) {
    // No cache, so that a later run detects again rather than trusting it.
    LOG_WARN("No feature found in image: " << quotedPathForLog(photoPath));
    std::error_code error;
    // Errors from the check and from the removal go into error and are not reported.
    if (std::filesystem::is_regular_file(cache, error)) std::filesystem::remove(cache, error);
  } else if (features) {
    LOG_INFO("Saving feature cache file: " << quotedPathForLog(cache));
    if (!saveFeatureFile(cache, *features))
      LOG_WARN("cannot save feature cache file: " << quotedPathForLog(cache));
  }
  return features;
}

cv::Mat readPhotoForFeatures(const BPath& photoPath) {
  std::lock_guard<std::mutex> lock(photoReadMutex());
  return readImageFile(photoPath, 1);
}

bool loadImageForFeatures(const cv::Mat& colour, SiftDetector& detector, bool toneMap,
                          SiftImage& image) {
  // An empty image is refused; the caller logs it as an opening failure.
  if (colour.empty()) return false;
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  if (toneMap) toneMapImage(grey, kToneMapRadius);
  image = detector.newImage(grey.rows, grey.cols);
  for (int r = 0; r < grey.rows; ++r) {
    const uint8_t* in = grey.ptr<uint8_t>(r);
    float* out = image.row(r);
    // Bytes are scaled to [0, 1]: 255 becomes 1.0 and 51 becomes 0.2.
    for (int c = 0; c < grey.cols; ++c) out[c] = float(in[c]) / 255.0f;
  }
  return true;
}

void selectFeaturesOnGrid(std::vector<const KeypointRecord*>& candidates, int64_t maxFeatures,
                          float frameWidth, float frameHeight, int gridColumns, int gridRows) {
  // Counts below 1 become 1, so there is always at least one cell.
  gridColumns = std::max(gridColumns, 1);
  gridRows = std::max(gridRows, 1);
  const int cells = gridColumns * gridRows;
  // For 1000 features over 30 cells the quota is ceil(33.3) = 34 per cell, so up to 1020 may be
  // kept.
  const int64_t quota = static_cast<int64_t>(std::ceil(double(maxFeatures) / double(cells)));

  // Cell of a coordinate: integer part of coordinate / size x count, clamped;
  // a non-number (a frame of size 0) lands in cell 0.
  auto cellOf = [](float coordinate, float size, int count) {
    const float scaled = coordinate / size * float(count);
    // The negated test also catches NaN, negative and zero coordinates.
    if (!(scaled > 0.0f)) return 0;
    // Positions at or past the frame's edge go to the last cell.
    if (scaled >= float(count)) return count - 1;
    return static_cast<int>(scaled);
  };
  std::vector<std::vector<const KeypointRecord*>> perCell(cells);
  for (const KeypointRecord* key : candidates) {
    const int column = cellOf(key->imageCol, frameWidth, gridColumns);
    const int row = cellOf(key->imageRow, frameHeight, gridRows);
    perCell[size_t(row * gridColumns + column)].push_back(key);
  }
  candidates.clear();
  for (std::vector<const KeypointRecord*>& cell : perCell) {
    // The strongest detection comes first by absolute peak value; ties keep no defined order.
    std::sort(cell.begin(), cell.end(), [](const KeypointRecord* a, const KeypointRecord* b) {
      return std::fabs(a->peakValue) > std::fabs(b->peakValue);
    });
    const size_t kept = quota <= 0 ? 0 : std::min<size_t>(cell.size(), size_t(quota));
    // Cells are emitted row by row, so the list is ordered by cell and, within a cell, by
    // strength.
    candidates.insert(candidates.end(), cell.begin(), cell.begin() + std::ptrdiff_t(kept));
  }
}

ImageFeature featureFromKeypoint(const KeypointRecord& key, const cv::Mat& colour, bool& hadNan) {
  ImageFeature feature;
  feature.x = key.imageCol;
  feature.y = key.imageRow;
  feature.scale = key.sigma;
  feature.orientation = key.angle;
  // A peak of 0.02 gives a contrast of 0.5.
  feature.contrast = std::fabs(key.peakValue) / 0.04f;
  if (!colour.empty()) {
    // The position is rounded to the nearest pixel and clamped: column 10.6 reads pixel 11, and
    // -0.7 reads pixel 0.
    const int row = std::clamp(int(std::floor(key.imageRow + 0.5f)), 0, colour.rows - 1);
    const int col = std::clamp(int(std::floor(key.imageCol + 0.5f)), 0, colour.cols - 1);
    // The channels are stored reversed, into the red, green, blue order of color.
    const cv::Vec3b& pixel = colour.at<cv::Vec3b>(row, col);  // blue, green, red
    feature.color[0] = pixel[2];
    feature.color[1] = pixel[1];
    feature.color[2] = pixel[0];
  }
  feature.descriptor.resize(128);
  for (int k = 0; k < 128; ++k) {
    const float value = key.descriptorValues[k];
    // A NaN becomes 0 and is reported once per photo by the caller.
    if (std::isnan(value)) {
      hadNan = true;
      feature.descriptor[k] = 0;
      continue;
    }
    const float scaled = 512.0f * value;
    // The value is scaled by 512, then clamped to [0, 255]: 0.3 gives 153, 0.5 and above give 255,
    // and negatives give 0.
    feature.descriptor[k] = scaled >= 255.0f ? 255 : uint8_t(std::max(0, int(scaled)));
  }
  return feature;
}

namespace {

ImageFeaturesPtr detectWith(SiftDetector& detector, const BPath& photoPath, int frameWidth, int frameHeight,
                            const PhotoFeatureOptions& options) {
  // The colour image is kept for the feature colours after the grey copy is built.
  const cv::Mat colour = readPhotoForFeatures(photoPath);
  SiftImage image;
  if (!loadImageForFeatures(colour, detector, options.toneMap, image)) {
    LOG_ERROR("opening " << quotedPathForLog(photoPath));
    return nullptr;
  }
  // A frame of size 0 (a batch whose first photo has no size) would put every
  // keypoint into one cell: use the photo's own size instead.
  if (frameWidth <= 0 || frameHeight <= 0) {
    frameWidth = colour.cols;
    frameHeight = colour.rows;
  }

  KeypointRecord* keypoints = detector.detect(image);
  auto features = std::make_shared<ImageFeatures>();
  // A limit below 1 keeps no keypoint, giving an empty list rather than a null one.
  if (options.maxFeaturePoints >= 1) {
    std::vector<const KeypointRecord*> candidates;
    // Both scale bounds are exclusive.
    for (const KeypointRecord* key = keypoints; key; key = key->link)
      if (key->sigma > options.minFeatureScale && key->sigma < options.maxFeatureScale)
        candidates.push_back(key);
    selectFeaturesOnGrid(candidates, options.maxFeaturePoints, float(frameWidth),
                         float(frameHeight), 6, 5);
    features->reserve(candidates.size());
    bool hadNan = false;
    for (const KeypointRecord* key : candidates)
      features->push_back(featureFromKeypoint(*key, colour, hadNan));
    if (hadNan) LOG_WARN("Some feature descriptors have NAN values: " << quotedPathForLog(photoPath));
  }
  // The records go back to the detector's pool only after their data was copied into features.
  detector.releaseKeypoints(keypoints);
  return features;
}

}  // namespace

ImageFeaturesPtr detectImageFeatures(const BPath& photoPath, int frameWidth, int frameHeight,
                                     const PhotoFeatureOptions& options) {
  SiftDetector detector;
  detector.setPeakThresholdFactor(options.featurePeakThreshold);
  ImageFeaturesPtr features;
  try {
    features = detectWith(detector, photoPath, frameWidth, frameHeight, options);
  } catch (const std::bad_alloc&) {
    // Detection holds some 60 bytes per pixel: a photo too large for the
    // memory left fails alone, the other photos go on.
    LOG_ERROR("Not enough memory to detect the features of " << quotedPathForLog(photoPath));
  } catch (const cv::Exception& e) {
    LOG_ERROR("Can not detect the features of " << quotedPathForLog(photoPath) << ": " << e.what());
  }
  // Cleanup runs after success and after either caught failure; both caught failures return null.
  detector.cleanup();
  return features;
}

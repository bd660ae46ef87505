#pragma once
// The per-photo feature step: one pool task per photo produces the photo's
// feature list from the first available source:
//   1. its feature cache file from an earlier run ("<key path>.MivuFeatures"),
//   2. a key text file of an external SIFT program (the key path itself),
//   3. detection with our SIFT detector, then the cache file is written.
// Detection reads the photo (one photo at a time, under a program-wide lock),
// optionally tone-maps it, keeps keypoints of scale strictly inside
// (minFeatureScale, maxFeatureScale), spreads them over a 6 x 5 grid of the
// frame with ceil(N / 30) per cell (strongest |peak| first) and turns them into
// ImageFeature records with colour and byte descriptors.

#include "core/BPath.h"
#include "features/ImageFeature.h"
#include "features/KeypointRecord.h"
#include "features/SiftImage.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <mutex>
#include <vector>

class Configuration;
class SiftDetector;

// The options of section "feature" that the step reads.
struct PhotoFeatureOptions {
  float featurePeakThreshold = 1.0f;   // the detector's peak threshold factor
  int64_t maxFeaturePoints = 8000;     // N, the selection target; below 1: empty lists
  bool toneMap = false;                // tone-map the grey image (radius 63) first
  float minFeatureScale = 1.0f;        // kept scales are strictly above ...
  float maxFeatureScale = 25.0f;       // ... and strictly below these
};

// The step's options from section "feature" of a batch's configuration
// ("featurePeakThreshold", "max_num_feature_points", "do_tonemapping",
// "minFeatureScale", "maxFeatureScale").
PhotoFeatureOptions photoFeatureOptions(const Configuration& configuration);

// The task record of one photo.
struct ImageFeatureInfo {
  BPath photoPath;
  BPath keyPath;                // features folder / flattened photo path + ".txt"
  ImageFeaturesPtr features;    // the result; null until run, and for a failed photo
  int width = 0;                // frame of the selection grid: the batch's first photo
  int height = 0;               // (0 x 0: each photo's own size)
  const Configuration* options = nullptr;  // the batch's options, read only; null: defaults
};

// The pool task: features = computeImageFeatures(...) with the record's
// paths, frame and options.
void detectPhotoFeaturesTask(ImageFeatureInfo& info);

// The key path with ".MivuFeatures" appended to the whole name.
BPath featureCachePath(const BPath& keyPath);

// Cache, else key text (no cache written), else detection and a new cache.
// A cache that cannot be read (missing bytes, bad tag or version) is logged by
// its reader and counts as absent: the key text file is read when there is
// one, else the photo is detected again and the cache rewritten. A cache of
// 0 features counts as absent too (INFO "The feature cache file holds no
// feature: <cache>"), and a detection that finds none writes no cache (WARN
// "No feature found in image: <photo>", an older cache removed), so that no
// empty result outlives the options that gave it. A key text file that
// gives no feature (refused by its reader, or empty) fails the photo: ERROR
// "The key file <key path> gives no feature for <photo>: mend it, or remove
// it so that the features of the photo are detected", null, no detection.
// Null also when detection could not read the photo.
ImageFeaturesPtr computeImageFeatures(const BPath& photoPath, const BPath& keyPath, int frameWidth,
                                      int frameHeight, const PhotoFeatureOptions& options);

// Detection alone. Null, with ERROR "opening <photo>", when the photo cannot
// be read or decoded, and with ERROR "Not enough memory to detect the
// features of <photo>" when its working images cannot be allocated; WARN
// "Some feature descriptors have NAN values: <photo>" when a keypoint on a
// flat patch had no gradient (its bytes are 0).
ImageFeaturesPtr detectImageFeatures(const BPath& photoPath, int frameWidth, int frameHeight,
                                     const PhotoFeatureOptions& options);

// The photo decoded as 8-bit blue-green-red, under photoReadMutex() (held
// only while reading and decoding). Empty when unreadable.
cv::Mat readPhotoForFeatures(const BPath& photoPath);
std::mutex& photoReadMutex();

// The detector's input: the colour image in grey (optionally tone-mapped),
// scaled to 0..1 in an image of `detector`. False for an empty image.
bool loadImageForFeatures(const cv::Mat& colour, SiftDetector& detector, bool toneMap,
                          SiftImage& image);

// Replaces `candidates` by at most ceil(N / cells) per cell of a
// gridColumns x gridRows grid over the frame, cell by cell in row-major
// order, strongest |peakValue| first within a cell. Keypoints outside the
// frame fall into the border cells.
void selectFeaturesOnGrid(std::vector<const KeypointRecord*>& candidates, int64_t maxFeatures,
                          float frameWidth, float frameHeight, int gridColumns = 6, int gridRows = 5);

// The record of one selected keypoint: position, scale, orientation,
// contrast |peak| / 0.04, the colour of the nearest pixel of `colour` and the
// descriptor as bytes min(512 v, 255). Sets `hadNan` when a value was a non-number.
ImageFeature featureFromKeypoint(const KeypointRecord& key, const cv::Mat& colour, bool& hadNan);

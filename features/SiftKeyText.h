#pragma once
// Key text files of an external SIFT program: tokens N (keypoints) and L
// (descriptor length), then per keypoint row, column, scale, orientation
// (radians) and L integers, one per descriptor byte (their low 8 bits).
// Features read from it have colour 0, 0, 0 and contrast 1.0.

#include "core/BPath.h"
#include "core/BufferedFileReader.h"
#include "features/ImageFeature.h"

// Never null: empty when the file does not open or is refused (negative
// counts, counts the file's bytes cannot hold, missing tokens: ERROR
// "Loading feature file: <path>"). Writes "numFeatures = N" to the log at INFO.
ImageFeaturesPtr loadExternalSiftKeys(const BPath& path);

// The body of loadExternalSiftKeys over an open reader; false when refused,
// leaving `features` empty.
bool readSiftKeyText(BufferedFileReader& reader, ImageFeatures& features);

// One keypoint with a descriptor of `descriptorLength` bytes; false when a
// token is missing.
bool readImageFeatureText(BufferedFileReader& reader, ImageFeature& feature, int descriptorLength);

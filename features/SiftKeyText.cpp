/*
 * Reads keypoint text files into ImageFeatures. loadExternalSiftKeys opens the file and hands the
 * reader to readSiftKeyText. That function reads the two counts, bounds the keypoint count by the
 * bytes left, then calls readImageFeatureText once per keypoint. A refusal or an exception logs an
 * error and leaves the returned features empty.
 */
#include "features/SiftKeyText.h"

#include "core/Log.h"
#include "core/LogPath.h"
#include "features/TextTokens.h"

bool readImageFeatureText(BufferedFileReader& reader, ImageFeature& feature, int descriptorLength) {
  // Sized first, so each record's loop below reads exactly descriptorLength integers.
  feature.descriptor.resize(size_t(descriptorLength));
  if (!textTokens::readDouble(reader, feature.y) || !textTokens::readDouble(reader, feature.x) ||
      !textTokens::readFloat(reader, feature.scale) ||
      !textTokens::readFloat(reader, feature.orientation))
    return false;
  for (uint8_t& byte : feature.descriptor) {
    int value = 0;
    if (!textTokens::readInt(reader, value)) return false;
    // Only the low byte is kept, so 300 is stored as 44 and -1 as 255.
    byte = static_cast<uint8_t>(value);  // the low 8 bits
  }
  return true;
}

bool readSiftKeyText(BufferedFileReader& reader, ImageFeatures& features) {
  features.clear();
  int count = 0;
  int descriptorLength = 0;
  // The counts are bounded before resize, so a huge count cannot force a large allocation. With L
  // = 128, each record needs 132 tokens and so at least 264 bytes; a count above (bytesLeft + 1) /
  // 264 is refused.
  if (!textTokens::readInt(reader, count) || !textTokens::readInt(reader, descriptorLength) ||
      count < 0 || descriptorLength < 0 ||
      uint64_t(count) > textTokens::maxRecords(reader, 4 + uint64_t(descriptorLength)))
    return false;
  LOG_INFO("numFeatures = " << count);
  features.resize(size_t(count));
  for (ImageFeature& feature : features) {
    if (!readImageFeatureText(reader, feature, descriptorLength)) {
      features.clear();
      return false;
    }
  }
  return true;
}

ImageFeaturesPtr loadExternalSiftKeys(const BPath& path) {
  auto features = std::make_shared<ImageFeatures>();
  BufferedFileReader reader(path);
  if (!reader.isOpen()) return features;
  // Exceptions thrown while reading, such as std::bad_alloc from a resize, end the same way as a
  // refused file.
  try {
    if (!readSiftKeyText(reader, *features)) {
      LOG_ERROR("Loading feature file: " << quotedPathForLog(path));
      features->clear();
    }
  } catch (const std::exception&) {
    LOG_ERROR("Loading feature file: " << quotedPathForLog(path));
    features->clear();
  }
  return features;
}

/*
 * Saves and loads the feature summary: per photo, each feature's position, scale and orientation,
 * and in the binary form its colour and contrast, without descriptors. Both loaders build the new
 * lists in a local vector and move it into `lists` only once every record has been read, so a
 * refused file leaves the caller's lists unchanged. Refusals pass through refuseSummary, which
 * either logs or hands the reason to the caller; a file that cannot be opened returns false with
 * neither. Unlike the feature cache, binary positions are floats and the contrast follows the
 * colour.
 */
#include "features/FeatureSummary.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "features/TextTokens.h"

#include <new>

namespace {

constexpr char kSummaryTag[] = "MSUM";
constexpr int kSummaryVersion = 3;

uint64_t recordBytes(int version) {
  // Version 3 holds x, y, scale and orientation as 4-byte floats (16), three colour bytes (19) and
  // the contrast float (23); version 2 lacks the contrast, earlier versions the colour too.
  if (version >= 3) return 23;
  if (version == 2) return 19;
  return 16;
}

template <class T>
bool readSummaryValue(BufferedFileReader& reader, T& value) {
  return reader.read(&value, sizeof(T)) == sizeof(T);
}

// A refused file: logged, or its reason handed to the caller.
bool refuseSummary(const BPath& path, std::string* why, const char* reason) {
  // With `why` given nothing is logged, so a caller that recovers another way can report the
  // reason itself.
  if (why)
    *why = reason;
  else
    LOG_ERROR("Bad summary file: " << quotedPathForLog(path));
  return false;
}

void warnResize(size_t from, uint64_t to) {
  LOG_WARN("Resizing image feature list from " << from << " to " << to);
}

}  // namespace

bool saveFeatureSummary(const std::vector<ImageFeaturesPtr>& lists, const BPath& path) {
  LOG_INFO("Saving Feature Summary: " << quotedPathForLog(path));
  BufferedFileWriter writer(path, std::ios_base::out);
  if (writer.hasError()) {
    writer.close();
    return false;
  }
  writer.writeHeader(kSummaryTag, kSummaryVersion);
  const uint32_t photoCount = static_cast<uint32_t>(lists.size());
  writer.write(&photoCount, 4);
  for (const ImageFeaturesPtr& list : lists) {
    // A null list is written as zero features and therefore reads back as an empty list, not as
    // null.
    const uint32_t count = list ? static_cast<uint32_t>(list->size()) : 0u;
    writer.write(&count, 4);
    if (!list) continue;
    for (const ImageFeature& feature : *list) {
      // Positions are narrowed from double to float, so a save and load can lose precision.
      const float x = static_cast<float>(feature.x);
      const float y = static_cast<float>(feature.y);
      writer.write(&x, 4);
      writer.write(&y, 4);
      writer.write(&feature.scale, 4);
      writer.write(&feature.orientation, 4);
      writer.write(feature.color, 3);
      writer.write(&feature.contrast, 4);
    }
  }
  return writer.close();
}

bool loadBinaryFeatureSummary(std::vector<ImageFeaturesPtr>& lists, const BPath& path, std::string* why) try {
  LOG_INFO("Load Feature Summary: " << quotedPathForLog(path));
  BufferedFileReader reader(path);
  if (!reader.isOpen()) return false;
  auto refuse = [&](const char* reason = "cut short") { return refuseSummary(path, why, reason); };
  const int version = reader.readHeader(kSummaryTag);
  if (version < 0 || version > kSummaryVersion) return refuse("not a feature summary");

  uint32_t photoCount = 0;
  if (!readSummaryValue(reader, photoCount)) return refuse();
  // Every photo needs at least its 4-byte count, so a photo count above a quarter of the remaining
  // bytes cannot fit and is refused before the vector is allocated.
  if (uint64_t(photoCount) * 4 > reader.bytesLeft()) return refuse();
  // A differing count is only warned about; on success `lists` takes the file's size.
  if (photoCount != lists.size()) warnResize(lists.size(), photoCount);

  const uint64_t bytesPerRecord = recordBytes(version);
  std::vector<ImageFeaturesPtr> loaded(photoCount);
  try {
    for (ImageFeaturesPtr& list : loaded) {
      uint32_t count = 0;
      if (!readSummaryValue(reader, count)) return refuse();
      // Bounds the allocation below by the bytes the records need: version 3 with 1000 features
      // needs 23000 bytes left.
      if (uint64_t(count) * bytesPerRecord > reader.bytesLeft()) return refuse();
      list = std::make_shared<ImageFeatures>(count);
      for (ImageFeature& feature : *list) {
        float x = 0;
        float y = 0;
        bool complete = readSummaryValue(reader, x) && readSummaryValue(reader, y) &&
                        readSummaryValue(reader, feature.scale) && readSummaryValue(reader, feature.orientation);
        if (version >= 2) complete = complete && reader.read(feature.color, 3) == 3;
        if (version >= 3) complete = complete && readSummaryValue(reader, feature.contrast);
        if (!complete) return refuse();
        // Position fields are assigned only after the record was read in full.
        feature.x = x;
        feature.y = y;
      }
    }
  } catch (const std::exception&) {
    // Any exception inside the loop, including a failed allocation of one photo's list, is
    // reported as "cut short".
    return refuse();
  }
  lists = std::move(loaded);
  return true;
} catch (const std::bad_alloc&) {
  // Reached for an allocation failure outside the inner try, such as the vector of photoCount list
  // pointers.
  if (why) return refuseSummary(path, why, "not enough memory to read it");
  logNotEnoughMemoryToRead(path);
  return false;
}

bool loadFeatureSummary(std::vector<ImageFeaturesPtr>& lists, const BPath& path, std::string* why) try {
  LOG_INFO("loadFeatureSummary");
  BufferedFileReader reader(path);
  if (!reader.isOpen()) return false;
  auto refuse = [&]() { return refuseSummary(path, why, "damaged or cut short"); };
  // Each text record holds x, y, scale and orientation only; colour and contrast are not read and
  // keep the values ImageFeature is constructed with.
  constexpr uint64_t kTokensPerRecord = 4;
  int photoCount = 0;
  // A negative count, or one above textTokens::maxRecords for one token per photo, is refused
  // before the vector of lists is allocated.
  if (!textTokens::readInt(reader, photoCount) || photoCount < 0 ||
      uint64_t(photoCount) > textTokens::maxRecords(reader, 1))
    return refuse();
  if (size_t(photoCount) != lists.size()) warnResize(lists.size(), uint64_t(photoCount));

  std::vector<ImageFeaturesPtr> loaded(photoCount);
  try {
    for (ImageFeaturesPtr& list : loaded) {
      int count = 0;
      if (!textTokens::readInt(reader, count) || count < 0 ||
          uint64_t(count) > textTokens::maxRecords(reader, kTokensPerRecord))
        return refuse();
      list = std::make_shared<ImageFeatures>(count);
      for (ImageFeature& feature : *list) {
        if (!textTokens::readDouble(reader, feature.x) || !textTokens::readDouble(reader, feature.y) ||
            !textTokens::readFloat(reader, feature.scale) ||
            !textTokens::readFloat(reader, feature.orientation))
          return refuse();
      }
    }
  } catch (const std::exception&) {
    return refuse();
  }
  lists = std::move(loaded);
  return true;
} catch (const std::bad_alloc&) {
  if (why) return refuseSummary(path, why, "not enough memory to read it");
  logNotEnoughMemoryToRead(path);
  return false;
}

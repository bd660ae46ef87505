/*
 * Writes and reads the per-photo feature cache. saveFeatureFile streams a version 3 header, the
 * feature count, one shared descriptor length and then fixed-layout records through
 * BufferedFileWriter. loadFeatureFile takes the version from the header and uses it to decide
 * which fields each record carries, filling defaults for what older records lack. The field order
 * y, x, scale, orientation, contrast, colour, descriptor must stay in step between the writer, the
 * reader and fixedRecordBytes.
 */
#include "features/FeatureFile.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <algorithm>

namespace {

constexpr char kTag[] = "FEAT";
constexpr int kVersion = 3;

// Bytes of one record of `version` before its descriptor.
uint64_t fixedRecordBytes(int version) {
  // Version 3 holds two 8-byte doubles, three 4-byte floats and three colour bytes, 31 in all;
  // version 2 drops the contrast (27), earlier versions also the colour (24).
  if (version >= 3) return 31;
  if (version == 2) return 27;
  return 24;
}

template <class T>
bool readValue(BufferedFileReader& reader, T& value) {
  // Copies sizeof(T) raw bytes into the value; a short count means the file ended inside the
  // value.
  return reader.read(&value, sizeof(T)) == sizeof(T);
}

}  // namespace

bool saveFeatureFile(const BPath& path, const ImageFeatures& features) {
  BufferedFileWriter writer(path, std::ios_base::out);
  if (writer.hasError()) {
    writer.close();
    return false;
  }
  writer.writeHeader(kTag, kVersion);
  const uint32_t count = static_cast<uint32_t>(features.size());
  const uint32_t descriptorLength =
      features.empty() ? 0u : static_cast<uint32_t>(features.front().descriptor.size());
  writer.write(&count, 4);
  writer.write(&descriptorLength, 4);
  std::vector<uint8_t> descriptor(descriptorLength);
  for (const ImageFeature& feature : features) {
    writer.write(&feature.y, 8);
    writer.write(&feature.x, 8);
    writer.write(&feature.scale, 4);
    writer.write(&feature.orientation, 4);
    writer.write(&feature.contrast, 4);
    writer.write(feature.color, 3);
    // Every record holds L bytes, whatever its own descriptor's length.
    std::fill(descriptor.begin(), descriptor.end(), 0);
    std::copy_n(feature.descriptor.begin(), std::min<size_t>(descriptorLength, feature.descriptor.size()),
                descriptor.begin());  // not memcpy: an empty descriptor's data() may be null
    writer.write(descriptor.data(), descriptorLength);
  }
  return writer.close();
}

ImageFeaturesPtr loadFeatureFile(const BPath& path, bool* ok) {
  auto features = std::make_shared<ImageFeatures>();
  if (ok) *ok = false;
  BufferedFileReader reader(path);
  if (!reader.isOpen()) {
    LOG_ERROR("Opening feature file: " << quotedPathForLog(path));
    return features;
  }
  const int version = reader.readHeader(kTag);
  // A negative result from readHeader and any version above kVersion are both refused here, before
  // any count is read.
  if (version < 0 || version > kVersion) {
    LOG_ERROR("Can open feature file from newer version: " << quotedPathForLog(path));
    return features;
  }

  auto refuse = [&]() {
    LOG_ERROR("Loading feature file: " << quotedPathForLog(path));
    features->clear();
    return features;
  };
  uint32_t count = 0;
  uint32_t descriptorLength = 0;
  if (!readValue(reader, count) || !readValue(reader, descriptorLength)) return refuse();
  const uint64_t recordBytes = fixedRecordBytes(version) + descriptorLength;
  // Checked before resize, so a corrupt count cannot make the loader allocate far beyond what the
  // file could fill: with version 3 and L = 128 a record is 159 bytes, so 1000 features need
  // 159000 bytes left.
  if (uint64_t(count) * recordBytes > reader.bytesLeft()) return refuse();

  // resize and the per-feature descriptor resize can throw; the catch turns that into the same
  // refusal as a truncated file.
  try {
    features->resize(count);
    for (ImageFeature& feature : *features) {
      bool complete = readValue(reader, feature.y) && readValue(reader, feature.x) &&
                      readValue(reader, feature.scale) && readValue(reader, feature.orientation);
      if (version >= 3) {
        complete = complete && readValue(reader, feature.contrast);
      } else {
        // Files before version 3 store no contrast, so every such feature reads as 1.0.
        feature.contrast = 1.0f;
      }
      if (version >= 2) complete = complete && reader.read(feature.color, 3) == 3;
      feature.descriptor.resize(descriptorLength);
      complete = complete && reader.read(feature.descriptor.data(), descriptorLength) == descriptorLength;
      // refuse clears the list, so a partly read file never hands back some of its features.
      if (!complete) return refuse();
    }
  } catch (const std::exception&) {
    return refuse();
  }
  if (ok) *ok = true;
  return features;
}

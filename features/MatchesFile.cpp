// The matches files of FeatureMatcher (layout in FeatureMatcher.h).

#include "features/FeatureMatcher.h"

#include "core/BufferedFileReader.h"
#include "core/BufferedFileWriter.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The four-byte tag of a binary matches file; versions up to 2 are read, and 2 is written.
constexpr const char* kMatchesTag = "MMAT";
constexpr int kMatchesVersion = 2;

void logSaving(const BPath& path) { LOG_INFO("Saving matches to " << quotedPathForLog(path)); }
void logLoading(const BPath& path) { LOG_INFO("Loading matches from " << quotedPathForLog(path)); }
// A refused file: logged, or its reason handed to the caller.
bool refuse(const BPath& path, std::string* why, const std::string& reason) {
  // With why given, the reason goes to the caller and nothing is logged; without it, one ERROR
  // names the file and the reason is dropped.
  if (why)
    *why = reason;
  else
    LOG_ERROR("Can not load matches from " << quotedPathForLog(path));
  return false;
}

std::string pairCountReason(uint64_t pairCount, size_t expectedPairs) {
  return "it holds " + std::to_string(pairCount) + " pairs, not one per photo (" + std::to_string(expectedPairs) + ")";
}

const char* const kCutShort = "cut short";

bool readU32(BufferedFileReader& reader, uint32_t& value) { return reader.read(&value, 4) == 4; }

bool pairCountFits(uint64_t pairCount, size_t expectedPairs) {
  // anyPairCount accepts any count; otherwise the file must hold exactly one pair per photo.
  return expectedPairs == FeatureMatcher::anyPairCount || pairCount == expectedPairs;
}

// One whitespace-delimited token as a 32-bit signed decimal, widened to 64
// bits without sign (as the files were written); false for a missing or
// malformed token.
bool readTextIndex(BufferedFileReader& reader, size_t& value) {
  const char* token = reader.nextToken();
  // An empty token counts as missing.
  bool ok = *token != '\0';
  if (ok) {
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(token, &end, 10);
    ok = *end == '\0' && errno == 0 && number >= std::numeric_limits<int32_t>::min() &&
         number <= std::numeric_limits<int32_t>::max();
    // A negative value keeps its 32-bit pattern, so -1 becomes 4294967295.
    value = static_cast<size_t>(static_cast<uint32_t>(static_cast<int32_t>(number)));
  }
  // endToken runs on success and on failure alike, after the token text has been used.
  reader.endToken();
  return ok;
}

}  // namespace

bool FeatureMatcher::saveMatches(const BPath& path, const MatchRow& row) {
  logSaving(path);
  BufferedFileWriter writer(path);
  if (writer.hasError()) return false;
  writer.writeHeader(kMatchesTag, kMatchesVersion);
  // Layout: header, int32 pair count, then for each pair an int32 entry count and 12-byte entries
  // of feature index, distance bits and matched index.
  writer.writeInt(static_cast<int32_t>(row.size()));
  for (const PairMatches& pair : row) {
    writer.writeInt(static_cast<int32_t>(pair.size()));
    for (const auto& [feature, match] : pair) {
      // Indices are stored as their low 32 bits.
      uint32_t bytes[3] = {static_cast<uint32_t>(feature), 0, static_cast<uint32_t>(match.matched)};
      // memcpy moves the float's bit pattern into the middle word without type punning.
      std::memcpy(&bytes[1], &match.distance, 4);
      writer.write(bytes, sizeof bytes);
    }
  }
  return writer.close();
}

bool FeatureMatcher::loadMatches(const BPath& path, MatchRow& row, size_t expectedPairs, std::string* why) try {
  logLoading(path);
  BufferedFileReader reader(path);
  if (!reader.isOpen()) {
    if (why) *why = "it can not be opened";
    return false;
  }
  const int version = reader.readHeader(kMatchesTag);
  if (version < 0 || version > kMatchesVersion) return refuse(path, why, "not a matches file");
  // Version 2 entries hold feature, distance and matched (12 bytes); older ones lack the distance,
  // which then reads as 1.0.
  const uint64_t entryBytes = version == 2 ? 12 : 8;
  uint32_t pairCount = 0;
  // Each pair needs at least its 4-byte count, so 1000 pairs with fewer than 4000 bytes left are
  // refused before anything is allocated.
  if (!readU32(reader, pairCount) || uint64_t(pairCount) * 4 > reader.bytesLeft())
    return refuse(path, why, kCutShort);
  if (!pairCountFits(pairCount, expectedPairs)) return refuse(path, why, pairCountReason(pairCount, expectedPairs));
  // The row is built apart from row, so a refused or failed read leaves row unchanged.
  MatchRow loaded(pairCount);
  for (PairMatches& pair : loaded) {
    uint32_t entryCount = 0;
    // Once the entries' bytes are known to be present, the reads inside the loop need no checks.
    if (!readU32(reader, entryCount) || uint64_t(entryCount) * entryBytes > reader.bytesLeft())
      return refuse(path, why, kCutShort);
    for (uint32_t e = 0; e < entryCount; ++e) {
      uint32_t feature = 0, matched = 0;
      float distance = 1.0f;
      readU32(reader, feature);
      if (version == 2) reader.read(&distance, 4);
      readU32(reader, matched);
      // emplace keeps the first entry when a feature index repeats.
      pair.emplace(feature, FeatureMatch{distance, matched});
    }
  }
  row = std::move(loaded);
  return true;
} catch (const std::bad_alloc&) {
  // With why given, running out of memory is reported like any refused file.
  if (why) return refuse(path, why, "not enough memory to read it");
  logNotEnoughMemoryToRead(path);
  return false;
}

bool FeatureMatcher::saveMatchesText(const BPath& path, const MatchRow& row) {
  logSaving(path);
  BufferedFileWriter writer(path);
  if (writer.hasError()) return false;
  // Text form: the pair count, then for each pair its entry count and one "feature matched" line
  // per entry, with indices as their low 32 bits.
  writer << row.size() << "\n";
  for (const PairMatches& pair : row) {
    writer << pair.size() << "\n";
    for (const auto& [feature, match] : pair) {
      writer << static_cast<size_t>(static_cast<uint32_t>(feature)) << " "
             << static_cast<size_t>(static_cast<uint32_t>(match.matched)) << "\n";
    }
  }
  return writer.close();
}

bool FeatureMatcher::loadMatchesText(const BPath& path, MatchRow& row, size_t expectedPairs, std::string* why) try {
  logLoading(path);
  BufferedFileReader reader(path);
  if (!reader.isOpen()) {
    if (why) *why = "it can not be opened";
    return false;
  }
  // Every number takes at least two bytes (a digit and a separator, the
  // last one possibly only one): counts beyond that cannot be in the file.
  auto fits = [&reader](size_t numbers) { return numbers <= reader.bytesLeft() / 2 + 1; };
  const char* const damaged = "damaged or cut short";
  size_t pairCount = 0;
  // With 10 bytes left, at most 6 numbers fit, so a pair count of 7 is refused.
  if (!readTextIndex(reader, pairCount) || !fits(pairCount)) return refuse(path, why, damaged);
  if (!pairCountFits(pairCount, expectedPairs)) return refuse(path, why, pairCountReason(pairCount, expectedPairs));
  MatchRow loaded(pairCount);
  for (PairMatches& pair : loaded) {
    size_t entryCount = 0;
    // Each entry takes two numbers, so its count is doubled before the size check.
    if (!readTextIndex(reader, entryCount) || !fits(entryCount * 2)) return refuse(path, why, damaged);
    for (size_t e = 0; e < entryCount; ++e) {
      size_t feature = 0, matched = 0;
      if (!readTextIndex(reader, feature) || !readTextIndex(reader, matched)) return refuse(path, why, damaged);
      // The text form stores no distance, so 1.0 is used.
      pair.emplace(feature, FeatureMatch{1.0f, matched});
    }
  }
  row = std::move(loaded);
  return true;
} catch (const std::bad_alloc&) {
  if (why) return refuse(path, why, "not enough memory to read it");
  logNotEnoughMemoryToRead(path);
  return false;
}

/*
 * Keeps the round state beside a scene file as text blocks, each tied to the fingerprint of one
 * version of the scene file's bytes. entryText writes a block, and readEntries parses blank-line
 * separated blocks through entryOf and readUnsigned. saveSceneWithRoundState writes the scene to a
 * temporary file, fingerprints it, writes the state file and renames the scene into place.
 * sfmRoundStateOfSceneFile returns the block naming the current bytes. The two remove functions
 * drop the state file.
 */
#include "batch/SfmRoundState.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/MadeFrom.h"
#include "core/ReplacingFile.h"
#include "scene/Scene.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// One block: the state and the fingerprint of the scene bytes it goes with.
struct Entry {
  // entryOf accepts only 16 characters here and does not check that they are hex.
  std::string sceneFingerprint;
  SfmRoundState round;
};

// entryText writes these keys and entryOf looks up the same strings, so changing one changes both
// writing and reading.
constexpr const char* kScene = "scene";
constexpr const char* kBody = "body";
constexpr const char* kRoundStart = "round start cameras";
constexpr const char* kInAddition = "in camera addition";
constexpr const char* kPnp = "pnp sample generator";
constexpr const char* kRandom = "random sequence";
constexpr const char* kCheckpoints = "full bundle checkpoints";

std::string entryText(const Entry& entry) {
  std::ostringstream text;
  text << kScene << ": " << entry.sceneFingerprint << "\n";
  text << kBody << ": " << entry.round.body << "\n";
  text << kRoundStart << ": " << entry.round.roundStartCameras << "\n";
  text << kInAddition << ": " << (entry.round.inCameraAddition ? 1 : 0) << "\n";
  text << kPnp << ": " << entry.round.pnpSampleGenerator << "\n";
  text << kRandom << ": " << entry.round.randomSequence << "\n";
  text << kCheckpoints << ":";
  // A set {3, 7} gives "full bundle checkpoints: 3 7". An empty set leaves nothing after the
  // colon, which reads back as an empty set.
  for (const int value : entry.round.fullBundleCheckpoints) text << " " << value;
  text << "\n";
  return text.str();
}

// A whole unsigned number of decimal digits only, within `most`.
bool readUnsigned(const std::string& text, std::uint64_t most, std::uint64_t& value) {
  // No value above UINT64_MAX has fewer than 21 digits, so longer text is rejected before the
  // loop. Leading zeros are accepted.
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = std::uint64_t(c - '0');
    // The digit test comes first so that most - digit cannot wrap. With most 1, "1" passes, "2"
    // fails on the digit, and "10" fails because 1 > (1 - 0) / 10 = 0.
    if (digit > most || result > (most - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

std::optional<Entry> entryOf(const std::map<std::string, std::string>& values) {
  const auto valueOf = [&values](const char* key) -> const std::string* {
    const auto found = values.find(key);
    return found == values.end() ? nullptr : &found->second;
  };
  const std::string *scene = valueOf(kScene), *body = valueOf(kBody), *start = valueOf(kRoundStart),
                    *inAddition = valueOf(kInAddition), *pnp = valueOf(kPnp), *random = valueOf(kRandom),
                    *checkpoints = valueOf(kCheckpoints);
  // The count of 7 rejects any unknown key in addition to the seven required ones.
  if (!scene || !body || !start || !inAddition || !pnp || !random || !checkpoints || values.size() != 7)
    return std::nullopt;
  Entry entry;
  entry.sceneFingerprint = *scene;
  if (entry.sceneFingerprint.size() != 16) return std::nullopt;
  if (*body != "full" && *body != "minimal") return std::nullopt;
  entry.round.body = *body;
  std::uint64_t number = 0;
  // The field is 64 bits wide but is bounded to UINT32_MAX on reading.
  if (!readUnsigned(*start, UINT32_MAX, entry.round.roundStartCameras)) return std::nullopt;
  if (!readUnsigned(*inAddition, 1, number)) return std::nullopt;
  entry.round.inCameraAddition = number == 1;
  if (!readUnsigned(*pnp, UINT64_MAX, entry.round.pnpSampleGenerator)) return std::nullopt;
  if (!readUnsigned(*random, UINT32_MAX, number)) return std::nullopt;
  // The bound read above makes this narrowing lossless.
  entry.round.randomSequence = std::uint32_t(number);
  std::istringstream words(*checkpoints);
  std::string word;
  while (words >> word) {
    // Bounding to INT32_MAX keeps the int cast exact. Repeated values collapse in the set.
    if (!readUnsigned(word, INT32_MAX, number)) return std::nullopt;
    entry.round.fullBundleCheckpoints.insert(int(number));
  }
  return entry;
}

// The blocks of a state file; nothing, with `why` set, when it is no such
// file. A missing file has no block.
std::optional<std::vector<Entry>> readEntries(const BPath& file, std::string& why) {
  std::error_code error;
  // An error from exists also ends here, as a file with no blocks.
  if (!std::filesystem::exists(file, error)) return std::vector<Entry>();
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  // A state is written whole before its scene is put in place: an empty
  // file is a damaged one, not the absence of a state.
  if (in.peek() == std::ifstream::traits_type::eof() && !in.bad()) {
    why = "an empty file";
    return std::nullopt;
  }
  std::vector<Entry> entries;
  std::map<std::string, std::string> values;
  // A blank line with no values before it, such as a second blank line, ends no block. A non-empty
  // block must parse whole.
  const auto endBlock = [&]() -> bool {
    if (values.empty()) return true;
    const std::optional<Entry> entry = entryOf(values);
    values.clear();
    if (!entry) return false;
    entries.push_back(*entry);
    return true;
  };
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (endBlock()) continue;
      why = "a state without all its values";
      return std::nullopt;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      why = "a line without a value";
      return std::nullopt;
    }
    const std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    // Only one space is dropped, so a second space stays in the value and fails its check.
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (!values.emplace(key, value).second) {
      why = "\"" + key + "\" given twice";
      return std::nullopt;
    }
  }
  if (in.bad()) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  // The last block need not end with a blank line.
  if (!endBlock()) {
    why = "a state without all its values";
    return std::nullopt;
  }
  return entries;
}

}  // namespace

BPath sfmRoundStateFile(const BPath& sceneFile) {
  BPath file = sceneFile;
  file += ".round";
  return file;
}

bool saveSceneWithRoundState(Scene& scene, const BPath& sceneFile, const SfmRoundState& round) {
  const std::string temporary = reserveTemporaryName(sceneFile.string());
  if (temporary.empty()) {
    LOG_ERROR("Can not write " << quotedPathForLog(sceneFile) << ": " << std::strerror(errno));
    return false;
  }
  const auto discard = [&temporary] {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
  };
  // On failure the temporary file is removed and the scene file is left untouched.
  if (!scene.save(temporary, sceneFile)) {
    discard();
    return false;
  }
  std::string why;
  // The fingerprint is taken from the bytes read back from disk, not from the scene in memory.
  const std::string fingerprint = fingerprintOfFile(temporary, &why);
  if (fingerprint.empty()) {
    LOG_ERROR("Can not read back the scene " << quotedPathForLog(sceneFile) << " as written: " << why);
    discard();
    return false;
  }
  // The state of the scene file as it is now stays beside the new one until
  // the new scene is in place: the one naming its bytes, wherever it stands
  // in the old file (a save killed before its scene's rename put the state
  // of the scene it did not write first).
  const BPath stateFile = sfmRoundStateFile(sceneFile);
  std::string text = entryText({fingerprint, round});
  std::string ignored;
  // An unreadable old state file is overwritten with the new block alone.
  if (const std::optional<std::vector<Entry>> before = readEntries(stateFile, ignored); before && !before->empty()) {
    const std::string inPlace = fingerprintOfFile(sceneFile);
    // An empty fingerprint means no readable scene file is in place. Equal fingerprints mean the
    // new block already names those bytes.
    if (!inPlace.empty() && inPlace != fingerprint)
      for (const Entry& entry : *before)
        if (entry.sceneFingerprint == inPlace) {
          // At most one old block is kept, so the file holds at most two blocks.
          text += "\n" + entryText(entry);
          break;
        }
  }
  if (!writeTextFileLogged(stateFile, text)) {
    discard();
    return false;
  }
  // A kill before this rename leaves the old scene, which the kept old block still names.
  if (std::rename(temporary.c_str(), sceneFile.c_str()) != 0) {
    LOG_ERROR("Can not write " << quotedPathForLog(sceneFile) << ": " << std::strerror(errno));
    discard();
    return false;
  }
  return true;
}

std::optional<SfmRoundState> sfmRoundStateOfSceneFile(const BPath& sceneFile) {
  const BPath stateFile = sfmRoundStateFile(sceneFile);
  std::string why;
  const std::optional<std::vector<Entry>> entries = readEntries(stateFile, why);
  if (!entries) {
    LOG_WARN("The round state " << quotedPathForLog(stateFile) << " cannot be read (" << why
                                << "): structure from motion goes on from the saved scene as from a round's start");
    return std::nullopt;
  }
  // A missing state file or one with no blocks is not warned about.
  if (entries->empty()) return std::nullopt;
  const std::string fingerprint = fingerprintOfFile(sceneFile);
  if (fingerprint.empty()) return std::nullopt;
  // The first block naming the current bytes is returned.
  for (const Entry& entry : *entries)
    if (entry.sceneFingerprint == fingerprint) return entry.round;
  return std::nullopt;
}

void removeSfmRoundState(const BPath& sceneFile) {
  const BPath stateFile = sfmRoundStateFile(sceneFile);
  std::error_code error;
  // A missing file makes remove return false with no error, so nothing is logged.
  if (!std::filesystem::remove(stateFile, error) && error)
    LOG_WARN("Can not remove the round state " << quotedPathForLog(stateFile) << ": " << error.message()
                                               << "; it is not used for another scene");
}

void removeSfmRoundStateOfOtherBytes(const BPath& sceneFile) {
  const BPath stateFile = sfmRoundStateFile(sceneFile);
  std::error_code error;
  if (!std::filesystem::exists(stateFile, error)) return;
  // The scene's bytes before the state: a run saving inside a round writes
  // its state before it puts its scene in place, so a state read after the
  // scene names the bytes read whenever that run's state does.
  const std::string fingerprint = fingerprintOfFile(sceneFile);
  std::string ignored;
  // The state file is removed when it or the scene cannot be read, or when no block matches.
  if (const std::optional<std::vector<Entry>> entries = readEntries(stateFile, ignored); entries && !fingerprint.empty())
    for (const Entry& entry : *entries)
      if (entry.sceneFingerprint == fingerprint) return;
  removeSfmRoundState(sceneFile);
}

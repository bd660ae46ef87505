/*
 * Records which inputs an output was made from, each as a name and a fingerprint, and compares two
 * such records. Fingerprints are 64-bit FNV-1a hashes written as 16 hex digits, taken of text, of
 * a file's bytes or of a list of fingerprints. A record is stored as one "name: fingerprint" line
 * per input. readMadeFrom returns no value for an absent file and a record marked unreadable for
 * text that cannot be a record. changedInputs, describeInputs, firstNamesQuoted and
 * recordFaultText turn comparisons and faults into text.
 */
#include "core/MadeFrom.h"

#include "core/FileUtils.h"
#include "core/LogPath.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <set>
#include <system_error>

namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// Each byte is xored into the hash, then the hash is multiplied by the prime, wrapping modulo
// 2^64.
void addBytes(std::uint64_t& hash, const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= kFnvPrime;
  }
}

// The result is zero-padded to sixteen lower-case digits, so every fingerprint has the same
// length; the 17th byte holds the terminating NUL.
std::string hexOf(std::uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Its two characters are why readMadeFrom steps at + 2 to reach the fingerprint.
const char kSeparator[] = ": ";

}  // namespace

// A linear search in record order; an absent name gives empty, which the comparisons below treat
// as having no fingerprint.
std::string MadeFrom::fingerprintOf(const std::string& input) const {
  for (const auto& [name, fingerprint] : inputs)
    if (name == input) return fingerprint;
  return {};
}

// Returns a copy with kUnfinishedInput added as both name and fingerprint, and leaves this record
// unchanged.
MadeFrom MadeFrom::unfinished() const {
  MadeFrom record = *this;
  record.add(kUnfinishedInput, kUnfinishedInput);
  return record;
}

std::string fingerprintOfText(std::string_view bytes) {
  std::uint64_t hash = kFnvOffset;
  addBytes(hash, bytes.data(), bytes.size());
  return hexOf(hash);
}

// Reads in 64 KiB blocks and hashes what gcount reports, including the short last block; on an
// open or read failure it returns empty and sets why when given.
std::string fingerprintOfFile(const BPath& file, std::string* why) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (why) *why = std::generic_category().message(errno);
    return {};
  }
  std::uint64_t hash = kFnvOffset;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    addBytes(hash, buffer.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) {
    if (why) *why = "read error";
    return {};
  }
  return hexOf(hash);
}

// Each fingerprint is prefixed by its length and ended by ';', so ["ab","c"] hashes "2:ab;1:c;"
// and ["a","bc"] hashes "1:a;2:bc;", which differ.
std::string combineFingerprints(const std::vector<std::string>& fingerprints) {
  std::string all;
  for (const std::string& one : fingerprints) all += std::to_string(one.size()) + ":" + one + ";";
  return fingerprintOfText(all);
}

std::optional<MadeFrom> readMadeFrom(const BPath& file) {
  if (!entryExists(file)) return std::nullopt;
  MadeFrom unreadable;
  unreadable.unreadable = true;
  // A record is a few lines per input; a file far larger is no record.
  constexpr std::uintmax_t kMaxRecordBytes = 64u << 20;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  // An empty file counts as unreadable, and so does a file whose size cannot be read.
  if (error || size == 0 || size > kMaxRecordBytes) return unreadable;
  std::string text;
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) return unreadable;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return unreadable;
  } catch (const std::bad_alloc&) {
    return unreadable;
  }
  // Every record line ends with its line end: one without was cut short.
  if (text.empty() || text.back() != '\n') return unreadable;
  // Control bytes other than line feed, carriage return and tab, and also DEL, mark text that is
  // not a record.
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\r' && c != '\t') || byte == 0x7f) return unreadable;
  }
  MadeFrom record;
  size_t begin = 0;
  // Because the text was checked to end with a line feed, find never returns npos inside this
  // loop.
  while (begin < text.size()) {
    const size_t end = text.find('\n', begin);
    std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    // Trailing carriage returns are dropped so CRLF files read the same, and blank lines are
    // skipped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // The last ": " splits the line, so "a: b: c" gives name "a: b" and fingerprint "c"; an empty
    // name or fingerprint makes the whole record unreadable.
    const size_t at = line.rfind(kSeparator);
    if (at == std::string::npos || at == 0 || at + 2 == line.size()) return unreadable;
    record.add(line.substr(0, at), line.substr(at + 2));
  }
  return record;
}

// Writes the inputs in record order, each line with its line end, which readMadeFrom requires.
std::string madeFromText(const MadeFrom& record) {
  std::string text;
  for (const auto& [name, fingerprint] : record.inputs) text += name + kSeparator + fingerprint + "\n";
  return text;
}

bool writeMadeFrom(const BPath& file, const MadeFrom& record) { return writeTextFileLogged(file, madeFromText(record)); }

// First lists the names in now whose fingerprint differs from before, in now's order, with a name
// missing from before comparing as empty; then lists names only before has.
std::vector<std::string> changedInputs(const MadeFrom& before, const MadeFrom& now) {
  std::vector<std::string> changed;
  std::set<std::string> seen;
  for (const auto& [name, fingerprint] : now.inputs) {
    seen.insert(name);
    if (before.fingerprintOf(name) != fingerprint) changed.push_back(name);
  }
  for (const auto& [name, fingerprint] : before.inputs)
    if (!seen.count(name)) changed.push_back(name);
  return changed;
}

// ["a","b","c"] gives "a, b and c"; a single name gives itself, and no names give empty.
std::string describeInputs(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// ["a","b","c","d","e"] gives "\"a\", \"b\", \"c\" and 2 more".
std::string firstNamesQuoted(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < 3; ++i) text += (i ? ", \"" : "\"") + names[i] + "\"";
  if (names.size() > 3) text += " and " + std::to_string(names.size() - 3) + " more";
  return text;
}

// Unreadable is checked before unfinished; empty text means no fault.
std::string recordFaultText(const BPath& file, const MadeFrom& before) {
  if (before.unreadable) return "its record " + quotedPathForLog(file) + " can not be read";
  if (before.isUnfinished()) return "the run that made it was stopped before it finished";
  return {};
}

// After those faults, it reports the first later input that the old record has no fingerprint for
// and the new one has, meaning the old record was written before that input was kept.
std::string recordFaultText(const BPath& file, const MadeFrom& before, const MadeFrom& now,
                            const std::vector<std::string>& laterInputs) {
  if (std::string fault = recordFaultText(file, before); !fault.empty()) return fault;
  for (const std::string& input : laterInputs)
    if (before.fingerprintOf(input).empty() && !now.fingerprintOf(input).empty())
      return "its record " + quotedPathForLog(file) + " was made before records held the " + input;
  return {};
}

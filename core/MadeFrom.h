#pragma once
// What a product was made from: one line "<input>: <fingerprint>" per input
// (the cameras, the intrinsics, the cloud, the options...), kept in a small
// text file beside the product and written after the product itself. A later
// run compares the record with the fingerprints of today's inputs: the
// product is reused only when nothing differs. A product without a record
// (made before records were kept) is taken as it is.
//
// A product written again over an earlier one gets a record holding one
// input more, kUnfinishedInput, before it is written, and today's record
// once it is: a run killed in between leaves a record that says so, never
// a product without a record or with the record of another.
//
//   MadeFrom now;
//   now.add("cameras", camerasFingerprint(scene));
//   now.add("options", fingerprintOfText(optionsText));
//   if (const auto before = readMadeFrom(recordFile)) {
//     const std::vector<std::string> changed = changedInputs(*before, now);
//     if (!changed.empty()) ... make it again, WARN naming describeInputs(changed)
//   }
//   ... make the product ...
//   writeMadeFrom(recordFile, now);   // ERROR naming file and reason on failure
//
// Fingerprints are 16 hex digits of a 64-bit FNV-1a hash: they tell inputs
// apart, they are no protection against a crafted collision.

#include "core/BPath.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The input a record holds while its product is being written.
constexpr const char* kUnfinishedInput = "unfinished";

struct MadeFrom {
  // In the order added; an input's name is free text without line ends or ": ".
  std::vector<std::pair<std::string, std::string>> inputs;
  // Read from a file that exists but is no record (empty, cut short, not
  // text): it holds no input, so that every input counts as changed.
  bool unreadable = false;

  void add(const std::string& input, const std::string& fingerprint) { inputs.emplace_back(input, fingerprint); }
  // The fingerprint of `input`; empty when it is not recorded.
  std::string fingerprintOf(const std::string& input) const;
  // Whether the record was written before its product and its writer did
  // not get to write today's record after it (kUnfinishedInput).
  bool isUnfinished() const { return !fingerprintOf(kUnfinishedInput).empty(); }
  // The same record with kUnfinishedInput added.
  MadeFrom unfinished() const;
  bool operator==(const MadeFrom& other) const { return inputs == other.inputs; }
};

// 16 lower-case hex digits of the FNV-1a hash of the bytes.
std::string fingerprintOfText(std::string_view bytes);
// The same of a file's whole content; empty (with `why` set to the system's
// reason) when it cannot be read.
std::string fingerprintOfFile(const BPath& file, std::string* why = nullptr);
// One fingerprint of several: of the fingerprints in order, each with its length.
std::string combineFingerprints(const std::vector<std::string>& fingerprints);

// Values gathered as their exact bytes (no formatting, no locale, no
// rounding that could hide a change), then fingerprinted:
//   FingerprintBytes().add(cellSizeM).add(name).fingerprint()
class FingerprintBytes {
 public:
  FingerprintBytes& add(double value) { return addBytes(&value, sizeof value); }
  FingerprintBytes& add(int value) { return addBytes(&value, sizeof value); }
  // The text's length, then its bytes.
  FingerprintBytes& add(const std::string& text) {
    add(static_cast<int>(text.size()));
    return addBytes(text.data(), text.size());
  }
  // The bytes of a label, without its length.
  FingerprintBytes& addLabel(std::string_view label) { return addBytes(label.data(), label.size()); }
  std::string fingerprint() const { return fingerprintOfText(bytes_); }

 private:
  FingerprintBytes& addBytes(const void* bytes, size_t count) {
    bytes_.append(static_cast<const char*>(bytes), count);
    return *this;
  }
  std::string bytes_;
};

// The record in `file`. Nothing when there is no such file (a product of an
// older run); a file that exists but cannot be read, is empty, holds a byte
// no record holds (a control character), a line of another form or a last
// line without its line end (cut short) is read as an empty record marked
// `unreadable`, so that every input counts as changed.
std::optional<MadeFrom> readMadeFrom(const BPath& file);
// The record as its file holds it: one "<input>: <fingerprint>" line each.
std::string madeFromText(const MadeFrom& record);
// Writes the record through a temporary file and a rename. False after one
// ERROR "Can not write \"<file>\": <reason>".
bool writeMadeFrom(const BPath& file, const MadeFrom& record);

// The names of the inputs whose fingerprint differs between the two records,
// or that only one of them holds, in the order of `now` and then of `before`.
std::vector<std::string> changedInputs(const MadeFrom& before, const MadeFrom& now);
// The names joined for a log line: "cameras", "cameras and options",
// "cameras, offset and options".
std::string describeInputs(const std::vector<std::string>& names);
// Up to three names, quoted, and how many more, for a log line: "\"a.png\"",
// "\"a.png\", \"b.png\", \"c.png\" and 15 more".
std::string firstNamesQuoted(const std::vector<std::string>& names);
// Why a record tells nothing of today's inputs, for a log line naming its
// product: "its record \"<file>\" can not be read" (unreadable), "the run
// that made it was stopped before it finished" (unfinished); empty when it
// names inputs, which the caller compares and names in its own words.
std::string recordFaultText(const BPath& file, const MadeFrom& before);
// The same, and for a record of a form older than today's: one that lacks
// an input of `laterInputs` (inputs records came to hold later) that `now`
// holds says nothing of it: "its record \"<file>\" was made before records
// held the <input>".
std::string recordFaultText(const BPath& file, const MadeFrom& before, const MadeFrom& now,
                            const std::vector<std::string>& laterInputs);

#pragma once
// Fingerprints of input files taken once: a run looks at the same dense
// cloud, final mesh or photo from several steps (a step's check, the next
// step's record, the side bar), and a file of gigabytes is read once, not at
// every look.
//
//   const std::string cloud = fingerprintOfFileOnce(cloudFile);
//
// A fingerprint is kept for the file's identity: the kind of fingerprint,
// the file's canonical path, its device and inode, its size and its
// modification and status change times in nanoseconds. A file written,
// replaced, renamed or touched in any way since has another identity and is
// read again. A file whose times lie less than kFingerprintSettleSeconds
// before the look is read every time and not kept: a second write within
// one tick of the file system's clock (two seconds on FAT) could leave all
// of its identity as it was.
//
// Thread-safe; keeps at most kFingerprintMemoEntries fingerprints (the
// oldest go first). Nothing is kept of a file that cannot be read.

#include "core/BPath.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

constexpr int kFingerprintSettleSeconds = 2;
constexpr size_t kFingerprintMemoEntries = 65536;

// The fingerprint `read` gives of `file`, read once per identity of the file
// and `kind` (what of the file `read` looks at, e.g. "whole", "photo head").
// `read` returns nothing when the file cannot be read; so does this then.
std::optional<std::string> fingerprintOnce(const BPath& file, std::string_view kind,
                                           const std::function<std::optional<std::string>(const BPath&)>& read);

// fingerprintOfFile (core/MadeFrom.h) once per identity of the file: empty,
// with `why` set, when it cannot be read.
std::string fingerprintOfFileOnce(const BPath& file, std::string* why = nullptr);

// Tests: `observer` is called (on the reading thread) with each file that
// fingerprintOnce actually reads, and its kind; an empty function ends it.
void setFingerprintReadObserver(std::function<void(const BPath&, std::string_view kind)> observer);
// Tests: the clock the settling of a file is measured by, in nanoseconds
// since the epoch (the file system's times); an empty function gives the
// system's real-time clock back.
void setFingerprintMemoClock(std::function<std::int64_t()> nowNs);

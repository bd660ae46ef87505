#pragma once
// Whole-file reads and writes, file copies, text lines, marker files and
// folder creation.
//
// None of these functions throws; failures are reported by the result.
// Writers never leave a half-written file under the final name: they write
// to a temporary name in the same folder, sync it to the disk and rename it
// into place only after every byte has been written and the file closed
// without error (ReplacingFile), so a full disk leaves the old file whole.
// Readers read regular files only: a named pipe or a device (which would
// block or never end) is refused with the ERROR line "Can not read <path>: not
// a regular file"; a folder fails silently, as a file that cannot be opened.
// File sizes are 64-bit; a file too large for memory is refused.

#include "core/BPath.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using ByteBuffer = std::vector<std::uint8_t>;

// Opens a regular file (or a link to one) for binary reading. Null when it
// cannot be opened or is no regular file (the ERROR line above for a pipe or
// a device); opening never waits on a named pipe.
std::FILE* openRegularFileForReading(const std::string& fileName);

// The ERROR line of a reader that ran out of memory (a file asking for more
// than the machine has), which then fails like any unreadable file:
// "Not enough memory to read <path>".
void logNotEnoughMemoryToRead(const BPath& path);

// For readers that open files their own way (streams, libraries): true when
// something other than a regular file stands at `path` (the ERROR line above
// for a pipe or a device, nothing for a folder); false for a regular file or
// nothing at all (whose open then fails as usual).
bool refuseNonRegularFile(const BPath& path);

// Writes `bytes` as the whole content of `fileName` (created or replaced).
// An empty buffer gives an empty file. False when the file could not be
// written; an existing file of that name is then left as it was.
bool writeFileBytes(const std::string& fileName, const ByteBuffer& bytes);
// The same for a text, for a writer that has no log line of its own: a
// failure is told as ERROR "Can not write \"<file>\": <reason>" (the
// system's reason: "No space left on device").
bool writeTextFileLogged(const BPath& file, const std::string& text);

// The whole file in a new array of size + 1 bytes with a 0 byte after the
// data; `length` (when given) receives the number of data bytes. Null when
// the file cannot be opened or is too large to hold. A file that turns out
// shorter than its reported size is returned as far as it could be read,
// after "Warning: File shorter than expected: <name>" on standard error.
std::unique_ptr<char[]> readFileToBuffer(const std::string& fileName, std::size_t* length = nullptr);

// The whole file into `bytes` (resized to the bytes read). False, with
// `bytes` untouched, when the file cannot be opened or is too large; a
// short read behaves as for readFileToBuffer and still returns true.
bool readFileBytes(const std::string& fileName, ByteBuffer& bytes);

// Copies `source` to `destination` in 256 KiB blocks. False when the source
// cannot be read or the copy cannot be written; no partial destination is
// left behind and an existing destination is then unchanged.
bool copyFile(const BPath& source, const BPath& destination);

// Appends every line of a text file to `lines`, reading it line by line. LF,
// CR LF, CR and LF CR each end one line; a last line without an end is kept.
// With `skipEmpty`, lines of length 0 are left out (a line of blanks is
// kept). False when the file cannot be opened or held in memory (ERROR "Not
// enough memory to read <path>"); `lines` is then untouched.
bool readLines(const BPath& path, std::vector<std::string>& lines, bool skipEmpty);

// Creates an empty file, truncating an existing one: the marker a finished
// processing step leaves. True when the file could be opened; otherwise the
// system's reason goes to a watching command (FileWriteFailure.h).
bool createEmptyFile(const BPath& path);

// True when something (a folder or a file) is at `path`; false when nothing
// is, or when that cannot be told (no access): never throws.
bool pathExists(const BPath& path);

// True when anything at all stands at `path`, a dangling link included;
// never throws.
bool entryExists(const BPath& path);

// True when a folder (or a link to one) is at `path`; false when something
// else or nothing is, or when that cannot be told: never throws.
bool isExistingFolder(const BPath& path);

// True when something (a folder or a file) already exists at `path`;
// otherwise creates the folder with all missing parents and returns whether
// that succeeded.
bool ensureDirectoryExists(const BPath& path);
// The same with the system's reason of a failure in `why` ("Not a
// directory"), for the caller's log line.
bool ensureDirectoryExists(const BPath& path, std::string& why);

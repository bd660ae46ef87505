#pragma once
// A new file written under a temporary name beside its target and put in
// place by one rename, so that the target holds either its old content or the
// whole new content, whatever fails on the way (a full disk, a crash, a power
// cut): commit() checks every write, flushes the data to the disk (fsync) and
// only then renames.
//
//   ReplacingFile file;
//   if (!file.open(name)) return false;
//   std::fwrite(data, 1, size, file.stream());
//   return file.commit();
//
// The temporary file ("<target>.tmp<pid>_<n>") gets the permissions of the
// file it replaces with read and write for its owner added (a file written
// again is readable and writable by its owner), or those an ordinary fopen
// would give to a new file. One thread at a time per object.

#include "core/BPath.h"

#include <cstdio>
#include <string>
#include <vector>

class ReplacingFile {
 public:
  ReplacingFile() = default;
  // Discards a file that was not committed.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file beside `target` (discarding one still open).
  // False when it cannot be created; errno tells why.
  bool open(const std::string& target);
  bool isOpen() const { return file_ != nullptr; }
  // The stream to write to; null when not open.
  std::FILE* stream() const { return file_; }

  // Flushes, syncs the data to the disk, closes and renames the temporary
  // file onto the target. False when any step failed or a write to the
  // stream had failed (errno tells why); the target is then unchanged and the
  // temporary file removed. False when not open.
  bool commit();
  // Closes and removes the temporary file; the target stays as it was.
  void discard();

 private:
  std::FILE* file_ = nullptr;
  std::string target_;
  std::string temporary_;
};

// For writers that must name their file themselves (libraries that open it
// by name): creates a new empty file beside `target`, named
// "<target>.tmp<pid>_<n><suffix>" with an n nobody uses, and returns its
// name; empty when none could be created. The caller writes it, renames it
// onto the target on success and removes it otherwise.
std::string reserveTemporaryName(const std::string& target, const std::string& suffix = std::string());

// True for a file name of the form the two above give their temporary files
// ("<target>.tmp<pid>_<n>", optionally followed by a suffix that starts with
// '.' and holds no further '.'): what a writer that was killed before its
// rename leaves beside its target.
bool isTemporaryFileName(const std::string& fileName);

// Removes the temporary files of that form directly in `folder` (not in its
// sub-folders): what writers killed before their rename left. A file whose
// process id names a process that runs on this machine is spared (a writer
// at work, in this process or another). Logs INFO "Removing <path>: left by
// an interrupted writer" for each; returns the number removed. For a step's
// own folders when the step starts again; never throws.
int removeStaleTemporaryFiles(const BPath& folder);

// The same for the temporary files of one target only ("<target>.tmp<pid>_<n>"
// with or without a suffix), in the target's folder.
int removeStaleTemporaryFilesOf(const BPath& target);

// The files removeStaleTemporaryFiles(folder) would remove now, removing
// nothing; empty when the folder cannot be read.
std::vector<BPath> staleTemporaryFiles(const BPath& folder);

#pragma once
// Which file a path names at a moment: its device and inode, size and
// modification time. Two looks that give the same identity saw the same
// file unchanged; a file replaced by a rename (as the program's writers
// replace theirs) or rewritten in place gives another. Used to tell whether
// another run wrote a file since this one last read or wrote it.

#include "core/BPath.h"

#include <cstdint>
#include <optional>

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t sizeBytes = 0;
  std::int64_t modifiedNs = 0;  // since the epoch

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && sizeBytes == other.sizeBytes &&
           modifiedNs == other.modifiedNs;
  }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of the file at `path` (links followed); nothing when there is
// none or its status cannot be read.
std::optional<FileIdentity> fileIdentity(const BPath& path);

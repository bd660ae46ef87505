/*
 * Fills a FileIdentity from one stat call, or gives nothing when stat fails.
 */
#include "core/FileIdentity.h"

#include <sys/stat.h>

std::optional<FileIdentity> fileIdentity(const BPath& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  FileIdentity identity;
  identity.device = std::uint64_t(status.st_dev);
  identity.inode = std::uint64_t(status.st_ino);
  identity.sizeBytes = std::int64_t(status.st_size);
  // Whole nanoseconds since the epoch: 3 s plus 5 ns gives 3000000005.
  identity.modifiedNs = std::int64_t(status.st_mtim.tv_sec) * 1000000000 + std::int64_t(status.st_mtim.tv_nsec);
  return identity;
}

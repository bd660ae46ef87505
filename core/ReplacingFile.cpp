#include "core/ReplacingFile.h"

#include "core/FileWriteFailure.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::string& target) {
  discard();
  target_ = target;
  if (target.empty()) {
    errno = ENOENT;
    noteFileWriteFailure(target, ENOENT);
    return false;
  }
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = target + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      noteFileWriteFailure(target, errno);
      return false;
    }
    // A file replaced keeps its permissions, except that its owner may read
    // and write what was written: a file kept unreadable (mode 000) would be
    // taken as damaged at every later reading, and made again each time.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
      fchmod(fd, (existing.st_mode & 07777) | S_IRUSR | S_IWUSR);
    file_ = fdopen(fd, "wb");
    if (!file_) {
      const int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      errno = error;
      noteFileWriteFailure(target, error);
      return false;
    }
    temporary_ = name;
    return true;
  }
  noteFileWriteFailure(target, EEXIST);
  return false;
}

bool ReplacingFile::commit() {
  if (!file_) return false;
  // A write that failed earlier leaves the stream's error flag; the final
  // flush and fsync report what was still pending (a full disk often shows
  // only here). Only data known to be on the disk may replace the target.
  bool ok = !std::ferror(file_) && std::fflush(file_) == 0 && ::fsync(fileno(file_)) == 0;
  int error = ok ? 0 : (errno != 0 ? errno : EIO);
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    error = errno;
  }
  file_ = nullptr;
  if (ok && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary_.c_str());
    noteFileWriteFailure(target_, error);
    errno = error;
  }
  temporary_.clear();
  return ok;
}

void ReplacingFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

std::string reserveTemporaryName(const std::string& target, const std::string& suffix) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = target + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++) + suffix;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) {
      noteFileWriteFailure(target, errno);
      return std::string();
    }
  }
  noteFileWriteFailure(target, EEXIST);
  return std::string();
}

bool isTemporaryFileName(const std::string& fileName) {
  static const std::regex pattern(R"(.+\.tmp[0-9]+_[0-9]+(\.[^.]*)?)");
  return std::regex_match(fileName, pattern);
}

namespace {

// The writer's process id in a temporary file name ("<target>.tmp<pid>_<n>"):
// the digits after the last ".tmp" that is followed by digits and '_'.
long long writerProcessOf(const std::string& fileName) {
  for (size_t at = fileName.rfind(".tmp"); at != std::string::npos && at > 0; at = fileName.rfind(".tmp", at - 1)) {
    const size_t first = at + 4;
    size_t end = first;
    while (end < fileName.size() && std::isdigit(static_cast<unsigned char>(fileName[end]))) ++end;
    if (end > first && end < fileName.size() && fileName[end] == '_')
      return std::strtoll(fileName.substr(first, end - first).c_str(), nullptr, 10);
  }
  return 0;
}

bool processRuns(long long pid) {
  if (pid <= 0 || pid > 0x7fffffff) return false;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The temporary files in `folder` whose names start with `prefix` and whose
// writer does not run on this machine.
std::vector<BPath> staleTemporaryFilesStartingWith(const BPath& folder, const std::string& prefix) {
  namespace fs = std::filesystem;
  std::vector<BPath> stale;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0 || !isTemporaryFileName(name)) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || processRuns(writerProcessOf(name))) continue;
    stale.push_back(it->path());
  }
  return stale;
}

// Removes the temporary files in `folder` whose names start with `prefix`.
int removeStaleTemporaryFilesStartingWith(const BPath& folder, const std::string& prefix) {
  int removed = 0;
  for (const BPath& file : staleTemporaryFilesStartingWith(folder, prefix)) {
    std::error_code removeError;
    if (std::filesystem::remove(file, removeError)) {
      LOG_INFO("Removing " << quotedPathForLog(file) << ": left by an interrupted writer");
      ++removed;
    }
  }
  return removed;
}

}  // namespace

int removeStaleTemporaryFiles(const BPath& folder) { return removeStaleTemporaryFilesStartingWith(folder, ""); }

std::vector<BPath> staleTemporaryFiles(const BPath& folder) { return staleTemporaryFilesStartingWith(folder, ""); }

int removeStaleTemporaryFilesOf(const BPath& target) {
  const BPath folder = target.has_parent_path() ? target.parent_path() : BPath(".");
  return removeStaleTemporaryFilesStartingWith(folder, target.filename().string() + ".tmp");
}

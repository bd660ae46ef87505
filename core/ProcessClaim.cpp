#include "core/ProcessClaim.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "unknown-host";
  return name;
}

std::string bootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  in >> id;
  return id.empty() ? "unknown-boot" : id;
}

// Field 22 of /proc/<pid>/stat: the process start time in clock ticks since
// boot. Empty when the process does not exist.
std::string processStartTicks(long long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::string();
  // The command name (field 2) is in parentheses and may hold blanks.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::string();
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return std::string();
  return field;
}

std::string startOf(long long pid) {
  const std::string ticks = processStartTicks(pid);
  return ticks.empty() ? std::string() : bootId() + " " + ticks;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

ProcessClaimOwner thisProcessClaimOwner() {
  ProcessClaimOwner owner;
  owner.host = hostName();
  owner.pid = static_cast<long long>(getpid());
  owner.start = startOf(owner.pid);
  return owner;
}

namespace {

// Creates `file` exclusively and writes `text` into it. On failure nothing is
// left behind, errno tells why and `created` whether the file had been made.
bool writeNewFile(const BPath& file, const std::string& text, bool& created) {
  created = false;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  created = true;
  const bool written = writeAll(fd, text);
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  if (written && closed) return true;
  const int error = written ? errno : writeError;
  ::unlink(file.c_str());
  errno = error;
  return false;
}

}  // namespace

// The claim appears with its owner already written: the text goes into a
// private file first, which is then hard-linked under the claim's name (the
// link fails when the name exists, as an exclusive creation does). So a run
// killed at any moment never leaves an empty claim that no one can tell
// from a live one. Where the file system has no hard links the claim is
// created exclusively and written in place.
ProcessClaimResult createProcessClaim(const BPath& claimFile) {
  const ProcessClaimOwner owner = thisProcessClaimOwner();
  const std::string text =
      "host " + owner.host + "\r\npid " + std::to_string(owner.pid) + "\r\nstart " + owner.start + "\r\n";

  static std::atomic<unsigned> serial{0};
  const BPath privateFile = claimFile.parent_path() / ("." + claimFile.filename().string() + ".claim" +
                                                       std::to_string(owner.pid) + "_" + std::to_string(serial++));
  bool created = false;
  if (writeNewFile(privateFile, text, created)) {
    const int linked = ::link(privateFile.c_str(), claimFile.c_str());
    const int linkError = errno;
    ::unlink(privateFile.c_str());
    if (linked == 0) return ProcessClaimResult::Claimed;
    if (linkError == EEXIST) return ProcessClaimResult::Taken;
    if (linkError != EPERM && linkError != ENOTSUP && linkError != EOPNOTSUPP && linkError != EMLINK) {
      LOG_ERROR("Can not create the claim " << quotedPathForLog(claimFile) << ": " << std::strerror(linkError));
      return ProcessClaimResult::Failed;
    }
  }

  if (writeNewFile(claimFile, text, created)) return ProcessClaimResult::Claimed;
  const int error = errno;
  if (!created && error == EEXIST) return ProcessClaimResult::Taken;
  LOG_ERROR((created ? "Can not write the claim " : "Can not create the claim ")
            << quotedPathForLog(claimFile) << ": " << std::strerror(error));
  return ProcessClaimResult::Failed;
}

std::optional<ProcessClaimOwner> readProcessClaim(const BPath& claimFile) {
  std::vector<std::string> lines;
  if (!readLines(claimFile, lines, true)) return std::nullopt;
  ProcessClaimOwner owner;
  bool hasPid = false;
  for (const std::string& line : lines) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string key = line.substr(0, blank);
    const std::string value = line.substr(blank + 1);
    if (key == "host") {
      owner.host = value;
    } else if (key == "pid") {
      char* end = nullptr;
      errno = 0;
      const long long pid = std::strtoll(value.c_str(), &end, 10);
      if (errno == 0 && end && *end == '\0' && pid > 0) {
        owner.pid = pid;
        hasPid = true;
      }
    } else if (key == "start") {
      owner.start = value;
    }
  }
  if (owner.host.empty() || !hasPid) return std::nullopt;
  return owner;
}

bool isProcessClaimOwnerRunning(const ProcessClaimOwner& owner) {
  if (owner.host != hostName() || owner.pid <= 0 || owner.start.empty()) return false;
  return startOf(owner.pid) == owner.start;
}

#include "core/ProcessClaim.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "unknown-host";
  return name;
}

// What a claim records for a boot id it could not read.
const char* const kUnknownBoot = "unknown-boot";

std::string bootId() {
  std::ifstream in(processTableFolder() / "sys/kernel/random/boot_id");
  std::string id;
  in >> id;
  return id.empty() ? kUnknownBoot : id;
}

// Field 22 of /proc/<pid>/stat: the process start time in clock ticks since
// boot. Empty when the process's entry cannot be read (it does not exist, or
// the process table hides the processes of other users).
std::string processStartTicks(long long pid) {
  std::ifstream in(processTableFolder() / std::to_string(pid) / "stat");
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

// A name beside the claim that no other run or call uses.
BPath privateClaimFile(const BPath& claimFile, const ProcessClaimOwner& owner) {
  static std::atomic<unsigned> serial{0};
  return claimFile.parent_path() / ("." + claimFile.filename().string() + ".claim" + std::to_string(owner.pid) + "_" +
                                    std::to_string(serial++));
}

}  // namespace

namespace {

// What stands under a claim's name when it is not a regular file; empty for
// a regular file.
std::string foreignKind(mode_t mode) {
  if (S_ISREG(mode)) return std::string();
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

// The same for the name itself (a link not followed); empty when nothing is
// there or the name cannot be looked at.
std::string foreignKindOf(const BPath& claimFile) {
  struct stat status {};
  if (::lstat(claimFile.c_str(), &status) != 0) return std::string();
  return foreignKind(status.st_mode);
}

void logForeignClaim(const BPath& claimFile, const std::string& kind) {
  LOG_ERROR("Can not use the claim " << quotedPathForLog(claimFile) << ": not a regular file (" << kind
                                     << "); delete it to free the work");
}

}  // namespace

bool isForeignProcessClaim(const BPath& claimFile) { return !foreignKindOf(claimFile).empty(); }

bool refuseForeignProcessClaim(const BPath& claimFile) {
  const std::string kind = foreignKindOf(claimFile);
  if (kind.empty()) return false;
  logForeignClaim(claimFile, kind);
  return true;
}

// The claim appears with its owner already written: the text goes into a
// private file first, which is then hard-linked under the claim's name (the
// link fails when the name exists, as an exclusive creation does). So a run
// killed at any moment never leaves an empty claim that no one can tell
// from a live one. Where the file system has no hard links the claim is
// created exclusively and written in place.
ProcessClaimResult createProcessClaim(const BPath& claimFile) {
  const ProcessClaimOwner owner = thisProcessClaimOwner();
  const std::string text = processClaimText(owner);
  const BPath privateFile = privateClaimFile(claimFile, owner);
  bool created = false;
  if (writeNewFile(privateFile, text, created)) {
    const int linked = ::link(privateFile.c_str(), claimFile.c_str());
    const int linkError = errno;
    ::unlink(privateFile.c_str());
    if (linked == 0) return ProcessClaimResult::Claimed;
    // Only a regular file holds a claim: no run could ever read, take over
    // or release anything else under the name.
    if (linkError == EEXIST)
      return refuseForeignProcessClaim(claimFile) ? ProcessClaimResult::Failed : ProcessClaimResult::Taken;
    if (linkError != EPERM && linkError != ENOTSUP && linkError != EOPNOTSUPP && linkError != EMLINK) {
      LOG_ERROR("Can not create the claim " << quotedPathForLog(claimFile) << ": " << std::strerror(linkError));
      return ProcessClaimResult::Failed;
    }
  }

  if (writeNewFile(claimFile, text, created)) return ProcessClaimResult::Claimed;
  const int error = errno;
  if (!created && error == EEXIST)
    return refuseForeignProcessClaim(claimFile) ? ProcessClaimResult::Failed : ProcessClaimResult::Taken;
  LOG_ERROR((created ? "Can not write the claim " : "Can not create the claim ")
            << quotedPathForLog(claimFile) << ": " << std::strerror(error));
  return ProcessClaimResult::Failed;
}

namespace {

// The text of the open file `fd` from its start.
bool readTextOf(int fd, std::string& text) {
  char chunk[512];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(chunk, size_t(n));
    offset += n;
  }
}

// A file descriptor closed (and so unlocked) when it goes out of scope.
struct OpenClaim {
  int fd = -1;
  ~OpenClaim() {
    if (fd >= 0) ::close(fd);
  }
};

// Runs `act` on `claimFile` while this run holds the lock of the file under
// that name and the file names an ended process of this host (see the
// header). `act` returns false after its ERROR line.
EndedClaimResult onEndedClaim(const BPath& claimFile, ProcessClaimOwner* endedOwner,
                              const std::function<bool()>& act) {
  const std::string thisHost = hostName();
  for (;;) {
    OpenClaim claim;
    // Writable where we may write (some file systems lock only files open
    // for writing); read-only in a folder we may only read. A link is not
    // followed, and a pipe does not wait for a writer: what is not a regular
    // file is refused below.
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    claim.fd = ::open(claimFile.c_str(), O_RDWR | flags);
    if (claim.fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
      claim.fd = ::open(claimFile.c_str(), O_RDONLY | flags);
    if (claim.fd < 0) {
      const int error = errno;
      if (error == ENOENT) return EndedClaimResult::Gone;
      if (refuseForeignProcessClaim(claimFile)) return EndedClaimResult::Failed;
      LOG_ERROR("Can not open the claim " << quotedPathForLog(claimFile) << ": " << std::strerror(error));
      return EndedClaimResult::Failed;
    }
    while (::flock(claim.fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      LOG_ERROR("Can not lock the claim " << quotedPathForLog(claimFile) << ": " << std::strerror(errno));
      return EndedClaimResult::Failed;
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(claim.fd, &opened) != 0) {
      LOG_ERROR("Can not open the claim " << quotedPathForLog(claimFile) << ": " << std::strerror(errno));
      return EndedClaimResult::Failed;
    }
    if (!S_ISREG(opened.st_mode)) {
      logForeignClaim(claimFile, foreignKind(opened.st_mode));
      return EndedClaimResult::Failed;
    }
    if (::lstat(claimFile.c_str(), &named) != 0) {
      if (errno == ENOENT) return EndedClaimResult::Gone;
      LOG_ERROR("Can not open the claim " << quotedPathForLog(claimFile) << ": " << std::strerror(errno));
      return EndedClaimResult::Failed;
    }
    // Replaced while we waited for the lock: look at the file there now.
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) continue;
    std::string text;
    if (!readTextOf(claim.fd, text)) return EndedClaimResult::Held;
    const std::optional<ProcessClaimOwner> owner = parseProcessClaimText(text);
    if (!owner || owner->host != thisHost || isProcessClaimOwnerRunning(*owner)) return EndedClaimResult::Held;
    if (!act()) return EndedClaimResult::Failed;
    if (endedOwner) *endedOwner = *owner;
    return EndedClaimResult::Done;
  }
}

}  // namespace

EndedClaimResult takeOverEndedProcessClaim(const BPath& claimFile, ProcessClaimOwner* endedOwner) {
  return onEndedClaim(claimFile, endedOwner, [&claimFile] {
    // A complete claim of this process renamed onto the old one: the name
    // never stands empty.
    const ProcessClaimOwner owner = thisProcessClaimOwner();
    const BPath privateFile = privateClaimFile(claimFile, owner);
    bool created = false;
    if (writeNewFile(privateFile, processClaimText(owner), created) &&
        ::rename(privateFile.c_str(), claimFile.c_str()) == 0)
      return true;
    const int error = errno;
    if (created) ::unlink(privateFile.c_str());
    LOG_ERROR("Can not take over the claim " << quotedPathForLog(claimFile) << ": " << std::strerror(error));
    return false;
  });
}

EndedClaimResult releaseEndedProcessClaim(const BPath& claimFile, ProcessClaimOwner* endedOwner) {
  return onEndedClaim(claimFile, endedOwner, [&claimFile] {
    if (::unlink(claimFile.c_str()) == 0) return true;
    LOG_ERROR("Can not release the claim " << quotedPathForLog(claimFile) << ": " << std::strerror(errno));
    return false;
  });
}

ProcessClaimResult takeProcessClaim(const BPath& claimFile, ProcessClaimOwner* endedOwner) {
  // A claim released by another run between our look and our creation is
  // tried again; that it keeps vanishing is no reason to spin for ever.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const ProcessClaimResult created = createProcessClaim(claimFile);
    if (created != ProcessClaimResult::Taken) return created;
    switch (takeOverEndedProcessClaim(claimFile, endedOwner)) {
      case EndedClaimResult::Done:
        return ProcessClaimResult::Claimed;
      case EndedClaimResult::Held:
        return ProcessClaimResult::Taken;
      case EndedClaimResult::Failed:
        return ProcessClaimResult::Failed;
      case EndedClaimResult::Gone:
        break;  // released meanwhile: try to create it again
    }
  }
  LOG_ERROR("Can not create the claim " << quotedPathForLog(claimFile) << ": it vanished each of " << kAttempts
                                        << " times it was looked at");
  return ProcessClaimResult::Failed;
}

ProcessClaimResult takeProcessClaimTellingTakeOver(const BPath& claimFile) {
  ProcessClaimOwner ended;
  const ProcessClaimResult result = takeProcessClaim(claimFile, &ended);
  if (result == ProcessClaimResult::Claimed && ended.pid > 0)
    LOG_INFO("Taking over the claim of ended process " << ended.pid << " on " << quotedPathForLog(claimFile));
  return result;
}

bool isThisProcess(const ProcessClaimOwner& owner) {
  const ProcessClaimOwner self = thisProcessClaimOwner();
  return owner.host == self.host && owner.pid == self.pid && owner.start == self.start;
}

void releaseOwnProcessClaim(const BPath& claimFile) {
  const std::optional<ProcessClaimOwner> owner = readProcessClaim(claimFile);
  if (!owner || !isThisProcess(*owner)) return;
  std::error_code error;
  if (!std::filesystem::remove(claimFile, error) && error)
    LOG_ERROR("Can not release the claim " << quotedPathForLog(claimFile) << ": " << error.message());
}

std::string processClaimText(const ProcessClaimOwner& owner) {
  return "host " + owner.host + "\r\npid " + std::to_string(owner.pid) + "\r\nstart " + owner.start + "\r\n";
}

std::optional<ProcessClaimOwner> parseProcessClaimText(const std::string& text) {
  ProcessClaimOwner owner;
  bool hasPid = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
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

std::function<void(const BPath&)>& processClaimOpenedHook() {
  static std::function<void(const BPath&)> hook;
  return hook;
}

std::optional<ProcessClaimLook> lookAtProcessClaim(const BPath& claimFile) {
  ProcessClaimLook look;
  struct stat status {};
  OpenClaim claim;
  // A link is not followed, and a pipe does not wait for a writer: only a
  // regular file is a claim.
  claim.fd = ::open(claimFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (claim.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    // A file this run may not read: its name tells its kind and time.
    if (::lstat(claimFile.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    look.modifiedTime = status.st_mtime;
    return look;
  }
  if (const auto& hook = processClaimOpenedHook()) hook(claimFile);
  if (::fstat(claim.fd, &status) != 0) return look;
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  look.modifiedTime = status.st_mtime;
  std::string text;
  if (readTextOf(claim.fd, text)) look.owner = parseProcessClaimText(text);
  return look;
}

std::optional<ProcessClaimOwner> readProcessClaim(const BPath& claimFile) {
  const std::optional<ProcessClaimLook> look = lookAtProcessClaim(claimFile);
  if (!look) return std::nullopt;
  return look->owner;
}

const std::chrono::seconds kPrivateClaimFileGrace{600};

bool isPrivateClaimFileName(const std::string& fileName, long long* pid) {
  static const std::regex pattern(R"(\..+\.claim([0-9]{1,18})_[0-9]{1,18})");
  std::smatch match;
  if (!std::regex_match(fileName, match, pattern)) return false;
  if (pid) *pid = std::stoll(match[1].str());
  return true;
}

int removeEndedPrivateClaimFiles(const BPath& folder) {
  namespace fs = std::filesystem;
  const std::string thisHost = hostName();
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    long long namedPid = 0;
    if (!isPrivateClaimFileName(it->path().filename().string(), &namedPid)) continue;
    const std::optional<ProcessClaimLook> look = lookAtProcessClaim(it->path());
    if (!look) continue;
    long long endedPid = 0;
    if (look->owner) {
      // Written whole: its owner tells, as a claim's does.
      if (look->owner->host != thisHost ||
          processClaimOwnerState(*look->owner) != ProcessClaimOwnerState::Ended)
        continue;
      endedPid = look->owner->pid;
    } else {
      // Made and not yet written: by a run of any machine that shares the
      // folder, which writes it at once; so only an old one whose process
      // id names no process here.
      ProcessClaimOwner named;
      named.host = thisHost;
      named.pid = namedPid;
      if (processClaimOwnerState(named) != ProcessClaimOwnerState::Ended) continue;
      if (!look->modifiedTime || now - *look->modifiedTime < std::time_t(kPrivateClaimFileGrace.count())) continue;
      endedPid = namedPid;
    }
    if (::unlink(it->path().c_str()) != 0) continue;
    LOG_INFO("Removing " << quotedPathForLog(it->path()) << ": left by ended process " << endedPid);
    ++removed;
  }
  return removed;
}

BPath& processTableFolder() {
  static BPath folder = "/proc";
  return folder;
}

// Only what is known ends an owner: a process id that names no process, or
// one that names a process started at another time or in another boot.
// Whatever cannot be read (the claim recorded no start, the entry of a
// process that exists is hidden, the boot id is unknown) leaves the owner
// counted as running, so that its work and scratch folder stay.
ProcessClaimOwnerState processClaimOwnerState(const ProcessClaimOwner& owner) {
  if (owner.host != hostName()) return ProcessClaimOwnerState::OtherHost;
  if (owner.pid <= 0 || owner.pid > std::numeric_limits<pid_t>::max()) return ProcessClaimOwnerState::Ended;
  if (::kill(pid_t(owner.pid), 0) != 0 && errno == ESRCH) return ProcessClaimOwnerState::Ended;
  const size_t blank = owner.start.rfind(' ');
  if (blank == std::string::npos) return ProcessClaimOwnerState::Unknown;
  const std::string recordedBoot = owner.start.substr(0, blank);
  const std::string recordedTicks = owner.start.substr(blank + 1);
  // The boot first: every process of an earlier boot has ended, whatever
  // now has its id, even one whose entry the process table hides (its start
  // time cannot be read then).
  const std::string boot = bootId();
  const bool bootsKnown = boot != kUnknownBoot && recordedBoot != kUnknownBoot && !recordedBoot.empty();
  if (bootsKnown && boot != recordedBoot) return ProcessClaimOwnerState::Ended;
  const std::string ticks = processStartTicks(owner.pid);
  if (ticks.empty() || recordedTicks.empty()) return ProcessClaimOwnerState::Unknown;
  // Another start time: the id names another process now.
  if (ticks != recordedTicks) return ProcessClaimOwnerState::Ended;
  return bootsKnown ? ProcessClaimOwnerState::Running : ProcessClaimOwnerState::Unknown;
}

bool isProcessClaimOwnerRunning(const ProcessClaimOwner& owner) {
  const ProcessClaimOwnerState state = processClaimOwnerState(owner);
  return state == ProcessClaimOwnerState::Running || state == ProcessClaimOwnerState::Unknown;
}

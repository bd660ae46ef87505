/*
 * Memoises fingerprints in one process-wide map keyed by a file's identity and guarded by a mutex.
 * fingerprintOnce takes the clock and observer under the lock and stats the file outside it. It
 * returns a kept fingerprint for a settled identity; otherwise it calls the reader and stores the
 * result only when the identity was settled and is unchanged after the read. A deque keeps the
 * order of insertion, so the oldest entries are erased once the map exceeds its bound. The two
 * setters swap the test hooks under the same lock.
 */
#include "core/FingerprintMemo.h"

#include "core/MadeFrom.h"

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

namespace {

struct Identity {
  std::string kind;
  std::string canonicalPath;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t sizeBytes = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  bool operator<(const Identity& other) const {
    return std::tie(kind, canonicalPath, device, inode, sizeBytes, modifiedNs, changedNs) <
           std::tie(other.kind, other.canonicalPath, other.device, other.inode, other.sizeBytes, other.modifiedNs,
                    other.changedNs);
  }
  // Equality derived from the ordering, so it agrees with the map's notion of the same key.
  bool operator==(const Identity& other) const { return !(*this < other) && !(other < *this); }
};

std::int64_t nanoseconds(const timespec& time) { return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; }

// The identity of `file` now (links followed), and whether it is settled at
// `nowNs`; nothing when it has no status or no canonical path.
std::optional<std::pair<Identity, bool>> identityOf(const BPath& file, std::string_view kind, std::int64_t nowNs) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  std::error_code error;
  // Resolves links and dot components, so two spellings of one file share a key.
  const BPath canonical = std::filesystem::canonical(file, error);
  if (error) return std::nullopt;
  Identity identity;
  identity.kind = std::string(kind);
  identity.canonicalPath = canonical.string();
  identity.device = std::uint64_t(status.st_dev);
  identity.inode = std::uint64_t(status.st_ino);
  identity.sizeBytes = std::int64_t(status.st_size);
  identity.modifiedNs = nanoseconds(status.st_mtim);
  identity.changedNs = nanoseconds(status.st_ctim);
  // With nowNs at 10e9, settledBefore is 8e9; a file modified at 8.5e9 is not settled. Both times
  // must be strictly earlier.
  const std::int64_t settledBefore = nowNs - std::int64_t(kFingerprintSettleSeconds) * 1000000000;
  const bool settled = identity.modifiedNs < settledBefore && identity.changedNs < settledBefore;
  return std::make_pair(std::move(identity), settled);
}

std::int64_t systemNowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

struct Memo {
  std::mutex mutex;
  std::map<Identity, std::string> fingerprints;
  // Holds iterators into the map: std::map iterators stay valid when other entries are inserted or
  // erased.
  std::deque<std::map<Identity, std::string>::iterator> order;  // oldest first
  std::function<void(const BPath&, std::string_view)> observer;
  std::function<std::int64_t()> clock;  // empty: the system's
};

Memo& memo() {
  static Memo instance;
  return instance;
}

}  // namespace

std::optional<std::string> fingerprintOnce(const BPath& file, std::string_view kind,
                                           const std::function<std::optional<std::string>(const BPath&)>& read) {
  Memo& shared = memo();
  std::function<void(const BPath&, std::string_view)> observer;
  std::int64_t nowNs = 0;
  {
    const std::lock_guard<std::mutex> lock(shared.mutex);
    observer = shared.observer;
    // Read once and reused for the second look, so settledness is judged against the same moment
    // before and after the read.
    nowNs = shared.clock ? shared.clock() : systemNowNs();
  }
  // Stat runs outside the lock so a slow file system does not hold up other threads.
  const std::optional<std::pair<Identity, bool>> before = identityOf(file, kind, nowNs);
  {
    const std::lock_guard<std::mutex> lock(shared.mutex);
    if (before && before->second) {
      const auto found = shared.fingerprints.find(before->first);
      if (found != shared.fingerprints.end()) return found->second;
    }
  }
  // Called outside the lock, and only when the reader actually runs.
  if (observer) observer(file, kind);
  const std::optional<std::string> fingerprint = read(file);
  // A failed read, an unstatable file or an unsettled one is returned but not kept.
  if (!fingerprint || !before || !before->second) return fingerprint;
  // Kept only when the file was the same throughout the read.
  const std::optional<std::pair<Identity, bool>> after = identityOf(file, kind, nowNs);
  // A file changed during the read gives a different identity and is not memoised.
  if (!after || !(after->first == before->first)) return fingerprint;
  const std::lock_guard<std::mutex> lock(shared.mutex);
  // emplace leaves an entry another thread stored meanwhile. Only new entries join the order, so
  // each key appears in it once.
  const auto [kept, added] = shared.fingerprints.emplace(before->first, *fingerprint);
  if (added) {
    shared.order.push_back(kept);
    while (shared.order.size() > kFingerprintMemoEntries) {
      shared.fingerprints.erase(shared.order.front());
      shared.order.pop_front();
    }
  }
  return fingerprint;
}

std::string fingerprintOfFileOnce(const BPath& file, std::string* why) {
  const std::optional<std::string> fingerprint =
      fingerprintOnce(file, "whole", [why](const BPath& path) -> std::optional<std::string> {
        std::string text = fingerprintOfFile(path, why);
        // An empty fingerprint counts as a failure, so it is never kept; value_or then gives the
        // empty string back.
        if (text.empty()) return std::nullopt;
        return text;
      });
  return fingerprint.value_or(std::string());
}

void setFingerprintMemoClock(std::function<std::int64_t()> nowNs) {
  Memo& shared = memo();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  shared.clock = std::move(nowNs);
}

void setFingerprintReadObserver(std::function<void(const BPath&, std::string_view kind)> observer) {
  Memo& shared = memo();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  shared.observer = std::move(observer);
}

#pragma once
// Test helper: while in scope, the process writes to files as onto a full
// disk. No file may grow beyond `bytes` (RLIMIT_FSIZE); a write past that
// fails with EFBIG instead of raising SIGXFSZ, which is ignored meanwhile.
// Creating, renaming and removing files still work, as on a full disk.
//
//   { FullDisk full; EXPECT_FALSE(writeSomething(path)); }
//   EXPECT_EQ(readFileText(path), oldContent);

#include <sys/resource.h>

#include <csignal>

class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes = 0) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // False when the limit could not be set (the test should then stop).
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  void (*savedHandler_)(int) = SIG_DFL;
  bool active_ = false;
};

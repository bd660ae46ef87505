#pragma once
// Test helper: runs code as on a machine whose memory is nearly used up, by
// capping the address space a little above what the process holds now, so
// that a large allocation fails (std::bad_alloc, a null from malloc). Meant
// for the body of a death test, whose child process keeps the cap:
//
//   if (sanitizerBuild()) GTEST_SKIP() << "sanitizers reserve the address space";
//   EXPECT_EXIT({
//     if (!capAddressSpace(64 << 20)) std::_Exit(2);
//     std::_Exit(readSomething() ? 1 : 0);
//   }, ::testing::ExitedWithCode(0), "");
//
// Sanitizer runtimes reserve terabytes of shadow memory and die instead of
// failing an allocation, so the cap cannot be used in their builds.

#include <sys/resource.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>

inline bool sanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// Caps the address space at its present size plus `headroomBytes`. False
// when the present size cannot be read or the cap cannot be set.
inline bool capAddressSpace(size_t headroomBytes) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) != 0) continue;
    const unsigned long long kib = std::strtoull(line.c_str() + 7, nullptr, 10);
    rlimit limit{};
    if (kib == 0 || getrlimit(RLIMIT_AS, &limit) != 0) return false;
    limit.rlim_cur = rlim_t(kib) * 1024 + rlim_t(headroomBytes);
    return setrlimit(RLIMIT_AS, &limit) == 0;
  }
  return false;
}

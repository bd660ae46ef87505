#pragma once
// Test helper: while in scope, the process meets file permissions as an
// ordinary user does. Root, whom permissions do not stop (it reads a file of
// mode 000), hands `folder` and everything under it to the unprivileged user
// and group 65534 and takes them as its effective user and group, in every
// thread of the process (glibc changes the ids of all threads); at the end
// it takes its own ids back, and the files under `folder` again. The folder's
// parents must let anyone pass (a test's temporary folder under /tmp does).
// A process that is not root changes nothing: it meets permissions already.
//
//   OrdinaryUser user(testFolder);
//   if (!user.active()) GTEST_SKIP() << "no unprivileged user to become";
//   EXPECT_FALSE(readFileBytes(modeZeroFile, bytes));

#include "core/BPath.h"

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class OrdinaryUser {
 public:
  explicit OrdinaryUser(const BPath& folder) : folder_(folder) {
    if (::geteuid() != 0) {
      active_ = true;
      return;
    }
    wasRoot_ = true;
    rootGroup_ = ::getegid();
    handOver(kUnprivileged, kUnprivileged);
    switched_ = ::setegid(kUnprivileged) == 0 && ::seteuid(kUnprivileged) == 0;
    // Asked as the effective user: access() asks for the real one, root,
    // whom no permission stops.
    if (switched_ && ::faccessat(AT_FDCWD, folder_.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) == 0)
      active_ = true;
    else
      handBack();
  }
  ~OrdinaryUser() { handBack(); }
  OrdinaryUser(const OrdinaryUser&) = delete;
  OrdinaryUser& operator=(const OrdinaryUser&) = delete;

  // False when root could not become the unprivileged user (or the folder
  // is out of its reach): the test should skip what needs it.
  bool active() const { return active_; }

 private:
  static constexpr uid_t kUnprivileged = 65534;

  void handOver(uid_t user, gid_t group) const {
    std::error_code error;
    (void)::lchown(folder_.c_str(), user, group);
    for (std::filesystem::recursive_directory_iterator it(folder_, error), end; !error && it != end;
         it.increment(error))
      (void)::lchown(it->path().c_str(), user, group);
  }
  void handBack() {
    active_ = false;
    if (!wasRoot_) return;  // nothing was changed
    wasRoot_ = false;
    (void)::seteuid(0);  // also when only the group was switched
    switched_ = false;
    (void)::setegid(rootGroup_);
    handOver(0, rootGroup_);
  }

  BPath folder_;
  bool wasRoot_ = false;
  gid_t rootGroup_ = 0;
  bool switched_ = false;
  bool active_ = false;
};

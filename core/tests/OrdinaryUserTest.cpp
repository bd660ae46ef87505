#include "core/testing/OrdinaryUser.h"

#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class OrdinaryUserTest : public TempFolderTest {};

// Root takes the unprivileged user's ids only for a folder that user can
// reach: one under a parent that only root may enter is out of its reach,
// and the helper is inactive (a test skips) instead of failing for the
// parent. Either way root has its ids and the folder back afterwards.
TEST_F(OrdinaryUserTest, IsActiveOnlyForAFolderTheUserCanReach) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root changes its ids; any other user meets permissions already";
  const gid_t rootGroup = ::getegid();
  struct Case {
    const char* parent;
    mode_t parentMode;
    bool active;
  };
  const Case cases[] = {
      {"open to anyone", 0755, true},
      {"only root enters", 0700, false},
  };
  // The test's own folder lets anyone pass; the parents of the cases decide.
  ASSERT_EQ(::chmod(path("").c_str(), 0711), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent);
    const BPath folder = path(c.parent) / "folder";
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(path(c.parent).c_str(), c.parentMode), 0);
    {
      OrdinaryUser user(folder);
      EXPECT_EQ(user.active(), c.active);
      EXPECT_EQ(::geteuid() != 0, c.active);
      if (user.active()) {
        std::ofstream(folder / "written.txt") << "by the unprivileged user";
        EXPECT_TRUE(fs::exists(folder / "written.txt"));
      }
    }
    EXPECT_EQ(::geteuid(), 0u);
    EXPECT_EQ(::getegid(), rootGroup);
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_gid, rootGroup);
  }
}

}  // namespace

#include "core/PrivateFolder.h"

#include "core/ProcessClaim.h"
#include "core/StringConversions.h"
#include "core/testing/EndedProcessId.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

class PrivateFolderOfARun : public TempFolderTest {};

// What runs that were killed left beside a new run's folder: only the
// folders of the same prefix whose owner is an ended process of this host
// go; those of a running process (also one whose start time is not
// recorded), of another machine, without an owner (one being made), and of
// another prefix stay.
TEST_F(PrivateFolderOfARun, RemovesTheFoldersOfEndedRunsOnly) {
  const ProcessClaimOwner self = thisProcessClaimOwner();
  const long long gone = endedProcessId();
  ASSERT_GT(gone, 0);
  struct Case {
    const char* folder;
    const char* host;   // nullptr: no owner file
    long long pid;
    std::string start;
    bool removed;
  };
  const Case cases[] = {
      {"delaunay-ended1", self.host.c_str(), self.pid, self.start + "9", true},  // this pid, started at another time
      {"delaunay-gone01", self.host.c_str(), gone, "", true},                    // no such process
      {"delaunay-runnin", self.host.c_str(), self.pid, self.start, false},
      {"delaunay-nostrt", self.host.c_str(), self.pid, "", false},  // running, its start not recorded
      {"delaunay-othrhs", "other-host", self.pid, self.start + "9", false},
      {"delaunay-noownr", nullptr, self.pid, "", false},
      {"poisson-ended1", self.host.c_str(), self.pid, self.start + "9", false},
  };
  const BPath temp = path("temp");
  for (const Case& c : cases) {
    fs::create_directories(temp / c.folder);
    std::ofstream(temp / c.folder / ("tmpPnts.txt.tmp" + std::to_string(self.pid) + "_0")) << "2 3\r\n";
    if (c.host)
      std::ofstream(temp / c.folder / kPrivateFolderOwnerFile, std::ios::binary)
          << "host " << c.host << "\r\npid " << c.pid << "\r\nstart " << c.start << "\r\n";
  }

  LogCapture log;
  std::unique_ptr<QTemporaryDir> folder = makePrivateFolder(temp, "delaunay-");
  ASSERT_TRUE(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(fs::exists(temp / c.folder), !c.removed);
    EXPECT_EQ(log.contains(QString("INFO - Removing \"%1\": left by ended process %2")
                               .arg(pathToQString(temp / c.folder))
                               .arg(c.pid)),
              c.removed);
  }

  // The new folder names this process as its owner, so that it stays while
  // this run lives, and goes with the object.
  const BPath made = qStringToPath(folder->path());
  EXPECT_EQ(made.parent_path(), temp);
  EXPECT_EQ(made.filename().string().rfind("delaunay-", 0), 0u);
  const std::optional<ProcessClaimOwner> owner = readProcessClaim(made / kPrivateFolderOwnerFile);
  ASSERT_TRUE(owner);
  EXPECT_TRUE(isProcessClaimOwnerRunning(*owner));
  EXPECT_EQ(removeEndedPrivateFolders(temp, "delaunay-"), 0);
  EXPECT_TRUE(fs::exists(made));
  folder.reset();
  EXPECT_FALSE(fs::exists(made));
}

TEST_F(PrivateFolderOfARun, AParentThatCannotHoldAFolderGivesNone) {
  write("file", "a file where the folder belongs");
  LogCapture log;
  EXPECT_FALSE(makePrivateFolder(path("file"), "delaunay-"));
  EXPECT_TRUE(log.containsPart("ERROR - Can not create a temporary folder in "));
}

}  // namespace

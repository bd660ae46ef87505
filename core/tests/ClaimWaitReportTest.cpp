#include "core/ClaimWaitReport.h"

#include "core/LogPath.h"
#include "core/ProcessClaim.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QStringList>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class ClaimWaitReportTest : public TempFolderTest {
 protected:
  BPath claim(const std::string& name, const std::string& text) {
    write(name, text);
    return path(name);
  }
  static std::string owner(const std::string& host, long long pid, const std::string& start) {
    return "host " + host + "\r\npid " + std::to_string(pid) + "\r\nstart " + start + "\r\n";
  }
};

// Each kind of holder gets its line once; what is gone or ended is not named.
TEST_F(ClaimWaitReportTest, NamesEachHolderOnce) {
  const ProcessClaimOwner self = thisProcessClaimOwner();
  struct Case {
    const char* name;
    std::string text;      // the claim file's content; "-": no file
    std::string expected;  // the start of the line; empty: no line
  };
  const Case cases[] = {
      {"live", owner(self.host, self.pid, self.start), "INFO - Block live: held by process "},
      {"elsewhere", owner("other-host", 4242, "boot 7"),
       "WARN - Block elsewhere: held by host other-host, process 4242, since "},
      {"unnamed", "", "WARN - Block unnamed: held by a run the claim file does not name, since "},
      {"unknown", owner(self.host, self.pid, ""),  // running, its start time not recorded
       "WARN - Block unknown: held by process " + std::to_string(self.pid) +
           " of this host, whose state can not be read, since "},
      {"ended", owner(self.host, self.pid, self.start + "9"), ""},  // taken over by the caller
      {"gone", "-", ""},
  };
  std::vector<WaitedClaim> waited;
  for (const Case& c : cases) {
    const BPath file = path(std::string(c.name) + ".started");
    if (c.text != "-") write(std::string(c.name) + ".started", c.text);
    waited.push_back({std::string("Block ") + c.name, file, "render the block"});
  }

  LogCapture log;
  ClaimWaitReport report;
  report.report(waited);
  report.report(waited);  // nothing changed: nothing more
  EXPECT_EQ(log.lines().size(), 4);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const QString start = QString::fromStdString(cases[i].expected);
    const QStringList lines = log.lines().filter(QString("Block ") + cases[i].name + ":");
    if (start.isEmpty()) {
      EXPECT_TRUE(lines.isEmpty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(start)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromStdString("claim file " + quotedPathForLog(waited[i].claimFile))));
    const bool warned = lines[0].startsWith("WARN");
    EXPECT_EQ(lines[0].endsWith("If that run has ended, deleting that file lets this run render the block"), warned);
  }

  // Another holder of the same work is named again.
  log.clear();
  write("elsewhere.started", owner("third-host", 7, "boot 8"));
  report.report(waited);
  EXPECT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.containsPart("WARN - Block elsewhere: held by host third-host, process 7, since "));
}

// A claim deleted while the wait looks at it is named once, with the holder
// and the time of the file it read; once gone it is not named again (not
// "since an unknown time").
TEST_F(ClaimWaitReportTest, AClaimDeletedWhileItIsReadIsNamedOnceWithItsTime) {
  const BPath file = claim("elsewhere.started", owner("other-host", 4242, "boot 7"));
  const std::time_t claimed = 1600000000;
  const struct timespec times[2] = {{claimed, 0}, {claimed, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const std::vector<WaitedClaim> waited = {{"Block elsewhere", file, "render the block"}};

  LogCapture log;
  ClaimWaitReport report;
  processClaimOpenedHook() = [](const BPath& opened) { std::filesystem::remove(opened); };
  report.report(waited);
  processClaimOpenedHook() = nullptr;
  ASSERT_FALSE(std::filesystem::exists(file));
  report.report(waited);
  ASSERT_EQ(log.lines().size(), 1) << log.lines().join("\n").toStdString();
  EXPECT_TRUE(log.lines()[0].startsWith(QString::fromStdString(
      "WARN - Block elsewhere: held by host other-host, process 4242, since " + claimTimeText(claimed) +
      " (claim file " + quotedPathForLog(file) + ")")))
      << log.lines()[0].toStdString();
}

}  // namespace

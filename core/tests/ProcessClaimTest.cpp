#include "core/ProcessClaim.h"

#include "core/LogPath.h"
#include "core/testing/EndedProcessId.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "core/testing/ThreadedCall.h"
#include "core/testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

class ProcessClaim : public TempFolderTest {
 protected:
  // A claim naming `owner`, as a run writes it.
  BPath claimAs(const std::string& name, const ProcessClaimOwner& owner) const {
    return write(name, processClaimText(owner));
  }
  // This process's id with another start: a process of this host that ended.
  static ProcessClaimOwner endedOwner() {
    ProcessClaimOwner owner = thisProcessClaimOwner();
    owner.start += "9";
    return owner;
  }
  size_t filesInFolder() const {
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path(""))) files += entry.is_regular_file() ? 1 : 0;
    return files;
  }
};

TEST_F(ProcessClaim, IsExclusiveAndNamesItsProcess) {
  const BPath claim = path("Started.txt");
  ASSERT_EQ(createProcessClaim(claim), ProcessClaimResult::Claimed);
  EXPECT_EQ(createProcessClaim(claim), ProcessClaimResult::Taken);
  const std::optional<ProcessClaimOwner> owner = readProcessClaim(claim);
  ASSERT_TRUE(owner);
  const ProcessClaimOwner self = thisProcessClaimOwner();
  EXPECT_EQ(owner->host, self.host);
  EXPECT_EQ(owner->pid, self.pid);
  EXPECT_EQ(owner->start, self.start);
  EXPECT_FALSE(owner->start.empty());
  EXPECT_TRUE(isProcessClaimOwnerRunning(*owner));
  EXPECT_NE(readFileText(claim).find("\r\npid "), std::string::npos);
  // The owner is written before the claim appears under its name; nothing
  // else is left in the folder, whether the claim was won or lost.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path(""))) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);

  ProcessClaimOwner reused = self;  // the same process id, started at another time
  reused.start += "1";
  EXPECT_FALSE(isProcessClaimOwnerRunning(reused));
  ProcessClaimOwner elsewhere = self;
  elsewhere.host = "other-host";
  EXPECT_FALSE(isProcessClaimOwnerRunning(elsewhere));

  LogCapture log;
  EXPECT_EQ(createProcessClaim(path("missing") / "Started.txt"), ProcessClaimResult::Failed);
  EXPECT_TRUE(log.containsPart("ERROR - Can not create the claim "));
  write("empty.txt", "");
  EXPECT_FALSE(readProcessClaim(path("empty.txt")));
  EXPECT_FALSE(readProcessClaim(path("none.txt")));
}

// What a take-over and a release do with each kind of existing claim: only
// a claim of an ended process of this host is acted on.
TEST_F(ProcessClaim, OnlyAClaimOfAnEndedProcessOfThisHostIsTakenOverOrReleased) {
  const ProcessClaimOwner self = thisProcessClaimOwner();
  ProcessClaimOwner elsewhere = endedOwner();
  elsewhere.host = "other-host";
  struct Case {
    const char* name;
    std::optional<ProcessClaimOwner> owner;  // nothing: no file
    const char* text;                        // instead of an owner: this text
    EndedClaimResult expected;
  };
  const Case cases[] = {
      {"ended process of this host", endedOwner(), nullptr, EndedClaimResult::Done},
      {"running process of this host", self, nullptr, EndedClaimResult::Held},
      {"another host", elsewhere, nullptr, EndedClaimResult::Held},
      {"no owner named", std::nullopt, "", EndedClaimResult::Held},
      {"no file", std::nullopt, nullptr, EndedClaimResult::Gone},
  };
  for (const Case& c : cases) {
    for (const bool takeOver : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (takeOver ? ", take-over" : ", release"));
      const BPath claim = path("Started.txt");
      std::filesystem::remove(claim);
      if (c.owner) claimAs("Started.txt", *c.owner);
      if (c.text) write("Started.txt", c.text);
      const std::string before = readFileText(claim);
      LogCapture log;
      ProcessClaimOwner ended;
      const EndedClaimResult result =
          takeOver ? takeOverEndedProcessClaim(claim, &ended) : releaseEndedProcessClaim(claim, &ended);
      EXPECT_EQ(result, c.expected);
      EXPECT_TRUE(log.lines().isEmpty());
      if (result != EndedClaimResult::Done) {
        EXPECT_EQ(ended.pid, 0);
        EXPECT_EQ(readFileText(claim), before);
        continue;
      }
      EXPECT_EQ(ended.start, c.owner->start);
      if (takeOver) {
        const std::optional<ProcessClaimOwner> now = readProcessClaim(claim);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->start, self.start);
      } else {
        EXPECT_FALSE(std::filesystem::exists(claim));
      }
      EXPECT_EQ(filesInFolder(), takeOver ? 1u : 0u);  // nothing left beside it
    }
  }

  // takeProcessClaim: a free claim is created, an ended one taken over
  // (naming the ended process), a running one left.
  std::filesystem::remove(path("Started.txt"));
  ProcessClaimOwner ended;
  EXPECT_EQ(takeProcessClaim(path("Started.txt"), &ended), ProcessClaimResult::Claimed);
  EXPECT_EQ(ended.pid, 0);
  EXPECT_EQ(takeProcessClaim(path("Started.txt"), &ended), ProcessClaimResult::Taken);
  claimAs("Started.txt", endedOwner());
  EXPECT_EQ(takeProcessClaim(path("Started.txt"), &ended), ProcessClaimResult::Claimed);
  EXPECT_EQ(ended.start, endedOwner().start);
  EXPECT_EQ(readProcessClaim(path("Started.txt"))->start, self.start);
}

// Anything but a regular file under a claim's name holds no claim: every
// call refuses it at once with the ERROR and leaves it as it is. (A link to
// nothing made the take-over look for ever; a link to a claim was followed
// and replaced; a pipe was taken for a claim being written, for ever.)
TEST_F(ProcessClaim, ANameThatIsNotARegularFileIsRefused) {
  namespace fs = std::filesystem;
  claimAs("ended.txt", endedOwner());
  struct Case {
    const char* name;
    std::function<void(const BPath&)> make;
    const char* kind;
    fs::file_type type;
  };
  const Case cases[] = {
      {"a link to nothing", [&](const BPath& p) { fs::create_symlink(path("none.txt"), p); }, "a symbolic link",
       fs::file_type::symlink},
      {"a link to a claim of an ended process", [&](const BPath& p) { fs::create_symlink(path("ended.txt"), p); },
       "a symbolic link", fs::file_type::symlink},
      {"a folder", [](const BPath& p) { fs::create_directory(p); }, "a folder", fs::file_type::directory},
      {"a named pipe", [](const BPath& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a named pipe",
       fs::file_type::fifo},
  };
  struct Call {
    const char* name;
    std::function<bool(const BPath&)> refused;
  };
  const Call calls[] = {
      {"takeProcessClaim", [](const BPath& p) { return takeProcessClaim(p) == ProcessClaimResult::Failed; }},
      {"createProcessClaim", [](const BPath& p) { return createProcessClaim(p) == ProcessClaimResult::Failed; }},
      {"takeOverEndedProcessClaim",
       [](const BPath& p) { return takeOverEndedProcessClaim(p) == EndedClaimResult::Failed; }},
      {"releaseEndedProcessClaim",
       [](const BPath& p) { return releaseEndedProcessClaim(p) == EndedClaimResult::Failed; }},
  };
  const BPath claim = path("Started.txt");
  for (const Case& c : cases) {
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(c.name) + ", " + call.name);
      fs::remove_all(claim);
      c.make(claim);
      LogCapture log;
      ThreadedCall attempt([&] { return call.refused(claim); });
      const bool returned = waitUntil([&] { return attempt.returned(); });
      EXPECT_TRUE(returned);
      if (!returned) fs::remove_all(claim);  // frees the name, so that a call looking for ever ends
      EXPECT_TRUE(attempt.result());
      EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Can not use the claim " + quotedPathForLog(claim) +
                                                      ": not a regular file (" + c.kind +
                                                      "); delete it to free the work")));
      EXPECT_EQ(fs::symlink_status(claim).type(), c.type);
    }
    EXPECT_FALSE(readProcessClaim(claim));
    EXPECT_TRUE(isForeignProcessClaim(claim));
  }
  EXPECT_EQ(readProcessClaim(path("ended.txt"))->start, endedOwner().start);  // the linked claim is untouched
  EXPECT_FALSE(isForeignProcessClaim(path("ended.txt")));
  EXPECT_FALSE(isForeignProcessClaim(path("none.txt")));
}

// Points the process table at a folder of the test's that holds the boot id
// but no process entries: every process is hidden, as the processes of other
// users are from a process table mounted with hidepid.
class HiddenProcessTable {
 public:
  explicit HiddenProcessTable(const BPath& folder) : saved_(processTableFolder()) {
    std::filesystem::create_directories(folder / "sys/kernel/random");
    // Read and written, not copied: the process table gives its files the
    // size 0, so a copy would be empty (an unknown boot).
    std::string boot;
    std::ifstream(saved_ / "sys/kernel/random/boot_id") >> boot;
    EXPECT_FALSE(boot.empty());
    std::ofstream(folder / "sys/kernel/random/boot_id", std::ios::trunc) << boot << "\n";
    processTableFolder() = folder;
  }
  ~HiddenProcessTable() { processTableFolder() = saved_; }
  HiddenProcessTable(const HiddenProcessTable&) = delete;
  HiddenProcessTable& operator=(const HiddenProcessTable&) = delete;

 private:
  BPath saved_;
};

// Only what is known ends an owner. One whose state cannot be read (no start
// recorded, an entry the process table hides, an unknown boot) counts as
// running while its process id names a process, so that its claim is never
// taken over; a claim whose process is truly gone still is.
TEST_F(ProcessClaim, AnOwnerWhoseStateCannotBeReadCountsAsRunning) {
  const ProcessClaimOwner self = thisProcessClaimOwner();
  const size_t blank = self.start.rfind(' ');
  ASSERT_NE(blank, std::string::npos);
  const std::string boot = self.start.substr(0, blank);
  const std::string ticks = self.start.substr(blank + 1);
  const long long gone = endedProcessId();
  ASSERT_GT(gone, 0);
  using State = ProcessClaimOwnerState;
  struct Case {
    const char* name;
    long long pid;
    std::string start;
    bool hidden;  // the process table hides every process
    State state;
  };
  const Case cases[] = {
      {"started at the recorded time", self.pid, self.start, false, State::Running},
      {"another start time: the id was reused", self.pid, boot + " " + ticks + "9", false, State::Ended},
      {"another boot", self.pid, "another-boot " + ticks, false, State::Ended},
      {"no start recorded, the process exists", self.pid, "", false, State::Unknown},
      {"no start recorded, no such process", gone, "", false, State::Ended},
      {"the boot was unknown to its owner", self.pid, "unknown-boot " + ticks, false, State::Unknown},
      {"the entry is hidden, the process exists", self.pid, self.start, true, State::Unknown},
      {"the entry is hidden, no such process", gone, self.start, true, State::Ended},
      // A claim written before a reboot whose process id now names a live
      // process: ended, also when that process's entry is hidden.
      {"an earlier boot, the entry is hidden", self.pid, "another-boot " + ticks, true, State::Ended},
      {"an earlier boot, another start time", self.pid, "another-boot " + ticks + "9", false, State::Ended},
      {"an earlier boot, no start time recorded", self.pid, "another-boot ", true, State::Ended},
  };
  for (const Case& c : cases) {
    for (const bool takeOver : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (takeOver ? ", take-over" : ", release"));
      ProcessClaimOwner owner = self;
      owner.pid = c.pid;
      owner.start = c.start;
      const BPath claim = claimAs("Started.txt", owner);
      const std::string before = readFileText(claim);
      std::optional<HiddenProcessTable> hidden;
      if (c.hidden) hidden.emplace(path("proc"));
      EXPECT_EQ(processClaimOwnerState(owner), c.state);
      const bool ended = c.state == State::Ended;
      EXPECT_EQ(isProcessClaimOwnerRunning(owner), !ended);
      const EndedClaimResult result = takeOver ? takeOverEndedProcessClaim(claim) : releaseEndedProcessClaim(claim);
      EXPECT_EQ(result, ended ? EndedClaimResult::Done : EndedClaimResult::Held);
      if (!ended) EXPECT_EQ(readFileText(claim), before);
      hidden.reset();
      std::filesystem::remove(claim);
    }
  }
  ProcessClaimOwner elsewhere = self;
  elsewhere.host = "other-host";
  EXPECT_EQ(processClaimOwnerState(elsewhere), State::OtherHost);
  EXPECT_FALSE(isProcessClaimOwnerRunning(elsewhere));
}

// One of the race's runs, started as a process of its own.
struct TakerProcess {
  pid_t pid = -1;
  int output = -1;  // its standard output, read here
};

// Starts the taker program on `claim` in `mode` with its standard input
// reading `start` and its descriptor 3 reading `end`.
TakerProcess startTaker(const BPath& claim, const char* mode, int start, int end) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, start, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, end, 3);
  std::string program = PELIMBRA_PROCESS_CLAIM_TAKER;
  std::string file = claim.string();
  std::string how = mode;
  char* argv[] = {program.data(), file.data(), how.data(), nullptr};
  TakerProcess taker;
  if (posix_spawn(&taker.pid, argv[0], &actions, nullptr, argv, environ) != 0) taker.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  taker.output = output[0];
  return taker;
}

// The line a taker printed (up to its line end), read from its pipe.
std::string takerLine(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return line;
    line += c;
  }
}

// Several processes find the same claim of an ended process and try to take
// it over at the same instant (they all wait for the end of one pipe); in
// every round exactly one holds the claim afterwards, and the claim names
// it. Each round starts from the winner of the round before, which has
// ended by then. Both ways of taking over: in one step, and by release then
// exclusive creation.
TEST_F(ProcessClaim, OfManyProcessesExactlyOneTakesOverAnEndedClaim) {
  const int kRuns = 8;
  const int kRounds = 25;
  const BPath claim = path("Started.txt");
  for (const char* mode : {"take", "release"}) {
    SCOPED_TRACE(mode);
    claimAs("Started.txt", endedOwner());
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      int start[2];
      int end[2];
      ASSERT_EQ(::pipe2(start, O_CLOEXEC), 0);
      ASSERT_EQ(::pipe2(end, O_CLOEXEC), 0);
      std::vector<TakerProcess> takers;
      for (int i = 0; i < kRuns; ++i) takers.push_back(startTaker(claim, mode, start[0], end[0]));
      ::close(start[0]);
      ::close(end[0]);
      ::close(start[1]);  // all start now
      std::vector<std::string> winners;
      std::multiset<std::string> results;
      for (const TakerProcess& taker : takers) {
        if (taker.pid < 0) continue;
        const std::string line = takerLine(taker.output);
        results.insert(line.substr(0, line.find(' ')));
        if (line.rfind("Claimed ", 0) == 0) winners.push_back(line.substr(8));
      }
      const std::optional<ProcessClaimOwner> holder = readProcessClaim(claim);
      ::close(end[1]);  // all may end now
      for (const TakerProcess& taker : takers) {
        int status = 0;
        if (taker.pid > 0) ::waitpid(taker.pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ::close(taker.output);
      }
      ASSERT_EQ(std::count_if(takers.begin(), takers.end(), [](const TakerProcess& t) { return t.pid > 0; }), kRuns);
      EXPECT_EQ(results.count("Taken"), size_t(kRuns - 1));
      ASSERT_EQ(winners.size(), 1u);
      ASSERT_TRUE(holder);
      EXPECT_EQ(std::to_string(holder->pid), winners.front());
      if (testing::Test::HasFailure()) break;
    }
  }
  // Nothing but the claim is left in the folder.
  EXPECT_EQ(filesInFolder(), 1u);
}

// Sets the modification time of `file` to `seconds` since the epoch.
void setModifiedTime(const BPath& file, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Sets the hook of lookAtProcessClaim for the life of the object.
class OpenedHook {
 public:
  explicit OpenedHook(std::function<void(const BPath&)> hook) { processClaimOpenedHook() = std::move(hook); }
  ~OpenedHook() { processClaimOpenedHook() = nullptr; }
};

// One look at a claim gives the owner and the time of one file: a claim
// deleted or replaced once it was opened is still the file that was opened;
// what is not there or not a regular file gives no look.
TEST_F(ProcessClaim, OneLookGivesTheOwnerAndTimeOfTheSameFile) {
  namespace fs = std::filesystem;
  const ProcessClaimOwner self = thisProcessClaimOwner();
  ProcessClaimOwner other = endedOwner();
  other.host = "other-host";
  const std::time_t claimed = 1600000000;
  const std::time_t replacedAt = 1700000000;
  const BPath claim = path("Started.txt");
  struct Case {
    const char* name;
    std::function<void()> make;           // what stands under the name first
    std::function<void()> whenOpened;     // done once the look opened it
    bool present;
    bool hasOwner;
  };
  const auto makeClaim = [&] {
    claimAs("Started.txt", self);
    setModifiedTime(claim, claimed);
  };
  const auto nothing = [] {};
  const Case cases[] = {
      {"a claim", makeClaim, nothing, true, true},
      {"an empty claim", [&] { write("Started.txt", ""); setModifiedTime(claim, claimed); }, nothing, true, false},
      {"none", nothing, nothing, false, false},
      {"a folder", [&] { fs::create_directory(claim); }, nothing, false, false},
      {"a link to a claim", [&] { claimAs("linked.txt", self); fs::create_symlink(path("linked.txt"), claim); },
       nothing, false, false},
      {"deleted once opened", makeClaim, [&] { fs::remove(claim); }, true, true},
      {"replaced once opened", makeClaim,
       [&] {
         claimAs("new.txt", other);
         setModifiedTime(path("new.txt"), replacedAt);
         fs::rename(path("new.txt"), claim);
       },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"Started.txt", "linked.txt"}) fs::remove_all(path(name));
    c.make();
    OpenedHook hook([&](const BPath&) { c.whenOpened(); });
    const std::optional<ProcessClaimLook> look = lookAtProcessClaim(claim);
    ASSERT_EQ(look.has_value(), c.present);
    if (!c.present) continue;
    EXPECT_EQ(look->modifiedTime, std::optional<std::time_t>(claimed));
    ASSERT_EQ(look->owner.has_value(), c.hasOwner);
    if (c.hasOwner) {
      EXPECT_EQ(look->owner->host, self.host);
      EXPECT_EQ(look->owner->start, self.start);
    }
  }
}

// The private files that killed runs left beside their claims go when what
// they tell, or their age and process id, show their run has ended; nothing
// else goes.
TEST_F(ProcessClaim, PrivateClaimFilesOfEndedRunsAreRemoved) {
  namespace fs = std::filesystem;
  const ProcessClaimOwner self = thisProcessClaimOwner();
  ProcessClaimOwner otherHost = endedOwner();
  otherHost.host = "other-host";
  const std::string ended = std::to_string(endedProcessId());
  const std::string running = std::to_string(self.pid);
  const std::time_t old = std::time(nullptr) - std::time_t(kPrivateClaimFileGrace.count()) - 60;
  const std::time_t fresh = std::time(nullptr);
  struct Case {
    std::string name;
    std::string text;  // "/": a folder
    std::time_t modified;
    bool removed;
    std::string pid;  // named in the INFO line
  };
  const Case cases[] = {
      {".Started.txt.claim" + running + "_1", processClaimText(endedOwner()), fresh, true, running},
      {".Started.txt.claim" + running + "_2", processClaimText(self), old, false, ""},  // this very run
      {".Scene.started.claim" + ended + "_0", processClaimText(otherHost), old, false, ""},
      {".Scene.started.claim" + ended + "_1", "", old, true, ended},     // killed before it wrote
      {".Scene.started.claim" + ended + "_2", "", fresh, false, ""},    // maybe another machine, writing
      {".Scene.started.claim" + running + "_3", "", old, false, ""},   // its process id runs here
      {".Dense.started.claim" + ended + "_4", "/", old, false, ""},    // a folder
      {"Dense.started.claim" + ended + "_5", "", old, false, ""},      // not of that form
      {".Dense.started.tmp" + ended + "_6", "", old, false, ""},
      {".Dense.started.claim" + ended, "", old, false, ""},
  };
  for (const Case& c : cases) {
    if (c.text == "/")
      fs::create_directory(path(c.name));
    else
      write(c.name, c.text);
    setModifiedTime(path(c.name), c.modified);
  }
  LogCapture log;
  EXPECT_EQ(removeEndedPrivateClaimFiles(path("")), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(path(c.name)), !c.removed);
    if (c.removed)
      EXPECT_TRUE(log.contains(QString::fromStdString("INFO - Removing " + quotedPathForLog(path(c.name)) +
                                                      ": left by ended process " + c.pid)));
  }
  EXPECT_EQ(log.lines().size(), 2);
  EXPECT_EQ(removeEndedPrivateClaimFiles(path("no such folder")), 0);
}

}  // namespace

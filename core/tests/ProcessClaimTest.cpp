#include "core/ProcessClaim.h"

#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

class ProcessClaim : public TempFolderTest {};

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

}  // namespace

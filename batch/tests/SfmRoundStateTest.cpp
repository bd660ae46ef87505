#include "batch/SfmRoundState.h"

#include "core/LogPath.h"
#include "core/ReplacingFile.h"
#include "core/testing/FullDisk.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

class SfmRoundStateFile : public TempFolderTest {
 protected:
  SfmRoundStateFile() {
    const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(4));
    first = survey.trueScene;
    second = survey.trueScene;
    second.removeViewsOfCameras({3});
    second.cameras()[3].estimated = false;
    firstRound = {"full", 2, true, 123456789012345ull, 2531011u, {2, 3}};
    secondRound = {"minimal", 3, false, 18446744073709551615ull, 4294967295u, {}};
  }
  static std::string bytes(const BPath& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void put(const BPath& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }
  const BPath sceneFile = path("Scene.MivuScene");
  Scene first, second;
  SfmRoundState firstRound, secondRound;
};

// Each save finds its own state; the scene file as a kill before the new
// scene's rename leaves it (the old bytes) still finds the old state, and a
// scene file of other bytes finds none.
TEST_F(SfmRoundStateFile, ASceneFindsTheStateSavedWithItsBytes) {
  LogCapture log;
  ASSERT_TRUE(saveSceneWithRoundState(first, sceneFile, firstRound));
  EXPECT_TRUE(log.contains(QString::fromStdString("INFO - Saving Scene: " + quotedPathForLog(sceneFile))));
  const std::string firstBytes = bytes(sceneFile);
  EXPECT_EQ(sfmRoundStateOfSceneFile(sceneFile), firstRound);
  ASSERT_TRUE(saveSceneWithRoundState(second, sceneFile, secondRound));
  const std::string secondBytes = bytes(sceneFile);
  Scene read;
  ASSERT_TRUE(read.load(sceneFile, path(""), path("")));
  EXPECT_EQ(read.getNumEstimatedCameras(), 3u);

  struct Case { const char* what; std::string sceneBytes; std::optional<SfmRoundState> found; };
  const Case cases[] = {
      {"the new scene", secondBytes, secondRound},
      {"the old scene, left by a kill before the new one was in place", firstBytes, firstRound},
      {"a scene of other bytes", secondBytes + "x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(sceneFile, c.sceneBytes);
    EXPECT_EQ(sfmRoundStateOfSceneFile(sceneFile), c.found);
  }
  EXPECT_FALSE(log.containsPart("WARN"));
  EXPECT_FALSE(log.containsPart("ERROR"));
  // Nothing but the scene and its state is left in the folder.
  size_t files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(path(""))) {
    ++files;
    EXPECT_TRUE(entry.path() == sceneFile || entry.path() == sfmRoundStateFile(sceneFile)) << entry.path();
  }
  EXPECT_EQ(files, 2u);

  // Removed: no state for any scene.
  put(sceneFile, firstBytes);
  removeSfmRoundState(sceneFile);
  EXPECT_FALSE(fs::exists(sfmRoundStateFile(sceneFile)));
  EXPECT_EQ(sfmRoundStateOfSceneFile(sceneFile), std::nullopt);
}

// A state file that is no such file (an empty one too: a state is written
// whole) is told at WARN and not used; a missing one is no state, and says
// nothing.
TEST_F(SfmRoundStateFile, AStateFileThatIsNoStateIsNotUsed) {
  ASSERT_TRUE(saveSceneWithRoundState(first, sceneFile, firstRound));
  const BPath stateFile = sfmRoundStateFile(sceneFile);
  const std::string good = bytes(stateFile);
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case { const char* what; std::optional<std::string> text; bool warned; };
  const Case cases[] = {
      {"as written", good, false},
      {"missing", std::nullopt, false},
      {"empty", std::string(), true},
      {"a value missing", replaced("random sequence: 2531011\n", ""), true},
      {"a key unknown", replaced("body: full\n", "body: full\nrounds: 2\n"), true},
      {"a key twice", replaced("body: full\n", "body: full\nbody: full\n"), true},
      {"a body unknown", replaced("body: full", "body: other"), true},
      {"not a number", replaced("round start cameras: 2", "round start cameras: two"), true},
      {"a number too large", replaced("random sequence: 2531011", "random sequence: 4294967296"), true},
      {"a flag not 0 or 1", replaced("in camera addition: 1", "in camera addition: 2"), true},
      {"a line without a value", good + "\nrandom\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(stateFile);
    if (c.text) put(stateFile, *c.text);
    LogCapture log;
    const std::optional<SfmRoundState> found = sfmRoundStateOfSceneFile(sceneFile);
    EXPECT_EQ(found.has_value(), std::string(c.what) == "as written");
    if (found) EXPECT_EQ(*found, firstRound);
    EXPECT_EQ(log.containsPart(QString::fromStdString("WARN - The round state " + quotedPathForLog(stateFile) +
                                                      " cannot be read (")),
              c.warned)
        << log.lines().join("\n").toStdString();
    EXPECT_EQ(log.lines().size(), c.warned ? 1 : 0);
  }
}

// A save that cannot be written leaves the scene and its state as they
// were, and no temporary file.
TEST_F(SfmRoundStateFile, AFailedSaveLeavesSceneAndStateAsTheyWere) {
  ASSERT_TRUE(saveSceneWithRoundState(first, sceneFile, firstRound));
  const std::string sceneBefore = bytes(sceneFile), stateBefore = bytes(sfmRoundStateFile(sceneFile));
  LogCapture log;
  {
    FullDisk full(256);
    ASSERT_TRUE(full.active());
    EXPECT_FALSE(saveSceneWithRoundState(second, sceneFile, secondRound));
  }
  EXPECT_EQ(bytes(sceneFile), sceneBefore);
  EXPECT_EQ(bytes(sfmRoundStateFile(sceneFile)), stateBefore);
  EXPECT_EQ(sfmRoundStateOfSceneFile(sceneFile), firstRound);
  EXPECT_TRUE(staleTemporaryFiles(path("")).empty());
  for (const fs::directory_entry& entry : fs::directory_iterator(path("")))
    EXPECT_FALSE(isTemporaryFileName(entry.path().filename().string())) << entry.path();
  // The failure names the scene file, not a temporary one.
  EXPECT_TRUE(log.containsPart(QString::fromStdString("\"" + sceneFile.string() + "\" (")))
      << log.lines().join("\n").toStdString();
  EXPECT_FALSE(log.containsPart(".tmp"));
}

// A save killed before its scene was put in place leaves the old scene with
// its state, and so does the save of the run resumed from that scene killed
// at the same point, and every one after it: each save keeps the state of
// the scene file in place, not the first of the old file.
TEST_F(SfmRoundStateFile, SavesKilledBeforeTheirRenameRunAfterRunLeaveTheOldSceneItsState) {
  ASSERT_TRUE(saveSceneWithRoundState(first, sceneFile, firstRound));
  const std::string firstBytes = bytes(sceneFile);
  Scene later = first;
  for (std::uint32_t kill = 1; kill <= 3; ++kill) {
    SCOPED_TRACE(kill);
    // The next run's save: another scene, and another state, each time.
    later.setOffset(later.offset() + Eigen::Vector3d(1, 0, 0));
    const SfmRoundState laterRound = {"full", 3, false, 1000u + kill, kill, {3}};
    ASSERT_TRUE(saveSceneWithRoundState(later, sceneFile, laterRound));
    EXPECT_EQ(sfmRoundStateOfSceneFile(sceneFile), laterRound);
    put(sceneFile, firstBytes);  // as the kill before the rename left it
    EXPECT_EQ(sfmRoundStateOfSceneFile(sceneFile), firstRound);
  }
}

// A state file stays beside the scene file only while one of its states
// names the scene's bytes as they are; otherwise it goes, without a word.
TEST_F(SfmRoundStateFile, OnlyAStateNamingTheSceneFilesBytesStays) {
  ASSERT_TRUE(saveSceneWithRoundState(first, sceneFile, firstRound));
  const std::string firstBytes = bytes(sceneFile), firstState = bytes(sfmRoundStateFile(sceneFile));
  ASSERT_TRUE(saveSceneWithRoundState(second, sceneFile, secondRound));
  const std::string secondBytes = bytes(sceneFile), bothStates = bytes(sfmRoundStateFile(sceneFile));
  ASSERT_NE(bothStates, firstState);
  struct Case { const char* what; std::optional<std::string> scene; std::string state; bool stays; };
  const Case cases[] = {
      {"names the scene's bytes", firstBytes, firstState, true},
      {"names them in its first block", secondBytes, bothStates, true},
      {"names them in its second block", firstBytes, bothStates, true},
      {"names other bytes", secondBytes, firstState, false},
      {"empty", firstBytes, std::string(), false},
      {"cannot be read", firstBytes, "random\n", false},
      {"beside no scene file", std::nullopt, firstState, false},
  };
  const BPath stateFile = sfmRoundStateFile(sceneFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(sceneFile);
    if (c.scene) put(sceneFile, *c.scene);
    put(stateFile, c.state);
    LogCapture log;
    removeSfmRoundStateOfOtherBytes(sceneFile);
    EXPECT_EQ(fs::exists(stateFile), c.stays);
    if (c.stays) EXPECT_EQ(bytes(stateFile), c.state);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
  }
  // No state file: nothing to do.
  fs::remove(stateFile);
  LogCapture log;
  removeSfmRoundStateOfOtherBytes(sceneFile);
  EXPECT_FALSE(fs::exists(stateFile));
  EXPECT_TRUE(log.lines().isEmpty());
}

}  // namespace

// Bad scene files: each load fails with its message and leaves the scene
// exactly as it was. (The allocation side of the same table is checked by
// scene_alloc_tests, which replaces operator new.)

#include "scene/Scene.h"

#include "SceneFileFixtures.h"
#include "core/LogPath.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"

#include <gtest/gtest.h>

namespace {

class SceneBadFiles : public TempFolderTest {};

TEST_F(SceneBadFiles, FailAndLeaveTheSceneAsItWas) {
  writeLegacyImages(path("images"));
  Scene scene = sceneToLoadInto();
  const size_t tiePoints = scene.tiePoints().size();
  ASSERT_TRUE(scene.save(path("before.MivuScene")));
  const std::string before = readFileText(path("before.MivuScene"));

  const std::vector<BadSceneFile> files = badSceneFiles();
  for (const BadSceneFile& file : files) {
    SCOPED_TRACE(file.name);
    const BPath scenePath = write("bad.MivuScene", file.bytes);
    const bool modified = (&file - files.data()) % 2 == 1;
    scene.setModified(modified);
    LogCapture log;
    EXPECT_FALSE(scene.load(scenePath, path("images"), path("project")));
    EXPECT_EQ(scene.isModified(), modified);
    // One line of the expected kind names the file.
    EXPECT_TRUE(log.containsPart(QString::fromStdString(file.expectedMessage + quotedPathForLog(scenePath))))
        << log.lines().join("\n").toStdString();
  }
  ASSERT_TRUE(scene.save(path("after.MivuScene")));
  EXPECT_EQ(readFileText(path("after.MivuScene")), before);
  // Nothing was shared with a failed load: a later good load still works.
  ASSERT_TRUE(scene.load(path("after.MivuScene"), path("images"), path("project")));
  EXPECT_EQ(scene.tiePoints().size(), tiePoints);
}

TEST_F(SceneBadFiles, MissingFileIsAVersionError) {
  Scene scene;
  LogCapture log;
  EXPECT_FALSE(scene.load(path("none.MivuScene"), path("images"), path("project")));
  EXPECT_TRUE(log.contains(QString::fromStdString("WARN - Version error: " + quotedPathForLog(path("none.MivuScene")))));
}

TEST_F(SceneBadFiles, ErrorsNameTheItem) {
  const ByteWriter good = sceneFileFixture(11);
  const struct {
    std::string bytes;
    const char* item;
  } cases[] = {
      {patchU32(good.bytes(), good.at("cameraCount"), 0xFFFFFFFFu), "camera count 4294967295 exceeds the bytes left"},
      {patchU32(good.bytes(), good.at("camera0Group"), 2), "camera 0 of 2 names intrinsics group 2 of 2"},
      {patchU32(good.bytes(), good.at("view0Camera"), 5), "tie point 0 of 2: view 0 names camera 5 of 2"},
      {good.bytes().substr(0, good.bytes().size() - 1), "tie point 1 of 2: view count is cut short or damaged"},
      {good.bytes().substr(0, good.at("camera0Group") + 2), "camera count 2 exceeds the bytes left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    Scene scene;
    LogCapture log;
    const BPath scenePath = write("bad.MivuScene", c.bytes);
    EXPECT_FALSE(scene.load(scenePath, path("images"), path("project")));
    EXPECT_TRUE(log.contains(
        QString::fromStdString("ERROR - Bad scene file " + quotedPathForLog(scenePath) + ": " + c.item)))
        << log.lines().join("\n").toStdString();
  }
}

TEST_F(SceneBadFiles, UnknownLegacyImageIsNamed) {
  writeLegacyImages(path("images"));
  const ByteWriter old = legacySceneFileFixture(1);
  std::string bytes = old.bytes();
  bytes[old.at("name0") + 4] = 'x';
  Scene scene;
  LogCapture log;
  const BPath scenePath = write("old.MivuScene", bytes);
  EXPECT_FALSE(scene.load(scenePath, path("images"), path("project")));
  EXPECT_TRUE(log.contains(QString::fromStdString("ERROR - Unexpected image name found in " +
                                                  quotedPathForLog(scenePath) + ": \"x.png\"")));
}

}  // namespace

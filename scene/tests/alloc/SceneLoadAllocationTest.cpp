// Loading bad scene files never asks for a huge block of memory: every count
// is checked against the bytes left before anything is sized.

#include "AllocationRecorder.h"
#include "SceneFileFixtures.h"
#include "core/testing/TempFolderTest.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr size_t largestAllowedRequest = size_t(16) << 20;

// Stores through a volatile pointer so the compiler keeps the request.
char* volatile keptBlock = nullptr;

TEST(AllocationRecorder, SeesLargeRequestsOfEveryForm) {
  startRecordingAllocations();
  keptBlock = new char[size_t(20) << 20];
  delete[] keptBlock;
  EXPECT_GE(stopRecordingAllocations(), size_t(20) << 20);

  struct alignas(64) Block {
    char bytes[64];
  };
  startRecordingAllocations();
  auto blocks = std::make_unique<std::vector<Block>>(size_t(300) << 10);  // 19.2 MB, aligned new
  keptBlock = blocks->front().bytes;
  EXPECT_GE(stopRecordingAllocations(), size_t(300) << 16);

  // The peak counts blocks held together, not one after the other.
  startRecordingAllocations();
  for (int i = 0; i < 4; ++i) {
    keptBlock = new char[size_t(8) << 20];
    delete[] keptBlock;
  }
  auto first = std::make_unique<std::vector<char>>(size_t(10) << 20);
  auto second = std::make_unique<std::vector<char>>(size_t(10) << 20);
  first.reset();
  stopRecordingAllocations();
  EXPECT_GE(peakRecordedBytes(), size_t(20) << 20);
  EXPECT_LT(peakRecordedBytes(), size_t(22) << 20);
}

class SceneLoadAllocation : public TempFolderTest {};

TEST_F(SceneLoadAllocation, BadFilesNeverRequestMoreThan16MB) {
  writeLegacyImages(path("images"));
  Scene scene = sceneToLoadInto();
  const std::vector<BadSceneFile> files = badSceneFiles();
  ASSERT_GT(files.size(), 100u);
  for (const BadSceneFile& file : files) {
    SCOPED_TRACE(file.name);
    const BPath scenePath = write("bad.MivuScene", file.bytes);
    startRecordingAllocations();
    const bool loaded = scene.load(scenePath, path("images"), path("project"));
    const size_t largest = stopRecordingAllocations();
    EXPECT_FALSE(loaded);
    EXPECT_LE(largest, largestAllowedRequest);
  }
}

TEST_F(SceneLoadAllocation, GoodFilesStayBelowTheLimitToo) {
  writeLegacyImages(path("images"));
  Scene scene;
  for (const std::string& bytes : {sceneFileFixture(11).bytes(), legacySceneFileFixture(2).bytes()}) {
    const BPath scenePath = write("good.MivuScene", bytes);
    startRecordingAllocations();
    EXPECT_TRUE(scene.load(scenePath, path("images"), path("project")));
    EXPECT_LE(stopRecordingAllocations(), largestAllowedRequest);
  }
}

}  // namespace

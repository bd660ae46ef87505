// A new project in the shown main window: "New Batch", ten photos of the
// synthetic flight through the camera window's "Add Photos", "Ok"; the
// project it wrote then goes through structure from motion in the headless
// project runner.
#include "app/MainWindow.h"
#include "app/ShellExtensions.h"
#include "app/tests/AppTestSupport.h"
#include "batch/Batch.h"
#include "batch/testing/SharedFlight.h"
#include "camera/CameraIntrinsics.h"
#include "core/CommandRunner.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "editors/EditCamerasWindow.h"
#include "editors/testing/NewProjectPhotosRoad.h"
#include "scene/Scene.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

class NewProjectPhotosRoad : public ShellTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ShellTest::SetUp();
    saved_ = shellExtensions().createCameraWindow;
    registerEditCamerasWindow();
  }
  void TearDown() override {
    if (!std::getenv("DISPLAY")) return;
    closeWindowsAndBatches();
    shellExtensions().createCameraWindow = saved_;
    ShellTest::TearDown();
  }

  ScriptedPromptService prompts;

 private:
  decltype(ShellExtensions::createCameraWindow) saved_;
};

TEST_F(NewProjectPhotosRoad, TenFlightPhotosMakeAProjectThatStructureFromMotionReconstructs) {
  MainWindow& window = makeWindow();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_FALSE(sharedFlightProject().empty()) << sharedFlightError();

  // The photos as a camera card holds them, apart from any project.
  const BPath card = home() / "card";
  fs::create_directories(card);
  NewProjectPhotos road;
  road.projectFolder = getGlobals()->projectBaseFolder / "Survey";
  for (size_t i = 0; i < 10; ++i) {
    const std::string name = sharedFlight().photo(i).fileName;
    fs::copy_file(sharedFlightProject() / "images" / name, card / name);
    road.photos.push_back(card / name);
  }
  std::string error;
  ASSERT_TRUE(createProjectWithPhotos(window, prompts, road, error)) << error;

  // What "Ok" wrote: one lens group from the EXIF data, the photos where
  // they lie, their positions in the flight's UTM zone.
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  const Scene& scene = *batch->getScene();
  ASSERT_EQ(scene.intrinsicsGroups().size(), 1u);
  EXPECT_EQ(scene.intrinsicsGroups()[0].name, QString::fromStdString(sharedFlight().options().cameraModel));
  EXPECT_NEAR(scene.intrinsicsGroups()[0].initIntrinsics.focalX, sharedFlight().intrinsics().focalX, 1e-6);
  EXPECT_EQ(batch->getImagesFolder().lexically_normal(), card.lexically_normal());
  ASSERT_TRUE(scene.frame());
  EXPECT_EQ(scene.frame()->getName(), sharedFlight().frame()->getName());
  for (size_t i = 0; i < 10; ++i) {
    const SceneCamera& camera = scene.cameras()[i];
    EXPECT_EQ(camera.imagePath, BPath(sharedFlight().photo(i).fileName));
    ASSERT_TRUE(camera.hasInitLocationEstimate) << i;
    EXPECT_LT((camera.initLocationEstimate - sharedFlight().photo(i).gpsFrame).norm(), 0.01) << i;
    EXPECT_EQ(camera.navigation.accuracy, Eigen::Vector3d(0.5, 0.5, 0.5));
  }

  // The headless runner takes the project through structure from motion.
  const BPath output = home() / "runner.txt";
  CommandRedirection redirection;
  redirection.standardOutput = output;
  const int status = runCommand({PELIMBRA_PROJECT_RUNNER, road.projectFolder.string(), "--threads", "2", "--echo",
                                 "--last-step", "Structure from motion"},
                                redirection);
  const std::string log = readFileText(output);
  ASSERT_EQ(status, 0) << log;
  std::smatch registered;
  ASSERT_TRUE(std::regex_search(log, registered, std::regex("cameras registered: (\\d+) of (\\d+)"))) << log;
  EXPECT_EQ(registered[2].str(), "10");
  EXPECT_GE(std::stoi(registered[1].str()), 9) << log;
}

}  // namespace

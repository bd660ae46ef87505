#pragma once
// Test fixture of the dense steps: a project folder, a bin folder holding a
// matcher program as "mmvs", the controller, shell and layer hosts of the
// tests, and a batch on the project (noise reduction off, so points stay
// where the matcher put them).

#include "FakeBatchHost.h"
#include "batch/Batch.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/PointCloudFileWriters.h"
#include "pointcloud/tests/FakePointCloudHost.h"

#include <filesystem>

class DenseProjectTest : public TempFolderTest {
 public:  // table-driven tests reach in from their set-ups and checks
  explicit DenseProjectTest(const char* matcher) {
    registerPointCloudFileWriters();
    project = path("proj");
    std::filesystem::create_directories(project);
    batch.projectFolder = project;
    bin = path("bin");
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(matcher, bin / "mmvs");
    model.binFolderPath = bin;
    batch.options.mvs.useNoiseReduction = false;
  }

  FakeAppController controller{2};
  FakeLayerModelHost model;
  FakePointCloudHost pointCloud{model};
  FakeBatchHost host;
  BPath project;
  BPath bin;
  Batch batch;
};

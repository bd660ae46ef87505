#pragma once
// Test base of the batch's scene commands: a temporary folder and the
// stand-ins they reach (layer model, point-cloud host, batch host,
// controller, scene host, scripted prompts), registered before a fixture's
// own members (its batches) are made.

#include "FakeBatchHost.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "scene/testing/FakeSceneHost.h"

class SceneCommandTest : public TempFolderTest {
 protected:
  FakeLayerModelHost model;
  FakePointCloudHost pointCloud{model};
  FakeBatchHost host;
  FakeAppController controller{1};
  FakeSceneHost sceneHost;
  ScriptedPromptService prompts;
};

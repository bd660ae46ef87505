#pragma once
// Test stand-ins for everything a batch talks to, registered while they
// live: the layer model, the point-cloud host on it, the batch host, the
// controller and the prompt service. A fixture derives from this (after its
// temporary folder) and declares its `Batch` as a member, so the hosts are
// there before the batch and still there when it goes.

#include "FakeBatchHost.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/ScriptedPromptService.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "pointcloud/tests/FakePointCloudHost.h"

struct FakeBatchHosts {
  FakeLayerModelHost model;
  FakePointCloudHost pointCloud{model};
  FakeBatchHost host;
  FakeAppController controller{1};
  ScriptedPromptService prompts;
};

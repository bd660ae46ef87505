#pragma once
// A batch over a generator survey for the structure-from-motion tests: the
// survey's photos, feature lists and match table in a project folder of its
// own, with fake controller, hosts and layer model.

#include "FakeBatchHost.h"
#include "batch/Batch.h"
#include "core/testing/FakeAppController.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "scene/Scene.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/SyntheticScene.h"
#include "scene/tests/GrowthFixtures.h"

#include <Eigen/Core>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class SfmBatchTest : public TempFolderTest {
 protected:
  SfmBatchTest() {
    batch.projectFolder = path("project");
    std::filesystem::create_directories(batch.projectFolder);
    // The resections refine their poses on all inliers (the generator
    // blocks drift by decimetres on a four-point pose alone).
    batch.options.logging.log_pnp_ransac_data = true;
  }

  // The survey's photos with no camera estimated, its feature lists and its
  // match table.
  void useSurvey(const SyntheticScene& survey) {
    batch.scene = std::make_shared<Scene>(survey.startingScene);
    batch.imageFeatures = survey.features;
    batch.featureMatcher = survey.matcher;
    batch.featuresInMemory = true;
  }
  // The same, starting from the true solution of the cameras for which
  // `keep` is true (the others unestimated and out of the tie points).
  void useSurveySolvedFor(const SyntheticScene& survey, const std::function<bool(size_t)>& keep) {
    useSurvey(survey);
    Scene& scene = *batch.scene;
    scene = survey.trueScene;
    keepOnlyCameras(scene, keep);
    scene.setSfmDone(false);
    scene.setModified(false);
  }

  FakeLayerModelHost model;
  FakePointCloudHost pointCloud{model};
  FakeBatchHost host;
  FakeSceneHost sceneHost;
  FakeAppController controller{2};
  Batch batch;
};

// The true pose of `camera` as a pose record (rotation column by column,
// then translation).
inline CameraPose12 truePose(const SyntheticScene& survey, size_t camera) {
  const SceneCamera& truth = survey.trueScene.cameras()[camera];
  CameraPose12 pose{};
  Eigen::Map<Eigen::Matrix3d>(pose.data()) = truth.rotation;
  pose[9] = truth.translation.x();
  pose[10] = truth.translation.y();
  pose[11] = truth.translation.z();
  return pose;
}

// The largest change of the lens of `camera`'s group between two states,
// relative to the focal length for the pixel values and absolute for the
// distortion.
inline double lensChange(const Intrinsics& a, const Intrinsics& b) {
  const double f = std::max(std::abs(a.focalX), 1.0);
  return std::max({std::abs(a.focalX - b.focalX) / f, std::abs(a.focalY - b.focalY) / f,
                   std::abs(a.principalX - b.principalX) / f, std::abs(a.principalY - b.principalY) / f,
                   std::abs(a.k1 - b.k1), std::abs(a.k2 - b.k2)});
}

// The estimated cameras, in order.
inline std::vector<size_t> estimatedCameras(const Scene& scene) {
  std::vector<size_t> out;
  for (size_t i = 0; i < scene.cameras().size(); ++i)
    if (scene.cameras()[i].estimated) out.push_back(i);
  return out;
}

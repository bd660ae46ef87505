/*
 * Checks that jiggling a scene moves each tie point, or each camera centre, by a per-axis offset
 * within the given amplitude, and marks the scene modified. Rotations and the tie point count stay
 * as they were. The offsets come from the shared random sequence, so reseeding with 1 fixes
 * exactly how the first item moves.
 */
#include "scene/Scene.h"

#include "core/RandomSequence.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

namespace {

// The displacement of the first draws with seed 1 (41, 18467, 6334) at r = 1.
Eigen::Vector3d firstDisplacement() {
  // Each axis maps its draw d to 2d/32767 - 1, which lies inside [-1, 1]. A jiggle of amplitude r
  // should move the first item by r times this vector.
  return {2.0 * 41 / 32767 - 1, 2.0 * 18467 / 32767 - 1, 2.0 * 6334 / 32767 - 1};
}

}  // namespace

TEST(ScenePerturbation, TiePointsMoveByAtMostTheAmplitude) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  for (double r : {0.0, 1.0, 2.5}) {
    SCOPED_TRACE(r);
    Scene scene = survey.trueScene;
    seedRandomSequence(1);
    scene.jiggleFeaturePoints(r);
    EXPECT_TRUE(scene.isModified());
    double largest = 0;
    for (size_t i = 0; i < scene.tiePoints().size(); ++i) {
      const Eigen::Vector3d moved = scene.tiePoints()[i].position - survey.trueScene.tiePoints()[i].position;
      largest = std::max(largest, moved.cwiseAbs().maxCoeff());
    }
    // At r = 0 every position must stay bit-exact, even though the scene still counts as modified.
    if (r == 0) {
      EXPECT_EQ(largest, 0.0);
    } else {
      EXPECT_LE(largest, r);
      EXPECT_GT(largest, 0.9 * r);  // the whole range is used
    }
    const Eigen::Vector3d first = scene.tiePoints()[0].position - survey.trueScene.tiePoints()[0].position;
    EXPECT_TRUE(first.isApprox(r * firstDisplacement(), 1e-9) || r == 0);
  }
}

TEST(ScenePerturbation, CameraCentresMoveAndRotationsStay) {
  SyntheticScene survey = makeSyntheticScene(smallSceneOptions(4));
  survey.trueScene.cameras()[2].estimated = false;  // moved as well
  Scene scene = survey.trueScene;
  seedRandomSequence(1);
  scene.jiggleCameraPositions(1.5);
  EXPECT_TRUE(scene.isModified());
  for (size_t i = 0; i < scene.cameras().size(); ++i) {
    SCOPED_TRACE(i);
    const SceneCamera& before = survey.trueScene.cameras()[i];
    const SceneCamera& after = scene.cameras()[i];
    EXPECT_EQ(after.rotation, before.rotation);
    const Eigen::Vector3d moved = after.getCentre() - before.getCentre();
    EXPECT_LE(moved.cwiseAbs().maxCoeff(), 1.5 + 1e-9);
    // A positive move for every camera, including the one marked not estimated, shows that no
    // camera is skipped.
    EXPECT_GT(moved.norm(), 0.0);
    if (i == 0) {
      EXPECT_TRUE(moved.isApprox(1.5 * firstDisplacement(), 1e-9));
    }
  }
  EXPECT_EQ(scene.tiePoints().size(), survey.trueScene.tiePoints().size());
}

// The scene's export writers when the disk is full, and its import when the
// file is a named pipe.

#include "core/testing/FileFailureChecks.h"
#include "core/testing/TempFolderTest.h"
#include "scene/CameraPoseExportOptions.h"
#include "scene/PlyMesh.h"
#include "scene/Scene.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

namespace {

class SceneExportFilesFailure : public TempFolderTest {};

TEST_F(SceneExportFilesFailure, WritersOnAFullDiskFailAndKeepTheOldFile) {
  const Scene scene = makeSyntheticScene(smallSceneOptions(3)).trueScene;
  CameraPoseExportOptions poses;
  poses.rotationMatrix = poses.yawPitchRoll = true;
  const std::vector<Eigen::Vector3d> vertices(100, Eigen::Vector3d(1, 2, 3));
  const std::vector<IndexTriangle> faces(100, IndexTriangle{0, 1, 2});
  expectWritersFailOnAFullDisk(
      {
          {"exportBundlerFile", [&](const BPath& p) { return scene.exportBundlerFile(p, nullptr, false, true); }},
          {"exportCamerasXml", [&](const BPath& p) { return scene.exportCamerasXml(p, Eigen::Vector3d::Zero()); }},
          {"exportVrmlViewpoints", [&](const BPath& p) { return scene.exportVrmlViewpoints(p); }},
          {"exportCameraPosesCsv", [&](const BPath& p) { return scene.exportCameraPosesCsv(p, poses); }},
          {"exportGpsCsv", [&](const BPath& p) { return scene.exportGpsCsv(p); }},
          {"saveEstimatedImageList", [&](const BPath& p) { return scene.saveEstimatedImageList(p); }},
          {"saveMvsImageList", [&](const BPath& p) { return scene.saveMvsImageList(p, "undistorted"); }},
          {"writePlyMesh binary",
           [&](const BPath& p) { return writePlyMesh(p, true, vertices, &faces, Eigen::Vector3d::Zero()); }},
          {"writePlyMesh ascii",
           [&](const BPath& p) { return writePlyMesh(p, false, vertices, &faces, Eigen::Vector3d::Zero()); }},
      },
      path("target"));
}

TEST_F(SceneExportFilesFailure, WritersIntoAMissingFolderFail) {
  const Scene scene = makeSyntheticScene(smallSceneOptions(2)).trueScene;
  const BPath target = path("missing/target");
  EXPECT_FALSE(scene.exportBundlerFile(target, nullptr, true, false));
  EXPECT_FALSE(scene.exportCamerasXml(target, Eigen::Vector3d::Zero()));
  EXPECT_FALSE(scene.exportVrmlViewpoints(target));
  EXPECT_FALSE(scene.exportCameraPosesCsv(target, CameraPoseExportOptions()));
  EXPECT_FALSE(scene.exportGpsCsv(target));
  EXPECT_FALSE(scene.saveEstimatedImageList(target));
  EXPECT_FALSE(scene.saveMvsImageList(target, "undistorted"));
  EXPECT_FALSE(writePlyMesh(target, true, {}, nullptr, Eigen::Vector3d::Zero()));
}

TEST_F(SceneExportFilesFailure, CameraImportRefusesANamedPipe) {
  expectReadersRefuseAPipe(
      {
          {"importCamerasXml",
           [](const BPath& p) {
             Scene scene;
             return scene.importCamerasXml(p);
           }},
      },
      path("pipe"));
}

}  // namespace

/*
 * Checks the two ways a scene links a textured mesh with its cameras. projectMeshOnToCameraViews
 * renders the mesh into each camera and writes one TIFF per camera under the project's
 * projectionBits folder. projectPhotosToMesh reads each camera's photo, renders a depth map and
 * paints the photo onto the mesh texture. FakeMesh stands in for the mesh layer: it records every
 * render, depth and paint call with the lens, offset and buffer sizes it received, and whether the
 * texture was all zero when painting began. sceneWithPhotoFiles gives the lens group different
 * current and initial focal lengths, so the tests can see which one is passed.
 */
#include "scene/Scene.h"

#include "camera/ImageFile.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "scene/ProjectableMesh.h"
#include "scene/testing/FakeSceneHost.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <osg/Image>

#include <cstring>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A mesh that paints every camera view in one colour and records what the
// scene hands it.
class FakeMesh : public ProjectableMesh {
 public:
  // One recorded call; operation is "render", "depth" or "paint".
  struct Call {
    std::string operation;
    BPath imagePath;
    double focalX = 0;
    Eigen::Vector3d offset = Eigen::Vector3d::Zero();
    cv::Size bufferSize;  // the image or photo, and its depth buffer
    cv::Size depthSize;
    // Set only by paint: whether every texture byte was zero when the call came.
    bool textureClearedBefore = false;
  };

  // An 8 x 4 RGBA texture filled with 200, so any clearing by the scene shows up as zero bytes.
  FakeMesh() {
    texture = new osg::Image;
    texture->allocateImage(8, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    std::fill(texture->data(), texture->data() + texture->getTotalSizeInBytes(), 200);
  }

  bool hasTexCoords() const override { return texCoords; }
  osg::Image* textureImage() override { return texture.get(); }
  // A missing texture reports a size of 0 x 0.
  std::pair<int, int> textureSize() override {
    return texture ? std::pair<int, int>(texture->s(), texture->t()) : std::pair<int, int>(0, 0);
  }
  // Counted so the tests can check that the scene announces the texture change once.
  void textureImageChanged() override { ++changeNotices; }

  bool projectMeshOntoCameraView(cv::Mat& image, cv::Mat& depth, const SceneCamera& camera,
                                 const Intrinsics& intrinsics, const Eigen::Vector3d& offset) override {
    // Recorded before the texture check, so a failed render still shows up in calls.
    calls.push_back({"render", camera.imagePath, intrinsics.focalX, offset, image.size(), depth.size()});
    if (!texture) return false;  // as the layer: nothing drawn without a texture image
    // A fixed colour, looked for again in the written files to show that the rendered buffer is
    // what gets saved.
    image.setTo(cv::Scalar(30, 20, 10));
    return true;
  }
  bool renderDepthMap(cv::Mat& depth, const SceneCamera& camera, const Intrinsics& intrinsics,
                      const Eigen::Vector3d& offset) override {
    // The depth buffer's size fills both size fields.
    calls.push_back({"depth", camera.imagePath, intrinsics.focalX, offset, depth.size(), depth.size()});
    return true;
  }
  bool projectImageOntoTexture(const cv::Mat& photo, const cv::Mat& depth, cv::Mat& weights, const SceneCamera& camera,
                               const Intrinsics& intrinsics, const Eigen::Vector3d& offset) override {
    bool cleared = true;
    // A byte-by-byte scan of the whole texture before anything is painted.
    for (unsigned i = 0; i < texture->getTotalSizeInBytes(); ++i) cleared = cleared && texture->data()[i] == 0;
    calls.push_back({"paint", camera.imagePath, intrinsics.focalX, offset, photo.size(), depth.size(), cleared});
    // The weights buffer must match the texture's pixel size.
    EXPECT_EQ(weights.size(), cv::Size(texture->s(), texture->t()));
    return true;
  }

  // Switched off to test that meshes without texture coordinates are refused.
  bool texCoords = true;
  osg::ref_ptr<osg::Image> texture;
  int changeNotices = 0;
  std::vector<Call> calls;
};

// Cameras of 40 x 30 pixels in one group whose current focal length (200)
// differs from its initial one (100).
Scene sceneWithPhotoFiles(const std::vector<BPath>& imagePaths) {
  Scene scene;
  Intrinsics current(40, 30), initial(40, 30);
  current.focalX = current.focalY = 200;
  initial.focalX = initial.focalY = 100;
  // One group whose current focal length (200) differs from its initial one (100), so a call's
  // focalX shows which was used.
  scene.intrinsicsGroups().emplace_back(QStringLiteral("lens"), current, initial);
  for (const BPath& path : imagePaths) {
    SceneCamera camera;
    camera.imagePath = path;
    camera.imageWidth = 40;
    camera.imageHeight = 30;
    // Every camera is estimated, so each is rendered or painted.
    camera.estimated = true;
    scene.cameras().push_back(camera);
  }
  return scene;
}

class MeshProjection : public TempFolderTest {
 protected:
  BPath project() const { return path("project"); }
  // The output folder inside the project; the project and photos folders sit side by side in the
  // temporary folder.
  BPath bits() const { return project() / "projectionBits"; }
  BPath photos() const { return path("photos"); }
  void writePhoto(const BPath& name, int width, int height) const {
    std::filesystem::create_directories((photos() / name).parent_path());
    // Writes a uniform (1, 2, 3) image after creating any missing parent folders.
    ASSERT_TRUE(writeImageFile(photos() / name, cv::Mat(height, width, CV_8UC3, cv::Scalar(1, 2, 3))));
  }
};

}  // namespace

// --- Rendering the mesh into every camera --------------------------------------

TEST_F(MeshProjection, RendersEveryCameraIntoItsFileUnderProjectionBits) {
  FakeSceneHost host;
  // The host's offset (10, 20, 30) minus the scene's (11, 22, 33) gives the (-1, -2, -3) each
  // render receives.
  host.offset = Eigen::Vector3d(10, 20, 30);
  // Relative, spaced, absolute, parent-relative and backslash paths, to show how each maps into
  // projectionBits.
  Scene scene = sceneWithPhotoFiles({"IMG_1.JPG", "flight 2/IMG_2.jpg", "/abs/dir/IMG_3.JPG", "../up/IMG_4.JPG",
                                 "a\\b\\IMG_5.JPG"});
  scene.setOffset(Eigen::Vector3d(11, 22, 33));
  FakeMesh mesh;
  LogCapture log;
  ASSERT_TRUE(scene.projectMeshOnToCameraViews(&mesh, project(), path("images")));

  // The extension becomes .tif, a leading slash and a .. component are dropped, and backslashes
  // become folders.
  for (const char* name : {"IMG_1.tif", "flight 2/IMG_2.tif", "abs/dir/IMG_3.tif", "IMG_4.tif", "a/b/IMG_5.tif"}) {
    SCOPED_TRACE(name);
    const cv::Mat written = readImageFile(bits() / name, 1);
    ASSERT_EQ(written.size(), cv::Size(40, 30));
    // The last pixel carries the fake's colour, so the whole 40 x 30 render was written.
    EXPECT_EQ(written.at<cv::Vec3b>(29, 39), cv::Vec3b(30, 20, 10));
  }
  // Nothing is written outside the project for ../up.
  EXPECT_FALSE(std::filesystem::exists(path("up")));
  EXPECT_TRUE(log.contains("INFO - Generating projected texture for \"flight 2/IMG_2.jpg\""));

  ASSERT_EQ(mesh.calls.size(), 5u);
  for (const FakeMesh::Call& call : mesh.calls) {
    EXPECT_EQ(call.operation, "render");
    EXPECT_EQ(call.focalX, 200);                               // the refined intrinsics
    EXPECT_EQ(call.offset, Eigen::Vector3d(-1, -2, -3));       // layer to scene coordinates
    EXPECT_EQ(call.bufferSize, cv::Size(40, 30));
    EXPECT_EQ(call.depthSize, cv::Size(40, 30));
  }
  // Calls follow the camera order.
  EXPECT_EQ(mesh.calls[1].imagePath, BPath("flight 2/IMG_2.jpg"));
}

// Without a FakeSceneHost, the offset passed is just the negated scene offset.
TEST_F(MeshProjection, WithoutHostOffsetLayerCoordinatesAreWorldCoordinates) {
  Scene scene = sceneWithPhotoFiles({"IMG_1.JPG"});
  scene.setOffset(Eigen::Vector3d(11, 22, 33));
  FakeMesh mesh;
  ASSERT_TRUE(scene.projectMeshOnToCameraViews(&mesh, project(), path("images")));
  ASSERT_EQ(mesh.calls.size(), 1u);
  EXPECT_EQ(mesh.calls[0].offset, Eigen::Vector3d(-11, -22, -33));
}

TEST_F(MeshProjection, NoCamerasWriteNothing) {
  const Scene scene;
  FakeMesh mesh;
  // With no cameras the call succeeds without creating even the project folder.
  EXPECT_TRUE(scene.projectMeshOnToCameraViews(&mesh, project(), path("images")));
  EXPECT_FALSE(std::filesystem::exists(project()));
}

TEST_F(MeshProjection, MeshWithoutTextureCoordinatesIsRefused) {
  const Scene scene = sceneWithPhotoFiles({"IMG_1.JPG"});
  FakeMesh mesh;
  mesh.texCoords = false;
  // A mesh without texture coordinates and a null mesh are both refused by both functions, before
  // any call or change.
  for (ProjectableMesh* candidate : {static_cast<ProjectableMesh*>(&mesh), static_cast<ProjectableMesh*>(nullptr)}) {
    LogCapture log;
    EXPECT_FALSE(scene.projectMeshOnToCameraViews(candidate, project(), path("images")));
    EXPECT_TRUE(log.contains("INFO - projectMeshOnToCameraViews requires a mesh layer with texture coordinates"));
    EXPECT_FALSE(scene.projectPhotosToMesh(candidate, project(), photos()));
    EXPECT_TRUE(log.contains("INFO - projectPhotosToMesh requires a mesh layer with texture coordinates"));
  }
  EXPECT_TRUE(mesh.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(project()));
  // The texture still holds the constructor's 200, so it was never cleared.
  EXPECT_EQ(mesh.texture->data()[0], 200);
}

TEST_F(MeshProjection, FailedRenderStillWritesBlackImagesButReportsFalse) {
  const Scene scene = sceneWithPhotoFiles({"IMG_1.JPG", "IMG_2.JPG"});
  FakeMesh mesh;
  // A null texture makes every render fail.
  mesh.texture = nullptr;
  LogCapture log;
  // Each camera still gets a black 40 x 30 image, but the overall result is false.
  EXPECT_FALSE(scene.projectMeshOnToCameraViews(&mesh, project(), path("images")));
  EXPECT_TRUE(log.contains("WARN - Can not render the mesh into camera 1 \"IMG_2.JPG\""));
  for (const char* name : {"IMG_1.tif", "IMG_2.tif"}) {
    const cv::Mat written = readImageFile(bits() / name, 1);
    ASSERT_EQ(written.size(), cv::Size(40, 30)) << name;
    // reshape(1) folds the three channels into one, so countNonZero checks every byte.
    EXPECT_EQ(cv::countNonZero(written.reshape(1)), 0) << name;
  }
}

// Write and folder errors do not stop the loop: every camera is still rendered and the others
// written, and the failure shows only in the result and the warnings.
TEST_F(MeshProjection, FailedWriteOrFolderIsReportedAfterTheLastCamera) {
  const Scene scene = sceneWithPhotoFiles({"IMG_1.JPG", "sub/deeper/IMG_2.JPG", "IMG_3.JPG"});
  // A directory named like the output makes the write fail with EISDIR.
  std::filesystem::create_directories(bits() / "IMG_1.tif");  // a folder where the image goes
  { std::ofstream(bits() / "sub") << "a file where the folder goes"; }
  FakeMesh mesh;
  LogCapture log;
  EXPECT_FALSE(scene.projectMeshOnToCameraViews(&mesh, project(), path("images")));
  EXPECT_TRUE(log.contains("WARN - Can not write \"" + QString::fromStdString((bits() / "IMG_1.tif").string()) +
                           "\": " + std::strerror(EISDIR)));
  EXPECT_TRUE(log.contains("WARN - Can not create folder \"" + QString::fromStdString((bits() / "sub/deeper").string()) +
                           "\": " + std::strerror(ENOTDIR)));
  EXPECT_EQ(mesh.calls.size(), 3u);
  EXPECT_EQ(readImageFile(bits() / "IMG_3.tif", 1).size(), cv::Size(40, 30));  // the others are still written
}

// --- Painting the photos onto the texture ----------------------------------------

TEST_F(MeshProjection, PaintsEveryReadablePhotoOntoTheClearedTexture) {
  // Photos are looked up as PNG files under the photos folder. A missing one is skipped, and the
  // rest are painted onto the texture, which is cleared first and announced once.
  FakeSceneHost host;
  host.offset = Eigen::Vector3d(1, 1, 1);
  const Scene scene = sceneWithPhotoFiles({"IMG_1.JPG", "IMG_2.JPG", "flight 2/IMG 3.JPG"});
  // IMG_2 gets no photo, to exercise the skip.
  writePhoto("IMG_1.png", 40, 30);
  writePhoto("flight_2/IMG_3.png", 20, 15);  // named as the undistortion names it
  FakeMesh mesh;
  // A higher count afterwards shows that the texture was marked as changed.
  const unsigned modifiedBefore = mesh.texture->getModifiedCount();
  LogCapture log;
  ASSERT_TRUE(scene.projectPhotosToMesh(&mesh, project(), photos()));

  // Both messages name the .png path derived from the camera's path.
  const QString missing = QString::fromStdString((photos() / "IMG_2.png").string());
  EXPECT_TRUE(log.contains("WARN - Can not load \"" + missing + "\". Skipping"));
  EXPECT_TRUE(log.contains("INFO - Opening image: \"" + missing + "\""));
  EXPECT_TRUE(log.contains("INFO - Generating depth map"));
  EXPECT_TRUE(log.contains("INFO - Projecting image to mesh"));
  EXPECT_TRUE(log.contains("INFO - Fill texture gaps mesh"));

  ASSERT_EQ(mesh.calls.size(), 4u);  // depth and paint for the two photos found
  const std::vector<std::pair<std::string, BPath>> expected = {
      {"depth", "IMG_1.JPG"}, {"paint", "IMG_1.JPG"}, {"depth", "flight 2/IMG 3.JPG"}, {"paint", "flight 2/IMG 3.JPG"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mesh.calls[i].operation, expected[i].first);
    EXPECT_EQ(mesh.calls[i].imagePath, expected[i].second);
    EXPECT_EQ(mesh.calls[i].focalX, 200);
    EXPECT_EQ(mesh.calls[i].offset, Eigen::Vector3d(1, 1, 1));  // no scene offset
  }
  EXPECT_EQ(mesh.calls[1].bufferSize, cv::Size(40, 30));
  // The buffers follow each photo's own size, 20 x 15, not the camera's 40 x 30.
  EXPECT_EQ(mesh.calls[3].bufferSize, cv::Size(20, 15));
  EXPECT_EQ(mesh.calls[3].depthSize, cv::Size(20, 15));  // depth at the photo's size
  // Painting starts on a texture that has been cleared to zero.
  EXPECT_TRUE(mesh.calls[1].textureClearedBefore);
  EXPECT_EQ(mesh.changeNotices, 1);
  EXPECT_GT(mesh.texture->getModifiedCount(), modifiedBefore);
}

TEST_F(MeshProjection, NoCamerasClearAndFillTheTexture) {
  const Scene scene;
  FakeMesh mesh;
  LogCapture log;
  ASSERT_TRUE(scene.projectPhotosToMesh(&mesh, project(), photos()));
  // With no cameras the whole texture is still cleared, the gap fill still runs, and one change is
  // announced.
  for (unsigned i = 0; i < mesh.texture->getTotalSizeInBytes(); ++i) ASSERT_EQ(mesh.texture->data()[i], 0) << i;
  EXPECT_TRUE(log.contains("INFO - Fill texture gaps mesh"));
  EXPECT_EQ(mesh.changeNotices, 1);
}

TEST_F(MeshProjection, PaintingNeedsATextureImage) {
  const Scene scene = sceneWithPhotoFiles({"IMG_1.JPG"});
  writePhoto("IMG_1.png", 40, 30);
  FakeMesh withoutImage;
  withoutImage.texture = nullptr;
  FakeMesh emptyImage;
  emptyImage.texture = new osg::Image;
  // A null texture and an unallocated one are both refused silently: false, no log line and no
  // mesh call.
  for (FakeMesh* mesh : {&withoutImage, &emptyImage}) {
    LogCapture log;
    EXPECT_FALSE(scene.projectPhotosToMesh(mesh, project(), photos()));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(mesh->calls.empty());
  }
}

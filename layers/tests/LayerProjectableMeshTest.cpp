/*
 * Checks that projecting photos onto a textured mesh writes its texture back. smoothTexture fills
 * an image, texturedPlane builds a gridded, textured plane, and the fixture places that plane
 * under a three-camera synthetic scene. A test calls photograph first, which renders the plane
 * into every camera and saves the results as undistorted photos. It then calls projectPhotosToMesh
 * to paint a texture from those photos, and compares texels against a copy with seen. The last
 * test queries LayerProjectableMesh on a bare point layer and on a small textured plane.
 */
#include "layers/LayerProjectableMesh.h"

#include "camera/ImageFile.h"
#include "camera/Undistorter.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "layers/tests/TestLayers.h"
#include "scene/Scene.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/StateSet>
#include <osg/Texture2D>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

namespace {

// A smooth texture of s x t texels (colours change by a few levels per
// texel), so that resampling costs little.
osg::ref_ptr<osg::Image> smoothTexture(int s, int t, GLenum format) {
  osg::ref_ptr<osg::Image> image = new osg::Image;
  image->allocateImage(s, t, 1, format, GL_UNSIGNED_BYTE);
  // Any format other than GL_RGBA is filled as three bytes per texel.
  const int channels = format == GL_RGBA ? 4 : 3;
  for (int row = 0; row < t; ++row) {
    for (int column = 0; column < s; ++column) {
      unsigned char* texel = image->data(column, row);
      // Every colour byte is at least 48 here and in the next two lines, so no texel starts at
      // zero; the cleared-texture test relies on that.
      texel[0] = static_cast<unsigned char>(128 + 80 * std::sin(2 * M_PI * column / 128.0));
      texel[1] = static_cast<unsigned char>(128 + 80 * std::cos(2 * M_PI * row / 160.0));
      texel[2] = static_cast<unsigned char>(128 + 60 * std::sin(2 * M_PI * (column + row) / 200.0));
      if (channels == 4) texel[3] = 255;
    }
  }
  return image;
}

// A square plane of n x n quads at height z, from `corner` with side
// `size`, texture coordinates (0, 0) to (1, 1) along x and y.
std::unique_ptr<TestGeometryLayer> texturedPlane(const Eigen::Vector3d& corner, double size, int n,
                                                 osg::Image* texture) {
  auto layer = std::make_unique<TestGeometryLayer>(TestGeometryLayer::Options{false, false, false, GL_TRIANGLES});
  // Texture coordinates must exist before addVertex is given them.
  layer->getOrCreateTexCoords();
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const double u = double(i) / n, v = double(j) / n;
      layer->addVertex(osg::Vec3(float(corner.x() + u * size), float(corner.y() + v * size), float(corner.z())),
                       osg::Vec4ub(0, 0, 0, 255), osg::Vec3(0, 0, 0), osg::Vec2(float(u), float(v)));
    }
  }
  // Vertices are stored row by row with n + 1 per row, so for n = 16 the grid has 289 vertices and
  // 512 triangles.
  auto index = [n](int i, int j) { return unsigned(j * (n + 1) + i); };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      layer->addTriangle(index(i, j), index(i + 1, j), index(i + 1, j + 1));
      layer->addTriangle(index(i, j), index(i + 1, j + 1), index(i, j + 1));
    }
  }
  // The image is shared, not copied, so projection into the mesh changes the caller's image in
  // place.
  if (texture) layer->getGeometry()->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(texture));
  // Cleared so tests can check that painting the texture does not mark the layer modified.
  layer->setModified(false);
  return layer;
}

// Three photos along a strip over a plane wider than they see, the host's
// world offset at the scene's offset so that layer and scene coordinates
// agree.
class LayerProjectableMeshRoundTrip : public TempFolderTest {
 protected:
  static constexpr int kTexels = 256;
  static constexpr double kPlaneSize = 160;

  LayerProjectableMeshRoundTrip() : survey(makeSyntheticScene(smallSceneOptions(3))) {
    // Aligns the host's world offset with the scene so plane and camera coordinates agree.
    host.offset = survey.trueScene.offset();
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    for (size_t i = 0; i < survey.trueScene.cameras().size(); ++i) centre += survey.trueScene.cameras()[i].getCentre();
    centre /= double(survey.trueScene.cameras().size());
    double groundHeight = 0;
    for (const Eigen::Vector3d& point : survey.groundPoints) groundHeight += point.z();
    // The plane sits at the mean ground height, given relative to the scene offset.
    groundHeight = groundHeight / double(survey.groundPoints.size()) - survey.trueScene.offset().z();
    // The plane is centred horizontally under the mean camera centre.
    corner = Eigen::Vector3d(centre.x() - kPlaneSize / 2, centre.y() - kPlaneSize / 2, groundHeight);
  }

  // Renders the plane into every camera and stores the views as the
  // undistorted photos the painting reads.
  void photograph(TestGeometryLayer& plane) {
    LayerProjectableMesh mesh(plane);
    // Rendering writes one view per camera under project/projectionBits, which the loop below
    // reads back.
    ASSERT_TRUE(survey.trueScene.projectMeshOnToCameraViews(&mesh, path("project"), path("images")));
    std::filesystem::create_directories(path("photos"));
    for (const SceneCamera& camera : survey.trueScene.cameras()) {
      // The rendered view keeps the camera's image path but takes a .tif extension.
      BPath rendered = path("project") / "projectionBits" / camera.imagePath;
      rendered.replace_extension(".tif");
      const cv::Mat photo = readImageFile(rendered, 1);
      ASSERT_FALSE(photo.empty()) << rendered;
      ASSERT_TRUE(writeImageFile(path("photos") / undistortedImageName(camera.imagePath), photo));
    }
  }

  // Whether some camera sees the plane point of texel (c, r), two pixels
  // inside its image.
  bool seen(int c, int r) const {
    // Texel (c, r) maps to its lower corner on the plane; for example texel (128, 128) lands at
    // the plane's centre.
    const Eigen::Vector3d point(corner.x() + kPlaneSize * c / kTexels, corner.y() + kPlaneSize * r / kTexels,
                                corner.z());
    const Scene& scene = survey.trueScene;
    for (size_t i = 0; i < scene.cameras().size(); ++i) {
      const SceneCamera& camera = scene.cameras()[i];
      const Intrinsics lens = scene.getCameraIntrinsics(i, true);
      const Eigen::Vector3d inCamera = camera.rotation * point + camera.translation;
      // Points at or behind the camera plane are skipped before the perspective divide.
      if (inCamera.z() <= 0) continue;
      // A pinhole projection with the principal point at the image centre and no distortion term.
      const double x = lens.focalX * inCamera.x() / inCamera.z() + camera.imageWidth / 2.0;
      const double y = lens.focalY * inCamera.y() / inCamera.z() + camera.imageHeight / 2.0;
      // Margins of two pixels on the low side and three on the high side keep edge texels out.
      if (x >= 2 && x < camera.imageWidth - 3 && y >= 2 && y < camera.imageHeight - 3) return true;
    }
    return false;
  }

  FakeSceneHost host;
  SyntheticScene survey;
  Eigen::Vector3d corner;
};

}  // namespace

TEST_F(LayerProjectableMeshRoundTrip, PhotosOfThePlanePaintItsTextureBack) {
  const osg::ref_ptr<osg::Image> texture = smoothTexture(kTexels, kTexels, GL_RGBA);
  // A deep copy keeps the original texels, since projection overwrites the shared image.
  const osg::ref_ptr<osg::Image> original = new osg::Image(*texture, osg::CopyOp::DEEP_COPY_ALL);
  auto plane = texturedPlane(corner, kPlaneSize, 16, texture.get());
  photograph(*plane);

  LayerProjectableMesh mesh(*plane);
  // A rise in the image's modified count shows the painting was flagged for redraw.
  const unsigned modifiedBefore = texture->getModifiedCount();
  ASSERT_TRUE(survey.trueScene.projectPhotosToMesh(&mesh, path("project"), path("photos")));
  EXPECT_GT(texture->getModifiedCount(), modifiedBefore);
  EXPECT_FALSE(plane->isModified());

  double squaredErrorSum = 0;
  int seenTexels = 0, opaque = 0;
  for (int r = 0; r < kTexels; ++r) {
    for (int c = 0; c < kTexels; ++c) {
      // Texels no camera sees are left out of the error and the opacity count.
      if (!seen(c, r)) continue;
      ++seenTexels;
      for (int k = 0; k < 3; ++k) {
        const double difference = double(texture->data(c, r)[k]) - double(original->data(c, r)[k]);
        squaredErrorSum += difference * difference;
      }
      // Every seen texel must have been painted fully opaque.
      opaque += texture->data(c, r)[3] == 255 ? 1 : 0;
    }
  }
  EXPECT_EQ(opaque, seenTexels);
  EXPECT_GT(seenTexels, kTexels * kTexels / 4);
  EXPECT_LT(seenTexels, kTexels * kTexels * 3 / 4);  // the plane is wider than the photos
  const double meanSquaredError = squaredErrorSum / (3.0 * seenTexels);
  // The floor of 1e-12 keeps the logarithm finite when the error is zero.
  const double psnrDb = 10 * std::log10(255.0 * 255.0 / std::max(meanSquaredError, 1e-12));
  // A threshold of 30 dB allows a mean squared error up to 255² / 1000, about 65, or roughly 8
  // levels per channel.
  EXPECT_GE(psnrDb, 30.0) << "mean squared error " << meanSquaredError;
}

TEST_F(LayerProjectableMeshRoundTrip, RgbTextureStaysCleared) {
  // The photos come from an RGBA plane, so only the receiving texture's format differs.
  auto photographed = texturedPlane(corner, kPlaneSize, 16, smoothTexture(kTexels, kTexels, GL_RGBA));
  photograph(*photographed);

  const osg::ref_ptr<osg::Image> texture = smoothTexture(kTexels, kTexels, GL_RGB);
  auto plane = texturedPlane(corner, kPlaneSize, 16, texture.get());
  LayerProjectableMesh mesh(*plane);
  LogCapture log;
  ASSERT_TRUE(survey.trueScene.projectPhotosToMesh(&mesh, path("project"), path("photos")));
  EXPECT_TRUE(log.contains("WARN - Texture pixel format not supported"));
  const unsigned char* bytes = texture->data();
  // Because smoothTexture never writes a zero colour byte, all-zero bytes show the RGB texture was
  // cleared rather than left alone.
  EXPECT_TRUE(std::all_of(bytes, bytes + texture->getTotalSizeInBytes(), [](unsigned char b) { return b == 0; }));
}

// Covers a layer without texture coordinates or image, and a one-quad plane with an 8 x 4 texture.
TEST(LayerProjectableMesh, AnswersForTheLayer) {
  auto bare = TestGeometryLayer::points({{0, 0, 0}});
  LayerProjectableMesh bareMesh(*bare);
  EXPECT_FALSE(bareMesh.hasTexCoords());
  EXPECT_EQ(bareMesh.textureImage(), nullptr);
  EXPECT_EQ(bareMesh.textureSize(), std::make_pair(0, 0));
  // Must return without effect when there is no image.
  bareMesh.textureImageChanged();  // nothing to tell

  const osg::ref_ptr<osg::Image> texture = smoothTexture(8, 4, GL_RGBA);
  auto plane = texturedPlane(Eigen::Vector3d::Zero(), 1, 1, texture.get());
  LayerProjectableMesh mesh(*plane);
  EXPECT_TRUE(mesh.hasTexCoords());
  EXPECT_EQ(mesh.textureImage(), texture.get());
  // The size is reported as width then height, the image's s and t.
  EXPECT_EQ(mesh.textureSize(), std::make_pair(8, 4));
  const unsigned modifiedBefore = texture->getModifiedCount();
  mesh.textureImageChanged();
  // Notifying a change dirties the image but leaves the layer's modified flag cleared.
  EXPECT_GT(texture->getModifiedCount(), modifiedBefore);
  EXPECT_FALSE(plane->isModified());
}

// The dense layer on a generated survey: ground points with the photos that
// see them as views, view angles against the true camera centres, and the
// arrays through the base operations and a save.

#include "FakeResultLayersHost.h"
#include "TestMvsLayers.h"
#include "core/testing/LogCapture.h"
#include "core/testing/TempFolderTest.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"
#include "scene/testing/SyntheticScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

class MvsSceneAngles : public TempFolderTest {
 protected:
  FakeHosts hosts;
  FakeResultLayersHost results;
};

// |cos| of the angle at `point` between the rays to the two centres.
double trueAbsCos(const Eigen::Vector3d& point, const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  return std::abs((a - point).normalized().dot((b - point).normalized()));
}

TEST_F(MvsSceneAngles, AgreeWithTheTrueCentres) {
  const SyntheticScene survey = makeSyntheticScene(flightBlockOptions(3, 10));
  auto scene = std::make_shared<Scene>(survey.trueScene);
  // A world offset other than the scene's: the layer and the scene store
  // positions relative to different origins.
  hosts.model.setOffset(scene->offset() + Eigen::Vector3d(37, -12, 0));
  const Eigen::Vector3d worldOffset = hosts.model.offset;

  // Every camera is estimated, so an image number is a camera index.
  TestMvsLayer layer(scene, false, true);
  std::vector<Eigen::Vector3d> truePoints;
  for (size_t g = 0; g < survey.groundPoints.size(); ++g) {
    const size_t tiePoint = survey.groundPointTiePoints[g];
    if (tiePoint == invalidIndex) continue;
    std::vector<unsigned int> views;
    for (const TiePointView& view : scene->tiePoints()[tiePoint].views) views.push_back(unsigned(view.camera));
    const Eigen::Vector3d local = survey.groundPoints[g] - worldOffset;
    layer.addVertex(osg::Vec3(float(local.x()), float(local.y()), float(local.z())), false);
    layer.setPatch(truePoints.size(), {1, 1, 1, 1}, views, {});
    truePoints.push_back(survey.groundPoints[g]);
  }
  ASSERT_GT(truePoints.size(), 1000u);

  layer.computeMvsCosAngles();
  const std::vector<float>& minCos = *layer.floatAttribute("mvsMinCosAngle");
  const std::vector<float>& maxCos = *layer.floatAttribute("mvsMaxCosAngle");
  size_t pairs = 0;
  double largestError = 0;
  for (size_t i = 0; i < truePoints.size(); ++i) {
    double smallest = 1, largest = 0;
    const std::vector<unsigned int>& views = layer.getViews()[i];
    for (size_t a = 0; a < views.size(); ++a)
      for (size_t b = a + 1; b < views.size(); ++b, ++pairs) {
        const double c = trueAbsCos(truePoints[i], survey.trueCentres[views[a]], survey.trueCentres[views[b]]);
        smallest = std::min(smallest, c);
        largest = std::max(largest, c);
      }
    largestError = std::max({largestError, std::abs(minCos[i] - smallest), std::abs(maxCos[i] - largest)});
  }
  EXPECT_GT(pairs, truePoints.size());
  // The stored values are floats: half a float step near 1 is 3e-8.
  EXPECT_LT(largestError, 1e-6);
}

TEST_F(MvsSceneAngles, ArraysFollowTheVerticesThroughASave) {
  const SyntheticScene survey = makeSyntheticScene(smallSceneOptions(3));
  auto scene = std::make_shared<Scene>(survey.trueScene);
  TestMvsLayer layer(scene, false, true);
  for (const TiePoint& tiePoint : scene->tiePoints()) {
    std::vector<unsigned int> views;
    for (const TiePointView& view : tiePoint.views) views.push_back(unsigned(view.camera));
    const size_t i = layer.getSelection().size();
    layer.addVertex(osg::Vec3(float(tiePoint.position.x()), float(tiePoint.position.y()), float(tiePoint.position.z())),
                    false);
    layer.setPatch(i, {0.5f, 0.25f, 0.75f, 0.125f}, views, {unsigned(i % 3)});
  }
  const size_t n = layer.getSelection().size();
  ASSERT_GT(n, 10u);

  const auto expectSaveKeepsIt = [&](size_t count) {
    ASSERT_EQ(layer.getVertices()->size(), count);
    for (const size_t length : layer.arrayLengths()) ASSERT_EQ(length, count);
    expectConsistent(layer);
    ASSERT_TRUE(layer.savePatchFile(path("survey.patch"), nullptr));
    auto loaded = LayerMvsPoints::createFromPatchFile(path("survey.patch"), false, true, nullptr);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(verticesOf(*loaded), verticesOf(layer));
    EXPECT_EQ(loaded->getViews(), layer.getViews());
    EXPECT_EQ(loaded->getBadViews(), layer.getBadViews());
    EXPECT_EQ(loaded->getAvgScale(), layer.getAvgScale());
  };
  LogCapture quiet;
  expectSaveKeepsIt(n);

  // Fewer vertices: the arrays are cut; more true colours: they grow.
  osg::ref_ptr<osg::Vec3Array> fewer = new osg::Vec3Array(layer.getVertices()->begin(), layer.getVertices()->begin() + 5);
  layer.setVertices(fewer);
  expectSaveKeepsIt(5);
  layer.setColors(vec4ubArray(n + 3, osg::Vec4ub(5, 6, 7, 255)));
  expectSaveKeepsIt(n + 3);
  EXPECT_EQ(layer.getAvgScale().back(), 1.0f);
  layer.assignFrom(makeCloud(4).get());
  expectSaveKeepsIt(4);
}

}  // namespace

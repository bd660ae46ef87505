// Warping a surface's heights to control points held in another layer.
#include "pointcloud/LayerPointCloud.h"

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "layers/LayerUnloaded.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A flat surface at z 0: vertices every 0.5 from (0, 0) to (20, 20).
std::shared_ptr<TestCloud> flatSurface() {
  // Held by shared_ptr because the host's layerList takes shared pointers.
  auto layer = std::make_shared<TestCloud>(true, false, false, true);
  for (int row = 0; row <= 40; ++row)
    for (int col = 0; col <= 40; ++col) layer->addVertex(osg::Vec3(0.5f * col, 0.5f * row, 0.0f), false);
  layer->setModified(false);
  return layer;
}

// (12.5, 10) is row 20, column 25, so its index is 20 * 41 + 25 = 845.
size_t indexAt(float x, float y) { return size_t(std::lround(y / 0.5f)) * 41 + size_t(std::lround(x / 0.5f)); }

std::shared_ptr<TestCloud> controls(const std::vector<osg::Vec3>& points) {
  auto layer = std::make_shared<TestCloud>(true, false, false, true);
  for (const osg::Vec3& p : points) layer->addVertex(p, false);
  return layer;
}

class Warp : public ::testing::Test {
 protected:
  float z(float x, float y) const { return (*surface->getVertices())[indexAt(x, y)].z(); }
  int heightDiffLines() const {
    int count = 0;
    // The warp writes one such line per control point it uses.
    for (const QString& line : log.lines()) count += line.startsWith("INFO - Height Diff [") ? 1 : 0;
    return count;
  }

  FakeHosts hosts;
  LogCapture log;
  // Each test gets a fresh flat surface; the case loop below rebuilds it per case.
  std::shared_ptr<TestCloud> surface = flatSurface();
};

}  // namespace

TEST_F(Warp, PullsTheSurfaceWithAFadingInfluence) {
  auto control = controls({osg::Vec3(10, 10, 1.1f)});
  // The arguments are control layer, selected only, max inner radius, warp radius and min
  // separation. The correction is the difference less the separation, 1.1 - 0.1 = 1, scaled by
  // cos(d / radius * pi / 2); 2.5 away gives cos(pi / 4).
  surface->warpToControlPoints(control.get(), false, 1, 5, 0.1);
  EXPECT_NEAR(z(10, 10), 1.0f, 1e-5);       // directly below: the whole correction
  EXPECT_NEAR(z(12.5f, 10), 0.7071f, 1e-4); // 2.5 away: cos(pi/4)
  EXPECT_NEAR(z(10, 15), 0.0f, 1e-6);       // exactly at the radius: cos(pi/2)
  EXPECT_EQ(z(15.5f, 10), 0.0f);            // beyond the radius
  EXPECT_EQ(z(0, 0), 0.0f);
  EXPECT_TRUE(surface->isModified());
  ASSERT_EQ(heightDiffLines(), 1);
  // The report shows the difference before warping, 1.1, and what remains after it, 0.1.
  EXPECT_TRUE(log.containsPart("INFO - Height Diff [0]: 1.1\t -> 0.1"));
}

TEST_F(Warp, SmallDifferencesAndLowerPoints) {
  struct Case {
    const char* name;
    float controlZ;
    float expectedBelow;
  };
  // Differences up to the separation move nothing; beyond it, the separation shrinks the
  // magnitude, so -2 becomes -1.9.
  const Case cases[] = {
      {"within the separation", 0.05f, 0.0f},
      {"exactly the separation", 0.1f, 0.0f},
      {"below the surface", -2.0f, -1.9f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    surface = flatSurface();
    log.clear();
    auto control = controls({osg::Vec3(10, 10, c.controlZ)});
    surface->warpToControlPoints(control.get(), false, 1, 5, 0.1);
    EXPECT_NEAR(z(10, 10), c.expectedBelow, 1e-5);
    EXPECT_EQ(heightDiffLines(), 1);  // the report line also for an unused point
  }
}

TEST_F(Warp, OpposingPullsCancelAndHeightDoesNotLimitTheReach) {
  // +1.1 and -1.1 at equal distance from (10, 10): it stays; a control
  // point far above still moves the vertices within the radius.
  auto control = controls({osg::Vec3(8, 10, 1.1f), osg::Vec3(12, 10, -1.1f), osg::Vec3(3, 3, 101.0f)});
  surface->warpToControlPoints(control.get(), false, 1, 5, 0.1);
  EXPECT_NEAR(z(10, 10), 0.0f, 1e-6);
  // Below each: its own pull (weight 25) against the other's, 4 away
  // (cos(0.4 pi), weight 4.2^2).
  const double c = std::cos(0.4 * M_PI), g = 4.2 * 4.2;
  EXPECT_NEAR(z(8, 10), (25 - g * c) / (25 + g), 1e-5);
  EXPECT_NEAR(z(12, 10), -(25 - g * c) / (25 + g), 1e-5);
  // 101 - 0.1 = 100.9: vertical distance does not count toward the radius.
  EXPECT_NEAR(z(3, 3), 100.9f, 1e-3);
}

TEST_F(Warp, SelectedOnlyAndPointsOutsideTheSurface) {
  auto control = controls({osg::Vec3(10, 10, 1.1f), osg::Vec3(50, 50, 1.1f)});
  // Selected only, with no control point selected: nothing moves and nothing is reported.
  surface->warpToControlPoints(control.get(), true, 1, 5, 0.1);
  EXPECT_EQ(z(10, 10), 0.0f);
  EXPECT_EQ(heightDiffLines(), 0);

  // The second point has no vertex within the inner radius: left out.
  control->selectAll();
  // After selecting all, (10, 10) moves, but (50, 50) lies outside the surface, so only one report
  // line appears.
  surface->warpToControlPoints(control.get(), true, 1, 5, 0.1);
  EXPECT_NEAR(z(10, 10), 1.0f, 1e-5);
  EXPECT_EQ(heightDiffLines(), 1);
}

TEST_F(Warp, RadiiNotAboveZeroChangeNothing) {
  auto control = controls({osg::Vec3(10, 10, 1.1f)});
  // Zero, negative and NaN radii, inner or outer, each warn and leave the heights untouched.
  const std::pair<double, double> radii[] = {{1, 0}, {1, -5}, {0, 5}, {-1, 5}, {1, std::nan("")}};
  for (const auto& [inner, radius] : radii) {
    SCOPED_TRACE(std::to_string(inner) + ", " + std::to_string(radius));
    log.clear();
    surface->warpToControlPoints(control.get(), false, inner, radius, 0.1);
    EXPECT_EQ(z(10, 10), 0.0f);
    EXPECT_TRUE(log.containsPart("WARN - Warp radius and max inner radius must be above 0"));
  }
  EXPECT_FALSE(surface->isModified());
  // Missing layers or vertices: silently nothing.
  log.clear();
  // A null control layer, and a surface with no vertices, both return without logging or modifying
  // anything.
  surface->warpToControlPoints(nullptr, false, 1, 5, 0.1);
  auto noVertices = std::make_unique<TestCloud>(true, false, false, true);
  noVertices->warpToControlPoints(control.get(), false, 1, 5, 0.1);
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_FALSE(surface->isModified());
}

TEST_F(Warp, ReachedByName) {
  auto control = controls({osg::Vec3(10, 10, 1.1f)});
  const LayerSimpleGeometry* controlLayer = control.get();
  // invokeMethod finds the method by its name and argument types through Qt's meta-object system
  // and returns true only when it is found and called.
  ASSERT_TRUE(QMetaObject::invokeMethod(surface.get(), "warpToControlPoints",
                                        Q_ARG(const LayerSimpleGeometry*, controlLayer), Q_ARG(bool, false),
                                        Q_ARG(double, 1), Q_ARG(double, 5), Q_ARG(double, 0.1)));
  EXPECT_NEAR(z(10, 10), 1.0f, 1e-5);
  ScriptedPromptService prompts;
  prompts.cancelForm();
  // The form is cancelled, so the call returns without warping.
  ASSERT_TRUE(QMetaObject::invokeMethod(surface.get(), "warpToFitControlPoints"));
}

TEST_F(Warp, TheFormChoosesTheControlLayer) {
  auto control = controls({osg::Vec3(10, 10, 1.1f)});
  control->setName("Controls");
  hosts.pointCloud.layerList = {control, surface};
  ScriptedPromptService prompts;
  // The callback checks the form's defaults, and returning true accepts them unchanged.
  prompts.answerForm([](PromptForm& form) {
    EXPECT_TRUE(form.title().isEmpty());
    const PromptForm::Row* layers = form.findRow(PromptForm::RowKind::ComboBox, "Control point layer");
    // Both listed layers are offered, the surface itself included, with "Controls" first and
    // chosen.
    EXPECT_TRUE(layers && layers->items.size() == 2 && layers->items[0] == "Controls" && layers->currentIndex == 0);
    const PromptForm::Row* selected =
        form.findRow(PromptForm::RowKind::ComboBox, "Use selected control points only");
    EXPECT_TRUE(selected && selected->items == QStringList({"True", "False"}) && selected->currentIndex == 1);
    for (const auto& [name, value] : {std::pair<QString, double>{"Max inner radius", 1.0}, {"Warp radius", 5.0},
                                      {"Min separation", 0.1}}) {
      const PromptForm::Row* row = form.findRow(PromptForm::RowKind::Double, name);
      EXPECT_TRUE(row && row->doubleValue == value) << name.toStdString();
    }
    return true;
  });
  surface->warpToFitControlPoints();
  EXPECT_NEAR(z(10, 10), 1.0f, 1e-5);

  // Cancelled: nothing.
  prompts.cancelForm();
  // Cancelled: heights keep their warped values from the call above.
  surface->warpToFitControlPoints();
  EXPECT_NEAR(z(10, 10), 1.0f, 1e-5);

  // A chosen layer without selection: WARN, nothing.
  hosts.pointCloud.layerList = {std::make_shared<LayerUnloaded>(BPath("/tmp/none.ply")), control};
  // Accepting the defaults with this layer list logs the WARN and changes no height.
  prompts.acceptForm();
  surface->warpToFitControlPoints();
  EXPECT_NEAR(z(10, 10), 1.0f, 1e-5);
  EXPECT_TRUE(log.contains("WARN - Can not extract control point from layer"));
}

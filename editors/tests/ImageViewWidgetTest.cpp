/*
 * Exercises the photo view that draws the current camera's photo together with its control-point
 * marks, its 2D features and the projected line layers, and that turns right clicks, keys and
 * control clicks into mark edits and new points. The fixture puts the batch into the globals and
 * makes camera 0 current. Each test then fills the batch or the globals' layers, calls
 * updateView() and reads the scene items the widget exposes. The showLabels setting redraws at
 * once; the other changes are drawn by updateAll(). Positions are chosen so that pixels follow
 * from the projection given in the fixture comment.
 */
#include <gtest/gtest.h>

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QTest>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "ControlPointTestSupport.h"
#include "ControllerTestSupport.h"
#include "batch/Batch.h"
#include "camera/CameraIntrinsics.h"
#include "controller/Globals.h"
#include "core/LogPath.h"
#include "core/StringConversions.h"
#include "core/testing/LogCapture.h"
#include "editors/ImageViewWidget.h"
#include "georef/GroundControl.h"
#include "layers/results/LayerLines.h"
#include "scene/Scene.h"

namespace {

// A batch of three 640 x 480 photos, each looking down from 10 m: a point
// (X, Y, 0) projects to (64 X + 320, 64 Y + 240). Photo 0 exists as a file.
class ImageView : public ControllerTest {
 protected:
  // Only p0.png is written, all white, so grabs show a white background; p1 and p2 have no file. A
  // single control point, Tower, is index 0 for every observation.
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
    g = getGlobals();
    batch = makeDownLookingBatch(root(), ".png");
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(Qt::white);
    ASSERT_TRUE(photo.save(pathToQString(batch->getImagesFolder() / "p0.png")));
    batch->ensureGroundControl();
    batch->getGroundControl()->addPoint(Eigen::Vector3d(0, 0, 0), "Tower", false);
    g->batches.push_back(batch);
    g->setCurrentBatchAndCamera(0, 0);
    g->showLabels.set(true);
    view.resize(700, 540);
    view.show();
  }
  // Layers live in the globals, not in the batch, so each test's layers are cleared here.
  void TearDown() override {
    g->layers.clear();
    ControllerTest::TearDown();
  }

  // updateAll(), then the view's own queued layout (the scene's size).
  void updateView() {
    view.updateAll();
    QCoreApplication::processEvents();
  }

  // Builds a view of point 0 in `camera`. An unmeasured view keeps its mark on the projection, and
  // `mark` is used only when the view is measured.
  GcpCameraView observation(int camera, Eigen::Vector2d projected, bool measured, Eigen::Vector2d mark = {0, 0}) {
    GcpCameraView v;
    v.controlPoint = 0;
    v.camera = camera;
    v.projectedPx = projected;
    v.measuredPx = measured ? mark : projected;
    v.measured = measured;
    return v;
  }

  // Each inner list becomes one polyline of the new layer, with vertices narrowed to osg::Vec3
  // floats. The layer is appended to the globals, so several calls stack layers in order.
  std::shared_ptr<LayerLines> addLineLayer(const std::vector<std::vector<Eigen::Vector3d>>& polylines) {
    auto layer = std::make_shared<LayerLines>(false);
    std::vector<LineArrays> lines;
    for (const auto& polyline : polylines) {
      LineArrays& arrays = appendLineArrays(lines);
      for (const Eigen::Vector3d& v : polyline) arrays.vertices->push_back(osg::Vec3(v.x(), v.y(), v.z()));
    }
    layer->setLines(lines);
    g->layers.push_back(layer);
    return layer;
  }

  // Whether a pixel near `scenePoint` in the grabbed view has `colour`.
  bool colourNear(const QImage& grab, QPointF scenePoint, QColor colour) {
    // mapFromScene gives viewport coordinates while the grab covers the whole widget, so the
    // viewport's offset inside the frame is added.
    const QPoint p = view.mapFromScene(scenePoint) + view.viewport()->pos();
    // A 3 x 3 neighbourhood absorbs one pixel of rounding in the mapping.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (grab.pixelColor(p + QPoint(dx, dy)) == colour) return true;
    return false;
  }

  Globals* g = nullptr;
  std::shared_ptr<Batch> batch;
  ImageViewWidget view;
};

TEST_F(ImageView, MarksAreDrawnOnThePhotoAndLabelsFollowTheSetting) {
  // The camera-1 observation belongs to a photo not shown, so only one circle, one cross and one
  // label appear.
  batch->gcpCameraViews = {observation(0, {100, 100}, true, {200, 150}), observation(1, {10, 10}, false)};
  updateView();
  EXPECT_EQ(view.photoItem()->pixmap().size(), QSize(640, 480));
  ASSERT_EQ(view.markCircles().size(), 1u);
  // The circle surrounds the projection (100, 100) with radius 3, spanning 97 to 103 on both axes.
  EXPECT_EQ(view.markCircles()[0]->rect(), QRectF(97, 97, 6, 6));
  EXPECT_EQ(view.markCircles()[0]->pen().color(), QColor(255, 0, 0));
  ASSERT_EQ(view.markCrosses().size(), 2u);
  // The cross sits on the mark (200, 150): one horizontal and one vertical stroke, each 3 px
  // either side.
  EXPECT_EQ(view.markCrosses()[0]->line(), QLineF(197, 150, 203, 150));
  EXPECT_EQ(view.markCrosses()[1]->line(), QLineF(200, 147, 200, 153));
  ASSERT_EQ(view.markLabels().size(), 1u);
  EXPECT_EQ(view.markLabels()[0]->text(), "Tower");
  // The label sits at the projection's x and 3 px below it, at the circle's lower edge.
  EXPECT_EQ(view.markLabels()[0]->pos(), QPointF(100, 103));

  const QImage grab = view.grab().toImage();
  // (103, 100) is the circle's right edge, (202, 150) lies on the cross's horizontal stroke, and
  // (300, 300) is bare photo.
  EXPECT_TRUE(colourNear(grab, {103, 100}, QColor(255, 0, 0)));
  EXPECT_TRUE(colourNear(grab, {202, 150}, QColor(0, 0, 255)));
  EXPECT_TRUE(colourNear(grab, {300, 300}, QColor(255, 255, 255)));

  g->showLabels.set(false);  // redrawn at once
  EXPECT_TRUE(view.markLabels().empty());
  EXPECT_EQ(view.markCircles().size(), 1u);
  g->showLabels.set(true);
  EXPECT_EQ(view.markLabels().size(), 1u);
}

// A photo that is missing or cut short (PNG, or JPEG bytes whatever the
// name) shows nothing, never rows the decoder made up, and is named.
TEST_F(ImageView, AnUnreadablePhotoLogsAndBlanks) {
  // Random pixels, encoded below and cut to half their bytes, give files that start as valid
  // images but stop early.
  cv::Mat noise(480, 640, CV_8UC3);
  cv::randu(noise, 0, 255);
  struct Case {
    const char* name;
    const char* encoding;  // nullptr: no file
  };
  const Case cases[] = {{"missing", nullptr}, {"PNG cut short", ".png"}, {"JPEG cut short", ".jpg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Going back to camera 0 first shows the readable photo, so the blank that follows comes from
    // p1 and is not left over from an earlier case.
    g->setCurrentBatchAndCamera(0, 0);
    updateView();
    EXPECT_FALSE(view.photoItem()->pixmap().isNull());
    const BPath photo = batch->getImagesFolder() / "p1.png";
    // The file is removed first, so the missing case has no file and each case starts without one.
    std::filesystem::remove(photo);
    if (c.encoding) {
      std::vector<uchar> bytes;
      ASSERT_TRUE(cv::imencode(c.encoding, noise, bytes));
      // Only the first half of the encoded bytes is written.
      std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   std::streamsize(bytes.size() / 2));
    }
    // Capture starts just before the switch, so only this case's warning can match.
    LogCapture log;
    g->setCurrentBatchAndCamera(0, 1);
    updateView();
    EXPECT_TRUE(view.photoItem()->pixmap().isNull());
    EXPECT_TRUE(log.contains(QString::fromStdString("WARN - Can not open " + quotedPathForLog(photo))));
  }
}

// A new project without photos becomes current (File > New Batch), then no
// project is open (Close All): the view shows nothing of the project before,
// neither its photo nor its marks, features or lines.
TEST_F(ImageView, AProjectWithoutAPhotoShowsNothingOfTheProjectBefore) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The first case makes a new, empty Batch current with camera -1; the second empties the list
  // and selects batch -1.
  const Case cases[] = {
      {"a new project", [&] {
         g->batches.push_back(std::make_shared<Batch>());
         g->setCurrentBatchAndCamera(1, -1);
       }},
      {"none open", [&] {
         g->batches.clear();
         g->setCurrentBatchAndCamera(-1, -1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case restores the one batch at camera 0 with a measured mark, one feature at the image
    // centre and one line through it, and asserts that all of them are drawn before the change.
    g->batches = {batch};
    g->setCurrentBatchAndCamera(0, 0);
    batch->gcpCameraViews = {observation(0, {100, 100}, true, {200, 150})};
    auto features = std::make_shared<ImageFeatures>(1);
    (*features)[0].x = 320;
    (*features)[0].y = 240;
    (*features)[0].scale = 2;
    batch->imageFeatures = {features};
    g->showUnused2DFeaturePoints.set(true);
    // The line runs from (-1, 0, 0) to (1, 0, 0), which is pixels 256 to 384 on row 240.
    addLineLayer({{{-1, 0, 0}, {1, 0, 0}}});
    updateView();
    ASSERT_FALSE(view.photoItem()->pixmap().isNull());
    ASSERT_FALSE(view.markCircles().empty());
    ASSERT_FALSE(view.featureCircles().empty());
    ASSERT_FALSE(view.layerLineItem()->path().isEmpty());

    c.change();
    updateView();
    EXPECT_TRUE(view.photoItem()->pixmap().isNull());
    EXPECT_TRUE(view.markCircles().empty());
    EXPECT_TRUE(view.markCrosses().empty());
    EXPECT_TRUE(view.markLabels().empty());
    EXPECT_TRUE(view.featureCircles().empty());
    EXPECT_TRUE(view.layerLineItem()->path().isEmpty());
    EXPECT_TRUE(view.layerVertexItem()->path().isEmpty());
    // The layer and the feature setting are reset here, since TearDown runs only after all cases.
    g->layers.clear();
    g->showUnused2DFeaturePoints.set(false);
  }
}

TEST_F(ImageView, RightClickMarksOnlyTheCurrentObservationOfThePhotoShown) {
  batch->gcpCameraViews = {observation(0, {100, 100}, false), observation(1, {50, 50}, false)};
  updateView();
  // Zooming by 2.5 makes the click land between scene pixels, which the EXPECT_NE below confirms,
  // so the mark has to keep the fractional position.
  view.scale(2.5, 2.5);
  const QPoint click(123, 77);

  batch->currentGcpViewIndex = -1;  // none: nothing changes
  QTest::mouseClick(view.viewport(), Qt::RightButton, {}, click);
  EXPECT_FALSE(batch->gcpCameraViews[0].measured);

  batch->currentGcpViewIndex = 1;  // another photo's observation
  QTest::mouseClick(view.viewport(), Qt::RightButton, {}, click);
  EXPECT_FALSE(batch->gcpCameraViews[1].measured);

  batch->currentGcpViewIndex = 0;
  QTest::mouseClick(view.viewport(), Qt::RightButton, {}, click);
  const QPointF expected = view.mapToScene(click);
  // All three clicks are at (123, 77); only the third, on camera 0's own current observation,
  // changes anything.
  ASSERT_TRUE(batch->gcpCameraViews[0].measured);
  EXPECT_DOUBLE_EQ(batch->gcpCameraViews[0].measuredPx.x(), expected.x());
  EXPECT_DOUBLE_EQ(batch->gcpCameraViews[0].measuredPx.y(), expected.y());
  EXPECT_NE(expected.x(), std::floor(expected.x()));
  EXPECT_EQ(view.markCrosses().size(), 2u);

  // D nudges the mark by one scene pixel in +x, and Delete unmarks it and removes its cross.
  QTest::keyClick(&view, Qt::Key_D);
  EXPECT_DOUBLE_EQ(batch->gcpCameraViews[0].measuredPx.x(), expected.x() + 1);
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_FALSE(batch->gcpCameraViews[0].measured);
  EXPECT_TRUE(view.markCrosses().empty());
}

TEST_F(ImageView, ControlClickNearALineVertexAddsAnAdHocPoint) {
  updateView();
  struct Case {
    double distance;
    bool added;
    QPoint click;  // apart, so that the two clicks make no double click
  };
  // Distances of 5.0 and 4.9 bracket the snapping radius: a vertex exactly 5 px away is not taken,
  // one 4.9 px away is.
  for (const Case& c : {Case{5.0, false, {200, 200}}, Case{4.9, true, {300, 260}}}) {
    g->layers.clear();
    const QPoint click = c.click;
    const QPointF at = view.mapToScene(click);
    // (64 X + 320) lies `distance` pixels right of the click.
    const double x = (at.x() + c.distance - 320) / 64;
    const double y = (at.y() - 240) / 64;
    // The second vertex lies 100 units on, 6400 px away, so only the first can be near the click.
    addLineLayer({{Eigen::Vector3d(x, y, 0), Eigen::Vector3d(x + 100, y, 0)}});
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, click);
    // The added point is named AdHocPoint_0 in the ground-control set.
    EXPECT_EQ(batch->getGroundControl()->contains("AdHocPoint_0"), c.added) << c.distance;
  }
}

TEST_F(ImageView, TheNearestVertexIsTheFirstOfEquallyNearOnes) {
  updateView();
  addLineLayer({{Eigen::Vector3d(1, 0, 0)}});   // (384, 240)
  addLineLayer({{Eigen::Vector3d(-1, 0, 0)}});  // (256, 240)
  Eigen::Vector3d vertex;
  // best is both input and output: only a vertex strictly nearer than it is taken, and best is
  // then lowered to that vertex's distance.
  double best = 1e30;
  ASSERT_TRUE(view.findNearestProjectedLayerPoint({320, 240}, vertex, best));
  // Both vertices are 64 px from (320, 240), one unit either side, and the first layer's vertex
  // wins the tie.
  EXPECT_DOUBLE_EQ(best, 64);
  EXPECT_EQ(vertex, Eigen::Vector3d(1, 0, 0));
  EXPECT_FALSE(view.findNearestProjectedLayerPoint({320, 240}, vertex, best));  // not strictly nearer
}

TEST_F(ImageView, PolylinesKeepTheirInsidePointsAndOutsideNeighbours) {
  std::vector<std::vector<Eigen::Vector3d>> image;
  std::vector<std::vector<Eigen::Vector3d>> world;
  auto outIn = addLineLayer({{Eigen::Vector3d(-10, 0, 0), Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(10, 0, 0)},
                             {Eigen::Vector3d(-10, 0, 0), Eigen::Vector3d(10, 0, 0)}});
  // In camera 0, (-10, 0, 0) projects to x = -320 and (10, 0, 0) to x = 960, both outside the 640
  // px photo, while (0, 0, 0) falls at the centre.
  projectLayerLinesToImage(image, world, g->getLineLayers(), *batch->scene, 0);
  ASSERT_EQ(image.size(), 2u);
  // The first polyline keeps all three points: its inside point plus the outside neighbour on each
  // side.
  ASSERT_EQ(image[0].size(), 3u);
  EXPECT_EQ(image[0][1], Eigen::Vector3d(320, 240, 0));
  // world keeps the original 3D vertices alongside the pixel positions.
  EXPECT_EQ(world[0][2], Eigen::Vector3d(10, 0, 0));
  // The second polyline has no inside point, so it comes back empty even though its segment
  // crosses the photo.
  EXPECT_TRUE(image[1].empty());
}

TEST_F(ImageView, FeatureColoursFollowTheReprojectionDistance) {
  auto features = std::make_shared<ImageFeatures>(3);
  // The features lie 0, 2 and 6 px right of where every tie point projects, and their pens go red,
  // orange and yellow as the distance grows.
  const double offsets[] = {0, 2, 6};
  for (size_t i = 0; i < 3; ++i) {
    (*features)[i].x = 320 + offsets[i];
    (*features)[i].y = 240;
    (*features)[i].scale = 2;
  }
  batch->imageFeatures = {features};
  // One tie point per feature, each at the origin and seen only in camera 0.
  for (size_t i = 0; i < 3; ++i) {
    TiePoint point;  // at (0, 0, 0): projects to (320, 240)
    TiePointView v;
    v.camera = 0;
    v.feature = i;
    point.views.push_back(v);
    batch->scene->tiePoints().push_back(point);
  }
  g->show2DFeaturePoints.set(true);
  updateView();
  ASSERT_EQ(view.featureCircles().size(), 3u);
  EXPECT_EQ(view.featureCircles()[0]->pen().color(), QColor(255, 0, 0));
  EXPECT_EQ(view.featureCircles()[1]->pen().color(), QColor(255, 100, 0));
  EXPECT_EQ(view.featureCircles()[2]->pen().color(), QColor(255, 255, 0));
  // Each feature also gets one line.
  EXPECT_EQ(view.featureLines().size(), 3u);
  g->show2DFeaturePoints.set(false);
  // updateFeatures() redraws with the setting off, which clears both the circles and the lines.
  view.updateFeatures();
  EXPECT_TRUE(view.featureCircles().empty());
  EXPECT_TRUE(view.featureLines().empty());
}

TEST_F(ImageView, WheelZoomsByTheNotch) {
  updateView();
  // An angle delta of 240 is two notches of 120; 1.1664 is 1.08 squared, so each notch zooms by
  // 1.08.
  QWheelEvent wheel(QPointF(10, 10), view.mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view.viewport(), &wheel);
  EXPECT_NEAR(view.transform().m11(), 1.1664, 1e-12);
}

}  // namespace

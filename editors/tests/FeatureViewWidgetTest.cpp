/*
 * Tests the tie point viewer widget on a single tie point seen in three photos. Setup writes two
 * white photos, leaving the third view's file absent, and makes the batch current before any
 * update call. The tests check the text fields, the cropped pixmap with its drawn marks, clamped
 * stepping through views, and a feature index past the end of the points.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "ControlPointTestSupport.h"
#include "ControllerTestSupport.h"
#include "batch/Batch.h"
#include "camera/CameraIntrinsics.h"
#include "controller/Globals.h"
#include "core/StringConversions.h"
#include "editors/FeatureViewWidget.h"
#include "scene/Scene.h"

namespace {

// Three 640 x 480 photos looking down from 10 m; tie point 0 at (-3, 0, 0)
// projects to (128, 240) in each. Its observations: photo 0 at (100, 240)
// (scale 10), photo 1 on the projection (scale 2.5, peak 0.5), photo 2 whose
// file is missing.
class FeatureView : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
    batch = makeDownLookingBatch(root(), ".png");
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(Qt::white);
    // Only p0 and p1 are written, so view 2 has no photo file to crop from.
    for (const char* name : {"p0.png", "p1.png"})
      ASSERT_TRUE(photo.save(pathToQString(batch->getImagesFolder() / name)));
    TiePoint point;
    point.position = {-3, 0, 0};
    point.views.resize(3);
    point.views[0].camera = 0;
    point.views[0].imagePoint = {100, 240};
    point.views[0].scale = 10;
    point.views[1].camera = 1;
    point.views[1].imagePoint = {128, 240};
    point.views[1].scale = 2.5;
    point.views[1].contrast = 0.5;
    point.views[2].camera = 2;
    point.views[2].imagePoint = {128, 240};
    batch->scene->tiePoints().push_back(point);
    // The widget is built without a batch, so this batch is made current for its updates to find
    // the tie point.
    getGlobals()->batches.push_back(batch);
    getGlobals()->setCurrentBatchAndCamera(0, 0);
  }

  std::shared_ptr<Batch> batch;
  // As a fixture member, the widget is constructed before SetUp runs.
  FeatureViewWidget widget;
};

TEST_F(FeatureView, ThePointAndItsFirstViewWithTheCrop) {
  widget.updateToFeature(0);
  EXPECT_EQ(widget.lineEditPointNum->text(), "0");
  EXPECT_EQ(widget.lineEditPoint3dLocation->text(), "(-3.000, 0.000, 0.000)");
  // Only view 0 is off the projection, by 128 - 100 = 28 px, so the average over three views is
  // (28 + 0 + 0) / 3.
  EXPECT_EQ(widget.lineEditAvgReprojectionError->text(), QString::number(28.0 / 3, 'g', 6));
  EXPECT_EQ(widget.labelViewNum->text(), "View 1 of 3");
  EXPECT_EQ(widget.lineEditImageName->text(), "p0.png");
  EXPECT_EQ(widget.lineEditView2dLocation->text(), "100, 240");
  EXPECT_EQ(widget.lineEditReprojectionError->text(), "28");

  // 100 px from the left edge: the crop is 300 px wide, starting at column 0.
  const QPixmap crop = widget.labelImage->pixmap();
  ASSERT_EQ(crop.size(), QSize(300, 400));
  // Photo y 240 appears at crop y 200, so the crop starts 40 rows down, while x is unshifted.
  const QImage image = crop.toImage();
  EXPECT_EQ(image.pixelColor(110, 200), QColor(255, 0, 0));   // ellipse, radius 10 around (100, 200)
  EXPECT_EQ(image.pixelColor(131, 200), QColor(0, 0, 255));   // cross around (128, 200)
  EXPECT_EQ(image.pixelColor(128, 197), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(200, 100), QColor(255, 255, 255));
}

// Both buttons and updateToView keep the index within 0..2: 1000 becomes 2, and -5 becomes 0.
TEST_F(FeatureView, StepsAreClampedAndNumbersFollowTheView) {
  widget.updateToFeature(0);
  widget.pushButtonPrevView->click();  // at the first: stays
  EXPECT_EQ(widget.currentView(), 0);
  widget.updateToView(1000);
  EXPECT_EQ(widget.currentView(), 2);
  widget.pushButtonNextView->click();  // at the last: stays
  EXPECT_EQ(widget.currentView(), 2);
  EXPECT_EQ(widget.labelViewNum->text(), "View 3 of 3");
  // View 2's photo is absent, so the image label is emptied rather than keeping the last crop.
  EXPECT_TRUE(widget.labelImage->pixmap().isNull());  // photo missing: cleared
  widget.updateToView(-5);
  EXPECT_EQ(widget.currentView(), 0);
  widget.nextView();
  EXPECT_EQ(widget.lineEditWeight->text(), "5");
  EXPECT_EQ(widget.lineEditPeakValue->text(), "0.5");
  EXPECT_EQ(widget.lineEditReprojectionError->text(), "0");
}

// Index 7 is stored, but with only one tie point nothing is shown for it, and the fields keep
// point 0's values.
TEST_F(FeatureView, AnIndexOutsideThePointsChangesNoField) {
  widget.updateToFeature(0);
  widget.updateToFeature(7);
  EXPECT_EQ(widget.currentFeature(), 7);
  EXPECT_EQ(widget.lineEditPointNum->text(), "0");
  widget.nextView();  // no valid point: nothing
  EXPECT_EQ(widget.labelViewNum->text(), "View 1 of 3");
}

}  // namespace

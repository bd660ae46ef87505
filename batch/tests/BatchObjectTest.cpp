/*
 * Tests the Batch object outside any processing step: its defaults, the photo and camera queries
 * it answers from its scene, and the full-bundle checkpoint schedule. It also covers ground
 * control creation, the Qt signals and named slots, and the LayerBatch interface the Batch gives
 * to layers. A BatchCameraLayer fixture builds a solved four-photo synthetic scene with one camera
 * unestimated and an unbuilt camera layer, to test how that layer is rebuilt and how a photo's
 * camera gets selected. The last tests check what reaches the host's receiver and what the host is
 * asked to remove when a Batch is destroyed.
 */
#include "batch/Batch.h"

#include "FakeBatchHost.h"
#include "core/testing/SlotSignatures.h"
#include "features/AnnFeatureMatcher.h"
#include "georef/GroundControl.h"
#include "layers/results/LayerCameras.h"
#include "layers/results/LayerFeaturePoints.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "scene/Scene.h"
#include "scene/testing/FakeSceneHost.h"
#include "scene/testing/SyntheticScene.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// `photos` photos named photo<i>.jpg; the ones listed are estimated.
void addPhotos(Batch& batch, int photos, std::set<int> estimated = {}) {
  // Cameras are appended to the scene's list, so indices continue after any cameras already there;
  // only indices listed in estimated are flagged.
  for (int i = 0; i < photos; ++i) {
    SceneCamera camera;
    camera.imagePath = "photo" + std::to_string(i) + ".jpg";
    camera.estimated = estimated.count(i) != 0;
    batch.scene->cameras().push_back(camera);
  }
}

TEST(BatchObject, ANewBatchHasAnEmptySceneAndNoResults) {
  FakeBatchHost host;
  Batch batch;
  ASSERT_NE(batch.scene, nullptr);
  EXPECT_EQ(batch.parent(), nullptr);
  EXPECT_EQ(batch.getNumPhotos(), 0u);
  EXPECT_EQ(batch.getNumEstimatedCameras(), 0u);
  EXPECT_FALSE(batch.hasMatches());
  EXPECT_FALSE(batch.hasDensePointCloud());
  EXPECT_FALSE(batch.hasGridPointCloud());
  EXPECT_FALSE(batch.hasFinalMesh());
  EXPECT_FALSE(batch.isMatchingDone());
  EXPECT_FALSE(batch.isSceneModified());
  // Index 0 is out of range on an empty scene, so it counts as not estimated.
  EXPECT_FALSE(batch.isCameraEstimated(0));
  EXPECT_EQ(batch.getSfmLayer(), nullptr);
  EXPECT_EQ(batch.getCoordinateFrame(), nullptr);
  EXPECT_EQ(batch.getSceneOffset(), Eigen::Vector3d::Zero());
  EXPECT_EQ(batch.currentGcpViewIndex, -1);
  EXPECT_EQ(batch.currentGcpIndex, -1);
  EXPECT_TRUE(batch.projectFolder.empty());
  EXPECT_FALSE(batch.copyPhotosPending);
  EXPECT_EQ(batch.photoResizeFactor, 1.0);
  EXPECT_TRUE(batch.fullBundleCheckpoints.empty());
  // 0, -1 and the photo count are each outside an empty scene, and every one must give an empty
  // name rather than fail.
  for (int photo : {0, -1, int(batch.getNumPhotos())}) {
    SCOPED_TRACE(photo);
    EXPECT_TRUE(batch.getPhotoFileName(photo).empty());
  }
}

TEST(BatchObject, PhotosAndCamerasComeFromTheScene) {
  FakeBatchHost host;
  Batch batch;
  addPhotos(batch, 3, {1});
  EXPECT_EQ(batch.getNumPhotos(), 3u);
  EXPECT_EQ(batch.getNumEstimatedCameras(), 1u);
  EXPECT_EQ(batch.getPhotoFileName(2), BPath("photo2.jpg"));
  // One shared empty value outside the photos.
  EXPECT_EQ(&batch.getPhotoFileName(-1), &batch.getPhotoFileName(3));
  std::vector<BPath> names = {"kept.jpg"};
  // getPhotoFileNames appends to the vector it is given: the existing kept.jpg stays first and the
  // three photo names follow in camera order.
  batch.getPhotoFileNames(names);
  EXPECT_EQ(names, (std::vector<BPath>{"kept.jpg", "photo0.jpg", "photo1.jpg", "photo2.jpg"}));
  EXPECT_TRUE(batch.isCameraEstimated(1));
  EXPECT_FALSE(batch.isCameraEstimated(0));
  EXPECT_FALSE(batch.isCameraEstimated(3));
  batch.scene->setModified(true);
  EXPECT_TRUE(batch.isSceneModified());
  batch.scene->setOffset({1, 2, 3});
  EXPECT_EQ(batch.getSceneOffset(), Eigen::Vector3d(1, 2, 3));

  std::vector<double> errors;
  std::vector<size_t> counts;
  // One lens; camera 2 at the origin looking along +z sees a point 3 px off.
  const Intrinsics lens = syntheticIntrinsics(1000, 1000, 750, 0);
  batch.scene->intrinsicsGroups().emplace_back(QStringLiteral("lens"), lens, lens);
  TiePoint point;
  point.position = {0, 0, 10};
  TiePointView view;
  view.camera = 2;
  // The view is placed 3 pixels to the right of the exact projection, so its reprojection error is
  // 3.
  view.imagePoint = batch.scene->projectPoint(2, point.position, true) + Eigen::Vector2d(3, 0);
  point.views.push_back(view);
  batch.scene->tiePoints().push_back(point);
  // Statistics hold one entry per camera. Camera 2 has the single view and an error of 3, while
  // cameras without views have count 0 and error 0.
  ASSERT_TRUE(batch.getCameraStatistics(errors, counts));
  EXPECT_EQ(counts, (std::vector<size_t>{0, 0, 1}));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NEAR(errors[2], 3.0, 1e-9);
  EXPECT_EQ(errors[0], 0.0);
}

TEST(BatchObject, HasMatchesNeedsAMatchTableWithAPhoto) {
  FakeBatchHost host;
  Batch batch;
  auto matcher = std::make_shared<AnnFeatureMatcher>("matches", 0.65f);
  batch.featureMatcher = matcher;
  // A matcher with zero images does not count as having matches; one image is enough, whatever
  // pairs it holds.
  EXPECT_FALSE(batch.hasMatches());
  matcher->setNumImages(1);
  EXPECT_TRUE(batch.hasMatches());
}

TEST(BatchObject, FullBundleCheckpointsFollowTheSquareRootOfTwoRule) {
  struct Case { size_t cameras; std::set<int> checkpoints; };
  // The expected sets fit a value l that starts at 2 and is multiplied by the square root of two
  // while it stays below the camera count, each value rounded to the nearest whole number. So 2,
  // 2.83, 4, 5.66, 8, 11.3, 16, 22.6 and 32 give 2, 3, 4, 6, 8, 11, 16, 23 and 32. With 2 cameras,
  // l is not below the count, so the set is empty.
  const Case cases[] = {
      {2, {}},
      {3, {2, 3}},
      {4, {2, 3}},  // l has grown a hair above 4 by then
      {12, {2, 3, 4, 6, 8, 11}},
      {32, {2, 3, 4, 6, 8, 11, 16, 23}},
      {33, {2, 3, 4, 6, 8, 11, 16, 23, 32}},
  };
  FakeBatchHost host;
  Batch batch;
  // The stale 99 shows that each reset clears the set before filling it.
  batch.fullBundleCheckpoints = {99};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cameras);
    batch.resetFullBundleCheckpoints(c.cameras);
    EXPECT_EQ(batch.fullBundleCheckpoints, c.checkpoints);
  }
}

TEST(BatchObject, EnsureGroundControlKeepsTheFirstSet) {
  FakeBatchHost host;
  Batch batch;
  EXPECT_EQ(batch.groundControl, nullptr);
  // ensureGroundControl creates a set only when there is none, so the second call must keep the
  // same object and its point.
  batch.ensureGroundControl();
  ASSERT_NE(batch.groundControl, nullptr);
  const GroundControl* first = batch.groundControl.get();
  ASSERT_TRUE(batch.groundControl->addPoint({1, 2, 3}, "P1", false));
  batch.ensureGroundControl();
  EXPECT_EQ(batch.groundControl.get(), first);
  EXPECT_EQ(batch.groundControl->points.size(), 1u);
}

TEST(BatchObject, SignalsInMetaObjectOrder) {
  std::vector<std::string> declared;
  const QMetaObject& meta = Batch::staticMetaObject;
  // Starting at methodOffset skips the methods of the base classes, so only signals declared by
  // Batch are listed, in declaration order.
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
    if (meta.method(i).methodType() == QMetaMethod::Signal) declared.push_back(meta.method(i).methodSignature().toStdString());
  EXPECT_EQ(declared, (std::vector<std::string>{"gpsChanged()", "gcpChanged()", "gcpViewIndexChanged(int)",
                                               "gcpViewIndexChangeAttempted(int)", "gcpIndexChanged(int)",
                                               "gcpMeasurementChanged()"}));
}

TEST(BatchObject, SlotsAreCalledByName) {
  // The full set of slot signatures must match exactly, sorted so that declaration order does not
  // matter. moc lists a slot with default arguments once for each number of trailing arguments
  // left out, which is why fullBundleAdjustment appears seven times.
  EXPECT_EQ(sortedSlotSignatures(Batch::staticMetaObject),
            sorted({"emitGpsChanged()", "updateViewValues()", "updateCamerasDisplay()",
                                      "updateAvgCameraFeaturesLayer(std::vector<Eigen::Vector3d>)",
                                      "selectCurrentImageCamera(int)", "doFeatureDetection()",
                                      "copyPhotosToProject()", "saveScene(BPath)", "saveScene()", "updateSfmLayer()",
                                      "updateFeaturesDisplay()", "saveGcpViews()", "updateSceneViews()",
                                      "setGcpViewValue(int)", "incrementGcpViewValue(int)",
                                      "setPrevGcpViewValue()", "setNextGcpViewValue()",
                                      "setCurrentGcpViewValue()", "setFirstGcpViewValue()",
                                      "setLastGcpViewValue()", "setGcpValue(int)",
                                      "setCurrentViewMeasuredPoint()",
                                      "setCurrentViewMeasuredPoint(double,double)", "updateGcpLayer()",
                                      "updateGpsLayer()", "alignSceneToGcp()", "alignSceneHeightToGcp()",
                                      "calc3DGcpError()", "calcAverageGpsHeightOffset()",
                                      "pushPullGPSHeight()", "alignSceneToNavigationLog()",
                                      "doFeatureMatching()", "calcMatchingInfo()",
                                      // Scene cleaning, bundle adjustment, scene files and exports
                                      "removeLowAngleViews(double)", "removeBadViews()",
                                      "removeFeatureViewsWithDuplicateCameras()", "removeInconsistentViews()",
                                      "removeOutlierViews(double)", "recalcAllTiePoints()",
                                      "reTriangulateAllFeaturePoints()", "resetCamerasToLocationEstimate()",
                                      "clearScene()", "initialiseFromEstimatedCameraPoses()", "recalcAllIntrinsics()",
                                      "jiggleFeaturePoints(double)", "jiggleCameraPositions(double)",
                                      "pushPullCameraHeight()", "pushPullFocalLength()",
                                      "showAverageCameraToGroundDistance()", "showReprojectionError()",
                                      "selectFeaturesWith2SelectedCams()", "selectFeaturesWithHighScale()",
                                      "fullBundleAdjustment(CalibrationOptions::CalibrationModel,bool,size_t,bool,double*,"
                                      "double*,bool)",
                                      "fullBundleAdjustment(CalibrationOptions::CalibrationModel,bool,size_t,bool,double*,"
                                      "double*)",
                                      "fullBundleAdjustment(CalibrationOptions::CalibrationModel,bool,size_t,bool,double*)",
                                      "fullBundleAdjustment(CalibrationOptions::CalibrationModel,bool,size_t,bool)",
                                      "fullBundleAdjustment(CalibrationOptions::CalibrationModel,bool,size_t)",
                                      "fullBundleAdjustment(CalibrationOptions::CalibrationModel,bool)",
                                      "fullBundleAdjustment(CalibrationOptions::CalibrationModel)",
                                      "bundleAdjustSceneUsingGcp()", "fixedFocalLengthBundleAdjust()",
                                      "bundleAdjustSceneUsingGcpAsk()", "bundleAdjustAsk()", "saveSceneAsk()",
                                      "reloadScene(BPath)", "revertSceneAsk()", "addPartialScene(BPath)",
                                      "projectMeshOnToCameraViews(LayerSimpleGeometry*)",
                                      "projectPhotosToMesh(LayerSimpleGeometry*)", "exportCameraPosesAsk()",
                                      "exportCameraPoses(BPath)", "exportCameraIntrinsicsAsk()",
                                      "exportCameraIntrinsics(int,BPath)", "exportBundlerFile(BPath)",
                                      // Structure from motion
                                      "doStructureFromMotion()", "doStructureFromMotionMinimal()",
                                      "doStructureFromMotion2()",
                                      // Undistortion and the dense point cloud
                                      "undistortImages()", "undistortImagesAndDoDensePointCloud()",
                                      "doDensePointCloudDialog()", "doDensePointCloud()",
                                      "revertDensePointCloudLayer()", "createBlankMvsPointLayer()",
                                      "saveDensePointCloudLayer()", "finishDensePointCloud(bool)",
                                      "applySmart3dSmoothing()", "exportDensePointCloudLayer()",
                                      "exportGridMeshLayer()",
                                      // Opening a project, its result layers, the grid and mesh steps
                                      "showUnloadedLayers()", "ensureMvsIsLoaded()", "ensureGridIsLoaded()",
                                      "ensureMeshIsLoaded()", "setDensePointCloud(std::shared_ptr<LayerPointCloud>)",
                                      "setGridPointCloud(std::shared_ptr<LayerPointCloud>)",
                                      "setFinalMesh(std::shared_ptr<LayerPointCloud>)",
                                      "assignLayerSlot(std::shared_ptr<Layer>)", "saveChanges()", "doDenseToGrid()",
                                      "doGridToSmoothMesh()", "doDenseToGrid2()", "generate3DMesh()",
                                      // Coordinate conversions, SRTM ground reference, two-camera stereo
                                      "convertCoordinates()", "convertToLocalCartesian()",
                                      "showSceneWgs84Center()", "loadSRTMGroundModel(bool)",
                                      "loadSRTMGroundModel(double,double,bool)", "createMatchingSRTMLayer()",
                                      "createMatchingGroundRefLayer()",
                                      "setGroundReferenceLayer(std::shared_ptr<LayerSimpleGeometry>)",
                                      "doStereoFromTwoCams()", "doStereoFromTwoCams(int,int)",
                                      // Orthophotos
                                      "openResultsFolder()", "doOrthos()", "renderOrthoBits()", "doCombineOrthos()",
                                      "doCombineOrthos2()", "doCombineOrthos2background()", "doStitchOrthoTiles()"}));
  FakeBatchHost host;
  Batch batch;
  int gps = 0;
  QObject::connect(&batch, &Batch::gpsChanged, [&gps] { ++gps; });
  // invokeMethod finds the slot by name and returns true only if the call was made; the connected
  // lambda shows the signal fired once.
  EXPECT_TRUE(QMetaObject::invokeMethod(&batch, "emitGpsChanged"));
  EXPECT_EQ(gps, 1);

  bool result = false;
  const std::vector<Eigen::Vector3d> points = {{1, 2, 3}};
  // Q_RETURN_ARG receives the slot's bool result; result starts false, so a true value proves the
  // slot returned it.
  EXPECT_TRUE(QMetaObject::invokeMethod(&batch, "updateAvgCameraFeaturesLayer", Q_RETURN_ARG(bool, result),
                                        Q_ARG(std::vector<Eigen::Vector3d>, points)));
  EXPECT_TRUE(result);

  // The measured entries of the views become the control points' marks.
  addPhotos(batch, 2, {0, 1});
  batch.ensureGroundControl();
  batch.groundControl->addPoint({0, 0, 0}, "P1", false);
  GcpCameraView measured;
  measured.controlPoint = 0;
  measured.camera = 1;
  measured.measuredPx = {12.5, 7.25};
  measured.measured = true;
  GcpCameraView unmeasured = measured;
  unmeasured.camera = 0;
  unmeasured.measured = false;
  // The unmeasured entry comes first, so a single resulting view for camera 1 shows that entry was
  // skipped, not that only the first entry was read.
  batch.gcpCameraViews = {unmeasured, measured};
  EXPECT_TRUE(QMetaObject::invokeMethod(&batch, "updateViewValues"));
  ASSERT_EQ(batch.groundControl->points[0].views.size(), 1u);
  EXPECT_EQ(batch.groundControl->points[0].views[0].camera, 1u);
  EXPECT_EQ(batch.groundControl->points[0].views[0].imagePoint, Eigen::Vector2d(12.5, 7.25));
}

// A solved four-photo survey whose photo 1 has left the solution, with the
// batch's camera layer (not yet built).
class BatchCameraLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Photo 1 is marked unestimated so the tests can check that an unestimated photo's camera
    // cannot be selected.
    batch.scene = std::make_shared<Scene>(makeSyntheticScene(smallSceneOptions(4)).trueScene);
    batch.scene->cameras()[1].estimated = false;
    // Both fake hosts get the scene offset, matching how layers place vertices relative to it.
    hosts.model.setOffset(batch.scene->offset());
    sceneHost.offset = batch.scene->offset();
    batch.camerasLayer = std::make_shared<LayerCameras>(&batch, false, true);
  }

  // The photos whose selected flag is set in the scene.
  std::vector<size_t> selectedPhotos() const {
    std::vector<size_t> photos;
    for (size_t i = 0; i < batch.scene->cameras().size(); ++i)
      if (batch.scene->cameras()[i].selected) photos.push_back(i);
    return photos;
  }

  FakeBatchHost host;
  FakeHosts hosts;
  FakeSceneHost sceneHost;
  Batch batch;
};

TEST_F(BatchCameraLayer, UpdateCamerasDisplayRebuildsTheLayerWhenThereIsOne) {
  // The layer starts empty; the slot invoked by name must fill it with vertices for the estimated
  // photos 0, 2 and 3.
  EXPECT_TRUE(batch.camerasLayer->getVertexCameraIndices().empty());
  EXPECT_TRUE(QMetaObject::invokeMethod(&batch, "updateCamerasDisplay"));
  const std::vector<int32_t> vertexPhotos = batch.camerasLayer->getVertexCameraIndices();
  for (int32_t photo : {0, 2, 3}) {
    SCOPED_TRACE(photo);
    EXPECT_NE(std::find(vertexPhotos.begin(), vertexPhotos.end(), photo), vertexPhotos.end());
  }

  // The layers' refresh rebuilds the same layer; without one nothing happens.
  batch.scene->cameras().pop_back();
  // After camera 3 is removed, updateSfmLayer called through the LayerBatch interface rebuilds the
  // same camera layer, so photo 3 no longer owns any vertex.
  static_cast<LayerBatch&>(batch).updateSfmLayer();
  const std::vector<int32_t>& rebuilt = batch.camerasLayer->getVertexCameraIndices();
  EXPECT_EQ(std::find(rebuilt.begin(), rebuilt.end(), 3), rebuilt.end());
  batch.camerasLayer.reset();
  // With the layer reset, both calls have no layer to rebuild and must simply return.
  batch.updateCamerasDisplay();
  batch.updateSfmLayer();
}

TEST_F(BatchCameraLayer, SelectCurrentImageCameraSelectsOnlyAnEstimatedPhotosCamera) {
  batch.updateCamerasDisplay();
  struct Case { int photo; bool selects; };
  // -1 and 4 are outside the four photos and photo 1 is unestimated, so each is refused. Photo 2
  // comes last, so its selection is what the checks after the loop see.
  const Case cases[] = {{-1, false}, {4, false}, {1, false} /* unestimated */, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photo);
    const std::vector<bool> before = batch.camerasLayer->getSelection();
    // result starts at the opposite of the expected value, so a slot that never writes it would
    // fail the check.
    bool result = !c.selects;
    EXPECT_TRUE(QMetaObject::invokeMethod(&batch, "selectCurrentImageCamera", Q_RETURN_ARG(bool, result),
                                          Q_ARG(int, c.photo)));
    EXPECT_EQ(result, c.selects);
    if (!c.selects) {
      EXPECT_EQ(batch.camerasLayer->getSelection(), before);
      EXPECT_TRUE(selectedPhotos().empty());
    }
  }
  // Photo 2 is selected in the scene and, after the rebuild, every vertex
  // of it (and only those) in the layer.
  EXPECT_EQ(selectedPhotos(), std::vector<size_t>{2});
  const std::vector<int32_t>& vertexPhotos = batch.camerasLayer->getVertexCameraIndices();
  const std::vector<bool>& selection = batch.camerasLayer->getSelection();
  ASSERT_EQ(selection.size(), vertexPhotos.size());
  // Each layer vertex is selected exactly when it belongs to photo 2; the vertex index v is
  // printed on failure.
  for (size_t v = 0; v < vertexPhotos.size(); ++v) EXPECT_EQ(selection[v], vertexPhotos[v] == 2) << v;

  // Without a camera layer nothing is selected.
  batch.camerasLayer.reset();
  EXPECT_FALSE(batch.selectCurrentImageCamera(2));
}

TEST(BatchObject, TheLayersSeeTheBatchsSceneControlPointsAndCameraLayer) {
  FakeBatchHost host;
  Batch batch;
  LayerBatch& seen = batch;
  // Read through LayerBatch, the interface layers use, every value must come from the Batch's own
  // members.
  EXPECT_EQ(seen.getScene(), batch.scene);
  EXPECT_FALSE(seen.hasMatches());
  EXPECT_FALSE(seen.hasCamerasLayer());
  EXPECT_EQ(seen.getGroundControl(), nullptr);
  EXPECT_EQ(seen.getCurrentGcpIndex(), -1);
  int changes = 0;
  QObject::connect(&batch, &Batch::gcpChanged, [&changes] { ++changes; });
  // Without ground control, deleting fails and gcpChanged is not emitted.
  EXPECT_FALSE(seen.deleteGroundControlPoints({0}));
  EXPECT_EQ(changes, 0);

  batch.ensureGroundControl();
  batch.groundControl->addPoint({0, 0, 0}, "P1", false);
  batch.groundControl->addPoint({1, 0, 0}, "P2", false);
  batch.currentGcpIndex = 1;
  EXPECT_EQ(seen.getGroundControl(), batch.groundControl);
  EXPECT_EQ(seen.getCurrentGcpIndex(), 1);
  // currentGcpIndex is set to 1 before point 0 is deleted; the test checks only the remaining
  // point and the single gcpChanged.
  EXPECT_TRUE(seen.deleteGroundControlPoints({0}));
  ASSERT_EQ(batch.groundControl->points.size(), 1u);
  EXPECT_EQ(batch.groundControl->points[0].name, "P2");
  EXPECT_EQ(changes, 1);
}

TEST(BatchObject, ViewIndexAttemptsReachTheMainWindowWhenThereIsOne) {
  FakeBatchHost host;
  Batch batch;
  emit batch.gcpViewIndexChangeAttempted(3);
  EXPECT_EQ(host.receiver.calls, 1);

  // withReceiver is cleared before alone is built. Its emission leaves the receiver's count at
  // one, so only the first Batch reaches it.
  host.withReceiver = false;
  Batch alone;
  emit alone.gcpViewIndexChangeAttempted(3);
  EXPECT_EQ(host.receiver.calls, 1);
}

TEST(BatchObject, DestructionLeavesTheLayersToTheController) {
  FakeBatchHost host;
  auto batch = std::make_unique<Batch>();
  batch->sfmLayer = std::make_shared<LayerFeaturePoints>(batch->scene, false, true);
  std::weak_ptr<LayerFeaturePoints> layer = batch->sfmLayer;
  // listed keeps a second owner of the layer, so after the Batch is destroyed the layer must still
  // be alive and the host must not have been asked to remove it.
  std::shared_ptr<LayerFeaturePoints> listed = batch->sfmLayer;
  batch.reset();
  EXPECT_TRUE(host.removedLayers.empty());
  EXPECT_FALSE(layer.expired());
}

}  // namespace

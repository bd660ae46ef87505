/*
 * Tests how the controller's globals track the current batch and photo, keep the batch index in
 * range, and convert heights through the shared geoid model. The fixture installs the program and
 * builds batches whose scenes hold only a given number of empty cameras. A stub geoid answers one
 * fixed separation inside a latitude band and records its arguments, so the argument order can be
 * checked. Each test sets fields on the globals directly, calls a setter, then compares the stored
 * indices with how many currentCameraChanged emissions were counted.
 */
#include "ControllerTestSupport.h"

#include "batch/Batch.h"
#include "georef/CurrentGeoidModel.h"
#include "layers/results/ResultLayersHost.h"
#include "scene/Scene.h"

namespace {

class GlobalsCurrentBatch : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
  }

  // The scene gets `count` default cameras and nothing else, which is enough for the setters to
  // check a photo index against the camera count.
  static std::shared_ptr<Batch> batchWithPhotos(size_t count) {
    auto batch = std::make_shared<Batch>();
    batch->scene->cameras().resize(count);
    return batch;
  }
};

// A regional geoid: 30 m of separation between latitudes -50 and -30,
// nothing elsewhere; remembers how it was asked.
class RegionalGeoid : public GeoidModel {
 public:
  bool getGeoidHeight(double latitudeDeg, double longitudeDeg, double& heightM) const override {
    lastLatitude = latitudeDeg;
    lastLongitude = longitudeDeg;
    // Both band edges are inclusive, so -50 and -30 give 30; outside the band it returns false and
    // leaves heightM untouched.
    if (latitudeDeg < -50 || latitudeDeg > -30) return false;
    heightM = 30;
    return true;
  }
  // Mutable so the const lookup can record what it was asked.
  mutable double lastLatitude = 0;
  mutable double lastLongitude = 0;
};

}  // namespace

TEST_F(GlobalsCurrentBatch, BatchAndPhotoSetters) {
  Globals* g = getGlobals();
  Emissions photoChanges(g, &Globals::currentCameraChanged);
  auto lastArgument = [&] { return int(photoChanges.last); };

  // -1, -1 while a photo was current and no batches remain.
  g->currentBatchIndex = 0;
  g->currentCameraIndex = 4;
  g->setCurrentBatchAndCamera(-1, -1);
  EXPECT_EQ(g->currentBatchIndex, -1);
  EXPECT_EQ(g->currentCameraIndex, -1);
  EXPECT_EQ(photoChanges.count, 1);
  EXPECT_EQ(lastArgument(), -1);
  g->setCurrentBatchAndCamera(-1, -1);  // unchanged: nothing
  EXPECT_EQ(photoChanges.count, 1);

  // setCurrentCamera without a current batch neither stores nor emits.
  g->setCurrentCamera(2);
  EXPECT_EQ(g->currentCameraIndex, -1);
  EXPECT_EQ(photoChanges.count, 1);

  g->batches = {batchWithPhotos(3), batchWithPhotos(10)};
  // Photo 12 is past the 10 cameras, so the camera becomes -1; the batch switch still emits once,
  // bringing the count to 2.
  g->setCurrentBatchAndCamera(1, 12);  // photo 12 of 10
  EXPECT_EQ(g->currentBatchIndex, 1);
  EXPECT_EQ(g->currentCameraIndex, -1);
  EXPECT_EQ(photoChanges.count, 2);
  EXPECT_EQ(g->getCurrentBatch(), g->batches[1]);
  EXPECT_FALSE(g->hasCurrentCamera());

  g->setCurrentBatchAndCamera(1, 7);
  EXPECT_EQ(g->currentCameraIndex, 7);
  EXPECT_EQ(lastArgument(), 7);
  EXPECT_TRUE(g->hasCurrentCamera());
  EXPECT_EQ(resultLayersHost().currentCameraIndex(), 7);
  EXPECT_EQ(resultLayersHost().currentScene(), g->batches[1]->scene);

  // The batch row of the current batch while a photo was current.
  g->setCurrentBatchAndCamera(1, -1);
  EXPECT_EQ(g->currentCameraIndex, -1);
  // The count goes from 2 to 4: one emission for photo 7, then one more for this reset to -1.
  EXPECT_EQ(photoChanges.count, 4);
  EXPECT_EQ(lastArgument(), -1);

  // A batch index past the list is taken as given, without a photo.
  g->setCurrentBatchAndCamera(5, 0);
  EXPECT_EQ(g->currentBatchIndex, 5);
  EXPECT_EQ(g->currentCameraIndex, -1);
  EXPECT_EQ(g->getCurrentBatch(), nullptr);
  EXPECT_EQ(resultLayersHost().currentScene(), nullptr);

  // setCurrentCamera does not check the photo count.
  g->currentBatchIndex = 0;
  // Set through the host, the index lands on the globals; batch 0 has only 3 photos, so 9 is
  // stored but is not a valid current camera.
  resultLayersHost().setCurrentCamera(9);
  EXPECT_EQ(g->currentCameraIndex, 9);
  EXPECT_EQ(lastArgument(), 9);
  const int emitted = photoChanges.count;
  g->setCurrentCamera(9);
  EXPECT_EQ(photoChanges.count, emitted);
  EXPECT_FALSE(g->hasCurrentCamera());
}

TEST_F(GlobalsCurrentBatch, SetCurrentBatchIndex) {
  struct Case {
    int batchCount;
    int index;
    int current;
  };
  // With no batches every index gives -1; with 3 batches any index outside 0..2 (3, -1 or 100)
  // becomes the last, 2.
  const Case cases[] = {{0, 0, -1}, {0, -1, -1}, {3, 1, 1}, {3, 0, 0}, {3, 3, 2}, {3, -1, 2}, {3, 100, 2}};
  Globals* g = getGlobals();
  Emissions photoChanges(g, &Globals::currentCameraChanged);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.batchCount) + " batches, index " + std::to_string(c.index));
    g->batches.clear();
    for (int i = 0; i < c.batchCount; ++i) g->batches.push_back(batchWithPhotos(1));
    // No case expects 7, so each case shows that the setter wrote the index.
    g->currentBatchIndex = 7;
    g->setCurrentBatch(c.index);
    EXPECT_EQ(g->currentBatchIndex, c.current);
  }
  // None of the cases changes the photo, so nothing is emitted.
  EXPECT_EQ(photoChanges.count, 0);
}

TEST_F(GlobalsCurrentBatch, GeoidHeights) {
  Globals* g = getGlobals();
  EXPECT_EQ(&g->geoidModel, &currentGeoidModel());
  const std::shared_ptr<const GeoidModel> previous = currentGeoidModel().get();
  // With no model the separation is 0; the previous model is put back at the end so later tests
  // see it unchanged.
  currentGeoidModel().set(nullptr);
  EXPECT_EQ(g->getGeoidSeparation(174, -41), 0.0);
  EXPECT_EQ(g->geoidToEllipsoidHeight(174, -41, 100), 100.0);  // no model: unchanged

  auto geoid = std::make_shared<RegionalGeoid>();
  currentGeoidModel().set(geoid);
  EXPECT_EQ(g->getGeoidSeparation(174, -41), 30.0);
  EXPECT_EQ(geoid->lastLatitude, -41);  // asked latitude first
  EXPECT_EQ(geoid->lastLongitude, 174);
  // 100 + 30 = 130 going to the ellipsoid, and 100 - 30 = 70 going back.
  EXPECT_EQ(g->geoidToEllipsoidHeight(174, -41, 100), 130.0);
  EXPECT_EQ(g->ellipsoidToGeoidHeight(174, -41, 100), 70.0);
  // Latitude 50 is outside -50..-30, so the model returns false and the separation counts as 0.
  EXPECT_EQ(g->geoidToEllipsoidHeight(10, 50, 100), 100.0);  // outside the grid: separation 0
  EXPECT_EQ(g->ellipsoidToGeoidHeight(10, 50, 100), 100.0);
  currentGeoidModel().set(previous);
}

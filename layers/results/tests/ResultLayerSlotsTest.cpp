// The camera and tie-point layers' slots are reached by name (menu actions,
// the batch, the controller's signals).
#include "layers/results/LayerCameras.h"
#include "layers/results/LayerFeaturePoints.h"

#include "core/testing/SlotSignatures.h"
#include "layers/results/tests/FakeResultLayersHost.h"
#include "layers/results/tests/TestScenes.h"

#include <gtest/gtest.h>

namespace {

// Both lists must match exactly, in declaration order and with their argument types, because menus
// and the batch find these slots by their text signatures.
TEST(ResultLayerSlots, DeclaredInOrder) {
  EXPECT_EQ(slotSignatures(LayerCameras::staticMetaObject),
            (std::vector<std::string>{
                "updateCameras()",
                "copyFrom(const LayerSimpleGeometry*)",
                "increaseFrustumSize()",
                "decreaseFrustumSize()",
                "setFrustumSize()",
                "improveGpsUsingGpsArrayLayers()",
                "improveGpsUsingGpsArray(const GpsArray*)",
                "getNumCamerasSelected()",
                "getNumCameras()",
            }));
  // selectFeaturesWithHighScale appears twice, once taking a double and once taking nothing; each
  // form is a separate slot signature.
  EXPECT_EQ(slotSignatures(LayerFeaturePoints::staticMetaObject),
            (std::vector<std::string>{
                "copyFrom(const LayerSimpleGeometry*)",
                "showLinesForSelectedFeatures()",
                "selectFeaturesWithHighScale(double)",
                "selectFeaturesWithHighScale()",
                "selectedOne(size_t)",
            }));
  // indexOfSignal gives -1 when no signal has this normalized signature, so the check only asks
  // that featureIndexChanged(int) exists.
  EXPECT_GE(LayerFeaturePoints::staticMetaObject.indexOfSignal("featureIndexChanged(int)"), 0);
}

// The layer is driven only through the controller's signals and through slots invoked by name; the
// test never calls its update methods directly.
TEST(ResultLayerSlots, ControllerSignalsAndSlotsByNameRebuildTheCameraLayer) {
  FakeResultHosts hosts;
  std::shared_ptr<Scene> scene = rowOfCameras(3);
  FakeLayerBatch batch(scene);
  hosts.base.pointCloud.batch = &batch;
  LayerCameras layer(&batch, false, true);
  EXPECT_EQ(layer.getVertices()->size(), 0u);  // the creator builds
  emit hosts.results.controller.batchesChanged();
  EXPECT_EQ(layer.getVertices()->size(), 3u);  // solved positions only: no location estimates

  // Removing a camera from the shared scene does not change the layer by itself. The layer drops
  // to two vertices only after the currentCameraChanged signal makes it rebuild.
  scene->cameras().pop_back();
  hosts.results.setCurrentCamera(1);  // currentCameraChanged(int)
  EXPECT_EQ(layer.getVertices()->size(), 2u);
  // Index 1 is the camera just made current, and it is the one expected in cyan.
  EXPECT_EQ((*layer.getBackupColors())[1], osg::Vec4ub(0, 255, 255, 255));

  ASSERT_TRUE(QMetaObject::invokeMethod(&layer, "increaseFrustumSize"));
  EXPECT_NEAR(layer.getFrustumSize(), 7.5, 1e-12);
  size_t count = 0;
  // invokeMethod returns false when no invokable member of that name and return type matches, so
  // the ASSERT also proves the count can be reached by name.
  ASSERT_TRUE(QMetaObject::invokeMethod(&layer, "getNumCameras", Q_RETURN_ARG(size_t, count)));
  EXPECT_EQ(count, 2u);
  // The count is read from the scene when the slot is called. Marking camera 0 in the scene
  // therefore changes the answer without any rebuild.
  scene->cameras()[0].selected = true;
  ASSERT_TRUE(QMetaObject::invokeMethod(&layer, "getNumCamerasSelected", Q_RETURN_ARG(size_t, count)));
  EXPECT_EQ(count, 1u);
}

}  // namespace

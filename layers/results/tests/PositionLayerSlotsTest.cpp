// The GPS-track and camera-position layers' slots, reached by name by the
// controller's callers and menus.
#include "layers/results/LayerCameraCloud.h"
#include "layers/results/LayerGps.h"

#include "core/testing/SlotSignatures.h"

#include <gtest/gtest.h>

// Each expected list is compared as one whole vector, so any slot that is added, dropped,
// reordered or given a different argument type fails this test. A new slot has to be written here
// at its declared position.
TEST(ResultLayerSlots, DeclaredInOrderWithTheirArgumentTypes) {
  EXPECT_EQ(slotSignatures(LayerGps::staticMetaObject),
            (std::vector<std::string>{
                "update()",
                "updateDisplayedColors()",
                "updatePointSize()",
                "deleteIndices(std::vector<size_t>)",
                "copyFrom(const LayerSimpleGeometry*)",
                "loadNmea(BPath)",
                "loadPos(BPath)",
                "mergeTriggeredTimes()",
                "mergeTriggeredTimesFrom(LayerGps)",
                "deleteNonTriggeredPoints()",
                "convertEllipsoidHeightToHeightAboveGeoid()",
            }));
  // The camera-position layer is expected to declare four slots. Unlike the GPS layer's list, this
  // one has no update() slot.
  EXPECT_EQ(slotSignatures(LayerCameraCloud::staticMetaObject),
            (std::vector<std::string>{
                "updateDisplayedColors()",
                "updatePointSize()",
                "deleteIndices(std::vector<size_t>)",
                "copyFrom(const LayerSimpleGeometry*)",
            }));
}

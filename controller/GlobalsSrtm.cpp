#include "controller/Globals.h"

#include "batch/Batch.h"
#include "layers/LayerSimpleGeometry.h"

#include <memory>

// The current batch is held for the whole call: the batch reports its own
// refusals and failures, and the tiles it loads stay in srtmGroundModel for
// every later batch.

bool Globals::loadSRTMGroundTile() {
  const std::shared_ptr<Batch> batch = getCurrentBatch();
  return batch && batch->loadSRTMGroundModel(false);
}

bool Globals::loadSRTMGroundTileFit() {
  const std::shared_ptr<Batch> batch = getCurrentBatch();
  return batch && batch->loadSRTMGroundModel(true);
}

bool Globals::createMatchingSRTMLayer() {
  const std::shared_ptr<Batch> batch = getCurrentBatch();
  return batch && batch->createMatchingSRTMLayer();
}

bool Globals::createMatchingGroundRefLayer() {
  const std::shared_ptr<Batch> batch = getCurrentBatch();
  return batch && batch->createMatchingGroundRefLayer();
}

void Globals::setGroundReferenceLayer(std::shared_ptr<LayerSimpleGeometry> layer) {
  if (const std::shared_ptr<Batch> batch = getCurrentBatch()) batch->setGroundReferenceLayer(std::move(layer));
}

// What a batch host does, without a controller of its own, to show one
// result layer alone or none.

#include "batch/BatchHost.h"

#include "layers/Layer.h"
#include "pointcloud/PointCloudHost.h"

void BatchHost::hideAllLayersExcept(const std::shared_ptr<Layer>& layer) {
  for (const std::shared_ptr<Layer>& listed : pointCloudHost().layers())
    if (listed) listed->setVisible(listed == layer);
  if (layer) layer->setVisible(true);
}

void BatchHost::hideAllLayers() {
  for (const std::shared_ptr<Layer>& listed : pointCloudHost().layers())
    if (listed) listed->setVisible(false);
  announceLayersChanged();
}

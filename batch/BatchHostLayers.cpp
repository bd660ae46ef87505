// What a batch host does, without a controller of its own, to show one
// result layer alone.

#include "batch/BatchHost.h"

#include "layers/Layer.h"
#include "pointcloud/PointCloudHost.h"

void BatchHost::hideAllLayersExcept(const std::shared_ptr<Layer>& layer) {
  for (const std::shared_ptr<Layer>& listed : pointCloudHost().layers())
    if (listed) listed->setVisible(listed == layer);
  if (layer) layer->setVisible(true);
}

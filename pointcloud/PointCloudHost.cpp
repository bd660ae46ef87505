/*
 * Stores the controller in ServiceRegistration and hands out either it or a do-nothing fallback,
 * so callers never get null. createPointCloudLayer builds only on the virtuals, so it works with
 * either one.
 */
#include "pointcloud/PointCloudHost.h"

#include "core/ServiceRegistration.h"
#include "pointcloud/LayerPointCloud.h"

namespace {

class NoController : public PointCloudHost {
 public:
  void setGlobalOffset(const Eigen::Vector3d&) override {}
  bool enableVertexBuffers() const override { return false; }
  void addLayer(std::shared_ptr<Layer>, bool) override {}
  bool backgroundProcessRunning() const override { return false; }
  QMenu* addSubMenu(QMenu*, const QString&) override { return nullptr; }
  QObject* createAction(QObject*, const QString&, const QString&, QObject*, const char*, QMenu*) override {
    return nullptr;
  }
};

}  // namespace

void setPointCloudHost(PointCloudHost* host) { ServiceRegistration<PointCloudHost>::set(host); }

PointCloudHost& pointCloudHost() {
  if (PointCloudHost* host = ServiceRegistration<PointCloudHost>::get()) return *host;
  // Built on first use, and only when no host is registered; the non-pure virtuals keep the base
  // defaults.
  static NoController noController;
  return noController;
}

std::shared_ptr<LayerPointCloud> PointCloudHost::createPointCloudLayer(const QString& name, bool editable,
                                                                       bool addToScene) {
  auto layer = std::make_shared<LayerPointCloud>(true, true, enableVertexBuffers(), editable);
  layer->setName(name);
  // Under the fallback, addLayer does nothing, so the layer is only returned.
  if (addToScene) addLayer(layer, true);
  return layer;
}

/*
 * Resolves the layer model's host: the registered controller when there is one, else a
 * function-local fallback whose answers are empty, zero or no-ops. It also supplies the default
 * bin folder and an offset helper built on whichever host is current.
 */
#include "layers/LayerModelHost.h"

#include "core/ServiceRegistration.h"
#include "core/StringConversions.h"

#include <QCoreApplication>

namespace {

// The fallback overrides only the pure virtuals; every other virtual keeps the base class default.
class NoController : public LayerModelHost {
 public:
  bool hasGlobalOffset() const override { return false; }
  Eigen::Vector3d globalOffset() const override { return Eigen::Vector3d::Zero(); }
  BPath lastFolder() const override { return BPath(); }
  void setLastFolder(const BPath&) override {}
  std::optional<BPath> currentBatchProjectFolder() const override { return std::nullopt; }
  void addOpenRecentItem(const QString&) override {}
  void createLinesLayer(const QString&, const std::vector<LineArrays>&) override {}
};

}  // namespace

// Qt's directory of the running executable, converted to a path.
BPath LayerModelHost::binFolder() const { return qStringToPath(QCoreApplication::applicationDirPath()); }

void setLayerModelHost(LayerModelHost* host) { ServiceRegistration<LayerModelHost>::set(host); }

LayerModelHost& layerModelHost() {
  if (LayerModelHost* host = ServiceRegistration<LayerModelHost>::get()) return *host;
  // Built on first use and kept until exit, so the returned reference stays valid after the call.
  static NoController noController;
  return noController;
}

Eigen::Vector3d globalOffsetOrZero() {
  // The host is fetched once, so both questions go to the same object.
  const LayerModelHost& host = layerModelHost();
  return host.hasGlobalOffset() ? host.globalOffset() : Eigen::Vector3d::Zero();
}

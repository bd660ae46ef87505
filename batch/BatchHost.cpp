#include "batch/BatchHost.h"

#include "core/ServiceRegistration.h"

namespace {

class NoController : public BatchHost {
 public:
  void setSideBarState(int) override {}
  void setCurrentLogFile(const BPath&) override {}
  void checkForQuitting() override {}
  QObject* gcpViewReceiver() const override { return nullptr; }
  bool removeLayer(const std::shared_ptr<const void>&) override { return false; }
};

}  // namespace

void setBatchHost(BatchHost* host) { ServiceRegistration<BatchHost>::set(host); }

BatchHost& batchHost() {
  if (BatchHost* host = ServiceRegistration<BatchHost>::get()) return *host;
  static NoController noController;
  return noController;
}

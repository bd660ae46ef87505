/*
 * Supplies the host a batch falls back on. By default showModalProgress returns a handle that
 * ignores every value and is never cancelled, and batchHost() returns the registered host or,
 * while none is registered, a static NoController whose methods do nothing or return null or
 * false.
 */
#include "batch/BatchHost.h"

#include "core/ServiceRegistration.h"

namespace {

class SilentProgress : public ModalProgress {
 public:
  void setValue(int) override {}
  bool wasCanceled() const override { return false; }
};

class NoController : public BatchHost {
 public:
  void setSideBarState(int) override {}
  void setCurrentLogFile(const BPath&) override {}
  void checkForQuitting() override {}
  QObject* gcpViewReceiver() const override { return nullptr; }
  bool removeLayer(const std::shared_ptr<const void>&) override { return false; }
};

}  // namespace

std::unique_ptr<ModalProgress> BatchHost::showModalProgress(const QString&, const QString&, int) {
  return std::make_unique<SilentProgress>();
}

void setBatchHost(BatchHost* host) { ServiceRegistration<BatchHost>::set(host); }

BatchHost& batchHost() {
  if (BatchHost* host = ServiceRegistration<BatchHost>::get()) return *host;
  // Built on the first call without a registered host, and then kept for the rest of the program.
  static NoController noController;
  return noController;
}

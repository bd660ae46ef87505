#include "layers/results/ResultLayersHost.h"

#include "core/ServiceRegistration.h"

namespace {

class NoController : public ResultLayersHost {
 public:
  std::shared_ptr<Scene> currentScene() const override { return nullptr; }
  QObject* controllerObject() const override { return nullptr; }
};

}  // namespace

void setResultLayersHost(ResultLayersHost* host) { ServiceRegistration<ResultLayersHost>::set(host); }

ResultLayersHost& resultLayersHost() {
  if (ResultLayersHost* host = ServiceRegistration<ResultLayersHost>::get()) return *host;
  static NoController noController;
  return noController;
}

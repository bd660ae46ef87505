/*
 * Keeps the registered result-layers host, a fallback whose scene and controller are null, and the
 * point-size setting shared by hosts that do not override pointSize().
 */
#include "layers/results/ResultLayersHost.h"

#include "core/ServiceRegistration.h"
#include "core/SignaledValues.h"

#include <limits>

namespace {

class NoController : public ResultLayersHost {
 public:
  std::shared_ptr<Scene> currentScene() const override { return nullptr; }
  QObject* controllerObject() const override { return nullptr; }
};

}  // namespace

SignaledFloat& ResultLayersHost::pointSize() {
  // One setting for the whole program, starting at 3 with minimum 1.
  static SignaledFloat size(3.0f, 1.0f, std::numeric_limits<float>::max());
  return size;
}

void setResultLayersHost(ResultLayersHost* host) { ServiceRegistration<ResultLayersHost>::set(host); }

ResultLayersHost& resultLayersHost() {
  if (ResultLayersHost* host = ServiceRegistration<ResultLayersHost>::get()) return *host;
  // Returned while nothing is registered; it lives until program end.
  static NoController noController;
  return noController;
}

#include "core/AppController.h"

#include <atomic>

namespace {

std::atomic<AppController*>& controllerSlot() {
  static std::atomic<AppController*> controller{nullptr};
  return controller;
}

}  // namespace

void setAppController(AppController* controller) { controllerSlot().store(controller); }

AppController* appController() { return controllerSlot().load(); }

/*
 * Keeps the one registered SceneHost in a function-local atomic pointer and forwards status-bar
 * calls to it; while no host is registered, those calls do nothing.
 */
#include "scene/SceneHost.h"

#include <atomic>

namespace {

std::atomic<SceneHost*>& hostSlot() {
  static std::atomic<SceneHost*> host{nullptr};
  return host;
}

}  // namespace

void setSceneHost(SceneHost* host) { hostSlot().store(host); }

SceneHost* sceneHost() { return hostSlot().load(); }

void showStatusBarProgressOnHost(int done, int total) {
  if (SceneHost* host = sceneHost()) host->showStatusBarProgress(done, total);
}

void clearStatusBarMessageOnHost() {
  if (SceneHost* host = sceneHost()) host->clearStatusBarMessage();
}

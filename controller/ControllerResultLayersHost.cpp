/*
 * Forwards each ResultLayersHost question to the Globals it was built with, and holds no state
 * beyond that reference.
 */
#include "controller/ControllerResultLayersHost.h"

#include "batch/Batch.h"
#include "controller/Globals.h"

#include <QMainWindow>

std::shared_ptr<Scene> ControllerResultLayersHost::currentScene() const {
  const std::shared_ptr<Batch> batch = globals_.getCurrentBatch();
  // With no current batch, the scene is null, so callers must expect null.
  return batch ? batch->getScene() : nullptr;
}

QObject* ControllerResultLayersHost::controllerObject() const { return &globals_; }

int ControllerResultLayersHost::currentCameraIndex() const { return globals_.currentCameraIndex; }

void ControllerResultLayersHost::setCurrentCamera(int index) { globals_.setCurrentCamera(index); }

bool ControllerResultLayersHost::showOnlySelectedCameraFeatures() const {
  return globals_.showOnlySelectedCameraFeatures.value();
}

// Returns the live setting, so result layers can change it or connect to its valueChanged signal.
SignaledFloat& ControllerResultLayersHost::pointSize() { return globals_.pointSize; }

void ControllerResultLayersHost::announceBatchesChanged() { globals_.emitBatchesChangedBlocking(); }

QObject* ControllerResultLayersHost::mainWindowObject() const { return globals_.mainWindowWidget(); }

/*
 * Implements the slot callers. Each keeps a slot name, and callSlot asks Qt to invoke that method
 * by name, either on a fixed target or on the controller's current batch or layer. Callers made by
 * the factory functions are owned by a static list, one per caller type, and are never freed
 * before exit.
 */
#include "core/SlotCallers.h"

#include "core/AppController.h"
#include "core/Log.h"
#include "core/MetaTypes.h"
#include "core/StepCall.h"

#include <QMetaObject>

#include <memory>
#include <vector>

namespace {

bool invokeWithoutArguments(QObject* target, const std::string& slotName) {
  // False when Qt finds no method of that name on the target that it can invoke without arguments.
  return QMetaObject::invokeMethod(target, slotName.c_str(), Qt::AutoConnection);
}

template <class Caller>
Caller* keepForTheRun(std::unique_ptr<Caller> caller) {
  // Pointers handed out stay valid while the list grows, because growth moves only the owning
  // unique_ptrs and never the callers.
  static std::vector<std::unique_ptr<Caller>> callers;
  callers.push_back(std::move(caller));
  return callers.back().get();
}

}  // namespace

SlotCallerInt::SlotCallerInt(QObject* target, std::string slotName, int argument, QObject* parent)
    : QObject(parent), target_(target), slotName_(std::move(slotName)), argument_(argument) {}

void SlotCallerInt::callSlot() {
  QMetaObject::invokeMethod(target_, slotName_.c_str(), Qt::AutoConnection, Q_ARG(int, argument_));
}

SlotCallerString::SlotCallerString(std::string argument, std::string slotName, QObject* target, QObject* parent)
    : QObject(parent), argument_(std::move(argument)), slotName_(std::move(slotName)), target_(target) {
  // Done on construction, before any callSlot passes its std::string argument through Qt's
  // invocation.
  registerCoreMetaTypes();
}

void SlotCallerString::callSlot() {
  QMetaObject::invokeMethod(target_, slotName_.c_str(), Qt::AutoConnection, Q_ARG(std::string, argument_));
}

CurrentBatchCaller::CurrentBatchCaller(std::string slotName, QObject* parent)
    : QObject(parent), slotName_(std::move(slotName)) {}

bool CurrentBatchCaller::callSlot() {
  AppController* controller = appController();
  // The shared_ptr keeps the batch alive for the whole call, even if it stops being current
  // meanwhile. A missing controller counts as no batch.
  const std::shared_ptr<QObject> batch = controller ? controller->currentBatchObject() : nullptr;
  if (!batch) {
    LOG_ERROR("Need a batch");
    return false;
  }
  // Made only after the batch check, so a failed lookup starts no step call. It is destroyed
  // before `batch`, so the batch still exists when the end of the last step call is reported.
  const StepCall call;
  return invokeWithoutArguments(batch.get(), slotName_);
}

CurrentLayerCaller::CurrentLayerCaller(std::string slotName, QObject* parent)
    : QObject(parent), slotName_(std::move(slotName)) {}

bool CurrentLayerCaller::callSlot() {
  AppController* controller = appController();
  const std::shared_ptr<QObject> layer = controller ? controller->currentLayerObject() : nullptr;
  if (!layer) {
    LOG_ERROR("Need a layer");
    return false;
  }
  const StepCall call;
  return invokeWithoutArguments(layer.get(), slotName_);
}

CurrentBatchCaller* makeCurrentBatchCaller(const std::string& slotName) {
  // Each call adds a new caller, even for a name already used, and none is ever removed.
  return keepForTheRun(std::make_unique<CurrentBatchCaller>(slotName));
}

CurrentLayerCaller* makeCurrentLayerCaller(const std::string& slotName) {
  return keepForTheRun(std::make_unique<CurrentLayerCaller>(slotName));
}

#pragma once
// The parameter questions of the controller's commands, through the prompt
// service, the current layer of the kind a command works on, and the current
// batch a command may act on.

#include "controller/Globals.h"

#include <QString>

class Batch;

#include <memory>
#include <optional>

// The single-number input with the main window as parent, preset to
// `value`, from `minimum` to 2147483647; nothing when cancelled.
std::optional<double> askNumberInput(const QString& title, const QString& label, double value, double minimum = 0,
                                     int decimals = 3);

// A one-row form on the main window (title, row label, the caller's
// variable): true when accepted, the variable then holding the entry;
// false, the variable unchanged, when cancelled.
bool askDouble(const QString& title, const QString& name, double* value);
bool askInt(const QString& title, const QString& name, int* value);

// Whether a command also acts on a hidden current layer.
enum class HiddenLayers { Skipped, Included };

// The current layer when it is a `Kind` (and visible, unless hidden layers
// are included); else null.
template <class Kind>
std::shared_ptr<Kind> currentLayerOfKind(const Globals& globals, HiddenLayers hidden) {
  std::shared_ptr<Kind> layer = std::dynamic_pointer_cast<Kind>(globals.getCurrentLayer());
  if (layer && hidden == HiddenLayers::Skipped && !layer->isVisible()) return nullptr;
  return layer;
}

// What a command does without a current batch: nothing, or "Need a batch"
// at ERROR.
enum class WithoutBatch { Silent, NeedABatch };
// What a command on a batch does while a processing step runs: its work as
// usual, nothing, or the refusal WARN "Another background process is already
// running" (for commands that change the scene or layers the step may be
// using).
enum class WhileStepRuns { Proceed, Skip, Refuse };

// The current batch when the command may act on it; else null, after what
// `without` and `running` say.
std::shared_ptr<Batch> batchForCommand(const Globals& globals, WithoutBatch without,
                                       WhileStepRuns running = WhileStepRuns::Proceed);

// Whether the command may change scenes or layers now: false, after the
// refusal WARN, while a processing step runs.
bool mayChangeScene();

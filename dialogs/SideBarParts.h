#pragma once
// Pieces the workflow side-bar panels share.

#include <QObject>
#include <QWidget>

#include <memory>

class Batch;
class QAbstractButton;

// Connects `signal` of `sender` to the slot `slot` (a SLOT() text) of
// `receiver`, queued, so that a slot which replaces the side bar never runs
// inside the panel's own signal. Nothing when the receiver is null or has no
// such slot.
void connectQueued(QObject* sender, const char* signal, QObject* receiver, const char* slot);

// Connects the button's clicked() to the batch's slot `slot` (a SLOT() text,
// no arguments), queued as connectQueued. The call holds the batch and is a
// step call (core/StepCall.h) until it returns, so that a close of the
// window or Close All asked for meanwhile waits for it; a batch closed
// before the call runs is not called. Nothing when the batch is null or has
// no such slot.
void connectQueuedToBatch(QAbstractButton* button, const std::shared_ptr<Batch>& batch, const char* slot);

// Calls the slot `name` (no arguments, or one int) of the main window after
// the current event, for the same reason; nothing without a window.
void callWindowLater(QObject* window, const char* name);
void callWindowLater(QObject* window, const char* name, int argument);

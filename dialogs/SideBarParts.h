#pragma once
// Pieces the workflow side-bar panels share.

#include <QObject>
#include <QWidget>

// Connects `signal` of `sender` to the slot `slot` (a SLOT() text) of
// `receiver`, queued, so that a slot which replaces the side bar never runs
// inside the panel's own signal. Nothing when the receiver is null or has no
// such slot.
void connectQueued(QObject* sender, const char* signal, QObject* receiver, const char* slot);

// Calls the slot `name` (no arguments, or one int) of the main window after
// the current event, for the same reason; nothing without a window.
void callWindowLater(QObject* window, const char* name);
void callWindowLater(QObject* window, const char* name, int argument);

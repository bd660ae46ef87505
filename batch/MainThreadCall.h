#pragma once
// The one way work threads reach slots of GUI-thread objects (a batch's
// layer refreshes, the controller's announcements): the named slot runs on
// the thread `object` lives in, and the call returns after it ran.

class QObject;

// Invokes the slot `slot` (its bare name, no arguments) of `object`: directly
// when the caller is on the object's thread, otherwise as a blocking queued
// call (the object's thread must be running its event loop). False, with an
// ERROR naming the slot, for a null object or a slot it does not have.
bool callSlotInMainThreadBlocking(QObject* object, const char* slot);

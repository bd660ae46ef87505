#pragma once
// Two-way bindings between observable settings and widgets. Each binding
// connects both directions with the automatic connection type; since every
// set announces only real changes, a change does not travel in circles.

class MyActionGroup;
class QAction;
class QCheckBox;
class SignaledBool;
class SignaledInt;

// Makes the action checkable and checked as the value, then keeps both in step.
void syncAction(SignaledBool& setting, QAction* action);

// Checks the box as the value, then keeps both in step.
void syncCheckBox(SignaledBool& setting, QCheckBox* checkBox);

// The group's itemChanged(int) sets the value; the value's changes check the
// group's action of that index. The group's current check state is not set.
void syncAction(SignaledInt& setting, MyActionGroup* group);

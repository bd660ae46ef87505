/*
 * Each binding connects the widget's change signal to the setting's set, and the setting's
 * valueChanged back to the widget's checked state or item.
 */
#include "core/widgets/SignaledBindings.h"

#include "core/SignaledValues.h"
#include "core/widgets/MyActionGroup.h"

#include <QAction>
#include <QCheckBox>

void syncAction(SignaledBool& setting, QAction* action) {
  action->setCheckable(true);
  // The widget is set before the connections exist, so this first copy does not call the setting's
  // set.
  action->setChecked(setting.value());
  QObject::connect(action, &QAction::toggled, &setting, &SignaledBool::set);
  QObject::connect(&setting, &SignaledBool::valueChanged, action, &QAction::setChecked);
}

void syncCheckBox(SignaledBool& setting, QCheckBox* checkBox) {
  checkBox->setChecked(setting.value());
  QObject::connect(checkBox, &QCheckBox::toggled, &setting, &SignaledBool::set);
  QObject::connect(&setting, &SignaledBool::valueChanged, checkBox, &QCheckBox::setChecked);
}

void syncAction(SignaledInt& setting, MyActionGroup* group) {
  // qOverload<int> selects the set that takes one int.
  QObject::connect(group, &MyActionGroup::itemChanged, &setting, qOverload<int>(&SignaledInt::set));
  QObject::connect(&setting, &SignaledInt::valueChanged, group, &MyActionGroup::setItem);
}

/*
 * Builds a QAction from its text, tip, optional icon and optional shortcut. It connects the action
 * to a slot given as a string and adds it to whichever of menu, tool bar and group are given.
 */
#include "core/widgets/ActionFactory.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QWidget>

QAction* createAction(QObject* parent, const QString& text, const QString& tip, QObject* receiver,
                      const char* slot, QWidget* menu, QWidget* toolBar, QActionGroup* group,
                      const QString& iconPath, const QKeySequence& shortcut) {
  if (!parent) return nullptr;
  // The action is made with parent as its Qt parent, so parent deletes it and callers need not.
  QAction* action = iconPath.isEmpty() ? new QAction(text, parent) : new QAction(QIcon(iconPath), text, parent);
  action->setStatusTip(tip);
  action->setToolTip(tip);
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  // A string-based connect: a slot signature that does not match fails at run time with a warning,
  // not at compile time.
  if (slot && receiver) QObject::connect(action, SIGNAL(triggered(bool)), receiver, slot);
  if (menu) menu->addAction(action);
  if (toolBar) toolBar->addAction(action);
  if (group) group->addAction(action);
  return action;
}

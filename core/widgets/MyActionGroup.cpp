/*
 * Translates between the group's actions and their list indexes, in both directions.
 */
#include "core/widgets/MyActionGroup.h"

#include <QAction>

MyActionGroup::MyActionGroup(QObject* parent) : QActionGroup(parent) {
  connect(this, &QActionGroup::triggered, this, [this](QAction* action) {
    const int index = static_cast<int>(actions().indexOf(action));
    // An action not in the group gives -1 and emits nothing.
    if (index >= 0) emit itemChanged(index);
  });
}

void MyActionGroup::setItem(int index) {
  const QList<QAction*> all = actions();
  if (index >= 0 && index < all.size()) all[index]->setChecked(true);
}

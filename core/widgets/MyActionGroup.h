#pragma once
// An exclusive action group that reports and takes the checked action by
// index, so that a SignaledInt can follow it (syncAction in SignaledBindings.h).

#include <QActionGroup>

class MyActionGroup : public QActionGroup {
  Q_OBJECT

 public:
  explicit MyActionGroup(QObject* parent);

 signals:
  // The index of the action the user triggered (not emitted by setItem).
  void itemChanged(int index);

 public slots:
  // Checks action `index` when it is in range; otherwise does nothing.
  void setItem(int index);
};

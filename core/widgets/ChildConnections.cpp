/*
 * Cuts each descendant's connections to the receiver; other connections stay.
 */
#include "core/widgets/ChildConnections.h"

#include <QObject>

void disconnectFromChildren(QObject& receiver) {
  for (QObject* child : receiver.findChildren<QObject*>())
    QObject::disconnect(child, nullptr, &receiver, nullptr);
}

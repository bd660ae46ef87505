#include "dialogs/SideBarParts.h"

#include <QMetaObject>

void connectQueued(QObject* sender, const char* signal, QObject* receiver, const char* slot) {
  if (!receiver) return;
  // SLOT() texts start with the code '1'.
  const QByteArray signature = QMetaObject::normalizedSignature(slot + 1);
  if (receiver->metaObject()->indexOfSlot(signature.constData()) < 0) return;
  QObject::connect(sender, signal, receiver, slot, Qt::QueuedConnection);
}

void callWindowLater(QObject* window, const char* name) {
  if (window) QMetaObject::invokeMethod(window, name, Qt::QueuedConnection);
}

void callWindowLater(QObject* window, const char* name, int argument) {
  if (window) QMetaObject::invokeMethod(window, name, Qt::QueuedConnection, Q_ARG(int, argument));
}

/*
 * Defers calls made from side-bar panels to a later pass of the event loop. connectQueued makes a
 * queued string connection only when the receiver has the slot. connectQueuedToBatch looks up the
 * batch slot once and later calls it through a weak pointer while a StepCall is alive.
 * callWindowLater queues an invokeMethod on the window.
 */
#include "dialogs/SideBarParts.h"

#include "batch/Batch.h"
#include "core/StepCall.h"

#include <QAbstractButton>
#include <QMetaMethod>
#include <QMetaObject>

void connectQueued(QObject* sender, const char* signal, QObject* receiver, const char* slot) {
  if (!receiver) return;
  // SLOT() texts start with the code '1'.
  const QByteArray signature = QMetaObject::normalizedSignature(slot + 1);
  if (receiver->metaObject()->indexOfSlot(signature.constData()) < 0) return;
  QObject::connect(sender, signal, receiver, slot, Qt::QueuedConnection);
}

void connectQueuedToBatch(QAbstractButton* button, const std::shared_ptr<Batch>& batch, const char* slot) {
  if (!batch) return;
  const QByteArray signature = QMetaObject::normalizedSignature(slot + 1);
  const int index = batch->metaObject()->indexOfSlot(signature.constData());
  if (index < 0) return;
  // The slot is looked up once, at connect time, not on each click.
  const QMetaMethod method = batch->metaObject()->method(index);
  // The controller alone owns the batch: the weak pointer neither keeps a
  // closed batch alive nor calls it.
  const std::weak_ptr<Batch> target = batch;
  // With the batch as context object, Qt drops the connection when that object is destroyed.
  QObject::connect(
      button, &QAbstractButton::clicked, batch.get(),
      [target, method] {
        const std::shared_ptr<Batch> held = target.lock();
        if (!held) return;
        // Declared before the invoke, so its scope covers the whole call.
        const StepCall call;
        // Direct, because the lambda itself already runs queued.
        method.invoke(held.get(), Qt::DirectConnection);
      },
      Qt::QueuedConnection);
}

void callWindowLater(QObject* window, const char* name) {
  if (window) QMetaObject::invokeMethod(window, name, Qt::QueuedConnection);
}

void callWindowLater(QObject* window, const char* name, int argument) {
  if (window) QMetaObject::invokeMethod(window, name, Qt::QueuedConnection, Q_ARG(int, argument));
}

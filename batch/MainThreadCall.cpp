/*
 * Calls a named slot of a QObject on the object's own thread and returns only after it ran; a null
 * object or failed invocation gives false with an ERROR.
 */
#include "batch/MainThreadCall.h"

#include "core/Log.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

bool callSlotInMainThreadBlocking(QObject* object, const char* slot) {
  if (!object) {
    LOG_ERROR("No object to call " << slot << " on");
    return false;
  }
  const Qt::ConnectionType type =
      object->thread() == QThread::currentThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
  if (!QMetaObject::invokeMethod(object, slot, type)) {
    LOG_ERROR("Could not call " << slot);
    return false;
  }
  return true;
}

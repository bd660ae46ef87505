/*
 * Registers two slot argument types by name with Qt's meta-type system, once per process.
 */
#include "batch/BatchMetaTypes.h"

#include <mutex>

void registerBatchMetaTypes() {
  static std::once_flag once;
  // Later or concurrent calls wait for the first one, then do nothing.
  std::call_once(once, [] {
    qRegisterMetaType<CalibrationOptions::CalibrationModel>("CalibrationOptions::CalibrationModel");
    qRegisterMetaType<double*>("double*");
  });
}

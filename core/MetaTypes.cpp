/*
 * Registers the core Qt meta-types once; call_once lets concurrent callers share one registration.
 */
#include "core/MetaTypes.h"

#include <mutex>

void registerCoreMetaTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<BPath>("BPath");
    qRegisterMetaType<std::vector<size_t>>("std::vector<size_t>");
  });
}

#pragma once
// Meta-types of the core argument types of slots called by name
// (QMetaObject::invokeMethod with Q_ARG, queued connections).
//
// Each is registered under the name that appears in slot signatures, so a
// call by name finds the slot and a queued call can copy the argument.

#include "core/BPath.h"

#include <QMetaType>

#include <cstddef>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(BPath)
Q_DECLARE_METATYPE(std::vector<size_t>)

// Registers "std::string", "BPath" and "std::vector<size_t>" (once; any
// thread).
void registerCoreMetaTypes();

#pragma once
// Meta-types of the argument types of the batch's slots called by name
// (QMetaObject::invokeMethod with Q_ARG, queued connections): the bundle
// adjustment's calibration model and jiggle amounts.

#include "core/CalibrationOptions.h"

#include <QMetaType>

Q_DECLARE_METATYPE(CalibrationOptions::CalibrationModel)
Q_DECLARE_METATYPE(double*)

// Registers "CalibrationOptions::CalibrationModel" and "double*" (once; any
// thread).
void registerBatchMetaTypes();

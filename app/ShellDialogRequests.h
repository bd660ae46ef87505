#pragma once
// Dialogs of the main window's utilities, asked through the prompt service
// by name: the workflow dialogs register the widgets; until registered, each
// is answered as cancelled.

#include "core/PromptService.h"

#include <QString>

// "CalculatorDialog": the flight-planning calculator, run modally on the
// main window. It works on its own: nothing is passed in or read back.
class CalculatorRequest final : public DialogRequest {
 public:
  QString dialogName() const override { return QStringLiteral("CalculatorDialog"); }
  QString title() const override { return QStringLiteral("Calculator"); }
};

/*
 * Shows a warning prompt with a single OK button through the prompt service.
 */
#include "batch/WarningBox.h"

#include "core/PromptService.h"

void showWarningBox(const QString& title, const QString& text) {
  PromptQuestion box;
  box.icon = PromptQuestion::Icon::Warning;
  box.title = title;
  box.text = text;
  box.buttons = static_cast<PromptButtons>(PromptButton::Ok);
  promptService().askQuestion(box);
}

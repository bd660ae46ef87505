#pragma once
// The prompt service of the running program: Qt's message box, save-file
// dialog and number input, parented to the main window (AppController's
// mainWindowWidget, none while there is no main window).
//
// Parameter forms are shown by the form dialog of the workflow dialogs,
// which derives from this class and overrides showForm; this class itself
// has no form widget and answers a form as cancelled, after an ERROR line.

#include "core/PromptService.h"

class QWidget;

class WidgetPromptService : public PromptService {
 public:
  PromptButton askQuestion(const PromptQuestion& question) override;
  std::optional<SaveFileAnswer> askSaveFileName(const SaveFileRequest& request) override;
  std::optional<double> askNumber(const NumberRequest& request) override;

 protected:
  bool showForm(PromptForm& form) override;
  // The main window, or null.
  static QWidget* dialogParent();
};

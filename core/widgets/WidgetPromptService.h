#pragma once
// The prompt service of the running program: Qt's message box, save-file
// dialog and number input, parented to the main window (AppController's
// mainWindowWidget, none while there is no main window).
//
// Parameter forms, the coordinate-system choice and the options dialogs of
// higher libraries are shown by the workflow dialogs, which derive from this
// class and override showForm, askCoordinateFrameName and askDialog; this
// class itself has none of those widgets and answers them as cancelled, after
// an ERROR line.

#include "core/PromptService.h"

class QWidget;

class WidgetPromptService : public PromptService {
 public:
  PromptButton askQuestion(const PromptQuestion& question) override;
  std::optional<SaveFileAnswer> askSaveFileName(const SaveFileRequest& request) override;
  std::optional<double> askNumber(const NumberRequest& request) override;
  std::optional<std::string> askCoordinateFrameName() override;
  bool askDialog(DialogRequest& request) override;

 protected:
  bool showForm(PromptForm& form) override;
  // The main window, or null.
  static QWidget* dialogParent();
};

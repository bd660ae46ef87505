#pragma once
// The prompt service of the running program: Qt's message box, save-file
// dialog and number input, parented to the main window (AppController's
// mainWindowWidget, none while there is no main window), or to the window of
// the main window's that asks (see dialogParent).
//
// The preferences' choosers are here too: the colour dialog and the folder
// dialog.
//
// Parameter forms, the coordinate-system choice and the options dialogs of
// higher libraries are shown by the workflow dialogs, which derive from this
// class and override showForm, askCoordinateFrameName and askDialog, or by
// the dialogs that higher libraries register by name (registerDialog); this
// class itself has none of those widgets and answers the others as
// cancelled, after an ERROR line.

#include "core/PromptService.h"

#include <QPointer>

#include <functional>

class QWidget;

class WidgetPromptService : public PromptService {
 public:
  PromptButton askQuestion(const PromptQuestion& question) override;
  std::optional<SaveFileAnswer> askSaveFileName(const SaveFileRequest& request) override;
  std::optional<double> askNumber(const NumberRequest& request) override;
  // Open-file dialog
  std::optional<QString> askOpenFileName(const OpenFileRequest& request) override;
  QStringList askOpenFileNames(const OpenFileRequest& request) override;
  std::optional<QString> askItem(const ItemRequest& request) override;
  std::optional<std::string> askCoordinateFrameName() override;
  // Qt's colour dialog on the main window.
  std::optional<PromptColor> askColor(const ColorRequest& request) override;
  // Qt's folder dialog (folders only) on the main window.
  std::optional<QString> askExistingFolder(const FolderRequest& request) override;
  // Qt's one-line text input (normal echo) on the main window.
  std::optional<QString> askText(const TextRequest& request) override;
  // A dialog registered under the request's name, else cancelled with an
  // ERROR line.
  bool askDialog(DialogRequest& request) override;

  // Shows the dialog for a request on the given parent (the main window or
  // null); true when accepted, the request then holding the answers.
  using DialogHandler = std::function<bool(DialogRequest& request, QWidget* parent)>;
  // Makes askDialog answer requests named `dialogName` with `handler` (a
  // later registration of the name replaces the earlier one). GUI thread.
  static void registerDialog(const QString& dialogName, DialogHandler handler);

 protected:
  bool showForm(PromptForm& form) override;
  // The window the user asks from when it is one of the main window's own
  // windows (the camera window, a dialog of it), else the main window, else
  // null. A box parented to the main window would bring the main window over
  // the asking window when it closes.
  static QWidget* dialogParent();
  // The window of the innermost PromptAskingWindowScope while it is shown;
  // else the active window when it is a visible window of the main window's
  // other than the main window itself; else null.
  static QWidget* askingWindow();
};

// While it lives, the questions asked are parented to `window` (a window
// that asks while another one may still be active, as when the main window
// shows it again). Scopes nest. GUI thread only.
class PromptAskingWindowScope {
 public:
  explicit PromptAskingWindowScope(QWidget* window);
  ~PromptAskingWindowScope();
  PromptAskingWindowScope(const PromptAskingWindowScope&) = delete;
  PromptAskingWindowScope& operator=(const PromptAskingWindowScope&) = delete;

 private:
  QPointer<QWidget> previous_;
};

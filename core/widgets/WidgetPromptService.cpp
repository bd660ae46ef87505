/*
 * Answers prompt-service questions with Qt's modal standard dialogs, each parented by
 * dialogParent(): a visible scoped asking window, else the active window when it descends from the
 * main window, else the main window. Answers map back to prompt types, and a cancelled optional
 * answer becomes nullopt. Buttons go through a fixed table and icons through a switch. Named
 * dialogs come from a static registry filled by registerDialog.
 */
#include "core/widgets/WidgetPromptService.h"

#include "core/AppController.h"
#include "core/Log.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <map>

namespace {

// askQuestion scans this table both ways, so a button missing here is neither shown nor returned.
struct ButtonPair {
  PromptButton prompt;
  QMessageBox::StandardButton widget;
};
constexpr ButtonPair kButtons[] = {
    {PromptButton::Ok, QMessageBox::Ok},
    {PromptButton::Cancel, QMessageBox::Cancel},
    {PromptButton::Yes, QMessageBox::Yes},
    {PromptButton::No, QMessageBox::No},
    {PromptButton::Save, QMessageBox::Save},
    {PromptButton::Discard, QMessageBox::Discard},
};

QMessageBox::Icon widgetIcon(PromptQuestion::Icon icon) {
  switch (icon) {
    case PromptQuestion::Icon::NoIcon: return QMessageBox::NoIcon;
    case PromptQuestion::Icon::Information: return QMessageBox::Information;
    case PromptQuestion::Icon::Question: return QMessageBox::Question;
    case PromptQuestion::Icon::Warning: return QMessageBox::Warning;
    case PromptQuestion::Icon::Critical: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

namespace {

// Created on first use; QPointer turns null if the scoped window is deleted.
QPointer<QWidget>& scopedAskingWindow() {
  static QPointer<QWidget> window;
  return window;
}

}  // namespace

// Saves the outer scope's window for the destructor to restore, so nested scopes unwind
// last-in-first-out.
PromptAskingWindowScope::PromptAskingWindowScope(QWidget* window) : previous_(scopedAskingWindow()) {
  scopedAskingWindow() = window;
}

PromptAskingWindowScope::~PromptAskingWindowScope() { scopedAskingWindow() = previous_; }

QWidget* WidgetPromptService::askingWindow() {
  // A scoped window that is hidden or deleted is passed over.
  if (QWidget* scoped = scopedAskingWindow(); scoped && scoped->isVisible()) return scoped;
  AppController* controller = appController();
  QWidget* main = controller ? controller->mainWindowWidget() : nullptr;
  // The window that asked last, for a question that follows a closed one
  // before the window system has given the focus back to it.
  static QPointer<QWidget> lastAsking;
  QWidget* active = QApplication::activeWindow();
  while (active && !active->isVisible() && active->parentWidget()) active = active->parentWidget()->window();
  // Without a visible active window, the window returned by the previous call is tried; it is null
  // when that call found none.
  if (!active || !active->isVisible()) active = lastAsking;
  QWidget* asking = nullptr;
  // Only a visible non-popup window other than main whose parent chain reaches main counts; a
  // parentless top-level window never does.
  if (main && active && active != main && active->isVisible() && active->windowType() != Qt::Popup)
    for (const QWidget* above = active->parentWidget(); above && !asking; above = above->parentWidget())
      if (above == main) asking = active;
  // Stored even when null, so the fallback above only refers to the previous call's result.
  lastAsking = asking;
  return asking;
}

QWidget* WidgetPromptService::dialogParent() {
  if (QWidget* asking = askingWindow()) return asking;
  AppController* controller = appController();
  return controller ? controller->mainWindowWidget() : nullptr;
}

PromptButton WidgetPromptService::askQuestion(const PromptQuestion& question) {
  QMessageBox::StandardButtons buttons;
  for (const ButtonPair& pair : kButtons)
    if (hasButton(question.buttons, pair.prompt)) buttons |= pair.widget;
  QMessageBox box(widgetIcon(question.icon), question.title, question.text, buttons, dialogParent());
  for (const ButtonPair& pair : kButtons)
    if (question.defaultButton == pair.prompt) box.setDefaultButton(pair.widget);
  // exec() returns the StandardButton pressed, which is matched back through the table; any value
  // not in it becomes NoButton.
  const int pressed = box.exec();
  for (const ButtonPair& pair : kButtons)
    if (pressed == pair.widget) return pair.prompt;
  return PromptButton::NoButton;
}

std::optional<SaveFileAnswer> WidgetPromptService::askSaveFileName(const SaveFileRequest& request) {
  // A copy, because the dialog writes the filter the user picked into it; that filter is returned
  // with the path.
  QString selectedFilter = request.selectedFilter;
  const QString path = QFileDialog::getSaveFileName(dialogParent(), request.caption, request.startPath,
                                                    request.filters.join(";;"), &selectedFilter);
  if (path.isEmpty()) return std::nullopt;
  return SaveFileAnswer{path, selectedFilter};
}

// Open-file dialog
std::optional<QString> WidgetPromptService::askOpenFileName(const OpenFileRequest& request) {
  const QString path = QFileDialog::getOpenFileName(dialogParent(), request.caption, request.startPath,
                                                    request.filters.join(";;"));
  if (path.isEmpty()) return std::nullopt;
  return path;
}

// Cancelling gives an empty list rather than nullopt.
QStringList WidgetPromptService::askOpenFileNames(const OpenFileRequest& request) {
  return QFileDialog::getOpenFileNames(dialogParent(), request.caption, request.startPath, request.filters.join(";;"));
}

std::optional<QString> WidgetPromptService::askItem(const ItemRequest& request) {
  bool accepted = false;
  const QString item = QInputDialog::getItem(dialogParent(), request.title, request.label, request.items,
                                             request.current, /*editable=*/false, &accepted);
  if (!accepted) return std::nullopt;
  return item;
}

std::optional<PromptColor> WidgetPromptService::askColor(const ColorRequest& request) {
  const PromptColor& start = request.initial;
  const QColor color =
      QColorDialog::getColor(QColor(start.red, start.green, start.blue, start.alpha), dialogParent());
  if (!color.isValid()) return std::nullopt;
  return PromptColor{color.red(), color.green(), color.blue(), color.alpha()};
}

std::optional<QString> WidgetPromptService::askExistingFolder(const FolderRequest& request) {
  const QString folder = QFileDialog::getExistingDirectory(dialogParent(), request.caption, request.startFolder,
                                                           QFileDialog::ShowDirsOnly);
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

std::optional<QString> WidgetPromptService::askText(const TextRequest& request) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(dialogParent(), request.title, request.label, QLineEdit::Normal, request.text, &ok);
  // A confirmed empty text is still returned; only cancelling gives nullopt.
  if (!ok) return std::nullopt;
  return text;
}

std::optional<double> WidgetPromptService::askNumber(const NumberRequest& request) {
  bool ok = false;
  const double value = QInputDialog::getDouble(dialogParent(), request.title, request.label, request.value,
                                               request.minimum, request.maximum, request.decimals, &ok);
  if (!ok) return std::nullopt;
  return value;
}

bool WidgetPromptService::showForm(PromptForm& form) {
  LOG_ERROR("No form dialog to ask \"" << form.title().toStdString() << "\"");
  return false;
}

std::optional<std::string> WidgetPromptService::askCoordinateFrameName() {
  LOG_ERROR("No coordinate-system dialog to ask \"Coordinates\"");
  return std::nullopt;
}

namespace {

// A function-local static, so registering during another file's static initialisation still finds
// the map constructed.
std::map<QString, WidgetPromptService::DialogHandler>& dialogHandlers() {
  static std::map<QString, WidgetPromptService::DialogHandler> handlers;
  return handlers;
}

}  // namespace

void WidgetPromptService::registerDialog(const QString& dialogName, DialogHandler handler) {
  dialogHandlers()[dialogName] = std::move(handler);
}

bool WidgetPromptService::askDialog(DialogRequest& request) {
  // find rather than operator[], so asking for an unknown name adds no empty handler.
  const auto handler = dialogHandlers().find(request.dialogName());
  // The handler gets the same parent as the other dialogs, and its result is returned unchanged.
  if (handler != dialogHandlers().end()) return handler->second(request, dialogParent());
  LOG_ERROR("No dialog " << request.dialogName().toStdString() << " to ask \"" << request.title().toStdString()
                         << "\"");
  return false;
}

/*
 * Each kind of prompt has its own first-in, first-out deque of answers, filled by the answer and
 * cancel calls before the code under test runs. Each ask override first records what was asked in
 * a public vector (or a counter), then takes the front answer through next(). A scripted cancel is
 * kept in the queue as an empty optional or as a callback that returns false or nothing, so it
 * differs from a queue that has run out, which next() reports as a failure. Through value_or, both
 * end in the same cancelled value for the caller. The destructor unregisters first and then checks
 * every queue, so an answer no prompt took also fails the test.
 */
#pragma once
// Test helper: a prompt service whose answers the test scripts in advance and
// which records every question asked. Registers itself while it lives. A
// question of a kind with no scripted answer left fails the test and is
// answered as cancelled.
//
//   ScriptedPromptService prompts;
//   prompts.answerSaveFileName("/tmp/a.ply", "PLY file (*.ply)");
//   prompts.answerQuestion(PromptButton::No);
//   layer.saveAsk();
//   EXPECT_EQ(prompts.saveFileRequests.at(0).caption, "Export Layer As");

#include "core/PromptService.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ScriptedPromptService : public PromptService {
 public:
  // Edits the form's rows as a user would; returns whether it is accepted.
  using FormAnswer = std::function<bool(PromptForm&)>;

  // The registration lasts until the destructor clears it, so this object must outlive every call
  // that reaches the prompt service.
  ScriptedPromptService() { setPromptService(this); }
  ~ScriptedPromptService() override {
    setPromptService(nullptr);
    // A scripted answer left here means a prompt the test expected was never shown; EXPECT keeps
    // the remaining checks running, so every kind with leftovers is reported.
    EXPECT_TRUE(questionAnswers_.empty()) << "unused question answers";
    EXPECT_TRUE(saveFileAnswers_.empty()) << "unused save-file answers";
    EXPECT_TRUE(numberAnswers_.empty()) << "unused number answers";
    EXPECT_TRUE(formAnswers_.empty()) << "unused form answers";
    EXPECT_TRUE(frameNameAnswers_.empty()) << "unused coordinate-system answers";
    EXPECT_TRUE(saveOptionsAnswers_.empty()) << "unused export-options answers";
    EXPECT_TRUE(crsAnswers_.empty()) << "unused coordinate-system chooser answers";
    EXPECT_TRUE(dialogAnswers_.empty()) << "unused dialog answers";
    EXPECT_TRUE(openFileAnswers_.empty()) << "unused open-file answers";  // open-file dialog
    EXPECT_TRUE(colorAnswers_.empty()) << "unused colour answers";
    EXPECT_TRUE(folderAnswers_.empty()) << "unused folder answers";
    EXPECT_TRUE(textAnswers_.empty()) << "unused text answers";
    EXPECT_TRUE(openFilesAnswers_.empty()) << "unused open-files answers";
    EXPECT_TRUE(itemAnswers_.empty()) << "unused list-choice answers";
  }
  ScriptedPromptService(const ScriptedPromptService&) = delete;
  ScriptedPromptService& operator=(const ScriptedPromptService&) = delete;

  void answerQuestion(PromptButton button) { questionAnswers_.push_back(button); }
  void answerSaveFileName(const QString& path, const QString& filter) {
    saveFileAnswers_.push_back(SaveFileAnswer{path, filter});
  }
  // Stored as an empty optional: next() returns it without a failure and askSaveFileName passes it
  // on as the cancel.
  void cancelSaveFileName() { saveFileAnswers_.push_back(std::nullopt); }
  void answerNumber(double value) { numberAnswers_.push_back(value); }
  void cancelNumber() { numberAnswers_.push_back(std::nullopt); }
  void answerForm(FormAnswer answer) { formAnswers_.push_back(std::move(answer)); }
  // Accepts the next form as it is shown (the presets become the answers).
  void acceptForm() {
    answerForm([](PromptForm&) { return true; });
  }
  void cancelForm() {
    answerForm([](PromptForm&) { return false; });
  }
  void answerCoordinateFrameName(const std::string& name) { frameNameAnswers_.push_back(name); }
  void cancelCoordinateFrameName() { frameNameAnswers_.push_back(std::nullopt); }

  // Edits the presets of the export-options dialog as a user would and
  // accepts (the edited options are the answer) or cancels.
  using SaveOptionsAnswer = std::function<std::optional<SaveOptions>(const SaveOptionsRequest&)>;
  void answerSaveOptions(SaveOptionsAnswer answer) { saveOptionsAnswers_.push_back(std::move(answer)); }
  // The fixed options are copied into a callback that ignores the request, so both overloads share
  // one queue and the same order.
  void answerSaveOptions(const SaveOptions& options) {
    answerSaveOptions([options](const SaveOptionsRequest&) { return std::optional<SaveOptions>(options); });
  }
  void cancelSaveOptions() {
    // An empty optional from the callback is the dialog's cancel, the same value askSaveOptions
    // gives when no answer is left.
    answerSaveOptions([](const SaveOptionsRequest&) { return std::optional<SaveOptions>(); });
  }
  void answerCoordinateSystem(const std::string& wkt) { crsAnswers_.push_back(wkt); }
  void cancelCoordinateSystem() { crsAnswers_.push_back(std::nullopt); }
  // Answers the next options dialog, which must be a `Request`, by editing
  // it; `answer` returns whether the dialog is accepted.
  template <class Request>
  void answerDialog(std::function<bool(Request&)> answer) {
    // The stored callback takes the DialogRequest base, so answers for different dialog types
    // share one queue; dynamic_cast checks the dialog actually asked, and a mismatch fails the
    // test and counts as a cancel.
    dialogAnswers_.push_back([answer = std::move(answer)](DialogRequest& request) {
      auto* typed = dynamic_cast<Request*>(&request);
      if (!typed) {
        ADD_FAILURE() << "dialog " << request.dialogName().toStdString() << " is not of the scripted type";
        return false;
      }
      return answer(*typed);
    });
  }
  void cancelDialog() {
    dialogAnswers_.push_back([](DialogRequest&) { return false; });
  }
  // Forgets the dialog answers no dialog took: for a caller that scripts a
  // dialog a step may turn out not to ask.
  void dropUnusedDialogAnswers() { dialogAnswers_.clear(); }

  // Open-file dialog
  void answerOpenFileName(const QString& path) { openFileAnswers_.push_back(path); }
  // The open-file queue holds optionals, so a cancel is an empty optional and not an empty path.
  void cancelOpenFileName() { openFileAnswers_.push_back(std::nullopt); }
  std::optional<QString> askOpenFileName(const OpenFileRequest& request) override {
    openFileRequests.push_back(request);
    // next() yields an optional of an optional: an exhausted queue gives the outer empty one, a
    // scripted cancel the inner empty one, and value_or(std::nullopt) turns both into a cancel,
    // e.g. answerOpenFileName("a.ply") gives "a.ply".
    return next(openFileAnswers_, "open-file dialog \"" + request.caption + "\"").value_or(std::nullopt);
  }
  std::vector<OpenFileRequest> openFileRequests;

  // Open-files dialog (several files): an empty list is a cancel.
  void answerOpenFileNames(const QStringList& paths) { openFilesAnswers_.push_back(paths); }
  QStringList askOpenFileNames(const OpenFileRequest& request) override {
    openFilesRequests.push_back(request);
    // This queue holds plain lists, so running out gives QStringList(), which the caller reads the
    // same as a cancel.
    return next(openFilesAnswers_, "open-files dialog \"" + request.caption + "\"").value_or(QStringList());
  }
  std::vector<OpenFileRequest> openFilesRequests;

  // List choice
  void answerItem(const QString& item) { itemAnswers_.push_back(item); }
  void cancelItem() { itemAnswers_.push_back(std::nullopt); }
  std::optional<QString> askItem(const ItemRequest& request) override {
    itemRequests.push_back(request);
    return next(itemAnswers_, "list choice \"" + request.title + "\"").value_or(std::nullopt);
  }
  std::vector<ItemRequest> itemRequests;

  void answerColor(const PromptColor& color) { colorAnswers_.push_back(color); }
  void cancelColor() { colorAnswers_.push_back(std::nullopt); }
  std::optional<PromptColor> askColor(const ColorRequest& request) override {
    colorRequests.push_back(request);
    // A colour request carries no caption, so the failure message names only the kind of dialog.
    return next(colorAnswers_, "colour dialog").value_or(std::nullopt);
  }
  std::vector<ColorRequest> colorRequests;

  void answerExistingFolder(const QString& folder) { folderAnswers_.push_back(folder); }
  void cancelExistingFolder() { folderAnswers_.push_back(std::nullopt); }
  std::optional<QString> askExistingFolder(const FolderRequest& request) override {
    folderRequests.push_back(request);
    return next(folderAnswers_, "folder dialog \"" + request.caption + "\"").value_or(std::nullopt);
  }
  std::vector<FolderRequest> folderRequests;

  void answerText(const QString& text) { textAnswers_.push_back(text); }
  void cancelText() { textAnswers_.push_back(std::nullopt); }
  std::optional<QString> askText(const TextRequest& request) override {
    textRequests.push_back(request);
    return next(textAnswers_, "text input \"" + request.title + "\"").value_or(std::nullopt);
  }
  std::vector<TextRequest> textRequests;

  PromptButton askQuestion(const PromptQuestion& question) override {
    questions.push_back(question);
    // With no scripted answer the question ends as PromptButton::NoButton, which the caller treats
    // as a dismissed question.
    return next(questionAnswers_, "question \"" + question.title + "\"").value_or(PromptButton::NoButton);
  }
  std::optional<SaveFileAnswer> askSaveFileName(const SaveFileRequest& request) override {
    saveFileRequests.push_back(request);
    return next(saveFileAnswers_, "save-file dialog \"" + request.caption + "\"").value_or(std::nullopt);
  }
  std::optional<double> askNumber(const NumberRequest& request) override {
    numberRequests.push_back(request);
    return next(numberAnswers_, "number input \"" + request.title + "\"").value_or(std::nullopt);
  }
  std::optional<std::string> askCoordinateFrameName() override {
    // This question has no request object, so only the number of times it was asked is recorded.
    ++coordinateFrameQuestions;
    return next(frameNameAnswers_, "coordinate-system dialog").value_or(std::nullopt);
  }

  std::optional<SaveOptions> askSaveOptions(const SaveOptionsRequest& request) override {
    saveOptionsRequests.push_back(request);
    // The scripted answer is a callback applied to the actual request, so a test can start from
    // the dialog's presets; with none left the result is the cancel.
    std::optional<SaveOptionsAnswer> answer = next(saveOptionsAnswers_, "export options dialog");
    return answer ? (*answer)(request) : std::nullopt;
  }
  std::optional<std::string> askCoordinateSystem(const ChooseCrsRequest& request) override {
    crsRequests.push_back(request);
    return next(crsAnswers_, "coordinate system chooser \"" + request.title + "\"").value_or(std::nullopt);
  }

  bool askDialog(DialogRequest& request) override {
    // The name is recorded before the answer is taken, so a dialog nobody scripted still appears
    // in dialogNames.
    dialogNames.push_back(request.dialogName());
    std::optional<std::function<bool(DialogRequest&)>> answer =
        next(dialogAnswers_, "dialog \"" + request.title() + "\"");
    // The answer edits the request in place; the dialog counts as accepted only when a scripted
    // callback exists and returns true.
    return answer && (*answer)(request);
  }

  // Everything asked, in order per kind.
  std::vector<PromptQuestion> questions;
  std::vector<SaveFileRequest> saveFileRequests;
  std::vector<NumberRequest> numberRequests;
  std::vector<PromptForm> forms;  // as shown, before the scripted edits
  int coordinateFrameQuestions = 0;
  std::vector<SaveOptionsRequest> saveOptionsRequests;
  std::vector<ChooseCrsRequest> crsRequests;
  QStringList dialogNames;         // the options dialogs, by name

 protected:
  // The form is copied into `forms` before the callback changes its rows, so tests can compare
  // both versions; with no answer left the form counts as cancelled.
  bool showForm(PromptForm& form) override {
    forms.push_back(form);
    std::optional<FormAnswer> answer = next(formAnswers_, "form \"" + form.messageTitle() + "\"");
    return answer && (*answer)(form);
  }

 private:
  template <class T>
  static std::optional<T> next(std::deque<T>& answers, const QString& what) {
    if (answers.empty()) {
      ADD_FAILURE() << "unscripted " << what.toStdString();
      return std::nullopt;
    }
    // The answer is moved out before pop_front, because the callbacks held in some queues may own
    // captured state that should not be copied.
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }

  std::deque<PromptButton> questionAnswers_;
  // The optional inside the queue tells a scripted cancel apart from a queue that has run out.
  std::deque<std::optional<SaveFileAnswer>> saveFileAnswers_;
  std::deque<std::optional<double>> numberAnswers_;
  std::deque<FormAnswer> formAnswers_;
  std::deque<std::optional<std::string>> frameNameAnswers_;
  std::deque<SaveOptionsAnswer> saveOptionsAnswers_;
  std::deque<std::optional<std::string>> crsAnswers_;
  std::deque<std::function<bool(DialogRequest&)>> dialogAnswers_;
  std::deque<std::optional<QString>> openFileAnswers_;  // open-file dialog
  std::deque<std::optional<PromptColor>> colorAnswers_;
  std::deque<std::optional<QString>> folderAnswers_;
  std::deque<std::optional<QString>> textAnswers_;
  // No optional here: an empty list is already this dialog's cancel.
  std::deque<QStringList> openFilesAnswers_;
  std::deque<std::optional<QString>> itemAnswers_;
};

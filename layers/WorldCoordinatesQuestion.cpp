/*
 * Builds a Yes/No question and asks it through the prompt service.
 */
#include "layers/WorldCoordinatesQuestion.h"

#include "core/PromptService.h"

bool askUseWorldCoordinates() {
  PromptQuestion question;
  question.icon = PromptQuestion::Icon::Question;
  question.title = "Use world coordinates?";
  question.text =
      "Use world coordinates?\nChoose Yes to keep current coodinate zone.\nChoose No to use local coordinates "
      "(With origin at scene center)";
  question.buttons = PromptButton::Yes | PromptButton::No;
  // Any answer other than No counts as world coordinates.
  return promptService().askQuestion(question) != PromptButton::No;
}

#include "georef/CoordinateFrameQuestion.h"

#include <mutex>

namespace {
std::mutex& questionMutex() {
  static std::mutex mutex;
  return mutex;
}
CoordinateFrameQuestion& installedQuestion() {
  static CoordinateFrameQuestion question;
  return question;
}
}  // namespace

std::string askCoordinateFrameName() {
  CoordinateFrameQuestion question;
  {
    std::lock_guard<std::mutex> lock(questionMutex());
    question = installedQuestion();
  }
  return question ? question() : std::string();
}

void setCoordinateFrameQuestion(CoordinateFrameQuestion question) {
  std::lock_guard<std::mutex> lock(questionMutex());
  installedQuestion() = std::move(question);
}

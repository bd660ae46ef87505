#pragma once
// The question "which coordinate system?" that reading positions without a
// usable frame asks the user. The dialog belongs to a higher layer, which
// installs its implementation here; until then the question is answered
// with an empty name (cancelled). Tests install a scripted answer.

#include <functional>
#include <string>

using CoordinateFrameQuestion = std::function<std::string()>;

// The chosen frame name, empty when the user cancels.
std::string askCoordinateFrameName();
// Installs the implementation (empty: always cancelled).
void setCoordinateFrameQuestion(CoordinateFrameQuestion question);

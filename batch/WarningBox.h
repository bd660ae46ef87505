#pragma once
// The batch's warning boxes: the standard warning box over the main window
// with a single OK button, through the prompt service.

#include <QString>

// Shows the box and returns when the user closed it. `text` may be rich
// text (the toolkit tells by its tags); callers escape what they insert.
void showWarningBox(const QString& title, const QString& text);

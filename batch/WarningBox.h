#pragma once
// The warning box of the batch's commands: a title, a text and the Ok
// button, asked through the prompt service.

// Shows the box and returns when it was closed.
void showWarningBox(const char* title, const char* text);

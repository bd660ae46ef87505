#pragma once
// Hands the shell the live view: the main window's one live view model for
// the current batch, its maps and its GPS status bar.

struct ShellExtensions;

void registerLiveView(ShellExtensions& extensions);

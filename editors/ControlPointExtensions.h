#pragma once
// Hands the shell the control-point widgets of this library: the photo view
// of the "Images" tab, the content of the "Feature View" dock and the
// control-point editing window, and the side bar of state 3 (kept in front
// of any side bars registered before). Called by
// the program's entry before the main window is built.

struct ShellExtensions;

void registerControlPointExtensions(ShellExtensions& extensions);

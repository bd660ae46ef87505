#pragma once
// Hands the shell the workflow side bars of states 2 (reconstruction check),
// 4 (dense cloud and products), 5 (mesh) and 6 (orthophotos). Other states
// keep what was registered before (the shell's own project-start panel).
// The program's entry calls it before the main window is built.

struct ShellExtensions;

void registerWorkflowSideBars(ShellExtensions& extensions);

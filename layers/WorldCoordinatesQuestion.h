#pragma once
// The question asked before a file is written whose coordinates may be world
// coordinates or the layers' own (relative to the world offset point).

// "Use world coordinates?" with the buttons Yes and No: false only when the
// user answers No (the file then holds local coordinates).
bool askUseWorldCoordinates();

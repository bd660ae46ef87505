#pragma once
// The text log of a MicroPilot autopilot (blank-separated columns) as a small
// comma-separated position file headed "clat, clon, elev": one line for each
// run of rows whose column 19 (counting from 0) is not zero, taken from the
// run's last row: column 25, column 24, column 26, 15 significant digits.

#include "core/BPath.h"

// False, with an ERROR line and no output file, when the input cannot be
// read, has fewer than 27 columns, or the output cannot be written (an old
// output file then stays).
bool convertMicroPilotLog(const BPath& input, const BPath& output);

#pragma once
// The dense matcher's own measures on the synthetic flight: the flight's
// photos as the matcher sees them at its working level, each with the true
// depth of every pixel, for the reference-cell and spacing measures of the
// matcher's tests (tools/mmvs/tests/ReferenceCells.h).

#include "ReferenceCells.h"
#include "batch/testing/SyntheticFlight.h"

#include <vector>

// Photo k of the flight at level `level` (photos reduced 2^level times, as
// the matcher reduces the undistorted photos), in the flight's absolute frame.
std::vector<TruePhoto> flightTruePhotos(const SyntheticFlight& flight, int level);

#pragma once
// The small synthetic flight (smallFlightOptions()) and its project, made
// once per test program on first use and removed when the program ends.
// The project is pristine: tests copy it (copyProjectFolder) before they run
// anything in it.
//
//   const BPath project = path("flight");
//   ASSERT_TRUE(copyProjectFolder(sharedFlightProject(), project));

#include "batch/testing/SyntheticFlight.h"
#include "core/BPath.h"

const SyntheticFlight& sharedFlight();
// Empty when the project could not be written (sharedFlightError() says why).
const BPath& sharedFlightProject();
const std::string& sharedFlightError();

// Copies the folder `from` with everything in it to `to` (made; must not
// exist yet). False on any failure.
bool copyProjectFolder(const BPath& from, const BPath& to);

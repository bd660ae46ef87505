#pragma once
// Which photos structure from motion may take: for the first pair and for
// the cameras added after it.

#include "scene/Scene.h"

#include <memory>

// One bit per scene camera, or null when every camera may be taken.
// - `selectedOnly`: the cameras selected in the cameras layer;
// - `adjacentOnly` (wins over `selectedOnly`): the unestimated cameras whose
//   neighbour in the scene's camera list (the one before or after) is
//   estimated. Only camera additions apply it; the first pair passes false.
std::shared_ptr<CameraMask> sfmCandidateMask(const Scene& scene, bool selectedOnly, bool adjacentOnly);

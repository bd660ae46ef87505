#pragma once
// How a region selection combines with the selection a layer already has.

namespace Selection {

enum SelectionMode {
  Add = 0,        // the vertices inside are selected; the rest keep their flags
  Subtract = 1,   // the vertices inside are deselected; the rest keep their flags
  Intersect = 2,  // the vertices inside keep their flags; all others are deselected
  Cut = 3,        // the layer is cut along the polygon; flags are not changed
};

}  // namespace Selection

#pragma once
// What the match filters read of the structure-from-motion scene: the
// intrinsics of a camera's intrinsics group (photo index = camera index).
// The scene implements it; its cameras and intrinsics must not change while
// a matching run is in progress (filters call it from several threads).

#include "camera/Intrinsics.h"

#include <cstddef>

class MatchFilterScene {
 public:
  // The refined intrinsics when `refined`, else the initial ones. The camera
  // index must be valid.
  virtual Intrinsics getCameraIntrinsics(size_t camera, bool refined) const = 0;

 protected:
  ~MatchFilterScene() = default;
};

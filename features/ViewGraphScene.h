#pragma once
// What the view graph reads of the structure-from-motion scene: its camera
// count (photo index = camera index) and, per tie point, the camera of each
// of its views in stored order. The scene implements it.

#include <cstddef>
#include <vector>

class ViewGraphScene {
 public:
  virtual size_t getNumCameras() const = 0;
  virtual size_t getNumTiePoints() const = 0;
  // Replaces `cameras` by the camera indices of the tie point's views.
  virtual void getTiePointCameras(size_t tiePoint, std::vector<size_t>& cameras) const = 0;

 protected:
  ~ViewGraphScene() = default;
};

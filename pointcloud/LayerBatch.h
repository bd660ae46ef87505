#pragma once
// The batch (a project with its processing results) as the result layers
// see it: its scene, whether it has matches and a camera layer, its control
// points with the current one, and the two batch commands these layers
// call. The batch implements it; tests implement it with fakes.
//
// The layers hold a batch by plain pointer and never own it: the batch
// owns its layers and outlives them. GUI thread only.

#include <cstddef>
#include <memory>
#include <vector>

class GroundControl;
class Scene;

class LayerBatch {
 public:
  virtual ~LayerBatch() = default;

  // The structure-from-motion scene; null before one exists.
  virtual std::shared_ptr<Scene> getScene() const = 0;

  // True when the batch's match set exists and is not empty.
  virtual bool hasMatches() const = 0;

  // Whether the batch has its camera layer ("CamerasLayer").
  virtual bool hasCamerasLayer() const = 0;

  // The control points; null before any exist. A point's index is its
  // position in the list.
  virtual std::shared_ptr<GroundControl> getGroundControl() const = 0;
  // The current control point's index; -1 when none is current.
  virtual int getCurrentGcpIndex() const = 0;

  // Removes the control points at these indices, writes the control-point
  // file, rebuilds and saves their marks in the photos and refreshes the
  // control-point layer. False, nothing changed, without control points.
  virtual bool deleteGroundControlPoints(const std::vector<size_t>& indices) = 0;

  // Creates the camera and tie-point layers when missing and refills them
  // from the scene.
  virtual void updateSfmLayer() = 0;
};

#pragma once
// A batch (one project with its scene, matches and control points) as the
// layers that show its results see it. The batch implements this interface;
// the layers hold it by plain pointer and never own it. Tests use fakes.
// GUI thread only.

#include <cstddef>
#include <memory>
#include <vector>

class GroundControl;
class LayerCameras;
class Scene;

class LayerBatch {
 public:
  virtual ~LayerBatch() = default;

  // The batch's scene; null before one exists.
  virtual std::shared_ptr<Scene> getScene() const = 0;
  // True when the batch's match set exists and is not empty.
  virtual bool hasMatches() const = 0;
  // The batch's camera layer; null when there is none.
  virtual std::shared_ptr<LayerCameras> getCamerasLayer() const = 0;

  // The batch's control-point set; null before control points exist.
  virtual std::shared_ptr<GroundControl> getGroundControl() const = 0;
  // The current control point (index into the control-point set); -1 for none.
  virtual int getCurrentGcpIndex() const = 0;
  // Removes the listed control points, writes the control-point files,
  // rebuilds and saves their photo views and refreshes the control-point
  // layer. False, nothing changed, when the batch holds no control-point set.
  virtual bool deleteGroundControlPoints(std::vector<size_t> indices) = 0;

  // Creates the missing camera and tie-point layers and rebuilds them from
  // the scene (the batch's slot "updateSfmLayer").
  virtual void updateSfmLayer() = 0;
};

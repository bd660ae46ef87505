#pragma once
// What the camera layer reads of a layer that shows a GPS track: the track.
// The GPS track layer implements it beside its layer base, so the camera
// layer finds the tracks in the controller's layer list.

#include <memory>

class GpsArray;

class GpsTrackLayer {
 public:
  virtual ~GpsTrackLayer() = default;
  // The shown track, shared with the layer; null when none is set.
  virtual std::shared_ptr<GpsArray> getGpsArray() const = 0;
};

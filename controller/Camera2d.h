#pragma once
// The 2-D overlay camera of the 3D view: a full-window camera drawn after the
// main camera, on which the viewer tools draw their rubber bands, and whose
// coordinates (overlay coordinates) the picking and selection code works in:
// x and y run from -1 to +1 across the viewport, left to right and bottom to
// top, so h/2 window pixels (h the viewport height) make one overlay unit
// vertically.
//
// The viewer widget creates it, gives it the window's graphics context and
// viewport, and stores it as Globals::overlayCamera. GUI thread only.

#include <osg/Camera>
#include <osg/Vec2d>

class Camera2d : public osg::Camera {
 public:
  // Projection the orthographic box (-1, 1, -1, 1), absolute reference
  // frame, identity view matrix, only the depth buffer cleared (the overlay
  // keeps what the main camera drew), drawn post-render with order 0, and
  // never given the event focus.
  Camera2d();

  // A window position (pixels, as the viewer's mouse events carry them) in
  // overlay coordinates: (x, y, 0) through the inverse of the projection
  // times the viewport's window matrix (the projection alone without a
  // viewport), rounded to single precision. The viewport's bottom-left
  // corner gives (-1, -1), its centre (0, 0).
  osg::Vec2d windowToCamera(double x, double y) const;

 protected:
  ~Camera2d() override = default;
};

#pragma once
// The display units of the camera window's intrinsics panel. Focal lengths
// are kept in pixels; the panel shows them as
//   0 pixels,
//   1 millimetres of a 35 mm film frame (36 mm wide): f / (W / 36),
//   2 the horizontal field of view in degrees: 2 atan(W / (2 f)),
//   3 the vertical field of view in degrees: 2 atan(H / (2 f)),
// with W and H the image width and height in pixels. A unit that needs a
// width or height of 0 (or less) leaves the value in pixels, and so does
// any other unit index.

// The focal length in pixels of `value` shown in `unit`.
double focalToPixels(double value, int unit, double width, double height);
// The value shown in `unit` for a focal length of `focalPx` pixels.
double focalFromPixels(double focalPx, int unit, double width, double height);

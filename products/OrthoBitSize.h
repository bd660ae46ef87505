#pragma once
// Whether the ortho bits of a scene can be rendered at a pixel size: the one
// check of the ortho step's paths (the answer of the ortho dialog before it
// is stored, and the rendering of the bits with the stored options).
//
// A bit resamples one photo's footprint on the mesh at the pixel size, so a
// photo of W x H pixels whose ground pixel is g gives a bit of about
// W g / pixelSize x H g / pixelSize pixels, where g is the photo's median
// depth of the tie points it sees over its focal length in pixels; the bit
// and its height map must fit in half the physical memory. The check takes
// the smallest such bit over the estimated photos, so a refused pixel size
// gives no bit at all, and rendering would only spend its time searching the
// mesh cell by cell.

class Scene;

// Bytes per bit pixel while a bit is rendered: its colour (3 bytes) and its
// height-map cell (a float).
constexpr double kBytesPerOrthoBitPixel = 3 + 4;

// False, with ERROR "An ortho bit of about <columns> x <rows> pixels does not
// fit in memory: the pixel size <p> is too small for photos of about <g>
// per pixel; choose a larger one", when the smallest bit does not fit (or the
// pixel size is not a finite positive number: ERROR "The ortho pixel size
// <p> is not a positive number"). True when no photo tells its ground pixel
// (no estimated photo with tie points and a focal length): the renderer's
// own checks then hold. A bit whose pixels are too many to count (a pixel
// size such as 1e-300) does not fit. No warning or error when the bits fit.
bool orthoBitsFitInMemory(const Scene& scene, double pixelSize);

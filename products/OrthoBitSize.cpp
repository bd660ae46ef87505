/*
 * Runs the ortho memory check. Each estimated photo that sees tie points gets a ground pixel: the
 * median camera-frame depth of those points over its focal length in pixels. That ground pixel,
 * the photo's size and the requested pixel size give the bit's columns and rows. The check keeps
 * the bit with the fewest pixels and compares that count, times the bytes per bit pixel, with half
 * the physical memory. When it does not fit, the error names that bit's size and ground pixel.
 */
#include "products/OrthoBitSize.h"

#include "core/Log.h"
#include "core/Median.h"
#include "core/NumberFormat.h"
#include "core/SystemInfo.h"
#include "scene/Scene.h"

#include <cmath>
#include <limits>
#include <vector>

bool orthoBitsFitInMemory(const Scene& scene, double pixelSize) {
  if (!(std::isfinite(pixelSize) && pixelSize > 0)) {
    LOG_ERROR("The ortho pixel size " << pixelSize << " is not a positive number");
    return false;
  }
  CameraToFeatureViewLookup lookup;
  scene.buildCameraToFeatureViewLookup(lookup);
  // The smallest bit over the estimated photos with tie points: its pixels,
  // the photo's size and ground pixel.
  double smallestPixels = std::numeric_limits<double>::infinity();
  double columns = 0, rows = 0, groundPixel = 0;
  bool told = false;  // some photo told its ground pixel
  const std::vector<SceneCamera>& cameras = scene.cameras();
  // A camera with no entry in the lookup is not considered; cameras and lookup entries pair up by
  // index.
  for (size_t i = 0; i < cameras.size() && i < lookup.size(); ++i) {
    const SceneCamera& camera = cameras[i];
    if (!camera.estimated || lookup[i].empty() || camera.imageWidth <= 0 || camera.imageHeight <= 0) continue;
    const double focalPx = scene.getCameraIntrinsics(i, true).focalX;
    if (!(focalPx > 0)) continue;
    std::vector<double> depths;
    depths.reserve(lookup[i].size());
    for (const auto& [tiePoint, view] : lookup[i])
      depths.push_back((camera.rotation * scene.tiePoints()[tiePoint].position + camera.translation).z());
    // A median depth of 100 with a focal length of 4000 px gives 0.025 per pixel. A 6000 x 4000
    // photo at pixel size 0.05 then gives a 3000 x 2000 bit: 6e6 pixels, 42e6 bytes.
    const double ground = median(depths) / focalPx;
    if (!(ground > 0) || !std::isfinite(ground)) continue;
    const double bitColumns = std::ceil(camera.imageWidth * ground / pixelSize);
    const double bitRows = std::ceil(camera.imageHeight * ground / pixelSize);
    // A bit too large for a double to count its pixels fits nowhere.
    if (!told) {
      told = true;
      columns = bitColumns;
      rows = bitRows;
      groundPixel = ground;
    }
    if (bitColumns * bitRows < smallestPixels) {
      smallestPixels = bitColumns * bitRows;
      columns = bitColumns;
      rows = bitRows;
      groundPixel = ground;
    }
  }
  if (!told) return true;  // no ground pixel to tell
  // When every product overflowed, smallestPixels stays infinite and the check fails here.
  if (std::isfinite(smallestPixels) && fitsInHalfPhysicalMemory(smallestPixels * kBytesPerOrthoBitPixel)) return true;
  LOG_ERROR("An ortho bit of about " << formatGeneralNumber(columns) << " x " << formatGeneralNumber(rows)
                                     << " pixels does not fit in memory: the pixel size "
                                     << formatGeneralNumber(pixelSize) << " is too small for photos of about "
                                     << formatGeneralNumber(groundPixel) << " per pixel; choose a larger one");
  return false;
}

#pragma once
// The task record of one output raster of the ortho combination (a tile or
// the summary), held by value in the block lists. Its canvases are copies of
// the run's bit canvases and share their pixel buffers; its brightness
// reference is the run's.

#include "camera/Bounds.h"
#include "camera/GeoImage.h"
#include "core/BPath.h"
#include "products/OrthoBlockCanvas.h"

#include <Eigen/Core>

#include <memory>
#include <string>
#include <vector>

class LayerPointCloud;

struct ProcessOrthoTileData {
  Bounds bounds;            // the block's ground area, map coordinates; always valid
  double pixelSize = 0;     // ground size of one output pixel
  std::vector<OrthoBlockCanvas> images;  // the run's bit canvases
  std::shared_ptr<GeoImage> brightnessImage;  // the run's brightness reference
  std::string name;         // the block's file name without extension
  BPath folder;             // the folder of the block's files
  bool sharpen = false;     // always false for the summary
  double sharpenAmount = 0.3;
  bool tileMesh = false;    // also write the block's piece of the mesh (never for the summary)
  std::shared_ptr<LayerPointCloud> meshLayer;  // the batch's final mesh layer, may be empty
  Eigen::Vector3d offset = Eigen::Vector3d::Zero();  // the world offset when the list was built
  double blendRadius = 0;   // the blend margin, world units
  std::string fileType;     // "GeoTif": a GeoTIFF; anything else a TIFF with a world file
  // The coordinate system of the map coordinates as WKT (empty: none): set
  // in a GeoTIFF (an F/N.tif.aux.xml of an earlier TIFF is removed),
  // written as F/N.prj and F/N.tif.aux.xml beside a TIFF with its world file.
  std::string spatialReferenceWkt;
};

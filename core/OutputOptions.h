#pragma once
// Section "output" (Configuration::Output): the height grid, the smooth mesh,
// the orthophotos and their mosaic, and a group of output switches. Most keys
// are registered values; readYamlEntry reads the switches, which are never saved.

#include "core/BPath.h"
#include "core/ConfigOptionBase.h"

#include <QString>

#include <string>

namespace YAML {
class Node;
}

struct OutputOptions : ConfigOptionBase {
  bool intermediate = false;  // structure from motion saves the scene while it re-estimates the initial pair
  bool ply = false;           // nothing consults the switches from here to stretch_brightness
  bool bundler = true;
  bool calibration = true;
  bool image_list = true;
  bool output_csv_file = false;
  bool output_xyz_file = false;
  bool show_ply_camera_lines = false;
  // Structure from motion saves the scene after adding a camera when at least
  // this many are estimated and a full adjustment just ran or the count is a multiple of it.
  int output_interval = 20;
  bool normalise_brightness = false;
  bool stretch_brightness = false;
  bool output_obj = false;  // the combine step writes "ResultsFiles.mfl" and textured meshes
  bool do_summary_ortho = false;   // also make one summary orthophoto of the whole batch
  double summary_ortho_res = 0.5;  // metres per pixel of the summary orthophoto
  bool sharpen_orthos = false;
  double orthoBlendRadius = 25.0;       // blending radius when combining rendered orthophotos
  std::string orthoFileType = "Tif";    // "GeoTif" (exactly): GeoTIFF; otherwise TIFF with a ".tfw" world file
  bool do_tiled_orthos = true;
  double tiled_orthos_res = 0.1;  // metres per pixel of the tiles
  double tile_size = 819.2;       // metres along a tile's edge
  bool tileMesh = false;          // also an OBJ mesh per tile
  int currentRenderType = 0;      // index of the image type to render
  BPath currentOutputFolderName = "Color";  // a plain name inside the results folder
  QString currentSummaryName = "Summary_Color";  // file name without ".tif" in the results folder
  QString currentMosaicName = "Mosaic_Color";    // likewise
  bool trimMosaic = true;         // trim the empty border of the mosaic
  bool doMosaic = true;           // stitch all tiles into one mosaic
  int downSampleNTimes = 2;       // halvings of the mosaic; 0 keeps full resolution
  bool showMosaicOverlay = true;  // tile outlines and names over the mosaic
  double gridCellSize = 1.0;      // metres, height grid from the dense cloud
  double mesh_smoothing_radius = 3.0;      // metres
  double mesh_edge_triangle_radius = 8.0;  // metres, the longest triangle edge of the smooth mesh

  // Keys in any case: intermediate, calibration, bundler, ply, image_list,
  // show_ply_camera_lines, output_csv_file, output_xyz_file,
  // normalise_brightness, stretch_brightness, output_obj (readYamlBool);
  // output_interval (integer). Any other key logs WARN "Unexpected key '<key>'
  // found when parsing YAML node 'output', ignored".
  void readYamlEntry(const YAML::Node& key, const YAML::Node& value) override;
};

#pragma once
// A scene without a coordinate frame (photos without GPS, no control points)
// is in arbitrary units, so the metre defaults of the grid, mesh and ortho
// steps mean nothing there. Their dialogs then say "scene units", and a value
// still at its metre default starts from the photos' native ground sample
// distance (GSD) instead: the default times the median native GSD over the
// default tile GSD (0.1 m), that factor rounded to three significant digits
// so that the values read cleanly. So the tiles start at about the native GSD
// and 8192 pixels a side, the grid cell at about 10 native pixels and the
// mesh radii at about 30 and 80. A scene with a frame keeps the metre
// defaults.
//
//   const std::optional<double> scale = frameLessDefaultScale(scene);
//   request.cellSize = frameLessStartValue(options.gridCellSize, OutputOptions().gridCellSize, scale);

#include <optional>

class Scene;

// True for a scene without a coordinate frame; false without a scene.
bool isInSceneUnits(const Scene* scene);

// The factor from the metre defaults to the scene's units (three significant
// digits); none for a scene with a frame, or without an estimate of the
// native GSD.
std::optional<double> frameLessDefaultScale(const Scene* scene);

// `stored`; or, when it is still exactly `metreDefault` and there is a
// scale, the default times the scale.
double frameLessStartValue(double stored, double metreDefault, std::optional<double> scale);

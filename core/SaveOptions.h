#pragma once
// The export options of a geometry file (point cloud or mesh) as the save
// options dialog returns them: which vertex data to write, the units of each
// axis, an optional local origin, tiling and the text layout. A plain value:
// the dialog fills it, the layer hands it to the format writer.
//
// Coordinates reach the writers as world coordinates in metres; an axis set
// to feet is divided by 0.3048 (toOutputUnits). `offset` is the local origin
// already in output units, subtracted after the unit conversion when
// `offsetToOrigin` is set.

#include <Eigen/Core>

#include <vector>

struct SaveOptions {
  enum Units { Meters = 0, Feet = 1 };

  bool color = false;       // per-vertex colours
  bool normals = false;     // per-vertex normals
  bool texCoords = false;   // per-vertex texture coordinates
  bool offsetToOrigin = false;
  Eigen::Vector3d offset = Eigen::Vector3d::Zero();  // local origin, output units
  bool writeOffsetComment = false;
  bool tileOutput = false;
  bool binary = false;
  int unitsX = Meters;
  int unitsY = Meters;
  int unitsZ = Meters;
  bool header = false;      // column-name row of text formats
  char separator = ',';     // ',', ' ' or '\t'
  double tileSize = 1000;   // metres
};

// Metres per foot: a coordinate in feet is the one in metres divided by it.
constexpr double kMetresPerFoot = 0.3048;

// True when every axis is in metres (nothing to convert).
bool allAxesInMetres(const SaveOptions& options);
// The world point in the options' units (metres stay, feet are divided by
// 0.3048, per axis).
Eigen::Vector3d toOutputUnits(const Eigen::Vector3d& worldPoint, const SaveOptions& options);
// toOutputUnits of every point, in place; nothing when all axes are metres.
void convertToOutputUnits(std::vector<Eigen::Vector3d>& worldPoints, const SaveOptions& options);

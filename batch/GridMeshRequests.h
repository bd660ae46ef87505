#pragma once
// The two questions of the grid and mesh steps, asked through the prompt
// service: the widgets come with the workflow dialogs, tests script the
// answers. Each request is preset from the batch's options as the dialog
// starts; once accepted it holds the user's answers, which the step then
// checks and writes into the options itself.
//
//   GridResampleRequest request(options.output.gridCellSize, "GridPointCloud");
//   if (promptService().askDialog(request)) use(request.cellSize, request.layerName);

#include "core/PromptService.h"

#include <QString>

// "GridResampleDialog": the cell side of the grid point cloud and the name of
// its layer, whose file is PointCloudsAndMeshes / <layerName>.ply.
class GridResampleRequest final : public DialogRequest {
 public:
  GridResampleRequest(double cellSizeM, QString name) : cellSize(cellSizeM), layerName(std::move(name)) {}
  QString dialogName() const override { return QStringLiteral("GridResampleDialog"); }
  QString title() const override { return QStringLiteral("Grid Resample"); }

  double cellSize = 1.0;    // metres; scene units with `sceneUnits`
  QString layerName;        // a plain name (no folder separator, no "..")
  bool sceneUnits = false;  // the scene has no coordinate frame (batch/FrameLessDefaults.h)
};

// "MeshDialog": the smoothing radius and the longest edge of a boundary
// triangle of the final mesh, and the name of its layer (its file is
// PointCloudsAndMeshes / <layerName> with the extension ".ply").
class MeshRequest final : public DialogRequest {
 public:
  MeshRequest(double smoothingRadiusM, double edgeTriangleRadiusM, QString name)
      : smoothingRadius(smoothingRadiusM), edgeTriangleRadius(edgeTriangleRadiusM), layerName(std::move(name)) {}
  QString dialogName() const override { return QStringLiteral("MeshDialog"); }
  QString title() const override { return QStringLiteral("Mesh"); }

  double smoothingRadius = 3.0;     // metres; scene units with `sceneUnits`
  double edgeTriangleRadius = 8.0;  // metres; scene units with `sceneUnits`
  QString layerName;                // a plain name (no folder separator, no "..")
  bool sceneUnits = false;          // the scene has no coordinate frame (batch/FrameLessDefaults.h)
};

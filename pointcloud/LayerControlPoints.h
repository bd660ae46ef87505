#pragma once
// The layer that shows a batch's ground control points: one point per
// control point, in the order of the batch's set (point index = control-
// point index), coloured by state and labelled with the name
// (LayerPointCloud::updateFrom). Derived from the batch's data: rebuilt by
// update(), never counted as modified, and a deletion of its points is a
// deletion of the control points in the batch. GUI thread only.

#include "pointcloud/LayerPointCloud.h"

class LayerBatch;

class LayerControlPoints : public LayerPointCloud {
  Q_OBJECT

 public:
  // True colours, no normals, the host's vertex-buffer setting, editable;
  // `batch` is not owned and may be null.
  explicit LayerControlPoints(LayerBatch* batch);

  LayerBatch* getBatch() const { return mBatch; }

  // updateFrom with the batch's control-point set; nothing without a batch
  // or set.
  virtual void update();

  // Removes the points as LayerPointCloud does, then the same control points
  // from the batch (which saves its files and refreshes this layer).
  // Nothing when not editable, while a processing step runs, without a
  // batch or without a control-point set.
  void deleteIndices(std::vector<size_t> indicesToDelete) override;

  // Derived from the batch: never offered for saving.
  bool isModified() const override { return false; }

 private:
  LayerBatch* mBatch = nullptr;
};

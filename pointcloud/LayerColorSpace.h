#pragma once
// The true colours of a point cloud shown as a point cloud of their own:
// point i sits at (R, G, B) of the source's true colour i (0 .. 255, layer
// coordinates, no world offset) and is drawn in that colour. Selecting here
// selects the same points of the source; deleting here deletes them there
// too, so that points can be picked out by colour.
//
// The source is held by a weak reference: once it is destroyed the layer
// behaves as one without a source. The points are built once; later changes
// of the source are not followed, and the two stay index-aligned only while
// deletions go through this layer, which refuses (WARN) to delete when the
// source no longer has this layer's point count.

#include "pointcloud/LayerPointCloud.h"

#include <QPointer>

class LayerColorSpace : public LayerPointCloud {
  Q_OBJECT

 public:
  // Colours, no normals; update() builds the points.
  LayerColorSpace(LayerPointCloud* source, bool dynamic, bool editable);
  ~LayerColorSpace() override;

  // The source, null once it is gone.
  LayerPointCloud* getSource() const { return mSource.data(); }

  // Rebuilds the points from the source's true colours (replace all: the
  // selection is dropped). Nothing without a source or its true colours.
  virtual void update();

  // Overrides of slots, reached by their base names.
  // Recolours this layer, then copies its selection into the source's.
  void updateDisplayedColors() override;
  // Deletes the points here and in the source; nothing unless editable,
  // while a processing step runs, or (WARN) when the source's point count
  // is not this layer's.
  void deleteIndices(std::vector<size_t> indicesToDelete) override;

 private:
  QPointer<LayerPointCloud> mSource;
};

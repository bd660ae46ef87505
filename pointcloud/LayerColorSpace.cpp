/*
 * Builds a point cloud from a source layer's stored colours: vertex i is colour i taken as an RGB
 * position and drawn in that colour. updateDisplayedColors mirrors this layer's selection into the
 * source. deleteIndices deletes here and then in the source, but only after checking that both
 * still hold the same number of points.
 */
#include "pointcloud/LayerColorSpace.h"

#include "core/Log.h"
#include "pointcloud/PointCloudHost.h"

#include <utility>

LayerColorSpace::LayerColorSpace(LayerPointCloud* source, bool dynamic, bool editable)
    : LayerPointCloud(true, false, dynamic, editable), mSource(source) {
  update();
}

LayerColorSpace::~LayerColorSpace() = default;

void LayerColorSpace::update() {
  // The source's backup colours serve as its true colours. Without a source or its colours, the
  // layer is left unchanged.
  const osg::Vec4ubArray* colors = mSource ? mSource->getBackupColors() : nullptr;
  if (!colors) return;
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
  vertices->reserve(colors->size());
  for (const osg::Vec4ub& c : *colors) vertices->push_back(osg::Vec3(c.r(), c.g(), c.b()));
  // The same colours colour the points, so each point shows the colour it stands for.
  const std::vector<osg::Vec4ub> trueColors(colors->begin(), colors->end());
  setVertices(static_cast<const osg::Vec3Array*>(vertices.get()), trueColors);
}

void LayerColorSpace::updateDisplayedColors() {
  LayerPointCloud::updateDisplayedColors();
  if (mSource) mSource->setSelection(selection);
}

void LayerColorSpace::deleteIndices(std::vector<size_t> indicesToDelete) {
  if (!editable || pointCloudHost().backgroundProcessRunning()) return;
  if (mSource) {
    const osg::Vec3Array* sourceVertices = mSource->getVertices();
    const size_t sourceCount = sourceVertices ? sourceVertices->size() : 0;
    const size_t count = getVertices() ? getVertices()->size() : 0;
    // Indices match only while the counts match; a differing count means index i may name another
    // point in the source.
    if (sourceCount != count) {
      LOG_WARN("The source layer now has " << sourceCount << " points, not the " << count
                                           << " of its colour space: nothing deleted");
      return;
    }
  }
  LayerPointCloud::deleteIndices(indicesToDelete);
  // The same indices go to the source after this layer has deleted them.
  if (mSource) mSource->deleteIndices(std::move(indicesToDelete));
}

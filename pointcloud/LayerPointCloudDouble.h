#pragma once
// A point-cloud layer that keeps, beside its single-precision vertices, a
// double-precision copy of its points in world coordinates, so that points
// read with many significant digits (DXF points) are written back and
// measured without the loss of the display copy.
//
// Every point in the double copy is a world position: setDoubleVertices
// stores its points unchanged, and a point that enters through addVertex
// or a copy from a single-precision layer is stored as its vertex plus the
// world offset at that moment. getWorldVertices returns the copy as it is.
// The copy has one entry per vertex while points enter and leave through
// the operations here.

#include "pointcloud/LayerPointCloud.h"

class LayerPointCloudDouble : public LayerPointCloud {
  Q_OBJECT

 public:
  LayerPointCloudDouble(bool haveColors, bool haveNormals, bool dynamic, bool editable);
  ~LayerPointCloudDouble() override;

  const osg::Vec3dArray* getDoubleVertices() const { return mDoubleVertices.get(); }

  // Stores the world points (a copy) and shows them as vertices minus the
  // world offset (zero while none is set; never set here), all in `color`
  // (LayerPointCloud's replace-all setVertices). Nothing for null.
  void setDoubleVertices(const osg::Vec3dArray* points, osg::Vec4ub color);

  // The double copy, point by point; no offset is added.
  void getWorldVertices(std::vector<Eigen::Vector3d>& out) const override;

  // Appends the vertex as LayerPointCloud does and its world position to
  // the double copy.
  void addVertex(osg::Vec3 vertex, bool selected, osg::Vec4ub color = osg::Vec4ub(0, 0, 0, 255),
                 osg::Vec3 normal = osg::Vec3(0, 0, 0), osg::Vec2 texCoord = osg::Vec2(0, 0)) override;
  // Removes the listed points from the double copy (as from the true
  // colours), then as LayerPointCloud. Nothing unless editable.
  void deleteIndices(std::vector<size_t> indicesToDelete) override;
  // LayerPointCloud's copyFrom, then the source's double points (a double
  // layer) or its vertices plus the world offset.
  bool copyFrom(const LayerSimpleGeometry* layer) override;
  // Only from another double layer: LayerPointCloud's assignFrom, then a
  // copy of its double points. From any other layer nothing changes.
  void assignFrom(const LayerPointCloud* layer) override;

  using LayerPointCloud::addVertex;
  using LayerPointCloud::copyFrom;

 private:
  osg::ref_ptr<osg::Vec3dArray> mDoubleVertices;
};

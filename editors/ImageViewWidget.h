#pragma once
// The photo view of the "Images" tab: one photo of the current batch with the
// control-point marks in it (red circle at the projection, blue cross at the
// user's mark, the point's name), optionally the photo's tie-point features
// and the visible line layers projected into it. The right button marks the
// current observation, Control with the left button adds a control point at
// the nearest projected line vertex, the keys step and nudge the marks.
// Scene coordinates are the photo's sensor pixels (the photo is shown
// without its EXIF orientation). GUI thread only.

#include <Eigen/Core>
#include <QGraphicsView>
#include <QPoint>

#include <memory>
#include <vector>

#include "layers/LineArrays.h"

class Batch;
class LayerLines;
class QGraphicsEllipseItem;
class QGraphicsLineItem;
class QGraphicsPathItem;
class QGraphicsPixmapItem;
class QGraphicsSimpleTextItem;
class Scene;

// The polylines of the visible line layers in `layers`, projected into photo
// `photo` of `scene`: per polyline one image polyline (u, v, 0) and the
// matching 3D vertices. Only points inside the photo and their outside
// neighbours are kept.
void projectLayerLinesToImage(std::vector<std::vector<Eigen::Vector3d>>& imageLines,
                              std::vector<std::vector<Eigen::Vector3d>>& worldLines,
                              const std::vector<std::shared_ptr<LayerLines>>& layers, const Scene& scene, int photo);

class ImageViewWidget : public QGraphicsView {
  Q_OBJECT

 public:
  explicit ImageViewWidget(QWidget* parent = nullptr);

  // The nearest projected vertex of the visible line layers strictly nearer
  // than `bestDistance` (photo pixels) to `click`: true with `vertex` and
  // `bestDistance` set; the first of equally near points wins.
  bool findNearestProjectedLayerPoint(const Eigen::Vector2d& click, Eigen::Vector3d& vertex,
                                      double& bestDistance) const;

  // For tests: what is drawn.
  QGraphicsPixmapItem* photoItem() const { return photo_; }
  QGraphicsPathItem* layerLineItem() const { return layerLine_; }
  QGraphicsPathItem* layerVertexItem() const { return layerVertex_; }
  const std::vector<QGraphicsEllipseItem*>& markCircles() const { return markCircles_; }
  const std::vector<QGraphicsLineItem*>& markCrosses() const { return markCrosses_; }
  const std::vector<QGraphicsSimpleTextItem*>& markLabels() const { return markLabels_; }
  const std::vector<QGraphicsEllipseItem*>& featureCircles() const { return featureCircles_; }
  const std::vector<QGraphicsLineItem*>& featureLines() const { return featureLines_; }
  int photoIndex() const { return photoIndex_; }

 public slots:
  void updateAll();
  void updateImage(bool fit);
  void updateImage() { updateImage(true); }
  void updateGcpViewValues();
  void updateFeatures();
  void updateLayerLines();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void clearMarks();
  // Nothing drawn: no photo, marks, features or lines (of this project or of
  // another).
  void clearAll();

  QGraphicsScene* scene_ = nullptr;
  QGraphicsPixmapItem* photo_ = nullptr;
  QGraphicsPathItem* layerLine_ = nullptr;
  QGraphicsPathItem* layerVertex_ = nullptr;
  QPoint lastMousePosition_;
  std::vector<QGraphicsEllipseItem*> markCircles_;
  std::vector<QGraphicsLineItem*> markCrosses_;
  std::vector<QGraphicsSimpleTextItem*> markLabels_;
  std::vector<QGraphicsEllipseItem*> featureCircles_;
  std::vector<QGraphicsLineItem*> featureLines_;
  // Not owned: a closed batch makes the view do nothing.
  std::weak_ptr<Batch> batch_;
  int photoIndex_ = -1;
};

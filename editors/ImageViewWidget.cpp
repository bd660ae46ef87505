/*
 * A zoomable, pannable view of the current photo with overlays: control-point marks (a red circle
 * at the projection, a blue cross at the mark, optionally the point name), 2D features linked to
 * their tie-point projections, and visible line layers projected into the photo. updateAll copies
 * the batch (weakly) and the photo index from the globals into batch_ and photoIndex_, and the
 * other update methods work from those; most return early while the widget is hidden. A right
 * click marks the current observation, Ctrl plus a left click near a projected layer vertex adds a
 * control point there, and keys step through observations or nudge the mark. The overlay items
 * belong to the graphics scene and are deleted explicitly when rebuilt.
 */
#include "editors/ImageViewWidget.h"

#include <Eigen/Geometry>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "batch/Batch.h"
#include "camera/ImageFile.h"
#include "camera/Intrinsics.h"
#include "controller/Globals.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/StringConversions.h"
#include "georef/GroundControl.h"
#include "layers/results/LayerLines.h"
#include "scene/Scene.h"

namespace {

// Projections and layer lines are drawn in red; marks and layer vertices in blue.
const QColor imageViewRed(255, 0, 0);
const QColor imageViewBlue(0, 0, 255);

// Reuses the pool's items in order, creates the missing ones in `scene` and
// deletes those beyond `count`; `set` gives item i its geometry and pen.
template <typename Item, typename Set>
void refillImageViewPool(QGraphicsScene* scene, std::vector<Item*>& pool, size_t count, Set set) {
  // A pool of 5 for a count of 3 deletes two items and reuses three; a pool of 2 for a count of 4
  // reuses two and creates two. Deleting an item also removes it from the scene.
  while (pool.size() > count) {
    delete pool.back();
    pool.pop_back();
  }
  for (size_t i = 0; i < count; ++i) {
    if (i == pool.size()) {
      pool.push_back(new Item);
      scene->addItem(pool.back());
    }
    set(*pool[i], i);
  }
}

}  // namespace

// Clips each polyline to the photo frame, keeping one outside vertex on either side of each inside
// stretch so that border-crossing segments are still drawn. The vertices out, in, in, out, out
// keep the first four. imageLines and worldLines stay parallel, one entry per polyline even when
// empty; image points carry z = 0.
void projectLayerLinesToImage(std::vector<std::vector<Eigen::Vector3d>>& imageLines,
                              std::vector<std::vector<Eigen::Vector3d>>& worldLines,
                              const std::vector<std::shared_ptr<LayerLines>>& layers, const Scene& scene, int photo) {
  imageLines.clear();
  worldLines.clear();
  if (photo < 0 || photo >= static_cast<int>(scene.cameras().size())) return;
  const SceneCamera& camera = scene.cameras()[static_cast<size_t>(photo)];
  const Intrinsics intrinsics = scene.getCameraIntrinsics(static_cast<size_t>(photo), true);
  const ProjectionMatrix3x4 projection = camera.getProjectionMatrix(intrinsics.getK());
  const double width = camera.imageWidth;
  const double height = camera.imageHeight;
  for (const std::shared_ptr<LayerLines>& layer : layers) {
    if (!layer || !layer->isVisible() || layer->getLines().empty()) continue;
    for (const LineArrays& polyline : layer->getLines()) {
      imageLines.emplace_back();
      worldLines.emplace_back();
      std::vector<Eigen::Vector3d>& image = imageLines.back();
      std::vector<Eigen::Vector3d>& world = worldLines.back();
      bool previousInside = false;
      Eigen::Vector3d previousImage = Eigen::Vector3d::Zero();
      Eigen::Vector3d previousWorld = Eigen::Vector3d::Zero();
      const osg::Vec3Array& vertices = *polyline.vertices;
      for (size_t i = 0; i < vertices.size(); ++i) {
        const Eigen::Vector3d vertex(vertices[i].x(), vertices[i].y(), vertices[i].z());
        const Eigen::Vector3d q = projection * vertex.homogeneous();
        // Perspective division, then lens distortion: q = (200, 100, 2) becomes (100, 50) before
        // distortion.
        const Eigen::Vector2d pixel = intrinsics.distortPixel(Eigen::Vector2d(q.x() / q.z(), q.y() / q.z()));
        const Eigen::Vector3d point(pixel.x(), pixel.y(), 0);
        // The frame test includes its edges, so a vertex at x = width counts as inside.
        const bool inside = pixel.x() >= 0 && pixel.x() <= width && pixel.y() >= 0 && pixel.y() <= height;
        if (inside) {
          // On entering the frame, the outside vertex before it is added first.
          if (i > 0 && !previousInside) {
            image.push_back(previousImage);
            world.push_back(previousWorld);
          }
          image.push_back(point);
          world.push_back(vertex);
        } else if (i > 0 && previousInside) {
          image.push_back(point);
          world.push_back(vertex);
        }
        previousInside = inside;
        previousImage = point;
        previousWorld = vertex;
      }
    }
  }
}

// The photo item is added first, so the later overlay items with the same Z value stack above it.
ImageViewWidget::ImageViewWidget(QWidget* parent) : QGraphicsView(parent) {
  scene_ = new QGraphicsScene(this);
  scene_->setBspTreeDepth(5);
  setScene(scene_);
  photo_ = scene_->addPixmap(QPixmap());
  layerLine_ = scene_->addPath(QPainterPath());
  layerVertex_ = scene_->addPath(QPainterPath());
  // Toggling labels anywhere redraws the marks.
  connect(&getGlobals()->showLabels, &SignaledBool::valueChanged, this, &ImageViewWidget::updateGcpViewValues);
}

void ImageViewWidget::updateAll() {
  Globals* globals = getGlobals();
  std::shared_ptr<Batch> batch = globals->getCurrentBatch();
  batch_ = batch;
  photoIndex_ = globals->currentCameraIndex;
  // A project without a current photo (a new one, or none open) shows
  // nothing rather than the photo shown last.
  if (!batch || photoIndex_ < 0 || static_cast<size_t>(photoIndex_) >= batch->getNumPhotos()) {
    clearAll();
    return;
  }
  // While hidden, only the batch and index are updated, and drawing waits for a later call.
  if (!isVisible()) return;
  // false keeps the current zoom and scroll position.
  updateImage(false);
  updateGcpViewValues();
  updateFeatures();
  updateLayerLines();
}

void ImageViewWidget::updateImage(bool fit) {
  std::shared_ptr<Batch> batch = batch_.lock();
  if (!batch || photoIndex_ < 0 || !isVisible()) return;
  const BPath path = batch->getImagesFolder() / batch->getPhotoFileName(photoIndex_);
  LOG_INFO("Loading image: " << quotedPathForLog(path));
  // Marks are in sensor pixels: the EXIF orientation is not applied. A photo
  // the decoder cannot read whole is not shown: marks set on made-up rows
  // would be wrong.
  const cv::Mat photo = readImageFile(path, cv::IMREAD_COLOR);
  QPixmap pixmap;
  // The QImage only wraps the OpenCV buffer with its row step; fromImage makes the pixmap's own
  // copy before photo is released. BGR888 matches the BGR channel order returned for IMREAD_COLOR.
  if (!photo.empty())
    pixmap = QPixmap::fromImage(
        QImage(photo.data, photo.cols, photo.rows, qsizetype(photo.step), QImage::Format_BGR888));
  if (pixmap.isNull()) LOG_WARN("Can not open " << quotedPathForLog(path));
  photo_->setPixmap(pixmap);
  // Fitting is done only on request, so a refresh keeps the view where it was.
  if (fit) fitInView(photo_, Qt::KeepAspectRatio);
}

// The mark vectors own their items; deleting them also removes them from the scene.
void ImageViewWidget::clearMarks() {
  for (auto* item : markCircles_) delete item;
  for (auto* item : markCrosses_) delete item;
  for (auto* item : markLabels_) delete item;
  markCircles_.clear();
  markCrosses_.clear();
  markLabels_.clear();
}

void ImageViewWidget::clearAll() {
  photo_->setPixmap(QPixmap());
  clearMarks();
  // A count of 0 empties both feature pools.
  refillImageViewPool(scene_, featureLines_, 0, [](QGraphicsLineItem&, size_t) {});
  refillImageViewPool(scene_, featureCircles_, 0, [](QGraphicsEllipseItem&, size_t) {});
  layerLine_->setPath(QPainterPath());
  layerVertex_->setPath(QPainterPath());
}

// Rebuilds all marks of the shown photo: a circle of radius 3 at each projection, the name just
// below it when labels are on, and for a marked view a cross with 3-pixel arms.
void ImageViewWidget::updateGcpViewValues() {
  std::shared_ptr<Batch> batch = batch_.lock();
  if (!batch || !isVisible()) return;
  // The views are copied before the old marks are removed.
  const std::vector<GcpCameraView> views = batch->getGcpViewsOfPhoto(photoIndex_);
  clearMarks();
  const std::shared_ptr<GroundControl> control = batch->getGroundControl();
  const bool labels = getGlobals()->showLabels.value();
  for (const GcpCameraView& view : views) {
    const double px = view.projectedPx.x();
    const double py = view.projectedPx.y();
    markCircles_.push_back(scene_->addEllipse(QRectF(px - 3, py - 3, 6, 6), QPen(imageViewRed)));
    if (control && labels && view.controlPoint >= 0 &&
        static_cast<size_t>(view.controlPoint) < control->points.size()) {
      auto* text = scene_->addSimpleText(
          QString::fromStdString(control->points[static_cast<size_t>(view.controlPoint)].name));
      text->setBrush(imageViewRed);
      text->setPos(px, py + 3);
      markLabels_.push_back(text);
    }
    if (view.measured) {
      const double mx = view.measuredPx.x();
      const double my = view.measuredPx.y();
      markCrosses_.push_back(scene_->addLine(QLineF(mx - 3, my, mx + 3, my), QPen(imageViewBlue)));
      markCrosses_.push_back(scene_->addLine(QLineF(mx, my - 3, mx, my + 3), QPen(imageViewBlue)));
    }
  }
}

void ImageViewWidget::updateFeatures() {
  std::shared_ptr<Batch> batch = batch_.lock();
  if (!batch || photoIndex_ < 0 || static_cast<size_t>(photoIndex_) >= batch->imageFeatures.size() ||
      !batch->imageFeatures[static_cast<size_t>(photoIndex_)])
    return;
  if (!isVisible()) return;
  const ImageFeatures& features = *batch->imageFeatures[static_cast<size_t>(photoIndex_)];
  Globals* globals = getGlobals();
  const bool showUsed = globals->show2DFeaturePoints.value();
  const bool showUnused = globals->showUnused2DFeaturePoints.value();
  std::vector<QLineF> lines;
  std::vector<std::pair<QRectF, QColor>> circles;
  if (showUsed || showUnused) {
    const std::shared_ptr<Scene> scene = batch->getScene();
    // Maps each feature of this photo to the tie point that uses it, or -1. If two points claim
    // one feature, the later point wins.
    std::vector<int> tiePointOf(features.size(), -1);
    if (scene) {
      const std::vector<TiePoint>& points = scene->tiePoints();
      for (size_t p = 0; p < points.size(); ++p)
        for (const TiePointView& view : points[p].views)
          if (view.camera == static_cast<size_t>(photoIndex_) && view.feature < features.size())
            tiePointOf[view.feature] = static_cast<int>(p);
    }
    for (size_t f = 0; f < features.size(); ++f) {
      const ImageFeature& feature = features[f];
      const double s = feature.scale;
      const QRectF circle(feature.x - s, feature.y - s, 2 * s, 2 * s);
      // tiePointOf is only non-negative when a scene exists, so scene is not null here.
      if (tiePointOf[f] >= 0 && showUsed) {
        const Eigen::Vector2d projected =
            scene->projectPoint(photoIndex_, scene->tiePoints()[static_cast<size_t>(tiePointOf[f])].position, true);
        const QLineF line(feature.x, feature.y, projected.x(), projected.y());
        lines.push_back(line);
        // Green grows with the link length and is capped at 255: a 2-pixel link gives (255, 100,
        // 0), orange, and anything from 5.1 pixels up gives yellow.
        const double product = 50.0 * line.length();
        const int green = product >= 255.0 ? 255 : static_cast<int>(product);
        circles.emplace_back(circle, QColor(255, green, 0));
      } else if (tiePointOf[f] < 0 && showUnused) {
        circles.emplace_back(circle, QColor(Qt::black));
      }
    }
  }
  // The pools are refilled even when both flags are off, which empties them.
  refillImageViewPool(scene_, featureLines_, lines.size(), [&](QGraphicsLineItem& item, size_t i) {
    item.setLine(lines[i]);
    item.setPen(QPen(Qt::black));
  });
  refillImageViewPool(scene_, featureCircles_, circles.size(), [&](QGraphicsEllipseItem& item, size_t i) {
    item.setRect(circles[i].first);
    item.setPen(QPen(circles[i].second));
  });
}

// All lines share one path and all vertices another, each vertex a circle of radius 2.
void ImageViewWidget::updateLayerLines() {
  std::shared_ptr<Batch> batch = batch_.lock();
  if (!batch || !isVisible()) return;
  const std::shared_ptr<Scene> scene = batch->getScene();
  if (!scene || photoIndex_ < 0 || photoIndex_ >= static_cast<int>(scene->cameras().size())) return;
  std::vector<std::vector<Eigen::Vector3d>> imageLines;
  std::vector<std::vector<Eigen::Vector3d>> worldLines;
  projectLayerLinesToImage(imageLines, worldLines, getGlobals()->getLineLayers(), *scene, photoIndex_);
  QPainterPath linePath;
  QPainterPath vertexPath;
  for (const std::vector<Eigen::Vector3d>& line : imageLines) {
    if (line.empty()) continue;
    linePath.moveTo(line[0].x(), line[0].y());
    for (size_t i = 1; i < line.size(); ++i) linePath.lineTo(line[i].x(), line[i].y());
    for (const Eigen::Vector3d& point : line) vertexPath.addEllipse(QPointF(point.x(), point.y()), 2, 2);
  }
  layerLine_->setPath(linePath);
  layerLine_->setPen(QPen(imageViewRed));
  layerVertex_->setPath(vertexPath);
  layerVertex_->setPen(QPen(imageViewBlue));
}

// bestDistance is both the threshold and the result: only a vertex closer than its incoming value
// replaces vertex, which is the world point. The return value says whether any did.
bool ImageViewWidget::findNearestProjectedLayerPoint(const Eigen::Vector2d& click, Eigen::Vector3d& vertex,
                                                     double& bestDistance) const {
  std::shared_ptr<Batch> batch = batch_.lock();
  if (!batch) return false;
  const std::shared_ptr<Scene> scene = batch->getScene();
  if (!scene || photoIndex_ < 0 || photoIndex_ >= static_cast<int>(scene->cameras().size())) return false;
  std::vector<std::vector<Eigen::Vector3d>> imageLines;
  std::vector<std::vector<Eigen::Vector3d>> worldLines;
  projectLayerLinesToImage(imageLines, worldLines, getGlobals()->getLineLayers(), *scene, photoIndex_);
  bool found = false;
  for (size_t l = 0; l < imageLines.size(); ++l)
    for (size_t i = 0; i < imageLines[l].size(); ++i) {
      const double distance = (imageLines[l][i].head<2>() - click).norm();
      if (distance < bestDistance) {
        bestDistance = distance;
        vertex = worldLines[l][i];
        found = true;
      }
    }
  return found;
}

void ImageViewWidget::wheelEvent(QWheelEvent* event) {
  // One standard wheel notch (120 units) zooms in by 1.08, and one notch back zooms out by the
  // same factor.
  const double factor = std::pow(1.08, event->angleDelta().y() / 120.0);
  scale(factor, factor);
}

// A left drag pans by moving the scroll bars against the mouse. The position is stored on every
// move, so each delta is measured since the last event.
void ImageViewWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  if (event->buttons() & Qt::LeftButton) {
    const QPoint delta = position - lastMousePosition_;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
  }
  lastMousePosition_ = position;
}

// Releasing the mouse does nothing here.
void ImageViewWidget::mouseReleaseEvent(QMouseEvent* /*event*/) {}

void ImageViewWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  // The pixmap sits at the scene origin, so scene coordinates are photo pixels.
  const QPointF photoPoint = mapToScene(position);
  if (event->buttons() & Qt::RightButton) {
    // The mark goes to the globals' current batch, while the Ctrl-click below uses the batch
    // stored by updateAll.
    std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
    // Only an observation of the photo shown takes the mark: the position
    // means nothing in another photo.
    if (batch) {
      const GcpCameraView* current = batch->getCurrentGcpView();
      if (current && current->camera == photoIndex_ &&
          batch->setCurrentViewMeasuredPoint(photoPoint.x(), photoPoint.y()))
        updateGcpViewValues();
    }
  }
  std::shared_ptr<Batch> batch = batch_.lock();
  if (batch && (event->buttons() & Qt::LeftButton) && (event->modifiers() & Qt::ControlModifier)) {
    // The large starting distance lets any vertex be a candidate; the nearest is then kept only
    // within 5 photo pixels.
    double best = static_cast<double>(std::numeric_limits<uint64_t>::max());
    Eigen::Vector3d vertex = Eigen::Vector3d::Zero();
    if (findNearestProjectedLayerPoint(Eigen::Vector2d(photoPoint.x(), photoPoint.y()), vertex, best) &&
        best < 5.0) {
      batch->ensureGroundControl();
      const std::shared_ptr<GroundControl> control = batch->getGroundControl();
      std::string name;
      // Takes the first unused name: with AdHocPoint_0 and AdHocPoint_1 taken, it picks
      // AdHocPoint_2. Without ground control, AdHocPoint_0 is used.
      for (int n = 0;; ++n) {
        name = "AdHocPoint_" + std::to_string(n);
        if (!control || !control->contains(name)) break;
      }
      const std::optional<Eigen::Vector3d> offset = getGlobals()->globalOffsetIfSet();
      // Layer vertices are relative to the global offset when one is set, so the point is stored
      // with the offset added. The log shows the vertex without it.
      const Eigen::Vector3d position = offset ? Eigen::Vector3d(vertex + *offset) : vertex;
      batch->addGroundControlPoint(position, name, true);
      LOG_INFO("Adding " << name << " ground control point at: " << formatFullCoordinates(vertex, "\n"));
      updateGcpViewValues();
    }
  }
  // Storing the press position gives a drag that starts here the right baseline.
  lastMousePosition_ = position;
}

void ImageViewWidget::keyPressEvent(QKeyEvent* event) {
  std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch) return;
  // Comma and period step the current observation by -1 and +1 and slash passes 0; A, D, W and S
  // move the mark by one unit; Delete calls setCurrentViewMeasuredPoint with no coordinates.
  switch (event->key()) {
    case Qt::Key_Comma:
      batch->incrementGcpViewValue(-1);
      break;
    case Qt::Key_Period:
      batch->incrementGcpViewValue(1);
      break;
    case Qt::Key_Slash:
      batch->incrementGcpViewValue(0);
      break;
    case Qt::Key_A:
      // Marks are redrawn at once after a nudge.
      batch->moveCurrentGcpViewMeasurement(-1, 0);
      updateGcpViewValues();
      break;
    case Qt::Key_D:
      batch->moveCurrentGcpViewMeasurement(1, 0);
      updateGcpViewValues();
      break;
    case Qt::Key_W:
      batch->moveCurrentGcpViewMeasurement(0, -1);
      updateGcpViewValues();
      break;
    case Qt::Key_S:
      batch->moveCurrentGcpViewMeasurement(0, 1);
      updateGcpViewValues();
      break;
    case Qt::Key_Delete:
      // The marks are redrawn only when the batch reports a change.
      if (batch->setCurrentViewMeasuredPoint()) updateGcpViewValues();
      break;
    default:
      break;
  }
}

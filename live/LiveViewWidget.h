#pragma once
// The live map: a 2-D drawing, in the live frame of the model (easting and
// northing in metres), of the footprint layers, the KML overlays, the current
// footprint and the aircraft, with a north arrow, the map width and a "No GPS"
// notice. Left button pans, the wheel zooms about the cursor, "Lock to
// aeroplane" keeps the aircraft at the anchor with its track pointing up.
//
// Screen geometry: the anchor P = (0.5 w, 0.75 h) shows viewCenter; k =
// viewWidth / w metres per pixel in both directions; screen y grows down,
// northing up. The widget keeps no flight data: it reads the model on every
// repaint and repaints on the model's finishedUpdate().
//
// GUI thread only.

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QWidget>

#include <Eigen/Core>

class LiveViewModel;
class QCheckBox;
class QPainter;

class LiveViewWidget : public QWidget {
  Q_OBJECT

 public:
  // How many footprints the map draws while only the last few are wanted.
  static constexpr int lastFewFootprints = 400;

  LiveViewWidget(QWidget* parent, LiveViewModel* model);

  // Metres per pixel.
  double metresPerPixel() const;
  // The anchor P.
  QPointF anchor() const;
  // Without rotation, as zooming uses it.
  Eigen::Vector2d screenToWorld(const QPointF& p) const;
  // With the map's rotation while it is locked to the aircraft.
  QPointF worldToScreen(const Eigen::Vector2d& q) const;
  bool isLocked() const;

  LiveViewModel* model;
  double viewWidth = 200000;
  Eigen::Vector3d viewCenter = Eigen::Vector3d::Zero();
  QCheckBox* lockToAeroplane = nullptr;
  QImage planeImage;
  QImage northArrowImage;
  QPoint lastMousePos;
  bool renderUnconfirmedFootprints = true;
  bool renderLabels = true;
  bool renderOnlyLastFewFootprints = false;
  // Skips the footprints and KML shapes that lie wholly outside the widget;
  // the picture is the same either way.
  bool cullToVisibleArea = true;
  // Draws the picture into an image on a thread of Qt's global pool and
  // copies it onto the widget in one piece. Painting from the GUI thread,
  // Qt's raster engine hands the spans of every larger shape to that pool
  // and waits for them, which costs more than the drawing itself with
  // hundreds of footprints in view. The picture is the same either way; the
  // map paints directly when no pool thread is free or the target is not a
  // plain 32-bit image at a whole-pixel offset.
  bool paintInPoolThread = true;

 public slots:
  void setViewCenter(Eigen::Vector3d centre);
  void setRenderUnconfirmedFootprints(bool on);
  void setRenderLabels(bool on);
  // Step 4 draws only the last lastFewFootprints footprints of its order.
  void setRenderOnlyLastFewFootprints(bool on);

 protected:
  // Every step of the picture, in the painter's widget coordinates.
  void paintMap(QPainter& painter, const QFont& font, bool locked) const;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Tries the pool-thread route; false when it does not apply.
  bool paintThroughPoolThread(QPainter& painter, bool locked);

  QImage canvas;  // kept between frames
  const QFont mapFont{QStringLiteral("Arial"), 10};
};

#include "live/LiveViewWidget.h"

#include "controller/Globals.h"
#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/StringConversions.h"
#include "live/LiveViewModel.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEngine>
#include <QPixmap>
#include <QSemaphore>
#include <QThreadPool>
#include <QWheelEvent>

#include <cmath>
#include <vector>

namespace {

QImage loadBinImage(const char* name) {
  Globals* globals = getGlobals();
  if (!globals) return {};
  return QImage(pathToQString(globals->binPath / name));  // a missing file gives an empty image
}

// Pens of width 0 draw one pixel wide whatever the world transformation.
QPen hairlinePen(const QColor& colour) {
  QPen pen(colour);
  pen.setWidth(0);
  pen.setCosmetic(true);
  return pen;
}

QPolygonF worldPolygon(const std::vector<Eigen::Vector3d>& positions) {
  QPolygonF polygon;
  polygon.reserve(int(positions.size()));
  for (const Eigen::Vector3d& p : positions) polygon << QPointF(p.x(), p.y());
  return polygon;
}

}  // namespace

LiveViewWidget::LiveViewWidget(QWidget* parent, LiveViewModel* liveModel) : QWidget(parent), model(liveModel) {
  viewCenter = model->getKmlBoundsCentre();
  LOG_INFO("Center on: " << vectorToString(viewCenter, 16));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(255, 255, 255, 255));
  setPalette(pal);
  setAutoFillBackground(true);
  lockToAeroplane = new QCheckBox(QStringLiteral("Lock to aeroplane"), this);
  lockToAeroplane->move(0, 0);
  planeImage = loadBinImage("planeImage.png");
  northArrowImage = loadBinImage("NorthArrow.png");
  connect(model, &LiveViewModel::finishedUpdate, this, qOverload<>(&QWidget::update));
}

double LiveViewWidget::metresPerPixel() const { return viewWidth / std::max(1, width()); }

QPointF LiveViewWidget::anchor() const { return {0.5 * width(), 0.75 * height()}; }

bool LiveViewWidget::isLocked() const { return lockToAeroplane->isChecked(); }

Eigen::Vector2d LiveViewWidget::screenToWorld(const QPointF& p) const {
  const double k = metresPerPixel();
  const QPointF a = anchor();
  return {viewCenter.x() + (p.x() - a.x()) * k, viewCenter.y() - (p.y() - a.y()) * k};
}

QPointF LiveViewWidget::worldToScreen(const Eigen::Vector2d& q) const {
  const double k = metresPerPixel();
  double dx = q.x() - viewCenter.x();
  double dy = q.y() - viewCenter.y();
  if (isLocked()) {
    // The drawing turns counterclockwise in the north-up frame by the track's
    // direction, so that the track points up.
    const double a = model->direction * M_PI / 180.0;
    const double rx = dx * std::cos(a) - dy * std::sin(a);
    const double ry = dx * std::sin(a) + dy * std::cos(a);
    dx = rx;
    dy = ry;
  }
  const QPointF p = anchor();
  return {p.x() + dx / k, p.y() - dy / k};
}

void LiveViewWidget::setViewCenter(Eigen::Vector3d centre) {
  LOG_INFO("Set view center: " << formatFullColumn(centre));
  viewCenter = centre;
  update();
}

void LiveViewWidget::setRenderUnconfirmedFootprints(bool on) { renderUnconfirmedFootprints = on; }

void LiveViewWidget::setRenderLabels(bool on) { renderLabels = on; }

void LiveViewWidget::setRenderOnlyLastFewFootprints(bool on) { renderOnlyLastFewFootprints = on; }

void LiveViewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(mapFont);

  const bool locked = isLocked();
  if (locked && model->gpsRunning) viewCenter = model->positionInFrame;

  if (paintInPoolThread && paintThroughPoolThread(painter, locked)) return;
  paintMap(painter, painter.font(), locked);
}

bool LiveViewWidget::paintThroughPoolThread(QPainter& painter, bool locked) {
  // The image starts as what the widget's background fill left on the target.
  const QBrush background = palette().brush(backgroundRole());
  if (!autoFillBackground() || background.style() != Qt::SolidPattern || background.color().alpha() != 255)
    return false;
  QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  if (!target) return false;
  QImage::Format format = QImage::Format_Invalid;
  if (target->devType() == QInternal::Image)
    format = static_cast<QImage*>(target)->format();
  else if (target->devType() == QInternal::Pixmap && target->depth() == 32)
    format = static_cast<QPixmap*>(target)->hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                               : QImage::Format_RGB32;
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return false;
  // The image stands for the whole target, the widget at the same place,
  // under the same clip: hairlines are clipped to the target's rectangle,
  // so only then are the pixels the target's own. That needs whole target
  // pixels per widget pixel and a whole-pixel offset.
  const qreal ratio = target->devicePixelRatio();
  const QTransform toTarget = painter.deviceTransform();
  const QPointF offset(toTarget.dx() / ratio, toTarget.dy() / ratio);
  if (ratio != std::round(ratio) || toTarget.type() > QTransform::TxScale || toTarget.m11() != ratio ||
      toTarget.m22() != ratio || offset.x() != std::round(offset.x()) || offset.y() != std::round(offset.y()))
    return false;
  const QPoint at = offset.toPoint();
  const QSize pixels(target->width(), target->height());  // device pixels of an image or pixmap
  if (canvas.size() != pixels || canvas.format() != format) canvas = QImage(pixels, format);
  canvas.setDevicePixelRatio(ratio);
  // The font's size in pixels follows the resolution of the widget.
  canvas.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
  canvas.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
  // Only the widget's part of the image is copied back, and the clip keeps
  // the drawing inside it: the rest of a window-sized image needs no fill.
  const QRect part = QRect(at * ratio, size() * ratio) & canvas.rect();
  if (part.isEmpty()) return false;
  QImage(canvas.bits() + part.y() * canvas.bytesPerLine() + part.x() * 4, part.width(), part.height(),
         canvas.bytesPerLine(), format)
      .fill(background.color());
  const QRegion clip = painter.paintEngine()->systemClip();
  const QFont font = painter.font();
  QSemaphore painted;
  const bool started = QThreadPool::globalInstance()->tryStart([&] {
    canvas.paintEngine()->setSystemClip(clip);
    QPainter onCanvas(&canvas);
    onCanvas.setRenderHint(QPainter::Antialiasing, true);
    // The widget's place in the target as a view transformation: a plain
    // translation, as the target's own painter has.
    onCanvas.setWindow(QRect(QPoint(0, 0), size()));
    onCanvas.setViewport(QRect(at, size()));
    paintMap(onCanvas, font, locked);
    onCanvas.end();
    canvas.paintEngine()->setSystemClip(QRegion());
    painted.release();
  });
  if (!started) return false;
  painted.acquire();
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size())), canvas,
                    QRectF(QPointF(at) * ratio, QSizeF(size()) * ratio));
  return true;
}

void LiveViewWidget::paintMap(QPainter& painter, const QFont& font, bool locked) const {
  painter.setFont(font);
  const double k = metresPerPixel();
  const QPointF p = anchor();
  painter.save();
  painter.translate(p);
  painter.scale(1.0 / k, -1.0 / k);
  if (locked) painter.rotate(model->direction);
  painter.translate(-viewCenter.x(), -viewCenter.y());

  // Footprint layers, later footprints over earlier ones.
  std::vector<const Footprint*> drawn;
  for (const FootprintDoc& layer : model->footprintLayers) {
    if (!layer.visible) continue;
    for (const Footprint& footprint : layer.footprints) {
      if (footprint.state == Footprint::Unconfirmed && !renderUnconfirmedFootprints) continue;
      drawn.push_back(&footprint);
    }
  }
  size_t first = 0;
  if (renderOnlyLastFewFootprints && drawn.size() > size_t(lastFewFootprints)) first = drawn.size() - lastFewFootprints;

  // What lies wholly outside the widget touches none of its pixels: such
  // shapes are skipped (the world box of the widget, with a margin for the
  // hairlines and their antialiasing).
  const double kMarginPx = 3;
  const QRectF visible = painter.worldTransform().inverted().mapRect(
      QRectF(rect()).adjusted(-kMarginPx, -kMarginPx, kMarginPx, kMarginPx));
  const auto outside = [&](const QRectF& box) {
    return cullToVisibleArea && (box.left() > visible.right() || box.right() < visible.left() ||
                                 box.top() > visible.bottom() || box.bottom() < visible.top());
  };

  painter.setPen(hairlinePen(QColor(0, 0, 0, 32)));
  const QBrush confirmedBrush(QColor(0, 128, 0, 64));
  const QBrush unconfirmedBrush(QColor(128, 0, 0, 64));
  const QBrush receiverOnlyBrush(QColor(0, 0, 128, 64));
  for (size_t i = first; i < drawn.size(); ++i) {
    const Footprint& footprint = *drawn[i];
    if (outside(footprint.polygon.boundingRect())) continue;
    if (footprint.state == Footprint::Confirmed)
      painter.setBrush(confirmedBrush);
    else if (footprint.state == Footprint::Unconfirmed)
      painter.setBrush(unconfirmedBrush);
    else
      painter.setBrush(receiverOnlyBrush);
    painter.drawConvexPolygon(footprint.polygon);
  }

  // KML overlays.
  painter.setPen(hairlinePen(QColor(0, 0, 0)));
  const QFontMetrics metrics(painter.font());
  for (const KmlLines& file : model->kmlFiles) {
    for (const KmlPlacemark& shape : file.placemarks) {
      if (shape.kind == KmlPlacemark::Polygon) {
        const QPolygonF polygon = worldPolygon(shape.positions);
        if (outside(polygon.boundingRect())) continue;
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(polygon, Qt::OddEvenFill);
      } else if (shape.kind == KmlPlacemark::LineString) {
        const QPolygonF line = worldPolygon(shape.positions);
        if (outside(line.boundingRect())) continue;
        painter.drawPolyline(line);
      } else if (shape.kind == KmlPlacemark::Point) {
        painter.setBrush(QColor(255, 0, 0, 64));
        // A label reaches beyond its circle: only unlabelled circles are culled.
        const bool labelled = renderLabels && !shape.name.isEmpty();
        for (const Eigen::Vector3d& q : shape.positions) {
          if (!labelled && outside(QRectF(q.x() - 4 * k, q.y() - 4 * k, 8 * k, 8 * k))) continue;
          painter.drawEllipse(QPointF(q.x(), q.y()), 4 * k, 4 * k);
          if (labelled) {
            const QPointF at = painter.transform().map(QPointF(q.x(), q.y()));
            painter.save();
            painter.setWorldTransform(QTransform());  // the view transformation stays
            painter.drawText(at + QPointF(8, 0.3 * metrics.height()), shape.name);
            painter.restore();
          }
        }
      }
    }
  }

  // The footprint the camera would take now.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(hairlinePen(QColor(0, 0, 0)));
  painter.drawPolygon(model->currentFootprint.polygon);

  // The aircraft at its own pixel size, turned along the track in the
  // north-up map, upright while the map turns instead.
  if (model->gpsRunning && !planeImage.isNull()) {
    const QPointF at = painter.transform().map(QPointF(model->positionInFrame.x(), model->positionInFrame.y()));
    painter.save();
    painter.setWorldTransform(QTransform());  // the view transformation stays
    painter.translate(at);
    if (!locked) painter.rotate(model->direction);
    painter.drawImage(QPointF(-planeImage.width() / 2.0, -planeImage.height() / 2.0), planeImage);
    painter.restore();
  }
  painter.restore();

  if (locked) {
    painter.setPen(QColor(0, 64, 0));
    painter.drawLine(QPointF(p.x(), 0), QPointF(p.x(), height()));
  }

  if (!northArrowImage.isNull()) {
    painter.save();
    painter.translate(width() - 4 - northArrowImage.width() / 2, northArrowImage.height() / 2 + 4);
    if (locked) painter.rotate(-model->direction);
    painter.drawImage(QPointF(-northArrowImage.width() / 2.0, -northArrowImage.height() / 2.0), northArrowImage);
    painter.restore();
  }

  painter.setPen(QColor(0, 0, 0));
  painter.drawText(QPointF(2, 35), QStringLiteral("Width = %1 Km").arg(QString::number(viewWidth / 1000, 'g', 6)));
  if (!model->gpsRunning) painter.drawText(QPointF(2, 55), QStringLiteral("No GPS"));
}

void LiveViewWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) lastMousePos = event->position().toPoint();
}

void LiveViewWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || isLocked()) return;
  const QPoint pos = event->position().toPoint();
  const QPoint d = pos - lastMousePos;
  const double k = metresPerPixel();
  viewCenter.x() -= d.x() * k;
  viewCenter.y() += d.y() * k;
  lastMousePos = pos;
}

void LiveViewWidget::wheelEvent(QWheelEvent* event) {
  const QPointF c = event->position();
  const Eigen::Vector2d q1 = screenToWorld(c);
  viewWidth *= std::pow(1.08, -event->angleDelta().y() / 120.0);
  const Eigen::Vector2d q2 = screenToWorld(c);
  viewCenter.x() += q1.x() - q2.x();
  viewCenter.y() += q1.y() - q2.y();
}

void LiveViewWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QWidget* mainWindow = window();
  if (mainWindow && mainWindow != this && mainWindow->metaObject()->indexOfMethod("hideMainSideBars()") >= 0)
    QMetaObject::invokeMethod(mainWindow, "hideMainSideBars");
}

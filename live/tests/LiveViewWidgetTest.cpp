#include "live/LiveViewWidget.h"

#include "QuietLiveModel.h"
#include "live/LiveViewModel.h"

#include <QCheckBox>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

namespace {

// Counts the calls the map makes when it is shown.
class SideBarWindow : public QWidget {
  Q_OBJECT

 public:
  int hidden = 0;

 public slots:
  void hideMainSideBars() { ++hidden; }
};

const QColor kWhite(255, 255, 255);
const QColor kGreenTint(191, 223, 191);  // (0, 128, 0) at alpha 64 over white
const QColor kRedTint(223, 191, 191);    // (128, 0, 0)
const QColor kBlueTint(191, 191, 223);   // (0, 0, 128)
const QColor kKmlTint(255, 191, 191);    // the points' (255, 0, 0)

bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
         std::abs(a.blue() - b.blue()) <= 2;
}

// Whether some pixel of the rectangle is dark (text, outlines).
bool hasDarkPixel(const QImage& image, const QRect& rect) {
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) return true;
  return false;
}

// Two colours, one above the other: the top stands for "up" in the image.
QImage twoToneImage(int w, int h, const QColor& top, const QColor& bottom) {
  QImage image(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixelColor(x, y, y < h / 2 ? top : bottom);
  return image;
}

// A w x w square of world metres, its lower-left corner at (x, y).
QPolygonF square(double x, double y, double w) {
  return QPolygonF({QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + w), QPointF(x, y + w)});
}

class LiveMap : public QuietLiveModelTest {
 protected:
  void SetUp() override {
    QuietLiveModelTest::SetUp();
    widget = std::make_unique<LiveViewWidget>(nullptr, model.get());
    // 400 x 400 pixels over 400 m: one metre a pixel, world (x, y) at
    // screen (200 + x, 300 - y) while north is up.
    widget->resize(400, 400);
    widget->viewWidth = 400;
    widget->viewCenter = Eigen::Vector3d::Zero();
    widget->lockToAeroplane->move(0, 360);  // out of the pictures' way
    widget->planeImage = twoToneImage(11, 11, QColor(255, 0, 255), QColor(0, 255, 255));
    widget->northArrowImage = twoToneImage(20, 40, QColor(255, 0, 0), QColor(0, 0, 255));
  }

  QImage picture() { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  void addLayer(std::vector<Footprint> footprints, bool visible = true) {
    FootprintDoc layer;
    layer.footprints = std::move(footprints);
    layer.visible = visible;
    model->footprintLayers.push_back(std::move(layer));
  }

  void addPoints(const QString& name, std::vector<Eigen::Vector3d> points) {
    KmlLines file;
    KmlPlacemark shape;
    shape.name = name;
    shape.kind = KmlPlacemark::Point;
    shape.positions = std::move(points);
    file.placemarks.push_back(shape);
    model->kmlFiles.push_back(file);
  }

  // A strip of the picture left of the north arrow, 20 pixels high, with the
  // baseline at 15.
  QImage strip(int baseline) { return picture().copy(0, baseline - 15, 300, 20); }

  // The same text in the widget's font on white, drawn as the map draws it.
  static QImage textStrip(const QString& text) {
    QImage expected(300, 20, QImage::Format_ARGB32);
    expected.fill(Qt::white);
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(QFont(QStringLiteral("Arial"), 10));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(2, 15), text);
    painter.end();
    return expected.convertToFormat(QImage::Format_RGB32);
  }

  std::unique_ptr<LiveViewWidget> widget;
};

}  // namespace

TEST_F(LiveMap, ScreenAndWorldMapOntoEachOtherAroundTheAnchor) {
  widget->viewCenter = Eigen::Vector3d(1000, 2000, 5);
  widget->viewWidth = 800;  // two metres a pixel
  EXPECT_EQ(widget->worldToScreen({1000, 2000}), QPointF(200, 300));
  EXPECT_EQ(widget->worldToScreen({1100, 2100}), QPointF(250, 250));
  const Eigen::Vector2d q = widget->screenToWorld(QPointF(250, 250));
  EXPECT_DOUBLE_EQ(q.x(), 1100);
  EXPECT_DOUBLE_EQ(q.y(), 2100);
}

TEST_F(LiveMap, BeforeTheGpsStartsNoPlaneIsDrawnAndALockMovesNothing) {
  model->positionInFrame = Eigen::Vector3d(50, 50, 0);
  widget->lockToAeroplane->setChecked(true);
  QImage image = picture();
  EXPECT_TRUE(near(image.pixelColor(250, 250), kWhite));
  EXPECT_EQ(widget->viewCenter, Eigen::Vector3d::Zero());
  EXPECT_EQ(image.copy(0, 40, 150, 20), textStrip("No GPS").copy(0, 0, 150, 20));  // left of the lock line

  // Running, the plane is there and the notice gone; locked, the plane sits
  // at the anchor.
  model->gpsRunning = true;
  image = picture();
  EXPECT_EQ(widget->viewCenter, model->positionInFrame);
  EXPECT_TRUE(near(image.pixelColor(203, 297), QColor(255, 0, 255)));
  EXPECT_FALSE(hasDarkPixel(image, QRect(2, 42, 100, 16)));
}

TEST_F(LiveMap, TheWidthLabelFollowsTheWheelAndThePointUnderTheCursorStays) {
  widget->viewWidth = 200000;
  EXPECT_EQ(strip(35), textStrip("Width = 200 Km"));

  widget->viewWidth = 400;
  addPoints("", {Eigen::Vector3d(-60, 40, 0)});  // at (140, 260)
  const QPointF cursor(140, 260);
  QWheelEvent notch(cursor, widget->mapToGlobal(cursor), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(widget.get(), &notch);
  EXPECT_NEAR(widget->viewWidth, 400 / 1.08, 1e-9);
  const QPointF after = widget->worldToScreen({-60, 40});
  EXPECT_NEAR(after.x(), 140, 1e-9);
  EXPECT_NEAR(after.y(), 260, 1e-9);
  EXPECT_TRUE(near(picture().pixelColor(140, 260), kKmlTint));

  widget->viewWidth = 200000;
  QCoreApplication::sendEvent(widget.get(), &notch);
  EXPECT_EQ(strip(35), textStrip("Width = 185.185 Km"));
}

TEST_F(LiveMap, FootprintsAreTintedByStateAndHiddenLayersDrawNothing) {
  addLayer({{square(-150, 0, 40), Footprint::Unconfirmed},
            {square(-100, 0, 40), Footprint::Confirmed},
            {square(-50, 0, 40), Footprint::ReceiverOnly}});
  addLayer({{square(50, 0, 40), Footprint::Confirmed}}, false);
  struct Case {
    bool unconfirmed;
    QColor state0, state1, state2;
  };
  for (const Case& c : {Case{true, kRedTint, kGreenTint, kBlueTint}, Case{false, kWhite, kGreenTint, kBlueTint}}) {
    widget->setRenderUnconfirmedFootprints(c.unconfirmed);
    const QImage image = picture();
    EXPECT_TRUE(near(image.pixelColor(70, 280), c.state0)) << c.unconfirmed;
    EXPECT_TRUE(near(image.pixelColor(120, 280), c.state1)) << c.unconfirmed;
    EXPECT_TRUE(near(image.pixelColor(170, 280), c.state2)) << c.unconfirmed;
    EXPECT_TRUE(near(image.pixelColor(270, 280), kWhite)) << "hidden layer";
  }
}

TEST_F(LiveMap, PointsAreCircledAndLabelledOnlyWithAName) {
  addPoints("", {Eigen::Vector3d(-100, 0, 0)});      // at (100, 300)
  addPoints("Tower", {Eigen::Vector3d(100, 0, 0)});  // at (300, 300)
  const QImage image = picture();
  EXPECT_TRUE(near(image.pixelColor(100, 300), kKmlTint));
  EXPECT_TRUE(near(image.pixelColor(300, 300), kKmlTint));
  EXPECT_FALSE(hasDarkPixel(image, QRect(108, 285, 60, 25)));
  EXPECT_TRUE(hasDarkPixel(image, QRect(308, 285, 60, 25)));

  widget->setRenderLabels(false);
  EXPECT_FALSE(hasDarkPixel(picture(), QRect(308, 285, 60, 25)));
}

TEST_F(LiveMap, LockedTheTrackPointsUpNorthPointsLeftAndLabelsStayBeside) {
  model->gpsRunning = true;
  model->direction = 90;
  model->positionInFrame = Eigen::Vector3d(1000, 2000, 0);
  addPoints("East", {Eigen::Vector3d(1050, 2000, 0)});  // 50 m along the track

  // North up: the plane is turned clockwise, its top to the right.
  widget->viewCenter = model->positionInFrame;
  QImage image = picture();
  EXPECT_TRUE(near(image.pixelColor(203, 300), QColor(255, 0, 255)));
  EXPECT_TRUE(near(image.pixelColor(197, 300), QColor(0, 255, 255)));
  EXPECT_TRUE(near(image.pixelColor(250, 300), kKmlTint));
  EXPECT_TRUE(near(image.pixelColor(386, 14), QColor(255, 0, 0)));  // the arrow upright

  widget->lockToAeroplane->setChecked(true);
  image = picture();
  EXPECT_NEAR(widget->worldToScreen({1050, 2000}).x(), 200, 1e-9);
  EXPECT_NEAR(widget->worldToScreen({1050, 2000}).y(), 250, 1e-9);
  EXPECT_TRUE(near(image.pixelColor(202, 250), kKmlTint));
  EXPECT_TRUE(hasDarkPixel(image, QRect(208, 240, 50, 20)));  // the label, right of its point
  // The plane upright at the anchor, the green line through it.
  EXPECT_TRUE(near(image.pixelColor(203, 297), QColor(255, 0, 255)));
  EXPECT_TRUE(near(image.pixelColor(203, 303), QColor(0, 255, 255)));
  const QColor line = image.pixelColor(200, 100);
  EXPECT_TRUE(line.green() > line.red() + 20 && line.red() == line.blue()) << line.name().toStdString();
  // The arrow, centred at (386, 24), has north on its left.
  EXPECT_TRUE(near(image.pixelColor(376, 24), QColor(255, 0, 0)));
  EXPECT_TRUE(near(image.pixelColor(396, 24), QColor(0, 0, 255)));
}

TEST_F(LiveMap, PanningMovesTheMapWithTheCursorUnlessLocked) {
  QTest::mousePress(widget.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  QMouseEvent drag(QEvent::MouseMove, QPointF(110, 95), widget->mapToGlobal(QPointF(110, 95)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget.get(), &drag);
  EXPECT_EQ(widget->viewCenter, Eigen::Vector3d(-10, -5, 0));

  widget->lockToAeroplane->setChecked(true);
  QMouseEvent further(QEvent::MouseMove, QPointF(150, 150), widget->mapToGlobal(QPointF(150, 150)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget.get(), &further);
  EXPECT_EQ(widget->viewCenter, Eigen::Vector3d(-10, -5, 0));
}

TEST_F(LiveMap, OnlyTheLastFewFootprintsAreDrawnWithThatSwitchOn) {
  // 1,000 squares of 6 m on a 10 m grid, 40 a row, row after row down.
  std::vector<Footprint> footprints;
  for (int i = 0; i < 1000; ++i)
    footprints.push_back({square(-200 + 10 * (i % 40) + 2, 290 - 10 * (i / 40) - 8, 6), Footprint::Confirmed});
  addLayer(footprints);
  auto pixelOf = [](int i) { return QPoint(10 * (i % 40) + 5, 10 * (i / 40) + 15); };
  for (bool lastFew : {false, true}) {
    widget->setRenderOnlyLastFewFootprints(lastFew);
    const QImage image = picture();
    EXPECT_TRUE(near(image.pixelColor(pixelOf(0)), lastFew ? kWhite : kGreenTint)) << lastFew;
    EXPECT_TRUE(near(image.pixelColor(pixelOf(599)), lastFew ? kWhite : kGreenTint)) << lastFew;
    EXPECT_TRUE(near(image.pixelColor(pixelOf(600)), kGreenTint)) << lastFew;
    EXPECT_TRUE(near(image.pixelColor(pixelOf(999)), kGreenTint)) << lastFew;
  }
}

TEST_F(LiveMap, SkippingShapesOutsideTheWidgetChangesNoPixel) {
  // Footprints across every edge, just outside it and far away; circles
  // whose rims reach in by a pixel or stay a pixel out; a labelled point
  // left of the widget whose label reaches in; a polygon and a line partly
  // and wholly outside.
  std::vector<Footprint> footprints;
  for (double x : {-230.0, -205.0, -203.5, 180.0, 195.0, 201.0, 5000.0})
    for (double y : {-130.0, -103.0, -99.0, 60.0, 95.0, 101.0, 298.0, 302.0, 4000.0})
      footprints.push_back({square(x, y, 12), Footprint::State((int(x) + int(y)) % 3 & 3)});
  addLayer(footprints);
  addPoints("", {Eigen::Vector3d(-203, 0, 0), Eigen::Vector3d(-205.2, 10, 0), Eigen::Vector3d(203.5, 20, 0),
                 Eigen::Vector3d(0, 104, 0), Eigen::Vector3d(0, -303.5, 0), Eigen::Vector3d(900, 900, 0)});
  addPoints("Mast", {Eigen::Vector3d(-230, 50, 0)});
  KmlLines shapes;
  KmlPlacemark polygon;
  polygon.kind = KmlPlacemark::Polygon;
  polygon.positions = {{-250, -50, 0}, {-150, -50, 0}, {-150, 50, 0}, {-250, 50, 0}, {-250, -50, 0}};
  KmlPlacemark away = polygon;
  for (Eigen::Vector3d& p : away.positions) p.x() -= 1000;
  KmlPlacemark line;
  line.kind = KmlPlacemark::LineString;
  line.positions = {{-300, 99, 0}, {300, 102, 0}};
  shapes.placemarks = {polygon, away, line};
  model->kmlFiles.push_back(shapes);
  model->currentFootprint.polygon = square(190, -10, 30);

  struct Case {
    bool locked;
    double direction;
  };
  for (const Case& c : {Case{false, 0}, Case{true, 30}, Case{true, 90}}) {
    SCOPED_TRACE(c.direction);
    model->gpsRunning = c.locked;
    model->direction = c.direction;
    model->positionInFrame = Eigen::Vector3d(-20, 10, 0);
    widget->viewCenter = Eigen::Vector3d::Zero();
    widget->lockToAeroplane->setChecked(c.locked);
    widget->cullToVisibleArea = false;
    const QImage everything = picture();
    widget->cullToVisibleArea = true;
    EXPECT_EQ(picture(), everything);
  }
}

TEST_F(LiveMap, PaintingOnAPoolThreadChangesNoPixel) {
  // Locked and turned: footprints of every state large enough for long
  // spans, labelled and unlabelled points, a polygon, a line, the plane and
  // the arrow, onto the targets the map meets (a grab, images of either
  // 32-bit kind, twice the pixels, an offset into a larger image).
  std::vector<Footprint> footprints;
  for (int i = 0; i < 60; ++i)
    footprints.push_back({square(-180 + 37.0 * (i % 10), -150 + 41.0 * (i / 10), 90), Footprint::State(i % 3)});
  addLayer(footprints);
  addPoints("", {Eigen::Vector3d(-40.3, 17.7, 0), Eigen::Vector3d(60.1, -80.4, 0), Eigen::Vector3d(5, 5, 0)});
  addPoints("Mast", {Eigen::Vector3d(-120, 60, 0), Eigen::Vector3d(30.5, 120.25, 0)});
  KmlLines shapes;
  KmlPlacemark polygon;
  polygon.kind = KmlPlacemark::Polygon;
  polygon.positions = {{-150, -50, 0}, {150, -60, 0}, {140, 80, 0}, {-150, 50, 0}, {-150, -50, 0}};
  KmlPlacemark line;
  line.kind = KmlPlacemark::LineString;
  line.positions = {{-300, 99, 0}, {300, 102, 0}, {0, -200, 0}};
  shapes.placemarks = {polygon, line};
  model->kmlFiles.push_back(shapes);
  model->currentFootprint.polygon = square(-30, -10, 70);
  model->gpsRunning = true;
  model->positionInFrame = Eigen::Vector3d(-20.25, 10.5, 0);
  widget->lockToAeroplane->setChecked(true);

  // Targets of the widget's own size: hairlines are clipped to the target's
  // rectangle, so only a target of the same rectangle has the same picture.
  struct Target {
    const char* name;
    QImage::Format format;
    qreal ratio;
  };
  const Target targets[] = {{"ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied, 1},
                            {"RGB32", QImage::Format_RGB32, 1},
                            {"ARGB32", QImage::Format_ARGB32, 1},
                            {"twice the pixels", QImage::Format_ARGB32_Premultiplied, 2}};
  const auto rendered = [&](const Target& t) {
    QImage image(widget->size() * t.ratio, t.format);
    image.setDevicePixelRatio(t.ratio);
    image.fill(QColor(10, 20, 30));
    widget->render(&image);
    return image;
  };
  // Inside a window, as on the screen: the map at an offset in its parent.
  QWidget window;
  window.resize(440, 430);
  widget->setParent(&window);
  widget->move(13, 7);
  const auto inWindow = [&] { return window.grab().toImage().copy(QRect(widget->pos(), widget->size())); };

  for (double direction : {0.0, 33.0, 90.0, 211.5}) {
    SCOPED_TRACE(direction);
    model->direction = direction;
    widget->paintInPoolThread = false;
    const QImage grabbed = picture();
    const QImage framed = inWindow();
    std::vector<QImage> images;
    for (const Target& t : targets) images.push_back(rendered(t));
    widget->paintInPoolThread = true;
    EXPECT_EQ(picture(), grabbed);
    EXPECT_EQ(inWindow(), framed);
    for (size_t i = 0; i < images.size(); ++i) EXPECT_TRUE(rendered(targets[i]) == images[i]) << targets[i].name;
  }
  widget->setParent(nullptr);
}

TEST_F(LiveMap, ShowingTheMapHidesTheMainWindowsSideBars) {
  SideBarWindow window;
  auto* map = new LiveViewWidget(&window, model.get());
  window.show();
  EXPECT_EQ(window.hidden, 1);
  map->hide();
  map->show();
  EXPECT_EQ(window.hidden, 2);
}

#include "LiveViewWidgetTest.moc"

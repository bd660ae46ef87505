/*
 * Shows one tie point of the current batch's scene and, one at a time, the photos that observe it.
 * updateToFeature stores the point index in feature_, fills the point fields and the mean
 * reprojection error, then calls updateToView(0). updateToView reads feature_, clamps the view
 * index into view_, fills the per-view fields and paints a crop of the photo. The Prev and Next
 * buttons step view_ through updateToView, so updateToFeature must have run first or nothing is
 * shown. Every call takes the batch from the globals again, so the form follows whichever batch is
 * current.
 */
#include "editors/FeatureViewWidget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "batch/Batch.h"
#include "controller/Globals.h"
#include "core/StringConversions.h"
#include "products/gui/GeotiffWindow.h"
#include "scene/Scene.h"

namespace {

// Six significant digits: 0.123456789 shows as "0.123457" and 1234567 as "1.23457e+06".
QString featureViewNumber(double value) { return QString::number(value, 'g', 6); }

// The parent widget owns the edit, so it is deleted with the form.
QLineEdit* featureViewLine(QWidget* parent, const char* name, bool readOnly) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setReadOnly(readOnly);
  return edit;
}

QLabel* featureViewLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

}  // namespace

FeatureViewWidget::FeatureViewWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("FeatureViewWidget");
  setWindowTitle("Feature View");
  resize(658, 673);
  auto* layout = new QVBoxLayout(this);
  layout->setObjectName("verticalLayout_3");

  // A vertical stretch of 10 gives the image label most of the spare height, because the group box
  // below keeps the default stretch of 0.
  labelImage = featureViewLabel(this, "labelImage", "Image");
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setVerticalStretch(10);
  labelImage->setSizePolicy(policy);
  layout->addWidget(labelImage);

  groupBoxFeaturePoint = new QGroupBox("Feature Tie Point (3D)", this);
  groupBoxFeaturePoint->setObjectName("groupBoxFeaturePoint");
  auto* grid = new QGridLayout(groupBoxFeaturePoint);
  grid->setObjectName("gridLayout");
  lineEditPointNum = featureViewLine(groupBoxFeaturePoint, "lineEditPointNum", true);
  lineEditPoint3dLocation = featureViewLine(groupBoxFeaturePoint, "lineEditPoint3dLocation", true);
  lineEditAvgReprojectionError = featureViewLine(groupBoxFeaturePoint, "lineEditAvgReprojectionError", false);
  grid->addWidget(featureViewLabel(groupBoxFeaturePoint, "labelPointNum", "Point #:"), 0, 0);
  grid->addWidget(lineEditPointNum, 0, 1);
  grid->addWidget(featureViewLabel(groupBoxFeaturePoint, "labelPoint3dLocation", "Point 3D Location:"), 1, 0);
  grid->addWidget(lineEditPoint3dLocation, 1, 1);
  grid->addWidget(
      featureViewLabel(groupBoxFeaturePoint, "labelAvgReprojectionError", "Average Reprojection Error:"), 5, 0);
  grid->addWidget(lineEditAvgReprojectionError, 5, 1);

  // The view group sits inside the point group at grid row 7 and spans both columns, so per-view
  // fields appear under the point fields.
  groupBoxFeatureView = new QGroupBox("Feature Views (2D)", groupBoxFeaturePoint);
  groupBoxFeatureView->setObjectName("groupBoxFeatureView");
  grid->addWidget(groupBoxFeatureView, 7, 0, 1, 2);
  auto* views = new QVBoxLayout(groupBoxFeatureView);
  views->setObjectName("verticalLayout_2");
  QWidget* box = groupBoxFeatureView;
  auto* stepRow = new QHBoxLayout;
  pushButtonPrevView = new QPushButton("<", box);
  pushButtonPrevView->setObjectName("pushButtonPrevView");
  labelViewNum = featureViewLabel(box, "labelViewNum", "View 0 of 0");
  pushButtonNextView = new QPushButton(">", box);
  pushButtonNextView->setObjectName("pushButtonNextView");
  stepRow->addWidget(pushButtonPrevView);
  stepRow->addWidget(labelViewNum);
  stepRow->addWidget(pushButtonNextView);
  views->addLayout(stepRow);

  // Each call builds one horizontal row and places its label and edit pairs side by side, e.g.
  // Scale and PeakValue share a row.
  auto addRow = [&](std::initializer_list<std::pair<QLabel*, QLineEdit*>> cells) {
    auto* row = new QHBoxLayout;
    for (const auto& [label, edit] : cells) {
      row->addWidget(label);
      row->addWidget(edit);
    }
    views->addLayout(row);
  };
  lineEditImageName = featureViewLine(box, "lineEditImageName", true);
  lineEditView2dLocation = featureViewLine(box, "lineEditView2dLocation", false);
  lineEditViewScale = featureViewLine(box, "lineEditViewScale", true);
  lineEditPeakValue = featureViewLine(box, "lineEditPeakValue", true);
  lineEditViewOrientation = featureViewLine(box, "lineEditViewOrientation", false);
  lineEditWeight = featureViewLine(box, "lineEditWeight", true);
  lineEditReprojectionError = featureViewLine(box, "lineEditReprojectionError", false);
  addRow({{featureViewLabel(box, "labelImageName", "Image Name:"), lineEditImageName}});
  addRow({{featureViewLabel(box, "labelView2dLocation", "2D location:"), lineEditView2dLocation}});
  addRow({{featureViewLabel(box, "labelViewScale", "Scale:"), lineEditViewScale},
          {featureViewLabel(box, "labelPeakValue", "PeakValue:"), lineEditPeakValue}});
  addRow({{featureViewLabel(box, "labelViewOrientation", "Orientation:"), lineEditViewOrientation},
          {featureViewLabel(box, "labelWeight", "Weight():"), lineEditWeight}});
  addRow({{featureViewLabel(box, "labelReprojectionError", "Reprojection Error (Pixels):"),
           lineEditReprojectionError}});
  layout->addWidget(groupBoxFeaturePoint);

  connect(pushButtonPrevView, &QPushButton::clicked, this, &FeatureViewWidget::prevView);
  connect(pushButtonNextView, &QPushButton::clicked, this, &FeatureViewWidget::nextView);
}

// feature_ is stored before the range check. An out-of-range index therefore makes later
// updateToView calls return early and leaves the fields as they were.
void FeatureViewWidget::updateToFeature(int index) {
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch || !batch->getScene()) return;
  const Scene& scene = *batch->getScene();
  feature_ = index;
  if (index < 0 || static_cast<size_t>(index) >= scene.tiePoints().size()) return;
  const TiePoint& point = scene.tiePoints()[static_cast<size_t>(index)];
  lineEditPointNum->setText(QString("%1").arg(index));
  // Tie point positions are kept relative to the scene offset; adding the offset shows the full
  // coordinates, with precision argument 3.
  lineEditPoint3dLocation->setText(
      QString::fromStdString(vectorToString(Eigen::Vector3d(point.position + scene.offset()), 3)));
  // The mean pixel distance between each observation and the point's projection into that camera:
  // errors of 1.0 and 3.0 give 2.0.
  double sum = 0;
  for (const TiePointView& view : point.views)
    sum += (scene.projectPoint(static_cast<int>(view.camera), point.position, true) - view.imagePoint).norm();
  const double count = static_cast<double>(point.views.size());
  // With no views the sum is not divided by zero; NaN is shown instead.
  lineEditAvgReprojectionError->setText(
      featureViewNumber(point.views.empty() ? std::numeric_limits<double>::quiet_NaN() : sum / count));
  // A new point always starts at its first observation.
  updateToView(0);
}

void FeatureViewWidget::updateToView(int view) {
  const std::shared_ptr<Batch> batch = getGlobals()->getCurrentBatch();
  if (!batch || !batch->getScene()) return;
  const Scene& scene = *batch->getScene();
  if (feature_ < 0 || static_cast<size_t>(feature_) >= scene.tiePoints().size()) return;
  const TiePoint& point = scene.tiePoints()[static_cast<size_t>(feature_)];
  // Clamped to 0..count-1, so with 3 views a request for -1 gives 0 and 5 gives 2. Prev on the
  // first view therefore stays there.
  view_ = view;
  if (point.views.empty()) return;
  const int count = static_cast<int>(point.views.size());
  view_ = std::max(0, std::min(view_, count - 1));
  const TiePointView& o = point.views[static_cast<size_t>(view_)];
  const int camera = static_cast<int>(o.camera);

  labelViewNum->setText(QString("View %1 of %2").arg(view_ + 1).arg(count));
  lineEditViewScale->setText(featureViewNumber(o.scale));
  lineEditPeakValue->setText(featureViewNumber(o.contrast));
  // Radians to degrees: 1.5708 shows as 90.
  lineEditViewOrientation->setText(featureViewNumber(o.orientation * 180.0 / 3.141592653589793));
  // The weight field shows scale divided by contrast, e.g. scale 4 and contrast 0.5 give 8.
  lineEditWeight->setText(featureViewNumber(o.scale / o.contrast));
  lineEditView2dLocation->setText(
      QString("%1, %2").arg(featureViewNumber(o.imagePoint.x()), featureViewNumber(o.imagePoint.y())));
  const BPath& fileName = batch->getPhotoFileName(camera);
  lineEditImageName->setText(pathToQString(fileName));
  const Eigen::Vector2d projected = scene.projectPoint(camera, point.position, true);
  lineEditReprojectionError->setText(featureViewNumber((projected - o.imagePoint).norm()));

  // Relative photo names are resolved against the batch's images folder.
  const BPath path = fileName.is_absolute() ? fileName : batch->getImagesFolder() / fileName;
  // A 400 x 400 window centred on the observation, truncated to whole pixels: a feature at
  // (1000.7, 800.2) reads the rectangle from (800, 600).
  QRect window(static_cast<int>(o.imagePoint.x()) - 200, static_cast<int>(o.imagePoint.y()) - 200, 400, 400);
  QImage image;
  QPixmap crop;
  // A failed read or an empty image leaves crop null, and the label is cleared rather than showing
  // the last crop.
  if (loadGeotiff(path, window, image) && !image.isNull()) crop = QPixmap::fromImage(image);
  if (crop.isNull()) {
    labelImage->clear();
    return;
  }
  {
    // The painter lives in its own block so it finishes before the pixmap is handed to the label.
    QPainter painter(&crop);
    const QPointF corner(window.x(), window.y());
    // Moves from photo to crop coordinates: (1000.7, 800.2) minus corner (800, 600) gives (200.7,
    // 200.2), near the crop centre.
    const QPointF centre = QPointF(o.imagePoint.x(), o.imagePoint.y()) - corner;
    painter.setPen(QColor(255, 0, 0));
    // The red circle's radius is the feature's scale in pixels.
    painter.drawEllipse(centre, static_cast<double>(o.scale), static_cast<double>(o.scale));
    const QPointF cross = QPointF(projected.x(), projected.y()) - corner;
    painter.setPen(QColor(0, 0, 255));
    // A blue cross with 5-pixel arms on each side, at the reprojected position.
    painter.drawLine(cross - QPointF(5, 0), cross + QPointF(5, 0));
    painter.drawLine(cross - QPointF(0, 5), cross + QPointF(0, 5));
  }
  labelImage->setPixmap(crop);
}

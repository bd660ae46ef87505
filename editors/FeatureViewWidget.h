#pragma once
// Inspection of one tie point of the current batch's scene: its number, 3D
// location and mean reprojection error, and one at a time its observations
// with a 400 x 400 pixel crop of the photo around each (the observed feature
// as a red ellipse, the point's projection as a blue cross). Every update
// reads the current batch afresh. GUI thread only.

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class FeatureViewWidget : public QWidget {
  Q_OBJECT

 public:
  explicit FeatureViewWidget(QWidget* parent = nullptr);

  int currentFeature() const { return feature_; }
  int currentView() const { return view_; }

  QLabel* labelImage = nullptr;
  QGroupBox* groupBoxFeaturePoint = nullptr;
  QLineEdit* lineEditPointNum = nullptr;
  QLineEdit* lineEditPoint3dLocation = nullptr;
  QLineEdit* lineEditAvgReprojectionError = nullptr;
  QGroupBox* groupBoxFeatureView = nullptr;
  QPushButton* pushButtonPrevView = nullptr;
  QLabel* labelViewNum = nullptr;
  QPushButton* pushButtonNextView = nullptr;
  QLineEdit* lineEditImageName = nullptr;
  QLineEdit* lineEditView2dLocation = nullptr;
  QLineEdit* lineEditViewScale = nullptr;
  QLineEdit* lineEditPeakValue = nullptr;
  QLineEdit* lineEditViewOrientation = nullptr;
  QLineEdit* lineEditWeight = nullptr;
  QLineEdit* lineEditReprojectionError = nullptr;

 public slots:
  void updateToFeature(int index);
  void updateToView(int view);
  void prevView() { updateToView(view_ - 1); }
  void nextView() { updateToView(view_ + 1); }

 private:
  int feature_ = -1;
  int view_ = 0;
};

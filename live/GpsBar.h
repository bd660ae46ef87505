#pragma once
// The panel of the live flight: altitudes above sea level and ground, ground
// speed, dilution of precision and the ground coverage of one photo; the
// receiver's port, baud rate and connection; the camera and trigger settings
// of the live view model, bound both ways to its live settings. It keeps no
// flight state apart from its display units and refreshes on the model's
// finishedUpdate().
//
// The number fields take only what the model can use: focal length, target
// resolution, manual height, trigger distance and time above 0, overlap from
// 0 to below 100 %. Anything else (text that is no number among it) is
// refused when the edit ends: the field shows the setting again and
// labelFieldProblem says why, naming the field.
//
// GUI thread only.

#include "live/LiveViewModel.h"  // Eigen::Vector2i as a meta type

#include <QWidget>

#include <Eigen/Core>

#include <functional>

class LineEditDouble;
class MyLabel;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Ui_GpsBar {
 public:
  void setupUi(QWidget* gpsBar);

  QGroupBox* groupBoxGps = nullptr;
  QLineEdit* lineEditComPort = nullptr;
  QPushButton* pushButtonConnect = nullptr;
  MyLabel* labelAltitudeASL = nullptr;
  MyLabel* labelAltitudeAGL = nullptr;
  MyLabel* labelSpeed = nullptr;
  QLabel* labelDOP = nullptr;
  QGroupBox* groupBox = nullptr;
  QLabel* labelImageSize = nullptr;
  QPushButton* pushButtonLoad = nullptr;
  QLabel* labelFocalLength = nullptr;
  LineEditDouble* lineEditFocalLength = nullptr;
  QLabel* labelCameraDirection = nullptr;
  QComboBox* comboBoxCameraDirection = nullptr;
  QLabel* labelTargetRes = nullptr;
  LineEditDouble* lineEditTargetRes = nullptr;
  QLabel* labelTargetHeightFeet = nullptr;
  LineEditDouble* lineEditTargetHeightFeet = nullptr;
  QCheckBox* checkBoxManualHeightMode = nullptr;
  LineEditDouble* lineEditManualHeight = nullptr;
  QLabel* labelGroundCoverage = nullptr;
  QGroupBox* groupBoxCameraTriggering = nullptr;
  QCheckBox* checkBoxAutoTrigger = nullptr;
  QPushButton* pushButtonTriggerNow = nullptr;
  QLabel* labelTriggerType = nullptr;
  QComboBox* comboBoxTriggerType = nullptr;
  QLabel* labelTriggerOverlap = nullptr;
  LineEditDouble* lineEditTriggerOverlap = nullptr;
  QLabel* labelTriggerDistance = nullptr;
  LineEditDouble* lineEditTriggerDistance = nullptr;
  QLabel* labelTriggerTime = nullptr;
  LineEditDouble* lineEditTriggerTime = nullptr;
  // Why automatic triggering fires nothing (the model's triggerProblem);
  // hidden while there is nothing to say.
  QLabel* labelTriggerProblem = nullptr;
  // Why the last number typed into a field was refused; hidden until then.
  QLabel* labelFieldProblem = nullptr;
};

class GpsBar : public QWidget, public Ui_GpsBar {
  Q_OBJECT

 public:
  GpsBar(QWidget* parent, LiveViewModel* model);
  ~GpsBar() override;

  LiveViewModel* model;
  int aglUnit = 1;    // 0 metres, 1 feet
  int aslUnit = 1;    // 0 metres, 1 feet
  int speedUnit = 0;  // 0 knots, 1 km/h, 2 m/s

 signals:
  void imageSizeChanged(Eigen::Vector2i size);

 public slots:
  void doUpdate();
  void startStop();
  void refreshTriggerDisplay(int type);
  void refreshManualHeightDisplay(bool on);
  void setImageSize(Eigen::Vector2i size);
  // Asks for an image template; with both a width and a height in it, shows
  // and announces them. False, changing nothing, otherwise.
  bool loadImageTemplate();
  void cycleASL_Unit();
  void cycleAGL_Unit();
  void cycleSpeedUnit();
  void onComPortChange();

 private:
  // Binds the field to the setting both ways, as LineEditDouble::connectTo,
  // but an edited value goes to the setting only when it is a number that
  // `refusal` has nothing against (it gives the reason otherwise).
  void connectChecked(LineEditDouble* field, SignaledDouble& setting, const QString& name,
                      std::function<QString(double)> refusal);
};

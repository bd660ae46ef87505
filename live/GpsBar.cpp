/*
 * Builds and runs the live-flight side panel: setupUi lays out three group boxes of widgets, and
 * the constructor binds them to the LiveViewModel's settings and slots. The model drives the panel
 * through finishedUpdate(), which calls doUpdate to redraw position, speed, precision, trigger
 * problem and ground coverage. Numeric fields go through connectChecked, which copies an edit into
 * its setting only if it parses and passes a per-field rule, and otherwise restores the field and
 * explains the refusal. The connect button's text doubles as the connection state: any text other
 * than kConnect means a receiver was started.
 */
#include "live/GpsBar.h"

#include "core/PromptService.h"
#include "core/widgets/ChildConnections.h"
#include "core/widgets/LineEditDouble.h"
#include "core/SignaledValues.h"
#include "core/widgets/MyLabel.h"
#include "dialogs/CalculatorDialog.h"
#include "live/LiveViewModel.h"
#include "products/SrtmGroundModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Exact length of one international foot in metres; dividing metres by it gives feet, e.g. 300 m /
// 0.3048 = 984.25, shown as 984.
constexpr double kBarMetresPerFoot = 0.3048;
// Shared by the button and the state checks in doUpdate and startStop, so the label and the
// comparison cannot drift apart.
const QString kConnect = QStringLiteral("Connect");

// Bold 10-point red text, grey when disabled.
void makeAlertLabel(QLabel* label) {
  QFont font = label->font();
  font.setPointSize(10);
  font.setBold(true);
  label->setFont(font);
  // The inactive colour is set too, so the text stays red when the window loses focus.
  QPalette pal = label->palette();
  pal.setColor(QPalette::Active, QPalette::WindowText, QColor(255, 0, 0));
  pal.setColor(QPalette::Inactive, QPalette::WindowText, QColor(255, 0, 0));
  pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
  label->setPalette(pal);
}

// Red, wrapped text, hidden until there is something to say.
void makeProblemLabel(QLabel* label) {
  label->setWordWrap(true);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, QColor(200, 0, 0));
  label->setPalette(pal);
  label->hide();
}

// doUpdate calls this on every model update, so the text is replaced only when it differs; an
// empty text hides the label.
void showProblem(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
  label->setVisible(!text.isEmpty());
}

// Refusal rule for fields that must be positive: an empty string accepts the value, e.g. 0 gives
// "0 refused, it must be above 0". Non-finite input never gets here because connectChecked rejects
// it first.
QString aboveZero(double value) {
  return value > 0 ? QString() : QStringLiteral("%1 refused, it must be above 0").arg(value);
}

// Returns the same pointer, so a widget can be created, named and stored in one expression; the
// object name lets findChild locate it.
template <class W>
W* named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

// Every widget is parented to a group box or to gpsBar, so Qt deletes them with the panel. Grid
// rows left unused (camera row 3, trigger rows 0 and 2) take no space.
void Ui_GpsBar::setupUi(QWidget* gpsBar) {
  gpsBar->setObjectName(QStringLiteral("GpsBar"));
  gpsBar->resize(284, 557);
  gpsBar->setWindowTitle(QStringLiteral("Gps bar"));
  auto* layout = new QVBoxLayout(gpsBar);

  groupBoxGps = named(new QGroupBox(QStringLiteral("GPS:  Not Connected"), gpsBar), "groupBoxGps");
  auto* gps = new QGridLayout(groupBoxGps);
  lineEditComPort = named(new QLineEdit(groupBoxGps), "lineEditComPort");
  pushButtonConnect = named(new QPushButton(kConnect, groupBoxGps), "pushButtonConnect");
  // MyLabel rather than QLabel because the constructor connects its clicked signal to cycle the
  // display unit; these starting texts stay until doUpdate has a position.
  labelAltitudeASL = named(new MyLabel(groupBoxGps), "labelAltitudeASL");
  labelAltitudeASL->setText(QStringLiteral("Altitude ASL (feet):"));
  labelAltitudeAGL = named(new MyLabel(groupBoxGps), "labelAltitudeAGL");
  labelAltitudeAGL->setText(QStringLiteral("Altitude AGL (feet):"));
  makeAlertLabel(labelAltitudeAGL);
  labelSpeed = named(new MyLabel(groupBoxGps), "labelSpeed");
  labelSpeed->setText(QStringLiteral("Ground speed (knots):"));
  makeAlertLabel(labelSpeed);
  labelDOP = named(new QLabel(QStringLiteral("Dilution of Precision:"), groupBoxGps), "labelDOP");
  gps->addWidget(lineEditComPort, 0, 0);
  gps->addWidget(pushButtonConnect, 0, 1);
  gps->addWidget(labelAltitudeASL, 1, 0, 1, 2);
  gps->addWidget(labelAltitudeAGL, 2, 0, 1, 2);
  gps->addWidget(labelSpeed, 3, 0, 1, 2);
  gps->addWidget(labelDOP, 4, 0, 1, 2);
  layout->addWidget(groupBoxGps);

  groupBox = named(new QGroupBox(QStringLiteral("Camera:"), gpsBar), "groupBox");
  auto* camera = new QGridLayout(groupBox);
  labelImageSize = named(new QLabel(QStringLiteral("0 x 0 pixels"), groupBox), "labelImageSize");
  pushButtonLoad = named(new QPushButton(QStringLiteral("Load"), groupBox), "pushButtonLoad");
  labelFocalLength = named(new QLabel(QStringLiteral("Focal length (mm):"), groupBox), "labelFocalLength");
  lineEditFocalLength = named(new LineEditDouble(groupBox), "lineEditFocalLength");
  labelCameraDirection = named(new QLabel(QStringLiteral("Camera direction:"), groupBox), "labelCameraDirection");
  comboBoxCameraDirection = named(new QComboBox(groupBox), "comboBoxCameraDirection");
  comboBoxCameraDirection->addItems({QStringLiteral("Landscape"), QStringLiteral("Portrait")});
  labelTargetRes = named(new QLabel(QStringLiteral("Target res (meters):"), groupBox), "labelTargetRes");
  lineEditTargetRes = named(new LineEditDouble(groupBox), "lineEditTargetRes");
  labelTargetHeightFeet =
      named(new QLabel(QStringLiteral("Target Height (feet):"), groupBox), "labelTargetHeightFeet");
  lineEditTargetHeightFeet = named(new LineEditDouble(groupBox), "lineEditTargetHeightFeet");
  checkBoxManualHeightMode =
      named(new QCheckBox(QStringLiteral("Manual Height (feet)"), groupBox), "checkBoxManualHeightMode");
  lineEditManualHeight = named(new LineEditDouble(groupBox), "lineEditManualHeight");
  labelGroundCoverage = named(new QLabel(QStringLiteral("Ground coverage:"), groupBox), "labelGroundCoverage");
  camera->addWidget(labelImageSize, 0, 0);
  camera->addWidget(pushButtonLoad, 0, 1);
  camera->addWidget(labelFocalLength, 1, 0);
  camera->addWidget(lineEditFocalLength, 1, 1);
  camera->addWidget(labelCameraDirection, 2, 0);
  camera->addWidget(comboBoxCameraDirection, 2, 1);
  camera->addWidget(labelTargetRes, 4, 0);
  camera->addWidget(lineEditTargetRes, 4, 1);
  camera->addWidget(labelTargetHeightFeet, 5, 0);
  camera->addWidget(lineEditTargetHeightFeet, 5, 1);
  camera->addWidget(checkBoxManualHeightMode, 6, 0);
  camera->addWidget(lineEditManualHeight, 6, 1);
  camera->addWidget(labelGroundCoverage, 7, 0, 1, 2);
  layout->addWidget(groupBox);

  groupBoxCameraTriggering =
      named(new QGroupBox(QStringLiteral("Camera Triggering:"), gpsBar), "groupBoxCameraTriggering");
  auto* trigger = new QGridLayout(groupBoxCameraTriggering);
  checkBoxAutoTrigger =
      named(new QCheckBox(QStringLiteral("Auto Trigger"), groupBoxCameraTriggering), "checkBoxAutoTrigger");
  QFont bold = checkBoxAutoTrigger->font();
  bold.setPointSize(8);
  bold.setBold(true);
  checkBoxAutoTrigger->setFont(bold);
  pushButtonTriggerNow =
      named(new QPushButton(QStringLiteral("Trigger now"), groupBoxCameraTriggering), "pushButtonTriggerNow");
  labelTriggerType = named(new QLabel(QStringLiteral("Trigger using"), groupBoxCameraTriggering), "labelTriggerType");
  comboBoxTriggerType = named(new QComboBox(groupBoxCameraTriggering), "comboBoxTriggerType");
  comboBoxTriggerType->addItems({QStringLiteral("Overlap"), QStringLiteral("Distance"), QStringLiteral("Time")});
  labelTriggerOverlap =
      named(new QLabel(QStringLiteral("Overlap (%):"), groupBoxCameraTriggering), "labelTriggerOverlap");
  lineEditTriggerOverlap = named(new LineEditDouble(groupBoxCameraTriggering), "lineEditTriggerOverlap");
  labelTriggerDistance =
      named(new QLabel(QStringLiteral("Distance (meters):"), groupBoxCameraTriggering), "labelTriggerDistance");
  lineEditTriggerDistance = named(new LineEditDouble(groupBoxCameraTriggering), "lineEditTriggerDistance");
  labelTriggerTime = named(new QLabel(QStringLiteral("Time (seconds):"), groupBoxCameraTriggering), "labelTriggerTime");
  lineEditTriggerTime = named(new LineEditDouble(groupBoxCameraTriggering), "lineEditTriggerTime");
  trigger->addWidget(checkBoxAutoTrigger, 1, 0);
  trigger->addWidget(pushButtonTriggerNow, 1, 1);
  trigger->addWidget(labelTriggerType, 3, 0);
  trigger->addWidget(comboBoxTriggerType, 3, 1);
  trigger->addWidget(labelTriggerOverlap, 4, 0);
  trigger->addWidget(lineEditTriggerOverlap, 4, 1);
  trigger->addWidget(labelTriggerDistance, 5, 0);
  trigger->addWidget(lineEditTriggerDistance, 5, 1);
  trigger->addWidget(labelTriggerTime, 6, 0);
  trigger->addWidget(lineEditTriggerTime, 6, 1);
  labelTriggerProblem = named(new QLabel(groupBoxCameraTriggering), "labelTriggerProblem");
  makeProblemLabel(labelTriggerProblem);
  trigger->addWidget(labelTriggerProblem, 7, 0, 1, 2);
  layout->addWidget(groupBoxCameraTriggering);
  labelFieldProblem = named(new QLabel(gpsBar), "labelFieldProblem");
  makeProblemLabel(labelFieldProblem);
  layout->addWidget(labelFieldProblem);
  // The stretch keeps the groups packed at the top when the panel is taller than they need.
  layout->addStretch();
}

// The order of setCurrentIndex and connect below matters: setting an index after connecting pushes
// it back into the model through the signal, setting it before does not.
GpsBar::GpsBar(QWidget* parent, LiveViewModel* liveModel) : QWidget(parent), model(liveModel) {
  setupUi(this);
  LiveSettings& settings = model->settings;
  lineEditComPort->setText(QString::fromStdString(settings.com_port));

  connect(model, &LiveViewModel::finishedUpdate, this, &GpsBar::doUpdate);
  connect(pushButtonConnect, &QPushButton::clicked, this, &GpsBar::startStop);
  connect(pushButtonTriggerNow, &QPushButton::clicked, model, &LiveViewModel::triggerCamera);

  checkBoxAutoTrigger->setChecked(model->triggeringOn);
  connect(checkBoxAutoTrigger, &QCheckBox::stateChanged, model, qOverload<int>(&LiveViewModel::setTriggeringOn));

  connect(labelAltitudeASL, &MyLabel::clicked, this, &GpsBar::cycleASL_Unit);
  connect(labelAltitudeAGL, &MyLabel::clicked, this, &GpsBar::cycleAGL_Unit);
  connect(labelSpeed, &MyLabel::clicked, this, &GpsBar::cycleSpeedUnit);

  // Set before connecting, so restoring the saved direction does not call setCameraDirection.
  comboBoxCameraDirection->setCurrentIndex(settings.cameraDirection);
  connect(comboBoxCameraDirection, qOverload<int>(&QComboBox::currentIndexChanged), model,
          &LiveViewModel::setCameraDirection);

  // Connected before setCurrentIndex, so a saved type other than 0 changes the index and is passed
  // to setTriggerType.
  connect(comboBoxTriggerType, qOverload<int>(&QComboBox::currentIndexChanged), model,
          &LiveViewModel::setTriggerType);
  comboBoxTriggerType->setCurrentIndex(settings.triggerType);
  connect(model, &LiveViewModel::triggerTypeChanged, this, &GpsBar::refreshTriggerDisplay);
  // Called directly because the combo emits no change when the saved type is 0, its starting
  // index.
  refreshTriggerDisplay(settings.triggerType);

  connectChecked(lineEditTriggerOverlap, settings.triggerOverlap, QStringLiteral("Overlap (%)"), [](double v) {
    return v >= 0 && v < 100 ? QString() : QStringLiteral("%1 refused, it must be from 0 to below 100").arg(v);
  });
  connectChecked(lineEditTriggerDistance, settings.triggerDistance, QStringLiteral("Distance (meters)"), aboveZero);
  connectChecked(lineEditTriggerTime, settings.triggerTime, QStringLiteral("Time (seconds)"), aboveZero);
  // Bound without a check and disabled, so it only displays the setting.
  lineEditTargetHeightFeet->connectTo(settings.targetHeightFeet);
  lineEditTargetHeightFeet->setEnabled(false);
  connectChecked(lineEditManualHeight, settings.manualHeightFeet, QStringLiteral("Manual Height (feet)"), aboveZero);
  connectChecked(lineEditFocalLength, settings.focalLength35mm, QStringLiteral("Focal length (mm)"), aboveZero);
  connectChecked(lineEditTargetRes, settings.targetRes, QStringLiteral("Target res (meters)"), aboveZero);

  checkBoxManualHeightMode->setChecked(settings.manualHeightMode);
  connect(checkBoxManualHeightMode, &QCheckBox::stateChanged, model,
          qOverload<int>(&LiveViewModel::setManualHeightMode));
  // The manual height field is editable only in manual mode; otherwise doUpdate fills it with the
  // model's height.
  lineEditManualHeight->setEnabled(settings.manualHeightMode);
  connect(model, &LiveViewModel::manualHeightModeChanged, this, &GpsBar::refreshManualHeightDisplay);

  // Shows the saved size without emitting imageSizeChanged; only loadImageTemplate announces a new
  // size.
  setImageSize(Eigen::Vector2i(settings.image_width, settings.image_height));
  connect(this, &GpsBar::imageSizeChanged, model, &LiveViewModel::setImageSize);

  lineEditComPort->setText(QString::fromStdString(settings.com_port));
  connect(lineEditComPort, &QLineEdit::editingFinished, this, &GpsBar::onComPortChange);
  connect(pushButtonLoad, &QPushButton::clicked, this, &GpsBar::loadImageTemplate);
}

// Runs in the body, while the child widgets still exist; QWidget's destructor deletes them
// afterwards.
GpsBar::~GpsBar() { disconnectFromChildren(*this); }

// The lambda keeps a reference to setting, so the setting must outlive this panel's connections.
// Parsing uses the field's locale, so "2,5" is accepted where the comma is the decimal mark.
void GpsBar::connectChecked(LineEditDouble* field, SignaledDouble& setting, const QString& name,
                            std::function<QString(double)> refusal) {
  field->setValue(setting.value());
  connect(&setting, &SignaledDouble::valueChanged, field, &LineEditDouble::setValue);
  connect(field, &QLineEdit::editingFinished, this, [this, field, &setting, name, refusal] {
    bool ok = false;
    // ok is false for empty or non-numeric text; isfinite also rejects "inf" and "nan", which the
    // locale may parse.
    const double value = field->locale().toDouble(field->text(), &ok);
    QString why;
    if (!ok || !std::isfinite(value))
      why = QStringLiteral("\"%1\" is not a number").arg(field->text());
    else
      why = refusal(value);
    if (!why.isEmpty()) {
      // A refused edit restores the setting's value, so the field never shows a number the model
      // does not hold.
      field->setValue(setting.value());
      showProblem(labelFieldProblem, name + ": " + why);
      return;
    }
    // A valid edit clears any earlier refusal message before the setting changes.
    showProblem(labelFieldProblem, QString());
    setting.set(value);
  });
}

// Runs on each model update. Position labels change only once the model has a position; the
// trigger problem, ground coverage and automatic height are refreshed every time.
void GpsBar::doUpdate() {
  // A port that could not be opened, or a receiver that went away, ends the
  // reader: show that rather than a connection that is not there.
  if (pushButtonConnect->text() != kConnect && !model->receiverRunning()) {
    pushButtonConnect->setText(kConnect);
    groupBoxGps->setTitle(QStringLiteral("GPS:  Not Connected"));
  }
  if (model->hasPosition) {
    // a is the altitude in metres and g the ground height under the position, so AGL is a - g;
    // e.g. a = 400, g = 100 gives 300 m or floor(984.25) = 984 ft.
    const double a = model->positionInFrame.z();
    const double g = model->groundModel->getHeight(model->position.x(), model->position.y());
    labelAltitudeASL->setText(aslUnit == 0 ? QStringLiteral("Altitude ASL (meters): %1").arg(std::floor(a))
                                           : QStringLiteral("Altitude ASL (feet): %1").arg(std::floor(a / kBarMetresPerFoot)));
    labelAltitudeAGL->setText(aglUnit == 0
                                  ? QStringLiteral("Altitude AGL (meters): %1").arg(std::floor(a - g))
                                  : QStringLiteral("Altitude AGL (feet): %1").arg(std::floor((a - g) / kBarMetresPerFoot)));
    // Speed is in km/h, as the km/h branch shows it unscaled: 100 km/h reads 53.9957 knots or
    // 27.7778 m/s.
    const double s = model->speed;
    if (speedUnit == 0)
      labelSpeed->setText(QStringLiteral("Speed (knots): %1").arg(s * 0.539957));
    else if (speedUnit == 1)
      labelSpeed->setText(QStringLiteral("Speed (km/h): %1").arg(s));
    else
      labelSpeed->setText(QStringLiteral("Speed (m/s): %1").arg(s * 0.277778));
    labelDOP->setText(QStringLiteral("Dilution of precision: P=%1, H=%2, V=%3")
                          .arg(model->pdop)
                          .arg(model->hdop)
                          .arg(model->vdop));
  }
  showProblem(labelTriggerProblem, QString::fromStdString(model->triggerProblem));
  const double h = model->getHeightAboveGround();
  const Eigen::Vector2d coverage = model->getGroundCoverage(h);
  labelGroundCoverage->setText(QStringLiteral("Ground coverage: %1 x %2").arg(coverage.x()).arg(coverage.y()));
  // In automatic mode the field follows the model's height in feet, e.g. 152.4 m shows 500.
  if (!model->settings.manualHeightMode) lineEditManualHeight->setValue(h / kBarMetresPerFoot);
}

// Acts as a toggle keyed on the button text. Disconnecting stops the model at once; connecting
// first asks for a baud rate, and cancelling the prompt leaves everything disconnected.
void GpsBar::startStop() {
  if (pushButtonConnect->text() != kConnect) {
    model->stop();
    pushButtonConnect->setText(kConnect);
    groupBoxGps->setTitle(QStringLiteral("GPS:  Not Connected"));
    return;
  }
  ItemRequest request;
  request.label = QStringLiteral("Baud rate");
  request.items = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
  // Preselects the saved rate; indexOf gives -1 for a rate not in the list (e.g. 14400), which max
  // turns into 0, the first item.
  request.current = std::max(0, int(request.items.indexOf(QString::number(model->settings.baud_rate))));
  const std::optional<QString> chosen = promptService().askItem(request);
  if (!chosen) return;
  const int baud = chosen->toInt();
  // Settings are saved only when the rate really changes.
  if (baud != model->settings.baud_rate) {
    model->settings.baud_rate = baud;
    model->saveSettings();
  }
  // Uses the port stored by onComPortChange. If the port cannot be opened, the next doUpdate sees
  // no running receiver and resets the button and title.
  model->start(model->settings.com_port);
  pushButtonConnect->setText(QStringLiteral("Disconnect"));
  groupBoxGps->setTitle(QStringLiteral("GPS:  Connected"));
}

// type is the combo index (0 overlap, 1 distance, 2 time), so exactly one field is enabled for
// those values and none for any other.
void GpsBar::refreshTriggerDisplay(int type) {
  lineEditTriggerOverlap->setEnabled(type == 0);
  lineEditTriggerDistance->setEnabled(type == 1);
  lineEditTriggerTime->setEnabled(type == 2);
}

void GpsBar::refreshManualHeightDisplay(bool on) { lineEditManualHeight->setEnabled(on); }

void GpsBar::setImageSize(Eigen::Vector2i size) {
  labelImageSize->setText(QStringLiteral("%1 x %2 pixels").arg(size.x()).arg(size.y()));
}

// width and height start at 0 and are used only when the dialog reports success; the emit reaches
// LiveViewModel::setImageSize through the constructor's connection.
bool GpsBar::loadImageTemplate() {
  int width = 0, height = 0;
  if (!CalculatorDialog::askImageTemplate(width, height)) return false;
  setImageSize(Eigen::Vector2i(width, height));
  emit imageSizeChanged(Eigen::Vector2i(width, height));
  return true;
}

// Toggles 0 and 1. None of the three cycle slots redraws anything; the new unit appears on the
// next doUpdate.
void GpsBar::cycleASL_Unit() { aslUnit = 1 - aslUnit; }

void GpsBar::cycleAGL_Unit() { aglUnit = 1 - aglUnit; }

// Steps knots, km/h, m/s and back to knots.
void GpsBar::cycleSpeedUnit() { speedUnit = (speedUnit + 1) % 3; }

// Takes effect on the next connect; an open connection keeps its port.
void GpsBar::onComPortChange() { model->settings.com_port = lineEditComPort->text().toLocal8Bit().toStdString(); }

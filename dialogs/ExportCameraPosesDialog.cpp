/*
 * Builds the camera-pose export form and turns it into CameraPoseExportOptions. Position output
 * has a local-origin offset, enabled only while translation to it is ticked, and a unit choice.
 * Rotation output offers a matrix, proper Euler angles and yaw-pitch-roll, each with its own axis
 * order, plus an angle unit. Choices are returned as combo indices, so the item order here is the
 * meaning the options carry. accept checks the offset numbers only when they will be used.
 */
#include "dialogs/ExportCameraPosesDialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

void Ui_ExportCameraPosesDialog::setupUi(QDialog* dialog) {
  auto text = [](const char* source) { return QCoreApplication::translate("ExportCameraPosesDialog", source); };
  dialog->setObjectName(QStringLiteral("ExportCameraPosesDialog"));
  dialog->resize(476, 491);
  dialog->setWindowTitle(text("Export Camera Poses"));
  auto* layout = new QVBoxLayout(dialog);

  groupBoxOutputUnits = named(new QGroupBox(text("Position Output"), dialog), "groupBoxOutputUnits");
  auto* position = new QVBoxLayout(groupBoxOutputUnits);
  checkBoxOffsetToOrigin = named(
      new QCheckBox(text("Translate coodinates to a local origin (so values can be stored in 32 bit floats)"),
                    groupBoxOutputUnits),
      "checkBoxOffsetToOrigin");
  position->addWidget(checkBoxOffsetToOrigin);
  groupBoxOffset = named(new QGroupBox(text("Local origin center (meters):"), groupBoxOutputUnits), "groupBoxOffset");
  // Disabling a group box disables every widget inside it; the constructor relies on this to tie
  // the offset fields to the checkbox.
  setupOffsetFields(groupBoxOffset);
  position->addWidget(groupBoxOffset);
  auto* unitsRow = new QHBoxLayout;
  labelUnits = named(new QLabel(text("Output units:"), groupBoxOutputUnits), "labelUnits");
  comboBoxOutputUnits = named(new QComboBox(groupBoxOutputUnits), "comboBoxOutputUnits");
  // Index 0 is meters and 1 is feet; getOptions returns the index as units.
  comboBoxOutputUnits->addItems({text("Meters"), text("Feet")});
  unitsRow->addWidget(labelUnits);
  unitsRow->addWidget(comboBoxOutputUnits, 1);
  position->addLayout(unitsRow);
  layout->addWidget(groupBoxOutputUnits);

  groupBox = named(new QGroupBox(text("Rotation Output"), dialog), "groupBox");
  auto* grid = new QGridLayout(groupBox);
  label_2 = named(new QLabel(text("World coordinates:"), groupBox), "label_2");
  label_3 = named(new QLabel(text("East = +X, North = +Y, Up = +Z"), groupBox), "label_3");
  label = named(new QLabel(text("Camera space orientation:"), groupBox), "label");
  comboBoxCameraOrientationType = named(new QComboBox(groupBox), "comboBoxCameraOrientationType");
  comboBoxCameraOrientationType->addItems({text("Forward = +Z, Up = -Y, Right = +X"),
                                           text("Forward = -Z, Up = +Y, Right = +X  (OpenGL style)")});
  checkBoxHaveRotationMatrix = named(new QCheckBox(text("3x3 Rotation matrix"), groupBox), "checkBoxHaveRotationMatrix");
  // Only displays the element names M11 to M33 by row; it is disabled, and getOptions never reads
  // it.
  textEdit = named(new QTextEdit(groupBox), "textEdit");
  textEdit->setHtml(QStringLiteral("M11, M12, M13<br>M21, M22, M23<br>M31, M32, M33"));
  textEdit->setEnabled(false);
  checkBoxHaveEulerAngles =
      named(new QCheckBox(text("Proper Euler angles (intrinsic) [R1, R2, R3]"), groupBox), "checkBoxHaveEulerAngles");
  comboBoxEulerAngleType = named(new QComboBox(groupBox), "comboBoxEulerAngleType");
  // Each item is an intrinsic axis sequence, and getOptions returns its index as eulerAxes: "z,
  // x', z''" is 0 and "y, x', y''" is 5.
  comboBoxEulerAngleType->addItems({QStringLiteral("z, x', z''"), QStringLiteral("x, y', x''"),
                                    QStringLiteral("y, z', y''"), QStringLiteral("z, y', z''"),
                                    QStringLiteral("x, z', x''"), QStringLiteral("y, x', y''")});
  checkBoxHaveYawPitchRoll = named(
      new QCheckBox(QCoreApplication::translate("ExportCameraPosesDialog",
                                                "Tait\u2013Bryan angles - Yaw, pitch, roll"),
                    groupBox),
      "checkBoxHaveYawPitchRoll");
  comboBoxYawPitchRollType = named(new QComboBox(groupBox), "comboBoxYawPitchRollType");
  // As with the Euler axes, yawPitchRollOrder receives the index: 0 for x, y', z'' and 1 for z,
  // y', x''.
  comboBoxYawPitchRollType->addItems({QStringLiteral("x, y', z''"), QStringLiteral("z, y', x''")});
  label_8 = named(new QLabel(text("Angle units:"), groupBox), "label_8");
  comboBoxAngleUnits = named(new QComboBox(groupBox), "comboBoxAngleUnits");
  // Index 0 is degrees and 1 is radians, returned as angleUnits.
  comboBoxAngleUnits->addItems({text("Degrees"), text("Radians")});
  grid->addWidget(label_2, 0, 0);
  grid->addWidget(label_3, 0, 1);
  grid->addWidget(label, 1, 0);
  grid->addWidget(comboBoxCameraOrientationType, 1, 1);
  grid->addWidget(checkBoxHaveRotationMatrix, 2, 0);
  grid->addWidget(textEdit, 2, 1);
  grid->addWidget(checkBoxHaveEulerAngles, 3, 0);
  grid->addWidget(comboBoxEulerAngleType, 3, 1);
  grid->addWidget(checkBoxHaveYawPitchRoll, 4, 0);
  grid->addWidget(comboBoxYawPitchRollType, 4, 1);
  grid->addWidget(label_8, 5, 0);
  grid->addWidget(comboBoxAngleUnits, 5, 1);
  layout->addWidget(groupBox);
  // The stretch takes the spare height below the groups, keeping the buttons at the bottom.
  layout->addStretch(1);

  buttonBox = makeOkCancelButtons(dialog);
  layout->addWidget(buttonBox);
}

ExportCameraPosesDialog::ExportCameraPosesDialog(QWidget* parent, const Eigen::Vector3d& globalOffset)
    : QDialog(parent) {
  setupUi(this);
  // From here on the offset group follows every toggle of the checkbox.
  connect(checkBoxOffsetToOrigin, &QCheckBox::toggled, groupBoxOffset, &QWidget::setEnabled);
  showOffset(globalOffset);
  // toggled fires only on a change, so the group's starting state is set here from the checkbox as
  // it stands after showOffset.
  groupBoxOffset->setEnabled(checkBoxOffsetToOrigin->isChecked());
}

// Does nothing; the form's values are set only by the constructor and the user.
void ExportCameraPosesDialog::update() {}

// With the checkbox clear, the offset text is not checked at all and OK closes even if it is no
// number. The group's title is passed along for the warning.
void ExportCameraPosesDialog::accept() {
  // The local origin is used only when translating to it.
  if (checkBoxOffsetToOrigin->isChecked() &&
      refuseBadNumberField(windowTitle(), offsetNumberFields(groupBoxOffset->title())))
    return;
  QDialog::accept();
}

CameraPoseExportOptions ExportCameraPosesDialog::getOptions() const {
  CameraPoseExportOptions options;
  options.offsetToOrigin = checkBoxOffsetToOrigin->isChecked();
  // Filled even when offsetToOrigin is false, from fields that accept did not check in that case.
  options.offset = Eigen::Vector3d(lineEditOffsetX->getValue(), lineEditOffsetY->getValue(), lineEditOffsetZ->getValue());
  options.units = comboBoxOutputUnits->currentIndex();
  options.cameraOrientationType = comboBoxCameraOrientationType->currentIndex();
  options.rotationMatrix = checkBoxHaveRotationMatrix->isChecked();
  options.eulerAngles = checkBoxHaveEulerAngles->isChecked();
  options.eulerAxes = comboBoxEulerAngleType->currentIndex();
  options.yawPitchRoll = checkBoxHaveYawPitchRoll->isChecked();
  options.yawPitchRollOrder = comboBoxYawPitchRollType->currentIndex();
  options.angleUnits = comboBoxAngleUnits->currentIndex();
  return options;
}

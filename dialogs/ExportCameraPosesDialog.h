#pragma once
// How the poses of a batch's photos are written to a comma-separated table:
// the positions' local origin and unit, the rotation forms (3 x 3 matrix,
// proper Euler angles, yaw-pitch-roll), the camera axes convention and the
// angle unit. Every check box starts unchecked, metres and degrees; the
// local origin starts at the program's global offset. While translating to
// it, OK refuses a local origin that is no number: the field is named in a
// warning and gets the focus.

#include "core/widgets/LineEditDouble.h"
#include "dialogs/FormParts.h"
#include "scene/CameraPoseExportOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QTextEdit>

class Ui_ExportCameraPosesDialog : public OffsetFields {
 public:
  QGroupBox* groupBoxOutputUnits = nullptr;
  QCheckBox* checkBoxOffsetToOrigin = nullptr;
  QGroupBox* groupBoxOffset = nullptr;
  QLabel* labelUnits = nullptr;
  QComboBox* comboBoxOutputUnits = nullptr;
  QGroupBox* groupBox = nullptr;
  QLabel* label_2 = nullptr;
  QLabel* label_3 = nullptr;
  QLabel* label = nullptr;
  QComboBox* comboBoxCameraOrientationType = nullptr;
  QCheckBox* checkBoxHaveRotationMatrix = nullptr;
  QTextEdit* textEdit = nullptr;
  QCheckBox* checkBoxHaveEulerAngles = nullptr;
  QComboBox* comboBoxEulerAngleType = nullptr;
  QCheckBox* checkBoxHaveYawPitchRoll = nullptr;
  QComboBox* comboBoxYawPitchRollType = nullptr;
  QLabel* label_8 = nullptr;
  QComboBox* comboBoxAngleUnits = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
};

class ExportCameraPosesDialog : public QDialog, public Ui_ExportCameraPosesDialog {
  Q_OBJECT

 public:
  // The local origin starts at `globalOffset` (the program's global offset,
  // zero when none is set); the offset group follows its check box.
  ExportCameraPosesDialog(QWidget* parent, const Eigen::Vector3d& globalOffset);

  // Every field from the form.
  CameraPoseExportOptions getOptions() const;

 public slots:
  void update();
  void accept() override;
};

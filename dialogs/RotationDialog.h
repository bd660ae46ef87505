#pragma once
// A rotation by an angle (degrees) about one axis, applied to the current
// layer or to the current scene: the layer menu's "Transform Dialog". OK
// refuses an angle that is no number (any finite number is one): the field
// is named in a warning and gets the focus.

#include "core/widgets/LineEditDouble.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>

class Ui_RotationDialog {
 public:
  QLabel* label_3 = nullptr;
  QComboBox* comboBoxApplyTo = nullptr;  // "Current Layer", "Current Scene"
  QLabel* label = nullptr;
  QComboBox* comboBoxAxis = nullptr;     // "X-Axis", "Y-Axis", "Z-Axis"
  QLabel* label_2 = nullptr;
  LineEditDouble* lineEditAngle = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
};

class RotationDialog : public QDialog, public Ui_RotationDialog {
  Q_OBJECT

 public:
  explicit RotationDialog(QWidget* parent);

 public slots:
  void accept() override;
};

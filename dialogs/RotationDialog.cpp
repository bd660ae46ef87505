/*
 * Builds the rotation form. accept() checks only the angle, because each combo box is filled on an
 * empty list and so already has item 0 selected.
 */
#include "dialogs/RotationDialog.h"

#include "core/widgets/NumberFields.h"
#include "dialogs/FormParts.h"

#include <QCoreApplication>
#include <QGridLayout>

void Ui_RotationDialog::setupUi(QDialog* dialog) {
  auto text = [](const char* source) { return QCoreApplication::translate("RotationDialog", source); };
  dialog->setObjectName(QStringLiteral("RotationDialog"));
  dialog->resize(284, 175);
  dialog->setWindowTitle(text("RotationDialog"));
  auto* grid = new QGridLayout(dialog);
  label_3 = new QLabel(text("Apply To:"), dialog);
  label_3->setObjectName(QStringLiteral("label_3"));
  comboBoxApplyTo = new QComboBox(dialog);
  comboBoxApplyTo->setObjectName(QStringLiteral("comboBoxApplyTo"));
  comboBoxApplyTo->addItems({text("Current Layer"), text("Current Scene")});
  label = new QLabel(text("Rotation:"), dialog);
  label->setObjectName(QStringLiteral("label"));
  comboBoxAxis = new QComboBox(dialog);
  comboBoxAxis->setObjectName(QStringLiteral("comboBoxAxis"));
  comboBoxAxis->addItems({text("X-Axis"), text("Y-Axis"), text("Z-Axis")});
  label_2 = new QLabel(text("Angle (degrees):"), dialog);
  label_2->setObjectName(QStringLiteral("label_2"));
  lineEditAngle = new LineEditDouble(dialog, 0);
  lineEditAngle->setObjectName(QStringLiteral("lineEditAngle"));
  buttonBox = makeOkCancelButtons(dialog);
  grid->addWidget(label_3, 0, 0);
  grid->addWidget(comboBoxApplyTo, 0, 1);
  grid->addWidget(label, 1, 0);
  grid->addWidget(comboBoxAxis, 1, 1);
  grid->addWidget(label_2, 2, 0);
  grid->addWidget(lineEditAngle, 2, 1);
  grid->addWidget(buttonBox, 4, 0, 1, 2);
}

RotationDialog::RotationDialog(QWidget* parent) : QDialog(parent) { setupUi(this); }

void RotationDialog::accept() {
  // NumberLimit::any() sets no range, so only text that is not a number is refused. A true result
  // means the field was already warned about, and the dialog must stay open.
  if (refuseBadNumberField(windowTitle(), {{lineEditAngle, fieldNameOf(label_2), NumberLimit::any()}})) return;
  QDialog::accept();
}

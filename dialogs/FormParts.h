#pragma once
// Pieces the dialogs' forms share: named widgets, the OK / Cancel button box
// and the three local-origin fields of the export dialogs.

#include "core/widgets/LineEditDouble.h"
#include "core/widgets/NumberFields.h"

#include "core/NumberLimit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QString>

#include <Eigen/Core>

#include <vector>

// Gives `widget` its object name and returns it.
template <class Widget>
Widget* named(Widget* widget, const char* objectName) {
  widget->setObjectName(QString::fromLatin1(objectName));
  return widget;
}

// Gives a spin box the range of `limit` (an option's, OptionLimits.h), so
// that it takes what the project file keeps and nothing else: the whole
// numbers within the limits, or for a double spin box the limits themselves
// (an excluded limit moved in by one step of its decimals).
void setSpinBoxRange(QSpinBox* box, const NumberLimit& limit);
void setSpinBoxRange(QDoubleSpinBox* box, const NumberLimit& limit);

// The horizontal "buttonBox" with OK and Cancel, accepted() -> accept() and
// rejected() -> reject() of the dialog; the caller places it.
QDialogButtonBox* makeOkCancelButtons(QDialog* dialog);

// The local origin "X:", "Y:", "Z:" (label_5 .. label_7) with their number
// fields (lineEditOffsetX .. Z); the export dialogs' forms derive from it.
struct OffsetFields {
  QLabel* label_5 = nullptr;
  LineEditDouble* lineEditOffsetX = nullptr;
  QLabel* label_6 = nullptr;
  LineEditDouble* lineEditOffsetY = nullptr;
  QLabel* label_7 = nullptr;
  LineEditDouble* lineEditOffsetZ = nullptr;

  // Makes the fields side by side in `group`, starting at 0.
  void setupOffsetFields(QWidget* group);
  // Shows `offset` in the three fields.
  void showOffset(const Eigen::Vector3d& offset);
  // The three fields for the check on OK: any finite number, each named by
  // the group's title and its axis ("Local origin center (meters) X").
  std::vector<NumberField> offsetNumberFields(const QString& groupTitle) const;
};

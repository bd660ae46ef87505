/*
 * Builders shared by the dialogs' forms: spin-box ranges taken from a number limit, the OK/Cancel
 * box wired to its dialog, and the local-origin row whose widgets OffsetFields holds.
 * setupOffsetFields must run before showOffset or offsetNumberFields, because both use the
 * pointers it fills.
 */
#include "dialogs/FormParts.h"

#include <QHBoxLayout>

#include <cmath>
#include <limits>

void setSpinBoxRange(QSpinBox* box, const NumberLimit& limit) {
  box->setRange(limit.leastWholeNumber(), limit.mostWholeNumber());
}

void setSpinBoxRange(QDoubleSpinBox* box, const NumberLimit& limit) {
  // One step of the box's shown decimals moves an excluded limit inward. With 2 decimals the step
  // is 0.01, so an excluded least of 0 becomes 0.01. An infinite limit becomes the largest double,
  // which leaves the box open on that side.
  const double step = std::pow(10.0, -box->decimals());
  const double highest = std::numeric_limits<double>::max();
  const double least = std::isfinite(limit.least) ? limit.least + (limit.leastIncluded ? 0 : step) : -highest;
  const double most = std::isfinite(limit.most) ? limit.most - (limit.mostIncluded ? 0 : step) : highest;
  box->setRange(least, most);
}

QDialogButtonBox* makeOkCancelButtons(QDialog* dialog) {
  auto* buttons =
      named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog), "buttonBox");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

void OffsetFields::setupOffsetFields(QWidget* group) {
  auto* row = new QHBoxLayout(group);
  label_5 = named(new QLabel(QStringLiteral("X:"), group), "label_5");
  lineEditOffsetX = named(new LineEditDouble(group, 0), "lineEditOffsetX");
  label_6 = named(new QLabel(QStringLiteral("Y:"), group), "label_6");
  lineEditOffsetY = named(new LineEditDouble(group, 0), "lineEditOffsetY");
  label_7 = named(new QLabel(QStringLiteral("Z:"), group), "label_7");
  lineEditOffsetZ = named(new LineEditDouble(group, 0), "lineEditOffsetZ");
  // The order here is the order from left to right, each label placed just before its field.
  for (QWidget* widget : {static_cast<QWidget*>(label_5), static_cast<QWidget*>(lineEditOffsetX),
                          static_cast<QWidget*>(label_6), static_cast<QWidget*>(lineEditOffsetY),
                          static_cast<QWidget*>(label_7), static_cast<QWidget*>(lineEditOffsetZ)})
    row->addWidget(widget);
}

void OffsetFields::showOffset(const Eigen::Vector3d& offset) {
  lineEditOffsetX->setValue(offset.x());
  lineEditOffsetY->setValue(offset.y());
  lineEditOffsetZ->setValue(offset.z());
}

std::vector<NumberField> OffsetFields::offsetNumberFields(const QString& groupTitle) const {
  // "Local origin center (meters):" becomes "Local origin center (meters)", so the axis name that
  // follows does not come after a colon.
  QString group = groupTitle.trimmed();
  if (group.endsWith(QLatin1Char(':'))) group.chop(1);
  std::vector<NumberField> fields;
  for (const auto& [label, edit] : {std::pair<QLabel*, QLineEdit*>{label_5, lineEditOffsetX},
                                    std::pair<QLabel*, QLineEdit*>{label_6, lineEditOffsetY},
                                    std::pair<QLabel*, QLineEdit*>{label_7, lineEditOffsetZ}})
    fields.push_back({edit, group + QLatin1Char(' ') + fieldNameOf(label), NumberLimit::any()});
  return fields;
}

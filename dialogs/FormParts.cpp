#include "dialogs/FormParts.h"

#include <QHBoxLayout>

QDialogButtonBox* makeOkCancelButtons(QDialog* dialog) {
  auto* buttons =
      named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog), "buttonBox");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

OffsetFields makeOffsetFields(QWidget* group) {
  OffsetFields fields;
  auto* row = new QHBoxLayout(group);
  fields.label_5 = named(new QLabel(QStringLiteral("X:"), group), "label_5");
  fields.lineEditOffsetX = named(new LineEditDouble(group, 0), "lineEditOffsetX");
  fields.label_6 = named(new QLabel(QStringLiteral("Y:"), group), "label_6");
  fields.lineEditOffsetY = named(new LineEditDouble(group, 0), "lineEditOffsetY");
  fields.label_7 = named(new QLabel(QStringLiteral("Z:"), group), "label_7");
  fields.lineEditOffsetZ = named(new LineEditDouble(group, 0), "lineEditOffsetZ");
  for (QWidget* widget : {static_cast<QWidget*>(fields.label_5), static_cast<QWidget*>(fields.lineEditOffsetX),
                          static_cast<QWidget*>(fields.label_6), static_cast<QWidget*>(fields.lineEditOffsetY),
                          static_cast<QWidget*>(fields.label_7), static_cast<QWidget*>(fields.lineEditOffsetZ)})
    row->addWidget(widget);
  return fields;
}

/*
 * Asks for a coordinate frame and returns the chosen entry's text. setupUi lays out one labelled
 * combo box above OK and Cancel. The constructor then appends the fixed UTM zones and preselects
 * the automatic one.
 */
#include "dialogs/CoordinatesDialog.h"

#include "dialogs/FormParts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

void Ui_CoordinatesDialog::setupUi(QDialog* dialog) {
  auto text = [](const char* source) { return QCoreApplication::translate("CoordinatesDialog", source); };
  dialog->setObjectName(QStringLiteral("CoordinatesDialog"));
  dialog->resize(271, 100);
  dialog->setWindowTitle(text("Coordinates"));
  auto* layout = new QVBoxLayout(dialog);
  groupBox = new QGroupBox(text("Coordinates"), dialog);
  groupBox->setObjectName(QStringLiteral("groupBox"));
  auto* row = new QHBoxLayout(groupBox);
  labelConvertTo = new QLabel(text("Convert to:"), groupBox);
  labelConvertTo->setObjectName(QStringLiteral("labelConvertTo"));
  comboBoxConvertTo = new QComboBox(groupBox);
  comboBoxConvertTo->setObjectName(QStringLiteral("comboBoxConvertTo"));
  // These two entries are not passed through translate, so getFrameName returns the same text in
  // every language.
  comboBoxConvertTo->addItems({QStringLiteral("NZTM"), QStringLiteral("UTM (automatic zone)")});
  row->addWidget(labelConvertTo);
  row->addWidget(comboBoxConvertTo, 1);
  layout->addWidget(groupBox);
  buttonBox = makeOkCancelButtons(dialog);
  layout->addWidget(buttonBox);
}

CoordinatesDialog::CoordinatesDialog(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  // Each zone adds its north entry, then its south one, so zone z sits at index 2z (N) and 2z+1
  // (S); zone 33 gives 66 for 33N and 67 for 33S.
  for (int zone = 1; zone <= 60; ++zone) {
    comboBoxConvertTo->addItem(QStringLiteral("UTM zone %1N").arg(zone));
    comboBoxConvertTo->addItem(QStringLiteral("UTM zone %1S").arg(zone));
  }
  // Index 1 is "UTM (automatic zone)".
  comboBoxConvertTo->setCurrentIndex(1);
}

std::string CoordinatesDialog::getFrameName() const { return comboBoxConvertTo->currentText().toStdString(); }

void CoordinatesDialog::accept() { QDialog::accept(); }

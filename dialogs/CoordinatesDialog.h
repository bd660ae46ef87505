#pragma once
// The question for the coordinate frame in which GPS positions are expressed:
// "NZTM", "UTM (automatic zone)" (preselected) or a fixed UTM zone and
// hemisphere, "UTM zone 1N" ... "UTM zone 60S" (122 entries).

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>

#include <string>

// The form: callers reach its widgets through the dialog.
class Ui_CoordinatesDialog {
 public:
  QGroupBox* groupBox = nullptr;
  QLabel* labelConvertTo = nullptr;
  QComboBox* comboBoxConvertTo = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
};

class CoordinatesDialog : public QDialog, public Ui_CoordinatesDialog {
  Q_OBJECT

 public:
  explicit CoordinatesDialog(QWidget* parent);

  // The current entry's text ("UTM zone 33N").
  std::string getFrameName() const;

 public slots:
  void accept() override;
};

#pragma once
// Shows the program-wide global offset and lets the user change it: add a
// typed vector to it, set it to the vector, load it from or save it to an
// offset file. Only OK applies what the labels show (Globals::setGlobalOffset,
// which moves every layer so that world positions stay). "Add" and "Set"
// refuse a typed field whose text is no number (an empty field counts as 0):
// the field is named in a warning, gets the focus, and the labels keep their
// values.
//
// Offset file: "x y z" and a line feed, each value with 20 significant
// digits; read as the first three numbers of the file.

#include "core/BPath.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <Eigen/Core>


class Ui_Dialog {
 public:
  QLabel* labelNameX = nullptr;
  QLabel* labelNameY = nullptr;
  QLabel* labelNameZ = nullptr;
  QLabel* labelX = nullptr;
  QLabel* labelY = nullptr;
  QLabel* labelZ = nullptr;
  QLineEdit* lineEditX = nullptr;
  QLineEdit* lineEditY = nullptr;
  QLineEdit* lineEditZ = nullptr;
  QPushButton* pushButtonAdd = nullptr;
  QPushButton* pushButtonSet = nullptr;
  QPushButton* pushButtonLoadOffset = nullptr;
  QPushButton* pushButtonSaveOffset = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
};

class ModifyGlobalOffsetDialog : public QDialog, public Ui_Dialog {
  Q_OBJECT

 public:
  // Shows the controller's stored offset (zero when none was ever set).
  explicit ModifyGlobalOffsetDialog(QWidget* parent);

  // The offset the labels show; the vector typed in the line edits (an
  // empty field reads 0, and so would one that is no number, which "Add"
  // and "Set" refuse).
  Eigen::Vector3d shownOffset() const;
  Eigen::Vector3d typedVector() const;

 public slots:
  // Makes the shown offset the global offset, logs it, closes with Accepted.
  void accept() override;
  void add();
  void set();
  // False when cancelled or when the file does not open or does not begin
  // with three numbers (the labels then keep their values).
  bool load();
  // False when cancelled or the file cannot be written.
  bool save();

 private:
  void showOffset(const Eigen::Vector3d& offset);
  // Whether a typed field that is not empty holds no number (after the
  // warning that names it).
  bool typedVectorRefused();
};

#pragma once
// The small parameter form that commands build at run time: labelled rows in
// the order they are added (note rows, numbers, whole numbers, texts and
// choices) above "Ok" and "Cancel". Number rows are bound to the caller's
// variables, which are written only when the user presses "Ok"; texts and
// choices are read back by row name while the form still exists.
//
//   double radius = 2;
//   CustomDialog form("Remove outliers", parent);
//   form.addDouble("Radius", &radius);
//   if (form.exec() == QDialog::Accepted) use(radius);
//
// Double rows show and read their number through the editor's locale ('g',
// 12 significant digits); int rows read whole numbers in plain digits. On
// "Ok", a number row whose text is no finite number, or lies below the row's
// limit, is named in a warning and gets the focus; the form stays open and
// nothing is written. The warning (and its log line) takes the form's title;
// an untitled form's takes its refusal title, else its first row's name. A
// name entered twice for one kind refers to the later row; both rows are
// still written.

#include "core/NumberLimit.h"
#include "core/widgets/NumberFields.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <utility>
#include <vector>

class LineEditDouble;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;

class CustomDialog : public QDialog {
  Q_OBJECT

 public:
  // An empty title leaves the window title as Qt sets it.
  CustomDialog(QString title, QWidget* parent);
  ~CustomDialog() override;

  // The title of the refusal of a row when the form has no title.
  void setRefusalTitle(const QString& title) { refusalTitle_ = title; }

  void addLabel(QString text);
  // The bound variables must outlive exec().
  void addDouble(QString name, double* value, NumberLimit limit = {});
  void addInt(QString name, int* value, NumberLimit limit = {});
  void addText(QString name, QString text);
  void addComboBox(QString name, QStringList items, int currentIndex);
  void addComboBox(QString name, const std::vector<std::string>& items, int currentIndex);

  // Empty text, or -1, when no row of that kind has the name.
  QString getText(QString name) const;
  int getComboBoxIndex(QString name) const;
  QString getComboBoxText(QString name) const;

  // Checks the number rows (see above); then writes the bound numbers
  // (doubles, then ints, each in the order of addition) and closes with
  // Accepted.
  void accept() override;

 private:
  // Adds the row "name:" with `editor` after it; the first editor added
  // receives the keyboard focus.
  void addEditorRow(const QString& name, QWidget* editor);

  QVBoxLayout* mainLayout_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  QHBoxLayout* buttonLayout_ = nullptr;
  std::vector<std::pair<LineEditDouble*, double*>> doubleBindings_;
  std::vector<std::pair<QLineEdit*, int*>> intBindings_;
  std::vector<NumberField> numberFields_;  // every number row, in row order
  std::map<QString, LineEditDouble*> doubleRows_;
  std::map<QString, QLineEdit*> intRows_;
  std::map<QString, QLineEdit*> textRows_;
  std::map<QString, QComboBox*> comboBoxRows_;
  bool focusPending_ = true;
  QString refusalTitle_;
  QString firstRowName_;
};

// A form of one double (or int) row: true when accepted, the variable then
// holding the entry; false, the variable unchanged, when cancelled.
bool askDouble(QString title, QWidget* parent, QString name, double* value);
bool askInt(QString title, QWidget* parent, QString name, int* value);

/*
 * Builds the form row by row into a column above the button row and keeps each row kind's editors
 * in a map by name. accept checks the number rows, then copies their text into the caller's bound
 * variables. The first editor added takes the focus, and the first row added, note or editor,
 * names the refusals of an untitled form.
 */
#include "dialogs/CustomDialog.h"

#include "core/widgets/LineEditDouble.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CustomDialog::CustomDialog(QString title, QWidget* parent) : QDialog(parent) {
  // The rows get their own column, added before the buttons, so every row added later still lands
  // above Ok and Cancel.
  mainLayout_ = new QVBoxLayout(this);
  rowsLayout_ = new QVBoxLayout;
  mainLayout_->addLayout(rowsLayout_);
  buttonLayout_ = new QHBoxLayout;
  mainLayout_->addLayout(buttonLayout_);
  auto* ok = new QPushButton(QStringLiteral("Ok"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttonLayout_->addWidget(ok);
  buttonLayout_->addWidget(cancel);
  connect(ok, &QPushButton::clicked, this, &CustomDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &CustomDialog::reject);
  if (!title.isEmpty()) setWindowTitle(title);
}

CustomDialog::~CustomDialog() = default;

void CustomDialog::addLabel(QString text) {
  rowsLayout_->addWidget(new QLabel(text, this));
  // A note row counts as the first row for the refusal title, but it never takes the focus.
  if (firstRowName_.isEmpty()) firstRowName_ = text;
}

void CustomDialog::addEditorRow(const QString& name, QWidget* editor) {
  if (firstRowName_.isEmpty()) firstRowName_ = name;
  auto* row = new QHBoxLayout;
  rowsLayout_->addLayout(row);
  row->addWidget(new QLabel(name + ":", this));
  row->addWidget(editor);
  // Only the first editor finds the flag set; later editors leave the focus where it is.
  if (focusPending_) {
    editor->setFocus();
    focusPending_ = false;
  }
}

void CustomDialog::addDouble(QString name, double* value, NumberLimit limit) {
  // A null variable shows 0; its binding is kept but skipped on Ok.
  auto* editor = new LineEditDouble(this, value ? *value : 0.0);
  addEditorRow(name, editor);
  doubleBindings_.emplace_back(editor, value);
  numberFields_.push_back({editor, name, limit, NumberReading::Locale});
  // The map serves lookups by name only; the binding vector, not the map, decides what accept
  // writes.
  doubleRows_[name] = editor;
}

void CustomDialog::addInt(QString name, int* value, NumberLimit limit) {
  auto* editor = new QLineEdit(QString::number(value ? *value : 0), this);
  addEditorRow(name, editor);
  intBindings_.emplace_back(editor, value);
  numberFields_.push_back({editor, name, limit, NumberReading::WholeNumber});
  intRows_[name] = editor;
}

void CustomDialog::addText(QString name, QString text) {
  auto* editor = new QLineEdit(text, this);
  addEditorRow(name, editor);
  textRows_[name] = editor;
}

void CustomDialog::addComboBox(QString name, QStringList items, int currentIndex) {
  auto* editor = new QComboBox(this);
  editor->addItems(items);
  editor->setCurrentIndex(currentIndex);
  addEditorRow(name, editor);
  comboBoxRows_[name] = editor;
}

void CustomDialog::addComboBox(QString name, const std::vector<std::string>& items, int currentIndex) {
  QStringList texts;
  for (const std::string& item : items) texts.push_back(QString::fromStdString(item));
  addComboBox(name, texts, currentIndex);
}

QString CustomDialog::getText(QString name) const {
  const auto row = textRows_.find(name);
  return row == textRows_.end() ? QString() : row->second->text();
}

int CustomDialog::getComboBoxIndex(QString name) const {
  const auto row = comboBoxRows_.find(name);
  return row == comboBoxRows_.end() ? -1 : row->second->currentIndex();
}

QString CustomDialog::getComboBoxText(QString name) const {
  const auto row = comboBoxRows_.find(name);
  return row == comboBoxRows_.end() ? QString() : row->second->currentText();
}

void CustomDialog::accept() {
  // An untitled form's window shows the application's name, which says
  // nothing about the value refused.
  const QString title = !windowTitle().isEmpty() ? windowTitle()
                        : !refusalTitle_.isEmpty() ? refusalTitle_
                                                   : firstRowName_;
  // Example: no window title, no refusal title and a first row "Radius" give a warning titled
  // "Radius". A refusal returns before any variable is touched, so pressing Cancel afterwards
  // leaves them as they were.
  if (refuseBadNumberField(title, numberFields_)) return;
  // Doubles are taken from the editor's own value, read through its locale, not from its raw text.
  for (const auto& [editor, value] : doubleBindings_)
    if (value) *value = editor->getValue();
  // Ints parse the trimmed text with toInt, which reads plain digits whatever the locale; this
  // runs only after the check above has passed.
  for (const auto& [editor, value] : intBindings_)
    if (value) *value = editor->text().trimmed().toInt();
  QDialog::accept();
}

bool askDouble(QString title, QWidget* parent, QString name, double* value) {
  CustomDialog dialog(title, parent);
  dialog.addDouble(name, value);
  // The form lives on the stack, and the variable is written only through accept, so a cancelled
  // form leaves it untouched.
  return dialog.exec() == QDialog::Accepted;
}

bool askInt(QString title, QWidget* parent, QString name, int* value) {
  CustomDialog dialog(title, parent);
  dialog.addInt(name, value);
  return dialog.exec() == QDialog::Accepted;
}

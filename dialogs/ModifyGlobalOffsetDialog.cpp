/*
 * Edits the global offset in three read-only labels, which Add, Set and Load change, and applies
 * it to Globals only in accept. The labels are the dialog's state: shownOffset parses their text
 * back, so every change goes through showOffset and every reader sees what the user sees. Save
 * writes the labels, not the stored offset, so an edited but unapplied offset can be saved. Cancel
 * throws away all changes to the labels.
 */
#include "dialogs/ModifyGlobalOffsetDialog.h"

#include <QCoreApplication>
#include <QGridLayout>

#include "batch/MvsWorkFolders.h"
#include "controller/Globals.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/PromptService.h"
#include "core/StringConversions.h"
#include "core/widgets/NumberFields.h"
#include "dialogs/FormParts.h"

namespace {

const QString kOffsetFileFilter = QStringLiteral("Text file (*.txt)");

double numberOfText(const QString& text) { return text.toDouble(); }

// The global offset file: "x y z" and a line feed, 20 significant digits,
// replaced safely; false when it cannot be written.
bool writeGlobalOffsetFile(const BPath& path, const Eigen::Vector3d& offset) {
  // Twenty significant digits keep each double exact in the file; for example, 0.1 is written as
  // 0.10000000000000000555.
  const std::string text = QString::number(offset.x(), 'g', 20).toStdString() + " " +
                           QString::number(offset.y(), 'g', 20).toStdString() + " " +
                           QString::number(offset.z(), 'g', 20).toStdString() + "\n";
  return writeTextFileLogged(path, text);
}

}  // namespace

void Ui_Dialog::setupUi(QDialog* dialog) {
  auto text = [](const char* source) { return QCoreApplication::translate("Dialog", source); };
  dialog->setObjectName(QStringLiteral("Dialog"));
  dialog->resize(466, 183);
  dialog->setModal(true);
  dialog->setWindowTitle(text("Modify global offset"));
  auto* grid = new QGridLayout(dialog);
  auto* values = new QGridLayout;
  labelNameX = named(new QLabel(text("X"), dialog), "labelNameX");
  labelNameY = named(new QLabel(text("Y"), dialog), "labelNameY");
  labelNameZ = named(new QLabel(text("Z"), dialog), "labelNameZ");
  labelX = named(new QLabel(QStringLiteral("0"), dialog), "labelX");
  labelY = named(new QLabel(QStringLiteral("0"), dialog), "labelY");
  labelZ = named(new QLabel(QStringLiteral("0"), dialog), "labelZ");
  lineEditX = named(new QLineEdit(dialog), "lineEditX");
  lineEditY = named(new QLineEdit(dialog), "lineEditY");
  lineEditZ = named(new QLineEdit(dialog), "lineEditZ");
  // Row 0 holds the axis names, row 1 the current offset and row 2 the typed vector; column 0 is
  // X, column 1 is Y and column 2 is Z.
  QWidget* rows[3][3] = {
      {labelNameX, labelNameY, labelNameZ}, {labelX, labelY, labelZ}, {lineEditX, lineEditY, lineEditZ}};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) values->addWidget(rows[row][column], row, column);
  grid->addLayout(values, 0, 0, 1, 2);
  pushButtonAdd = named(new QPushButton(text("Add"), dialog), "pushButtonAdd");
  pushButtonSet = named(new QPushButton(text("Set"), dialog), "pushButtonSet");
  pushButtonLoadOffset = named(new QPushButton(text("Load Offset"), dialog), "pushButtonLoadOffset");
  pushButtonSaveOffset = named(new QPushButton(text("Save Offset"), dialog), "pushButtonSaveOffset");
  grid->addWidget(pushButtonAdd, 1, 0);
  grid->addWidget(pushButtonSet, 1, 1);
  grid->addWidget(pushButtonLoadOffset, 2, 0);
  grid->addWidget(pushButtonSaveOffset, 2, 1);
  buttonBox = makeOkCancelButtons(dialog);
  grid->addWidget(buttonBox, 3, 0, 1, 2);
  // Tab moves through X, Y and Z, then Add and Set, then the button box; Load and Save are not in
  // this chain.
  QWidget::setTabOrder(lineEditX, lineEditY);
  QWidget::setTabOrder(lineEditY, lineEditZ);
  QWidget::setTabOrder(lineEditZ, pushButtonAdd);
  QWidget::setTabOrder(pushButtonAdd, pushButtonSet);
  QWidget::setTabOrder(pushButtonSet, buttonBox);
}

ModifyGlobalOffsetDialog::ModifyGlobalOffsetDialog(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  // The dialog starts from the stored offset, so Add works relative to it, and OK without changes
  // applies the same value again.
  showOffset(getGlobals()->getGlobalOffset());
  connect(pushButtonAdd, &QPushButton::clicked, this, &ModifyGlobalOffsetDialog::add);
  connect(pushButtonSet, &QPushButton::clicked, this, &ModifyGlobalOffsetDialog::set);
  connect(pushButtonLoadOffset, &QPushButton::clicked, this, &ModifyGlobalOffsetDialog::load);
  connect(pushButtonSaveOffset, &QPushButton::clicked, this, &ModifyGlobalOffsetDialog::save);
}

void ModifyGlobalOffsetDialog::showOffset(const Eigen::Vector3d& offset) {
  // Eighteen significant digits are more than the 17 a double needs, so shownOffset parses back
  // exactly the value that was shown.
  labelX->setText(QString::number(offset.x(), 'g', 18));
  labelY->setText(QString::number(offset.y(), 'g', 18));
  labelZ->setText(QString::number(offset.z(), 'g', 18));
}

Eigen::Vector3d ModifyGlobalOffsetDialog::shownOffset() const {
  return Eigen::Vector3d(numberOfText(labelX->text()), numberOfText(labelY->text()), numberOfText(labelZ->text()));
}

Eigen::Vector3d ModifyGlobalOffsetDialog::typedVector() const {
  return Eigen::Vector3d(numberOfText(lineEditX->text()), numberOfText(lineEditY->text()),
                         numberOfText(lineEditZ->text()));
}

bool ModifyGlobalOffsetDialog::typedVectorRefused() {
  std::vector<NumberField> fields;
  // Empty fields are left out of the check, and typedVector reads them as 0.
  for (const auto& [name, edit] : {std::pair<QLabel*, QLineEdit*>{labelNameX, lineEditX},
                                   std::pair<QLabel*, QLineEdit*>{labelNameY, lineEditY},
                                   std::pair<QLabel*, QLineEdit*>{labelNameZ, lineEditZ}})
    if (!edit->text().trimmed().isEmpty())
      fields.push_back({edit, fieldNameOf(name), NumberLimit::any(), NumberReading::Dot});
  return refuseBadNumberField(windowTitle(), fields) != nullptr;
}

// Example: with labels at 100, 200 and 0 and only X typed as 5, Y and Z read as 0, so the labels
// become 105, 200 and 0.
void ModifyGlobalOffsetDialog::add() {
  if (typedVectorRefused()) return;
  showOffset(shownOffset() + typedVector());
}

// Set replaces all three axes, so an empty field sets its axis to 0.
void ModifyGlobalOffsetDialog::set() {
  if (typedVectorRefused()) return;
  showOffset(typedVector());
}

bool ModifyGlobalOffsetDialog::load() {
  PromptService::OpenFileRequest request;
  request.caption = QStringLiteral("Load offset file");
  request.startPath = pathToQString(getGlobals()->lastFolder);
  request.filters = QStringList{kOffsetFileFilter};
  const std::optional<QString> chosen = promptService().askOpenFileName(request);
  if (!chosen) return false;
  Eigen::Vector3d offset;
  // The three components are written straight into offset. Only a full read reaches showOffset, so
  // a failed read leaves the labels as they were.
  if (!readOffsetFile(qStringToPath(*chosen), offset.x(), offset.y(), offset.z())) return false;
  showOffset(offset);
  return true;
}

bool ModifyGlobalOffsetDialog::save() {
  SaveFileRequest request;
  request.caption = QStringLiteral("Save offset file as");
  request.startPath = pathToQString(getGlobals()->lastFolder);
  request.filters = QStringList{kOffsetFileFilter};
  const std::optional<SaveFileAnswer> chosen = promptService().askSaveFileName(request);
  if (!chosen) return false;
  // The chosen path is used as it is, and the result of the write is the slot's result.
  return writeGlobalOffsetFile(qStringToPath(chosen->path), shownOffset());
}

void ModifyGlobalOffsetDialog::accept() {
  // The offset is set before the dialog closes, so the globals already hold it when exec returns
  // Accepted.
  const Eigen::Vector3d offset = shownOffset();
  getGlobals()->setGlobalOffset(offset);
  LOG_INFO("Global offset is now " << QString::number(offset.x(), 'g', 18).toStdString() << " "
                                   << QString::number(offset.y(), 'g', 18).toStdString() << " "
                                   << QString::number(offset.z(), 'g', 18).toStdString());
  QDialog::accept();
}

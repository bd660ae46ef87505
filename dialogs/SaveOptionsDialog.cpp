/*
 * Builds the export-options form in code and turns its controls into a SaveOptions. setupUi stacks
 * four groups (output units, vertex data, format, tile options) and OK/Cancel in one vertical
 * layout, leaving most controls disabled for the caller to enable and preset. The constructor then
 * ties the translate box to the offset group's enabled state and the tile box to the tile group's
 * visibility. On OK, accept checks only the number fields in use; getSaveOptions reads every
 * control back, turning combo indices into unit codes and separator characters. The offset fields
 * come from OffsetFields: setupOffsetFields builds them, showOffset fills them and
 * offsetNumberFields checks them.
 */
#include "dialogs/SaveOptionsDialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

void Ui_SaveOptionsDialog::setupUi(QDialog* dialog) {
  // Every visible string is translated under the "SaveOptionsDialog" context, so one catalog
  // context covers the whole form.
  auto text = [](const char* source) { return QCoreApplication::translate("SaveOptionsDialog", source); };
  // The item order fixes the meaning of the index that getSaveOptions stores: 0 is meters, 1 is
  // feet.
  auto unitsCombo = [&](QWidget* parent, const char* name) {
    auto* combo = named(new QComboBox(parent), name);
    combo->addItems({text("Meters"), text("Feet")});
    return combo;
  };
  dialog->setObjectName(QStringLiteral("SaveOptionsDialog"));
  dialog->resize(449, 530);
  dialog->setWindowTitle(text("Save Options"));
  auto* layout = new QVBoxLayout(dialog);

  groupBoxOutputUnits = named(new QGroupBox(text("Output units"), dialog), "groupBoxOutputUnits");
  auto* units = new QVBoxLayout(groupBoxOutputUnits);
  auto* unitsRow = new QHBoxLayout;
  units->addLayout(unitsRow);
  label = named(new QLabel(text("Easting (X):"), groupBoxOutputUnits), "label");
  comboBoxUnitsX = unitsCombo(groupBoxOutputUnits, "comboBoxUnitsX");
  label_2 = named(new QLabel(text("Northing (Y):"), groupBoxOutputUnits), "label_2");
  comboBoxUnitsY = unitsCombo(groupBoxOutputUnits, "comboBoxUnitsY");
  label_3 = named(new QLabel(text("Vertical (Z):"), groupBoxOutputUnits), "label_3");
  comboBoxUnitsZ = unitsCombo(groupBoxOutputUnits, "comboBoxUnitsZ");
  // The casts give the initializer list one element type, since labels and combo boxes differ; the
  // list order is the left-to-right order of the row.
  for (QWidget* widget : {static_cast<QWidget*>(label), static_cast<QWidget*>(comboBoxUnitsX),
                          static_cast<QWidget*>(label_2), static_cast<QWidget*>(comboBoxUnitsY),
                          static_cast<QWidget*>(label_3), static_cast<QWidget*>(comboBoxUnitsZ)})
    unitsRow->addWidget(widget);
  checkBox_offset_to_origin = named(
      new QCheckBox(text("Translate coodinates to a local origin (so values can be stored in 32 bit floats)"),
                    groupBoxOutputUnits),
      "checkBox_offset_to_origin");
  // Stays disabled until the caller presets it, as askSaveOptions does through presetBox.
  checkBox_offset_to_origin->setEnabled(false);
  units->addWidget(checkBox_offset_to_origin);
  groupBoxOffset = named(new QGroupBox(text("Local origin center (meters):"), groupBoxOutputUnits), "groupBoxOffset");
  // The constructor's toggled connection enables this group once translating is checked;
  // askSaveOptions may also set its state directly.
  groupBoxOffset->setEnabled(false);
  // Creates lineEditOffsetX/Y/Z inside the group, which accept and getSaveOptions read.
  setupOffsetFields(groupBoxOffset);
  units->addWidget(groupBoxOffset);
  checkBox_write_offset = named(
      new QCheckBox(text("Write offset comment in file header (for file types which support comments)"),
                    groupBoxOutputUnits),
      "checkBox_write_offset");
  checkBox_write_offset->setEnabled(false);
  units->addWidget(checkBox_write_offset);
  layout->addWidget(groupBoxOutputUnits);

  groupBoxVertexData = named(new QGroupBox(text("Vertex data"), dialog), "groupBoxVertexData");
  auto* vertexData = new QVBoxLayout(groupBoxVertexData);
  checkBox_color = named(new QCheckBox(text("Color (RGB)"), groupBoxVertexData), "checkBox_color");
  checkBox_normals = named(new QCheckBox(text("Normals"), groupBoxVertexData), "checkBox_normals");
  checkBox_texture_coords =
      named(new QCheckBox(text("Texture coordinates"), groupBoxVertexData), "checkBox_texture_coords");
  // Disabled until setVertexDataAvailable or a caller's preset says the data exists.
  for (QCheckBox* box : {checkBox_color, checkBox_normals, checkBox_texture_coords}) {
    box->setEnabled(false);
    vertexData->addWidget(box);
  }
  layout->addWidget(groupBoxVertexData);

  groupBoxFormat = named(new QGroupBox(text("Format"), dialog), "groupBoxFormat");
  auto* format = new QGridLayout(groupBoxFormat);
  checkBox_use_binary_format =
      named(new QCheckBox(text("Use binary format"), groupBoxFormat), "checkBox_use_binary_format");
  checkBox_use_binary_format->setEnabled(false);
  checkBoxHaveHeader = named(new QCheckBox(text("Has Header row"), groupBoxFormat), "checkBoxHaveHeader");
  checkBoxHaveHeader->setEnabled(false);
  label_4 = named(new QLabel(text("Column Separator:"), groupBoxFormat), "label_4");
  comboBoxColumnSeparator = named(new QComboBox(groupBoxFormat), "comboBoxColumnSeparator");
  // The order Comma, Space, Tab is the index mapping that setSeparator and getSaveOptions both
  // rely on.
  comboBoxColumnSeparator->addItems({text("Comma"), text("Space"), text("Tab character")});
  comboBoxColumnSeparator->setEnabled(false);
  checkBox_tile_output = named(new QCheckBox(text("Tile output"), groupBoxFormat), "checkBox_tile_output");
  checkBox_tile_output->setEnabled(false);
  // The check boxes span both grid columns; only row 2 splits into the label and its combo.
  format->addWidget(checkBox_use_binary_format, 0, 0, 1, 2);
  format->addWidget(checkBoxHaveHeader, 1, 0, 1, 2);
  format->addWidget(label_4, 2, 0);
  format->addWidget(comboBoxColumnSeparator, 2, 1);
  format->addWidget(checkBox_tile_output, 3, 0, 1, 2);
  layout->addWidget(groupBoxFormat);

  groupBoxTileGroup = named(new QGroupBox(text("Tile options:"), dialog), "groupBoxTileGroup");
  auto* tile = new QHBoxLayout(groupBoxTileGroup);
  labelTileSize = named(new QLabel(text("Tile size:"), groupBoxTileGroup), "labelTileSize");
  lineEditTileSize = named(new LineEditDouble(groupBoxTileGroup, 1000), "lineEditTileSize");
  tile->addWidget(labelTileSize);
  tile->addWidget(lineEditTileSize);
  layout->addWidget(groupBoxTileGroup);

  buttonBox = makeOkCancelButtons(dialog);
  layout->addWidget(buttonBox);
}

// setupUi must run first because the connections below need the widgets it creates.
SaveOptionsDialog::SaveOptionsDialog(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  // Hidden until tiling is checked; the toggled(bool) value goes straight into setVisible, so the
  // group follows the box both ways.
  groupBoxTileGroup->hide();
  // Any later setChecked, including a caller's preset, fires toggled and so also changes the
  // offset group.
  connect(checkBox_offset_to_origin, &QCheckBox::toggled, groupBoxOffset, &QWidget::setEnabled);
  connect(checkBox_tile_output, &QCheckBox::toggled, groupBoxTileGroup, &QWidget::setVisible);
  lineEditTileSize->setText(QStringLiteral("1000"));
}

void SaveOptionsDialog::update() { lineEditTileSize->setText(QStringLiteral("1000")); }

void SaveOptionsDialog::accept() {
  // The local origin is used only when translating, the tile size only when tiling.
  std::vector<NumberField> fields;
  // Example: with translating off and tiling on, only the tile size is checked, so a bad offset
  // text cannot block OK.
  if (checkBox_offset_to_origin->isChecked()) fields = offsetNumberFields(groupBoxOffset->title());
  if (checkBox_tile_output->isChecked())
    fields.push_back({lineEditTileSize, fieldNameOf(labelTileSize), NumberLimit::above(0)});
  // A true result means a field was refused; returning here keeps the dialog open.
  if (refuseBadNumberField(windowTitle(), fields)) return;
  QDialog::accept();
}

void SaveOptionsDialog::setVertexDataAvailable(bool color, bool normals, bool texCoords) {
  const std::pair<QCheckBox*, bool> boxes[] = {
      {checkBox_color, color}, {checkBox_normals, normals}, {checkBox_texture_coords, texCoords}};
  for (const auto& [box, available] : boxes) {
    box->setEnabled(available);
    box->setChecked(available);
  }
}

void SaveOptionsDialog::setSeparator(char separator) {
  // Example: '\t' selects index 2, and getSaveOptions maps 2 back to '\t', so a preset
  // round-trips; ';' falls to index 0 and comes back as ','.
  comboBoxColumnSeparator->setCurrentIndex(separator == ' ' ? 1 : separator == '\t' ? 2 : 0);
}

void SaveOptionsDialog::setOffset(const Eigen::Vector3d& offset) { showOffset(offset); }

SaveOptions SaveOptionsDialog::getSaveOptions() const {
  SaveOptions options;
  options.color = checkBox_color->isChecked();
  options.normals = checkBox_normals->isChecked();
  options.texCoords = checkBox_texture_coords->isChecked();
  // The combo index is stored as the unit code as it stands (0 meters, 1 feet).
  options.unitsX = comboBoxUnitsX->currentIndex();
  options.unitsY = comboBoxUnitsY->currentIndex();
  options.unitsZ = comboBoxUnitsZ->currentIndex();
  options.offsetToOrigin = checkBox_offset_to_origin->isChecked();
  // Runs after the unit fields are filled, since the conversion is given these options; for
  // example, 304.8 m with feet on X gives 1000. The offset is read even when translating is off.
  options.offset = toOutputUnits(
      Eigen::Vector3d(lineEditOffsetX->getValue(), lineEditOffsetY->getValue(), lineEditOffsetZ->getValue()), options);
  options.writeOffsetComment = checkBox_write_offset->isChecked();
  options.tileOutput = checkBox_tile_output->isChecked();
  options.binary = checkBox_use_binary_format->isChecked();
  options.header = checkBoxHaveHeader->isChecked();
  const int separator = comboBoxColumnSeparator->currentIndex();
  // The inverse of setSeparator's mapping; any index other than 1 or 2 gives ','.
  options.separator = separator == 1 ? ' ' : separator == 2 ? '\t' : ',';
  options.tileSize = lineEditTileSize->getValue();
  return options;
}

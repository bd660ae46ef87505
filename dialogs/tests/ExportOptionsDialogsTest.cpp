/*
 * Checks the save options and camera pose export dialogs by reading their option structs straight
 * from widget state, without running them. SaveOptionsDialog starts with most controls disabled
 * and the tile group hidden. The tests then walk through the offset's unit conversion, the
 * separator choices, the tile size, the enabling of the offset group and which vertex data is
 * offered. ExportCameraPosesDialog shows the given global offset in a group that is enabled only
 * by its check box. It maps its combo entries to axis index triples, a unit factor and angle
 * settings.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <array>

#include "dialogs/ExportCameraPosesDialog.h"
#include "dialogs/SaveOptionsDialog.h"

TEST(SaveOptionsDialog, AFreshDialogGivesTheStartOptions) {
  SaveOptionsDialog dialog(nullptr);
  // getSaveOptions reads the current widgets, so an untouched dialog gives the starting values.
  const SaveOptions options = dialog.getSaveOptions();
  EXPECT_FALSE(options.color);
  EXPECT_FALSE(options.normals);
  EXPECT_FALSE(options.texCoords);
  EXPECT_FALSE(options.offsetToOrigin);
  EXPECT_FALSE(options.writeOffsetComment);
  EXPECT_FALSE(options.tileOutput);
  EXPECT_FALSE(options.binary);
  EXPECT_FALSE(options.header);
  EXPECT_EQ(options.separator, ',');
  EXPECT_EQ(options.unitsX, SaveOptions::Meters);
  EXPECT_EQ(options.unitsY, SaveOptions::Meters);
  EXPECT_EQ(options.unitsZ, SaveOptions::Meters);
  EXPECT_EQ(options.offset, Eigen::Vector3d::Zero());
  EXPECT_EQ(options.tileSize, 1000);
  // Almost everything starts disabled; the tile group hidden.
  for (QWidget* widget : std::initializer_list<QWidget*>{
           dialog.checkBox_offset_to_origin, dialog.groupBoxOffset, dialog.checkBox_write_offset, dialog.checkBox_color,
           dialog.checkBox_normals, dialog.checkBox_texture_coords, dialog.checkBox_use_binary_format,
           dialog.checkBoxHaveHeader, dialog.comboBoxColumnSeparator, dialog.checkBox_tile_output})
    EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
  // The tile group is hidden, not merely disabled like the widgets above.
  EXPECT_TRUE(dialog.groupBoxTileGroup->isHidden());
  EXPECT_EQ(dialog.objectName(), "SaveOptionsDialog");
  EXPECT_EQ(dialog.windowTitle(), "Save Options");
}

TEST(SaveOptionsDialog, UnitsSeparatorsTilesAndTheOffsetGroup) {
  SaveOptionsDialog dialog(nullptr);
  // 3048 m with X in feet: 10000 feet; Y and Z stay metres.
  dialog.setOffset(Eigen::Vector3d(3048, 3048, 12.5));
  dialog.comboBoxUnitsX->setCurrentIndex(1);
  SaveOptions options = dialog.getSaveOptions();
  // Compared within a tolerance because the conversion divides.
  EXPECT_NEAR(options.offset.x(), 10000, 1e-9);
  EXPECT_EQ(options.offset.y(), 3048);
  EXPECT_EQ(options.offset.z(), 12.5);
  EXPECT_EQ(options.unitsX, SaveOptions::Feet);

  dialog.comboBoxColumnSeparator->setCurrentText("Tab character");
  EXPECT_EQ(dialog.getSaveOptions().separator, '\t');
  // ' ' selects "Space". ';' has no entry and falls back to "Comma", which getSaveOptions then
  // reports as ','.
  dialog.setSeparator(' ');
  EXPECT_EQ(dialog.comboBoxColumnSeparator->currentText(), "Space");
  dialog.setSeparator(';');
  EXPECT_EQ(dialog.comboBoxColumnSeparator->currentText(), "Comma");
  EXPECT_EQ(dialog.getSaveOptions().separator, ',');

  // The tile box starts disabled, so it is enabled by hand before being checked to show the tile
  // group.
  dialog.checkBox_tile_output->setEnabled(true);
  dialog.checkBox_tile_output->setChecked(true);
  EXPECT_FALSE(dialog.groupBoxTileGroup->isHidden());
  EXPECT_EQ(dialog.lineEditTileSize->text(), "1000");
  dialog.lineEditTileSize->setText("250");
  // The typed 250 is read at once. The dialog's update() then puts the text back to 1000, while
  // tile output stays on.
  EXPECT_EQ(dialog.getSaveOptions().tileSize, 250);
  dialog.update();
  EXPECT_EQ(dialog.lineEditTileSize->text(), "1000");
  EXPECT_TRUE(dialog.getSaveOptions().tileOutput);

  dialog.checkBox_offset_to_origin->setEnabled(true);
  // The offset group's enabled state follows the check box. Unchecking keeps the typed values, so
  // Y still reads 3048.
  dialog.checkBox_offset_to_origin->setChecked(true);
  EXPECT_TRUE(dialog.groupBoxOffset->isEnabled());
  dialog.checkBox_offset_to_origin->setChecked(false);
  EXPECT_FALSE(dialog.groupBoxOffset->isEnabled());
  EXPECT_EQ(dialog.lineEditOffsetY->getValue(), 3048);  // kept

  // The three flags enable and check colour and texture coordinates, and leave normals disabled
  // and unchecked; getSaveOptions reports the same.
  dialog.setVertexDataAvailable(true, false, true);
  EXPECT_TRUE(dialog.checkBox_color->isEnabled() && dialog.checkBox_color->isChecked());
  EXPECT_FALSE(dialog.checkBox_normals->isEnabled() || dialog.checkBox_normals->isChecked());
  options = dialog.getSaveOptions();
  EXPECT_TRUE(options.color);
  EXPECT_FALSE(options.normals);
  EXPECT_TRUE(options.texCoords);
}

TEST(ExportCameraPosesDialog, TheGlobalOffsetShowsInADisabledGroupUntilTheBoxIsChecked) {
  // The offset passed to the constructor fills the three fields.
  ExportCameraPosesDialog dialog(nullptr, Eigen::Vector3d(500000, 6000000, 0));
  EXPECT_EQ(dialog.lineEditOffsetX->getValue(), 500000);
  EXPECT_EQ(dialog.lineEditOffsetY->getValue(), 6000000);
  EXPECT_EQ(dialog.lineEditOffsetZ->getValue(), 0);
  EXPECT_FALSE(dialog.groupBoxOffset->isEnabled());
  dialog.checkBoxOffsetToOrigin->setChecked(true);
  EXPECT_TRUE(dialog.groupBoxOffset->isEnabled());
  EXPECT_EQ(dialog.objectName(), "ExportCameraPosesDialog");
  EXPECT_EQ(dialog.windowTitle(), "Export Camera Poses");
  // The label holds an en dash, built from UTF-8 so the text compares equal.
  EXPECT_EQ(dialog.checkBoxHaveYawPitchRoll->text(), QString::fromUtf8("Tait\u2013Bryan angles - Yaw, pitch, roll"));
}

TEST(ExportCameraPosesDialog, EntriesGiveTheirAxesUnitsAndNothingChecked) {
  ExportCameraPosesDialog dialog(nullptr, Eigen::Vector3d::Zero());
  CameraPoseExportOptions options = dialog.getOptions();
  EXPECT_FALSE(options.rotationMatrix);
  EXPECT_FALSE(options.eulerAngles);
  EXPECT_FALSE(options.yawPitchRoll);
  EXPECT_FALSE(options.offsetToOrigin);
  // Meters is the starting output unit, with factor 1.
  EXPECT_EQ(options.getUnitFactor(), 1.0);

  const struct {
    const char* entry;
    std::array<int, 3> axes;
  } euler[] = {{"z, x', z''", {2, 0, 2}}, {"x, y', x''", {0, 1, 0}}, {"y, z', y''", {1, 2, 1}},
               {"z, y', z''", {2, 1, 2}}, {"x, z', x''", {0, 2, 0}}, {"y, x', y''", {1, 0, 1}}};
  ASSERT_EQ(dialog.comboBoxEulerAngleType->count(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(euler[i].entry);
    EXPECT_EQ(dialog.comboBoxEulerAngleType->itemText(i), euler[i].entry);
    dialog.comboBoxEulerAngleType->setCurrentIndex(i);
    EXPECT_EQ(dialog.getOptions().getEulerAxes(), euler[i].axes);
  }
  dialog.comboBoxYawPitchRollType->setCurrentText("z, y', x''");
  // For yaw, pitch and roll, the same mapping applies: "z, y', x''" gives {2, 1, 0}.
  EXPECT_EQ(dialog.getOptions().getYawPitchRollAxes(), (std::array<int, 3>{2, 1, 0}));
  dialog.comboBoxYawPitchRollType->setCurrentText("x, y', z''");
  EXPECT_EQ(dialog.getOptions().getYawPitchRollAxes(), (std::array<int, 3>{0, 1, 2}));

  dialog.comboBoxOutputUnits->setCurrentText("Feet");
  // The feet factor is 1 / 0.3048, compared exactly.
  EXPECT_EQ(dialog.getOptions().getUnitFactor(), 3.280839895013123);
  dialog.comboBoxOutputUnits->setCurrentText("Meters");
  EXPECT_EQ(dialog.getOptions().getUnitFactor(), 1.0);

  dialog.checkBoxHaveRotationMatrix->setChecked(true);
  dialog.checkBoxHaveYawPitchRoll->setChecked(true);
  dialog.comboBoxAngleUnits->setCurrentText("Radians");
  dialog.comboBoxCameraOrientationType->setCurrentIndex(1);
  options = dialog.getOptions();
  EXPECT_TRUE(options.rotationMatrix);
  EXPECT_TRUE(options.yawPitchRoll);
  // "Radians" is reported as angleUnits 1, and the second orientation type as 1.
  EXPECT_EQ(options.angleUnits, 1);
  EXPECT_EQ(options.cameraOrientationType, 1);
}

#pragma once
// The options of one export of a geometry layer to a file: vertex data,
// binary or text, header row and column separator, output unit per axis, a
// local origin with its header comment, and tiling. It starts with almost
// every control disabled; the export of each file format enables and
// presets what applies to it, runs the dialog and, on OK, hands
// getSaveOptions to the format's writer. OK refuses a local origin that is
// no number while translating to it, and a tile size that is no number above
// 0 while tiling: the field is named in a warning and gets the focus.

#include "core/SaveOptions.h"
#include "core/widgets/LineEditDouble.h"
#include "dialogs/FormParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>

#include <Eigen/Core>

class Ui_SaveOptionsDialog : public OffsetFields {
 public:
  QGroupBox* groupBoxOutputUnits = nullptr;
  QLabel* label = nullptr;
  QComboBox* comboBoxUnitsX = nullptr;
  QLabel* label_2 = nullptr;
  QComboBox* comboBoxUnitsY = nullptr;
  QLabel* label_3 = nullptr;
  QComboBox* comboBoxUnitsZ = nullptr;
  QCheckBox* checkBox_offset_to_origin = nullptr;
  QGroupBox* groupBoxOffset = nullptr;
  QCheckBox* checkBox_write_offset = nullptr;
  QGroupBox* groupBoxVertexData = nullptr;
  QCheckBox* checkBox_color = nullptr;
  QCheckBox* checkBox_normals = nullptr;
  QCheckBox* checkBox_texture_coords = nullptr;
  QGroupBox* groupBoxFormat = nullptr;
  QCheckBox* checkBox_use_binary_format = nullptr;
  QCheckBox* checkBoxHaveHeader = nullptr;
  QLabel* label_4 = nullptr;
  QComboBox* comboBoxColumnSeparator = nullptr;
  QCheckBox* checkBox_tile_output = nullptr;
  QGroupBox* groupBoxTileGroup = nullptr;
  QLabel* labelTileSize = nullptr;
  LineEditDouble* lineEditTileSize = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
};

class SaveOptionsDialog : public QDialog, public Ui_SaveOptionsDialog {
  Q_OBJECT

 public:
  explicit SaveOptionsDialog(QWidget* parent);

  // Enables each vertex-data box exactly when its flag is set and checks it
  // by the same flag.
  void setVertexDataAvailable(bool color, bool normals, bool texCoords);
  // ',' Comma, ' ' Space, '\t' Tab character; any other character Comma.
  void setSeparator(char separator);
  // Shows the local origin (metres).
  void setOffset(const Eigen::Vector3d& offset);

  // The options as the form shows them, enabled or not; the offset in the
  // output unit of its axis (metres divided by 0.3048 for feet).
  SaveOptions getSaveOptions() const;

 public slots:
  // Puts the tile size back to 1000.
  void update();
  // Closes with Accepted unless a field in use is refused (see above).
  void accept() override;
};

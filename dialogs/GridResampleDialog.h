#pragma once
// The cell size of a height grid resampled from a point cloud and the name of
// the output layer. The dialog shows the values of its request (the batch's
// grid step presets it from the batch's options and a free layer name) or,
// without one, "1" and "GridPointCloud"; the caller checks the answers and
// writes them where they belong. For a batch without a coordinate frame the
// texts say "scene units" instead of metres. OK refuses a cell size that is no number
// above 0 (a warning names the field; the dialog stays open).

#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

class GridResampleRequest;

class Ui_GridResampleDialog {
 public:
  QGroupBox* groupBox = nullptr;
  QLabel* label = nullptr;
  QLabel* labelCellSize = nullptr;
  QLineEdit* lineEditCellSize = nullptr;
  QLabel* label_2 = nullptr;
  QLineEdit* lineEditLayerName = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
};

class GridResampleDialog : public QDialog, public Ui_GridResampleDialog {
  Q_OBJECT

 public:
  // `preset` (may be null) must outlive the dialog.
  explicit GridResampleDialog(QWidget* parent, const GridResampleRequest* preset = nullptr);

  // The cell size as typed, read with a dot as decimal separator; 0 when it
  // is not a number.
  double getCellSize() const;
  QString getOutputName() const;

 public slots:
  // Shows the preset again (or "1" and "GridPointCloud").
  void update();
  void accept() override;
  void resetValues();

 private:
  const GridResampleRequest* preset_ = nullptr;
};

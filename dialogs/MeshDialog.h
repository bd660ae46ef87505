#pragma once
// The two radii of the smooth mesh step and the name of its output layer. The
// dialog shows the values of its request (the batch's mesh step presets it
// from the batch's options and a free layer name) or, without one, "3", "10"
// and "FinalMesh"; for a batch without a coordinate frame the radii are in
// "scene units" instead of metres. The step itself decides whether changed
// radii make its later results stale and asks before removing them. OK
// refuses a smoothing
// radius that is no number of at least 0 and an edge radius that is no number
// above 0 (a warning names the field; the dialog stays open).

#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

class MeshRequest;

class Ui_MeshDialog {
 public:
  QGroupBox* groupBox = nullptr;
  QLabel* labelSmoothingRadius = nullptr;
  QLineEdit* lineEditSmoothingRadius = nullptr;
  QLabel* labelEdgeTriangleRadius = nullptr;
  QLineEdit* lineEditEdgeTriangleRadius = nullptr;
  QLabel* label = nullptr;
  QLineEdit* lineEditLayerName = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

  void setupUi(QDialog* dialog);
};

class MeshDialog : public QDialog, public Ui_MeshDialog {
  Q_OBJECT

 public:
  // `preset` (may be null) must outlive the dialog.
  explicit MeshDialog(QWidget* parent, const MeshRequest* preset = nullptr);

  // The radii as typed, read with a dot as decimal separator; 0 when not a
  // number.
  double getSmoothingRadius() const;
  double getEdgeTriangleRadius() const;
  QString getOutputName() const;

 public slots:
  void update();
  void accept() override;
  void resetValues();

 private:
  const MeshRequest* preset_ = nullptr;
};

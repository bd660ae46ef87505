#pragma once
// The flight calculator: from the image size in pixels and the focal length
// (35 mm equivalent), relates the height above ground to the ground
// resolution and the coverage of one photo, turns the wanted overlaps into
// photo spacings and, from the ground speed, gives the time between photos,
// the image motion and the minimum shutter. Image sizes are saved to and
// loaded from image templates ("ImageTemplates" under the user's data
// location):
//
//   image:
//     width: 7360
//     height: 4912
//
// Fields are read with QString::toDouble. A field counts as given when it
// holds a number within its least value (image size, focal length, height,
// resolution and speed above 0; overlaps at least 0); a field not given
// stops a computation and leaves the shown values. "Ok" and "Save" refuse a
// field that holds text but no such number ("Save" also an empty image
// size): the field is named in a warning, gets the focus, the dialog stays
// open and no template is written.

#include "core/BPath.h"
#include "core/widgets/NumberFields.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class Ui_CalculatorDialog {
 public:
  QGroupBox* groupBoxImageSize = nullptr;
  QLabel* labelImageWidth = nullptr;
  QLineEdit* lineEditImageWidth = nullptr;
  QPushButton* pushButtonLoad = nullptr;
  QLabel* labelImageHeight = nullptr;
  QLineEdit* lineEditImageHeight = nullptr;
  QPushButton* pushButtonSave = nullptr;
  QGroupBox* groupBoxCamera = nullptr;
  QLabel* labelFocalLength = nullptr;
  QLineEdit* lineEditFocalLength = nullptr;
  QLabel* label35mm = nullptr;
  QLabel* labelHeightAboveGroundLevel = nullptr;
  QLineEdit* lineEditHeightAboveGroundLevel = nullptr;
  QLabel* labelOptional1 = nullptr;
  QGroupBox* groupBoxGround = nullptr;
  QLabel* labelGroundRes = nullptr;
  QLineEdit* lineEditGroundRes = nullptr;
  QLabel* labelOptional2 = nullptr;
  QLabel* labelGroundCoverage = nullptr;
  QLabel* labelGroundCoverageValue = nullptr;
  QGroupBox* groupBoxOverlap = nullptr;
  QLabel* labelVerticalDirection = nullptr;
  QLineEdit* lineEditVerticalPercentage = nullptr;
  QLabel* labelPercent1 = nullptr;
  QLabel* labelVerticalSpacing = nullptr;
  QLabel* label = nullptr;
  QLineEdit* lineEditHorizontalPercentage = nullptr;
  QLabel* label_2 = nullptr;
  QLabel* labelHorizontalSpacing = nullptr;
  QGroupBox* groupBoxFlight = nullptr;
  QLabel* labelFlightDirection = nullptr;
  QComboBox* comboBoxFlightDirection = nullptr;
  QLabel* labelSpeedLabel = nullptr;
  QLineEdit* lineEditSpeed = nullptr;
  QLabel* labelTimeBetweenPhotosLabel = nullptr;
  QLabel* labelTimeBetweenPhotos = nullptr;
  QLabel* labelPixelsPerSecondLabel = nullptr;
  QLabel* labelPixelsPerSecond = nullptr;
  QLabel* labelMinimumShutterLabel = nullptr;
  QLabel* labelMinumShutter = nullptr;
  QWidget* widget = nullptr;
  QPushButton* pushButtonOk = nullptr;

  void setupUi(QDialog* dialog);
};

class CalculatorDialog : public QDialog, public Ui_CalculatorDialog {
  Q_OBJECT

 public:
  explicit CalculatorDialog(QWidget* parent);
  ~CalculatorDialog() override;

  // Writes the template (replacing the file); false when it cannot be written.
  static bool writeImageTemplate(const BPath& path, int width, int height);
  // Reads a template: keys in any case; values by their leading decimal
  // integer. True when both width and height were found; a width or height
  // found alone is still stored. False (logged) for a file that does not
  // parse.
  static bool readImageTemplate(const BPath& path, int& width, int& height);
  // Asks for a template in the templates folder (made when missing) with the
  // dialog "Open image template file" and reads it. False when cancelled or
  // as readImageTemplate.
  static bool askImageTemplate(int& width, int& height);

 public slots:
  void updateResolution();
  void updateElevation();
  void updateOverlap();
  void updateFlight();
  void finished();
  bool loadImageTemplate();
  bool saveImageTemplate();

 private:
  // The editable number fields in form order, with their names and least values.
  std::vector<NumberField> numberFields() const;
  bool given(const QLineEdit* field) const;
};

// "ImageTemplates" under the user's data location (not created).
BPath getImageTemplatesFolder();

/*
 * A flight-planning calculator. From image size, a 35mm-equivalent focal length and either the
 * height above ground or the ground resolution, it derives the other of those two and the ground
 * coverage. From there it gives photo spacing for the desired overlaps and, for a speed, the time
 * between photos, pixels per second and shortest shutter. Finishing an edit in a field starts a
 * chain: updateResolution or updateElevation, then updateOverlap, then updateFlight. Each step
 * returns early unless the numbers it needs pass given(). Ok closes the dialog only when every
 * non-empty field passes its limit, and image width and height can be saved to and loaded from
 * small YAML templates in the ImageTemplates folder.
 */
#include "dialogs/CalculatorDialog.h"

#include <yaml-cpp/yaml.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cstdlib>

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/PromptService.h"
#include "core/SortedYamlMap.h"
#include "core/StringConversions.h"
#include "core/widgets/ChildConnections.h"
#include "dialogs/FormParts.h"

namespace {

// The same filter is used for the open and the save prompt, so templates are read and written as
// .yml files.
const QString kTemplateFilter = QStringLiteral("Yaml file (*.yml)");

// A computed number as shown: general format, six significant digits.
QString shown(double value) { return QString::number(value, 'g', 6); }

double valueOf(const QLineEdit* field) { return field->text().toDouble(); }

// Lower-cased text of a scalar; nothing for a key that is no single value.
std::optional<std::string> lowerScalar(const YAML::Node& node) {
  if (!node.IsScalar()) return std::nullopt;
  return QString::fromStdString(node.Scalar()).toLower().toStdString();
}

}  // namespace

void Ui_CalculatorDialog::setupUi(QDialog* dialog) {
  auto text = [](const char* source) { return QCoreApplication::translate("CalculatorDialog", source); };
  dialog->setObjectName(QStringLiteral("CalculatorDialog"));
  dialog->resize(359, 546);
  dialog->setWindowTitle(text("Calculator"));
  auto* layout = new QGridLayout(dialog);
  auto group = [&](const char* name, const char* title, int row) {
    auto* box = named(new QGroupBox(text(title), dialog), name);
    layout->addWidget(box, row, 0);
    return box;
  };
  auto makeLabel = [&](QWidget* parent, const char* name, const char* source) {
    return named(new QLabel(text(source), parent), name);
  };
  // Fields start empty unless a start text is passed; only the two overlap percentages get one (80
  // and 50).
  auto edit = [&](QWidget* parent, const char* name, const char* start = "") {
    return named(new QLineEdit(QString::fromUtf8(start), parent), name);
  };

  groupBoxImageSize = group("groupBoxImageSize", "Image size (pixels)", 0);
  auto* size = new QGridLayout(groupBoxImageSize);
  labelImageWidth = makeLabel(groupBoxImageSize, "labelImageWidth", "Width:");
  lineEditImageWidth = edit(groupBoxImageSize, "lineEditImageWidth");
  pushButtonLoad = named(new QPushButton(text("Load"), groupBoxImageSize), "pushButtonLoad");
  labelImageHeight = makeLabel(groupBoxImageSize, "labelImageHeight", "Height:");
  lineEditImageHeight = edit(groupBoxImageSize, "lineEditImageHeight");
  pushButtonSave = named(new QPushButton(text("Save"), groupBoxImageSize), "pushButtonSave");
  size->addWidget(labelImageWidth, 0, 0);
  size->addWidget(lineEditImageWidth, 0, 1);
  size->addWidget(pushButtonLoad, 0, 2);
  size->addWidget(labelImageHeight, 1, 0);
  size->addWidget(lineEditImageHeight, 1, 1);
  size->addWidget(pushButtonSave, 1, 2);

  groupBoxCamera = group("groupBoxCamera", "Camera", 1);
  auto* camera = new QGridLayout(groupBoxCamera);
  labelFocalLength = makeLabel(groupBoxCamera, "labelFocalLength", "Focal length (mm):");
  lineEditFocalLength = edit(groupBoxCamera, "lineEditFocalLength");
  label35mm = makeLabel(groupBoxCamera, "label35mm", "(35mm equivilant)");
  labelHeightAboveGroundLevel =
      makeLabel(groupBoxCamera, "labelHeightAboveGroundLevel", "Height above ground level (meters):");
  lineEditHeightAboveGroundLevel = edit(groupBoxCamera, "lineEditHeightAboveGroundLevel");
  labelOptional1 = makeLabel(groupBoxCamera, "labelOptional1", "(Optional)");
  camera->addWidget(labelFocalLength, 0, 0);
  camera->addWidget(lineEditFocalLength, 0, 1);
  camera->addWidget(label35mm, 0, 2);
  camera->addWidget(labelHeightAboveGroundLevel, 1, 0);
  camera->addWidget(lineEditHeightAboveGroundLevel, 1, 1);
  camera->addWidget(labelOptional1, 1, 2);

  groupBoxGround = group("groupBoxGround", "Ground", 2);
  auto* ground = new QGridLayout(groupBoxGround);
  labelGroundRes = makeLabel(groupBoxGround, "labelGroundRes", "Resolution (meters):");
  lineEditGroundRes = edit(groupBoxGround, "lineEditGroundRes");
  labelOptional2 = makeLabel(groupBoxGround, "labelOptional2", "(Optional)");
  labelGroundCoverage = makeLabel(groupBoxGround, "labelGroundCoverage", "Coverage (meters):");
  labelGroundCoverageValue = named(new QLabel(groupBoxGround), "labelGroundCoverageValue");
  ground->addWidget(labelGroundRes, 0, 0);
  ground->addWidget(lineEditGroundRes, 0, 1);
  ground->addWidget(labelOptional2, 0, 2);
  ground->addWidget(labelGroundCoverage, 1, 0);
  ground->addWidget(labelGroundCoverageValue, 1, 1, 1, 2);

  groupBoxOverlap = group("groupBoxOverlap", "Image overlap desired", 3);
  auto* overlap = new QGridLayout(groupBoxOverlap);
  labelVerticalDirection = makeLabel(groupBoxOverlap, "labelVerticalDirection", "Vertical direction:");
  lineEditVerticalPercentage = edit(groupBoxOverlap, "lineEditVerticalPercentage", "80");
  labelPercent1 = makeLabel(groupBoxOverlap, "labelPercent1", "%.  Photo spacing (meters):");
  // The computed-value labels show "?" until the chain of updates first fills them.
  labelVerticalSpacing = named(new QLabel(QStringLiteral("?"), groupBoxOverlap), "labelVerticalSpacing");
  this->label = makeLabel(groupBoxOverlap, "label", "Horizontal direction:");
  lineEditHorizontalPercentage = edit(groupBoxOverlap, "lineEditHorizontalPercentage", "50");
  label_2 = makeLabel(groupBoxOverlap, "label_2", "%.  Photo spacing (meters):");
  labelHorizontalSpacing = named(new QLabel(QStringLiteral("?"), groupBoxOverlap), "labelHorizontalSpacing");
  // Two rows of label, percentage field, unit text and computed spacing, placed by index so the
  // rows stay aligned.
  QWidget* overlapRows[2][4] = {
      {labelVerticalDirection, lineEditVerticalPercentage, labelPercent1, labelVerticalSpacing},
      {this->label, lineEditHorizontalPercentage, label_2, labelHorizontalSpacing}};
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 4; ++column) overlap->addWidget(overlapRows[row][column], row, column);

  // The groups sit at grid rows 0, 1, 2, 3 and 5; the stretch on row 6 takes any extra height so
  // the Ok row at 7 stays at the bottom.
  groupBoxFlight = group("groupBoxFlight", "Flight", 5);
  auto* flight = new QGridLayout(groupBoxFlight);
  labelFlightDirection = makeLabel(groupBoxFlight, "labelFlightDirection", "Flight direction (relative to image):");
  comboBoxFlightDirection = named(new QComboBox(groupBoxFlight), "comboBoxFlightDirection");
  comboBoxFlightDirection->addItems({text("Vertical"), text("Horizontal")});
  labelSpeedLabel = makeLabel(groupBoxFlight, "labelSpeedLabel", "Speed (km/h):");
  lineEditSpeed = edit(groupBoxFlight, "lineEditSpeed");
  labelTimeBetweenPhotosLabel =
      makeLabel(groupBoxFlight, "labelTimeBetweenPhotosLabel", "Time between photos (seconds):");
  labelTimeBetweenPhotos = named(new QLabel(QStringLiteral("?"), groupBoxFlight), "labelTimeBetweenPhotos");
  labelPixelsPerSecondLabel = makeLabel(groupBoxFlight, "labelPixelsPerSecondLabel", "Pixels per second:");
  labelPixelsPerSecond = named(new QLabel(QStringLiteral("?"), groupBoxFlight), "labelPixelsPerSecond");
  labelMinimumShutterLabel = makeLabel(groupBoxFlight, "labelMinimumShutterLabel", "Minimum Shutter (seconds):");
  labelMinumShutter = named(new QLabel(QStringLiteral("?"), groupBoxFlight), "labelMinumShutter");
  QWidget* flightRows[5][2] = {{labelFlightDirection, comboBoxFlightDirection},
                               {labelSpeedLabel, lineEditSpeed},
                               {labelTimeBetweenPhotosLabel, labelTimeBetweenPhotos},
                               {labelPixelsPerSecondLabel, labelPixelsPerSecond},
                               {labelMinimumShutterLabel, labelMinumShutter}};
  for (int row = 0; row < 5; ++row)
    for (int column = 0; column < 2; ++column) flight->addWidget(flightRows[row][column], row, column);

  layout->setRowStretch(6, 1);
  widget = named(new QWidget(dialog), "widget");
  auto* okRow = new QHBoxLayout(widget);
  okRow->addStretch(1);
  pushButtonOk = named(new QPushButton(text("Ok"), widget), "pushButtonOk");
  // With auto-default off, Ok is not made the default button, so Enter in a field only finishes
  // editing and runs that field's update instead of closing the dialog.
  pushButtonOk->setAutoDefault(false);
  okRow->addWidget(pushButtonOk);
  layout->addWidget(widget, 7, 0);
}

CalculatorDialog::CalculatorDialog(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  // Width, height, focal length and resolution feed updateElevation, which derives the height from
  // the resolution; only editing the height derives the resolution instead.
  for (QLineEdit* field : {lineEditImageWidth, lineEditImageHeight, lineEditFocalLength, lineEditGroundRes})
    connect(field, &QLineEdit::editingFinished, this, &CalculatorDialog::updateElevation);
  connect(lineEditHeightAboveGroundLevel, &QLineEdit::editingFinished, this, &CalculatorDialog::updateResolution);
  for (QLineEdit* field : {lineEditVerticalPercentage, lineEditHorizontalPercentage})
    connect(field, &QLineEdit::editingFinished, this, &CalculatorDialog::updateOverlap);
  connect(lineEditSpeed, &QLineEdit::editingFinished, this, &CalculatorDialog::updateFlight);
  connect(comboBoxFlightDirection, &QComboBox::currentIndexChanged, this, &CalculatorDialog::updateFlight);
  // Ok goes through finished, which validates the filled fields before accept.
  connect(pushButtonOk, &QPushButton::clicked, this, &CalculatorDialog::finished);
  connect(pushButtonLoad, &QPushButton::clicked, this, &CalculatorDialog::loadImageTemplate);
  connect(pushButtonSave, &QPushButton::clicked, this, &CalculatorDialog::saveImageTemplate);
}

CalculatorDialog::~CalculatorDialog() { disconnectFromChildren(*this); }

// Every field is read with a dot decimal to match valueOf; fields used as divisors must lie above
// 0, while the overlap percentages may be 0.
std::vector<NumberField> CalculatorDialog::numberFields() const {
  const auto field = [](QLineEdit* edit, const QLabel* label, NumberLimit limit) {
    return NumberField{edit, fieldNameOf(label), limit, NumberReading::Dot};
  };
  return {field(lineEditImageWidth, labelImageWidth, NumberLimit::above(0)),
          field(lineEditImageHeight, labelImageHeight, NumberLimit::above(0)),
          field(lineEditFocalLength, labelFocalLength, NumberLimit::above(0)),
          field(lineEditHeightAboveGroundLevel, labelHeightAboveGroundLevel, NumberLimit::above(0)),
          field(lineEditGroundRes, labelGroundRes, NumberLimit::above(0)),
          field(lineEditVerticalPercentage, labelVerticalDirection, NumberLimit::atLeast(0)),
          field(lineEditHorizontalPercentage, label, NumberLimit::atLeast(0)),
          field(lineEditSpeed, labelSpeedLabel, NumberLimit::above(0))};
}

// A number below its least value would show infinite or negative results.
bool CalculatorDialog::given(const QLineEdit* field) const {
  // A field not listed here counts as not given, so it never lets an update run.
  for (const NumberField& number : numberFields())
    if (number.edit == field) return readNumberField(number).has_value();
  return false;
}

// Derives resolution from height: ground width = height × 36 / focal, 36 mm being the width of the
// 35mm frame. At 100 m and 24 mm that gives 150 m; over 6000 px that is 0.025 m/px, and with 4000
// px height the coverage reads "150 x 100".
void CalculatorDialog::updateResolution() {
  if (!given(lineEditImageWidth) || !given(lineEditImageHeight) || !given(lineEditFocalLength) ||
      !given(lineEditHeightAboveGroundLevel))
    return;
  const double w = valueOf(lineEditImageWidth), h = valueOf(lineEditImageHeight);
  const double groundWidth = valueOf(lineEditHeightAboveGroundLevel) * 36 / valueOf(lineEditFocalLength);
  lineEditGroundRes->setText(shown(groundWidth / w));
  labelGroundCoverageValue->setText(QStringLiteral("%1 x %2").arg(shown(groundWidth), shown(groundWidth / w * h)));
  // Passes the new resolution on so that the spacing and flight values follow it.
  updateOverlap();
}

// The inverse of updateResolution: height = w × r × f / 36, so 6000 px at 0.025 m with 24 mm gives
// 100 m, and the coverage 6000 × 0.025 by 4000 × 0.025 reads "150 x 100".
void CalculatorDialog::updateElevation() {
  if (!given(lineEditImageWidth) || !given(lineEditImageHeight) || !given(lineEditGroundRes) ||
      !given(lineEditFocalLength))
    return;
  const double w = valueOf(lineEditImageWidth), h = valueOf(lineEditImageHeight);
  const double r = valueOf(lineEditGroundRes);
  lineEditHeightAboveGroundLevel->setText(shown(w * r * valueOf(lineEditFocalLength) / 36));
  labelGroundCoverageValue->setText(QStringLiteral("%1 x %2").arg(shown(w * r), shown(h * r)));
  updateOverlap();
}

void CalculatorDialog::updateOverlap() {
  if (!given(lineEditImageWidth) || !given(lineEditImageHeight) || !given(lineEditGroundRes)) return;
  const double w = valueOf(lineEditImageWidth), h = valueOf(lineEditImageHeight);
  const double r = valueOf(lineEditGroundRes);
  // Each percentage is optional on its own; a direction whose percentage is not given keeps its
  // previous text.
  if (given(lineEditVerticalPercentage))
    labelVerticalSpacing->setText(shown(h * r * (100 - valueOf(lineEditVerticalPercentage)) / 100));
  if (given(lineEditHorizontalPercentage))
    labelHorizontalSpacing->setText(shown(w * r * (100 - valueOf(lineEditHorizontalPercentage)) / 100));
  updateFlight();
}

void CalculatorDialog::updateFlight() {
  if (!given(lineEditSpeed)) return;
  // Dividing by 3.6 turns km/h into m/s: 36 km/h becomes 10 m/s.
  const double v = valueOf(lineEditSpeed) / 3.6;
  // Item 1 is "Horizontal" in the combo box; any other index uses the vertical spacing.
  const QLabel* spacing = comboBoxFlightDirection->currentIndex() == 1 ? labelHorizontalSpacing : labelVerticalSpacing;
  // The spacing is read back from the label, so it carries the six-digit rounding of shown(); a
  // label still showing "?" reads as 0.
  const double d = spacing->text().toDouble();
  const double r = valueOf(lineEditGroundRes);
  // With 20 m spacing at 10 m/s and 0.025 m/px this gives 2 s between photos, 400 pixels per
  // second and a shutter of "0.0025 (1/400)", the time the ground takes to move one pixel.
  labelTimeBetweenPhotos->setText(shown(d / v));
  labelPixelsPerSecond->setText(shown(v / r));
  labelMinumShutter->setText(QStringLiteral("%1 (1/%2)").arg(shown(r / v), shown(v / r)));
}

void CalculatorDialog::finished() {
  // Empty fields are optional.
  std::vector<NumberField> filled;
  for (const NumberField& field : numberFields())
    if (!field.edit->text().trimmed().isEmpty()) filled.push_back(field);
  // If any filled field is refused, the dialog stays open; empty fields are never checked.
  if (refuseBadNumberField(windowTitle(), filled)) return;
  accept();
}

bool CalculatorDialog::saveImageTemplate() {
  // A template holds whole pixels; an image size that is none is not written.
  if (refuseBadNumberField(windowTitle(),
                           {{lineEditImageWidth, fieldNameOf(labelImageWidth), NumberLimit::above(0),
                             NumberReading::WholeNumber},
                            {lineEditImageHeight, fieldNameOf(labelImageHeight), NumberLimit::above(0),
                             NumberReading::WholeNumber}}))
    return false;
  // The folder is created first so that the save prompt can start inside it.
  const BPath folder = getImageTemplatesFolder();
  ensureDirectoryExists(folder);
  SaveFileRequest request;
  request.caption = QStringLiteral("Save image template file");
  request.startPath = pathToQString(folder);
  request.filters = QStringList{kTemplateFilter};
  const std::optional<SaveFileAnswer> chosen = promptService().askSaveFileName(request);
  // A cancelled prompt writes nothing and reports false.
  if (!chosen) return false;
  // Both texts were just checked as whole numbers above 0, so toInt reads them as entered.
  return writeImageTemplate(qStringToPath(chosen->path), lineEditImageWidth->text().trimmed().toInt(),
                            lineEditImageHeight->text().trimmed().toInt());
}

// Fills width and height only through readImageTemplate. loadImageTemplate passes locals, so a
// failed or cancelled read leaves the form untouched.
bool CalculatorDialog::askImageTemplate(int& width, int& height) {
  const BPath folder = getImageTemplatesFolder();
  ensureDirectoryExists(folder);
  PromptService::OpenFileRequest request;
  request.caption = QStringLiteral("Open image template file");
  request.startPath = pathToQString(folder);
  request.filters = QStringList{kTemplateFilter};
  const std::optional<QString> chosen = promptService().askOpenFileName(request);
  if (!chosen) return false;
  return readImageTemplate(qStringToPath(*chosen), width, height);
}

bool CalculatorDialog::loadImageTemplate() {
  int width = 0, height = 0;
  if (!askImageTemplate(width, height)) return false;
  lineEditImageWidth->setText(QString::number(width));
  lineEditImageHeight->setText(QString::number(height));
  // Recomputes from the loaded size, which derives the height above ground if resolution and focal
  // length are given.
  updateElevation();
  return true;
}

bool CalculatorDialog::writeImageTemplate(const BPath& path, int width, int height) {
  // For 6000 × 4000 this writes an "image" section holding "width: 6000" and "height: 4000" on
  // indented lines, the shape readImageTemplate reads back.
  const std::string text = "image:\n  width: " + std::to_string(width) + "\n  height: " + std::to_string(height) + "\n";
  return writeTextFileLogged(path, text);
}

bool CalculatorDialog::readImageTemplate(const BPath& path, int& width, int& height) {
  ByteBuffer bytes;
  if (!readFileBytes(path.string(), bytes)) return false;
  bool haveWidth = false, haveHeight = false;
  // Each top-level key is a section holding a map of entries. A key that is not a single value
  // ends the read with false, and entries of sections other than "image" are logged and skipped.
  try {
    const YAML::Node document = YAML::Load(std::string(bytes.begin(), bytes.end()));
    for (const YamlMapEntry& section : sortedYamlMapEntries(document)) {
      const std::optional<std::string> sectionName = lowerScalar(section.key);
      if (!sectionName) return false;
      for (const YamlMapEntry& entry : sortedYamlMapEntries(section.value)) {
        const std::optional<std::string> key = lowerScalar(entry.key);
        if (!key) return false;
        if (*sectionName != "image") {
          LOG_WARN("Unexpected key '" << *key << "' found when parsing '" << quotedPathForLog(path) << "', ignored");
          continue;
        }
        // A value that is not a single scalar reads as empty, and so as 0.
        const std::string value = entry.value.IsScalar() ? entry.value.Scalar() : std::string();
        // strtol reads base-10 digits up to the first non-digit: "4000px" gives 4000, and text
        // with no leading digits gives 0, which still counts as found.
        const int number = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
        // Other keys under "image" are ignored without a log line; if a key repeats, the last one
        // read wins.
        if (*key == "width") {
          width = number;
          haveWidth = true;
        } else if (*key == "height") {
          height = number;
          haveHeight = true;
        }
      }
    }
  } catch (const YAML::Exception& error) {
    // Text that is no valid YAML is logged with the parser's message, and the read fails.
    LOG_ERROR("Error parsing configuration file '" << quotedPathForLog(path) << "'");
    LOG_ERROR("  " << error.what());
    return false;
  }
  // Succeeds only when both width and height were found under "image".
  return haveWidth && haveHeight;
}

BPath getImageTemplatesFolder() {
  // Templates live in an "ImageTemplates" subfolder of the application's writable data location,
  // shared by the open and save prompts.
  return qStringToPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) / "ImageTemplates";
}

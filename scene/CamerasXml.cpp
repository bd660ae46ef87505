/*
 * Writes the scene's lens groups and cameras as an XML document of sensors and cameras, and reads
 * such a document back into the scene. Export writes one sensor per intrinsics group that has
 * cameras, with the group index as its id. It writes one camera per scene camera, whose sensor_id
 * is its group and whose transform is the 4x4 camera-to-world matrix, row by row. Import maps each
 * accepted sensor's id to a new group index and resolves each camera's sensor_id through that map.
 * It inverts the transform back to rotation and translation, building everything in a separate
 * Scene that replaces this one only when at least one sensor and one camera were read.
 */
#include "core/BufferedFileWriter.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/StringConversions.h"
#include "scene/Scene.h"

#include <QDomDocument>
#include <QFile>
#include <QXmlStreamWriter>

#include <locale>
#include <map>
#include <optional>
#include <sstream>

namespace {

// A number as a stream of that precision writes it.
QString streamNumber(double value, int precision = 18) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(precision);
  text << value;
  return QString::fromStdString(text.str());
}

void writeResolution(QXmlStreamWriter& xml, int width, int height) {
  xml.writeEmptyElement("resolution");
  xml.writeAttribute("width", QString::number(width));
  xml.writeAttribute("height", QString::number(height));
}

// The numbers of a transform: its text split at single spaces, each part a
// whole number; nothing when a part is not one.
std::optional<std::vector<double>> transformNumbers(const QString& text) {
  std::vector<double> numbers;
  for (const QString& part : text.split(' ')) {
    bool ok = false;
    const double value = part.toDouble(&ok);  // always the "C" rules
    if (!ok) return std::nullopt;
    numbers.push_back(value);
  }
  return numbers;
}

// The calibration values of a sensor, from default intrinsics; a value that
// is no number refuses the sensor.
std::optional<Intrinsics> readCalibration(const QDomElement& calibration, int sensorNumber) {
  Intrinsics lens;
  const std::pair<const char*, double Intrinsics::*> fields[] = {
      {"fx", &Intrinsics::focalX},     {"fy", &Intrinsics::focalY}, {"cx", &Intrinsics::principalX},
      {"cy", &Intrinsics::principalY}, {"skew", &Intrinsics::skew}, {"k1", &Intrinsics::k1},
      {"k2", &Intrinsics::k2},         {"p1", &Intrinsics::p1},     {"p2", &Intrinsics::p2},
  };
  // Every child is matched against the nine names. Unknown tags are ignored, a field without a tag
  // keeps its default, and a repeated tag's last value wins. Export writes no p1 or p2, so on
  // reimport they stay default.
  for (QDomElement child = calibration.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
    for (const auto& [name, field] : fields) {
      if (child.tagName() != name) continue;
      bool ok = false;
      const double value = child.text().trimmed().toDouble(&ok);
      if (!ok) {
        LOG_WARN("Skipping sensor " << sensorNumber << ": <" << name << "> is not a number");
        return std::nullopt;
      }
      lens.*field = value;
    }
  }
  return lens;
}

}  // namespace

bool Scene::exportCamerasXml(const BPath& path, const Eigen::Vector3d& shift) const {
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(2);
  xml.writeStartDocument();
  xml.writeStartElement("document");
  xml.writeAttribute("version", "0.9.1");
  xml.writeStartElement("chunk");

  xml.writeStartElement("sensors");
  std::vector<std::vector<int>> camerasOfGroup;
  getCamerasByIntrinsicsGroup(camerasOfGroup);
  // Groups with no camera get no sensor, so the written ids can skip numbers; the resolution comes
  // from the group's first camera.
  for (size_t group = 0; group < intrinsics_.size() && group < camerasOfGroup.size(); ++group) {
    if (camerasOfGroup[group].empty()) continue;
    const SceneCamera& first = cameras_[size_t(camerasOfGroup[group].front())];
    const Intrinsics& lens = intrinsics_[group].intrinsics;
    xml.writeStartElement("sensor");
    xml.writeAttribute("id", QString::number(group));
    xml.writeAttribute("label", "CameraGroup" + QString::number(group));
    xml.writeAttribute("type", "frame");
    writeResolution(xml, first.imageWidth, first.imageHeight);
    xml.writeEmptyElement("property");
    xml.writeAttribute("name", "fixed");
    xml.writeAttribute("value", "false");
    xml.writeStartElement("calibration");
    xml.writeAttribute("type", "frame");
    xml.writeAttribute("class", "adjusted");
    writeResolution(xml, first.imageWidth, first.imageHeight);
    for (const auto& [name, value] : {std::pair<const char*, double>{"fx", lens.focalX},
                                      {"fy", lens.focalY},
                                      {"cx", lens.principalX},
                                      {"cy", lens.principalY},
                                      {"skew", lens.skew},
                                      {"k1", lens.k1},
                                      {"k2", lens.k2}})
      xml.writeTextElement(name, streamNumber(value));
    xml.writeEndElement();  // calibration
    xml.writeEndElement();  // sensor
  }
  xml.writeEndElement();  // sensors

  xml.writeStartElement("cameras");
  for (size_t i = 0; i < cameras_.size(); ++i) {
    const SceneCamera& camera = cameras_[i];
    xml.writeStartElement("camera");
    xml.writeAttribute("id", QString::number(i));
    xml.writeAttribute("label", pathToQString(camera.imagePath));
    xml.writeAttribute("sensor_id", QString::number(camera.intrinsicsGroup));
    // Cameras that are not estimated are still written, with enabled false and whatever pose they
    // hold.
    xml.writeAttribute("enabled", camera.estimated ? "true" : "false");
    writeResolution(xml, camera.imageWidth, camera.imageHeight);
    // Camera to world: [R^T | C - shift; 0 0 0 1], row by row.
    const Eigen::Matrix3d worldFromCamera = camera.rotation.transpose();
    const Eigen::Vector3d centre = camera.getCentre() - shift;
    QString transform;
    // Each row is three rotation entries and then one centre coordinate, each followed by one
    // space. Appending the last row thus gives exactly 16 single-space-separated numbers, the form
    // transformNumbers expects.
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) transform += streamNumber(worldFromCamera(row, column)) + ' ';
      transform += streamNumber(centre[row]) + ' ';
    }
    xml.writeTextElement("transform", transform + "0 0 0 1.0");
    xml.writeEndElement();  // camera
  }
  xml.writeEndElement();  // cameras

  xml.writeEndElement();  // chunk
  xml.writeEndElement();  // document
  xml.writeEndDocument();

  // The whole document is built in memory first, so the file is opened only once the XML is
  // complete.
  BufferedFileWriter out(path);
  if (out.hasError()) return false;
  out << bytes.toStdString();
  return out.close();
}

bool Scene::importCamerasXml(const BPath& path) {
  if (refuseNonRegularFile(path)) return false;
  QFile file(pathToQString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    LOG_WARN("Can not open the camera XML file " << quotedPathForLog(path));
    return false;
  }
  QDomDocument document("Cameras");
  QString error;
  int line = 0, column = 0;
  if (!document.setContent(&file, &error, &line, &column)) {
    LOG_WARN("Can not read the camera XML file " << quotedPathForLog(path) << ": " << error.toStdString()
                                                 << " at line " << line << ", column " << column);
    return false;
  }

  // Read into a fresh scene and take it over only on success, so that a
  // file without cameras never leaves an emptied scene behind.
  Scene imported;
  // Only offset, image types and frame carry over; the move at the end replaces the rest of the
  // scene with what was read.
  imported.offset_ = offset_;
  imported.imageTypes_ = imageTypes_;
  imported.frame_ = frame_;
  imported.modified_ = true;

  // The root element's name is not checked; only its first chunk child is read.
  const QDomElement chunk = document.documentElement().firstChildElement("chunk");
  if (chunk.isNull()) {
    LOG_WARN("Could not find <chunk> element");
    return false;
  }
  const QDomElement sensors = chunk.firstChildElement("sensors");
  if (sensors.isNull()) {
    LOG_WARN("Could not find <sensors> element");
    return false;
  }
  // The group of each sensor id; a sensor without a numeric id answers to
  // its position among the groups.
  std::map<int, int> groupOfSensor;
  // sensorNumber counts every <sensor> element, skipped ones included, so warnings name the
  // sensor's position in the file.
  int sensorNumber = 0;
  for (QDomElement sensor = sensors.firstChildElement("sensor"); !sensor.isNull();
       sensor = sensor.nextSiblingElement("sensor"), ++sensorNumber) {
    const QDomElement calibration = sensor.firstChildElement("calibration");
    if (calibration.isNull()) continue;
    const std::optional<Intrinsics> lens = readCalibration(calibration, sensorNumber);
    if (!lens) continue;
    LOG_DEBUG(*lens);
    const int group = int(imported.intrinsics_.size());
    bool numeric = false;
    const int id = sensor.attribute("id").toInt(&numeric);
    // emplace keeps the first mapping for a key. With ids 7, 7 the second sensor still becomes
    // group 1, but no camera can reach it. A non-numeric id is keyed by the group index, e.g. ids
    // "7", "x" give {7: 0, 1: 1}.
    groupOfSensor.emplace(numeric ? id : group, group);
    imported.intrinsics_.emplace_back(QString(), *lens, *lens);
  }

  const QDomElement cameras = chunk.firstChildElement("cameras");
  if (cameras.isNull()) {
    LOG_WARN("Could not find <cameras> element");
    return false;
  }
  for (QDomElement element = cameras.firstChildElement("camera"); !element.isNull();
       element = element.nextSiblingElement("camera")) {
    SceneCamera camera;
    camera.imagePath = qStringToPath(element.attribute("label"));
    LOG_INFO(quotedPathForLog(camera.imagePath));
    bool numeric = false;
    const QString sensorId = element.attribute("sensor_id");
    const int id = sensorId.toInt(&numeric);
    // A non-numeric sensor_id, or one naming no sensor, skips the camera; a missing resolution
    // element gives 0 by 0.
    const auto group = numeric ? groupOfSensor.find(id) : groupOfSensor.end();
    if (group == groupOfSensor.end()) {
      LOG_WARN("Skipping camera " << quotedPathForLog(camera.imagePath) << ": sensor_id \""
                                  << sensorId.toStdString() << "\" names no sensor");
      continue;
    }
    camera.intrinsicsGroup = group->second;
    const QDomElement resolution = element.firstChildElement("resolution");
    camera.imageWidth = resolution.attribute("width").toInt();
    camera.imageHeight = resolution.attribute("height").toInt();
    const QDomElement transform = element.firstChildElement("transform");
    if (transform.isNull()) continue;
    const std::optional<std::vector<double>> numbers = transformNumbers(transform.text());
    // A camera without a transform, or without exactly 16 numbers, is dropped without a warning.
    if (!numbers || numbers->size() != 16) continue;
    // Row-major mapping matches the row-by-row order that export writes.
    const Eigen::Matrix4d worldFromCamera = Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(numbers->data());
    camera.rotation = worldFromCamera.topLeftCorner<3, 3>().transpose();
    const Eigen::Vector3d centre = worldFromCamera.topRightCorner<3, 1>();
    LOG_INFO("rot = " << camera.rotation);
    LOG_INFO("trans = " << formatFullCoordinates(centre, " "));
    // Inverting camera-to-world: the rotation is the transpose of the 3x3 block and the
    // translation is -R C, e.g. R identity and C (1, 2, 3) give t (-1, -2, -3).
    camera.translation = -camera.rotation * centre;
    camera.estimated = true;
    imported.cameras_.push_back(camera);
  }

  // Both checks follow all parsing, so a file with sensors but no usable camera leaves this scene
  // unchanged.
  if (imported.intrinsics_.empty()) {
    LOG_WARN("No <sensor> elements found");
    return false;
  }
  if (imported.cameras_.empty()) {
    LOG_WARN("No <camera> elements found");
    return false;
  }
  *this = std::move(imported);
  return true;
}

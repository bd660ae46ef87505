/*
 * Reads placemarks from a KML file. readKml loads the bytes, refuses deep nesting, parses the
 * document and hands each Placemark to parseKmlPlacemark. That function reads the name plus Point,
 * LineString and Polygon outer-ring coordinates through parseKmlCoordinate and
 * parseKmlCoordinateList. Each geodetic position is then converted into one frame passed by
 * reference. The frame is created near the first position that converts, so every later placemark
 * and file shares it. Positions that are unusable or fail to convert are stored as
 * invalidPosition, which getBounds skips.
 */
#include "georef/KmlLines.h"

#include "camera/GpsPositionCheck.h"
#include "core/FileUtils.h"
#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "core/NumberFormat.h"
#include "core/StringConversions.h"
#include "georef/CoordinateFrameFactory.h"
#include "georef/GroundHeightModel.h"

#include <QDomDocument>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <exception>
#include <new>

namespace {

// True when no element of the XML text lies more than kmlNestingLimit levels
// deep; the scan stops at the first that does and takes linear time. Text
// that is not well-formed passes: the document parser refuses it afterwards.
bool isNestingWithinLimit(const QByteArray& xml) {
  QXmlStreamReader reader(xml);
  int depth = 0;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    // The depth rises on each start tag and the scan returns as soon as it passes the limit,
    // without reading the rest.
    if (token == QXmlStreamReader::StartElement && ++depth > kmlNestingLimit) return false;
    if (token == QXmlStreamReader::EndElement) --depth;
  }
  return true;
}

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// Every "coordinates" element's list, with the kind it gives.
bool readCoordinateLists(const QDomNodeList& geometries, std::vector<Eigen::Vector3d>& positions,
                         const QStringList& pathToCoordinates) {
  bool found = false;
  for (int g = 0; g < geometries.count(); ++g) {
    QDomElement element = geometries.at(g).toElement();
    for (const QString& child : pathToCoordinates) {
      // Each step of the path takes the first child of that name; a missing step leaves the
      // element null and skips this geometry.
      if (element.isNull()) break;
      element = element.firstChildElement(child);
    }
    if (element.isNull()) continue;
    // The list returns a tuple count, so found can be true even when no tuple had the two parts
    // needed to add a position.
    if (parseKmlCoordinateList(element.text().toStdString(), positions) != 0) found = true;
  }
  return found;
}

}  // namespace

void extendKmlBounds(KmlBounds& bounds, const KmlBounds& other) {
  // An invalid other is ignored, and an invalid bounds takes other whole.
  if (!other.valid) return;
  if (!bounds.valid) {
    bounds = other;
    return;
  }
  bounds.minX = std::min(bounds.minX, other.minX);
  bounds.minY = std::min(bounds.minY, other.minY);
  bounds.maxX = std::max(bounds.maxX, other.maxX);
  bounds.maxY = std::max(bounds.maxY, other.maxY);
}

int parseKmlCoordinate(const std::string& text, Eigen::Vector3d& position, const std::string& separator) {
  // Zeroed first, so missing parts stay 0. "7.5,46.2" gives (7.5, 46.2, 0) and returns 2.
  position = Eigen::Vector3d::Zero();
  const QStringList parts = QString::fromStdString(text).split(QString::fromStdString(separator));
  for (int k = 0; k < 3 && k < parts.size(); ++k) position[k] = leadingDouble(parts[k].toStdString());
  // The return value counts every part, including any beyond the third, which are ignored.
  return static_cast<int>(parts.size());
}

int parseKmlCoordinateList(const std::string& text, std::vector<Eigen::Vector3d>& positions,
                           const std::string& separator, const std::string& delimiters) {
  const std::string body = trimmed(text);
  int tuples = 0;
  size_t i = 0;
  while (i < body.size()) {
    const size_t end = std::min(body.find_first_of(delimiters, i), body.size());
    // Empty chunks between adjacent delimiters are neither counted nor parsed.
    if (end > i) {
      ++tuples;
      Eigen::Vector3d position;
      // A tuple with fewer than two parts is counted but adds no position. For example, "1 2" with
      // a comma separator counts two tuples and adds none.
      if (parseKmlCoordinate(trimmed(body.substr(i, end - i)), position, separator) >= 2)
        positions.push_back(position);
    }
    // When no delimiter remains, end equals the size and this step ends the loop.
    i = end + 1;
  }
  return tuples;
}

Eigen::Vector3d kmlPointToFrame(GeographicCoordinateFramePtr& frame, const Eigen::Vector3d& geodetic,
                                bool useGroundHeights) {
  Eigen::Vector3d converted = invalidPosition;
  try {
    // The frame is created from the first position that reaches this line, with the zone chosen
    // near it.
    if (!frame) frame = createCoordinateFrameNear("utm (automatic zone)", geodetic);
    if (frame) {
      Eigen::Vector3d position = geodetic;
      // A height of exactly 0 counts as missing and takes the ground model's height when a model
      // exists.
      if (useGroundHeights && position.z() == 0.0) {
        if (const std::shared_ptr<const GroundHeightModel> model = groundHeightModel())
          position.z() = model->getHeight(position.x(), position.y());
      }
      converted = frame->toFrame(position);
    }
  } catch (const std::exception&) {
    converted = invalidPosition;
  }
  // This also catches a conversion that itself returns invalidPosition.
  if (converted == invalidPosition) {
    LOG_INFO(geodetic << " is not a valid location");
    return invalidPosition;
  }
  return converted;
}

namespace {

// A position of the file in `frame`: one that is not usable is no place, and
// makes no frame.
Eigen::Vector3d filePositionToFrame(GeographicCoordinateFramePtr& frame, const Eigen::Vector3d& geodetic,
                                    bool useGroundHeights) {
  const std::string problem = gpsPositionProblem(geodetic);
  // An empty problem text means the position is usable.
  if (problem.empty()) return kmlPointToFrame(frame, geodetic, useGroundHeights);
  LOG_WARN("Skipping the KML position " << formatFullCoordinates(geodetic) << ": " << problem);
  return invalidPosition;
}

}  // namespace

bool parseKmlPlacemark(KmlPlacemark& placemark, const QDomElement& element, GeographicCoordinateFramePtr& frame,
                       bool useGroundHeights) {
  bool success = false;
  const QDomElement name = element.firstChildElement("name");
  if (!name.isNull()) placemark.name = name.text();

  // elementsByTagName searches all descendants, so every Point under the placemark, at any depth,
  // adds a position.
  const QDomNodeList points = element.elementsByTagName("Point");
  if (!points.isEmpty()) {
    placemark.positions.clear();
    for (int p = 0; p < points.count(); ++p) {
      const QDomElement coordinates = points.at(p).toElement().firstChildElement("coordinates");
      if (coordinates.isNull()) continue;
      Eigen::Vector3d geodetic;
      // Positions that fail later checks are still pushed, as invalidPosition, so each Point keeps
      // its place in the list.
      if (parseKmlCoordinate(coordinates.text().trimmed().toStdString(), geodetic) >= 2) {
        placemark.positions.push_back(filePositionToFrame(frame, geodetic, useGroundHeights));
        placemark.kind = KmlPlacemark::Point;
        success = true;
      }
    }
  }

  struct Outline { const char* tag; QStringList path; int kind; };
  const Outline outlines[] = {
      {"LineString", {"coordinates"}, KmlPlacemark::LineString},
      {"Polygon", {"outerBoundaryIs", "LinearRing", "coordinates"}, KmlPlacemark::Polygon},
  };
  for (const Outline& outline : outlines) {
    const QDomNodeList geometries = element.elementsByTagName(outline.tag);
    if (geometries.isEmpty()) continue;
    // Each geometry kind found clears the positions, so the last kind present in this table
    // (Polygon after LineString after Point) decides the result.
    placemark.positions.clear();
    if (readCoordinateLists(geometries, placemark.positions, outline.path)) {
      placemark.kind = outline.kind;
      success = true;
    }
    // Converted only after reading. The list is left empty when clearing found no usable
    // coordinates.
    for (Eigen::Vector3d& position : placemark.positions)
      position = filePositionToFrame(frame, position, useGroundHeights);
  }
  return success;
}

bool KmlLines::readKml(const BPath& path, GeographicCoordinateFramePtr& frame, bool useGroundHeights) try {
  if (refuseNonRegularFile(path)) return false;
  QFile file(pathToQString(path));
  // The whole file is read into memory, because both the nesting scan and the document parser need
  // it.
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = file.readAll();
  file.close();
  if (!isNestingWithinLimit(text)) {
    LOG_ERROR("Can not read KML file " << quotedPathForLog(path) << ": elements nested deeper than "
                                       << kmlNestingLimit << " levels");
    return false;
  }
  QDomDocument document("mydocument");
  if (!static_cast<bool>(document.setContent(text))) return false;

  // Set only after parsing has succeeded.
  fileName = path;
  size_t total = 0;
  const QDomNodeList elements = document.elementsByTagName("Placemark");
  for (int e = 0; e < elements.count(); ++e) {
    // Every Placemark gets an entry, even one the parse returns false for, appended to those
    // already held.
    placemarks.emplace_back();
    parseKmlPlacemark(placemarks.back(), elements.at(e).toElement(), frame, useGroundHeights);
    total += placemarks.back().positions.size();
  }
  // The total includes positions stored as invalidPosition.
  LOG_INFO("Read " << total << " points in " << placemarks.size() << " lines");
  return true;
} catch (const std::bad_alloc&) {
  logNotEnoughMemoryToRead(path);
  return false;
}

KmlBounds KmlPlacemark::getBounds() const {
  KmlBounds bounds;
  for (const Eigen::Vector3d& p : positions) {
    // invalidPosition marks a point that failed its check or conversion, so it adds nothing to the
    // bounds.
    if (p == invalidPosition) continue;  // did not convert
    extendKmlBounds(bounds, KmlBounds{p.x(), p.y(), p.x(), p.y(), true});
  }
  return bounds;
}

KmlBounds KmlLines::getBounds() const {
  KmlBounds bounds;
  // Placemarks whose bounds stay invalid, with no converted point, are ignored by extendKmlBounds.
  for (const KmlPlacemark& placemark : placemarks) extendKmlBounds(bounds, placemark.getBounds());
  return bounds;
}

// XYZ point files.
#include "pointcloud/XyzTinFiles.h"

#include "core/BufferedFileWriter.h"
#include "core/LeadingNumber.h"
#include "core/Log.h"
#include "core/LogPath.h"
#include "layers/LayerModelHost.h"
#include "pointcloud/MeanXyOffset.h"
#include "pointcloud/NonFinitePoints.h"
#include "pointcloud/PointCloudHost.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <new>
#include <stdexcept>
#include <string_view>

namespace {

// Hands back the colour array only when it holds one entry per point, so the rows never index past
// its end. A mismatched array is dropped with a WARN, and a null array stays null without one.
const osg::Vec4ubArray* colorsPerVertex(const osg::Vec4ubArray* colors, size_t n, const BPath& path) {
  if (!colors || colors->size() == n) return colors;
  LOG_WARN("Colours of " << quotedPathForLog(path) << " left out: " << colors->size() << " for " << n << " points");
  return nullptr;
}

// The header names r, g and b only when the caller passes colors as true, which writeRows does
// only for arrays that passed the size check.
void writeHeaderRow(BufferedFileWriter& out, char separator, bool colors) {
  const char s[2] = {separator, 0};
  out << "x" << s << "y" << s << "z";
  if (colors) out << s << "r" << s << "g" << s << "b";
  out << "\n";
}

// Writes n rows, each produced by point(i). The colours are checked against n before the file is
// opened.
template <class Point>
bool writeRows(const BPath& path, size_t n, Point point, const osg::Vec4ubArray* colors, char separator, bool header,
               bool fixedThreeDecimals) {
  colors = colorsPerVertex(colors, n, path);
  BufferedFileWriter out(path);
  if (out.hasError()) return false;
  // Fixed notation with three decimals writes 12.3456 as 12.346; the other branch uses 18
  // significant digits in general notation.
  if (fixedThreeDecimals) {
    out.numberStream().setf(std::ios_base::fixed, std::ios_base::floatfield);
    out.numberStream().precision(3);
  } else {
    out.numberStream().precision(18);
  }
  if (header) writeHeaderRow(out, separator, colors != nullptr);
  const char s[2] = {separator, 0};
  for (size_t i = 0; i < n; ++i) {
    const Eigen::Vector3d p = point(i);
    out << p.x() << s << p.y() << s << p.z();
    if (colors) {
      const osg::Vec4ub& c = (*colors)[i];
      // The channels are widened to int so they print as decimal numbers rather than as
      // characters.
      out << s << int(c.r()) << s << int(c.g()) << s << int(c.b());
    }
    out << "\n";
  }
  return out.close();
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Splits after the leading blanks and tabs; a leading comma gives an empty
// first token.
void splitXyzLine(std::string_view line, std::vector<std::string_view>& tokens) {
  tokens.clear();
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  // The empty token stands for a missing first cell: ",2,3" gives the tokens "", "2" and "3", and
  // beginsWithNumber then rejects the row.
  if (i < line.size() && line[i] == ',') tokens.emplace_back();
  while (i < line.size()) {
    while (i < line.size() && isSeparator(line[i])) ++i;
    const size_t begin = i;
    while (i < line.size() && !isSeparator(line[i])) ++i;
    // Only non-empty stretches become tokens, so a run such as ", " or ",," counts as one
    // separator: "1,,2" gives "1" and "2".
    if (i > begin) tokens.push_back(line.substr(begin, i - begin));
  }
}

bool beginsWithNumber(std::string_view token) {
  size_t consumed = 0;
  // consumed counts the characters that leadingDouble parsed; zero means the token does not begin
  // with a number.
  leadingDouble(token, &consumed);
  return consumed > 0;
}

unsigned char colorChannel(std::string_view token, bool fraction) {
  if (fraction) {
    const double scaled = leadingDouble(token) * 255.0;
    // A scaled value outside the long long range, or NaN, reads as 0. Inside that range it is
    // truncated and kept to its low 8 bits: 0.5 gives 127, and 1.2 gives 306, which is kept as 50.
    if (!(std::fabs(scaled) < 9.0e18)) return 0;
    return static_cast<unsigned char>(static_cast<long long>(scaled));
  }
  // The integer is narrowed to its low 8 bits, so 300 becomes 44.
  return static_cast<unsigned char>(leadingInteger(token));
}

}  // namespace

bool writeXyzFile(const BPath& path, const osg::Vec3Array* vertices, const osg::Vec4ubArray* colors,
                  const Eigen::Vector3d* offset, char separator, bool header) {
  if (!vertices) return false;
  const Eigen::Vector3d shift = offset ? *offset : Eigen::Vector3d::Zero();
  // Each coordinate is widened to double before the offset is added, so the sum is not rounded to
  // float.
  const auto point = [vertices, &shift](size_t i) {
    const osg::Vec3& v = (*vertices)[i];
    return Eigen::Vector3d(double(v.x()) + shift.x(), double(v.y()) + shift.y(), double(v.z()) + shift.z());
  };
  return writeRows(path, vertices->size(), point, colors, separator, header, false);
}

bool writeXyzFile(const BPath& path, const std::vector<Eigen::Vector3d>& worldPoints, const osg::Vec4ubArray* colors,
                  const Eigen::Vector3d* offset, char separator, bool header) {
  const Eigen::Vector3d shift = offset ? *offset : Eigen::Vector3d::Zero();
  // World points are shifted the opposite way, minus the offset, and are written with three fixed
  // decimals.
  const auto point = [&worldPoints, &shift](size_t i) { return Eigen::Vector3d(worldPoints[i] - shift); };
  return writeRows(path, worldPoints.size(), point, colors, separator, header, true);
}

namespace {

osg::ref_ptr<osg::Geode> readXyz(const BPath& path, bool calcGlobalOffset, const osg::Vec4ub* backupColor,
                                 bool applyGlobalOffset) {
  LOG_INFO("Loading " << quotedPathForLog(path));
  std::error_code error;
  // A path that exists but is a directory or another non-regular file is refused here; a missing
  // path falls through to the open failure below.
  if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error)) {
    LOG_ERROR("Can not read " << quotedPathForLog(path) << ": not a regular file");
    return nullptr;
  }
  // Binary mode leaves CR characters in place for the line splitting below.
  std::ifstream in(path, std::ios_base::binary);
  if (!in) {
    LOG_ERROR("Can not open " << quotedPathForLog(path));
    return nullptr;
  }

  std::vector<Eigen::Vector3d> points;
  std::vector<std::optional<osg::Vec4ub>> rowColors;
  size_t skipped = 0;
  size_t nonFinite = 0;
  // Stays true only while every accepted row carries a colour; one row without a colour clears it
  // for good.
  bool allColored = true;
  std::vector<std::string_view> tokens;
  std::string block;
  const auto readLine = [&](std::string_view line) {
    if (line.empty() || line[0] == '#') return;
    splitXyzLine(line, tokens);
    // An x or X row is skipped as a header only before the first point is accepted; a later one is
    // judged by the number check below.
    if (tokens.size() >= 3 && points.empty() && !tokens[0].empty() && (tokens[0][0] == 'x' || tokens[0][0] == 'X'))
      return;  // the header row
    if (tokens.size() < 3 || !beginsWithNumber(tokens[0]) || !beginsWithNumber(tokens[1]) ||
        !beginsWithNumber(tokens[2])) {
      ++skipped;
      return;
    }
    const Eigen::Vector3d point(leadingDouble(tokens[0]), leadingDouble(tokens[1]), leadingDouble(tokens[2]));
    // A NaN or infinite coordinate is counted and dropped before anything is pushed, so points and
    // rowColors keep equal lengths.
    if (!point.allFinite()) {
      ++nonFinite;
      return;
    }
    points.push_back(point);
    if (tokens.size() >= 6) {
      // A "." in the red token decides for all three channels: "0.5 1 0" reads as fractions, so
      // green 1 gives 255.
      const bool fraction = tokens[3].find('.') != std::string_view::npos;
      rowColors.emplace_back(osg::Vec4ub(colorChannel(tokens[3], fraction), colorChannel(tokens[4], fraction),
                                         colorChannel(tokens[5], fraction), 255));
    } else {
      rowColors.emplace_back();
      allColored = false;
    }
  };
  // LF, CR LF, CR and LF CR all end a line: a line read up to LF is split
  // again at CR.
  while (std::getline(in, block)) {
    std::string_view rest(block);
    // Example: "a\rb\r" as read up to LF yields "a", "b" and a final empty piece, which readLine
    // ignores.
    for (size_t cr; (cr = rest.find('\r')) != std::string_view::npos; rest.remove_prefix(cr + 1))
      readLine(rest.substr(0, cr));
    readLine(rest);
  }
  if (skipped > 0) LOG_WARN("Skipped " << skipped << " lines of " << quotedPathForLog(path) << " without a point");
  warnSkippedNonFinitePoints(path, nonFinite);

  std::optional<Eigen::Vector3d> newWorldOffset;
  if (calcGlobalOffset && !points.empty()) {
    // The offset is computed from the double points, before they are narrowed to float.
    newWorldOffset = meanXyOffset(points);
    pointCloudHost().setGlobalOffset(*newWorldOffset);
  }
  // A freshly computed offset is used directly; otherwise the shift is whatever globalOffsetOrZero
  // returns.
  const Eigen::Vector3d shift =
      applyGlobalOffset ? Eigen::Vector3d(newWorldOffset ? *newWorldOffset : globalOffsetOrZero())
                        : Eigen::Vector3d::Zero();

  const size_t n = points.size();
  osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array(n);
  for (size_t i = 0; i < n; ++i) {
    const Eigen::Vector3d p = points[i] - shift;
    (*vertices)[i].set(float(p.x()), float(p.y()), float(p.z()));
  }
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
  geode->addDrawable(geometry);
  geometry->setVertexArray(vertices);
  // When allColored is true every rowColors entry is set. backupColor is therefore dereferenced
  // only for rows without a colour, and those can exist here only when backupColor is not null.
  if (n > 0 && (allColored || backupColor)) {
    osg::ref_ptr<osg::Vec4ubArray> colors = new osg::Vec4ubArray(n);
    for (size_t i = 0; i < n; ++i) (*colors)[i] = rowColors[i] ? *rowColors[i] : *backupColor;
    geometry->setColorArray(colors, osg::Array::BIND_PER_VERTEX);
  }
  // Each point is drawn once, with indices 0 to n-1 in file order.
  osg::ref_ptr<osg::DrawElementsUInt> indices = new osg::DrawElementsUInt(GL_POINTS, n);
  for (size_t i = 0; i < n; ++i) (*indices)[i] = unsigned(i);
  geometry->addPrimitiveSet(indices);
  geometry->dirtyBound();
  return geode;
}

}  // namespace

osg::ref_ptr<osg::Geode> readXyzGeode(const BPath& path, bool calcGlobalOffset, const osg::Vec4ub* backupColor,
                                      bool applyGlobalOffset) {
  // Running out of memory on a large file yields an ERROR and a null geode instead of an exception
  // reaching the caller.
  try {
    return readXyz(path, calcGlobalOffset, backupColor, applyGlobalOffset);
  } catch (const std::bad_alloc&) {
    LOG_ERROR("Not enough memory to read " << quotedPathForLog(path));
  } catch (const std::length_error&) {
    LOG_ERROR("Not enough memory to read " << quotedPathForLog(path));
  }
  return nullptr;
}

// Height filters in a corridor along the polylines of a line layer, in line
// coordinates: the distance across the line and the distance along it
// scaled by radiusPerp / radiusAlong, so that a circle in line coordinates
// is an ellipse on the ground stretched along the line.
#include "layers/SelectableGeometry.h"

#include "camera/PlaneGeometry.h"
#include "core/Log.h"
#include "core/Median.h"
#include "layers/FixedRadiusSearch2d.h"
#include "layers/LayerModelHost.h"

#include <cmath>
#include <string>

namespace {

Eigen::Vector2f xy(const osg::Vec3& p) { return Eigen::Vector2f(p.x(), p.y()); }

// Where a point lies against one polyline of at least two points.
struct LinePosition {
  float across = 0;  // horizontal distance from the nearest segment; signed: negative left of the travel
  float along = 0;   // spatial length of the line up to the point's projection
};

LinePosition linePosition(const osg::Vec3& point, const osg::Vec3Array& line, bool signedAcross) {
  LinePosition best;
  bool found = false;
  float before = 0;  // length of the segments before s
  const Eigen::Vector2f p = xy(point);
  for (size_t s = 0; s + 1 < line.size(); ++s) {
    const osg::Vec3& a = line[s];
    const osg::Vec3& b = line[s + 1];
    const float length = (b - a).length();
    const float t = segmentProjectionParameter2d(p, xy(a), xy(b));
    float across;
    if (signedAcross) {
      const osg::Vec3 foot = a + (b - a) * t;
      across = std::sqrt((p.x() - foot.x()) * (p.x() - foot.x()) + (p.y() - foot.y()) * (p.y() - foot.y()));
      if (isLeftOfLine2d(p, xy(a), xy(b))) across = -across;
    } else {
      across = distanceToSegment2d(p, xy(a), xy(b));
    }
    if (!found || std::fabs(across) < std::fabs(best.across)) {
      best.across = across;
      best.along = before + t * length;
      found = true;
    }
    before += length;
  }
  return best;
}

float lineLength(const osg::Vec3Array& line) {
  float length = 0;
  for (size_t s = 0; s + 1 < line.size(); ++s) length += (line[s + 1] - line[s]).length();
  return length;
}

// The vertices in the corridor of half-width `halfWidth` around one line,
// with their line coordinates (across, along x alongScale, z).
struct Corridor {
  std::vector<size_t> indices;
  osg::ref_ptr<osg::Vec3Array> lineCoordinates = new osg::Vec3Array;
};

void collectCorridor(const osg::Vec3Array& vertices, const osg::Vec3Array& line, float halfWidth, float alongScale,
                     bool signedAcross, Corridor& corridor) {
  if (line.size() < 2) return;
  const float total = lineLength(line);
  for (size_t k = 0; k < vertices.size(); ++k) {
    const LinePosition position = linePosition(vertices[k], line, signedAcross);
    // Strictly inside: points whose projection falls on either end are
    // beyond the line.
    if (!(std::fabs(position.across) < halfWidth && 0 < position.along && position.along < total)) continue;
    corridor.indices.push_back(k);
    corridor.lineCoordinates->push_back(osg::Vec3(position.across, position.along * alongScale, vertices[k].z()));
  }
}

// The Gaussian-weighted mean height of the neighbours, with the weights of
// the selection's Gaussian smoothing; false without neighbours.
bool weightedHeight(const FixedRadiusSearch2d& grid, const osg::Vec3Array& points, const osg::Vec3& at,
                    float radius, std::vector<int>& neighbours, std::vector<float>& squaredDistances,
                    float& height) {
  if (grid.findNeighbours(at, radius, neighbours, squaredDistances) == 0) return false;
  const double divisor = double(radius) * 2.0 * 0.3;
  double weightedSum = 0, weightSum = 0;
  for (size_t n = 0; n < neighbours.size(); ++n) {
    const double weight = std::exp(-double(squaredDistances[n]) / divisor);
    weightedSum += weight * points[size_t(neighbours[n])].z();
    weightSum += weight;
  }
  height = float(weightedSum / weightSum);
  return true;
}

bool areValidRadii(float radiusPerp, float radiusAlong, const char* operation) {
  if (radiusPerp > 0 && radiusAlong > 0 && std::isfinite(radiusPerp) && std::isfinite(radiusAlong)) return true;
  LOG_WARN(operation << ": both radii must be greater than 0, not " << radiusPerp << " and " << radiusAlong
                     << "; nothing changed");
  return false;
}

}  // namespace

void SelectableGeometry::smoothAlongLine(LayerLines* lineLayer, float width, float radiusPerp, float radiusAlong) {
  osg::Vec3Array* vertices = getVertices();
  if (!lineLayer || !vertices || !areValidRadii(radiusPerp, radiusAlong, "Smoothing along a line")) return;
  Corridor corridor;
  for (const LineArrays& line : layerModelHost().linesOfLayer(lineLayer))
    collectCorridor(*vertices, *line.vertices, width * 0.5f, radiusPerp / radiusAlong, true, corridor);
  for (size_t k : corridor.indices) selection[k] = true;
  const osg::Vec3Array& points = *corridor.lineCoordinates;
  FixedRadiusSearch2d grid;
  if (!points.empty()) grid.build(&points, radiusPerp);
  std::vector<int> neighbours;
  std::vector<float> squaredDistances;
  for (size_t i = 0; i < points.size(); ++i) {
    float height = 0;
    // Later entries overwrite earlier ones: a vertex near two lines keeps
    // the height computed for the later line.
    if (weightedHeight(grid, points, points[i], radiusPerp, neighbours, squaredDistances, height))
      (*vertices)[corridor.indices[i]].z() = height;
  }
  dirtyVertices();
  updateDisplayedColors();
}

void SelectableGeometry::smoothAlongLine2(LayerLines* lineLayer, float width, float radiusPerp, float radiusAlong,
                                          int rows, float step, SelectableGeometry* outputLayer, bool addLabels) {
  const osg::Vec3Array* vertices = getVertices();
  if (!outputLayer || !lineLayer || !(step > 0) || !vertices) return;
  if (!areValidRadii(radiusPerp, radiusAlong, "Resampling along a line")) return;
  if (rows < 2) {
    LOG_WARN("Resampling along a line: at least 2 rows are needed, not " << rows << "; nothing changed");
    return;
  }
  const float alongScale = radiusPerp / radiusAlong;
  std::vector<float> rowOffsets(size_t(rows), 0.0f);
  for (int m = 0; m < rows; ++m) rowOffsets[size_t(m)] = float(m) * width / float(rows - 1) - width * 0.5f;
  const osg::Vec4ub black(0, 0, 0, 255);
  int station = 0;
  std::vector<int> neighbours;
  std::vector<float> squaredDistances;
  for (const LineArrays& lineArrays : layerModelHost().linesOfLayer(lineLayer)) {
    const osg::Vec3Array& line = *lineArrays.vertices;
    const size_t n = line.size();
    Corridor corridor;
    collectCorridor(*vertices, line, width * 0.5f + radiusPerp, alongScale, true, corridor);
    const osg::Vec3Array& points = *corridor.lineCoordinates;
    FixedRadiusSearch2d grid;
    if (!points.empty()) grid.build(&points, radiusPerp);
    if (n < 2) continue;
    for (size_t j = 0; j + 1 < n; ++j)
      if (line[j] == line[j + 1]) LOG_WARN("Duplicate polyline point");

    // Normals to the right of the travel: per segment, then per point the
    // bisector of its segments.
    std::vector<osg::Vec3> segmentNormals(n - 1);
    for (size_t j = 0; j + 1 < n; ++j) {
      const float dx = line[j + 1].x() - line[j].x();
      const float dy = line[j + 1].y() - line[j].y();
      const float l = std::sqrt(dx * dx + dy * dy);
      segmentNormals[j] = l > 0 ? osg::Vec3(dy / l, -dx / l, 0) : osg::Vec3(dy, -dx, 0);
    }
    std::vector<osg::Vec3> pointNormals(n);
    for (size_t j = 0; j < n; ++j) {
      osg::Vec3 normal = segmentNormals[j == 0 ? 0 : j - 1] + segmentNormals[std::min(j, n - 2)];
      if (normal.length() > 0) normal.normalize();
      pointNormals[j] = normal;
    }

    size_t s = 0;
    float segmentLength = (line[1] - line[0]).length();
    float alongInSegment = 0, alongTotal = 0;
    std::vector<osg::Vec3> rowStarts(static_cast<size_t>(rows)), rowEnds(static_cast<size_t>(rows));
    auto placeRows = [&]() {
      for (size_t m = 0; m < size_t(rows); ++m) {
        rowStarts[m] = line[s] + pointNormals[s] * rowOffsets[m];
        rowEnds[m] = line[s + 1] + pointNormals[s + 1] * rowOffsets[m];
      }
    };
    placeRows();
    bool finished = false;
    while (!finished) {
      // A segment of length 0 (a line starting with a repeated point) puts
      // its station at the segment's start instead of dividing by 0.
      const float fraction = segmentLength > 0 ? alongInSegment / segmentLength : 0.0f;
      for (size_t m = 0; m < size_t(rows); ++m) {
        osg::Vec3 position = rowStarts[m] + (rowEnds[m] - rowStarts[m]) * fraction;
        float height = 0;
        const osg::Vec3 at(rowOffsets[m], alongTotal * alongScale, 0);
        if (!weightedHeight(grid, points, at, radiusPerp, neighbours, squaredDistances, height)) continue;
        position.z() = height;
        outputLayer->addVertex(position, false, black, osg::Vec3(0, 0, 0), osg::Vec2(0, 0));
        if (addLabels) {
          LOG_INFO("Added label: " << station);
          const int index = int(outputLayer->getVertices()->size()) - 1;
          outputLayer->addLabel(VertexLabel(index, "P" + std::to_string(station)), true, false);
        }
      }
      alongInSegment += step;
      alongTotal += step;
      while (alongInSegment >= segmentLength) {
        alongInSegment -= segmentLength;
        ++s;
        if (s == n - 1) {
          finished = true;
          break;
        }
        segmentLength = (line[s + 1] - line[s]).length();
        placeRows();
      }
      ++station;
    }
  }
  LOG_INFO("outputLayer: " << (outputLayer->getVertices() ? outputLayer->getVertices()->size() : 0));
  outputLayer->dirtyVertices();
  if (addLabels) outputLayer->updateLabels();
}

void SelectableGeometry::reduceSelectionToMedianNoiseAlongLine(LayerLines* lineLayer, float width, float radiusPerp,
                                                               float radiusAlong, float threshold) {
  const osg::Vec3Array* vertices = getVertices();
  if (!lineLayer || !vertices || !areValidRadii(radiusPerp, radiusAlong, "Median noise along a line")) return;
  Corridor corridor;
  for (const LineArrays& line : layerModelHost().linesOfLayer(lineLayer))
    collectCorridor(*vertices, *line.vertices, width * 0.5f, radiusPerp / radiusAlong, false, corridor);
  for (size_t k : corridor.indices) selection[k] = true;
  const osg::Vec3Array& points = *corridor.lineCoordinates;
  FixedRadiusSearch2d grid;
  if (!points.empty()) grid.build(&points, radiusPerp);
  std::vector<int> neighbours;
  std::vector<double> heights;
  for (size_t i = 0; i < points.size(); ++i) {
    if (grid.findNeighbours(points[i], radiusPerp, neighbours) == 0) continue;
    heights.clear();
    for (int n : neighbours) heights.push_back(points[size_t(n)].z());
    if (std::fabs(median(heights) - points[i].z()) < threshold) selection[corridor.indices[i]] = false;
  }
  updateDisplayedColors();
}

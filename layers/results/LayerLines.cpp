// The line layer: geometry, editing, picking and the save dispatch.
#include "layers/results/LayerLines.h"

#include "core/AsciiCase.h"
#include "georef/NavigationLog.h"
#include "layers/LayerModelHost.h"
#include "layers/ScreenSearch.h"
#include "scene/Scene.h"

#include <osg/Geometry>

// The constructor's single GL_LINE_STRIP set is only a placeholder; the first updateGeometry
// replaces the whole primitive set list with one strip per line.
LayerLines::LayerLines(bool dynamic) : LayerSimpleGeometry(dynamic) {
  node = createNode(true, false, GL_LINE_STRIP);
}

LayerLines::~LayerLines() = default;

void LayerLines::setLines(const std::vector<LineArrays>& newLines) {
  lines = newLines;
  updateGeometry();
}

void LayerLines::updateGeometry() {
  osg::Geometry* geometry = getGeometry();
  osg::Vec3Array* vertices = getVertices();
  osg::Vec4ubArray* colors = getColorArray();
  if (!geometry || !vertices || !colors) return;

  // Counts every point of every line, where a line with null vertices counts zero. Both flat
  // arrays are resized to that total, so the running index c below visits each slot exactly once.
  size_t n = 0;
  for (const LineArrays& line : lines) n += line.vertices ? line.vertices->size() : 0;
  vertices->resize(n, osg::Vec3(0, 0, 0));
  colors->resize(n, osg::Vec4ub(0, 0, 0, 0));

  // Each line gets its own index strip into the shared flat arrays. For example, lines of 3 and 2
  // points give strips {0,1,2} and {3,4}. An empty line still gets an empty strip, so strip i
  // stays paired with lines[i].
  osg::Geometry::PrimitiveSetList strips;
  strips.reserve(lines.size());
  unsigned c = 0;
  for (const LineArrays& line : lines) {
    osg::ref_ptr<osg::DrawElementsUInt> strip = new osg::DrawElementsUInt(GL_LINE_STRIP);
    const size_t points = line.vertices ? line.vertices->size() : 0;
    const size_t colorCount = line.colors ? line.colors->size() : 0;
    strip->reserve(points);
    for (size_t k = 0; k < points; ++k, ++c) {
      (*vertices)[c] = (*line.vertices)[k];
      strip->push_back(c);
      // A point uses its own colour when it has one. A one-colour line paints every point with
      // that colour. Otherwise the point takes lineColor. For example, with 2 colours and 3
      // points, point 2 falls through to lineColor; with 1 colour and 3 points, all three points
      // use colors[0].
      if (k < colorCount)
        (*colors)[c] = (*line.colors)[k];
      else if (colorCount == 1)
        (*colors)[c] = (*line.colors)[0];
      else
        (*colors)[c] = lineColor;
    }
    strips.push_back(strip);
  }
  // Setting the list drops every previous strip, the constructor's placeholder included.
  geometry->setPrimitiveSetList(strips);
  dirtyVertices();
  dirtyColors();
  // Each strip is marked dirty as well as the arrays, so the drawn copies of the new indices are
  // refreshed.
  for (unsigned i = 0; i < geometry->getNumPrimitiveSets(); ++i) geometry->getPrimitiveSet(i)->dirty();
  dirtyPrimitives(GL_LINE_STRIP);
}

bool LayerLines::findLineVertexAtScreenPos(osg::Vec2 point2d, osg::Matrixd viewProjection, size_t& index,
                                           float& depth, bool /*unused*/) {
  const osg::Vec3Array* vertices = getVertices();
  if (!vertices || vertices->empty()) return false;
  // The search stops at the first world matrix that yields a hit. A later matrix is never
  // searched, even if it would give a point nearer the camera.
  constexpr float kClosenessSquared = 4e-8f;
  for (const osg::Matrixd& world : getWorldMatrices())
    if (findClosestVertexOnScreen(point2d, world * viewProjection, *vertices, nullptr, index, kClosenessSquared, depth,
                                  nullptr))
      return true;
  return false;
}

void LayerLines::getSaveTypes(std::vector<std::pair<QString, std::string>>& saveTypes) {
  saveTypes.emplace_back("Mivu Lines File (*.MivuLines)", ".MivuLines");
  saveTypes.emplace_back("Line File (*.line)", ".line");
  saveTypes.emplace_back("Dxf File (*.dxf)", ".dxf");
  LayerSimpleGeometry::getSaveTypes(saveTypes);
}

bool LayerLines::saveAs(BPath file, std::string format, Eigen::Vector3d offset) {
  // A null offset is never passed here; the writers add this offset to every point. ".line" reuses
  // the base class's ".xyz" writer, so it keeps the points but loses the line structure.
  if (equalsIgnoringCase(format, ".MivuLines")) return saveMivuLines(file, &offset);
  if (equalsIgnoringCase(format, ".line")) return LayerSimpleGeometry::saveAs(file, ".xyz", offset);
  if (equalsIgnoringCase(format, ".dxf")) return saveDxf(file, &offset);
  return LayerSimpleGeometry::saveAs(file, format, offset);
}

bool LayerLines::copyFrom(const LayerSimpleGeometry* layer) {
  // If the base copy fails, nothing is appended. A geometry layer that is not a line layer gets
  // only the base copy and still returns true.
  if (!LayerSimpleGeometry::copyFrom(layer)) return false;
  if (const auto* other = dynamic_cast<const LayerLines*>(layer)) {
    const size_t count = other->lines.size();  // a layer copied into itself doubles once
    // Reserving first means push_back never reallocates. That keeps the `from` reference valid
    // when `other` is this very layer.
    lines.reserve(lines.size() + count);
    for (size_t i = 0; i < count; ++i) {
      const LineArrays& from = other->lines[i];
      LineArrays copy;
      // The points are copied element by element into copy's own arrays rather than shared with
      // the source line.
      if (from.vertices) copy.vertices->assign(from.vertices->begin(), from.vertices->end());
      if (from.colors) copy.colors->assign(from.colors->begin(), from.colors->end());
      lines.push_back(copy);
    }
    updateGeometry();
  }
  return true;
}

void LayerLines::updateCamerasToGps(const Scene& scene, const NavigationLog* log, const Eigen::Vector3d* offset) {
  lines.clear();
  // Both ends are taken relative to the world offset in double precision and only then narrowed to
  // float, so large coordinates keep their precision.
  const Eigen::Vector3d worldOffset = globalOffsetOrZero();
  const auto toVec3 = [](const Eigen::Vector3d& p) { return osg::Vec3(float(p.x()), float(p.y()), float(p.z())); };
  const std::vector<SceneCamera>& cameras = scene.cameras();
  const size_t logged = log ? log->entryCount() : 0;
  // Cameras and log entries are paired by index, and the shorter list ends the loop. A null log
  // gives no lines at all.
  for (size_t i = 0; i < cameras.size() && i < logged; ++i) {
    const Eigen::Vector3d& position = log->positions[i];
    if (!cameras[i].estimated || !NavigationLog::isPositionPresent(position)) continue;
    Eigen::Vector3d centre = cameras[i].getCentre();
    // Only the camera end is shifted by `offset`; the logged position is used as it is.
    if (offset) centre += *offset;
    LineArrays line;
    line.vertices->push_back(toVec3(centre - worldOffset));
    line.vertices->push_back(toVec3(position - worldOffset));
    lines.push_back(line);
  }
  updateGeometry();
}

void LayerLines::removeLinePointsNotInBounds(const Bounds& bounds) {
  std::vector<LineArrays> kept;
  kept.reserve(lines.size());
  for (LineArrays& line : lines) {
    if (bounds.valid && line.vertices) {
      std::vector<size_t> outside;
      for (size_t k = 0; k < line.vertices->size(); ++k) {
        const osg::Vec3& v = (*line.vertices)[k];
        // The limits count as inside. For x bounds 0..10, a point at x=10 is kept and one at
        // x=10.5 is removed.
        if (v.x() < bounds.minX || v.x() > bounds.maxX || v.y() < bounds.minY || v.y() > bounds.maxY)
          outside.push_back(k);
      }
      eraseSortedIndices(*line.vertices, outside);
      // Colours are erased at the same indices only when the line has one colour per point. A
      // single colour covers the whole line and is kept.
      if (line.colors && line.colors->size() > 1) eraseSortedIndices(*line.colors, outside);
    }
    if (line.vertices && !line.vertices->empty()) kept.push_back(line);
  }
  lines.swap(kept);
  updateGeometry();
}

#pragma once
// The layer of polylines: lines read from lines files, ".line" point files,
// KML and DXF drawings, drawn with the line tool or built by the program
// (camera-to-GPS offsets and the like).
//
// `lines` holds the polylines (points in layer coordinates, single
// precision, relative to the world offset; colours one per point, one for
// the whole line, or none). The drawn geometry (vertex and colour arrays
// and one GL_LINE_STRIP index set per line, also for an empty line) is
// derived from `lines` by updateGeometry; every operation that changes
// `lines` ends with it, and every rebuild marks the layer modified. A point
// without a colour of its own is drawn in its line's only colour, else in
// `lineColor`.
//
// Saving: the lines formats (".MivuLines", LinesFile.h, in world
// coordinates), ".line" (an XYZ text of all points), DXF (one "Breakline"
// line string per line, through GDAL's DXF driver) and, through the base
// class, the point formats of every geometry layer, which hold the points
// without the line structure. Readers fill a new list and replace `lines`
// only when the whole file was read. GUI thread only.

#include "camera/Bounds.h"
#include "georef/GeographicCoordinateFrame.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/LineArrays.h"

#include <osg/Vec4ub>

#include <limits>
#include <memory>
#include <vector>

class NavigationLog;
class Scene;

class LayerLines : public LayerSimpleGeometry {
  Q_OBJECT

 public:
  // No lines, lineColor opaque black, a node with per-vertex colours, no
  // normals and a GL_LINE_STRIP set. `dynamic`: the controller's "Enable
  // vertex buffers".
  explicit LayerLines(bool dynamic);
  ~LayerLines() override;

  // `lines` becomes a copy of the list (the arrays are shared), then
  // updateGeometry.
  void setLines(const std::vector<LineArrays>& newLines);
  const std::vector<LineArrays>& getLines() const { return lines; }

  // Rebuilds the drawn geometry from `lines`; marks the layer modified.
  void updateGeometry();

  // A new layer (the host's vertex-buffer setting) read from a KML file
  // with openKmlFile, its file name the path, `frame` the system it was
  // read into (LayerSimpleGeometry::setReadCoordinateFrame) and not
  // modified; null when reading failed.
  static std::shared_ptr<LayerLines> createFromFile(BPath file, bool calcGlobalOffset, bool applyGlobalOffset,
                                                    GeographicCoordinateFramePtr& frame);

  osg::Vec4ub lineColor{0, 0, 0, 255};

  using LayerSimpleGeometry::copyFrom;
  using LayerSimpleGeometry::saveAs;

 public slots:
  // The line point under a screen point (overlay coordinates; the matrix
  // maps world to overlay coordinates), nearer than `depth` and within a
  // squared screen distance of 4e-8, searched once per world matrix of the
  // node; the first matrix that yields one ends the search. The last
  // argument plays no part.
  virtual bool findLineVertexAtScreenPos(osg::Vec2 point2d, osg::Matrixd viewProjection, size_t& index, float& depth,
                                         bool unused = false);
  // The points of an XYZ file (readXyzGeode) appended to the first line
  // (made when there is none), which becomes red. False, `lines` unchanged,
  // when nothing was read. Clears the modified flag on success.
  virtual bool openLines(BPath file, bool calcGlobalOffset);
  // Appends the line strings and polygon rings of a KML file (placemark
  // points skipped), in `frame` (chosen from the first position when
  // empty); with calcGlobalOffset the mean of all their points (x, y and z)
  // first becomes the world offset; with applyGlobalOffset the points are
  // taken relative to the world offset. False when the file cannot be read.
  virtual bool openKmlFile(BPath file, bool calcGlobalOffset, bool applyGlobalOffset,
                           GeographicCoordinateFramePtr& frame);
  virtual bool openKmlFile(BPath file, bool calcGlobalOffset, bool applyGlobalOffset = true);
  // Replaces the lines by those of a lines file, coloured red, green, red, …
  // by record; with calcGlobalOffset the mean of the first non-empty
  // record's points becomes the world offset. False, the layer unchanged,
  // for a missing file (no message), another tag or version or a damaged
  // file (a WARN naming the path).
  virtual bool openMivuLines(BPath file, bool calcGlobalOffset);
  // Writes the lines plus `offset` (null: none); clears the modified flag
  // on success. False, the flag kept, when any write fails.
  virtual bool saveMivuLines(BPath file, const Eigen::Vector3d* offset = nullptr);
  // A DXF of one layer "Breakline": one 3-D line string per line (points
  // plus `offset`), its field "Layer" "Breakline". Written under a
  // temporary name and renamed into place; false, with no file left, when a
  // step fails. The modified flag is not touched.
  virtual bool saveDxf(BPath file, const Eigen::Vector3d* offset = nullptr);
  // The lines formats first, then the geometry layers' types.
  void getSaveTypes(std::vector<std::pair<QString, std::string>>& saveTypes) override;
  // ".MivuLines", ".line" (XYZ text with a header, no colours) and ".dxf",
  // compared ignoring case; every other format goes to the base class.
  bool saveAs(BPath file, std::string format, Eigen::Vector3d offset) override;
  // The base copy; from another line layer its lines are appended too
  // (copies of their arrays).
  bool copyFrom(const LayerSimpleGeometry* layer) override;
  // One two-point line per estimated camera with a logged position: the
  // camera centre plus `offset` (when given) minus the world offset, and
  // the log position minus the world offset. Replaces every line.
  void updateCamerasToGps(const Scene& scene, const NavigationLog* log, const Eigen::Vector3d* offset);
  // Removes the points outside the bounds' x and y range (limits inside; no
  // point with invalid bounds), their colours with them where a line has
  // more than one, then every line left empty.
  void removeLinePointsNotInBounds(const Bounds& bounds);

 private:
  std::vector<LineArrays> lines;
};

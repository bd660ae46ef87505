#pragma once
// The layer that holds a point cloud or a mesh: single-precision vertices in
// layer coordinates (world minus the world offset), the true colour of every
// vertex kept apart from the colour it shows, optional normals and texture
// coordinates, the point set and optionally triangles, named per-point
// attributes ("Class": the LAS class of each point, unsigned 8-bit), one
// selection flag and an optional label per vertex. Every reader of point
// data and every step that makes points ends in a layer of this class; the
// camera, tie-point, dense, control-point, colour-space and double-precision
// layers derive from it.
//
// True and displayed colours: the true colours (getBackupColors, and
// getColors for the writers) are data; the geometry's colour array shows
// them, a height ramp or the class colours, tinted where selected
// (updateDisplayedColors, PointColoring.cpp). Recolouring never marks the
// layer modified and ends by announcing "selectionChanged" through the
// layer-model host's blocking call, which works from any thread.
//
// Invariant kept by every operation here: with n vertices, the selection,
// the true colours (when present), the normals and texture coordinates
// (when present), the displayed colours after recolouring and every named
// attribute hold n entries; the point set (when present) holds 0 .. n-1;
// triangles and labels name vertices below n. When an operation leaves
// fewer vertices than before, triangles that use a vertex past the end are
// dropped with a WARN giving their number, and labels past it go.
//
// World offset: setWorldVertices takes world coordinates (and fixes the
// offset from the points' mean x and y, z 0, when none is set); every other
// setter, addVertex and the copies take layer coordinates and never touch
// the offset.
//
// Threads: commands run in the GUI thread; a processing step may build and
// fill a layer on a worker thread while it is the layer's only user. No
// lock.

#include "layers/SelectableGeometry.h"
#include "scene/FloatIntPair.h"

#include <osg/Array>
#include <osg/Vec4ub>
#include <osg/ref_ptr>

#include <Eigen/Core>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace osg {
class Geode;
}
class QMenu;
class GroundControl;
class HeightGrid;
class HeightGridWithNormalAndColor;
class GeographicCoordinateFrame;
struct Bounds;
class LayerBatch;
class Scene;
class Scene;

Q_MOC_INCLUDE("georef/GroundControl.h")
Q_MOC_INCLUDE("scene/Scene.h")

class LayerPointCloud : public SelectableGeometry {
  Q_OBJECT

 public:
  // An empty point layer: a vertex array, a displayed colour array and empty
  // true colours when `haveColors`, a normal array when `haveNormals`, an
  // empty point set, no texture coordinates and no triangles.
  LayerPointCloud(bool haveColors, bool haveNormals, bool dynamic, bool editable);
  // Adopts a reader's node (a Geode whose drawable 0 is the geometry): one
  // unselected flag per vertex; the true colours are a copy of the colour
  // array (bytes per channel), none without one. A `dynamic` layer draws
  // through GL_DYNAMIC_DRAW vertex buffer objects.
  LayerPointCloud(osg::ref_ptr<osg::Geode> node, bool dynamic, bool editable);
  ~LayerPointCloud() override;

  // The true colours; null for a layer without them.
  osg::Vec4ubArray* getBackupColors() { return mBackupColors.get(); }
  const osg::Vec4ubArray* getBackupColors() const { return mBackupColors.get(); }
  // The writers' colours: the true colours.
  osg::Vec4ubArray* getColors() override;
  const osg::Vec4ubArray* getColors() const override;

  const std::string& getDisplayType() const { return mDisplayType; }

  // Takes over drawable 0 of `loaded` (the geometry object itself) as this
  // layer's geometry. False without a node, and with an ERROR "None has no
  // vertices!" when the geometry has no vertex array (the drawable stays
  // replaced). Otherwise: the selection and the named attributes follow the
  // vertex count (new flags false, new attribute values 0), the true colours
  // become a copy of the new colour array (none when it is not bytes per
  // channel) or, without one, keep theirs brought to the vertex count (new
  // entries opaque black); triangles and labels past the vertices go; the
  // layer is marked modified. The loaded colours show until the next
  // recolouring.
  bool setFromLoadedGeode(osg::Geode* loaded);

  // A layer (true colours, no normals, the host's vertex-buffer setting,
  // editable) of a PLY file read by readPlyGeode (PlyFiles.h) with these
  // arguments, its file name the path and not modified; null when reading
  // failed.
  static std::shared_ptr<LayerPointCloud> loadPlyFile(BPath path, bool calcGlobalOffset = false,
                                                      const osg::Vec4ub* backupColor = nullptr,
                                                      bool applyGlobalOffset = true,
                                                      const Eigen::Vector3d* extraOffset = nullptr);

 public slots:
  // Appends the vertex shown red (255, 0, 0, 255) when `selected`, else in
  // `color`, and stores `color` as its true colour.
  void addVertex(osg::Vec3 vertex, bool selected, osg::Vec4ub color = osg::Vec4ub(0, 0, 0, 255),
                 osg::Vec3 normal = osg::Vec3(0, 0, 0), osg::Vec2 texCoord = osg::Vec2(0, 0)) override;
  // Removes the listed vertices (any order; repeats count once, indices past
  // the end are ignored) with their true colours and everything
  // SelectableGeometry removes. Nothing unless editable.
  void deleteIndices(std::vector<size_t> indicesToDelete) override;
  // copySelectionTo, then deleteSelection; nothing unless editable.
  void moveSelectionTo(std::shared_ptr<Layer> layer) override;
  // Appends the selected vertices (unselected, with their true colours,
  // normals, texture coordinates and labels) to a point-cloud target
  // through its own addVertex, and recolours it. This layer is unchanged.
  // Nothing unless the target is a point-cloud layer and both have vertex
  // arrays.
  void copySelectionTo(std::shared_ptr<Layer> layer) override;
  void selectedOne(size_t index) override;
  // Derives the displayed colours (PointColoring.cpp).
  void updateDisplayedColors() override;

  // Averages the points into `grid`, whose geometry is set and whose sums
  // are zero (HeightGridWithNormalAndColor::reset): heights, normals,
  // displayed colours and positions become per-cell means. Unweighted, each
  // point counts whole in the cell holding it (getRow, getCol: outside
  // points in the nearest border cell); weighted, it is split over the
  // four cells around it by the row and column interpolation. Cells no
  // point reaches get the no-data value; without a vertex array every
  // height is 0.
  void toHeightGrid(HeightGridWithNormalAndColor& grid, bool weighted);
  // The same on heights alone.
  void toHeightGridA(HeightGrid& grid, bool weighted);
  // Rasterises the triangles into the cells that still hold the no-data
  // value (HeightGrid::addTriangle): the first triangle to reach a cell
  // sets it. WARN "No trianges in layer" without a triangle set.
  void trianglesToHeightGrid(HeightGrid& grid);

  // --- Rebuilding from height grids (LayerPointCloudGrids.cpp). Each
  // replaces the vertices, normals, true colours, point or triangle set and
  // selection; texture coordinates keep their first entries and named
  // attributes are brought to the new count; triangles and labels past it
  // go. Ends by recolouring.
  // One point per valid cell, visited row by row from row 0: with
  // `keepGrid` at the cell centre and the cell height, otherwise at the
  // cell's mean position; the true colour the mean colour truncated (alpha
  // 255), the normal the mean normal.
  void updateFrom(const HeightGridWithNormalAndColor& heightGrid, bool keepGrid);
  // One point per valid cell (appended, so the bounds can skip cells): at
  // the cell centre when the grid is cell-centred, else at the cell's
  // lower-left corner, with the cell height. With a frame the position is
  // taken as longitude, latitude (degrees) and height and converted into
  // the frame (cells that fail to convert are skipped, with a WARN); with
  // set bounds only cells within them (edges included, before the offset)
  // are kept; the offset is subtracted. Normals (0, 0, 0), true colours
  // white opaque.
  void updateFromHeightGrid(const HeightGrid& heightGrid, const Eigen::Vector3d* offset = nullptr,
                            GeographicCoordinateFrame* geographicCoordinateFrame = nullptr,
                            const Bounds* bounds = nullptr);
  // A grid mesh: one vertex per valid cell at its centre (white opaque,
  // normal (0, 0, 0)), and two counter-clockwise triangles per square of
  // four valid cells. Uses the triangle set, or turns the point set into
  // one when there is none (nothing without either); a point set beside
  // the triangles becomes 0 .. n-1.
  void updateFromWithTris(const HeightGrid& heightGrid);
  // Grids this layer (createHeightGrid, null offset), smooths it with a
  // radius of ceil(smoothingRadius / cellSize) cells and rebuilds it with
  // the cell heights into a new editable current layer "FinalMesh". False,
  // creating nothing, when the grid is refused.
  bool smoothGridCurrentLayer(double cellSize, double smoothingRadius);

 public:
  // Sizes `grid` to cover the vertices with cells of `cellSize` aligned on
  // the world grid (LayerSimpleGeometry::computeGrid; offset null: the
  // world offset), no-data -2000, and averages the points into it
  // (unweighted toHeightGrid). False, leaving `grid` as it was, when
  // gridGeometryThatFits refuses the grid (a cell size that is not a finite
  // positive number, or a grid too large for the memory), which logs as it
  // says for `cellSizeOption`. A layer without vertices gives a grid without
  // cells.
  bool createHeightGrid(HeightGridWithNormalAndColor& grid, double cellSize, const Eigen::Vector3d* offset,
                        const char* cellSizeOption = nullptr);
  // The one check of every path that grids a layer: sets `geometry` to
  // computeGrid's grid for `cellSize` (no cells made) when its cells, at
  // `bytesPerCell` each (what the caller builds per cell), fit in half the
  // physical memory. False otherwise: a cell size that is not a finite
  // positive number, more than 2^32 cells a side or non-finite vertices
  // (computeGrid's WARN), or ERROR "Grid of <columns> x <rows> cells of size
  // <cellSize> refused: it does not fit in memory". A layer without vertices
  // gives a grid without cells.
  // A step whose cell size is an option names it (`cellSizeOption`,
  // "output.gridCellSize"): every refusal fails the step, so each is then
  // one ERROR that names the option ("Grid of 2e+14 x 1.6e+14 cells of size
  // 1e-12 refused: no grid made; the option output.gridCellSize is too small
  // for this point cloud", the memory's refusal with the same advice, "Grid
  // cell size 0 is not a positive number: no grid made; set the option
  // output.gridCellSize to more than 0").
  bool gridGeometryThatFits(HeightGrid& geometry, double cellSize, const Eigen::Vector3d* offset,
                            double bytesPerCell, const char* cellSizeOption = nullptr) const;
  // Bytes per cell of createHeightGrid's averaging grid while it is filled:
  // its height, the normal, colour and position sums and the weight.
  static double bytesPerAveragingCell();
  // Grids this layer as createHeightGrid does and rebuilds `target` as one
  // point per cell at the mean position (updateFrom without keepGrid).
  // False for a null target (INFO "You need to have a layer to make a
  // grid") or a refused grid.
  bool makeGridFromLayer(LayerPointCloud* target, double cellSize, const Eigen::Vector3d* offset);

 public slots:

  // Brings every per-vertex array to n entries, keeping the first ones: new
  // flags false, new vertices, normals (0, 0, 0), new true colours (0, 0, 0,
  // 0), new texture coordinates (0, 0), new attribute values 0; the point
  // set becomes 0 .. n-1. Recolours when the true or displayed colours
  // change length.
  virtual void ensureNElements(size_t n);

  // Replaces the vertices with a copy of `vertices`, keeping colours,
  // normals, texture coordinates, flags and attributes of the surviving
  // indices (ensureNElements). Nothing for null or without a vertex array.
  virtual void setVertices(osg::ref_ptr<osg::Vec3Array> vertices);
  // Replace all: layer-coordinate vertices converted to single precision,
  // then as the members below.
  virtual void setVertices(std::vector<Eigen::Vector3d> vertices, std::vector<osg::Vec4ub> colors);
  virtual void setVertices(std::vector<Eigen::Vector3d> vertices, osg::Vec4ub color = osg::Vec4ub(0, 0, 0, 255));
  // Replace all: the vertices copied, the true colours the first n of
  // `colors` (black opaque for missing ones) or n times `color`; normals
  // (0, 0, 0) and texture coordinates (0, 0) where those arrays exist; the
  // point set (when present) 0 .. n-1; the selection dropped; the named
  // attributes brought to n; triangles and labels past n go. Nothing
  // without a vertex array.
  virtual void setVertices(const osg::Vec3Array* vertices, std::vector<osg::Vec4ub> colors);
  virtual void setVertices(const osg::Vec3Array* vertices, osg::Vec4ub color);
  // World coordinates: fixes the world offset through the host from the
  // points' mean x and y (z 0; summed in double) when none is set and there
  // is a point (which moves every open layer), then stores each point minus
  // the offset (in double, rounded once) and ensureNElements. Nothing for
  // null or without a vertex array.
  virtual void setWorldVertices(osg::ref_ptr<osg::Vec3dArray> worldVertices);
  // The true colours become a copy of `colors`; the layer is then brought
  // to that many entries (also the vertices) and recoloured. Nothing for a
  // layer without true colours or a null array.
  virtual void setColors(osg::ref_ptr<osg::Vec4ubArray> colors);

  // Appends another geometry layer (LayerSimpleGeometry::copyFrom) with, per
  // appended vertex, its true colour (black opaque when the source has none
  // or is no point cloud) and its selection flag (false likewise); then
  // recolours. False, changing nothing, as the base.
  bool copyFrom(const LayerSimpleGeometry* layer) override;
  // Appends the flagged vertices of another point-cloud layer through this
  // layer's addVertex (unselected, with their true colours, normals and
  // texture coordinates), then recolours. Triangles are not copied.
  void copyFrom(const LayerSimpleGeometry* layer, std::vector<bool> fromSelection) override;
  // Makes this layer's arrays copies of the other's: vertices, true
  // colours, normals, texture coordinates, point and triangle sets where
  // this layer has those arrays (defaults or empty where the source lacks
  // them); the selection dropped; the named attributes brought to the new
  // count (their values are not copied); labels past the end go. Name,
  // display type and labels are not copied. Nothing for null.
  virtual void assignFrom(const LayerPointCloud* layer);

  // --- Crop to bounds (LayerPointCloudCrop.cpp). Rebuilds this layer as the
  // part of `fromLayer`'s triangle mesh that lies inside `bounds` (world
  // coordinates: layer coordinates plus `offset`, null meaning none):
  // - vertices within 0.01 of the rectangle are kept unchanged, in source
  //   order (all of them for bounds that are not valid);
  // - triangles with every corner kept are kept in their source order and
  //   winding; a triangle with one or two corners kept is cut where its
  //   edges leave the rectangle (one new vertex per cut edge, shared by the
  //   triangles on both sides of it), and one that reaches past two
  //   adjacent sides also gets that rectangle corner, its height from the
  //   triangle's plane (or, when the corner lies beyond the triangle, from
  //   the plane of the triangle across the far edge). Cut and corner
  //   triangles run counter-clockwise seen from above. Triangles crossing
  //   opposite sides are cut but get no corner (WARN), nor does a corner
  //   without a triangle across the far edge (WARN);
  // - every vertex gets the texture coordinate of its place in the
  //   rectangle (cropTexCoord: (0, 0) for bounds that are not valid), an
  //   unset selection flag, true colour opaque black and normal (0, 0, 0)
  //   where this layer has those arrays. Texture coordinates and the
  //   triangle set are created when missing.
  // The layer's invariant then holds at the new count (ensureNElements: the
  // point set 0 .. n-1, named attributes and labels follow), and the
  // layer is recoloured. A source without triangles gives its kept points
  // alone; a triangle naming a vertex past the source's end is skipped.
  // Nothing but the log line "AssignFromCrop" for a null source or when
  // either layer lacks a vertex array. A layer may crop itself.
  virtual void assignFromCrop(std::shared_ptr<LayerPointCloud> fromLayer, Bounds bounds,
                              const Eigen::Vector3d* offset = nullptr);
  // Replaces everything by the tie points of the batch's scene, vertex i
  // standing for tie point i (LayerPointCloudFeatures.cpp): positions plus
  // `offset` (null: none; the batch passes the scene's offset) minus the
  // world offset when one is set; true colours by `displayMode`
  // (TiePointColoring.h), the error red saturating at twice
  // `inlierPixelThreshold`; "Sfm Scale" logs the smallest and largest view
  // scale. No normals, nothing selected; then recoloured. Logs
  // "LayerPointCloud::updateFeatures" (INFO); nothing else without a scene.
  virtual void updateFeatures(LayerBatch& batch, const Eigen::Vector3d* offset, int displayMode,
                              double inlierPixelThreshold);

  // The display type ("Color", "Height", "Class"; anything else shows the
  // true colours). setDisplayType logs it at INFO and recolours;
  // setDisplayTypeRaw only stores it.
  void setDisplayTypeRaw(std::string displayType);
  void setDisplayType(std::string displayType);
  // No effect (kept for callers by name).
  void getCurDisplayType();

  // The form "Select points by classification" (one choice "Class", ground
  // preselected); accepted: selectByClassification(chosen code).
  void selectByClassification();
  // Adds every point of that class to the selection and recolours; nothing
  // without a "Class" attribute.
  void selectByClassification(int classIndex);
  // The form "Classify selected points"; accepted:
  // classifySelectedPoints(chosen code).
  void classifySelectedPoints();
  // Gives every selected point the class (modulo 256), creating "Class"
  // when missing; recolours in "Class" display; marks modified. An
  // attribute whose length is not the selection's logs an ERROR and
  // changes nothing.
  void classifySelectedPoints(int classIndex);

  // A "Color space" layer of this layer's true colours, added as the current
  // layer.
  void createColorSpaceBuddyLayer();

  // Ground classification (GroundClassification.cpp). The form "Classify
  // Ground" (step size, initial search, standard deviation in cm, extra
  // parameters); accepted: classifyGround(option string), e.g. " -city -fine
  // -stddev 7.5".
  void classifyGround();
  // Writes the layer to "input.las" in a new private temporary folder, runs
  // the classifier program "lasground" of the bin folder on it with "-i",
  // "-o" and the options (split as a command line, never through a shell),
  // reads "output.las" back and copies each point's class to the "Class"
  // attribute of the vertex within 0.1 of it, selecting ground (class 2) in
  // addition to the selection; recolours. Any failure stops with an ERROR,
  // the layer unchanged (apart from a newly created "Class" attribute).
  void classifyGround(QString parameters);

  // Stray points (StrayPoints.cpp), on squared 3D distances. Replaces the
  // selection by the vertices whose numNeighbours-th nearest other vertex
  // lies at a squared distance of at least `radius` (a missing neighbour
  // counts as the largest float). A negative numNeighbours selects nothing,
  // with a WARN. The displayed colours are not refreshed.
  void selectStrayPoints(int numNeighbours, double radius);
  // Selects with numNeighbours 3 and twice the squared distance found at
  // the 95 % position of all vertices' third-neighbour distances (logged as
  // "distAt95percent = "), then deletes the selection (only when editable).
  void removeStrayPoints();

  // --- Mesh noise and smoothing (LayerPointCloudMeshSmoothing.cpp). Heights
  // only: x, y, triangles, colours and normals stay. Neighbours are the
  // vertices sharing a triangle with a vertex, listed once per shared
  // triangle (getTriangleVertexNeighbours); distances are horizontal, in
  // single precision. Without a triangle set (or vertices) each logs "No
  // mesh to reducing mesh noise on" and changes nothing. Each ends with
  // dirtyVertices, which marks the layer modified.
  // Visiting vertices in index order and changing heights in place: a
  // vertex whose smallest slope |dz| / d to its neighbours is steeper than
  // `maxSteepnessOfSpike` (a slope that is not a number never lowers the
  // smallest) takes the mean height of its neighbours and is selected;
  // logs "Reduced <n> spike points" and recolours.
  void reduceMeshNoise(float maxSteepnessOfSpike = 1.0f);
  // Each height becomes the mean of itself and its neighbours closer than
  // `maxSmoothRadius`, or with `useMedian` the median of those neighbours
  // alone (kept without any); all from the heights before the call.
  void quickMeshSmooth(float maxSmoothRadius = 2.0f, bool useMedian = false);
  // Each height becomes the mean (or median) of the heights of the patch
  // reached from the vertex through triangle edges without leaving the
  // horizontal radius (the vertex included); all from the heights before
  // the call. Shows "<i>/<n>" in the status bar every 10000 vertices and
  // clears it at the end (SceneHost).
  void meshSmooth(float maxSmoothRadius = 3.0f, bool useMedian = false);
  // --- Control points and comparisons with a reference surface
  // (LayerControlPoints.cpp, GroundReferenceMatching.cpp, WarpToControlPoints.cpp).
  // One point per control point, in set order: at its position (minus the
  // world offset when "Offset to origin" is on, never setting it), true
  // colour by state -- the owning batch's current control point yellow,
  // else active with marks magenta, active without marks blue, inactive
  // cyan -- and labelled with its name when it has one. The selection,
  // normals and every earlier label go; the point set is 0 .. n-1.
  void updateFrom(const GroundControl& groundControl);
  // One point per reference vertex that some tie points have as nearest (in
  // 3D): at the mean of those tie points, each less `offset` when given.
  // White true colours, zero normals, nothing selected. False, the layer
  // emptied, without a scene or a reference vertex array.
  bool updateSRTMMatch(const Scene* scene, const LayerSimpleGeometry* srtmLayer,
                       const Eigen::Vector3d* offset = nullptr);
  // The scene's ground-reference match (Scene::updateGroundReferenceMatch,
  // pairs appended to `output`), then one point per pair (d, t): tie point t
  // less `offset` when given, raised by d. Points as updateSRTMMatch. False,
  // the layer emptied, without a scene or reference vertices.
  bool updateGroundReferenceMatch(const Scene* scene, const LayerSimpleGeometry* srtmLayer,
                                  std::vector<floatIntPair>& output, double maxRadius = 5.0,
                                  const Eigen::Vector3d* offset = nullptr);
  // The form of the warp (control-point layer, selected only, radii, the
  // separation), then warpToControlPoints on the chosen layer; WARN "Can not
  // extract control point from layer" when it is no selectable layer.
  void warpToFitControlPoints();
  // Bends the heights (z only) towards the control layer's vertices: each
  // control point with a vertex within maxInnerRadius (in x, y) whose height
  // differs by at least minSeparation pulls the vertices within warpRadius
  // by its difference less minSeparation, faded by cos(pi/2 d/R) and
  // averaged with weights (R - d/R)^2. Logs "Height Diff [i]: before \t ->
  // after" per used control point. No change for a null control layer,
  // missing vertices, or a radius not above 0 (WARN).
  void warpToControlPoints(const LayerSimpleGeometry* controlLayer, bool selectedOnly, double maxInnerRadius,
                           double warpRadius, double minSeparation);

 public:
  // Fills `map` with one entry per vertex of `vertices`: the index of the
  // nearest vertex of `classified` within 0.1 (3D), or -1. Null arrays give
  // an entry -1 per vertex (none for null `vertices`).
  void findCorrespondingVertices(const osg::Vec3Array* vertices, const osg::Vec3Array* classified,
                                 std::vector<int32_t>& map) const;
  // The values of the unsigned 8-bit attribute `name`, added holding 0 per
  // vertex when missing; null when another attribute holds the name.
  std::vector<unsigned char>* getOrCreateUInt8Attribute(const std::string& name);

  // The layer counts as saved (readers clear the flag of the layer they
  // return).
  void clearModified() { modified = false; }

  // The submenu "Color Points Using ..." with "Color", "Classification"
  // (only with a "Class" attribute) and "Height", each switching the
  // display type when triggered.
  void addLayerActions(QMenu* menu) override;

  using SelectableGeometry::addVertex;

 protected:
  // Drops triangles that use a vertex at or past n (WARN with their count)
  // and labels at or past n; called where the vertex count shrank.
  void dropPastVertexCount(size_t n);
  // The end of a rebuild from a grid that left n vertices: texture
  // coordinates and named attributes brought to n, triangles and labels
  // past n dropped, vertices, normals, the primitive set of `mode` and the
  // bound marked, then recoloured.
  void endGridRebuild(size_t n, GLenum mode);
  // The true colours are brought to n entries with `fill`.
  void resizeBackupColors(size_t n, const osg::Vec4ub& fill);
  // The replace-all steps after the true colours are set: the vertices
  // copied, normals, texture coordinates, point set, selection and
  // attributes reset to the new count, then recoloured.
  void replaceAllVertices(const osg::Vec3Array* newVertices);

  // The pixel of a stored tie-point position in an estimated camera.
  using TiePointProjector = std::function<Eigen::Vector2d(size_t camera, const Eigen::Vector3d& position)>;
  // The fills of updateFeatures: the tie points listed in `shown` (null:
  // all), in order, become the vertices; in "Sfm Error" the mean error of
  // `project` gives red = error 255 / saturationPx. A mode without colour
  // leaves the true colours of the first vertices as they were (new ones
  // zero). Normals are removed; the vertices, point set, selection and
  // attributes follow the new count; then recoloured.
  void fillFromTiePoints(const Scene& scene, const std::vector<size_t>* shown, const Eigen::Vector3d* offset,
                         int displayMode, double saturationPx, const TiePointProjector& project);

  osg::ref_ptr<osg::Vec4ubArray> mBackupColors;
  std::string mDisplayType;
};

#pragma once
// The layer of vertices with optional per-vertex colours, normals and
// texture coordinates, joined into points, lines or triangles: the base of
// every data layer (selectable geometry, lines, point clouds and the
// reconstruction layers).
//
// The geometry lives in the node, not in members: Layer::node is an
// osg::Geode whose drawable 0 is an osg::Geometry holding the vertex array
// (osg::Vec3Array), the colour array (osg::Vec4ubArray, per vertex) and the
// normal array (per vertex) when built with them, texture coordinates of unit
// 0 (osg::Vec2Array) when created, one osg::DrawElementsUInt per GL mode in
// use (GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES), and optionally a
// texture in unit 0 of the geometry's state set. These arrays are the
// renderer's own: accessors return them and edits change them in place.
//
// Coordinates: single-precision layer coordinates; a world position is the
// vertex plus the controller's world offset ((0, 0, 0) while none is set).
//
// Invariants kept by the operations here and required of their callers: the
// colour, normal and texture-coordinate arrays, when present, and every
// named attribute hold one element per vertex; index sets refer to existing
// vertices (appending operations do not check them). A lookup by mode takes
// the first index set of that mode.
//
// Telling the renderer: an operation that changes an array or index set in
// place calls the matching dirty* afterwards. With `dynamic` the geometry
// draws from GL_DYNAMIC_DRAW vertex buffer objects and only the notified
// array is uploaded again; otherwise it draws through a display list, which
// is rebuilt at the next frame (from arrays marked as changed). Every notification except dirtyColors marks
// the layer modified: colour changes alone never do.
//
// Layers without a node: accessors answer null; appending operations change
// nothing (addTriangle gives false). GUI thread only.

#include "camera/Bounds.h"
#include "core/DynamicTypes.h"
#include "core/DynamicVectorMap.h"
#include "layers/EdgeTriangleMap.h"
#include "layers/Layer.h"

#include <osg/Array>
#include <osg/PrimitiveSet>
#include <osg/Vec4ub>

#include <array>
#include <memory>
#include <string>
#include <vector>

class GeographicCoordinateFrame;
class HeightGrid;
class OGRSpatialReference;
struct SaveOptions;
namespace osg {
class Geometry;
class Image;
class Quat;
class Texture2D;
}  // namespace osg
class Transform;
namespace cv {
class Mat;
}
struct Intrinsics;
struct SceneCamera;

class LayerSimpleGeometry : public Layer {
  Q_OBJECT

 public:
  // No node yet: every subclass constructor builds one with createNode and
  // stores it in `node`. `dynamic`: the controller's "Enable vertex buffers".
  explicit LayerSimpleGeometry(bool dynamic);
  ~LayerSimpleGeometry() override;

  bool isDynamic() const { return dynamic; }

  // A new Geode with one Geometry: empty vertex array, an empty colour
  // and/or normal array (per vertex) when asked, and one empty index set of
  // `mode`; display lists, or GL_DYNAMIC_DRAW buffer objects with `dynamic`.
  // Marks the layer modified; does not store the node.
  osg::ref_ptr<osg::Node> createNode(bool withColors, bool withNormals, GLenum mode);

  // --- Accessors: null when the node, the Geode, drawable 0, the geometry
  // or the array (of this element type) is missing.
  osg::Geometry* getGeometry();
  const osg::Geometry* getGeometry() const;
  osg::Vec3Array* getVertices();
  const osg::Vec3Array* getVertices() const;
  // Vertex i; null when i is negative or not below the vertex count.
  osg::Vec3* getVertex(int i);
  osg::Vec4ubArray* getColorArray();
  const osg::Vec4ubArray* getColorArray() const;
  osg::Vec3Array* getNormals();
  const osg::Vec3Array* getNormals() const;
  osg::Vec2Array* getTexCoords();
  const osg::Vec2Array* getTexCoords() const;
  // The first unsigned-int index set of `mode`.
  osg::DrawElementsUInt* getPrimitiveSet(GLenum mode);
  const osg::DrawElementsUInt* getPrimitiveSet(GLenum mode) const;
  // The texture of unit 0 in the geometry's state set, and its image.
  osg::Texture2D* getTexture();
  osg::Image* getTextureImage();
  bool hasTriangles() const;

  // The named per-vertex attributes ("Class": the LAS point class).
  DynamicVectorMap& getVertexAttributes() { return vertexAttributes; }
  const DynamicVectorMap& getVertexAttributes() const { return vertexAttributes; }
  // The attribute of that name when it holds unsigned 8-bit values, else
  // null; and its element vector.
  std::shared_ptr<MyDynamicTypes::DynamicVectorTemplate<unsigned char>> getVertexAttribute(const std::string& name) const;
  std::vector<unsigned char>* getVertexAttributeVector(const std::string& name);
  const std::vector<unsigned char>* getVertexAttributeVector(const std::string& name) const;
  // Stores `values` under the name (DynamicVectorMap::add), then gives every
  // attribute one element per vertex (none without a vertex array; new
  // elements 0). False, storing nothing, when `values` is not an attribute
  // vector; the attributes are resized either way.
  bool addVertexAttribute(const std::string& name, std::shared_ptr<MyDynamicTypes::DynamicBase> values);

  // --- Index sets and texture coordinates created on demand; each marks
  // the layer modified when it creates.
  // The GL_POINTS set; a new one lists 0, 1, ..., n-1.
  osg::DrawElementsUInt* getOrCreatePoints();
  // The GL_TRIANGLES set; a new one is empty.
  osg::DrawElementsUInt* getOrCreateTriangles();
  // Removes the first set of `mode` and marks modified; false when none.
  bool removePrimitiveSet(GLenum mode);
  // Texture coordinates of unit 0; a new array holds (0, 0) per vertex.
  osg::Vec2Array* getOrCreateTexCoords();
  // Planar texture coordinates over a rectangle of world x and y:
  // u = (x + offset[0] - minX) / (maxX - minX), v likewise with y, computed in
  // double precision; creates the array when missing. Not marked modified.
  void setTexCoordsFromBounds(const Bounds& bounds, const double offset[2]);
  // Adds (du, dv) to every texture coordinate; marks modified.
  void offsetTexCoords(double du, double dv);

  // --- Vertices and triangles.
  // Appends a, b and c to the GL_TRIANGLES set (not checked against the
  // vertex count); false, changing nothing, without that set.
  virtual bool addTriangle(unsigned a, unsigned b, unsigned c);
  // One world position (vertex plus world offset) per vertex; empty without
  // a vertex array.
  virtual void getWorldVertices(std::vector<Eigen::Vector3d>& out) const;
  // The colours the writers use (the point-cloud layer answers its stored
  // true colours instead of the displayed ones).
  virtual osg::Vec4ubArray* getColors();
  virtual const osg::Vec4ubArray* getColors() const;
  // Appends the flagged vertices of another layer; the point-cloud layer
  // implements it, here it does nothing.
  virtual void copyFrom(const LayerSimpleGeometry* layer, std::vector<bool> fromSelection);

  // Axis-aligned bounds of the vertices in layer coordinates; false, with
  // the outputs untouched, without vertices.
  bool getBounds(float& minX, float& maxX, float& minY, float& maxY, float& minZ, float& maxZ) const;
  // The box of the vertices' x and y in layer coordinates; all zero and not
  // valid without vertices.
  Bounds getBounds2d() const;

  // Removes the listed elements (ascending, repeats allowed) in one pass,
  // keeping the order of the others; an empty list changes nothing. The
  // caller notifies the renderer.
  static void eraseSortedIndices(osg::Vec3Array& array, const std::vector<size_t>& sortedIndices);
  static void eraseSortedIndices(osg::Vec4ubArray& array, const std::vector<size_t>& sortedIndices);
  static void eraseSortedIndices(osg::Vec3dArray& array, const std::vector<size_t>& sortedIndices);
  // The same for a primitive index list: positions ascending, repeats
  // allowed, positions past the end ignored; the kept indices keep their
  // order, so triangles keep their winding and their order in the set.
  static void removeSortedIndices(osg::DrawElementsUInt* list, const std::vector<size_t>& sortedPositions);
  // Elements 3i, 3i+1 and 3i+2; i must be below the triangle count.
  static std::array<unsigned, 3> getTriangleIndices(const osg::DrawElementsUInt& triangles, size_t i);

  // --- Change notifications (see the header comment).
  void dirtyVertices();
  void dirtyColors();
  void dirtyNormals();
  void dirtyTexCoords();
  void dirtyPrimitives(GLenum mode);
  void dirtyPoints() { dirtyPrimitives(GL_POINTS); }
  void dirtyTriangles() { dirtyPrimitives(GL_TRIANGLES); }
  // The geometry recomputes its bounding volume; marks modified.
  void dirtyBound();

  // --- Rendering the textured mesh into a camera's view and painting photos
  // onto its texture, on the processor (MeshRasterisation.cpp). Each needs a
  // vertex array, a GL_TRIANGLES set referring to its vertices, one texture
  // coordinate per vertex and a texture with a non-empty image; without them
  // it returns false and changes nothing, without a message (a triangle
  // index beyond the vertices is logged at ERROR). A world point
  // is vertex + offset; the camera's pose and image size and the focal
  // lengths of `intrinsics` (principal point at the image centre) project
  // it. Buffers: colour images 8-bit blue-green-red (CV_8UC3), depth and
  // weight buffers CV_32FC1; a buffer of another type or size gives false
  // with an ERROR line and changes nothing. Depth is the camera-frame z
  // (positive in front). The work runs on the parallel-for pool; the result
  // does not depend on its size.
  //
  // Renders the triangles in order into `image` with the depth test on
  // `depth` (the image's size, filled with the largest float by the
  // caller): the nearest surface wins, coloured from the texture by nearest
  // texel; texture coordinates are interpolated linearly in the image.
  virtual bool projectMeshOntoCameraView(cv::Mat& image, cv::Mat& depth, const SceneCamera& camera,
                                         const Intrinsics& intrinsics, const Eigen::Vector3d& offset);
  // The depth buffer alone, as projectMeshOntoCameraView leaves it.
  virtual bool renderDepthMap(cv::Mat& depth, const SceneCamera& camera, const Intrinsics& intrinsics,
                              const Eigen::Vector3d& offset);
  // Paints `photo` onto the texture image (unsigned-byte RGBA only; another
  // format logs WARN "Texture pixel format not supported", false) wherever
  // the mesh faces the camera and is not hidden by more than 0.01 in `depth`
  // (renderDepthMap of this camera at the photo's size). `weights` (rows t,
  // columns s of the texture; zero before the first photo) keeps each
  // texel's best quality, facing / distance from the camera: a texel takes
  // the photo's colour, alpha 255, only where this photo scores higher.
  // Marks the texture image changed; the layer's modified flag stays.
  virtual bool projectImageOntoTexture(const cv::Mat& photo, const cv::Mat& depth, cv::Mat& weights,
                                       const SceneCamera& camera, const Intrinsics& intrinsics,
                                       const Eigen::Vector3d& offset);
  // Width s and height t of the texture image; (0, 0) without one.
  std::pair<int, int> getTextureSize();

  // --- Saving (LayerSaving.cpp). The format writers are reached through
  // layerFileWriters() (layers/LayerFileWriters.h). Formats are extensions
  // with their dot, compared ignoring case. Every writer below returns true
  // when the file was written and then clears the modified flag.
  using Layer::saveAs;
  // Ply, Xyz, Xyzrgb, Obj, Las, Laz and Tin, in this order.
  void getSaveTypes(std::vector<std::pair<QString, std::string>>& saveTypes) override;
  // Interactive (the save dialog): PLY, XYZ, XYZRGB, OBJ and LAS go through
  // the export-options dialog; any other format asks "Use world
  // coordinates?" when the world offset is not zero (No: local coordinates)
  // and goes to the direct dispatch. LAZ is refused (ERROR) before any
  // question. A failure of the options path, a cancel included, logs
  // ERROR "Saving <quoted file>".
  bool saveAs(BPath filename, std::string format) override;
  // Direct (the layer's own file, exporting all layers): the vertices plus
  // `offset`. LAS asks "Tile?" and, for tiles, their width. A failure logs
  // ERROR "Saving <quoted file>"; an unknown format logs the base class's
  // warning only.
  bool saveAs(BPath filename, std::string format, Eigen::Vector3d offset) override;
  // The export-options dialog with the presets of each format, then the
  // options writer; false when cancelled.
  virtual bool savePlyWithOptions(BPath filename);
  virtual bool saveObjWithOptions(BPath filename);
  virtual bool saveLasWithOptions(BPath filename);
  virtual bool saveXyzWithOptions(BPath filename, bool haveRgb);
  // Options writers: world vertices in double precision. A LAS file carries
  // the layer's coordinate system (spatialReferenceWkt) when every axis is
  // in metres (the direct LAS writers below: when the offset makes the
  // vertices world coordinates); a PLY file names it in a comment.
  virtual bool savePly(BPath filename, const SaveOptions& options);
  virtual bool saveObj(BPath filename, const SaveOptions& options);
  virtual bool saveXyz(BPath filename, const SaveOptions& options);
  virtual bool saveLas(BPath filename, const SaveOptions& options);
  // Direct writers: the vertices plus `offset` (null: as stored). The OBJ
  // forms without a texture name write under the leaf with blanks turned
  // into underscores.
  virtual bool savePly(BPath filename, const Eigen::Vector3d* offset);
  virtual bool saveObj(BPath filename, const Eigen::Vector3d* offset);
  virtual bool saveObj(BPath filename, BPath textureFilename, const Eigen::Vector3d* offset);
  virtual bool saveTin(BPath filename, const Eigen::Vector3d* offset);
  virtual bool saveXyz(BPath filename, const Eigen::Vector3d* offset, char separator, bool haveHeader,
                       bool haveRgb);
  virtual bool saveLas(BPath filename, const Eigen::Vector3d* offset, bool haveRgb);
  // Square LAS tiles of `tileWidth` on the grid of computeGrid, one file
  // "<stem>_<X>_<Y><extension>" per tile that holds vertices (X, Y: the
  // world corner rounded, at least 7 digits); every vertex goes into exactly
  // one tile, those on the grid's upper edges into the last column or row.
  // False when any tile failed, after trying all; false, writing nothing,
  // for a width that is not a finite positive number.
  virtual bool saveLasTiled(double tileWidth, BPath filename, const Eigen::Vector3d* offset, bool haveRgb);

  // --- Grids, height maps, break lines and volumes (LayerHeightMaps.cpp).
  // Sets `grid`'s geometry (not its cells) to cover every vertex with cells
  // whose edges are whole multiples of `cellSize` in world coordinates
  // (offset null: the world offset, zero while none is set) and returns the
  // grid. Leaves the grid as it was, with a WARN line, without vertices, for
  // a cell size that is not a finite positive number, or for non-finite
  // vertices.
  HeightGrid& computeGrid(HeightGrid& grid, double cellSize, const Eigen::Vector3d* offset) const;
  // The same without a log line: false, with the grid as it was and the
  // reason in `why` ("No vertices", "Grid cell size 0 is not a positive
  // number", "Grid of 2e+14 x 1.6e+14 cells of size 1e-12 refused": more than
  // 2^32 cells a side, or cells too small for the coordinates), for the
  // caller to tell as its step requires.
  bool fitGrid(HeightGrid& grid, double cellSize, const Eigen::Vector3d* offset, std::string& why) const;
  // The mesh rasterised at `resolution` and written as a one-band float
  // GeoTIFF (north up, world coordinates, no-data -2000, the layer's
  // coordinate system when it has one).
  // False, writing nothing, without vertices or triangles (a point cloud;
  // an ERROR line names the layer and what it lacks), for a bad resolution
  // or when the writer fails.
  virtual bool exportAsHeightMap(BPath filename, double resolution);
  // The break-line raster of the mesh (1 on break cells, 0 elsewhere) as a
  // float GeoTIFF over the height map's cells; false as above.
  virtual bool exportBreakLines(BPath filename, double resolution);
  // The volume by which `top` lies above `bottom` over the top layer's
  // extent, in cells of `cellSize`; writes both rasters ("top.tif",
  // "bottom.tif", each with its layer's coordinate system) to a new folder
  // under the system's temporary folder.
  // False, volume 0, when a layer is null or lacks vertices or triangles,
  // or for a bad cell size.
  static bool calcVolumeBetweenSurfaces(const LayerSimpleGeometry* top, const LayerSimpleGeometry* bottom,
                                        double cellSize, double& volume);

  // --- The coordinate system of the world coordinates (the vertices plus
  // the world offset) (LayerCoordinateSystem.cpp), which every writer of a
  // georeferenced file of the layer takes (LAS records, GeoTIFF keys, the
  // PLY comment): none (null) for a layer that holds data of different
  // systems (takeCoordinateSystemOf); else the system its data were read in or made from (readCoordinateFrame:
  // a LAS file's record, the layers it was made from, a GPS track's frame), wherever its file lies; else the
  // frame of the batch the layer belongs to (LayerModelHost::owningBatch: its result layers, or the project it
  // stays with or whose folder holds its file), whichever batch is current; otherwise none.
  std::shared_ptr<GeographicCoordinateFrame> coordinateFrame() const;
  // Its WKT; empty without one, or for a frame without WKT (a local frame).
  std::string spatialReferenceWkt() const;
  // The system the layer's file declared (a LAS file's record), as WKT;
  // empty, or text GDAL cannot read, leaves the layer without one.
  void setReadSpatialReferenceWkt(const std::string& wkt);
  // The frame the layer's file was read into (a KML file's); null: none.
  void setReadCoordinateFrame(std::shared_ptr<GeographicCoordinateFrame> frame);
  // For a layer made from the data of `sources` (a copy, a grid, a selection
  // moved out, a merge; the layer itself among them when it keeps its own
  // data): their coordinates are its coordinates, so their system, as their
  // coordinateFrame() answers now, becomes the one its data were read in.
  // Sources without a system do not count; null entries are passed over.
  // Sources of different systems (or one holding such data) leave the layer
  // without a system for good, also as a batch's layer, with one WARN
  // "Layer "<name>" holds data of different coordinate systems (<names>):
  // it is saved without a coordinate system". GUI thread (it asks the host
  // which batch each source belongs to).
  void takeCoordinateSystemOf(const std::vector<const LayerSimpleGeometry*>& sources);
  bool holdsMixedCoordinateSystems() const { return mixedCoordinateSystems_; }

  // --- Coordinate conversion (LayerCoordinateConversion.cpp). Vertices are
  // lifted to world coordinates, converted in one call and lowered by the
  // same world offset; success logs "Transformed layer (<name>) points" at
  // INFO and marks the vertices changed; when no transformation exists or
  // any point fails the layer stays as it was and "Can not transform layer (<name>) points" is logged at WARN.
  // Nothing without a vertex array. Converted, the data are in `to`: the system they were read in from now on.
  virtual void convertCoordinates(OGRSpatialReference from, OGRSpatialReference to);
  // From `from` to the east-north-up frame around the geodetic `origin` (longitude, latitude degrees,
  // ellipsoidal height), plus `offset`; converted, the layer has no system it was read in any more.
  virtual void convertCoordinatesToLocal(OGRSpatialReference from, const Eigen::Vector3d& origin,
                                         const Eigen::Vector3d& offset);
  // The two conversions in steps, for callers that convert several pieces
  // all or nothing: the vertices as the conversion would leave them, in a
  // new array, the layer untouched and nothing logged; null without a
  // vertex array, without a transformation or when any point fails.
  osg::ref_ptr<osg::Vec3Array> convertedVertices(OGRSpatialReference from, OGRSpatialReference to) const;
  osg::ref_ptr<osg::Vec3Array> convertedVerticesToLocal(OGRSpatialReference from, const Eigen::Vector3d& origin,
                                                        const Eigen::Vector3d& offset) const;
  // Copies converted vertices over the vertex array, renews the bound and
  // logs "Transformed layer (<name>) points"; false, changing nothing, when
  // the counts differ or there is no vertex array.
  bool takeConvertedVertices(const osg::Vec3Array& converted);

 public slots:
  // Appends the vertex, and its colour, normal and texture coordinate to
  // those arrays that exist, each followed by its notification; appends the
  // vertex's index to the GL_POINTS set when there is one (the count of
  // indices it held) and a default element to every named attribute. No
  // other index set changes: a new vertex of a mesh is not drawn until a
  // triangle uses it.
  virtual void addVertex(osg::Vec3 vertex, osg::Vec4ub color = osg::Vec4ub(0, 0, 0, 255),
                         osg::Vec3 normal = osg::Vec3(0, 0, 0), osg::Vec2 texCoord = osg::Vec2(0, 0));
  // Removes the entries of every named attribute (the list in any order);
  // the arrays and index sets are the subclasses' to compact. Does not mark
  // the layer modified.
  void deleteIndices(std::vector<size_t> indicesToDelete) override;

  // --- Whole-layer vertex operations (LayerVertexOperations.cpp) and mesh
  // refinement (LayerMeshRefinement.cpp). Deletions go through the virtual
  // deleteIndices, so what is removed depends on the subclass: here only
  // the named attributes lose entries. An operation that changes data marks
  // the layer modified and notifies the renderer.

  // Vertex dstIndex becomes the mean of the source vertices (double sums);
  // its normal the plain mean of theirs (not normalised); its data colour
  // (getColors) the truncated channel means with alpha 255. The sources
  // stay. An empty list, or an index outside the vertices (WARN), changes
  // nothing.
  virtual void mergeVertices(std::vector<uint> srcIndices, int dstIndex);
  // Ask for a GeoTIFF file ("Save height map as" / "Save break lines as",
  // from the last folder) and a resolution ("Height map resolution", above
  // 0), then export; false, writing nothing, when either is cancelled. A
  // layer without a mesh is refused before any question: its ERROR line and
  // a warning box titled as the menu entry ("Export As Height map" /
  // "Export Break lines"). A failed export is told in the warning box
  // "Error saving height map" / "Error saving break lines": "Can't write
  // <file>: <reason>." for a file that could not be written, else that
  // nothing was written and the log tells why.
  bool exportAsHeightMap();
  bool exportBreakLines();
  // Asks for the two systems ("From CRS", "To CRS") and converts; a cancel
  // changes nothing.
  void convertCoordinates();

 public:
  // Merges vertices with equal (position, texture coordinate, normal) keys,
  // exact float equality, texture coordinates and normals counting only
  // when their arrays have one element per vertex; a key with a NaN equals
  // no other. The first vertex of a key survives with its colour; triangle
  // corners are pointed at it, then the later copies go to deleteIndices
  // (ascending). Logs the counts at INFO.
  virtual void removeDuplicateVertices();
  // Maps every vertex through the similarity transform (in double); normals
  // stay as they are.
  virtual void applyTransform(const Transform& transform);
  // Appends all vertices of `layer` (with its colours, normals and texture
  // coordinates where this layer has those arrays; black, zero or (0, 0)
  // where the other lacks them), extends this layer's point set and appends
  // its triangles shifted by the earlier vertex count. False, changing
  // nothing, for a null layer or when either layer has no vertex array.
  virtual bool copyFrom(const LayerSimpleGeometry* layer);
  // Hands copyFrom(other, flags) the other layer's vertices that have no
  // vertex of this layer within `radius` in x and y, and logs "merged <n>
  // of <count> points into gaps". False only for a null `other`.
  virtual bool mergeGaps2D(const LayerSimpleGeometry* other, double radius);
  // Splits `edge` at its midpoint if the map lists it: one new vertex (the
  // ends' mean; colour channels trunc(a/2) + trunc(b/2)), each listed
  // triangle (h, i, v) becomes (h, w, v) in its own slots plus a new (w, i,
  // v), winding kept, and the map follows. New edges are appended to
  // `newEdges` when given. Degenerate triangles (an end repeated) are left
  // as they are and leave the edge's list.
  virtual void splitEdge(const Edge& edge, EdgeTriangleMap& map, std::vector<Edge>* newEdges);
  // Splits the longest edge (of equal ones the last queued) until no edge
  // is longer than `maxEdgeSize`, then logs "Split <n> edges" at INFO (n
  // counts queue entries, also those of edges split already). An edge that
  // single precision cannot halve (far from the origin) is left as it is.
  // Nothing, not even the log, for a limit <= 0 or without vertices or
  // triangles.
  virtual void splitLargeTriangles(double maxEdgeSize);
  // Peels long, thin triangles off the mesh outline (what a Delaunay
  // triangulation in x and y leaves along the hull and across bays): a
  // triangle on a boundary edge goes when testEdgeTriangle holds for that
  // edge at `radius` (layer units), and each removal exposes its
  // neighbours, which are tested in turn. Vertices stay; the triangle set
  // shrinks in one pass, keeping the order of the rest, and is marked
  // changed. Logs its counts at INFO; without a triangle set it logs "No
  // trianges in layer" at WARN and changes nothing.
  virtual void cleanBoundaryTriangles(double radius);
  // Groups vertices closer than `radius` (a group grows from a pair around
  // its running centre; groups never join) and merges each group into its
  // first member (mergeVertices), deleting the others. With `showLinks`,
  // the host gets a line layer "smooth normals" with one line from each
  // grouped vertex to its group's centre. An empty layer is left as it is.
  virtual void mergeClosePoints(double radius, bool showLinks);
  // Moves of every vertex in single precision (the factor and the delta
  // rounded to float first); rotate turns the normals too; translateToOrigin
  // translates by minus the vertices' mean (nothing for an empty layer).
  virtual void scale(double factor);
  virtual void translateToOrigin();
  virtual void translate(const Eigen::Vector3d& delta);
  // The world offset grew by `offsetChange`: translate by minus it, so that
  // every world position stays where it was. The data are the same, so the
  // modified flag stays as it was.
  void moveWithWorldOffset(const Eigen::Vector3d& offsetChange);
  virtual void rotate(const osg::Quat& rotation);
  // Each normal becomes the unit mean direction of the (unit) normals of its
  // numNeighbours + 1 nearest vertices (itself included, at most all
  // vertices), read from a copy of the normals taken before the call. Logs
  // "No normals to smooth" without a normal array of one per vertex; an
  // empty layer is left as it is.
  virtual void smoothNormals(int numNeighbours);

  // --- Screen picking (LayerPicking.cpp), in the overlay coordinates of
  // the 3D view (layers/ScreenSearch.h), once per world matrix of the node
  // with M = world matrix × the host's world-to-overlay matrix. A mesh is
  // picked by its triangles (interpolated point, no closeness), other
  // layers by their nearest vertex within `closenessSquared`. Only a hit
  // nearer than `depth` replaces `outputPoint` (layer coordinates) and
  // `depth`; `ignoreSelected` plays no part here.
  bool findScenePointAtScreenPos(osg::Vec2 point2d, osg::Vec3& outputPoint, float closenessSquared, float& depth,
                                 bool ignoreSelected) override;
  // The nearest vertex by the same rule, vertices only (also on a mesh).
  virtual bool findVertexAtScreenPos(osg::Vec2 point2d, size_t& index, float closenessSquared, float& depth);
  // The node's world matrices, one per parent path (identity for a node
  // without parents); none without a node.
  std::vector<osg::Matrixd> getWorldMatrices() const;

 protected:
  // The system the layer's data were read in: the one set by
  // setReadSpatialReferenceWkt or setReadCoordinateFrame; layers that keep
  // the frame of their data (a GPS track, a navigation log) answer that.
  virtual std::shared_ptr<GeographicCoordinateFrame> readCoordinateFrame() const { return readFrame_; }

  // The pick of findScenePointAtScreenPos, the vertex search passing over
  // the vertices flagged in `skipFlags` (null: none).
  bool pickScenePoint(const osg::Vec2& point2d, osg::Vec3& outputPoint, float closenessSquared, float& depth,
                      const std::vector<bool>* skipFlags);

  // Tells the renderer that `array` changed: marks the array (a buffer
  // upload with `dynamic`) and, without `dynamic`, the display list.
  void notifyChanged(osg::BufferData* array);

  bool dynamic;
  DynamicVectorMap vertexAttributes;

 private:
  std::shared_ptr<GeographicCoordinateFrame> readFrame_;  // setReadSpatialReferenceWkt
  bool mixedCoordinateSystems_ = false;                   // takeCoordinateSystemOf
};

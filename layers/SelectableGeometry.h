#pragma once
// The simple-geometry layer that the user selects in, labels and edits: one
// selection flag per vertex, optional text labels on vertices (drawn under
// the main view's camera, in layer coordinates) and an `editable` flag
// without which deleting and cutting do nothing. The base of the point-cloud,
// camera, feature and control-point layers.
//
// Invariants: `selection` has one flag per vertex (addVertex appends one,
// the deletions compact it with the arrays); at most one label per vertex
// when labels are added through addLabel; a label may name a vertex outside
// the vertices, and then keeps its place in the list but gets no text
// position. After updateLabels, labelTexts[i] shows labels[i].
//
// Screen operations work in the overlay coordinates of the 3D view (see
// layers/ScreenSearch.h). Deleting and cutting announce "selectionChanged"
// through the host (blocking, GUI thread). No lock: GUI thread only.

#include "layers/LayerSimpleGeometry.h"
#include "layers/Selection.h"

#include <osg/Group>

#include <Eigen/Core>

#include <memory>
#include <string>
#include <vector>

class LayerLines;
class TextLabel;

// One label of a vertex.
struct VertexLabel {
  VertexLabel() = default;
  VertexLabel(int index, std::string labelText) : vertexIndex(index), text(std::move(labelText)) {}

  int vertexIndex = -1;
  std::string text;
};

class SelectableGeometry : public LayerSimpleGeometry {
  Q_OBJECT

 public:
  // The label group becomes a child of the host's main camera group (node
  // mask 2; on the thread that draws it, layers/MainCameraNodes.h, so a
  // layer may be made on a worker thread). No node yet: subclasses build it
  // with createNode.
  SelectableGeometry(bool dynamic, bool editable);
  // Removes the label group from the main camera and its texts with it (as
  // layers/MainCameraNodes.h does from a worker thread).
  ~SelectableGeometry() override;

  bool isEditable() const { return editable; }
  const std::vector<bool>& getSelection() const { return selection; }
  osg::Group* getLabelGroup() const { return labelGroup.get(); }

  // --- Labels.
  const std::vector<VertexLabel>& getLabels() const { return labels; }
  // The drawn texts, parallel to the labels after updateLabels.
  const std::vector<std::unique_ptr<TextLabel>>& getLabelTexts() const { return labelTexts; }
  // Rebuilds the drawn texts: one per label, placed at its vertex with its
  // text; a label outside the vertices leaves its text as it was. Nothing
  // without a vertex array.
  void updateLabels();
  // Appends the label when its vertex has none (true); otherwise replaces
  // the text when `replace` (false either way). updateLabels when `update`.
  bool addLabel(const VertexLabel& label, bool replace = true, bool update = true);
  // Erases the first label of that vertex and updates (true); false when
  // there is none.
  bool removeLabel(int vertexIndex);
  // Erases every label and updates; nothing without labels.
  void clearLabels();
  // The first label of that vertex / with exactly that text, or null.
  VertexLabel* findLabel(int vertexIndex);
  VertexLabel* findLabelByText(const std::string& text);
  // One entry per selection flag: the vertex's (last) label or null.
  void getLabelPerVertex(std::vector<const VertexLabel*>& labelPerVertex) const;
  // Appends the vertex pairs of this layer and `other` whose labels have
  // equal texts (the other's first such label), layer coordinates in
  // double; logs each pair at INFO. Returns the number of pairs appended.
  size_t getMatchingLabelPoints(const SelectableGeometry* other, std::vector<Eigen::Vector3d>& points,
                                std::vector<Eigen::Vector3d>& otherPoints) const;
  // Selects every labelled vertex (labels outside the vertices skipped).
  virtual void selectLabeledPoints();

  // --- Selection.
  size_t getNumSelected() const override;
  size_t getSelectionSize() const override;
  // "Selection: <selected>/<selection size> Vertices".
  QString getSelectionText() const override;
  // Writes the index of each set flag (ending with the last); true only
  // when exactly one flag is set.
  virtual bool getSingleSelectedIndex(size_t& index) const;
  // The single selected vertex plus the world offset; false without a
  // vertex array or unless exactly one vertex is selected.
  virtual bool getSelectedPointWorld(Eigen::Vector3d& point) const;
  // Adds `delta` to every selected vertex; marks modified even when none is.
  virtual void translateSelection(const osg::Vec3& delta);

  // --- CSV export (SelectableGeometryCsv.cpp).
  using LayerSimpleGeometry::saveAs;
  // The geometry layer's types, then "Csv File (*.csv)".
  void getSaveTypes(std::vector<std::pair<QString, std::string>>& saveTypes) override;
  // ".csv" (any case): saveCsv with the offset; other formats as the
  // geometry layer.
  bool saveAs(BPath filename, std::string format, Eigen::Vector3d offset) override;
  // Comma-separated text, CR LF: the header "x,y,z" (",r,g,b" with colours,
  // ",label" with labels), then one row per vertex: the vertex in double
  // plus `offset` (null: none) at 18 significant digits, the colour channels
  // of getColors as integers, the vertex's label (empty when it has none; a
  // label holding a comma, a double quote, CR or LF is quoted with doubled
  // quotes). True, clearing the modified flag, once the whole file is in
  // place; false, the layer staying modified, without a vertex array
  // (nothing written) or when the file cannot be created or written.
  virtual bool saveCsv(BPath filename, const Eigen::Vector3d* offset);

 public slots:
  // Appends the vertex with its data and `selected` as its flag.
  virtual void addVertex(osg::Vec3 vertex, bool selected, osg::Vec4ub color = osg::Vec4ub(0, 0, 0, 255),
                         osg::Vec3 normal = osg::Vec3(0, 0, 0), osg::Vec2 texCoord = osg::Vec2(0, 0));
  // Deletes the listed vertices (entries outside the vertices ignored with a
  // WARN, repeats counted once) from every per-vertex array, attribute, the
  // selection and the labels (renumbered; a label outside the vertices stays
  // as it is); triangles that lose a corner go, the others are renumbered;
  // the point list is cut to the new count. Then updateLabels and the
  // announcement, also for an empty list. Nothing when not editable.
  void deleteIndices(std::vector<size_t> indicesToDelete) override;
  // LayerSimpleGeometry's merge and nothing else.
  void mergeVertices(std::vector<uint> srcIndices, int dstIndex) override;
  // Appends the vertex unselected through the five-argument form.
  void addVertex(osg::Vec3 vertex, osg::Vec4ub color = osg::Vec4ub(0, 0, 0, 255),
                 osg::Vec3 normal = osg::Vec3(0, 0, 0), osg::Vec2 texCoord = osg::Vec2(0, 0)) override;
  // Shows or hides the layer and its labels (bit 2 of the label group's mask).
  void setVisible(bool visible) override;
  // Shows the selection; nothing here (subclasses recolour).
  virtual void updateDisplayedColors();
  // Sets the flag of that vertex (INFO "SelectOne: <index>"); an index
  // outside the vertices logs a WARN and changes nothing.
  virtual void selectOne(size_t index);
  // Logs "Point <i> at (x, y, z)" (world, 4 decimals) and the vertex's
  // attributes; an index outside the vertices logs a WARN.
  virtual void selectedOne(size_t index);
  void selectAll() override;
  void selectNone() override;
  void invertSelection() override;
  // Copies the first min(lengths) flags; the selection keeps its length.
  virtual void setSelection(std::vector<bool> newSelection);
  // Add, Subtract, Intersect: the vertices inside the polygon (per world
  // matrix of the node); Cut: cutRegion. Nothing when the vertex array and
  // the selection differ in length.
  void selectRegion(osg::ref_ptr<osg::Vec3Array> region2d, osg::Matrixd viewProjectionMatrix,
                    Selection::SelectionMode mode) override;
  // The candidates of region selection and cutting; null: every vertex.
  virtual osg::ref_ptr<osg::DrawElementsUInt> getSelectableVertices();
  // Cuts along the polygon, once per world matrix of the node (M = world ×
  // viewProjectionMatrix, through cutRegion2).
  virtual void cutRegion(osg::ref_ptr<osg::Vec3Array> region2d, osg::Matrixd viewProjectionMatrix);
  virtual void cutRegion2(osg::ref_ptr<osg::Vec3Array> region2d, osg::Matrixd modelViewProjectionMatrix);
  // As LayerSimpleGeometry's, with `ignoreSelected` passing over selected
  // vertices of a layer without triangles.
  bool findScenePointAtScreenPos(osg::Vec2 point2d, osg::Vec3& outputPoint, float closenessSquared, float& depth,
                                 bool ignoreSelected) override;
  // The selected vertices to the virtual deleteIndices, when editable.
  void deleteSelection() override;
  // Deletes the flagged vertices as deleteIndices does (attributes and
  // labels included). A flag vector whose length is not the vertex count
  // logs a WARN and changes nothing.
  virtual void deleteByFlag(std::vector<bool> flaggedToDelete);
  // Cuts the mesh along the polygon: the listed (inside) vertices go, every
  // triangle with both inside and outside corners is split where its edges'
  // images cross the outline (interpolated vertex data, winding kept), and
  // the outside corners of the cut triangles are selected. `M` maps layer
  // to overlay coordinates. Nothing unless editable with triangles.
  virtual void cutIndices(osg::ref_ptr<osg::Vec3Array> region2d, osg::Matrixd M,
                          std::vector<size_t> indicesToDelete);
  // The selected indices, ascending (the output is replaced).
  void findSelectedPointIndices(std::vector<size_t>& selectedIndices) const;

  // --- Meshes from the selection (SelectableGeometryTriangulation.cpp).
  // The selected vertices (at least 3) triangulated by x and y through
  // qdelaunay (camera/DelaunayTriangulation.h) in a private folder under
  // `tempFolder`; the triangles are appended to the GL_TRIANGLES set
  // (created when missing) and announced with dirtyTriangles, which marks
  // the layer modified. False, nothing added, for fewer than 3 selected
  // vertices (no program run) or when the triangulation fails.
  virtual bool triangulateSelectionDelaunayXY(BPath tempFolder);
  // The selected vertices (at least 3) with their normals through
  // poissonReconstructPoints (layers/PoissonReconstruction.h) with the world
  // offset (zero when none is set); the mesh becomes a new layer, this one
  // is not changed. False for fewer than 3 selected vertices, for a layer
  // without one normal per vertex (WARN, nothing run) or when the
  // reconstruction fails.
  virtual bool triangulateSelectionPoisson(BPath tempFolder, int depth);
  // The triangle of the three selected vertices in ascending order through
  // addTriangle (false without a GL_TRIANGLES set); other counts log WARN
  // "Can not add triangle. Need 3 vertices selected, not <n>" and give false.
  virtual bool addSingleTriangleFromSelection();

  // --- Flattening and growing (SelectableGeometryFlattening.cpp).
  // Appends `indices` whole, as they are, as one more group.
  void findConnectedGroups(const std::vector<size_t>& indices,
                           std::vector<std::vector<size_t>>& connectedIndicesGroups);
  // Fills the group's heights from its ring: each z becomes the mean of the
  // ring heights weighted by 1 / d^3 (d horizontal); a ring vertex at d = 0
  // gives its own height (the first such). Nothing without vertices or
  // without a ring; dirtyVertices otherwise.
  void flattenIndexGroup(std::vector<size_t>& indexGroup);
  // The vertices outside the group that share a triangle with it, each once
  // in order of discovery (cleared first); false without vertices or
  // triangles.
  bool findGroupBoundryIndices(const std::vector<size_t>& groupIndices, std::vector<size_t>& boundryIndices);
  // The selected vertices flattened as one group; the selection stays.
  virtual void flattenSelection();
  // Selects the ring around the selection, then updateDisplayedColors.
  virtual void growSelection();

  // --- Noise on the selection (SelectableGeometryNoise.cpp). Each narrows
  // the selection to the suspect vertices, moves nothing and ends with
  // updateDisplayedColors. A radius or neighbour count that is not positive
  // logs a WARN and changes nothing.
  // Keeps the selected vertices whose height departs from the selection's
  // mean by more than minSteepness times its largest departure.
  virtual void reduceSelectionToNoise(float minSteepness = 0.5f);
  // Keeps the selected vertices more than 1 above the selection's median.
  virtual void reduceSelectionToBuildings();

  // --- Smoothing of the selection (SelectableGeometrySmoothing.cpp).
  // New heights of the selected vertices from the selected vertices within
  // `radius` horizontally (themselves included), read from a copy taken
  // first: Gaussian weights exp(-d^2 / (0.6 radius)), or the median. Then
  // dirtyVertices and updateDisplayedColors. A radius that is not positive
  // logs a WARN and changes nothing.
  virtual void gaussianSmoothSelection(float radius);
  virtual void medianSmoothSelection(float radius);
  // Keeps the selected vertices whose height lies more than `threshold`
  // from the median surface of the selection (radius horizontally) at
  // themselves and at every selected neighbour; marks the vertices changed.
  virtual void medianNoiseRemoval(float radius, float threshold = 0.75f);
  // Deselects the selected vertices whose numNeighbours nearest vertices
  // (in space) lie closer than `threshold` in mean squared distance.
  virtual void reduceSelectionToMeanPointsNoise3d(int numNeighbours, float threshold);
  // Deselects the selected vertices whose n-th nearest neighbour (n =
  // max(neighbourIndex, 1)) lies within ratioThreshold times the mean
  // distance of the neighbourhood from its centroid.
  virtual void reduceSelectionToMeanPointsNoiseRatio3d(int numNeighbours, int neighbourIndex, float ratioThreshold);
  // Per vertex, the vertices sharing a triangle with it, once per shared
  // triangle; false (and `pointNeighbours` empty) without vertices or
  // triangles.
  bool getTriangleVertexNeighbours(std::vector<std::vector<size_t>>& pointNeighbours);
  // Appends the vertices connected to `index` through vertices closer than
  // `horzDist` horizontally, breadth first from `index` itself, and their
  // distances; `hasBeenMarked` (one flag per vertex) is left as it came.
  // `touchedCount`, when given, receives the number of vertices the walk
  // reached, those found at or beyond the radius included. False without
  // vertices or for an index outside them.
  bool getVerticesWithinHorizontalRadius(size_t index, float horzDist, std::vector<size_t>& nearbyVertexIndices,
                                         std::vector<float>& vertexHorzDist, std::vector<bool>& hasBeenMarked,
                                         const std::vector<std::vector<size_t>>& pointNeighbours,
                                         size_t* touchedCount = nullptr);
  // Each selected height becomes the mean of the heights reachable through
  // triangle edges within `smoothRadius`, all computed before any is
  // written. False, nothing changed, without vertices or triangles; a
  // radius that is not positive logs a WARN and changes nothing (true).
  bool smoothSelection(float smoothRadius);

  // Drops the triangles; the point list holds 0 .. n-1.
  void convertMeshToPoints();
  // Selects the vertices within width / 2 (x-y) of the host's lines of the
  // line layer; nothing for null or without vertices.
  void selectAlongLine(LayerLines* lineLayer, float width);

  // --- Filtering along the host's lines of a line layer
  // (SelectableGeometryAlongLine.cpp). Line coordinates: (distance across,
  // distance along x radiusPerp / radiusAlong); the corridor holds the
  // vertices less than width / 2 across whose projection falls strictly
  // inside the line. A `radiusPerp`, `radiusAlong` or `rows` (below 2) out
  // of range logs a WARN and changes nothing.
  // Gaussian-smooths the corridor heights in line coordinates and selects
  // the corridor vertices; dirtyVertices, updateDisplayedColors.
  void smoothAlongLine(LayerLines* lineLayer, float width, float radiusPerp, float radiusAlong);
  // Resamples the corridor into `rows` rows every `step` along each line,
  // added to `outputLayer` ("P<station>" labels with addLabels); this layer
  // is not changed.
  void smoothAlongLine2(LayerLines* lineLayer, float width, float radiusPerp, float radiusAlong, int rows, float step,
                        SelectableGeometry* outputLayer, bool addLabels);
  // Selects the corridor vertices, then deselects those within `threshold`
  // of their neighbourhood's median height; heights stay.
  void reduceSelectionToMedianNoiseAlongLine(LayerLines* lineLayer, float width, float radiusPerp, float radiusAlong,
                                             float threshold = 0.75f);

  // Reverses the winding of the triangles whose three corners are selected,
  // marks the triangles changed and logs "Flipped <n> triangle normals".
  void flipNormalsOfSelectedTrianges();

 public:
  // --- Noise against a second layer (SelectableGeometryNoise.cpp); these
  // only add to the selection. Nothing for a null other layer or without
  // vertices on either side; a radius that is not positive logs a WARN.
  // Selects the vertices that have neighbours in `other` within the
  // horizontal radius, none of them closer in height than heightThreshold.
  virtual void reduceNoiseByCombiningVisibleLayers(const LayerSimpleGeometry* other, double horizontalRadius,
                                                   double heightThreshold);
  // Selects the vertices with a vertex of `other` closer than `radius` in space.
  virtual void selectPointsThatMatchOtherVisibleLayer3d(const LayerSimpleGeometry* other, double radius);

  // --- Normal-aware smoothing (SelectableGeometrySmart3d.cpp). Every vertex
  // (those set in `mask`, when given) moves along the mean unit normal n of
  // its numNeighbours nearest vertices by the median of their offsets along
  // n, computed from the positions before the call. Without one normal per
  // vertex: INFO "Layer need normals to perform smart3dSmoothing", nothing
  // changes. A neighbour count that is not positive logs a WARN. A vertex
  // whose mean normal has length 0 is left alone (not moved, not noisy, not
  // selected).
  // Also deletes, through deleteIndices, the vertices whose median offset
  // exceeds `threshold`; smoothNormals sets each normal to n.
  virtual void smart3dSmoothing(int numNeighbours, double threshold, bool smoothNormals,
                                const std::vector<bool>* mask = nullptr);
  // Only neighbours whose normal lies within angleThresholdDegrees of the
  // vertex's own take part; a vertex with fewer than max(k / 3, 1) of them
  // (itself included) stays and is selected: the selection becomes these
  // outliers.
  virtual void smart3dSmoothing2(int numNeighbours, double angleThresholdDegrees, bool smoothNormals,
                                 const std::vector<bool>* mask = nullptr);

 protected:
  // Compacts everything indexed by vertex against `deleted` (one flag per
  // vertex), then updates the labels and announces the change.
  void removeFlaggedVertices(const std::vector<bool>& deleted);

  std::vector<bool> selection;
  bool editable;
  std::vector<VertexLabel> labels;
  std::vector<std::unique_ptr<TextLabel>> labelTexts;
  osg::ref_ptr<osg::Group> labelGroup;
};

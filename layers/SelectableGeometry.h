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
  // mask 2). No node yet: subclasses build it with createNode.
  SelectableGeometry(bool dynamic, bool editable);
  // Removes the label group from the main camera and its texts with it.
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
  // Drops the triangles; the point list holds 0 .. n-1.
  void convertMeshToPoints();
  // Selects the vertices within width / 2 (x-y) of the host's lines of the
  // line layer; nothing for null or without vertices.
  void selectAlongLine(LayerLines* lineLayer, float width);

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

/*
 * These tests check the controller's selection and edit commands against recording layers and real
 * point layers. They cover which layers each command reaches, depending on the
 * select-on-all-visible switch, the current index and each layer's visibility, and whether edits
 * with a fixed argument leave a mesh exactly as the layer operation leaves an identical twin. They
 * also check that a selection is moved or copied into the next layer, with the last layer wrapping
 * to the first, or into a new layer placed right after the current one. Each test fills g->layers
 * and sets currentLayerIndex itself, so each case in a loop starts from its own list.
 */
#include "EditingCommandTestSupport.h"

#include "layers/results/LayerLines.h"

#include <QMetaObject>

#include <functional>

namespace {

class GlobalsSelection : public EditingCommandTest {};

// A small editable mesh: a fan of four triangles around a raised centre
// (vertex 0), with the centre and vertex 1 selected.
std::shared_ptr<LayerPointCloud> makeMesh(const QString& name) {
  // Besides the fan, vertices 5 and 6 form the triangles (1, 5, 2) and (2, 5, 6) off to one side,
  // so edits near the selection also meet triangles outside it.
  std::shared_ptr<LayerPointCloud> mesh = makeCloud(
      {{0, 0, 4}, {3, 0, 0}, {0, 3, 0}, {-3, 0, 0}, {0, -3, 0}, {4.9f, 0, 10}, {0, 8, 50}}, name);
  osg::DrawElementsUInt* triangles = mesh->getOrCreateTriangles();
  for (unsigned t : {0u, 1u, 2u, 0u, 2u, 3u, 0u, 3u, 4u, 0u, 4u, 1u, 1u, 5u, 2u, 2u, 5u, 6u}) triangles->push_back(t);
  std::vector<bool> selection(7, false);
  selection[0] = selection[1] = true;
  mesh->setSelection(selection);
  return mesh;
}

// Everything a command can change of a mesh.
struct MeshState {
  std::vector<osg::Vec3> vertices;
  std::vector<bool> selection;
  std::vector<unsigned> triangles;
  std::vector<unsigned> points;
  bool operator==(const MeshState& other) const {
    return vertices == other.vertices && selection == other.selection && triangles == other.triangles &&
           points == other.points;
  }
};

// A layer without a triangle or point primitive set gets an empty vector for it, the same as an
// empty set.
MeshState stateOf(LayerPointCloud& layer) {
  MeshState state;
  state.vertices = verticesOf(layer);
  state.selection = layer.getSelection();
  if (const osg::DrawElementsUInt* triangles = layer.getPrimitiveSet(GL_TRIANGLES))
    state.triangles.assign(triangles->begin(), triangles->end());
  if (const osg::DrawElementsUInt* points = layer.getPrimitiveSet(GL_POINTS))
    state.points.assign(points->begin(), points->end());
  return state;
}

}  // namespace

// Which layers the commands reach: the all-visible switch, the current
// layer's visibility and the command decide.
TEST_F(GlobalsSelection, CommandsReachTheLayersTheirRuleNames) {
  struct Case {
    const char* name;
    bool allVisible;
    int current;                       // -1: none
    bool currentHidden;
    std::function<void(Globals&)> command;
    std::vector<std::string> expected[3];  // calls on A (visible), B (hidden), C (visible)
    std::vector<std::string> plain;        // calls on the plain layer D (visible)
  };
  const std::vector<std::string> none;
  const std::vector<std::string> sel = {"selectAll()"};
  // The edits of the current layer, one after the other.
  const auto edits = [](Globals& g) {
    g.flattenSelection();
    g.growSelection();
    g.reduceSelectionToNoise();
    g.reduceSelectionToBuildings();
    g.addSingleTriangleFromSelection();
    g.removeDuplicateVertices();
  };
  // For example, in "all visible, current hidden" the hidden current layer B is skipped while A, C
  // and the plain layer D each get selectAll. With the switch off and the current layer hidden, no
  // layer gets anything. Label selection and the edits never reach D, but deletion does.
  const Case cases[] = {
      {"current visible", false, 0, false, [](Globals& g) { g.selectAll(); }, {sel, none, none}, none},
      {"current hidden, others visible", false, 1, true, [](Globals& g) { g.selectAll(); }, {none, none, none}, none},
      {"all visible, current hidden", true, 1, true, [](Globals& g) { g.selectAll(); }, {sel, none, sel}, sel},
      {"all visible, no current layer", true, -1, false, [](Globals& g) { g.selectAll(); }, {sel, none, sel}, sel},
      {"all visible: select none", true, 0, false, [](Globals& g) { g.selectNone(); },
       {{"selectNone()"}, none, {"selectNone()"}}, none},
      {"all visible: invert", true, 0, false, [](Globals& g) { g.invertSelection(); },
       {{"invertSelection()"}, none, {"invertSelection()"}}, none},
      {"all visible: delete", true, 0, false, [](Globals& g) { g.deleteSelection(); },
       {{"deleteSelection()"}, none, {"deleteSelection()"}}, {"deleteSelection()"}},
      {"all visible: labels on selectable layers only", true, 3, false, [](Globals& g) { g.selectLabeledPoints(); },
       {{"selectLabeledPoints()"}, none, {"selectLabeledPoints()"}}, none},
      {"current only: labels", false, 2, false, [](Globals& g) { g.selectLabeledPoints(); },
       {none, none, {"selectLabeledPoints()"}}, none},
      {"all visible: edits stay on the current layer", true, 2, false,
       edits,
       {none, none,
        {"flattenSelection()", "growSelection()", "reduceSelectionToNoise(0.5)", "reduceSelectionToBuildings()",
         "addSingleTriangleFromSelection()", "removeDuplicateVertices()"}},
       none},
      {"edits skip a hidden current layer", true, 1, true,
       edits,
       {none, none, none}, none},
      {"edits need a selectable layer", false, 3, false,
       [](Globals& g) {
         g.flattenSelection();
         g.addSingleTriangleFromSelection();
       },
       {none, none, none}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g->layers.clear();
    auto a = std::make_shared<RecordingCloud>();
    auto b = std::make_shared<RecordingCloud>();
    auto cc = std::make_shared<RecordingCloud>();
    auto d = std::make_shared<PlainLayer>();
    b->setVisible(false);
    // All four layers record their calls, so each case states exactly which layers a command
    // reached.
    g->layers = {a, b, cc, d};
    g->currentLayerIndex = c.current;
    g->selectOnAllVisibleLayers.set(c.allVisible);
    c.command(*g);
    EXPECT_EQ(a->calls, c.expected[0]);
    EXPECT_EQ(b->calls, c.expected[1]);
    EXPECT_EQ(cc->calls, c.expected[2]);
    EXPECT_EQ(d->calls, c.plain);
  }
}

// The command is called by name through Qt's meta-object system, so selectRegion must be invokable
// with these argument types.
TEST_F(GlobalsSelection, RegionSelectionPassesItsArgumentsOn) {
  auto a = std::make_shared<RecordingCloud>();
  g->layers = {a};
  g->currentLayerIndex = 0;
  osg::ref_ptr<osg::Vec3Array> region = new osg::Vec3Array;
  region->push_back({-1, -1, 0});
  region->push_back({1, -1, 0});
  region->push_back({0, 1, 0});
  const osg::Matrixd matrix = osg::Matrixd::translate(1, 2, 3);
  ASSERT_TRUE(QMetaObject::invokeMethod(g, "selectRegion", Q_ARG(osg::ref_ptr<osg::Vec3Array>, region),
                                        Q_ARG(osg::Matrixd, matrix),
                                        Q_ARG(Selection::SelectionMode, Selection::Intersect)));
  EXPECT_EQ(a->calls, std::vector<std::string>{"selectRegion(2)"});
  // The same array object is passed on, not a copy of its points.
  EXPECT_EQ(a->lastRegion, region);
  EXPECT_EQ(a->lastMatrix, matrix);
}

// Deleting on all visible layers: each visible layer loses its selected
// vertices, a hidden one keeps its selection.
TEST_F(GlobalsSelection, DeletionOnAllVisibleLayersLeavesHiddenSelections) {
  const std::vector<osg::Vec3> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  std::vector<std::shared_ptr<LayerPointCloud>> clouds;
  for (const char* name : {"A", "B", "C"}) {
    clouds.push_back(makeCloud(points, name));
    clouds.back()->setSelection({true, false, true});
  }
  clouds[1]->setVisible(false);
  g->layers = {clouds[0], clouds[1], clouds[2]};
  // The current layer is the hidden B, yet with the switch on the visible A and C still lose
  // vertices 0 and 2.
  g->currentLayerIndex = 1;
  g->selectOnAllVisibleLayers.set(true);
  g->deleteSelection();
  EXPECT_EQ(verticesOf(*clouds[0]), std::vector<osg::Vec3>{points[1]});
  EXPECT_EQ(verticesOf(*clouds[1]), points);
  EXPECT_EQ(clouds[1]->getSelection(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(verticesOf(*clouds[2]), std::vector<osg::Vec3>{points[1]});
}

// The parameter-free edits that are no overridable layer operation: the
// command does to its layer what the operation with the fixed argument does
// to a twin, also on a hidden layer where the command allows it.
TEST_F(GlobalsSelection, FixedEditsMatchTheOperationOnATwin) {
  struct Case {
    const char* name;
    bool hidden;
    std::function<void(Globals&)> command;
    std::function<void(LayerPointCloud&)> operation;  // null: nothing happens
    std::function<void(LayerPointCloud&)> otherArgument;  // must differ, to tell the argument
  };
  const Case cases[] = {
      {"smooth selection, radius 5", false, [](Globals& g) { g.smoothSelection(); },
       [](LayerPointCloud& l) { l.smoothSelection(5.0f); }, [](LayerPointCloud& l) { l.smoothSelection(6.0f); }},
      {"smooth selection skips a hidden layer", true, [](Globals& g) { g.smoothSelection(); }, nullptr, nullptr},
      {"mesh to points on a hidden layer", true, [](Globals& g) { g.currentLayerMeshToPoints(); },
       [](LayerPointCloud& l) { l.convertMeshToPoints(); }, nullptr},
      {"flip normals on a hidden layer", true, [](Globals& g) { g.flipNormalsOfSelectedTrianges(); },
       [](LayerPointCloud& l) { l.flipNormalsOfSelectedTrianges(); }, nullptr},
      {"duplicates not on a hidden layer", true, [](Globals& g) { g.removeDuplicateVertices(); }, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<LayerPointCloud> mesh = makeMesh("mesh");
    // The centre and vertices 1 and 2 are selected, so the first fan triangle is entirely
    // selected.
    mesh->setSelection({true, true, true, false, false, false, false});
    mesh->setVisible(!c.hidden);
    const std::shared_ptr<LayerPointCloud> twin = makeMesh("twin");
    twin->setSelection(mesh->getSelection());
    const MeshState before = stateOf(*twin);
    // The twin gets the layer operation and the listed mesh gets the command. When the operation
    // is null, the command must leave the mesh as it was built.
    if (c.operation) c.operation(*twin);
    g->layers = {mesh};
    g->currentLayerIndex = 0;
    c.command(*g);
    EXPECT_TRUE(stateOf(*mesh) == stateOf(*twin));
    // This guards against an operation that changes nothing, which any command that does nothing
    // would also match.
    if (c.operation) { EXPECT_FALSE(stateOf(*twin) == before) << "the operation changes the mesh"; }
    // A different radius must give a different mesh, so matching the twin shows the command uses 5
    // and not some other value.
    if (c.otherArgument) {
      const std::shared_ptr<LayerPointCloud> other = makeMesh("other");
      other->setSelection(mesh->getSelection());
      c.otherArgument(*other);
      EXPECT_FALSE(stateOf(*other) == stateOf(*twin)) << "another argument gives another result";
    }
  }
}

TEST_F(GlobalsSelection, SelectionMovesAndCopiesToTheNextLayer) {
  struct Case {
    const char* name;
    int layerCount;
    int current;
    bool move;
    std::vector<size_t> sourceAfter;  // vertex count per layer afterwards
  };
  // Every layer holds three vertices, the first two selected.
  const Case cases[] = {
      {"single layer: nothing", 1, 0, true, {3}},
      {"last moves into the first", 3, 2, true, {5, 3, 1}},
      {"first copies into the second", 3, 0, false, {3, 5, 3}},
      {"middle moves into the last", 3, 1, true, {3, 1, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g->layers.clear();
    for (int i = 0; i < c.layerCount; ++i) {
      auto cloud = makeCloud({{0, 0, float(i)}, {1, 0, float(i)}, {2, 0, float(i)}}, "cloud");
      cloud->setSelection({true, true, false});
      if (i == 1) cloud->setVisible(false);  // visibility plays no part
      g->layers.push_back(cloud);
    }
    g->currentLayerIndex = c.current;
    if (c.move)
      g->moveSelectionToNextLayer();
    else
      g->copySelectionToNextLayer();
    std::vector<size_t> counts;
    for (const auto& layer : g->layers) counts.push_back(verticesOf(dynamic_cast<LayerPointCloud&>(*layer)).size());
    EXPECT_EQ(counts, c.sourceAfter);
    // The current index does not follow the selection.
    EXPECT_EQ(g->currentLayerIndex, c.current);
  }
}

TEST_F(GlobalsSelection, SelectionMovesAndCopiesToANewLayer) {
  struct Case {
    const char* name;
    bool move;
    bool pointSource;  // else a line layer, which moves nothing
  };
  const Case cases[] = {
      {"move from a point layer", true, true},
      {"copy from a point layer", false, true},
      {"move from a line layer", true, false},
      {"copy from a line layer", false, false},
  };
  const std::vector<osg::Vec3> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g->layers.clear();
    g->currentLayerIndex = -1;
    std::shared_ptr<Layer> source;
    if (c.pointSource) {
      auto cloud = makeCloud(points, "source");
      cloud->setSelection({true, false, true});
      source = cloud;
    } else {
      // A line layer is not a point cloud, so it has no vertices to give.
      source = std::make_shared<LayerLines>(false);
    }
    // The empty layer after the source shows where the new layer is inserted.
    const auto last = makeCloud({}, "last");
    g->layers = {source, last};
    g->currentLayerIndex = 0;
    Emissions layerChanges(g, &Globals::layersChanged);
    Emissions currentChanges(g, &Globals::currentLayerChanged);
    if (c.move)
      g->moveSelectionToNewLayer();
    else
      g->copySelectionToNewLayer();
    ASSERT_EQ(g->layers.size(), 3u);
    EXPECT_EQ(g->layers[0], source);
    EXPECT_EQ(g->layers[2], last);
    EXPECT_EQ(g->currentLayerIndex, 0);
    EXPECT_EQ(currentChanges.count, 0);
    // The list changes once, and the current layer stays at index 0 without a current-layer
    // signal.
    EXPECT_EQ(layerChanges.count, 1);
    auto* created = dynamic_cast<LayerPointCloud*>(g->layers[1].get());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->getName(), "New layer");
    EXPECT_TRUE(created->isEditable());
    EXPECT_TRUE(created->isVisible());
    if (!c.pointSource) {
      EXPECT_TRUE(verticesOf(*created).empty());
      // Even from a line layer an empty new point layer is inserted.
      continue;
    }
    // The selected vertices 0 and 2 arrive in order. A move removes them from the source, while a
    // copy leaves it whole.
    EXPECT_EQ(verticesOf(*created), (std::vector<osg::Vec3>{points[0], points[2]}));
    const auto& sourceCloud = dynamic_cast<LayerPointCloud&>(*source);
    EXPECT_EQ(verticesOf(sourceCloud), c.move ? std::vector<osg::Vec3>{points[1]} : points);
  }
  // Without a current layer nothing is made.
  g->currentLayerIndex = -1;
  g->moveSelectionToNewLayer();
  g->copySelectionToNewLayer();
  EXPECT_EQ(g->layers.size(), 3u);
}

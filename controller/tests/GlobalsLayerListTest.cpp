/*
 * Tests the controller's layer list in Globals: removing layers, choosing and moving the current
 * layer, inserting, placeholder layers that load when shown, factory methods and duplication. Each
 * test fills the list through helpers that bypass the signals. It then attaches Emissions
 * counters, so each count covers only the call under test. Removal is table-driven. Each case
 * resets the globals, fills the list, may open a batch and sets an offset and a camera index. It
 * then checks the remaining names, the current index, the signals, the scene group and whether the
 * empty scene was reset. Placeholders are LayerUnloaded, and only processing queued events turns a
 * shown one into a loaded layer.
 */
#include "ControllerLayerTestSupport.h"

#include "batch/Batch.h"
#include "core/testing/LogCapture.h"
#include "layers/LayerUnloaded.h"
#include "layers/LineArrays.h"
#include "layers/results/LayerCameras.h"
#include "layers/results/LayerGps.h"
#include "layers/results/LayerLines.h"
#include "pointcloud/LayerPointCloud.h"

#include <QCoreApplication>

#include <functional>

namespace {

class GlobalsLayerList : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
  }
};

// Builds a point cloud named as given that holds one vertex at (1, 2, 3); the constructor flags
// and the addVertex flag are passed as they stand.
std::shared_ptr<Layer> namedPointLayer(const std::string& name) {
  auto layer = std::make_shared<LayerPointCloud>(true, true, false, true);
  layer->setName(QString::fromStdString(name));
  layer->addVertex(osg::Vec3(1, 2, 3), false);
  return layer;
}

// A point layer, or a placeholder for a name that starts with 'U'.
std::shared_ptr<Layer> listLayer(const std::string& name) {
  // An empty name also gives a point layer. A name such as "U1" gives a LayerUnloaded for
  // /nowhere/U1.ply, renamed so layerNames reports "U1".
  if (name.empty() || name[0] != 'U') return namedPointLayer(name);
  auto placeholder = std::make_shared<LayerUnloaded>(BPath("/nowhere") / (name + ".ply"));
  placeholder->setName(QString::fromStdString(name));
  return placeholder;
}

// Counts the controller's list signals, with the last argument of each.
struct ListSignals {
  // Each Emissions member starts counting when this struct is built, so build it after the list is
  // filled and before the call under test.
  explicit ListSignals(Globals* g)
      : layersChanged(g, &Globals::layersChanged),
        currentLayerChanged(g, &Globals::currentLayerChanged),
        batchesChanged(g, &Globals::batchesChanged),
        visibleChanged(g, &Globals::layerVisibleChanged) {}
  Emissions layersChanged;
  Emissions currentLayerChanged;
  Emissions batchesChanged;
  Emissions visibleChanged;
};

// The names in list order, for comparing with the expected vectors of the cases.
std::vector<std::string> layerNames(const Globals* g) {
  std::vector<std::string> names;
  for (const std::shared_ptr<Layer>& layer : g->layers) names.push_back(layer->getName().toStdString());
  return names;
}

// The list as given, without signals; `current` as the current index.
void fillList(Globals* g, const std::vector<std::string>& names, int current) {
  // The current index is written directly rather than through setCurrentLayer, so no
  // currentLayerChanged is emitted while filling.
  for (const std::string& name : names) g->addLayer(listLayer(name), false);
  g->currentLayerIndex = current;
}

// Runs the calls queued so far (the deferred loading of a placeholder).
void processQueuedCalls() { QCoreApplication::processEvents(); }

// Counts exact matches of one call name, such as "recenter", among the calls the window recorded.
size_t countCalls(const RecordingMainWindow& window, const std::string& call) {
  return size_t(std::count(window.calls.begin(), window.calls.end(), call));
}

}  // namespace

TEST_F(GlobalsLayerList, Removal) {
  struct Case {
    const char* name;
    std::vector<std::string> layers;  // names starting with 'U' are placeholders
    int current;
    bool batchOpen;
    std::function<bool(Globals*)> remove;
    std::vector<std::string> remaining;
    int currentAfter;
    bool emptySceneReset;  // offset unset, batch and photo -1, batchesChanged, re-centred
  };
  // Trace of "{2, 0, 2} of five": A B C D E with current 4; C and A go, and the repeated 2 counts
  // once, leaving B D E. The current index is clamped from 4 to 2. "{7} of five" removes nothing
  // but still returns true and emits each list signal once. The index cases fit a clamp to the
  // last layer rather than following the same layer: in "first of four" the index stays 1, which
  // now names C.
  const Case cases[] = {
      {"first before the current", {"A", "B", "C"}, 2, false, [](Globals* g) { return g->removeLayer(0); },
       {"B", "C"}, 1, false},
      {"middle, current pulled back", {"A", "B", "C"}, 2, false, [](Globals* g) { return g->removeLayer(1); },
       {"A", "C"}, 1, false},
      {"first of four, the second current", {"A", "B", "C", "D"}, 1, false,
       [](Globals* g) { return g->removeLayer(0); }, {"B", "C", "D"}, 1, false},
      {"placeholder, none current", {"U1", "U2"}, -1, false, [](Globals* g) { return g->removeLayer(1); },
       {"U1"}, -1, false},
      {"only layer, no batch", {"A"}, 0, false,
       [](Globals* g) {
         // Unchanged since its save: closed without a question.
         std::static_pointer_cast<LayerPointCloud>(g->layers[0])->clearModified();
         return g->closeCurrentLayer();
       },
       {}, -1, true},
      {"only layer, a batch open", {"A"}, 0, true, [](Globals* g) { return g->removeLayer(0); }, {}, -1, false},
      {"by pointer", {"A", "B"}, 0, false, [](Globals* g) { return g->removeLayer(g->layers[1].get()); }, {"A"}, 0,
       false},
      {"{2, 0, 2} of five", {"A", "B", "C", "D", "E"}, 4, false,
       [](Globals* g) { return g->removeLayers({2, 0, 2}); }, {"B", "D", "E"}, 2, false},
      {"{7} of five", {"A", "B", "C", "D", "E"}, 1, false, [](Globals* g) { return g->removeLayers({7}); },
       {"A", "B", "C", "D", "E"}, 1, false},
      {"all by list", {"A", "B"}, 1, false, [](Globals* g) { return g->removeLayers({1, 0}); }, {}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from fresh globals so the list, batches, offset and indices of the
    // previous case do not leak in.
    resetGlobalsForTests();
    Globals* g = getGlobals();
    // The attached window records calls such as "recenter", which only an emptied scene is
    // expected to trigger.
    AttachedMainWindow window;
    fillList(g, c.layers, c.current);
    if (c.batchOpen) {
      g->batches = {std::make_shared<Batch>()};
      g->currentBatchIndex = 0;
    }
    // A non-zero offset and, without a batch, camera index 3 make the empty-scene reset
    // observable: both must return to unset and -1.
    g->setGlobalOffset(Eigen::Vector3d(10, 20, 0));
    g->currentCameraIndex = c.batchOpen ? -1 : 3;
    std::vector<osg::Node*> nodes;
    for (const std::shared_ptr<Layer>& layer : g->layers) nodes.push_back(layer->getNode());
    // Built after all setup, so only the removal's own emissions are counted.
    ListSignals emitted(g);

    EXPECT_TRUE(c.remove(g));
    EXPECT_EQ(layerNames(g), c.remaining);
    EXPECT_EQ(g->currentLayerIndex, c.currentAfter);
    EXPECT_EQ(emitted.layersChanged.count, 1);
    EXPECT_EQ(emitted.currentLayerChanged.count, 1);
    // The last argument of currentLayerChanged carries the new current index, -1 once the list is
    // empty.
    EXPECT_EQ(int(emitted.currentLayerChanged.last), c.currentAfter);
    // Only layers that have a node are counted, so the group must hold exactly the remaining
    // layers' nodes and nothing of a removed one.
    EXPECT_EQ(g->sceneGroup->getNumChildren(), size_t(std::count_if(g->layers.begin(), g->layers.end(),
                                                                    [](auto& l) { return l->getNode() != nullptr; })));
    for (const std::shared_ptr<Layer>& layer : g->layers)
      if (layer->getNode()) {
        EXPECT_TRUE(g->sceneGroup->containsNode(layer->getNode()));
      }
    // An emptied scene with no open batch loses its offset; with a batch open the offset stays and
    // batchesChanged is not emitted.
    EXPECT_EQ(!g->hasGlobalOffset(), c.emptySceneReset);
    EXPECT_EQ(emitted.batchesChanged.count, c.emptySceneReset ? 1 : 0);
    EXPECT_EQ(countCalls(window, "recenter"), c.emptySceneReset ? 1u : 0u);
    if (c.emptySceneReset) {
      EXPECT_EQ(g->getGlobalOffset(), Eigen::Vector3d::Zero());
      EXPECT_EQ(g->currentBatchIndex, -1);
      EXPECT_EQ(g->currentCameraIndex, -1);
    }
  }

  // The last case left the list empty; one layer A is added to check removals that must fail.
  Globals* g = getGlobals();
  fillList(g, {"A"}, 0);
  ListSignals emitted(g);
  // Past the end, negative, a null pointer and a layer that is not in the list each return false
  // and emit no list signal.
  EXPECT_FALSE(g->removeLayer(1));
  EXPECT_FALSE(g->removeLayer(-1));
  EXPECT_FALSE(g->removeLayer(static_cast<Layer*>(nullptr)));
  const std::shared_ptr<Layer> stranger = namedPointLayer("X");
  EXPECT_FALSE(g->removeLayer(stranger.get()));
  EXPECT_EQ(emitted.layersChanged.count + emitted.currentLayerChanged.count, 0);
}

TEST_F(GlobalsLayerList, CurrentLayerAndOrder) {
  Globals* g = getGlobals();
  {
    Emissions currentChanges(g, &Globals::currentLayerChanged);
    // Starting from a stale index of 4 on an empty list, setCurrentLayer leaves -1 and emits
    // nothing.
    g->currentLayerIndex = 4;
    g->setCurrentLayer(2);  // an empty list: -1, no signal
    EXPECT_EQ(g->currentLayerIndex, -1);
    EXPECT_EQ(currentChanges.count, 0);
  }

  fillList(g, {"A", "B", "C"}, 0);
  ListSignals emitted(g);
  struct Case {
    int requested;
    int expected;
    int signalsAfter;
  };
  // Trace: 7 is clamped to the last index 2 and emits once; -3 also gives 2, the same index, so no
  // new signal; 1 emits a second time; repeating 1 emits nothing.
  for (const Case& c : {Case{7, 2, 1}, Case{-3, 2, 1}, Case{1, 1, 2}, Case{1, 1, 2}}) {
    SCOPED_TRACE(c.requested);
    g->setCurrentLayer(c.requested);
    EXPECT_EQ(g->currentLayerIndex, c.expected);
    EXPECT_EQ(emitted.currentLayerChanged.count, c.signalsAfter);
  }
  EXPECT_EQ(g->getCurrentLayer(), g->layers[1]);
  // getLayer returns null out of range instead of throwing, and isValidLayer accepts 0 to size-1
  // only.
  EXPECT_EQ(g->getLayer(3), nullptr);
  EXPECT_EQ(g->getLayer(-1), nullptr);
  EXPECT_TRUE(g->isValidLayer(2));
  EXPECT_FALSE(g->isValidLayer(3));

  // Moves follow the current layer; at the ends nothing happens.
  g->moveCurrentLayerUp();
  // B was current at 1, so moving it up gives B A C with the index following it to 0: one
  // layersChanged and one more currentLayerChanged.
  EXPECT_EQ(layerNames(g), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(g->currentLayerIndex, 0);
  EXPECT_EQ(emitted.currentLayerChanged.count, 3);
  EXPECT_EQ(emitted.layersChanged.count, 1);
  // B is already at the top, so this move emits nothing and the total rises only from the 3 + 1
  // seen above.
  g->moveCurrentLayerUp();
  EXPECT_EQ(emitted.currentLayerChanged.count + emitted.layersChanged.count, 4);
  // C at the bottom becomes current, and moving it down changes nothing; the current-signal count
  // after this is not checked, hence the snapshot below.
  g->setCurrentLayerAsLast();
  g->moveCurrentLayerDown();
  EXPECT_EQ(layerNames(g), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(emitted.layersChanged.count, 1);
  g->setCurrentLayer(1);
  const int before = emitted.currentLayerChanged.count;
  // A at index 1 moves below C: the list becomes B C A and the index follows to 2 with exactly one
  // current signal.
  g->moveCurrentLayerDown();
  EXPECT_EQ(layerNames(g), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(g->currentLayerIndex, 2);
  EXPECT_EQ(emitted.currentLayerChanged.count, before + 1);
  EXPECT_EQ(int(emitted.currentLayerChanged.last), 2);
  EXPECT_EQ(emitted.layersChanged.count, 2);

  // Inserting: before a position, or appended as current past the end.
  g->insertLayer(1, namedPointLayer("D"), false);
  // Inserting D before position 1 leaves the index at 2, which now names C rather than A.
  EXPECT_EQ(layerNames(g), (std::vector<std::string>{"B", "D", "C", "A"}));
  EXPECT_EQ(g->currentLayerIndex, 2);
  // Position 4 equals the size, so E is appended and made current at 4.
  g->insertLayer(4, namedPointLayer("E"), true);
  EXPECT_EQ(g->currentLayerIndex, 4);
  // A position past the end appends F, and F becomes current at 5 even though the flag is false.
  g->insertLayer(9, namedPointLayer("F"), false);
  EXPECT_EQ(layerNames(g).back(), "F");
  EXPECT_EQ(g->currentLayerIndex, 5);
  // A null layer is ignored: the size stays 6.
  g->insertLayer(0, nullptr, true);
  EXPECT_EQ(g->layers.size(), 6u);
}

TEST_F(GlobalsLayerList, PlaceholdersLoadWhenShown) {
  Globals* g = getGlobals();
  auto batch = std::make_shared<Batch>();
  // The batch's dense point-cloud path lies under the test root, and a two-point ASCII PLY is
  // written there so the placeholder has a real file to load.
  batch->projectFolder = root() / "project";
  g->batches = {batch};
  g->currentBatchIndex = 0;
  const BPath dense = batch->getDensePointCloudFile();
  writeAsciiPly(dense, {{1, 2, 3}, {4, 5, 6}});

  // The list is A, a placeholder for the dense file at 1, then B at 2.
  fillList(g, {"A"}, 0);
  g->addLayer(std::make_shared<LayerUnloaded>(dense), false);
  g->addLayer(namedPointLayer("B"), false);

  // Slashes alike, letter case significant.
  std::string backslashed = dense.string();
  // Backslashes match forward slashes, but a change of letter case does not, so the upper-case
  // dense name is not found.
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_EQ(g->getUnloadedLayerIndex(BPath(backslashed)), 1);
  EXPECT_EQ(g->getUnloadedLayerIndex(dense.parent_path() / "DENSEPOINTCLOUD.ply"), -1);
  // "a\b.ply" is found only once a placeholder for "a/b.ply" is listed, and "A/b.ply" still is
  // not. The extra placeholder is removed again to restore three layers.
  EXPECT_EQ(g->getUnloadedLayerIndex(BPath("a\\b.ply")), -1);
  g->addLayer(std::make_shared<LayerUnloaded>(BPath("a/b.ply")), false);
  EXPECT_EQ(g->getUnloadedLayerIndex(BPath("a\\b.ply")), 3);
  EXPECT_EQ(g->getUnloadedLayerIndex(BPath("A/b.ply")), -1);
  EXPECT_TRUE(g->removeLayer(3));
  // Set directly so A is current without a signal before the counters start.
  g->currentLayerIndex = 0;
  ListSignals emitted(g);

  // Hiding a placeholder does nothing; hiding all but it loads nothing.
  g->layerSetVisible(1, false);
  // Hiding the placeholder and then hiding all but it leaves it unloaded. Processing the queue
  // confirms nothing was queued, and no visibility signal is emitted for any layer.
  g->hideAllLayersExcept(g->layers[1].get());
  processQueuedCalls();
  EXPECT_TRUE(dynamic_cast<LayerUnloaded*>(g->layers[1].get()));
  EXPECT_FALSE(g->layers[0]->isVisible());
  EXPECT_FALSE(g->layers[1]->isVisible());
  EXPECT_FALSE(g->layers[2]->isVisible());
  EXPECT_EQ(emitted.visibleChanged.count, 0);

  // Showing it queues its loading; the layer takes its place.
  const int layersChangedBefore = emitted.layersChanged.count;
  // Showing the placeholder emits visibleChanged with its index 1, but the load waits in the event
  // queue.
  g->layerSetVisible(1, true);
  EXPECT_EQ(emitted.visibleChanged.count, 1);
  EXPECT_EQ(int(emitted.visibleChanged.last), 1);
  EXPECT_TRUE(dynamic_cast<LayerUnloaded*>(g->layers[1].get()));  // not yet
  // Once the queue runs, a LayerPointCloud from the dense file replaces the placeholder at the
  // same index. It also becomes the batch's denseLayer. The current index stays 0, with one
  // layersChanged and no currentLayerChanged.
  processQueuedCalls();
  ASSERT_EQ(g->layers.size(), 3u);
  auto loaded = std::dynamic_pointer_cast<LayerPointCloud>(g->layers[1]);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->getFilename(), dense);
  EXPECT_EQ(g->currentLayerIndex, 0);
  EXPECT_EQ(batch->denseLayer, loaded);
  EXPECT_EQ(emitted.layersChanged.count, layersChangedBefore + 1);
  EXPECT_EQ(emitted.currentLayerChanged.count, 0);

  LogCapture log;
  // Both a layer that is already loaded and the out-of-range index 7 log the same INFO line, so
  // the count is 2.
  g->loadLayer(1);
  g->loadLayer(7);
  EXPECT_EQ(log.lines().count("INFO - layer already loaded"), 2);

  // Visibility of loaded layers.
  g->layerToggleVisible(1);
  // Toggling hides the loaded layer and is the second visibility signal.
  EXPECT_FALSE(g->layers[1]->isVisible());
  // Setting an unchanged state and using an out-of-range index both leave the count at 2.
  g->layerSetVisible(1, false);  // unchanged: no signal
  g->layerSetVisible(5, true);
  EXPECT_EQ(emitted.visibleChanged.count, 2);
  // hideAllLayersExcept and hideAllLayers change the loaded layers' visibility, yet the count
  // stays at 2: neither emits visibleChanged.
  g->hideAllLayersExcept(g->layers[2].get());
  EXPECT_TRUE(g->layers[2]->isVisible());
  EXPECT_FALSE(g->layers[0]->isVisible());
  g->hideAllLayers();
  EXPECT_FALSE(g->layers[2]->isVisible());
  EXPECT_EQ(emitted.visibleChanged.count, 2);
}

TEST_F(GlobalsLayerList, FactoriesAndDuplicates) {
  Globals* g = getGlobals();
  // Vertex buffers are switched on first, and the cloud created afterwards is expected to be
  // dynamic.
  g->enableVertexBuffers.set(true);
  ListSignals emitted(g);

  // With both flags false the cloud is created but not listed. The lines layer and newLayer are
  // each added and made current, which gives the 2 layersChanged counted below.
  auto hidden = g->createPointCloudLayer("cloud", false, false);
  EXPECT_TRUE(g->layers.empty());
  EXPECT_EQ(hidden->getName(), "cloud");
  EXPECT_TRUE(hidden->isDynamic());
  auto lines = g->createLinesLayer("lines");
  EXPECT_EQ(g->getCurrentLayer(), lines);
  EXPECT_TRUE(g->newLayer());
  EXPECT_EQ(g->getCurrentLayer()->getName(), "New layer");
  EXPECT_EQ(g->getLineLayers(), std::vector<std::shared_ptr<LayerLines>>{lines});
  EXPECT_EQ(emitted.layersChanged.count, 2);

  // A copy of a GPS or camera layer is a plain point layer "New layer".
  auto gps = std::make_shared<LayerGps>(false, true);
  // The GPS layer gets one vertex to copy; the cameras layer comes from the factory with a null
  // first argument.
  gps->addVertex(osg::Vec3(1, 1, 1), false);
  auto cameras = g->createCamerasLayer(nullptr, "cameras", true, true);
  // Each source is added as current and duplicated. The copy is exactly a LayerPointCloud (typeid,
  // not a subclass), named "New layer" and without a file name.
  for (const std::shared_ptr<Layer>& source : std::vector<std::shared_ptr<Layer>>{gps, cameras}) {
    g->addLayer(source, true);
    const size_t count = g->layers.size();
    g->duplicateCurrentLayer();
    ASSERT_EQ(g->layers.size(), count + 1);
    const std::shared_ptr<Layer> copy = g->getCurrentLayer();
    const Layer& copied = *copy;
    EXPECT_EQ(typeid(copied), typeid(LayerPointCloud));
    EXPECT_EQ(copy->getName(), "New layer");
    EXPECT_TRUE(copy->getFilename().empty());
  }
  // Duplicating a placeholder adds nothing.
  g->addLayer(std::make_shared<LayerUnloaded>(BPath("x.ply")), true);
  const size_t count = g->layers.size();
  g->duplicateCurrentLayer();
  EXPECT_EQ(g->layers.size(), count);

  // Polygon modes on the current layer, also while hidden.
  g->setCurrentLayer(1);
  // Index 1 is the "New layer" cloud, hidden to show that the modes still apply to a layer that is
  // not visible.
  g->layers[1]->setVisible(false);
  g->setCurrentLayerAsWireframe();
  // The PolygonMode attribute fetched once is read after each of the three calls, so each call is
  // expected to change this same attribute.
  auto* mode = dynamic_cast<osg::PolygonMode*>(
      g->layers[1]->getNode()->getOrCreateStateSet()->getAttribute(osg::StateAttribute::POLYGONMODE));
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->getMode(osg::PolygonMode::FRONT), osg::PolygonMode::LINE);
  g->setCurrentLayerAsPoints();
  EXPECT_EQ(mode->getMode(osg::PolygonMode::BACK), osg::PolygonMode::POINT);
  g->setCurrentLayerAsSolid();
  EXPECT_EQ(mode->getMode(osg::PolygonMode::FRONT), osg::PolygonMode::FILL);

  std::vector<LineArrays> list;
  // appendLineArrays returns a reference to the element it appended, so writing through it changes
  // list[0], whose colour array is also created.
  LineArrays& appended = appendLineArrays(list);
  appended.vertices->push_back(osg::Vec3(1, 2, 3));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].vertices->size(), 1u);
  EXPECT_TRUE(list[0].colors.valid());
}

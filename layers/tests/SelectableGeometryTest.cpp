/*
 * Exercises SelectableGeometry through TestSelectableLayer against a FakeLayerModelHost, with
 * LogCapture collecting the INFO and WARN lines the layer writes. The tests follow the selection
 * flags through counting, replacing, inverting and out-of-range picks, checking each change
 * against the layer's colorRefreshes counter. They then cover vertex labels, from adding and
 * matching to the text nodes kept in a label group, which sits under the host's camera group for
 * as long as the layer lives. Further tests cover turning triangles into points, moving the
 * selection, reaching slots by name through Qt's meta-object system, and which thread changes the
 * camera group when layers are made or dropped on worker threads.
 */
#include "core/testing/LogCapture.h"
#include "layers/LayerMetaTypes.h"
#include "layers/TextLabel.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/TestSelectableLayer.h"
#include "layers/tests/ThreadRecordingGroup.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <osg/Geode>
#include <osg/observer_ptr>

#include <functional>
#include <memory>
#include <thread>

namespace {

// A point layer of `count` vertices (i, 2i, 0) with the given flags.
std::unique_ptr<TestSelectableLayer> pointLayer(const std::vector<bool>& flags) {
  // Vertex i is placed at (i, 2i, 0), so vertex 2 is (2, 4, 0), the point the label-matching test
  // expects.
  auto layer = std::make_unique<TestSelectableLayer>();
  for (size_t i = 0; i < flags.size(); ++i) layer->addVertex(osg::Vec3(float(i), 2.0f * i, 0.0f), bool(flags[i]));
  return layer;
}

}  // namespace

// Three cases: no vertices, exactly one selected, and two selected. The single-selection query and
// the world-point query return true only for exactly one selected vertex.
TEST(SelectableGeometry, CountsTextAndSingleSelection) {
  FakeLayerModelHost host;
  struct Case {
    std::vector<bool> flags;
    size_t numSelected;
    bool single;
    size_t index;  // written when at least one is selected
    std::vector<size_t> indices;
  };
  const Case cases[] = {
      {{}, 0, false, 99, {}},
      {{false, true, false}, 1, true, 1, {1}},
      {{true, false, true}, 2, false, 2, {0, 2}},
  };
  for (const Case& c : cases) {
    auto layer = pointLayer(c.flags);
    EXPECT_EQ(layer->getNumSelected(), c.numSelected);
    EXPECT_EQ(layer->getSelectionText(),
              QString("Selection: %1/%2 Vertices").arg(c.numSelected).arg(c.flags.size()));
    // The 99 sentinel shows whether the index was written. It stays 99 for the empty layer, and
    // becomes 2 for {true, false, true}, where two are selected.
    size_t index = 99;
    EXPECT_EQ(layer->getSingleSelectedIndex(index), c.single);
    EXPECT_EQ(index, c.index);
    // Pre-filled with 7, so the check proves the vector is replaced, not appended to.
    std::vector<size_t> indices{7};
    layer->findSelectedPointIndices(indices);
    EXPECT_EQ(indices, c.indices);
    Eigen::Vector3d point(0, 0, 0);
    EXPECT_EQ(layer->getSelectedPointWorld(point), c.single);
  }
}

// setSelection copies as many flags as both vectors share. A shorter vector leaves the later flags
// as they were; a longer one is cut to the vertex count. Each call counts as one colour refresh.
TEST(SelectableGeometry, SelectionChangesRefreshColors) {
  FakeLayerModelHost host;
  struct Case {
    std::vector<bool> newSelection;
    std::vector<bool> expected;
  };
  const Case cases[] = {
      {{true}, {true, false, true}},                              // shorter: first flags only
      {{false, true, false, true, true}, {false, true, false}},  // longer: as many as the layer has
  };
  for (const Case& c : cases) {
    auto layer = pointLayer({false, false, true});
    layer->setSelection(c.newSelection);
    EXPECT_EQ(layer->getSelection(), c.expected);
    EXPECT_EQ(layer->colorRefreshes, 1);
  }
  auto layer = pointLayer({false, true, false});
  // selectOne adds to the selection: vertex 1 stays selected beside the new vertex 2.
  layer->selectOne(2);
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false, true, true}));
  layer->invertSelection();
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{true, false, false}));
  layer->selectAll();
  EXPECT_EQ(layer->getNumSelected(), 3u);
  layer->selectNone();
  EXPECT_EQ(layer->getNumSelected(), 0u);
  // One refresh each for selectOne, invertSelection, selectAll and selectNone.
  EXPECT_EQ(layer->colorRefreshes, 4);
}

TEST(SelectableGeometry, OutOfRangeIndicesWarnAndChangeNothing) {
  FakeLayerModelHost host;
  LogCapture log;
  auto layer = pointLayer({false, false});
  // With two vertices, indices 2 and 5 are past the end. Each call warns with its own name and
  // index, and changes neither the selection nor the colours.
  layer->selectOne(2);
  layer->selectedOne(5);
  EXPECT_EQ(layer->getNumSelected(), 0u);
  EXPECT_EQ(layer->colorRefreshes, 0);
  EXPECT_TRUE(log.containsPart("WARN - selectOne: index 2"));
  EXPECT_TRUE(log.containsPart("WARN - selectedOne: index 5"));
}

TEST(SelectableGeometry, SelectedOneLogsTheWorldPointAndAttributes) {
  FakeLayerModelHost host;
  // The host offset is added to each local position: 1.5+1000 = 1001.5, -2.25+2000 = 1997.75 and
  // 3+0.5 = 3.5, printed with four decimals.
  host.setOffset(Eigen::Vector3d(1000, 2000, 0.5));
  auto layer = std::make_unique<TestSelectableLayer>();
  layer->getVertexAttributes().add("Class", MyDynamicTypes::makeDynamicVector());
  layer->addVertex(osg::Vec3(1.5f, -2.25f, 3.0f), false);
  layer->addVertex(osg::Vec3(0.0f, 0.0f, 0.0f), false);
  (*layer->getVertexAttributeVector("Class"))[0] = 6;
  LogCapture log;
  layer->selectedOne(0);
  const QStringList lines = log.lines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0], "INFO - Point 0 at (1001.5000, 1997.7500, 3.5000)");
  EXPECT_TRUE(lines[1].startsWith("INFO - ")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains("Class")) << lines[1].toStdString();
  EXPECT_EQ(layer->getNumSelected(), 0u);

  Eigen::Vector3d world;
  // getSelectedPointWorld applies the same offset as the log line.
  layer->selectOne(0);
  ASSERT_TRUE(layer->getSelectedPointWorld(world));
  EXPECT_DOUBLE_EQ(world.x(), 1001.5);
  EXPECT_DOUBLE_EQ(world.y(), 1997.75);
}

TEST(SelectableGeometry, LabelsAddedReplacedAndMatched) {
  FakeLayerModelHost host;
  auto layer = pointLayer({false, false, false});
  EXPECT_TRUE(layer->addLabel(VertexLabel(1, "A")));
  // Vertex 1 already has a label. With false, the add returns false and keeps "A"; with true, it
  // still returns false but replaces the text with "B".
  EXPECT_FALSE(layer->addLabel(VertexLabel(1, "B"), false));
  EXPECT_EQ(layer->findLabel(1)->text, "A");
  EXPECT_FALSE(layer->addLabel(VertexLabel(1, "B"), true));
  EXPECT_EQ(layer->findLabel(1)->text, "B");
  // Labels on -1 and 7 lie outside the three vertices but are still stored, which makes four
  // labels in all.
  EXPECT_TRUE(layer->addLabel(VertexLabel(-1, "out")));
  EXPECT_TRUE(layer->addLabel(VertexLabel(7, "far")));
  EXPECT_TRUE(layer->addLabel(VertexLabel(2, "C")));
  EXPECT_EQ(layer->getLabels().size(), 4u);
  // The text search is case-sensitive: "c" finds nothing, "C" finds vertex 2.
  EXPECT_EQ(layer->findLabelByText("c"), nullptr);
  EXPECT_EQ(layer->findLabelByText("C")->vertexIndex, 2);

  std::vector<const VertexLabel*> perVertex;
  // The result has one slot per vertex; labels outside the vertex range are left out.
  layer->getLabelPerVertex(perVertex);
  ASSERT_EQ(perVertex.size(), 3u);
  EXPECT_EQ(perVertex[0], nullptr);
  EXPECT_EQ(perVertex[1]->text, "B");
  EXPECT_EQ(perVertex[2]->text, "C");

  layer->selectLabeledPoints();  // the labels outside the vertices are skipped
  EXPECT_EQ(layer->getSelection(), (std::vector<bool>{false, true, true}));

  auto other = pointLayer({false, false, false});
  other->addLabel(VertexLabel(0, "C"));
  other->addLabel(VertexLabel(2, "C"));
  other->addLabel(VertexLabel(1, "far"));
  std::vector<Eigen::Vector3d> points, otherPoints;
  LogCapture log;
  // Only "C" matches. "far" exists in both layers, but this layer's "far" is on vertex 7, outside
  // its vertices. The match pairs vertex 2, at (2, 4, 0), with the other layer's vertex 0.
  EXPECT_EQ(layer->getMatchingLabelPoints(other.get(), points, otherPoints), 1u);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0], Eigen::Vector3d(2, 4, 0));
  EXPECT_EQ(otherPoints[0], Eigen::Vector3d(0, 0, 0));  // the first label of that text
  EXPECT_TRUE(log.contains("INFO - Matching label: C"));

  // Removal is by vertex index: vertex 0 has no label here, so only the call for vertex 1
  // succeeds.
  EXPECT_FALSE(layer->removeLabel(0));
  EXPECT_TRUE(layer->removeLabel(1));
  EXPECT_EQ(layer->getLabels().size(), 3u);
  layer->clearLabels();
  EXPECT_TRUE(layer->getLabels().empty());
  EXPECT_TRUE(layer->getLabelTexts().empty());
}

TEST(SelectableGeometry, LabelTextsStandAtTheirVerticesUnderTheCameraGroup) {
  FakeLayerModelHost host;
  auto layer = pointLayer({false, false, false});
  // Asking for the label group puts it under the host's camera group, with node mask 2.
  osg::Group* group = layer->getLabelGroup();
  ASSERT_EQ(host.cameraGroup->getNumChildren(), 1u);
  EXPECT_EQ(host.cameraGroup->getChild(0), group);
  EXPECT_EQ(group->getNodeMask(), 2u);

  layer->addLabel(VertexLabel(2, "Tower"));
  // A label on vertex 9, beyond the three vertices, still gets a text node, but with empty text.
  layer->addLabel(VertexLabel(9, "Lost"));
  ASSERT_EQ(layer->getLabelTexts().size(), 2u);
  EXPECT_EQ(layer->getLabelTexts()[0]->getText(), "Tower");
  EXPECT_EQ(layer->getLabelTexts()[0]->getPosition(), osg::Vec3(2, 4, 0));
  EXPECT_EQ(layer->getLabelTexts()[1]->getText(), "");  // no vertex: no text placed
  EXPECT_EQ(group->getNumChildren(), 2u);

  // Hiding clears bit 2 of the label group's mask and zeroes the layer node's mask; showing sets
  // bit 2 again.
  layer->setVisible(false);
  EXPECT_EQ(group->getNodeMask() & 2u, 0u);
  EXPECT_EQ(layer->getNode()->getNodeMask(), 0u);
  layer->setVisible(true);
  EXPECT_EQ(group->getNodeMask() & 2u, 2u);

  // Destroying the layer takes its label group back out of the camera group.
  layer.reset();
  EXPECT_EQ(host.cameraGroup->getNumChildren(), 0u);
}

TEST(SelectableGeometry, TextLabelCopiesUnderTheFirstParentAndLeavesOnDestruction) {
  osg::ref_ptr<osg::Group> parent = new osg::Group;
  {
    TextLabel label(parent.get());
    label.setText("P1");
    label.setPosition(osg::Vec3(1, 2, 3));
    // The copy adds a second geode under the same parent and copies the text and position.
    TextLabel copy(label);
    EXPECT_EQ(parent->getNumChildren(), 2u);
    EXPECT_EQ(copy.getText(), "P1");
    EXPECT_EQ(copy.getPosition(), osg::Vec3(1, 2, 3));
    EXPECT_NE(copy.getGeode(), label.getGeode());
  }
  EXPECT_EQ(parent->getNumChildren(), 0u);
}

TEST(SelectableGeometry, ConvertMeshToPointsAndTranslateSelection) {
  FakeLayerModelHost host;
  TestSelectableLayer layer(TestSelectableLayer::Options{true, true, false, GL_TRIANGLES});
  // Vertex i sits at (i%2, i/2, 0), so vertex 3 is (1, 1, 0) and is the only one selected.
  for (int i = 0; i < 4; ++i) layer.addVertex(osg::Vec3(float(i % 2), float(i / 2), 0), i == 3);
  layer.addTriangle(0, 1, 2);
  layer.addTriangle(1, 3, 2);
  // The triangle list is replaced by a point list that names every vertex once, in order.
  layer.convertMeshToPoints();
  EXPECT_EQ(layer.getPrimitiveSet(GL_TRIANGLES), nullptr);
  ASSERT_NE(layer.getPrimitiveSet(GL_POINTS), nullptr);
  EXPECT_EQ(std::vector<unsigned>(layer.getPrimitiveSet(GL_POINTS)->begin(), layer.getPrimitiveSet(GL_POINTS)->end()),
            (std::vector<unsigned>{0, 1, 2, 3}));
  // Only the selected vertex 3 moves by 5 in z; this also marks the layer modified.
  layer.translateSelection(osg::Vec3(0, 0, 5));
  EXPECT_EQ((*layer.getVertices())[3], osg::Vec3(1, 1, 5));
  EXPECT_EQ((*layer.getVertices())[2], osg::Vec3(0, 1, 0));
  EXPECT_TRUE(layer.isModified());
}

TEST(SelectableGeometry, SlotsReachableByName) {
  FakeLayerModelHost host;
  LogCapture log;
  auto layer = pointLayer({false, false, false});
  QObject* target = layer.get();
  const std::vector<bool> twoSet{true, true};
  const std::vector<bool> lastFlagged{false, false, false, false, true};
  // Each call is checked for reaching a slot by name, with the argument types registered through
  // LayerMetaTypes.h. addVertex called with true appends a selected vertex.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "addVertex", Q_ARG(osg::Vec3, osg::Vec3(5, 5, 5)), Q_ARG(bool, true)));
  EXPECT_EQ(layer->getSelectionSize(), 4u);
  EXPECT_TRUE(layer->getSelection()[3]);
  // Called with only the position, addVertex leaves the new vertex unselected.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "addVertex", Q_ARG(osg::Vec3, osg::Vec3(6, 6, 6))));
  EXPECT_EQ(layer->getSelectionSize(), 5u);
  EXPECT_FALSE(layer->getSelection()[4]);
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "selectOne", Q_ARG(size_t, 0)));
  // selectedOne on TestSelectableLayer records the index in picked.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "selectedOne", Q_ARG(size_t, 0)));
  EXPECT_EQ(layer->picked, (std::vector<size_t>{0}));
  // Vertices 0 and 3 are already selected. setting the first two flags gives {1, 1, 0, 1, 0},
  // hence the indices 0, 1 and 3 below.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setSelection", Q_ARG(std::vector<bool>, twoSet)));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "updateDisplayedColors"));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "convertMeshToPoints"));
  std::vector<size_t> indices;
  // A reference parameter needs its type name spelled with & to match the slot signature, which
  // Q_ARG would not produce.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "findSelectedPointIndices",
                                        QArgument<std::vector<size_t>>("std::vector<size_t>&", indices)));
  EXPECT_EQ(indices, (std::vector<size_t>{0, 1, 3}));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "deleteByFlag",
                                        Q_ARG(std::vector<bool>, lastFlagged)));
  EXPECT_EQ(layer->getSelectionSize(), 4u);
  // Removing flagged vertex 4, then index 3, leaves three vertices, with 0 and 1 still selected.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "deleteIndices", Q_ARG(std::vector<size_t>, std::vector<size_t>{3})));
  EXPECT_EQ(layer->getSelectionSize(), 3u);
  osg::ref_ptr<osg::Vec3Array> region = new osg::Vec3Array;
  // With an empty region and an identity matrix, the cut slots are checked only for being
  // reachable. deleteSelection then brings the count from three to one.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "cutRegion", Q_ARG(osg::ref_ptr<osg::Vec3Array>, region),
                                        Q_ARG(osg::Matrixd, osg::Matrixd())));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "cutRegion2", Q_ARG(osg::ref_ptr<osg::Vec3Array>, region),
                                        Q_ARG(osg::Matrixd, osg::Matrixd())));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "cutIndices", Q_ARG(osg::ref_ptr<osg::Vec3Array>, region),
                                        Q_ARG(osg::Matrixd, osg::Matrixd()),
                                        Q_ARG(std::vector<size_t>, std::vector<size_t>{})));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "deleteSelection"));
  EXPECT_EQ(layer->getSelectionSize(), 1u);
}

// The main camera group is drawn on the application's thread: a layer made
// or dropped on a worker thread (a step reading parts into layers of its
// own, several runs of one process at once) leaves the change of the
// camera's children to that thread, where it is made in the order asked;
// a layer dropped before its label group was added leaves nothing there.
TEST(SelectableGeometry, LayersOfWorkerThreadsChangeTheCameraGroupOnlyOnTheApplicationsThread) {
  enum class Where { Here, Worker };
  struct Case {
    const char* name;
    Where made;
    bool lookBetween;  // the application's thread takes what is queued between making and dropping
    Where dropped;
  };
  const Case cases[] = {
      {"made and dropped on a worker", Where::Worker, false, Where::Worker},
      {"made and dropped on a worker, looked at between", Where::Worker, true, Where::Worker},
      {"made on a worker, dropped here", Where::Worker, true, Where::Here},
      {"made on a worker, dropped here before a look", Where::Worker, false, Where::Here},
      {"made here, dropped on a worker", Where::Here, true, Where::Worker},
  };
  // Runs the work here, or on a new thread joined at once, so each step ends before the next
  // begins.
  const auto on = [](Where where, const std::function<void()>& work) {
    if (where == Where::Here) {
      work();
      return;
    }
    std::thread worker(work);
    worker.join();
  };
  // Delivers the meta-call events queued for this thread, which is where the layer's camera
  // changes wait.
  const auto look = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLayerModelHost host;
    // This camera group records the thread of each change to its children and counts the changes.
    osg::ref_ptr<ThreadRecordingGroup> camera = new ThreadRecordingGroup;
    host.cameraGroup = camera;
    std::unique_ptr<TestSelectableLayer> layer;
    on(c.made, [&] {
      layer = pointLayer({false, false, false});
      layer->addLabel(VertexLabel(1, "Mast"));
    });
    // Held weakly, as only the layer holds it.
    const osg::observer_ptr<osg::Group> labels(layer->getLabelGroup());
    if (c.lookBetween) {
      look();
      ASSERT_EQ(camera->getNumChildren(), 1u);
      EXPECT_EQ(camera->getChild(0), labels.get());
      EXPECT_EQ(labels->getNumChildren(), 1u);
    }
    // The label group must be freed once the layer is dropped and the queue delivered.
    on(c.dropped, [&] { layer.reset(); });
    look();
    EXPECT_EQ(camera->getNumChildren(), 0u);
    EXPECT_FALSE(labels.valid());
    // Every change, however queued, must have run on this thread.
    EXPECT_TRUE(camera->changedOnlyFrom(std::this_thread::get_id()));
    // Added and removed again, unless the layer was gone before the addition.
    const bool neverAdded = c.made == Where::Worker && !c.lookBetween && c.dropped == Where::Here;
    // A layer made on a worker and dropped here before any look never had its addition delivered,
    // so no change is recorded.
    EXPECT_EQ(camera->changes(), neverAdded ? 0u : 2u);
  }
}

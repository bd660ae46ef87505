// The slots of the layers are reached by name (the controller's caller
// objects, the viewer tools): every slot with its argument types, in the
// declared order, directly and queued.
#include "layers/Layer.h"
#include "layers/LayerSimpleGeometry.h"

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "core/testing/SlotSignatures.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "layers/tests/TestLayers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <osg/StateSet>

#include <string>
#include <vector>

namespace {

using SaveTypes = std::vector<std::pair<QString, std::string>>;

// Records the virtual slots it overrides.
class RecordingLayer : public TestGeometryLayer {
 public:
  using LayerSimpleGeometry::saveAs;

  // Each override appends a text entry to calls. The final check can then see that a by-name call
  // reached this subclass's override, with which argument values and in what order.
  void selectAll() override { calls.push_back("selectAll"); }
  void selectNone() override { calls.push_back("selectNone"); }
  void invertSelection() override { calls.push_back("invertSelection"); }
  void selectRegion(osg::ref_ptr<osg::Vec3Array> region2d, osg::Matrixd matrix, Selection::SelectionMode mode) override {
    // Records the region's point count, the matrix entry at row 3, column 0 (the x translation in
    // osg's row-vector layout) and the mode as an integer. For translate(2,0,0) and Intersect this
    // gives "selectRegion 3 2.000000 2".
    calls.push_back("selectRegion " + std::to_string(region2d->size()) + " " + std::to_string(matrix(3, 0)) + " " +
                    std::to_string(mode));
  }
  bool findScenePointAtScreenPos(osg::Vec2 point2d, osg::Vec3& outputPoint, float closenessSquared, float& depth,
                                 bool ignoreSelected) override {
    calls.push_back("findScenePointAtScreenPos " + std::to_string(closenessSquared) + " " +
                    std::to_string(ignoreSelected));
    // Writes through both reference parameters, so the caller can check that out-values come back
    // through a by-name call: z is fixed at 7 and depth at 0.5.
    outputPoint = osg::Vec3(point2d.x(), point2d.y(), 7);
    depth = 0.5f;
    return true;
  }
  void deleteSelection() override { calls.push_back("deleteSelection"); }
  void moveSelectionTo(std::shared_ptr<Layer> layer) override {
    calls.push_back("moveSelectionTo " + layer->getName().toStdString());
  }
  void copySelectionTo(std::shared_ptr<Layer> layer) override {
    calls.push_back("copySelectionTo " + layer->getName().toStdString());
  }
  // Supplies one format without recording a call, so the expected call list has no getSaveTypes
  // entry.
  void getSaveTypes(SaveTypes& types) override { types.push_back({"Text xyz (*.xyz)", ".xyz"}); }
  bool saveAs(BPath file, std::string format) override {
    calls.push_back("saveAs " + file.string() + " " + format);
    return true;
  }
  // Records only offset.x(). The host offset (5,0,0), set before the parameterless saveAs, shows
  // up here as 5.000000.
  bool saveAs(BPath file, std::string format, Eigen::Vector3d offset) override {
    calls.push_back("saveAs " + file.string() + " " + format + " " + std::to_string(offset.x()));
    return true;
  }
  // Records the call and then forwards to the base, so the blending state checked afterwards is
  // still applied.
  void hideSelectionUpdated(bool hide) override {
    calls.push_back("hideSelectionUpdated " + std::to_string(hide));
    TestGeometryLayer::hideSelectionUpdated(hide);
  }
  // Forwards to the base after recording, so the vertex, colour and texture arrays really grow.
  // All four addVertex slot forms end here, which gives four entries.
  void addVertex(osg::Vec3 vertex, osg::Vec4ub color, osg::Vec3 normal, osg::Vec2 texCoord) override {
    calls.push_back("addVertex");
    TestGeometryLayer::addVertex(vertex, color, normal, texCoord);
  }

  // Entries in call order. QueuedCallsCopyTheirArguments clears them after setup, so only queued
  // deliveries are counted there.
  std::vector<std::string> calls;
};

}  // namespace

// Pins the exact list and order of the slots in each meta-object, including the full spelling of
// the argument types that by-name callers must use. Renaming, reordering or retyping a slot fails
// here.
TEST(LayerSlots, DeclaredInOrderWithTheirArgumentTypes) {
  EXPECT_EQ(slotSignatures(Layer::staticMetaObject),
            (std::vector<std::string>{
                "setFilename(BPath)",
                "setName(QString)",
                "setVisible(bool)",
                "isVisible()",
                "selectAll()",
                "selectNone()",
                "invertSelection()",
                "selectRegion(osg::ref_ptr<osg::Vec3Array>,osg::Matrixd,Selection::SelectionMode)",
                "findScenePointAtScreenPos(osg::Vec2,osg::Vec3&,float,float&,bool)",
                "deleteSelection()",
                "deleteIndices(std::vector<size_t>)",
                "moveSelectionTo(std::shared_ptr<Layer>)",
                "copySelectionTo(std::shared_ptr<Layer>)",
                "getSaveTypes(std::vector<std::pair<QString,std::string>>&)",
                "saveAsk()",
                "saveAs()",
                "saveAs(BPath,std::string)",
                "saveAs(BPath,std::string,Eigen::Vector3d)",
                "setPolygonMode(osg::PolygonMode::Mode)",
                "hideSelectionUpdated(bool)",
            }));
  // The expected list holds no Layer slot, so slotSignatures is expected to give only the slots
  // this class declares itself. The four addVertex forms drop one trailing parameter at a time.
  EXPECT_EQ(slotSignatures(LayerSimpleGeometry::staticMetaObject),
            (std::vector<std::string>{
                "addVertex(osg::Vec3,osg::Vec4ub,osg::Vec3,osg::Vec2)",
                "addVertex(osg::Vec3,osg::Vec4ub,osg::Vec3)",
                "addVertex(osg::Vec3,osg::Vec4ub)",
                "addVertex(osg::Vec3)",
                "deleteIndices(std::vector<size_t>)",
                "mergeVertices(std::vector<uint>,int)",
                "exportAsHeightMap()",
                "exportBreakLines()",
                "convertCoordinates()",
            }));
}

// Calls every slot through QMetaObject::invokeMethod on a plain QObject pointer, so only
// registered names and argument types are used. The host, prompts and log capture exist first, so
// the save slots find a world offset and a scripted dialog, and the final check can require an
// empty log.
TEST(LayerSlots, EverySlotIsReachedByName) {
  FakeLayerModelHost host;
  ScriptedPromptService prompts;
  LogCapture log;
  RecordingLayer layer;
  QObject* target = &layer;
  bool result = false;

  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setFilename", Q_ARG(BPath, BPath("/data/cloud.xyz"))));
  EXPECT_EQ(layer.getFilename(), BPath("/data/cloud.xyz"));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setName", Q_ARG(QString, "Cloud")));
  EXPECT_EQ(layer.getName(), "Cloud");
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setVisible", Q_ARG(bool, false)));
  // Hiding clears the node mask to 0, and the next isVisible call returns false through the return
  // argument.
  EXPECT_EQ(layer.getNode()->getNodeMask(), 0u);
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "isVisible", Q_RETURN_ARG(bool, result)));
  EXPECT_FALSE(result);

  ASSERT_TRUE(QMetaObject::invokeMethod(target, "selectAll"));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "selectNone"));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "invertSelection"));
  osg::ref_ptr<osg::Vec3Array> region = new osg::Vec3Array(3);
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "selectRegion", Q_ARG(osg::ref_ptr<osg::Vec3Array>, region),
                                        Q_ARG(osg::Matrixd, osg::Matrixd::translate(2, 0, 0)),
                                        Q_ARG(Selection::SelectionMode, Selection::Intersect)));
  osg::Vec3 point;
  float depth = 1e30f;
  // Reference arguments go through Q_ARG with the reference type, so the slot writes into point
  // and depth. depth starts far from 0.5 to show that it was written.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "findScenePointAtScreenPos", Q_RETURN_ARG(bool, result),
                                        Q_ARG(osg::Vec2, osg::Vec2(0.25f, -0.5f)), Q_ARG(osg::Vec3&, point),
                                        Q_ARG(float, 0.01f), Q_ARG(float&, depth), Q_ARG(bool, true)));
  EXPECT_TRUE(result);
  EXPECT_EQ(point, osg::Vec3(0.25f, -0.5f, 7));  // written through the reference
  EXPECT_EQ(depth, 0.5f);
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "deleteSelection"));

  // other is named so that the move and copy overrides can record which layer they received.
  auto other = std::make_shared<Layer>();
  other->setName("Other");
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "moveSelectionTo", Q_ARG(std::shared_ptr<Layer>, other)));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "copySelectionTo", Q_ARG(std::shared_ptr<Layer>, other)));
  SaveTypes types;
  // The reference type is given with its exact registered spelling instead of through Q_ARG,
  // matching the getSaveTypes signature pinned above.
  ASSERT_TRUE(QMetaObject::invokeMethod(
      target, "getSaveTypes", QArgument<SaveTypes&>("std::vector<std::pair<QString,std::string>>&", types)));
  EXPECT_EQ(types, (SaveTypes{{"Text xyz (*.xyz)", ".xyz"}}));

  // With the dialog cancelled, saveAsk returns false and never reaches saveAs, so it records no
  // entry.
  prompts.cancelSaveFileName();
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "saveAsk", Q_RETURN_ARG(bool, result)));
  EXPECT_FALSE(result);
  // The filename is still /data/cloud.xyz from setFilename above, so the parameterless saveAs
  // writes there with ".xyz" and this offset, giving "saveAs /data/cloud.xyz .xyz 5.000000".
  host.setOffset(Eigen::Vector3d(5, 0, 0));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "saveAs", Q_RETURN_ARG(bool, result)));
  EXPECT_TRUE(result);
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "saveAs", Q_RETURN_ARG(bool, result), Q_ARG(BPath, BPath("/out/a.xyz")),
                                        Q_ARG(std::string, ".xyz")));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "saveAs", Q_RETURN_ARG(bool, result), Q_ARG(BPath, BPath("/out/b.xyz")),
                                        Q_ARG(std::string, ".xyz"), Q_ARG(Eigen::Vector3d, Eigen::Vector3d(3, 0, 0))));

  ASSERT_TRUE(
      QMetaObject::invokeMethod(target, "setPolygonMode", Q_ARG(osg::PolygonMode::Mode, osg::PolygonMode::LINE)));
  // setPolygonMode is not overridden, so its effect shows only in the node's state set.
  EXPECT_NE(layer.getNode()->getStateSet()->getAttribute(osg::StateAttribute::POLYGONMODE), nullptr);
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "hideSelectionUpdated", Q_ARG(bool, true)));
  // The override forwarded to the base, which turned blending on.
  EXPECT_EQ(layer.getNode()->getStateSet()->getMode(GL_BLEND), osg::StateAttribute::ON);

  // The slots of the geometry layer: the shorter forms reach the override
  // with the default colour, normal and texture coordinate.
  layer.getOrCreateTexCoords();
  // Texture coordinates were created just above, so the shorter forms have an array to extend with
  // their default value.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "addVertex", Q_ARG(osg::Vec3, osg::Vec3(1, 0, 0)),
                                        Q_ARG(osg::Vec4ub, osg::Vec4ub(1, 2, 3, 4)), Q_ARG(osg::Vec3, osg::Vec3(0, 0, 1)),
                                        Q_ARG(osg::Vec2, osg::Vec2(0.5f, 0.5f))));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "addVertex", Q_ARG(osg::Vec3, osg::Vec3(2, 0, 0)),
                                        Q_ARG(osg::Vec4ub, osg::Vec4ub(5, 6, 7, 8)), Q_ARG(osg::Vec3, osg::Vec3(0, 1, 0))));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "addVertex", Q_ARG(osg::Vec3, osg::Vec3(3, 0, 0)),
                                        Q_ARG(osg::Vec4ub, osg::Vec4ub(9, 9, 9, 9))));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "addVertex", Q_ARG(osg::Vec3, osg::Vec3(4, 0, 0))));
  // Vertex 2 comes from the two-argument form and gets texture coordinate (0,0). Vertex 3 comes
  // from the one-argument form and gets colour (0,0,0,255).
  ASSERT_EQ(layer.getVertices()->size(), 4u);
  EXPECT_EQ((*layer.getColorArray())[1], osg::Vec4ub(5, 6, 7, 8));
  EXPECT_EQ((*layer.getColorArray())[3], osg::Vec4ub(0, 0, 0, 255));
  EXPECT_EQ((*layer.getTexCoords())[0], osg::Vec2(0.5f, 0.5f));
  EXPECT_EQ((*layer.getTexCoords())[2], osg::Vec2(0, 0));

  // A per-vertex attribute with four entries. Deleting indices 0 and 2 must remove the same
  // entries from it, leaving 2 and 4.
  auto classes = MyDynamicTypes::makeDynamicVector();
  classes->assign({1, 2, 3, 4});
  layer.getVertexAttributes().add("Class", classes);
  const std::vector<size_t> toDelete{0, 2};
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "deleteIndices", Q_ARG(std::vector<size_t>, toDelete)));
  EXPECT_EQ(*classes, (std::vector<unsigned char>{2, 4}));

  // Entries follow the order of invocation. Slots that are not overridden, and saveAsk with a
  // cancelled dialog, add none.
  EXPECT_EQ(layer.calls, (std::vector<std::string>{
                             "selectAll",
                             "selectNone",
                             "invertSelection",
                             "selectRegion 3 2.000000 2",
                             "findScenePointAtScreenPos 0.010000 1",
                             "deleteSelection",
                             "moveSelectionTo Other",
                             "copySelectionTo Other",
                             "saveAs /data/cloud.xyz .xyz 5.000000",
                             "saveAs /out/a.xyz .xyz",
                             "saveAs /out/b.xyz .xyz 3.000000",
                             "hideSelectionUpdated 1",
                             "addVertex",
                             "addVertex",
                             "addVertex",
                             "addVertex",
                         }));
  // No slot call may log anything, such as the base saveAs warning about an unsupported format.
  EXPECT_TRUE(log.lines().isEmpty());
}

// A queued invocation copies its arguments when it is posted and runs only when the event loop
// processes events. The test drops its own region reference and temporaries before processEvents
// to show that the copies are what gets used.
TEST(LayerSlots, QueuedCallsCopyTheirArguments) {
  RecordingLayer layer;
  auto classes = MyDynamicTypes::makeDynamicVector();
  // The cast is needed because the four-argument override hides the shorter addVertex overloads in
  // RecordingLayer. The entries these calls record are cleared below.
  for (int i = 0; i < 3; ++i) static_cast<LayerSimpleGeometry&>(layer).addVertex(osg::Vec3(i, 0, 0));
  classes->assign({1, 2, 3});
  layer.getVertexAttributes().add("Class", classes);
  layer.calls.clear();

  osg::ref_ptr<osg::Vec3Array> region = new osg::Vec3Array(4);
  ASSERT_TRUE(QMetaObject::invokeMethod(&layer, "selectRegion", Qt::QueuedConnection,
                                        Q_ARG(osg::ref_ptr<osg::Vec3Array>, region),
                                        Q_ARG(osg::Matrixd, osg::Matrixd::identity()),
                                        Q_ARG(Selection::SelectionMode, Selection::Cut)));
  ASSERT_TRUE(QMetaObject::invokeMethod(&layer, "deleteIndices", Qt::QueuedConnection,
                                        Q_ARG(std::vector<size_t>, std::vector<size_t>{1})));
  ASSERT_TRUE(QMetaObject::invokeMethod(&layer, "addVertex", Qt::QueuedConnection, Q_ARG(osg::Vec3, osg::Vec3(9, 0, 0)),
                                        Q_ARG(osg::Vec4ub, osg::Vec4ub(1, 1, 1, 1))));
  ASSERT_TRUE(QMetaObject::invokeMethod(&layer, "setFilename", Qt::QueuedConnection, Q_ARG(BPath, BPath("q.ply"))));
  // The queued call holds its own ref_ptr copy, so the region still has 4 points when it is
  // delivered.
  region = nullptr;
  // Nothing has run yet; queued calls wait for the event loop.
  EXPECT_TRUE(layer.calls.empty());
  QCoreApplication::processEvents();

  // deleteIndices runs before addVertex because it was posted first. It removes entry 1 of
  // {1,2,3}, and the appended vertex then extends the attribute with 0. Cut is recorded as 3.
  EXPECT_EQ(layer.calls, (std::vector<std::string>{"selectRegion 4 0.000000 3", "addVertex"}));
  EXPECT_EQ(*classes, (std::vector<unsigned char>{1, 3, 0}));
  EXPECT_EQ(layer.getFilename(), BPath("q.ply"));
}

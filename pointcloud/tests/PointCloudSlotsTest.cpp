// The point layers' slots are reached by name (menu callers, the
// controller, queued calls), and a layer filled on a worker thread
// announces its recolouring through the blocking main-thread call.
#include "pointcloud/LayerPointCloud.h"

#include "core/testing/ScriptedPromptService.h"
#include "core/testing/SlotSignatures.h"
#include "pointcloud/PointCloudMetaTypes.h"
#include "pointcloud/tests/FakePointCloudHost.h"
#include "pointcloud/tests/TestPointClouds.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// slotSignatures lists the slots in declaration order. An overload with defaulted arguments
// appears once per arity, longest first, as addVertex does with 5, 4, 3 and 2 arguments.
// invokeMethod picks an overload by these exact type spellings, so this list must change whenever
// the declarations do.
TEST(PointCloudSlots, DeclaredInOrderWithTheirArgumentTypes) {
  EXPECT_EQ(slotSignatures(LayerPointCloud::staticMetaObject),
            (std::vector<std::string>{
                "addVertex(osg::Vec3,bool,osg::Vec4ub,osg::Vec3,osg::Vec2)",
                "addVertex(osg::Vec3,bool,osg::Vec4ub,osg::Vec3)",
                "addVertex(osg::Vec3,bool,osg::Vec4ub)",
                "addVertex(osg::Vec3,bool)",
                "deleteIndices(std::vector<size_t>)",
                "moveSelectionTo(std::shared_ptr<Layer>)",
                "copySelectionTo(std::shared_ptr<Layer>)",
                "selectedOne(size_t)",
                "updateDisplayedColors()",
                "toHeightGrid(HeightGridWithNormalAndColor&,bool)",
                "toHeightGridA(HeightGrid&,bool)",
                "trianglesToHeightGrid(HeightGrid&)",
                "updateFrom(HeightGridWithNormalAndColor,bool)",
                "updateFromHeightGrid(HeightGrid,const Eigen::Vector3d*,GeographicCoordinateFrame*,const Bounds*)",
                "updateFromHeightGrid(HeightGrid,const Eigen::Vector3d*,GeographicCoordinateFrame*)",
                "updateFromHeightGrid(HeightGrid,const Eigen::Vector3d*)",
                "updateFromHeightGrid(HeightGrid)",
                "updateFromWithTris(HeightGrid)",
                "smoothGridCurrentLayer(double,double)",
                "ensureNElements(size_t)",
                "setVertices(osg::ref_ptr<osg::Vec3Array>)",
                "setVertices(std::vector<Eigen::Vector3d>,std::vector<osg::Vec4ub>)",
                "setVertices(std::vector<Eigen::Vector3d>,osg::Vec4ub)",
                "setVertices(std::vector<Eigen::Vector3d>)",
                "setVertices(const osg::Vec3Array*,std::vector<osg::Vec4ub>)",
                "setVertices(const osg::Vec3Array*,osg::Vec4ub)",
                "setWorldVertices(osg::ref_ptr<osg::Vec3dArray>)",
                "setColors(osg::ref_ptr<osg::Vec4ubArray>)",
                "copyFrom(const LayerSimpleGeometry*)",
                "copyFrom(const LayerSimpleGeometry*,std::vector<bool>)",
                "assignFrom(const LayerPointCloud*)",
                "assignFromCrop(std::shared_ptr<LayerPointCloud>,Bounds,const Eigen::Vector3d*)",
                "assignFromCrop(std::shared_ptr<LayerPointCloud>,Bounds)",
                "updateFeatures(LayerBatch&,const Eigen::Vector3d*,int,double)",
                "setDisplayTypeRaw(std::string)",
                "setDisplayType(std::string)",
                "getCurDisplayType()",
                "selectByClassification()",
                "selectByClassification(int)",
                "classifySelectedPoints()",
                "classifySelectedPoints(int)",
                "createColorSpaceBuddyLayer()",
                "classifyGround()",
                "classifyGround(QString)",
                "selectStrayPoints(int,double)",
                "removeStrayPoints()",
                "reduceMeshNoise(float)",
                "reduceMeshNoise()",
                "quickMeshSmooth(float,bool)",
                "quickMeshSmooth(float)",
                "quickMeshSmooth()",
                "meshSmooth(float,bool)",
                "meshSmooth(float)",
                "meshSmooth()",
                "updateFrom(GroundControl)",
                "updateSRTMMatch(const Scene*,const LayerSimpleGeometry*,const Eigen::Vector3d*)",
                "updateSRTMMatch(const Scene*,const LayerSimpleGeometry*)",
                "updateGroundReferenceMatch(const Scene*,const LayerSimpleGeometry*,std::vector<floatIntPair>&,double,"
                "const Eigen::Vector3d*)",
                "updateGroundReferenceMatch(const Scene*,const LayerSimpleGeometry*,std::vector<floatIntPair>&,double)",
                "updateGroundReferenceMatch(const Scene*,const LayerSimpleGeometry*,std::vector<floatIntPair>&)",
                "warpToFitControlPoints()",
                "warpToControlPoints(const LayerSimpleGeometry*,bool,double,double,double)",
            }));
}

TEST(PointCloudSlots, EverySlotIsReachedByName) {
  // FakeHosts supplies the hosts that the slots reach, read back below as hosts.model and
  // hosts.pointCloud. ScriptedPromptService answers prompts, and cancelForm scripts a cancel.
  FakeHosts hosts;
  ScriptedPromptService prompts;
  // The custom argument types are registered before any call names them in Q_ARG.
  registerPointCloudMetaTypes();
  auto layer = makeCloud(2, {true, true, true});
  QObject* target = layer.get();
  const osg::Vec3 v(1, 1, 1);
  const osg::Vec4ub c(1, 2, 3, 255);

  ASSERT_TRUE(QMetaObject::invokeMethod(target, "addVertex", Q_ARG(osg::Vec3, v), Q_ARG(bool, false),
                                        Q_ARG(osg::Vec4ub, c), Q_ARG(osg::Vec3, osg::Vec3(0, 0, 1)),
                                        Q_ARG(osg::Vec2, osg::Vec2(0.25f, 0.5f))));
  // Only the 5-argument addVertex takes a texture coordinate, and it is stored last.
  EXPECT_EQ(layer->getTexCoords()->back(), osg::Vec2(0.25f, 0.5f));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "addVertex", Q_ARG(osg::Vec3, v), Q_ARG(bool, false),
                                        Q_ARG(osg::Vec4ub, c), Q_ARG(osg::Vec3, osg::Vec3(0, 1, 0))));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "addVertex", Q_ARG(osg::Vec3, v), Q_ARG(bool, true),
                                        Q_ARG(osg::Vec4ub, c)));
  EXPECT_EQ(trueColorsOf(*layer).back(), c);
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "addVertex", Q_ARG(osg::Vec3, v), Q_ARG(bool, false)));
  // When no colour is given, addVertex stores opaque black.
  EXPECT_EQ(trueColorsOf(*layer).back(), osg::Vec4ub(0, 0, 0, 255));
  // The 2 points from makeCloud plus 4 added make 6.
  ASSERT_EQ(verticesOf(*layer).size(), 6u);

  // Index 5 is the last point added, which leaves 5 points.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "deleteIndices", Q_ARG(std::vector<size_t>, std::vector<size_t>{5})));
  auto other = std::shared_ptr<TestCloud>(makeCloud(0));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "copySelectionTo", Q_ARG(std::shared_ptr<Layer>, other)));
  EXPECT_EQ(verticesOf(*other).size(), 1u);  // the point added selected
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "moveSelectionTo", Q_ARG(std::shared_ptr<Layer>, other)));
  // The move takes the selected point out, so 5 points become 4.
  EXPECT_EQ(verticesOf(*layer).size(), 4u);
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "selectedOne", Q_ARG(size_t, 0)));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "updateDisplayedColors"));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "ensureNElements", Q_ARG(size_t, 3)));
  // ensureNElements(3) shrinks 4 points to 3.
  EXPECT_EQ(verticesOf(*layer).size(), 3u);

  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setVertices",
                                        Q_ARG(osg::ref_ptr<osg::Vec3Array>, vec3Array({v, v}))));
  EXPECT_EQ(verticesOf(*layer).size(), 2u);
  const std::vector<Eigen::Vector3d> doubles{{1, 2, 3}};
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setVertices", Q_ARG(std::vector<Eigen::Vector3d>, doubles),
                                        Q_ARG(std::vector<osg::Vec4ub>, std::vector<osg::Vec4ub>{c})));
  EXPECT_EQ(trueColorsOf(*layer), std::vector<osg::Vec4ub>{c});
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setVertices", Q_ARG(std::vector<Eigen::Vector3d>, doubles),
                                        Q_ARG(osg::Vec4ub, osg::Vec4ub(4, 4, 4, 4))));
  EXPECT_EQ(trueColorsOf(*layer), std::vector<osg::Vec4ub>{osg::Vec4ub(4, 4, 4, 4)});
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setVertices", Q_ARG(std::vector<Eigen::Vector3d>, doubles)));
  // setVertices with doubles and no colour gives opaque black, as addVertex does.
  EXPECT_EQ(trueColorsOf(*layer), std::vector<osg::Vec4ub>{osg::Vec4ub(0, 0, 0, 255)});
  const osg::ref_ptr<osg::Vec3Array> three = vec3Array({v, v, v});
  const osg::Vec3Array* threeVertices = three.get();
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setVertices", Q_ARG(const osg::Vec3Array*, threeVertices),
                                        Q_ARG(std::vector<osg::Vec4ub>, std::vector<osg::Vec4ub>(3, c))));
  EXPECT_EQ(verticesOf(*layer).size(), 3u);
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setVertices", Q_ARG(const osg::Vec3Array*, threeVertices),
                                        Q_ARG(osg::Vec4ub, c)));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setWorldVertices",
                                        Q_ARG(osg::ref_ptr<osg::Vec3dArray>, vec3dArray({{10, 20, 1}}))));
  // The single world point (10, 20, 1) sets the model offset to (10, 20, 0), so z is not part of
  // the offset here.
  EXPECT_EQ(hosts.model.offset, Eigen::Vector3d(10, 20, 0));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setColors", Q_ARG(osg::ref_ptr<osg::Vec4ubArray>, vec4ubArray(2, c))));
  // The vertex count follows the 2-entry colour array, going from 1 to 2.
  EXPECT_EQ(verticesOf(*layer).size(), 2u);

  bool copied = false;
  const LayerSimpleGeometry* source = other.get();
  // Q_RETURN_ARG receives copyFrom's bool result.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "copyFrom", Q_RETURN_ARG(bool, copied),
                                        Q_ARG(const LayerSimpleGeometry*, source)));
  EXPECT_TRUE(copied);
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "copyFrom", Q_ARG(const LayerSimpleGeometry*, source),
                                        Q_ARG(std::vector<bool>, std::vector<bool>{true})));
  const LayerPointCloud* assigned = other.get();
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "assignFrom", Q_ARG(const LayerPointCloud*, assigned)));
  EXPECT_EQ(verticesOf(*layer), verticesOf(*other));

  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setDisplayTypeRaw", Q_ARG(std::string, "Class")));
  EXPECT_EQ(layer->getDisplayType(), "Class");
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setDisplayType", Q_ARG(std::string, "Height")));
  EXPECT_EQ(layer->getDisplayType(), "Height");
  // The call goes through by name; its result is not collected.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "getCurDisplayType"));

  // The cancel makes the argument-less selectByClassification return without choosing a class.
  prompts.cancelForm();
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "selectByClassification"));
  layer->selectAll();
  // Class 3 is given to all points, then nothing is selected. Selecting class 3 must then select
  // every point again.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "classifySelectedPoints", Q_ARG(int, 3)));
  layer->selectNone();
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "selectByClassification", Q_ARG(int, 3)));
  EXPECT_EQ(layer->getNumSelected(), layer->getSelectionSize());
  prompts.cancelForm();
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "classifySelectedPoints"));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "createColorSpaceBuddyLayer"));
  // The buddy layer is added through the point-cloud host, which counts it.
  EXPECT_EQ(hosts.pointCloud.addedLayers.size(), 1u);
}

TEST(PointCloudSlots, GridSlotsAreReachedByName) {
  FakeHosts hosts;
  registerPointCloudMetaTypes();
  auto layer = makeCloud(4, {true, true});
  QObject* target = layer.get();
  HeightGrid grid;
  // The grid is 2 by 2 with spacing 1, and every height is filled with 1, giving 4 vertices at z
  // 1.
  grid.setGeometry(0, 0, 2, 2, 1.0, true);
  grid.reset(grid, -2000);
  grid.fill(1);
  const Eigen::Vector3d offset(1, 1, 0);
  const Eigen::Vector3d* offsetPointer = &offset;
  const Bounds bounds{0, 0, 1, 1, true};
  const Bounds* boundsPointer = &bounds;
  GeographicCoordinateFrame* noFrame = nullptr;

  ASSERT_TRUE(QMetaObject::invokeMethod(target, "updateFromHeightGrid", Q_ARG(HeightGrid, grid)));
  EXPECT_EQ(verticesOf(*layer).size(), 4u);
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "updateFromHeightGrid", Q_ARG(HeightGrid, grid),
                                        Q_ARG(const Eigen::Vector3d*, offsetPointer)));
  // With the offset (1, 1, 0), the first vertex lies at (-0.5, 0.5, 1).
  EXPECT_EQ(verticesOf(*layer)[0], osg::Vec3(-0.5f, 0.5f, 1));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "updateFromHeightGrid", Q_ARG(HeightGrid, grid),
                                        Q_ARG(const Eigen::Vector3d*, offsetPointer),
                                        Q_ARG(GeographicCoordinateFrame*, noFrame)));
  EXPECT_EQ(verticesOf(*layer).size(), 4u);
  ASSERT_TRUE(QMetaObject::invokeMethod(
      target, "updateFromHeightGrid", Q_ARG(HeightGrid, grid), Q_ARG(const Eigen::Vector3d*, offsetPointer),
      Q_ARG(GeographicCoordinateFrame*, noFrame), Q_ARG(const Bounds*, boundsPointer)));
  // Bounds (0, 0, 1, 1) keep only one of the four cells, at (-0.5, -0.5, 1).
  EXPECT_EQ(verticesOf(*layer), std::vector<osg::Vec3>{osg::Vec3(-0.5f, -0.5f, 1)});
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "updateFromWithTris", Q_ARG(HeightGrid, grid)));
  // Four grid points form one quad, which is 2 triangles, or 6 indices.
  EXPECT_EQ(layer->getPrimitiveSet(GL_TRIANGLES)->size(), 6u);
  HeightGridWithNormalAndColor sums;
  sums.reset(grid, -2000);
  sums.fill(3);
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "updateFrom", Q_ARG(HeightGridWithNormalAndColor, sums),
                                        Q_ARG(bool, true)));
  // The sums grid is filled with 3, so the first vertex takes z 3.
  EXPECT_EQ(verticesOf(*layer)[0], osg::Vec3(0.5f, 1.5f, 3));
  bool smoothed = false;
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "smoothGridCurrentLayer", Q_RETURN_ARG(bool, smoothed),
                                        Q_ARG(double, 1.0), Q_ARG(double, 1.0)));
  EXPECT_TRUE(smoothed);
  // Smoothing returns true and adds one new layer through the host.
  EXPECT_EQ(hosts.pointCloud.addedLayers.size(), 1u);
}

TEST(PointCloudSlots, QueuedCallsCarryTheArguments) {
  FakeHosts hosts;
  auto layer = makeCloud(0);
  QObject* target = layer.get();
  const std::vector<Eigen::Vector3d> doubles{{1, 2, 3}};
  const std::vector<osg::Vec4ub> colors{{5, 6, 7, 255}};
  // Queued calls copy their arguments into events. Nothing runs until processEvents, so the layer
  // stays empty until then.
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setVertices", Qt::QueuedConnection,
                                        Q_ARG(std::vector<Eigen::Vector3d>, doubles),
                                        Q_ARG(std::vector<osg::Vec4ub>, colors)));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setColors", Qt::QueuedConnection,
                                        Q_ARG(osg::ref_ptr<osg::Vec4ubArray>, vec4ubArray(2, osg::Vec4ub(1, 1, 1, 1)))));
  ASSERT_TRUE(QMetaObject::invokeMethod(target, "setWorldVertices", Qt::QueuedConnection,
                                        Q_ARG(osg::ref_ptr<osg::Vec3dArray>, vec3dArray({{4, 6, 8}, {6, 8, 8}}))));
  EXPECT_TRUE(verticesOf(*layer).empty());
  QCoreApplication::processEvents();
  // The calls run in order, so setWorldVertices comes last. The points (4,6,8) and (6,8,8) have
  // their x-y centre at (5,7), and subtracting it gives (-1,-1,8) and (1,1,8). The colours set
  // before are kept for the two points.
  EXPECT_EQ(verticesOf(*layer), (std::vector<osg::Vec3>{{-1, -1, 8}, {1, 1, 8}}));
  EXPECT_EQ(trueColorsOf(*layer), std::vector<osg::Vec4ub>(2, osg::Vec4ub(1, 1, 1, 1)));
}

// The controller's "selectionChanged" as a slot in the GUI thread.
class SelectionAnnouncer : public QObject {
  Q_OBJECT

 public slots:
  // Counts announcements; the test reads the total after the worker has joined.
  void selectionChanged() { ++count; }

 public:
  std::atomic<int> count{0};
};

// Announces through a blocking queued call from other threads, as the
// controller's main-thread call does.
class BlockingModelHost : public FakeLayerModelHost {
 public:
  void announceSelectionChanged() override {
    // On the announcer's own thread the slot is called directly, because a blocking queued call to
    // an object on the calling thread would deadlock. From any other thread, the caller waits
    // until the main thread's event loop has run the slot.
    if (QThread::currentThread() == announcer.thread())
      announcer.selectionChanged();
    else
      QMetaObject::invokeMethod(&announcer, "selectionChanged", Qt::BlockingQueuedConnection);
  }
  SelectionAnnouncer announcer;
};

TEST(PointCloudSlots, ALayerFilledOnAWorkerThreadAnnouncesWithoutDeadlock) {
  BlockingModelHost model;
  FakePointCloudHost pointCloud(model);
  TestCloud layer(true, false, false, true);

  std::atomic<bool> done{false};
  // Each of these layer calls may announce through the blocking call. The main thread therefore
  // keeps processing events in 10 ms slices until done is set, and only then joins. Joining
  // earlier would leave the worker waiting on a loop that never runs.
  std::thread worker([&] {
    osg::ref_ptr<osg::Vec3dArray> world = new osg::Vec3dArray;
    // x cycles through 1000 to 1099, y is 2000, and z runs 0 to 6. The first point has z 0.
    for (int i = 0; i < 200000; ++i) world->push_back(osg::Vec3d(1000 + i % 100, 2000, i % 7));
    layer.setWorldVertices(world);
    layer.setColors(vec4ubArray(world->size(), osg::Vec4ub(9, 9, 9, 255)));
    layer.setDisplayType("Height");
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();

  // At least two announcements from the worker must have reached the main thread.
  EXPECT_GE(model.announcer.count.load(), 2);
  EXPECT_EQ(verticesOf(layer).size(), 200000u);
  EXPECT_EQ(shownColorsOf(layer)[0], osg::Vec4ub(0, 0, 255, 255));  // z 0: the ramp's low end
  expectConsistent(layer);
}

}  // namespace

#include "PointCloudSlotsTest.moc"

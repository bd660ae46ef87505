#pragma once
// Test support for the controller's editing commands: a fixture with an
// installed program, scripted prompts and a log capture; point layers built
// from a list of points; a point layer that records the layer operations the
// commands call, with their arguments; and a plain layer of no geometry kind.

#include "ControllerTestSupport.h"

#include "core/testing/LogCapture.h"
#include "core/testing/ScriptedPromptService.h"
#include "layers/Layer.h"
#include "pointcloud/LayerPointCloud.h"
#include "pointcloud/PointCloudFileWriters.h"

#include <osg/Geode>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// "name(a, b, ...)" with the default stream formatting of each argument.
template <class... Args>
std::string callText(const char* name, const Args&... args) {
  std::ostringstream text;
  text << std::boolalpha << name << "(";
  [[maybe_unused]] const char* separator = "";  // unused without arguments
  ((text << separator << args, separator = ", "), ...);
  text << ")";
  return text.str();
}

// An editable point layer that records every call of the overridable layer
// operations that the controller's commands reach, and otherwise does what
// a point layer does.
class RecordingCloud : public LayerPointCloud {
 public:
  RecordingCloud() : LayerPointCloud(true, true, false, true) {}

  std::vector<std::string> calls;

  void selectAll() override { record("selectAll"); }
  void selectNone() override { record("selectNone"); }
  void invertSelection() override { record("invertSelection"); }
  void selectRegion(osg::ref_ptr<osg::Vec3Array> region2d, osg::Matrixd matrix,
                    Selection::SelectionMode mode) override {
    lastRegion = region2d;
    lastMatrix = matrix;
    record("selectRegion", int(mode));
  }
  void deleteSelection() override { record("deleteSelection"); }
  void selectLabeledPoints() override { record("selectLabeledPoints"); }
  void flattenSelection() override { record("flattenSelection"); }
  void growSelection() override { record("growSelection"); }
  void reduceSelectionToNoise(float minSteepness) override { record("reduceSelectionToNoise", minSteepness); }
  void reduceSelectionToBuildings() override { record("reduceSelectionToBuildings"); }
  bool addSingleTriangleFromSelection() override {
    record("addSingleTriangleFromSelection");
    return false;
  }
  void removeDuplicateVertices() override { record("removeDuplicateVertices"); }
  void moveSelectionTo(std::shared_ptr<Layer> layer) override {
    record("moveSelectionTo", layer->getName().toStdString());
  }
  void copySelectionTo(std::shared_ptr<Layer> layer) override {
    record("copySelectionTo", layer->getName().toStdString());
  }
  void reduceSelectionToMeanPointsNoise3d(int n, float threshold) override {
    record("reduceSelectionToMeanPointsNoise3d", n, threshold);
  }
  void reduceSelectionToMeanPointsNoiseRatio3d(int n, int index, float ratio) override {
    record("reduceSelectionToMeanPointsNoiseRatio3d", n, index, ratio);
  }
  void medianNoiseRemoval(float radius, float threshold) override { record("medianNoiseRemoval", radius, threshold); }
  bool triangulateSelectionPoisson(BPath tempFolder, int depth) override {
    lastTempFolder = tempFolder;
    record("triangulateSelectionPoisson", depth);
    return false;
  }
  bool triangulateSelectionDelaunayXY(BPath tempFolder) override {
    lastTempFolder = tempFolder;
    record("triangulateSelectionDelaunayXY");
    return true;
  }
  void cleanBoundaryTriangles(double radius) override { record("cleanBoundaryTriangles", radius); }
  void splitLargeTriangles(double maxEdge) override { record("splitLargeTriangles", maxEdge); }
  void smart3dSmoothing(int n, double threshold, bool smoothNormals, const std::vector<bool>* mask) override {
    record("smart3dSmoothing", n, threshold, smoothNormals, mask == nullptr ? "all" : "mask");
  }
  void smart3dSmoothing2(int n, double angleDeg, bool smoothNormals, const std::vector<bool>* mask) override {
    record("smart3dSmoothing2", n, angleDeg, smoothNormals, mask == nullptr ? "all" : "mask");
  }
  void smoothNormals(int n) override { record("smoothNormals", n); }
  void mergeClosePoints(double radius, bool showLinks) override { record("mergeClosePoints", radius, showLinks); }
  void gaussianSmoothSelection(float radius) override { record("gaussianSmoothSelection", radius); }
  void medianSmoothSelection(float radius) override { record("medianSmoothSelection", radius); }
  void scale(double factor) override { record("scale", factor); }
  void translate(const Eigen::Vector3d& delta) override { record("translate", delta.x(), delta.y(), delta.z()); }
  void translateToOrigin() override { record("translateToOrigin"); }

  osg::ref_ptr<osg::Vec3Array> lastRegion;
  osg::Matrixd lastMatrix;
  BPath lastTempFolder;

 private:
  template <class... Args>
  void record(const char* name, const Args&... args) {
    calls.push_back(callText(name, args...));
  }
};

// A visible layer that is no geometry layer: the selection operations of
// the base do nothing; these record that they were reached.
class PlainLayer : public Layer {
 public:
  PlainLayer() { node = new osg::Geode; }
  void selectAll() override { calls.push_back("selectAll()"); }
  void deleteSelection() override { calls.push_back("deleteSelection()"); }
  void moveSelectionTo(std::shared_ptr<Layer>) override { calls.push_back("moveSelectionTo"); }
  void copySelectionTo(std::shared_ptr<Layer>) override { calls.push_back("copySelectionTo"); }
  std::vector<std::string> calls;
};

// An editable point layer (true colours and normals) holding `points`,
// none selected, named `name`.
inline std::shared_ptr<LayerPointCloud> makeCloud(const std::vector<osg::Vec3>& points, const QString& name) {
  auto layer = std::make_shared<LayerPointCloud>(true, true, false, true);
  for (const osg::Vec3& point : points) layer->addVertex(point, false);
  layer->setName(name);
  return layer;
}

// The layer's vertices, in order.
inline std::vector<osg::Vec3> verticesOf(const LayerSimpleGeometry& layer) {
  const osg::Vec3Array* vertices = layer.getVertices();
  return vertices ? std::vector<osg::Vec3>(vertices->begin(), vertices->end()) : std::vector<osg::Vec3>();
}

// The controller with an installed program, the point-cloud library's file
// writers (as the program registers them at start), scripted prompts and a
// log capture.
class EditingCommandTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    installProgram();
    registerPointCloudFileWriters();
    g = getGlobals();
  }
  void TearDown() override {
    g->layers.clear();
    g->currentLayerIndex = -1;
    ControllerTest::TearDown();
    withdrawPointCloudFileWriters();
  }

  // Lists the layers (in this order) with the one at `current` current.
  void listLayers(const std::vector<std::shared_ptr<Layer>>& listed, int current) {
    for (const std::shared_ptr<Layer>& layer : listed) g->addLayer(layer, false);
    g->setCurrentLayer(current);
  }

  Globals* g = nullptr;
  ScriptedPromptService prompts;
  LogCapture log;
};

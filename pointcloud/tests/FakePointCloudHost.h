#pragma once
// Test stand-in for the controller and the shell as the point layers see
// them: setting the world offset moves the listed layers and stores the
// offset in the layer-model fake; added layers, submenus, actions and
// status-bar messages are recorded; an action is triggered by calling its receiver's slot by name.
// Registers itself while it lives.

#include "georef/GeographicCoordinateFrame.h"
#include "layers/LayerSimpleGeometry.h"
#include "layers/tests/FakeLayerModelHost.h"
#include "pointcloud/PointCloudHost.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class FakePointCloudHost : public PointCloudHost {
 public:
  struct Action {
    QPointer<QObject> action;
    QString text;
    QString tip;
    QPointer<QObject> receiver;
    std::string slot;  // as given, SLOT() form
    QMenu* menu = nullptr;
  };
  struct Submenu {
    QMenu* parent = nullptr;
    QString title;
    QMenu* menu = nullptr;
  };

  explicit FakePointCloudHost(FakeLayerModelHost& model) : model_(model) { setPointCloudHost(this); }
  ~FakePointCloudHost() override { setPointCloudHost(nullptr); }
  FakePointCloudHost(const FakePointCloudHost&) = delete;
  FakePointCloudHost& operator=(const FakePointCloudHost&) = delete;

  void setGlobalOffset(const Eigen::Vector3d& offset) override {
    const Eigen::Vector3d previous = model_.offsetSet ? model_.offset : Eigen::Vector3d::Zero();
    for (LayerSimpleGeometry* layer : openLayers) layer->translate(previous - offset);
    model_.setOffset(offset);
    offsetsSet.push_back(offset);
  }
  bool enableVertexBuffers() const override { return vertexBuffers; }
  void addLayer(std::shared_ptr<Layer> layer, bool makeCurrent) override {
    addedLayers.emplace_back(std::move(layer), makeCurrent);
  }
  bool backgroundProcessRunning() const override { return processRunning; }
  std::shared_ptr<GeographicCoordinateFrame> currentCoordinateFrame() const override { return frame; }
  std::vector<std::shared_ptr<Layer>> layers() const override { return layerList; }
  LayerBatch* currentBatch() const override { return batch; }
  LayerBatch* findBatchOwningLayer(const Layer* layer) const override {
    return layer && layer == batchLayer ? batch : nullptr;
  }
  bool offsetToOrigin() const override { return offsetToOriginOn; }
  float anisotropicFilteringLevel() const override { return anisotropy; }
  QMenu* addSubMenu(QMenu* menu, const QString& title) override {
    if (!menu) return nullptr;
    submenus.push_back({menu, title, menuToken()});
    return submenus.back().menu;
  }
  QObject* createAction(QObject* parent, const QString& text, const QString& tip, QObject* receiver,
                        const char* slot, QMenu* menu) override {
    if (!parent) return nullptr;
    auto* action = new QObject(parent);
    actions.push_back({action, text, tip, receiver, slot ? slot : "", menu});
    return action;
  }

  // An opaque menu pointer for the tests (never dereferenced).
  QMenu* menuToken() {
    tokens_.push_back(0);
    return reinterpret_cast<QMenu*>(&tokens_.back());
  }
  // What triggering action i does: its receiver's slot, called by name.
  bool trigger(size_t i) const {
    const Action& a = actions.at(i);
    if (!a.action || !a.receiver || a.slot.size() < 4) return false;
    const std::string name = a.slot.substr(1, a.slot.find('(') - 1);  // "1callSlot()" -> "callSlot"
    return QMetaObject::invokeMethod(a.receiver.data(), name.c_str());
  }
  // The texts of the actions added to `menu`, in order.
  std::vector<QString> actionTexts(QMenu* menu) const {
    std::vector<QString> texts;
    for (const Action& a : actions)
      if (a.menu == menu) texts.push_back(a.text);
    return texts;
  }

  bool vertexBuffers = false;
  bool processRunning = false;
  float anisotropy = 16;
  std::shared_ptr<GeographicCoordinateFrame> frame;  // the current batch's
  std::vector<std::shared_ptr<Layer>> layerList;     // what layers() answers
  LayerBatch* batch = nullptr;                       // the current batch
  const Layer* batchLayer = nullptr;                 // the batch's control-point layer
  bool offsetToOriginOn = true;
  std::vector<LayerSimpleGeometry*> openLayers;  // moved by setGlobalOffset
  std::vector<Eigen::Vector3d> offsetsSet;
  std::vector<std::pair<std::shared_ptr<Layer>, bool>> addedLayers;
  std::vector<Submenu> submenus;
  std::vector<Action> actions;

 private:
  FakeLayerModelHost& model_;
  std::deque<int> tokens_;
};

// Both fakes, registered while they live.
struct FakeHosts {
  FakeLayerModelHost model;
  FakePointCloudHost pointCloud{model};
};

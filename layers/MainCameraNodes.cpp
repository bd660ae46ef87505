#include "layers/MainCameraNodes.h"

#include "layers/LayerModelHost.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <osg/Group>
#include <osg/Node>
#include <osg/observer_ptr>
#include <osg/ref_ptr>

#include <mutex>
#include <utility>

bool isDrawingThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return !application || QThread::currentThread() == application->thread();
}

void changeDrawnScene(std::function<void()> change) {
  if (!change) return;
  if (isDrawingThread()) {
    change();
    return;
  }
  // Queued to the application object, whose thread draws: posted events of
  // one thread to one receiver are delivered in the order posted. Qt orders
  // the posts of several threads with a lock of its own that the thread
  // sanitizer cannot see; this one it sees.
  static std::mutex posting;
  const std::lock_guard<std::mutex> lock(posting);
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(change), Qt::QueuedConnection);
}

void addToMainCamera(osg::Node* node) {
  if (!node) return;
  // Held weakly: a layer destroyed before a queued addition runs leaves
  // nothing under the camera.
  changeDrawnScene([weak = osg::observer_ptr<osg::Node>(node)] {
    osg::ref_ptr<osg::Node> held;
    if (!weak.lock(held)) return;
    if (osg::Group* camera = layerModelHost().mainCameraGroup()) camera->addChild(held.get());
  });
}

void removeFromEveryParent(osg::Node* node) {
  if (!node) return;
  changeDrawnScene([held = osg::ref_ptr<osg::Node>(node)] {
    // Removing a child shrinks the node's parent list: work on a copy.
    const osg::Node::ParentList parents = held->getParents();
    for (osg::Group* parent : parents) parent->removeChild(held.get());
  });
}

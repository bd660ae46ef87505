#pragma once
// Nodes drawn under the host's main camera (LayerModelHost::mainCameraGroup)
// beside the layers' own nodes: a layer's label group, the camera and view
// line sets. The application's thread draws that camera, so only that thread
// adds and removes its children. A layer made or destroyed on a worker
// thread (a step body reading the parts of a dense cloud into layers of its
// own, several runs of one process at once) hands the change to that
// thread's event loop instead, where the changes one thread asks for are made
// in the order asked. On the application's thread, or in a program without
// an application, the change is made at once.
//
//   labelGroup = new osg::Group;
//   addToMainCamera(labelGroup.get());          // in a layer's constructor
//   ...
//   removeFromEveryParent(labelGroup.get());    // in its destructor

#include <functional>

namespace osg {
class Node;
}

// True on the application's thread, or without an application.
bool isDrawingThread();

// Runs `change` now when isDrawingThread(), else queues it to the
// application's thread (run by its event loop; dropped unrun when the
// application ends first).
void changeDrawnScene(std::function<void()> change);

// Adds `node` to the host's main camera group (no group: nothing), as
// changeDrawnScene runs it. The addition adds nothing when nobody holds
// `node` (a ref_ptr of its layer) by the time it runs: its layer is gone.
void addToMainCamera(osg::Node* node);

// Removes `node` from every group that holds it, as changeDrawnScene runs it
// (a queued removal keeps `node` alive until it has run).
void removeFromEveryParent(osg::Node* node);

#pragma once
// The one registration point through which the editing windows, the
// workflow dialogs and side bars and the live view hand the shell their
// widgets. The program's entry fills it before the main window is built;
// until an extension is registered, the shell shows nothing in its place
// (an empty "Images" page, no "Feature View" content, no side bar, no camera
// or control-point window, no live view).
//
// The shell connects the widgets it gets by their slots' names:
//   photo view:    updateAll(), updateLayerLines(), centerOn(qreal,qreal)
//   feature view:  updateToFeature(int)
// A widget without such a slot is simply not connected.
//
// GUI thread only.

#include <QWidget>

#include <functional>
#include <memory>

class Batch;

struct ShellExtensions {
  // The photo view of the "Images" tab.
  std::function<QWidget*(QWidget* parent)> createImageView;
  // The content of the floating "Feature View" dock.
  std::function<QWidget*(QWidget* parent)> createFeatureView;
  // The workflow side bar of a state (1 project start ... 6 create
  // orthophotos) for the batch (null in state 2, which needs none); null
  // when there is none for the state.
  std::function<QWidget*(int state, QWidget* parent, std::shared_ptr<Batch> batch)> createSideBar;
  // The camera editing window of the batch (shown by the caller).
  std::function<QWidget*(QWidget* parent, std::shared_ptr<Batch> batch)> createCameraWindow;
  // The control-point editing window of the batch (the caller puts it into
  // its "Control Points" dock and hides the dock on its done() signal).
  std::function<QWidget*(QWidget* parent, std::shared_ptr<Batch> batch)> createControlPointsWindow;
  // The live-flight view of the batch (shown by the caller).
  std::function<QWidget*(QWidget* parent, std::shared_ptr<Batch> batch)> createLiveView;
};

// The program-wide registration.
ShellExtensions& shellExtensions();

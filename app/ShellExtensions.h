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
//   side bar 5:    done() -> doGridToSmoothMesh()
//   side bar 6:    done() -> doOrthos(), redoMesh() -> doGridToSmoothMesh()
//   camera window, control-point window: done() -> hide, reset()
//   control-point window: updateTable()
//   live model:    sendNmeaMessage(QString), addFile(), saveAll(),
//                  newFootprintLayer(), refreshFootprintLayers(),
//                  getKmlBoundsCentre(), getLastFootprintCentre() (Eigen::Vector3d),
//                  setFootprintLayerState(int,bool), setCurrentFootprintLayer(int),
//                  footprintLayersChanged(std::vector<bool>,std::vector<QString>,int)
//   live map:      setViewCenter(Eigen::Vector3d), setRenderOnlyLastFewFootprints(bool),
//                  setRenderUnconfirmedFootprints(bool), setRenderLabels(bool)
// A widget without such a slot is simply not connected.
//
// GUI thread only.

#include "core/BPath.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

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
  // The control-point editing window of the batch (placed in a dock by the
  // caller).
  std::function<QWidget*(QWidget* parent, std::shared_ptr<Batch> batch)> createControlPointsWindow;
  // The live-flight model of the batch, its map (a tab, or a window of its
  // own when the parent is null) and its GPS status bar.
  std::function<QObject*(QObject* parent, std::shared_ptr<Batch> batch)> createLiveViewModel;
  std::function<QWidget*(QObject* model, QWidget* parent)> createLiveViewWidget;
  std::function<QWidget*(QObject* model, QWidget* parent)> createGpsBar;
  // A live view as one widget (shown by the caller), used only while no
  // live model is registered.
  std::function<QWidget*(QWidget* parent, std::shared_ptr<Batch> batch)> createLiveView;
  // Converts a raw GPS receiver log into a navigation log (".navcsv") for the
  // raw-log conversion commands: accuracy null for no accuracy columns, an
  // empty frame name for no easting, northing and zone columns. False when
  // the input cannot be read or the output cannot be written.
  std::function<bool(const BPath& input, const BPath& output, const double* accuracy,
                     const std::string& frameName)>
      convertRawGpsLog;
};

// The program-wide registration.
ShellExtensions& shellExtensions();

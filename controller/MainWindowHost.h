#pragma once
// What the controller needs of the main window: exactly the calls its
// commands make on it. The main window implements this interface and
// attaches itself to the controller (Globals::mainWindow) at the start of its
// constructor; its destructor detaches it again, so that later log lines,
// status-bar calls and commands find no window and do nothing. Controller
// tests attach a recording fake.
//
// GUI thread only.

#include "core/BPath.h"

class QMainWindow;
class QMenu;

class MainWindowHost {
 public:
  virtual ~MainWindowHost() = default;

  // The window itself: parent of the controller's dialogs, owner of the
  // status bar that shows progress texts, and what closes when the program
  // quits (close() runs the window's normal close path).
  virtual QMainWindow* mainWindowWidget() = 0;

  // Closes the current log file and starts logging to `path`; true when the
  // new file is open.
  virtual bool setCurrentLogFile(BPath path) = 0;

  // The window's "&Layer" menu, which the controller refills whenever the
  // current layer changes; null before the menus are built.
  virtual QMenu* getLayerMenu() const = 0;

  // Rebuilds the "Open recent" menu from the controller's recent-files list.
  virtual void updateRecentFilesMenu() = 0;

  // Returns the 3D view to its home position.
  virtual void recenter() = 0;

  // Replaces the workflow side bar by the one of `state` (0 none, 1 project
  // start, 2 structure-from-motion check, 3 control points, 4 dense-cloud
  // check, 5 create mesh, 6 create orthos).
  virtual void setSideBarState(int state) = 0;

  // Opens (or shows again) the camera editing window for the current batch.
  virtual void showCameraInfoView() = 0;

  // Builds the live-flight view of the current batch (a second call opens
  // another map window on the same model).
  virtual void createLiveView() = 0;
};

#pragma once
// What the scene needs of the application controller, and the one place
// where the controller registers itself.
//
// The controller (a higher layer) implements this interface and registers
// itself with setSceneHost() when it comes into being; tests register a fake.
// Without a host the scene behaves as in a program without a world offset.
// Calls may come from worker threads (scene operations run in their
// caller's thread); implementations answer them thread-safely.

#include <Eigen/Core>

#include <optional>
#include <string>
#include <vector>

class SceneHost {
 public:
  virtual ~SceneHost() = default;

  // The program-wide world offset to which all layer coordinates are
  // relative, or nothing while no offset has been set.
  virtual std::optional<Eigen::Vector3d> worldOffset() const = 0;

  // Shows "<done>/<total>" in the main window's status bar; returns once
  // the GUI thread has shown it.
  virtual void showStatusBarProgress(int done, int total) = 0;
  // Clears the status bar's message; returns once the GUI thread has done so.
  virtual void clearStatusBarMessage() = 0;

  // Adds a point layer named `name` to the 3D view, showing the points
  // (coordinates as given) in opaque black.
  virtual void showPointLayer(const std::string& name, const std::vector<Eigen::Vector3d>& points) = 0;

  // Whether PLY files are written binary (the user's setting; binary unless
  // the host says otherwise).
  virtual bool binaryPly() const { return true; }
  // The controller's signal "reprojectionErrorsChanged": the views' errors
  // have been refreshed. Returns once the GUI thread has emitted it.
  virtual void reprojectionErrorsChanged() = 0;
  // The controller's slot "batchesChanged": cameras changed their estimated
  // state, the batch displays refresh. Returns once the GUI thread has run it.
  virtual void batchesChanged() = 0;
};

// Registers the host (null withdraws it). The caller keeps ownership and
// withdraws it before destroying it.
void setSceneHost(SceneHost* host);

// The registered host, or null.
SceneHost* sceneHost();

// The status-bar calls for code that runs with or without a host: through
// the registered host, nothing without one.
void showStatusBarProgressOnHost(int done, int total);
void clearStatusBarMessageOnHost();

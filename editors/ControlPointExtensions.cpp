/*
 * Fills the shell's factory hooks with creators for the control-point widgets, each building a new
 * widget under the given parent on every call and passing on the batch where the hook takes one.
 * The side-bar hook wraps the hook already installed instead of replacing it.
 */
#include "editors/ControlPointExtensions.h"

#include "app/ShellExtensions.h"
#include "editors/EditControlPointsWindow.h"
#include "editors/FeatureViewWidget.h"
#include "editors/GcpSideBar.h"
#include "editors/ImageViewWidget.h"

void registerControlPointExtensions(ShellExtensions& extensions) {
  extensions.createImageView = [](QWidget* parent) -> QWidget* { return new ImageViewWidget(parent); };
  extensions.createFeatureView = [](QWidget* parent) -> QWidget* { return new FeatureViewWidget(parent); };
  extensions.createControlPointsWindow = [](QWidget* parent, std::shared_ptr<Batch> batch) -> QWidget* {
    return new EditControlPointsWindow(parent, std::move(batch));
  };
  // State 3 is the control-point step; other states go to whatever side
  // bars were registered before.
  auto others = extensions.createSideBar;
  extensions.createSideBar = [others](int state, QWidget* parent, std::shared_ptr<Batch> batch) -> QWidget* {
    if (state == 3) return new GcpSideBar(parent, std::move(batch));
    // With no earlier side-bar hook, every state other than 3 gets null.
    return others ? others(state, parent, std::move(batch)) : nullptr;
  };
}

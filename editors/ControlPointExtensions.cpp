#include "editors/ControlPointExtensions.h"

#include "app/ShellExtensions.h"
#include "editors/EditControlPointsWindow.h"
#include "editors/FeatureViewWidget.h"
#include "editors/ImageViewWidget.h"

void registerControlPointExtensions(ShellExtensions& extensions) {
  extensions.createImageView = [](QWidget* parent) -> QWidget* { return new ImageViewWidget(parent); };
  extensions.createFeatureView = [](QWidget* parent) -> QWidget* { return new FeatureViewWidget(parent); };
  extensions.createControlPointsWindow = [](QWidget* parent, std::shared_ptr<Batch> batch) -> QWidget* {
    return new EditControlPointsWindow(parent, std::move(batch));
  };
}

#include "app/program/ProgramParts.h"

#include "app/ShellExtensions.h"
#include "dialogs/WorkflowSideBars.h"
#include "editors/ControlPointExtensions.h"
#include "editors/EditCamerasWindow.h"
#include "editors/ImportGpsDialog.h"
#include "live/GpsBar.h"
#include "live/LiveViewModel.h"
#include "live/LiveViewWidget.h"
#include "live/RawGpsLogConversion.h"

#include <memory>
#include <utility>

void registerProgramParts() {
  ShellExtensions& extensions = shellExtensions();
  registerWorkflowSideBars(extensions);
  extensions.convertRawGpsLog = convertRawGpsLog;
  // The live view: the window's one model, its maps and its GPS status bar.
  extensions.createLiveViewModel = [](QObject* parent, std::shared_ptr<Batch> batch) -> QObject* {
    return liveViewModelOf(parent, std::move(batch));
  };
  extensions.createLiveViewWidget = [](QObject* model, QWidget* parent) -> QWidget* {
    auto* liveModel = qobject_cast<LiveViewModel*>(model);
    return liveModel ? new LiveViewWidget(parent, liveModel) : nullptr;
  };
  extensions.createGpsBar = [](QObject* model, QWidget* parent) -> QWidget* {
    auto* liveModel = qobject_cast<LiveViewModel*>(model);
    return liveModel ? new GpsBar(parent, liveModel) : nullptr;
  };
  registerEditCamerasWindow();
  registerGpsDialogs();
  registerControlPointExtensions(extensions);
}

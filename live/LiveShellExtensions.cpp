/*
 * Fills the shell's extension hooks with the live view's parts: the raw GPS log converter, the
 * model factory and two widget factories. The model factory reuses any LiveViewModel the window
 * already has, through liveViewModelOf. Each widget factory returns null unless the object it is
 * handed is a LiveViewModel.
 */
#include "live/LiveShellExtensions.h"

#include "app/ShellExtensions.h"
#include "live/GpsBar.h"
#include "live/LiveViewModel.h"
#include "live/LiveViewWidget.h"
#include "live/RawGpsLogConversion.h"

void registerLiveView(ShellExtensions& extensions) {
  extensions.convertRawGpsLog = convertRawGpsLog;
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
}

#include "app/ProgramEntry.h"
#include "app/ShellExtensions.h"
#include "dialogs/WorkflowPromptService.h"
#include "dialogs/WorkflowSideBars.h"
#include "editors/ControlPointExtensions.h"
#include "editors/EditCamerasWindow.h"
#include "live/LiveViewModel.h"
#include "live/RawGpsLogConversion.h"

int main(int argc, char** argv) {
  ShellExtensions& extensions = shellExtensions();
  registerWorkflowSideBars(extensions);
  extensions.convertRawGpsLog = convertRawGpsLog;
  // The live view model of the window's batch; its map widget is still to
  // come, so the window gets nothing to show yet.
  extensions.createLiveView = [](QWidget* parent, std::shared_ptr<Batch> batch) -> QWidget* {
    liveViewModelOf(parent, std::move(batch));
    return nullptr;
  };
  WorkflowPromptService prompts;
  registerEditCamerasWindow();
  registerControlPointExtensions(extensions);
  return runPelimbra(argc, argv, &prompts);
}
